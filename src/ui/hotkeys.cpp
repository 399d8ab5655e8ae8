// The global hotkeys: Ctrl with the chosen start and stop keys, and plain F10.
#include "platform/desktop.h"
#include "platform/hotkeys.h"

#include "platform/input.h"
#include "engine/run_control.h"
#include "framework/format.h"
#include "ui/hotkey_keys.h"
#include "ui/tapora_dlg.h"

namespace {
constexpr const char* kSameKeysMessage = "시작키와 멈춤키가 동일할 수 없습니다.";
// Where the desktop's settings choose the keys (GNOME): the key name, the desktop's key, the window's.
constexpr const char* kBoundElsewhereMessage =
    "GNOME에 등록된 %s는 %s입니다. 창에서 고른 %s 대신 이 키를 누르세요.\n\n"
    "GNOME 설정 → 앱 → Tapora → 전체 키보드 바로 가기에서 키를 바꿀 수 있습니다.";
// The key name and the window's key.
constexpr const char* kNotBoundMessage =
    "GNOME에 %s(%s)가 등록되지 않아 이 단축키는 동작하지 않습니다.\n\n"
    "창에서 키를 다시 고르면 GNOME이 다시 묻습니다. 데스크톱의 키보드 설정에서 원하는 키에 "
    "'tapora --toggle' 명령을 연결해도 됩니다.";
}  // namespace

void CTaporaDlg::RegisterHotKeys() {
  // Results are not examined: a key another program holds simply does not work.
  const HWND self = GetSafeHwnd();
  UnregisterHotKey(self, kHotKeyStart);
  UnregisterHotKey(self, kHotKeyStop);
  // GNOME lists them by what they do, as the buttons say it.
  platform::NameHotKey(self, kHotKeyStart, "시작하기");
  platform::NameHotKey(self, kHotKeyStop, "멈추기");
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

void CTaporaDlg::OnHotKeyBound(WPARAM wParam, LPARAM lParam) {
  const int id = static_cast<int>(wParam);
  if (id != kHotKeyStart && id != kHotKeyStop) return;
  const int index = (id == kHotKeyStart ? m_comboStartKey : m_comboStopKey).GetCurSel();
  const std::vector<std::string> names = HotkeyKeyNames();
  const std::string windowKey = index >= 0 && index < static_cast<int>(names.size()) ? "Ctrl+" + names[index] : "";
  const char* keyName = id == kHotKeyStart ? "시작키" : "종료키";
  const char* desktopKey = reinterpret_cast<const char*>(lParam);
  if (desktopKey == nullptr || desktopKey[0] == '\0') {
    AfxMessageBox(FormatString(kNotBoundMessage, keyName, windowKey.c_str()), MB_OK | MB_ICONEXCLAMATION);
  } else {
    AfxMessageBox(FormatString(kBoundElsewhereMessage, keyName, desktopKey, windowKey.c_str()),
                  MB_OK | MB_ICONINFORMATION);
  }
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
