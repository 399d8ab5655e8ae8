#include "app/wayland_notice.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "framework/afx.h"
#include "platform/desktop.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStderrLine =
    "Tapora: Wayland session: the window runs on X11 through XWayland; its clicks, keys, hotkeys and "
    "recording may reach only the windows of other X11 programs, and a hotkey pressed while a Wayland "
    "window has the focus never reaches Tapora (bind a key to 'tapora --toggle', or to 'tapora --start' "
    "and 'tapora --stop')\n";

// Natively: recording never works (the Record command says so itself), and hotkeys only where the
// desktop offers them.
std::string NativeStderrLine(const std::string& desktop, bool hotKeys) {
  std::string line = "Tapora: Wayland session";
  if (!desktop.empty()) line += " (" + desktop + ")";
  line += ": native input; ";
  if (!hotKeys) line += "no global hotkeys here (bind a key to 'tapora --toggle'); ";
  return line + "recording is not available\n";
}

constexpr const char* kNotice =
    "Wayland 세션에서 실행 중입니다.\n\n"
    "Tapora의 창은 XWayland를 거쳐 X11에서 열립니다. 그래서 Tapora가 보내는 클릭과 키 입력, "
    "단축키와 레코딩은 다른 X11 프로그램의 창에만 닿을 수 있고, Wayland 프로그램의 창에는 닿지 "
    "않을 수 있습니다.\n\n"
    "Wayland 프로그램의 창에 포커스가 있을 때 누른 단축키도 Tapora에 닿지 않습니다. 데스크톱의 키보드 "
    "설정에서 원하는 키에 'tapora --toggle' 명령을 연결하세요. 'tapora --start' 와 'tapora --stop' 도 "
    "쓸 수 있습니다.\n\n"
    "이 안내는 처음 한 번만 표시됩니다.";

constexpr const char* kNoHotKeysNotice =
    "이 데스크톱에서는 Tapora가 전역 단축키를 등록할 수 없습니다.\n\n"
    "데스크톱의 키보드 설정에서 원하는 키에 'tapora --toggle' 명령을 연결하세요. 'tapora --start' 와 "
    "'tapora --stop' 도 쓸 수 있습니다.";

// XDG: a relative path in XDG_STATE_HOME is invalid and is to be ignored.
const char* AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

std::string StateFile(const char* name) {
  fs::path base;
  if (const char* state = AbsoluteEnv("XDG_STATE_HOME")) {
    base = state;
  } else if (const char* home = AbsoluteEnv("HOME")) {
    base = fs::path(home) / ".local" / "state";
  } else {
    return {};
  }
  return (base / "tapora" / name).string();
}

// The box only the first time for this user: the marker is written once it has been seen.
void ShowOnce(const char* text, const std::string& marker) {
  std::error_code ec;
  if (!marker.empty() && fs::exists(marker, ec)) return;
  AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
  if (marker.empty()) return;
  // When the folder cannot be written the notice comes again next time, which does no harm.
  fs::create_directories(fs::path(marker).parent_path(), ec);
  std::ofstream(marker, std::ios::out | std::ios::app).close();
}

}  // namespace

std::string WaylandNoticeMarkerPath() { return StateFile("wayland-notice-shown"); }

std::string HotKeysNoticeMarkerPath() { return StateFile("hotkeys-notice-shown"); }

void NoticeWaylandSession() {
  if (!platform::WaylandSession()) return;
  if (!platform::InputReachesNativeWindows()) {
    std::fputs(kStderrLine, stderr);
    ShowOnce(kNotice, WaylandNoticeMarkerPath());
    return;
  }
  const bool hotKeys = platform::GlobalHotKeysAvailable();
  std::fputs(NativeStderrLine(platform::DesktopName(), hotKeys).c_str(), stderr);
  if (!hotKeys) ShowOnce(kNoHotKeysNotice, HotKeysNoticeMarkerPath());
}
