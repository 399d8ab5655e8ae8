// One RemoteDesktop session of the desktop portal, for the life of the program: asked for at
// start, never in the middle of a run. Input goes one of two ways, never both on one session (a
// portal refuses Notify* once ConnectToEIS was called):
// - libei, on a version 2 portal when built with it: the socket ConnectToEIS gives, whose absolute
//   pointer has a region per output; no screen cast is asked for;
// - the portal's Notify* calls, each awaiting its reply before the next (the portal runs calls in
//   threads and could swap a press and its release). Absolute positions need screen-cast streams;
//   where the compositor cannot give one, the pointer is placed by relative moves from a corner it
//   is pinned to first.
// Not thread-safe: its owner serialises every call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/portal/ei_layout.h"
#include "platform/portal/portal_bus.h"

namespace platform::portal {

class EiSender;

class RemoteDesktop {
 public:
  static constexpr const char* kInterface = "org.freedesktop.portal.RemoteDesktop";
  static constexpr const char* kScreenCast = "org.freedesktop.portal.ScreenCast";
  static constexpr std::uint32_t kKeyboard = 1;
  static constexpr std::uint32_t kPointer = 2;

  // Creates, selects and starts a session with keyboard and pointer. A version 2 portal is asked
  // to persist it: restoreToken is the one saved last time ("" for none), and the token it gives
  // back replaces it (newToken). keepWaiting: as PortalBus::Request.
  static std::unique_ptr<RemoteDesktop> Start(PortalBus& bus, const std::string& restoreToken,
                                              const std::function<bool()>& keepWaiting, std::string* newToken,
                                              std::string* why);
  ~RemoteDesktop();
  RemoteDesktop(const RemoteDesktop&) = delete;
  RemoteDesktop& operator=(const RemoteDesktop&) = delete;

  const std::string& session() const { return session_; }
  // What absolute coordinates span, in the compositor's logical coordinates: the primary output,
  // of libei's regions or of the streams' areas; nullopt when neither is known.
  std::optional<Region> Screen() const;
  bool ThroughEi() const { return ei_ != nullptr; }

  // Moves the pointer to x, y of the compositor's layout.
  bool MoveTo(int x, int y, std::string* why);
  // Through Notify* only: libei's pointer here is absolute.
  bool MoveBy(double dx, double dy, std::string* why);
  // Linux input button codes (BTN_LEFT 0x110).
  bool Button(int button, bool down, std::string* why);
  bool Keysym(std::uint32_t keysym, bool down, std::string* why);

  // Whether libei's connection has gone: the desktop took the input away.
  bool InputGone() const;
  // libei's socket, for the window thread's watch; -1 through Notify*.
  int InputFd() const;
  void DispatchInput();

 private:
  RemoteDesktop(PortalBus& bus, std::string session);
  std::vector<Region> StreamRegions() const;
  bool MoveOnce(int x, int y, std::string* why);
  bool MoveInStream(std::size_t index, LayoutPoint point, std::string* why);
  void AwaitSettled();

  PortalBus& bus_;
  std::string session_;
  // Notify*'s absolute moves: one stream over every output (KDE) or one per monitor (GNOME).
  std::vector<Stream> streams_;
  // The stream of the last move, where the pointer is unless the user moved it since.
  std::optional<std::size_t> lastStream_;
  bool warmUpMotion_ = false;
  std::optional<std::chrono::steady_clock::time_point> settlesAt_;
  std::unique_ptr<EiSender> ei_;
};

}  // namespace platform::portal
