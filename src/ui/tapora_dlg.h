// The main window: owns every piece of state of the program and handles every command.
// Handlers run on the window thread; the worker reaches the members it plays from through
// g_pMainDlg, and those members are atomic or locked.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/afx.h"
#include "storage/action_record.h"
#include "ui/interval_preset.h"

// The mode radio group's index.
enum ClickMode : int { kModeCursorClick = 0, kModeFixedClick = 1, kModeRecording = 2, kModeSequence = 3 };

class CTaporaDlg : public CDialogEx {
 public:
  explicit CTaporaDlg(CDialog* parent = nullptr);
  ~CTaporaDlg() override;

  const MessageMap* GetMessageMap() const override;

  // True (after showing the refusal) while recording, running or picking.
  BOOL IsBusy();
  // The refusal alone, for a command that tests less than IsBusy does.
  void ShowBusyMessage();
  // A refusal's message box; none while the same refusal's box is open already.
  void ShowRefusal(const std::string& text);

  // --- state ---
  HICON m_hIcon = nullptr;
  std::vector<IntervalPreset> m_presets;
  std::unique_ptr<CWinThread> m_pWorkerThread;
  // The thread that runs the handlers, set by OnInitDialog.
  std::thread::id m_windowThread;
  // While the window thread waits for the last run's worker to end, and whether a Stop came then.
  bool m_bWaitingForWorker = false;
  bool m_bStoppedWhileWaiting = false;
  // Set by Exit: no run starts any more.
  bool m_bEnding = false;
  // Set when the desktop took back our input: no run starts any more, and the status says why.
  bool m_bInputTakenBack = false;
  // The texts of the refusals whose boxes are open, the innermost last.
  std::vector<std::string> m_openRefusals;
  int m_bPicking = 0;
  int m_bRecording = 0;
  std::vector<ActionRecord> m_recording;
  std::vector<ActionRecord> m_sequence;
  std::atomic<UINT> m_nInterval{0};
  UINT m_nSeconds = 0;
  UINT m_nHundredths = 0;
  std::atomic<UINT> m_nFixedX{0};
  std::atomic<UINT> m_nFixedY{0};
  std::int32_t m_nPickX = 0;
  std::int32_t m_nPickY = 0;
  std::atomic<DWORD> m_dwStartTick{0};
  // The desktop's time stamp of the first recorded event; the recorder's own time base.
  DWORD m_dwRecordStart = 0;
  UINT m_nEntryDelay = 0;
  UINT m_nEntryRepeat = 0;
  std::atomic<int> m_nMode{kModeCursorClick};
  int m_nFileKind = kFileNone;
  std::atomic<int> m_nButton{0};
  std::atomic<int> m_nClickType{0};
  std::atomic<UINT> m_nRepeatGap{100};
  // The key of the start hotkey that began the run, which the worker waits to see released (with
  // Ctrl) before its first event; 0 when the run was begun otherwise.
  std::atomic<UINT> m_nRunHotKey{0};
  LockedString m_strStatus;
  std::string m_strFilePath;
  CFile m_file;

  // --- controls ---
  CComboBox m_comboPreset;
  CSpinButtonCtrl m_spinSeconds;
  CSpinButtonCtrl m_spinHundredths;
  CButton m_btnPickFixed;
  CButton m_btnRecord;
  CButton m_btnStart;
  CButton m_btnStop;
  CButton m_btnPickEntry;
  CButton m_chkRepeat;
  CComboBox m_comboStartKey;
  CComboBox m_comboStopKey;
  CComboBox m_comboButton;
  CComboBox m_comboClickType;
  CListCtrl m_listSequence;
  CStatic m_staticStatus;

  // --- handlers ---
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnInitDialog() override;

  void OnSysCommand(UINT nID, LPARAM lParam);
  void OnBnClickedOk();
  void OnBnClickedExit();
  void OnClose();

  // Interval and click options.
  void OnEnChangeSeconds();
  void OnEnChangeHundredths();
  void OnDeltaposSeconds(NMHDR* pNMHDR, LRESULT* pResult);
  void OnDeltaposHundredths(NMHDR* pNMHDR, LRESULT* pResult);
  void OnCbnSelchangePreset();
  void OnBnClickedClickMode();
  void OnBnClickedPlayMode();
  void OnBnClickedRepeat();
  void OnCbnSelchangeButton();
  void OnCbnSelchangeClickType();

  // Picking a position (ui/position_picking.cpp).
  void OnBnClickedPickFixed();
  void OnBnClickedPickEntry();
  // The question before a recording file is turned into a sequence; FALSE when the user says No.
  BOOL ConfirmRecordingFileBecomesSequence();

  // Recording (recorder/recorder.cpp).
  void OnBnClickedRecord();
  // The end of a recording by F10: the hooks go, the recording is saved and read back.
  void EndRecording();

  // Action file (storage/action_file_commands.cpp). File errors raise CFileException, which the
  // message dispatch shows; a failed save keeps the old file, a failed load changes nothing. A
  // load that runs out of memory raises CMemoryException and shows the entries it had before.
  void SaveActionFile(int bSequence);
  void LoadActionFile();
  void OnBnClickedBrowse();

  // Sequence entries and their rows (sequence/sequence_rows.cpp). An entry is not added when the
  // memory for its row runs out (CMemoryException).
  void AddSequenceEntry(bool bRight, int delayOnly);
  void InsertSequenceRow(int nIndex, ActionRecord entry);
  // Rebuilds every row; afterwards no row is selected. When memory runs out, the list and the
  // entries are left empty, with no file, and CMemoryException says so.
  void RefreshSequenceList();
  // Editing commands of the sequence (sequence/sequence_commands.cpp); each saves after its change.
  void OnBnClickedAddDelay();
  void OnBnClickedEditEntry();
  void OnBnClickedDeleteEntry();
  void OnBnClickedDeleteAll();
  void OnBnClickedMoveUp();
  void OnBnClickedMoveDown();
  // The entry of the row shown as selected, or -1 when none is.
  int SelectedEntry() const;

  // The setup notice (button 3, hidden).
  void OnBnClickedSettings();

  // Run control (engine/run_control.cpp); Stop may also run on the worker thread. Start is
  // refused while recording and ignored while a run is on.
  void OnBnClickedStart();
  void OnBnClickedStop();
  // The desktop took back our input (WM_INPUTTAKENBACK): the run stops as by the stop key.
  void OnInputTakenBack();

  // Global hotkeys (ui/hotkeys.cpp).
  void RegisterHotKeys();
  void OnCbnSelchangeStartKey();
  void OnCbnSelchangeStopKey();
  void OnHotKey(UINT nHotKeyId, UINT nKey1, UINT nKey2);
  // The desktop's own key for a hotkey (WM_HOTKEYBOUND).
  void OnHotKeyBound(WPARAM wParam, LPARAM lParam);

 private:
  // The completion of a pick by a button release; what PreTranslateMessage returns for it.
  BOOL CompletePick(MSG* pMsg);
  void RemoveRecordingHooks();
  // Start; hotKey is the key of the start hotkey when that began it, else 0.
  void StartRun(UINT hotKey);
  // The status line says that the desktop ended our input, at once.
  void ShowInputTakenBack();
  // Clears the run flag and waits for the worker, which ends within one slice; inside a start's
  // wait for it, cancels that start and leaves the waiting to it.
  void StopWorkerAndWait();
  // Waits for the last run's worker, if any, to end; false when a Stop came meanwhile or another
  // wait is already under way.
  bool WaitForLastWorker();
  // Swaps two neighbouring entries, saves, and selects and focuses the moved one at `to`.
  void MoveEntry(int from, int to);
  // Rebuilds every row; std::bad_alloc leaves the list empty.
  void FillSequenceList();
  // No entries, no rows and no file: what is left when the rows cannot be shown.
  void DropSequenceAndFile();
};

// Set by the constructor, never cleared: how workers reach the dialog.
extern CTaporaDlg* g_pMainDlg;
