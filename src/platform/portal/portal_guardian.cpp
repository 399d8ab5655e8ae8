#include "platform/portal/portal_guardian.h"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "platform/common/vk_keysym.h"
#include "platform/portal/current_desktop.h"
#include "platform/portal/key_repeat_switch.h"
#include "platform/posix/guardian_process.h"
#include "platform/posix/held_input.h"
#include "platform/posix/marker_files.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/remote_desktop.h"
#include "platform/portal/restore_token.h"

namespace platform::portal {

// Kept in a file in the marker folder, so that what was held is known even when the program and its
// guardian were killed together.
struct GuardianPage {
  static constexpr std::uint64_t kMagic = 0x7461703070727478;  // "tap0prtx"
  std::uint64_t magic = kMagic;
  char session[256] = {};
  posix::HeldInput held;
};

namespace {

constexpr const char* kHeldPrefix = "held-portal-";
// Buttons are kept by their offset from BTN_LEFT: the page has room for 32.
constexpr unsigned kFirstButton = 0x110;
// Long enough for a silent start; nobody is left to answer a dialog.
constexpr std::chrono::seconds kUndoStartLimit{5};

std::string HeldPath(pid_t pid) {
  const std::optional<std::string> folder = posix::MarkerFolder();
  return folder ? *folder + "/" + kHeldPrefix + std::to_string(pid) : std::string();
}

std::vector<PortalGuardian::Held> LatestFirst(const posix::HeldInput& held) {
  std::vector<PortalGuardian::Held> out;
  for (const posix::HeldInput::Held& h : held.LatestFirst()) out.push_back({h.key, h.key ? h.code : h.code + kFirstButton});
  return out;
}

// In the guardian, once the program has gone without a goodbye.
void Undo(const GuardianPage& page, const std::string& heldPath, pid_t program) {
  RestoreKeyRepeatFor(program);
  const std::vector<PortalGuardian::Held> held = LatestFirst(page.held);
  if (held.empty()) {
    if (!heldPath.empty()) unlink(heldPath.c_str());
    return;
  }
  if (!PortalGuardian::GiveBack(held).empty()) return;
  if (!heldPath.empty()) unlink(heldPath.c_str());
}

}  // namespace

PortalGuardian::~PortalGuardian() { Dismiss(); }

bool PortalGuardian::SendRelease(RemoteDesktop& session, const Held& held) {
  if (held.key) return session.Keysym(static_cast<std::uint32_t>(VkToKeysym(static_cast<WORD>(held.code))), false, nullptr);
  return session.Button(static_cast<int>(held.code), false, nullptr);
}

std::vector<PortalGuardian::Held> PortalGuardian::GiveBack(const std::vector<Held>& held) {
  // mutter lets go of all a session held once it ends, however it ends; a new session would only
  // bring GNOME 43's dialog up.
  if (GnomeDesktop()) return {};
  std::unique_ptr<PortalBus> bus = PortalBus::Open(nullptr);
  // Never waits on a dialog: a desktop that would ask again is left as it is.
  const auto until = std::chrono::steady_clock::now() + kUndoStartLimit;
  std::unique_ptr<RemoteDesktop> session =
      bus ? RemoteDesktop::Start(*bus, LoadRestoreToken(), [until] { return std::chrono::steady_clock::now() < until; },
                                 nullptr, nullptr)
          : nullptr;
  if (!session) return held;
  std::vector<Held> left;
  for (const Held& h : held) {
    if (!SendRelease(*session, h)) left.push_back(h);
  }
  return left;
}

std::vector<PortalGuardian::Held> PortalGuardian::ListedHeld() const {
  return page_ != nullptr ? LatestFirst(page_->held) : std::vector<Held>{};
}

void PortalGuardian::Released(const std::vector<Held>& held) {
  for (const Held& h : held) {
    if (h.key) {
      KeyUp(h.code);
    } else {
      ButtonUp(h.code);
    }
  }
}

void PortalGuardian::Abandon() {
  if (page_ == nullptr) return;
  munmap(page_, sizeof(GuardianPage));
  page_ = nullptr;
  heldPath_.clear();
}

void PortalGuardian::Start(const std::string& session) {
  if (page_ != nullptr || session.empty()) return;
  const std::string heldPath = HeldPath(getpid());
  const pid_t program = getpid();
  page_ = posix::ForkGuardianWithPage<GuardianPage>(
      heldPath, [&](GuardianPage& page) { std::strncpy(page.session, session.c_str(), sizeof page.session - 1); },
      [heldPath, program](GuardianPage& page) { Undo(page, heldPath, program); });
  if (page_ != nullptr) heldPath_ = heldPath;
}

void PortalGuardian::KeyDown(unsigned vk) {
  if (page_ != nullptr) page_->held.KeyDown(vk);
}

void PortalGuardian::KeyUp(unsigned vk) {
  if (page_ != nullptr) page_->held.KeyUp(vk);
}

void PortalGuardian::ButtonDown(unsigned button) {
  if (page_ != nullptr && button >= kFirstButton) page_->held.ButtonDown(button - kFirstButton);
}

void PortalGuardian::ButtonUp(unsigned button) {
  if (page_ != nullptr && button >= kFirstButton) page_->held.ButtonUp(button - kFirstButton);
}

void PortalGuardian::Dismiss() {
  if (page_ == nullptr) return;
  posix::DismissGuardianProcess();
  if (!heldPath_.empty()) unlink(heldPath_.c_str());
  munmap(page_, sizeof(GuardianPage));
  page_ = nullptr;
  heldPath_.clear();
}

void PortalGuardian::TakeStale(const std::string& session, const std::function<void(const Held&)>& release) {
  posix::TakeStaleSharedPages(kHeldPrefix, sizeof(GuardianPage), [&](const void* memory) {
    const auto* page = static_cast<const GuardianPage*>(memory);
    if (page->magic != GuardianPage::kMagic ||
        std::string(page->session, strnlen(page->session, sizeof page->session)) != session) {
      return false;
    }
    for (const Held& h : LatestFirst(page->held)) release(h);
    return true;
  });
}

}  // namespace platform::portal
