// One RemoteDesktop session of the desktop portal, for the life of the program: asked for at
// start, never in the middle of a run. Input goes through the portal's Notify* calls, each
// awaiting its reply before the next (the portal runs calls in threads and could swap a press and
// its release). Absolute positions need a screen-cast stream; where the compositor cannot give one,
// the pointer is placed by relative moves from a corner it is pinned to first.
// Not thread-safe: its owner serialises every call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/portal/portal_bus.h"

namespace platform::portal {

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
  // The area the stream covers, in the compositor's logical coordinates; nullopt without a stream.
  std::optional<Stream> StreamArea() const { return stream_; }

  // Moves the pointer to x, y of the compositor's layout.
  bool MoveTo(int x, int y, std::string* why);
  bool MoveBy(double dx, double dy, std::string* why);
  // Linux input button codes (BTN_LEFT 0x110).
  bool Button(int button, bool down, std::string* why);
  bool Keysym(std::uint32_t keysym, bool down, std::string* why);

 private:
  RemoteDesktop(PortalBus& bus, std::string session) : bus_(bus), session_(std::move(session)) {}

  PortalBus& bus_;
  std::string session_;
  std::optional<Stream> stream_;
};

}  // namespace platform::portal
