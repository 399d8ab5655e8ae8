// The main window's construction, data exchange, start-up and lifecycle handlers.
#include "ui/tapora_dlg.h"

#include <algorithm>

#include "dialogs/about_dlg.h"
#include "dialogs/setup_dlg.h"
#include "engine/run_control.h"
#include "res/resource_ids.h"
#include "res/resources.h"
#include "ui/hotkey_keys.h"

// Builds the main window, moves values between its controls and members, and shuts it down. The
// constructor loads the icon and publishes the dialog in g_pMainDlg; OnInitDialog then fills the
// lists, sets the defaults and writes them to the controls. From then on the message map routes
// commands to the handlers, and PreTranslateMessage can swallow a message before that. The exit
// handler and the destructor both go through StopWorkerAndWait, because the worker reads this
// object's members.
CTaporaDlg* g_pMainDlg = nullptr;

namespace {
// Says that the function does not work while recording or running; IsBusy shows the same text
// while a position is being picked.
constexpr const char* kBusyMessage = "레코딩 중이거나, 작동 중에는 해당 기능이 작동하지 않습니다.";
}  // namespace

CTaporaDlg::CTaporaDlg(CDialog* parent) : CDialogEx(IDD_TAPORA_DIALOG, parent) {
  RegisterTaporaResources();
  m_hIcon = LoadIconResource(IDR_MAINFRAME);
  g_pMainDlg = this;
}

// Covers a way out that skips OnBnClickedExit, such as OnBnClickedOk. Members are destroyed in
// reverse order, so without this call m_pWorkerThread would wait for its thread only after the
// members declared below it were gone.
CTaporaDlg::~CTaporaDlg() { StopWorkerAndWait(); }

const MessageMap* CTaporaDlg::GetMessageMap() const {
  using M = MessageMapFor<CTaporaDlg>;
  static const MessageMap map{
      CDialogEx::GetMessageMap(),
      {
          M::SysCommand(&CTaporaDlg::OnSysCommand),
          M::Command(IDOK, &CTaporaDlg::OnBnClickedOk),
          M::Command(IDCANCEL, &CTaporaDlg::OnBnClickedExit),
          M::Message(WM_CLOSE, &CTaporaDlg::OnClose),
          M::BnClicked(IDC_START, &CTaporaDlg::OnBnClickedStart),
          M::BnClicked(IDC_STOP, &CTaporaDlg::OnBnClickedStop),
          M::EnChange(IDC_HUNDREDTHS, &CTaporaDlg::OnEnChangeHundredths),
          M::EnChange(IDC_SECONDS, &CTaporaDlg::OnEnChangeSeconds),
          M::CbnSelchange(IDC_PRESET, &CTaporaDlg::OnCbnSelchangePreset),
          M::BnClicked(IDC_CLICK_MODE, &CTaporaDlg::OnBnClickedClickMode),
          M::BnClicked(IDC_FIXED_MODE, &CTaporaDlg::OnBnClickedClickMode),
          M::BnClicked(IDC_RECORD_MODE, &CTaporaDlg::OnBnClickedPlayMode),
          M::BnClicked(IDC_SEQUENCE_MODE, &CTaporaDlg::OnBnClickedPlayMode),
          M::CbnSelchange(IDC_BUTTON, &CTaporaDlg::OnCbnSelchangeButton),
          M::CbnSelchange(IDC_CLICK_TYPE, &CTaporaDlg::OnCbnSelchangeClickType),
          M::Notify(UDN_DELTAPOS, IDC_SPIN_SECONDS, &CTaporaDlg::OnDeltaposSeconds),
          M::Notify(UDN_DELTAPOS, IDC_SPIN_HUNDREDTHS, &CTaporaDlg::OnDeltaposHundredths),
          M::BnClicked(IDC_REPEAT, &CTaporaDlg::OnBnClickedRepeat),
          M::BnClicked(IDC_PICK_FIXED, &CTaporaDlg::OnBnClickedPickFixed),
          M::BnClicked(IDC_RECORD, &CTaporaDlg::OnBnClickedRecord),
          M::BnClicked(IDC_PICK_ENTRY, &CTaporaDlg::OnBnClickedPickEntry),
          M::HotKey(&CTaporaDlg::OnHotKey),
          M::Message(WM_INPUTTAKENBACK, &CTaporaDlg::OnInputTakenBack),
          M::Message(WM_HOTKEYBOUND, &CTaporaDlg::OnHotKeyBound),
          M::CbnSelchange(IDC_START_KEY, &CTaporaDlg::OnCbnSelchangeStartKey),
          M::CbnSelchange(IDC_STOP_KEY, &CTaporaDlg::OnCbnSelchangeStopKey),
          M::BnClicked(IDC_SETTINGS, &CTaporaDlg::OnBnClickedSettings),
          M::BnClicked(IDC_BROWSE, &CTaporaDlg::OnBnClickedBrowse),
          M::BnClicked(IDC_ADD_DELAY, &CTaporaDlg::OnBnClickedAddDelay),
          M::BnClicked(IDC_EDIT_ENTRY, &CTaporaDlg::OnBnClickedEditEntry),
          M::BnClicked(IDC_DELETE_ENTRY, &CTaporaDlg::OnBnClickedDeleteEntry),
          M::BnClicked(IDC_DELETE_ALL, &CTaporaDlg::OnBnClickedDeleteAll),
          M::BnClicked(IDC_MOVE_UP, &CTaporaDlg::OnBnClickedMoveUp),
          M::BnClicked(IDC_MOVE_DOWN, &CTaporaDlg::OnBnClickedMoveDown),
      }};
  return &map;
}

// Runs in both directions: UpdateData(TRUE) reads the controls into the members, UpdateData(FALSE)
// writes the members out. A member changed in code stays invisible until the second.
void CTaporaDlg::DoDataExchange(CDataExchange* pDX) {
  CDialogEx::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PRESET, m_comboPreset);
  DDX_Text(pDX, IDC_SECONDS, m_nSeconds);
  DDX_Text(pDX, IDC_HUNDREDTHS, m_nHundredths);
  DDX_Control(pDX, IDC_SPIN_SECONDS, m_spinSeconds);
  DDX_Control(pDX, IDC_SPIN_HUNDREDTHS, m_spinHundredths);
  DDX_Control(pDX, IDC_PICK_FIXED, m_btnPickFixed);
  // 100 hundredths would be a full second, so 1.50 s is entered as 1 and 50.
  DDV_MinMaxUInt(pDX, m_nHundredths, 0, 99);
  DDV_MinMaxUInt(pDX, m_nSeconds, 0, 4294967295u);
  DDX_Text(pDX, IDC_FIXED_X, m_nFixedX);
  DDX_Text(pDX, IDC_FIXED_Y, m_nFixedY);
  // Names the first radio of the group and exchanges the index of the checked one, so the order of
  // the radios must match ClickMode: the fourth gives 3, kModeSequence.
  DDX_Radio(pDX, IDC_CLICK_MODE, m_nMode);
  DDX_Control(pDX, IDC_START, m_btnStart);
  DDX_Control(pDX, IDC_STOP, m_btnStop);
  DDX_Control(pDX, IDC_START_KEY, m_comboStartKey);
  DDX_Control(pDX, IDC_STOP_KEY, m_comboStopKey);
  DDX_Control(pDX, IDC_BUTTON, m_comboButton);
  DDX_Control(pDX, IDC_CLICK_TYPE, m_comboClickType);
  DDX_Control(pDX, IDC_RECORD, m_btnRecord);
  DDX_Text(pDX, IDC_STATUS, m_strStatus);
  DDX_Text(pDX, IDC_FILE_PATH, m_strFilePath);
  DDX_Text(pDX, IDC_REPEAT_GAP, m_nRepeatGap);
  DDV_MinMaxUInt(pDX, m_nRepeatGap, 0, 4294967295u);
  DDX_Control(pDX, IDC_PICK_ENTRY, m_btnPickEntry);
  DDX_Text(pDX, IDC_ENTRY_DELAY, m_nEntryDelay);
  DDX_Text(pDX, IDC_ENTRY_REPEAT, m_nEntryRepeat);
  DDX_Control(pDX, IDC_SEQUENCE_LIST, m_listSequence);
  DDX_Control(pDX, IDC_REPEAT, m_chkRepeat);
  // The same control is exchanged as text above: m_strStatus carries its words, this member the
  // control itself.
  DDX_Control(pDX, IDC_STATUS, m_staticStatus);
}

BOOL CTaporaDlg::OnInitDialog() {
  CDialogEx::OnInitDialog();

  if (CMenu* sysMenu = GetSystemMenu(FALSE)) {
    const std::string about = LoadStringResource(IDS_ABOUTBOX);
    if (!about.empty()) {
      sysMenu->AppendMenu(MF_SEPARATOR);
      sysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);

  m_pWorkerThread.reset();
  m_windowThread = std::this_thread::get_id();
  m_nInterval = 100;
  m_presets = DefaultIntervalPresets();

  m_listSequence.InsertColumn(0, "PosX", LVCFMT_LEFT);
  m_listSequence.SetColumnWidth(0, 40);
  m_listSequence.InsertColumn(1, "PosY", LVCFMT_LEFT);
  m_listSequence.SetColumnWidth(1, 40);
  m_listSequence.InsertColumn(2, "Repeat", LVCFMT_LEFT);
  m_listSequence.SetColumnWidth(2, 55);
  m_listSequence.InsertColumn(3, "Delay", LVCFMT_LEFT);
  m_listSequence.SetColumnWidth(3, 45);
  m_listSequence.InsertColumn(4, "Btn", LVCFMT_LEFT);
  m_listSequence.SetColumnWidth(4, 35);

  m_chkRepeat.SetCheck(BST_CHECKED);
  m_listSequence.SetExtendedStyle(LVS_EX_FULLROWSELECT);

  for (const std::string& name : HotkeyKeyNames()) {
    m_comboStartKey.AddString(name);
    m_comboStopKey.AddString(name);
  }
  for (const IntervalPreset& preset : m_presets) m_comboPreset.AddString(preset.label);

  m_nSeconds = 1;
  m_nHundredths = 0;
  m_nEntryDelay = 100;
  m_nEntryRepeat = 1;

  HBITMAP target = LoadBitmapResource(IDB_TARGET);
  m_btnPickFixed.SetBitmap(target);
  m_btnRecord.SetBitmap(target);
  m_btnPickEntry.SetBitmap(target);

  m_btnStop.EnableWindow(FALSE);

  m_comboStartKey.SetCurSel(1);
  m_comboStopKey.SetCurSel(2);
  m_comboButton.SetCurSel(m_nButton);
  m_comboClickType.SetCurSel(m_nClickType);

  m_strStatus = "녹화 안됨";
  RegisterHotKeys();
  UpdateData(FALSE);
  return TRUE;
}

BOOL CTaporaDlg::IsBusy() {
  // The flags are compared with 1, so code that sets them must use exactly that value.
  if (m_bRecording == 1 || g_bRunning == 1 || m_bPicking == 1) {
    ShowBusyMessage();
    return TRUE;
  }
  return FALSE;
}

void CTaporaDlg::ShowBusyMessage() { ShowRefusal(kBusyMessage); }

void CTaporaDlg::ShowRefusal(const std::string& text) {
  // A held key's repeats or a script's calls would pile up copies of the box open at once.
  if (std::find(m_openRefusals.begin(), m_openRefusals.end(), text) != m_openRefusals.end()) return;
  m_openRefusals.push_back(text);
  // Boxes nest: the one opened last is the one that closes first.
  struct Closed {
    std::vector<std::string>& open;
    ~Closed() { open.pop_back(); }
  };
  const Closed closed{m_openRefusals};
  AfxMessageBox(text, MB_OK);
}

BOOL CTaporaDlg::PreTranslateMessage(MSG* pMsg) {
  // Enter and Escape neither press a button nor close the window.
  if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE)) return TRUE;
  // Sees each message the key filter let through, ahead of the base class. When it returns TRUE
  // the message is used up and not dispatched.
  if (CompletePick(pMsg)) return TRUE;
  return CDialogEx::PreTranslateMessage(pMsg);
}

void CTaporaDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  // Windows uses the low four bits of a system command itself, so they are masked off before
  // comparing: 0xF063 becomes 0xF060. IDM_ABOUTBOX must therefore have those bits clear. Other
  // commands pass on with nID unmasked.
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(this);
    about.DoModal();
    return;
  }
  DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

void CTaporaDlg::OnBnClickedSettings() {
  UpdateData(TRUE);
  g_setupDlg.DoModal();
}

void CTaporaDlg::OnBnClickedOk() { CDialogEx::OnOK(); }

void CTaporaDlg::OnBnClickedExit() {
  // Leaving during a recording keeps nothing of it.
  if (m_bRecording == 1) RemoveRecordingHooks();
  // The worker reads this dialog: it must have ended before the dialog goes, and no start that
  // is still on its way may begin another.
  m_bEnding = true;
  StopWorkerAndWait();
  OnCancel();
}

void CTaporaDlg::OnClose() { CDialogEx::OnClose(); }

