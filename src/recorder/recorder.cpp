// The record command, the two hook procedures that fill the recording, and its end by F10.
#include "recorder/recorder.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "framework/afx.h"
#include "platform/desktop.h"
#include "ui/tapora_dlg.h"

HHOOK g_hMouseHook = nullptr;
HHOOK g_hKeyboardHook = nullptr;

namespace {

constexpr DWORD VK_F10 = 0x79;
constexpr DWORD VK_F12 = 0x7B;
constexpr DWORD VK_LMENU = 0xA4;
constexpr DWORD VK_RMENU = 0xA5;

// Times come from the desktop's own time stamps, counted from the first event: a desktop may hand
// events over late, so the moment a procedure runs says little about when its event happened. The
// recorder keeps this base to itself, apart from the time base of a run.
void Append(CTaporaDlg& dlg, ActionRecord record, DWORD eventTime) {
  if (dlg.m_recording.empty()) {
    dlg.m_dwRecordStart = eventTime;
    record.time = 0;
  } else {
    record.time = eventTime - dlg.m_dwRecordStart;
  }
  dlg.m_recording.push_back(record);
}

constexpr const char* kRecordingUnavailable =
    "이 Wayland 세션에서는 레코딩을 할 수 없습니다.\n\n"
    "Wayland에서는 다른 프로그램으로 가는 마우스 버튼과 키 입력을 Tapora가 볼 수 없습니다. 이미 만든 "
    "레코딩 파일의 재생, 반복 클릭, 시퀀스와 단축키는 그대로 쓸 수 있습니다.\n\n"
    "레코딩을 하려면 X11 세션에서 Tapora를 실행하세요.";

void ReportHookFailure(CTaporaDlg& dlg) {
  const DWORD error = GetLastError();
  AfxMessageBox(FormatString("Failed to hook system: Error No %#x", static_cast<unsigned>(error)));
  dlg.m_bRecording = 0;
  dlg.m_strStatus = "녹화 안됨";
}

}  // namespace

LRESULT MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
  if (wParam == WM_LBUTTONDOWN || wParam == WM_LBUTTONUP || wParam == WM_RBUTTONDOWN || wParam == WM_RBUTTONUP) {
    const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(lParam);
    ActionRecord record;
    record.x = event->pt.x;
    record.y = event->pt.y;
    record.message = static_cast<std::uint32_t>(wParam);
    record.delayOnly = 0;
    record.repeat = 1;
    Append(*g_pMainDlg, record, event->time);
  }
  return CallNextHookEx(g_hMouseHook, nCode, wParam, lParam);
}

LRESULT KeyboardHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
  if (wParam == WM_KEYDOWN || wParam == WM_KEYUP) {
    const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    const DWORD vk = event->vkCode;
    if (!(vk >= VK_F10 && vk <= VK_F12) && vk != VK_LMENU && vk != VK_RMENU) {
      ActionRecord record;
      record.x = static_cast<std::int32_t>(vk);
      record.y = 0;
      record.message = static_cast<std::uint32_t>(wParam);
      record.delayOnly = 0;
      record.repeat = 1;
      Append(*g_pMainDlg, record, event->time);
    }
  }
  return CallNextHookEx(g_hKeyboardHook, nCode, wParam, lParam);
}

void CTaporaDlg::OnBnClickedRecord() {
  if (IsBusy()) return;
  // Where no hook can ever exist, asking about the file or clearing the list would lose it for
  // nothing: say so first and change nothing.
  if (std::string why; !platform::InputRecordingAvailable(&why)) {
    std::fprintf(stderr, "Tapora: %s\n", why.c_str());
    AfxMessageBox(kRecordingUnavailable, MB_OK | MB_ICONINFORMATION);
    return;
  }
  UpdateData(TRUE);
  m_nMode = kModeRecording;
  UpdateData(FALSE);
  if (m_nFileKind == kFileSequence) {
    if (MessageBox("시퀀스 파일이 레코딩 파일로 바뀝니다. 계속 하시겠습니까?\n새로운 파일을 이용하는 것을 권장합니다.", "경고",
                   MB_YESNO) != IDYES) {
      return;
    }
    m_listSequence.DeleteAllItems();
    m_sequence.clear();
  }
  if (m_strFilePath.empty()) {
    OnBnClickedBrowse();
    return;
  }
  m_recording.clear();

  g_hMouseHook = SetWindowsHookExA(WH_MOUSE_LL, MouseHookProc, nullptr, 0);
  if (g_hMouseHook != nullptr) {
    m_bRecording = 1;
    m_strStatus = "레코딩 중...";
  } else {
    ReportHookFailure(*this);
  }
  g_hKeyboardHook = SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardHookProc, nullptr, 0);
  if (g_hKeyboardHook != nullptr) {
    m_bRecording = 1;
    m_strStatus = "레코딩 중...";
  } else {
    ReportHookFailure(*this);
    // Recording is off: a mouse hook left installed would go on filling the list unseen.
    if (g_hMouseHook != nullptr && UnhookWindowsHookEx(g_hMouseHook)) g_hMouseHook = nullptr;
  }
  UpdateData(FALSE);
}

void CTaporaDlg::RemoveRecordingHooks() {
  if (UnhookWindowsHookEx(g_hMouseHook)) g_hMouseHook = nullptr;
  if (UnhookWindowsHookEx(g_hKeyboardHook)) g_hKeyboardHook = nullptr;
}

void CTaporaDlg::EndRecording() {
  // Everything the desktop saw up to the F10 press belongs to the recording, also what it has not
  // handed over yet; what came after the press does not.
  const DWORD endTime = static_cast<DWORD>(GetMessageTime());
  platform::StopHookEvents();
  m_bRecording = 0;
  RemoveRecordingHooks();
  while (endTime != 0 && !m_recording.empty() &&
         static_cast<std::int32_t>(m_dwRecordStart + m_recording.back().time - endTime) > 0) {
    m_recording.pop_back();
  }
  AfxMessageBox("Recording Stopped\n", MB_OK);
  SaveActionFile(0);
  LoadActionFile();
  UpdateData(FALSE);
}
