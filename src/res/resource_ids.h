// Identifiers of the program's resources and of the main window's controls.
#pragma once

// These numbers tie a template to the code behind it: the template lists a control under a
// constant and the dialog class binds its handler or data exchange to the same constant, so a
// change here reaches both sides.
constexpr int IDD_ABOUTBOX = 100;
// Strings 101 and 103 sit between dialog numbers 100 and 102; strings and dialog templates are
// registered through separate functions.
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_TAPORA_DIALOG = 102;
constexpr int IDP_SOCKETS_INIT_FAILED = 103;
constexpr int IDR_MAINFRAME = 128;
constexpr int IDB_TARGET = 130;
constexpr int IDD_SETUP = 131;
constexpr int IDD_SEQUENCE = 133;

// The low four bits are zero and the value is below 0xF000, as Windows requires of a command
// placed in a system menu.
constexpr unsigned IDM_ABOUTBOX = 0x0010;

constexpr int IDC_SETTINGS = 3;
constexpr int IDC_CLICK_MODE = 1000;  // first radio of the mode group
constexpr int IDC_START = 1001;
constexpr int IDC_FIXED_MODE = 1002;
constexpr int IDC_SECONDS = 1003;
constexpr int IDC_STOP = 1004;
constexpr int IDC_HUNDREDTHS = 1005;
constexpr int IDC_RECORD_MODE = 1006;
constexpr int IDC_SEQUENCE_MODE = 1007;
constexpr int IDC_SPIN_SECONDS = 1008;
constexpr int IDC_PRESET = 1009;
constexpr int IDC_SPIN_HUNDREDTHS = 1010;
constexpr int IDC_PICK_FIXED = 1011;
constexpr int IDC_RECORD = 1012;
constexpr int IDC_FIXED_X = 1013;
constexpr int IDC_FIXED_Y = 1014;
constexpr int IDC_START_KEY = 1015;
constexpr int IDC_STOP_KEY = 1016;
constexpr int IDC_BUTTON = 1017;
constexpr int IDC_CLICK_TYPE = 1018;
constexpr int IDC_PICK_ENTRY = 1019;
constexpr int IDC_STATUS = 1020;
constexpr int IDC_FILE_PATH = 1022;
constexpr int IDC_BROWSE = 1023;
constexpr int IDC_REPEAT_GAP = 1027;
constexpr int IDC_ENTRY_DELAY = 1030;
constexpr int IDC_ENTRY_REPEAT = 1031;
constexpr int IDC_ADD_DELAY = 1032;
constexpr int IDC_EDIT_ENTRY = 1033;
constexpr int IDC_DELETE_ENTRY = 1034;
constexpr int IDC_DELETE_ALL = 1036;
constexpr int IDC_SEQUENCE_LIST = 1037;
constexpr int IDC_REPEAT = 1038;
constexpr int IDC_MOVE_UP = 1039;
// 1040 is also IDC_ENTRY_X. A control ID is looked up within one dialog window, so the same number
// can serve in both dialogs.
constexpr int IDC_MOVE_DOWN = 1040;

// Controls of the sequence entry dialog (template 133); its IDs overlap the main window's.
constexpr int IDC_ENTRY_X = 1040;
constexpr int IDC_ENTRY_Y = 1041;
constexpr int IDC_ENTRY_WAIT = 1042;
constexpr int IDC_ENTRY_CLICKS = 1043;
constexpr int IDC_ENTRY_LEFT = 1044;  // first radio of the button group
// Counted from IDC_ENTRY_LEFT this is choice 1 of the group, which the edit command stores as
// WM_RBUTTONDOWN.
constexpr int IDC_ENTRY_RIGHT = 1045;
constexpr int IDC_ENTRY_DELAY_ONLY = 1046;
