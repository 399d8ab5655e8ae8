#include "platform/portal/portal_desktop.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/absolute_coordinates.h"
#include "platform/clock.h"
#include "platform/common/button_steps.h"
#include "platform/common/output_layout.h"
#include "platform/common/send_each.h"
#include "platform/common/vk_keysym.h"
#include "platform/last_error.h"
#include "platform/portal/current_desktop.h"
#include "platform/portal/restore_token.h"
#include "platform/wayland_client/wl_connection.h"

namespace platform::portal {
namespace {

// The ending signals are blocked while the program starts: one that came in while the consent
// dialog was up ends the wait, and is then taken as usual.
// The desktop a held-input page belongs to: its session bus and its Wayland display.
std::string DesktopIdentity() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return std::string(bus != nullptr ? bus : "") + "|" + (display != nullptr ? display : "");
}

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
  // A repeat a killed run held back, with its guardian killed too, comes back first.
  RestoreStaleKeyRepeat();
  self->bus_ = PortalBus::Open(why);
  if (!self->bus_) return nullptr;
  const std::string saved = LoadRestoreToken();
  const std::uint32_t version = self->bus_->Version(RemoteDesktop::kInterface);
  if (saved.empty() && version >= 2) {
    std::fputs("Tapora: the desktop asks once whether Tapora may control the pointer and keyboard; "
               "allow it in its dialog\n",
               stderr);
  } else if (version == 1 && GnomeDesktop()) {
    // Its portal keeps no answer: the dialog comes at every start of the program, never in a run.
    std::fputs("Tapora: GNOME asks at every start whether Tapora may control the pointer and keyboard; "
               "allow remote interaction in its dialog and choose every monitor\n",
               stderr);
  }
  std::string token;
  self->session_ = RemoteDesktop::Start(*self->bus_, saved, NoEndingSignalPending, &token, why);
  if (!self->session_) return nullptr;
  // Neither libei's regions nor a stream (KWin 6 without OpenGL refuses one): the primary output
  // comes from the compositor itself, and the pointer is placed from a pinned corner.
  if (!self->session_->Screen()) {
    if (const std::unique_ptr<wayland::Client> client = wayland::Client::Open(nullptr)) {
      self->layoutScreen_ = PrimaryOutput(client->Layout());
    }
  }
  // What a run killed together with its guardian left held on this desktop goes up first.
  const std::string desktop = DesktopIdentity();
  PortalGuardian::TakeStale(desktop,
                            [&](const PortalGuardian::Held& h) { PortalGuardian::SendRelease(*self->session_, h); });
  // Still one thread here: the guardian is forked now.
  self->guardian_.Start(desktop);
  // Every time: a portal may hand out a new token for each start.
  if (!token.empty()) SaveRestoreToken(token);
  PortalDesktop* raw = self.get();
  self->closedWake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Our own Close at the end brings no Closed: this is the desktop's doing (its "End").
  self->bus_->WatchSessionClosed(self->session_->session(),
                                 [raw] { raw->TakenBack("the desktop ended its remote-control session"); });
  // Without a second connection there are no hotkeys, and input still works.
  self->shortcutsBus_ = PortalBus::Open(nullptr);
  if (self->shortcutsBus_) {
    self->hotkeys_ = std::make_unique<PortalHotKeys>(
        *self->shortcutsBus_, [raw](UINT modifiers, UINT vk) { return raw->Injecting(modifiers, vk); });
  }
  return self;
}

PortalDesktop::~PortalDesktop() {
  *alive_ = false;
  // A pick still up goes first; the window system, and its watch of the overlays, are gone by now.
  captureSink_.Attach(nullptr);
  capture_.End();
  // Ended from outside before the window thread heard of it: what we held goes back now, or else
  // the guardian tries again once the program is gone.
  const bool undoLeft = closed_ && !closedReported_ && !GiveBackAfterClose();
  std::lock_guard lock(mu_);
  // The window system is gone by now: its watch of the bus is not touched.
  ReleaseHeld();
  if (repeat_) repeat_->Restore();
  if (undoLeft) {
    guardian_.Abandon();
  } else {
    guardian_.Dismiss();
  }
  hotkeys_.reset();
  shortcutsBus_.reset();
  session_.reset();
  if (closedWake_ >= 0) close(closedWake_);
}

std::function<void()> PortalDesktop::Guarded(std::function<void()> fn) const {
  return [alive = alive_, fn = std::move(fn)] {
    if (*alive) fn();
  };
}

void PortalDesktop::AttachEventSink(EventSink* sink) {
  captureSink_.Attach(sink);
  {
    std::lock_guard lock(mu_);
    sink_ = sink;
    // The input's bus carries only the answers to its own calls and the session's end.
    if (sink_ != nullptr && bus_) {
      sink_->WatchDescriptor(bus_->fd(), Guarded([this] {
        std::lock_guard inner(mu_);
        if (bus_) bus_->Dispatch();
      }));
    }
    // libei's socket is read too between runs, so that a device the desktop paused or took away is
    // known before the next event.
    if (sink_ != nullptr && session_ && session_->InputFd() >= 0) {
      const int fd = session_->InputFd();
      sink_->WatchDescriptor(fd, Guarded([this, fd] {
        std::lock_guard inner(mu_);
        if (!session_) return;
        session_->DispatchInput();
        // A closed socket stays readable.
        if (session_->InputGone()) {
          TakenBack("the desktop closed its input connection");
          if (sink_ != nullptr) sink_->UnwatchDescriptor(fd);
        }
      }));
    }
    if (sink_ != nullptr && closedWake_ >= 0) {
      sink_->WatchDescriptor(closedWake_, Guarded([this] { ReportTakenBack(); }));
    }
  }
  if (sink != nullptr && shortcutsBus_) {
    sink->WatchDescriptor(shortcutsBus_->fd(), Guarded([this] { DispatchShortcuts(); }));
  }
}

// A call's wait reads what else came (an Activated) into sd-bus's queue, which the descriptor no
// longer shows.
void PortalDesktop::DispatchShortcutsSoon() {
  if (sink_ != nullptr) sink_->CallSoon(Guarded([this] { DispatchShortcuts(); }));
}

void PortalDesktop::DispatchShortcuts() {
  if (!shortcutsBus_ || !hotkeys_) return;
  shortcutsBus_->Dispatch();
  hotkeys_->Settle();
  if (sink_ == nullptr) return;
  for (const PortalHotKeys::Hit& hit : hotkeys_->TakeHits()) {
    sink_->HotKey(hit.hwnd, hit.id, hit.modifiers, hit.vk, GetTickCount());
  }
  // Taken first: the window may open a box, whose loop dispatches again.
  for (const PortalHotKeys::Notice& notice : hotkeys_->TakeNotices()) {
    sink_->HotKeyBound(notice.hwnd, notice.id, notice.desktopKey);
  }
}

// From the shortcuts' dispatch, on the window thread.
bool PortalDesktop::Injecting(UINT, UINT vk) {
  const auto keysym = static_cast<std::uint32_t>(VkToKeysym(static_cast<WORD>(vk)));
  std::lock_guard lock(mu_);
  return keysym != 0 && keysHeld_.count(keysym) != 0;
}

bool PortalDesktop::SuppressKeyRepeat() {
  std::lock_guard lock(mu_);
  return repeat_ && repeat_->Suppress();
}

void PortalDesktop::RestoreKeyRepeat() {
  std::lock_guard lock(mu_);
  if (repeat_) repeat_->Restore();
}

bool PortalDesktop::HotKeysAvailable() { return hotkeys_ && hotkeys_->Available(); }

BOOL PortalDesktop::RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk) {
  if (!hotkeys_) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const BOOL ok = hotkeys_->Register(hWnd, id, fsModifiers, vk);
  DispatchShortcutsSoon();
  return ok;
}

void PortalDesktop::NameHotKey(HWND hWnd, int id, const std::string& name) {
  if (hotkeys_) hotkeys_->Name(hWnd, id, name);
}

BOOL PortalDesktop::UnregisterHotKey(HWND hWnd, int id) {
  if (!hotkeys_) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  const BOOL ok = hotkeys_->Unregister(hWnd, id);
  DispatchShortcutsSoon();
  return ok;
}

void PortalDesktop::DropWindowHotKeys(HWND hWnd) {
  if (!hotkeys_) return;
  hotkeys_->DropWindow(hWnd);
  DispatchShortcutsSoon();
}

BOOL PortalDesktop::AcceptExtraModifiers(HWND hWnd, int id, bool accept) {
  if (!hotkeys_) return FALSE;
  const BOOL ok = hotkeys_->AcceptExtraModifiers(hWnd, id, accept);
  DispatchShortcutsSoon();
  return ok;
}

void PortalDesktop::TakenBack(const char* why) {
  if (closed_) return;
  closed_ = true;
  closedWhy_ = why;
  const std::uint64_t one = 1;
  if (closedWake_ >= 0 && write(closedWake_, &one, sizeof one) < 0) {
    // Already signalled: the count is far from full.
  }
}

void PortalDesktop::ReportTakenBack() {
  std::uint64_t count = 0;
  if (read(closedWake_, &count, sizeof count) < 0) return;
  std::string why;
  {
    std::lock_guard lock(mu_);
    if (closedReported_) return;
    closedReported_ = true;
    why = closedWhy_;
  }
  // The dialog first: the run stops at once, while the releases may take a few seconds.
  if (sink_ != nullptr) sink_->InputTakenBack(why);
  GiveBackAfterClose();
}

bool PortalDesktop::GiveBackAfterClose() {
  std::vector<PortalGuardian::Held> held;
  {
    std::lock_guard lock(mu_);
    // The record is frozen: every send fails from now on.
    held = guardian_.ListedHeld();
  }
  if (held.empty()) return true;
  const std::vector<PortalGuardian::Held> left = PortalGuardian::GiveBack(held);
  std::vector<PortalGuardian::Held> given;
  for (const PortalGuardian::Held& h : held) {
    const auto same = [&](const PortalGuardian::Held& l) { return l.key == h.key && l.code == h.code; };
    if (std::none_of(left.begin(), left.end(), same)) given.push_back(h);
  }
  std::lock_guard lock(mu_);
  guardian_.Released(given);
  if (!left.empty()) {
    std::fputs("Tapora: what it held down could not all be given back after the desktop ended its session\n", stderr);
    return false;
  }
  keysHeld_.clear();
  buttonsHeld_.clear();
  return true;
}

bool PortalDesktop::CapturePointer(ReleaseHandler onRelease) {
  if (capture_.Begin(std::move(onRelease))) return true;
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

void PortalDesktop::ReleasePointer() { capture_.End(); }

std::optional<POINT> PortalDesktop::CapturedPosition() const { return capture_.Position(); }

void PortalDesktop::ReleaseHeld() {
  if (!session_ || closed_ || session_->InputGone()) return;
  for (const int button : std::exchange(buttonsHeld_, {})) session_->Button(button, false, nullptr);
  for (const std::uint32_t keysym : std::exchange(keysHeld_, {})) session_->Keysym(keysym, false, nullptr);
  // Given back: nothing is left for the guardian, whose goodbye follows.
}

bool PortalDesktop::InjectMouse(const MOUSEINPUT& mi) {
  if (mi.dwFlags & MOUSEEVENTF_MOVE) {
    const std::optional<Region> area = Screen();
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
  for (const ButtonStep& step : kButtonSteps) {
    if (!(mi.dwFlags & step.flag)) continue;
    const int button = static_cast<int>(step.button);
    if (step.down) guardian_.ButtonDown(step.button);
    if (!session_->Button(button, step.down, nullptr)) return false;
    if (step.down) {
      buttonsHeld_.insert(button);
    } else {
      buttonsHeld_.erase(button);
      guardian_.ButtonUp(step.button);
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
  if (down) guardian_.KeyDown(ki.wVk);
  if (!session_->Keysym(keysym, down, nullptr)) return false;
  if (down) {
    keysHeld_.insert(keysym);
  } else {
    keysHeld_.erase(keysym);
    guardian_.KeyUp(ki.wVk);
  }
  return true;
}

UINT PortalDesktop::SendInput(UINT cInputs, const INPUT* pInputs) {
  std::lock_guard lock(mu_);
  if (!session_ || closed_ || session_->InputGone()) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return 0;
  }
  const UINT sent = SendEach(
      cInputs, pInputs, [this](const MOUSEINPUT& mi) { return InjectMouse(mi); },
      [this](const KEYBDINPUT& ki) { return InjectKey(ki); });
  // A call's wait may have read the session's Closed into the queue, where no watch sees it.
  if (bus_) bus_->Dispatch();
  return sent;
}

std::optional<Region> PortalDesktop::Screen() const {
  if (!session_) return std::nullopt;
  if (std::optional<Region> area = session_->Screen()) return area;
  return layoutScreen_;
}

int PortalDesktop::ScreenMetric(int nIndex) {
  std::lock_guard lock(mu_);
  const std::optional<Region> area = Screen();
  if (!area) return 0;
  return nIndex == SM_CXSCREEN ? area->width : area->height;
}

bool PortalDesktop::Holds(int vKey) {
  std::lock_guard lock(mu_);
  const auto keysym = static_cast<std::uint32_t>(VkToKeysym(static_cast<WORD>(vKey)));
  if (keysym != 0 && keysHeld_.count(keysym) != 0) return true;
  return vKey > 0 && hotkeys_ && hotkeys_->KeyHeld(static_cast<UINT>(vKey));
}

bool PortalDesktop::HoldsAny() {
  std::lock_guard lock(mu_);
  return !keysHeld_.empty() || !buttonsHeld_.empty() || (hotkeys_ && hotkeys_->AnyKeyHeld());
}

}  // namespace platform::portal
