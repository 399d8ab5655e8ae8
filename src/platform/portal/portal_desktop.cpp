#include "platform/portal/portal_desktop.h"

#include <signal.h>

#include <cstdio>
#include <utility>

#include "platform/absolute_coordinates.h"
#include "platform/common/vk_keysym.h"
#include "platform/last_error.h"
#include "platform/portal/restore_token.h"

namespace platform::portal {
namespace {

constexpr int kBtnLeft = 0x110;
constexpr int kBtnRight = 0x111;

// The ending signals are blocked while the program starts: one that came in while the consent
// dialog was up ends the wait, and is then taken as usual.
bool NoEndingSignalPending() {
  sigset_t pending;
  if (sigpending(&pending) != 0) return true;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    if (sigismember(&pending, sig) == 1) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<PortalDesktop> PortalDesktop::Open(std::string* why) {
  std::unique_ptr<PortalDesktop> self(new PortalDesktop);
  self->bus_ = PortalBus::Open(why);
  if (!self->bus_) return nullptr;
  const std::string saved = LoadRestoreToken();
  if (saved.empty() && self->bus_->Version(RemoteDesktop::kInterface) >= 2) {
    std::fputs("Tapora: the desktop asks once whether Tapora may control the pointer and keyboard; "
               "allow it in its dialog\n",
               stderr);
  }
  std::string token;
  self->session_ = RemoteDesktop::Start(*self->bus_, saved, NoEndingSignalPending, &token, why);
  if (!self->session_) return nullptr;
  // Every time: a portal may hand out a new token for each start.
  if (!token.empty()) SaveRestoreToken(token);
  PortalDesktop* raw = self.get();
  self->bus_->WatchSessionClosed(self->session_->session(), [raw] { raw->closed_ = true; });
  return self;
}

PortalDesktop::~PortalDesktop() {
  std::lock_guard lock(mu_);
  // The window system is gone by now: its watch of the bus is not touched.
  ReleaseHeld();
  session_.reset();
}

void PortalDesktop::AttachEventSink(EventSink* sink) {
  std::lock_guard lock(mu_);
  sink_ = sink;
  if (sink_ == nullptr || !bus_) return;
  sink_->WatchDescriptor(bus_->fd(), [this] {
    std::lock_guard inner(mu_);
    if (bus_) bus_->Dispatch();
  });
}

void PortalDesktop::ReleaseHeld() {
  if (!session_ || closed_) return;
  for (const int button : std::exchange(buttonsHeld_, {})) session_->Button(button, false, nullptr);
  for (const std::uint32_t keysym : std::exchange(keysHeld_, {})) session_->Keysym(keysym, false, nullptr);
}

bool PortalDesktop::InjectMouse(const MOUSEINPUT& mi) {
  if (mi.dwFlags & MOUSEEVENTF_MOVE) {
    const std::optional<Stream> area = session_->StreamArea();
    if (mi.dwFlags & MOUSEEVENTF_ABSOLUTE) {
      if (!area) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
      }
      const int x = area->x + AbsoluteToPixel(mi.dx, area->width);
      const int y = area->y + AbsoluteToPixel(mi.dy, area->height);
      if (!session_->MoveTo(x, y, nullptr)) return false;
    } else if (!session_->MoveBy(mi.dx, mi.dy, nullptr)) {
      return false;
    }
  }
  struct ButtonStep {
    DWORD flag;
    int button;
    bool down;
  };
  static constexpr ButtonStep kSteps[] = {
      {MOUSEEVENTF_LEFTDOWN, kBtnLeft, true},
      {MOUSEEVENTF_LEFTUP, kBtnLeft, false},
      {MOUSEEVENTF_RIGHTDOWN, kBtnRight, true},
      {MOUSEEVENTF_RIGHTUP, kBtnRight, false},
  };
  for (const ButtonStep& step : kSteps) {
    if (!(mi.dwFlags & step.flag)) continue;
    if (!session_->Button(step.button, step.down, nullptr)) return false;
    if (step.down) {
      buttonsHeld_.insert(step.button);
    } else {
      buttonsHeld_.erase(step.button);
    }
  }
  return true;
}

bool PortalDesktop::InjectKey(const KEYBDINPUT& ki) {
  const auto keysym = static_cast<std::uint32_t>(VkToKeysym(ki.wVk));
  if (keysym == 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  const bool down = (ki.dwFlags & KEYEVENTF_KEYUP) == 0;
  if (!session_->Keysym(keysym, down, nullptr)) return false;
  if (down) {
    keysHeld_.insert(keysym);
  } else {
    keysHeld_.erase(keysym);
  }
  return true;
}

UINT PortalDesktop::SendInput(UINT cInputs, const INPUT* pInputs) {
  std::lock_guard lock(mu_);
  if (!session_ || closed_) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return 0;
  }
  UINT sent = 0;
  for (; sent < cInputs; ++sent) {
    const INPUT& packet = pInputs[sent];
    bool ok = false;
    if (packet.type == INPUT_MOUSE) {
      ok = InjectMouse(packet.mi);
    } else if (packet.type == INPUT_KEYBOARD) {
      ok = InjectKey(packet.ki);
    }
    if (!ok) break;
  }
  return sent;
}

int PortalDesktop::ScreenMetric(int nIndex) {
  std::lock_guard lock(mu_);
  const std::optional<Stream> area = session_ ? session_->StreamArea() : std::nullopt;
  if (!area) return 0;
  return nIndex == SM_CXSCREEN ? area->width : area->height;
}

bool PortalDesktop::Holds(int vKey) {
  std::lock_guard lock(mu_);
  const auto keysym = static_cast<std::uint32_t>(VkToKeysym(static_cast<WORD>(vKey)));
  return keysym != 0 && keysHeld_.count(keysym) != 0;
}

bool PortalDesktop::HoldsAny() {
  std::lock_guard lock(mu_);
  return !keysHeld_.empty() || !buttonsHeld_.empty();
}

}  // namespace platform::portal
