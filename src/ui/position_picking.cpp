// Picking a screen position: the fixed click position of mode 1, or a new sequence entry in mode 3.
// The pick captures the pointer; the next release anywhere completes it.
#include "framework/afx.h"
#include "platform/input.h"
#include "ui/tapora_dlg.h"

void CTaporaDlg::OnBnClickedPickFixed() {
  if (IsBusy()) return;
  UpdateData(TRUE);
  m_nMode = kModeFixedClick;
  UpdateData(FALSE);
  m_bPicking = 1;
  SetCapture(this);
}

void CTaporaDlg::OnBnClickedPickEntry() {
  if (IsBusy()) return;
  UpdateData(TRUE);
  m_nMode = kModeSequence;
  UpdateData(FALSE);
  if (!ConfirmRecordingFileBecomesSequence()) return;
  if (m_strFilePath.empty()) {
    OnBnClickedBrowse();
    return;
  }
  m_bPicking = 1;
  SetCapture(this);
}

BOOL CTaporaDlg::ConfirmRecordingFileBecomesSequence() {
  if (m_nFileKind != kFileRecording) return TRUE;
  if (MessageBox("레코딩 파일이 시퀀스 파일로 바뀝니다. 계속 하시겠습니까?\n새로운 파일을 이용하는 것을 권장합니다.", "경고",
                 MB_YESNO) != IDYES) {
    return FALSE;
  }
  m_strStatus = "0 개";
  m_recording.clear();
  UpdateData(FALSE);
  return TRUE;
}

BOOL CTaporaDlg::CompletePick(MSG* pMsg) {
  const bool left = pMsg->message == WM_LBUTTONUP;
  const bool right = pMsg->message == WM_RBUTTONUP && m_nMode == kModeSequence;
  if (m_bPicking != 1 || !(left || right)) return FALSE;
  m_bPicking = 0;
  POINT cursor;
  // Where the release happened, should the pointer have left the screen meanwhile.
  if (!GetCursorPos(&cursor)) cursor = pMsg->pt;
  m_nPickX = cursor.x;
  m_nPickY = cursor.y;
  // Given back before anything that may show a message box, which could not be clicked otherwise.
  ReleaseCapture();
  if (m_nMode == kModeFixedClick) {
    // A point left of or above the primary monitor keeps its bit pattern.
    m_nFixedX = static_cast<UINT>(cursor.x);
    m_nFixedY = static_cast<UINT>(cursor.y);
  } else if (m_nMode == kModeSequence) {
    AddSequenceEntry(right, 0);
    SaveActionFile(1);
  }
  UpdateData(FALSE);
  return FALSE;  // the release goes on to its usual processing
}
