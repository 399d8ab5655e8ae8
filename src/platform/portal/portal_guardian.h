// The portal backend's guardian (platform/posix/guardian_process.h). KWin 5.27 releases nothing a
// killed program's session held (the focused window repeats its key, the button stays down); KWin
// 6.3 releases it all while the seat keeps another pointer, and leaves the button down where the
// session's was the last. Once the program has gone without a goodbye, the guardian opens a
// RemoteDesktop session of its own (silent: the stored consent covers it) and sends the releases
// of what the program still held, latest first. What is held is kept in a page shared with the
// guardian process, a store per event and no system call. Start and Dismiss while no other thread
// calls in; the rest from any thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::portal {

class RemoteDesktop;

struct GuardianPage;  // laid out in portal_guardian.cpp

class PortalGuardian {
 public:
  PortalGuardian() = default;
  ~PortalGuardian();
  PortalGuardian(const PortalGuardian&) = delete;
  PortalGuardian& operator=(const PortalGuardian&) = delete;

  // While the process has one thread: shares the page and forks the guardian. session names the
  // desktop (its session bus): what a killed program and its killed guardian left is given back
  // by the next start on the same one (TakeStale).
  void Start(const std::string& session);

  // Keys by virtual-key code, buttons by Linux button code: before the desktop is told of a press,
  // after it is told of the release.
  void KeyDown(unsigned vk);
  void KeyUp(unsigned vk);
  void ButtonDown(unsigned button);
  void ButtonUp(unsigned button);

  // The guardian leaves without undoing anything, and the page's file goes.
  void Dismiss();

  // A key by its vk (key true), or a button by its Linux button code.
  struct Held {
    bool key;
    unsigned code;
  };
  // What the page lists as held, latest first: for giving it back while the program lives on (its
  // session ended from outside). Nothing without a guardian.
  std::vector<Held> ListedHeld() const;
  // Those given back: the page lists them as released from now on.
  void Released(const std::vector<Held>& held);
  // The page is let go of without a goodbye: once the program is gone, the guardian undoes what the
  // page still lists.
  void Abandon();

  // One release, through a session of the caller's; false when it could not be sent.
  static bool SendRelease(RemoteDesktop& session, const Held& held);
  // Sends the releases through a RemoteDesktop session of its own, opened for them (silent: the
  // stored consent covers it; given up after a few seconds, as nobody may be there to answer a
  // dialog); what could not be given back, all of it when no session could be had.
  static std::vector<Held> GiveBack(const std::vector<Held>& held);

  // What gone processes, and their guardians, left held on this desktop: each key's and button's
  // release, latest first, handed to release.
  static void TakeStale(const std::string& session, const std::function<void(const Held&)>& release);

 private:
  GuardianPage* page_ = nullptr;
  std::string heldPath_;
};

}  // namespace platform::portal
