// The global hotkeys: Ctrl with the chosen start and stop keys, and plain F10.
#include "platform/desktop.h"
#include "platform/hotkeys.h"

#include "platform/input.h"
#include "engine/run_control.h"
#include "ui/hotkey_keys.h"
#include "ui/tapora_dlg.h"

namespace {
constexpr const char* kSameKeysMessage = "시작키와 멈춤키가 동일할 수 없습니다.";
}  // namespace

void CTaporaDlg::RegisterHotKeys() {
  // Results are not examined: a key another program holds simply does not work.
  const HWND self = GetSafeHwnd();
  UnregisterHotKey(self, kHotKeyStart);
  UnregisterHotKey(self, kHotKeyStop);
  RegisterHotKey(self, kHotKeyStart, MOD_CONTROL, HotkeyVirtualKey(m_comboStartKey.GetCurSel()));
  RegisterHotKey(self, kHotKeyStop, MOD_CONTROL, HotkeyVirtualKey(m_comboStopKey.GetCurSel()));
  if (g_bRunning == 1) platform::AcceptExtraModifiers(self, kHotKeyStop, true);
  // Never unregistered: after start-up this fails without effect. Where nothing can be recorded
  // the key stays with the other programs.
  if (platform::InputRecordingAvailable(nullptr)) RegisterHotKey(self, kHotKeyEndRecording, 0, VK_F10);
}

void CTaporaDlg::OnCbnSelchangeStartKey() {
  if (m_comboStartKey.GetCurSel() == m_comboStopKey.GetCurSel()) {
    AfxMessageBox(kSameKeysMessage, MB_OK);
    m_comboStartKey.SetCurSel(m_comboStopKey.GetCurSel() == 1 ? 0 : 1);
  }
  RegisterHotKeys();
}

void CTaporaDlg::OnCbnSelchangeStopKey() {
  if (m_comboStartKey.GetCurSel() == m_comboStopKey.GetCurSel()) {
    AfxMessageBox(kSameKeysMessage, MB_OK);
    m_comboStopKey.SetCurSel(m_comboStartKey.GetCurSel() == 2 ? 3 : 2);
  }
  RegisterHotKeys();
}

void CTaporaDlg::OnHotKey(UINT nHotKeyId, UINT, UINT nKey2) {
  switch (nHotKeyId) {
    case kHotKeyStart:
      // As a click on Start, except that the run waits for the keys to be let go (nKey2 is the key).
      StartRun(nKey2);
      break;
    case kHotKeyStop:
      OnBnClickedStop();
      break;
    case kHotKeyEndRecording:
      if (m_bRecording == 1) EndRecording();
      break;
    default:
      break;
  }
  DefWindowProc(WM_HOTKEY, nHotKeyId, 0);
}
