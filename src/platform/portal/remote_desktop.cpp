#include "platform/portal/remote_desktop.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <utility>

namespace platform::portal {
namespace {

constexpr std::uint32_t kMonitorSource = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Far enough to reach the top-left corner from anywhere on any layout.
constexpr double kToCorner = -100000.0;

std::string Failure(const char* step, const Response& response, const std::string& why) {
  if (!response.code) return why.empty() ? std::string(step) + ": no answer" : why;
  if (*response.code == 1) return std::string(step) + ": refused by the user";
  return std::string(step) + ": refused by the desktop (response " + std::to_string(*response.code) + ")";
}

template <typename T>
const T* Get(const VarDict& dict, const char* key) {
  const auto it = dict.find(key);
  return it != dict.end() ? std::get_if<T>(&it->second) : nullptr;
}

struct Started {
  std::string session;
  Response response;
  std::string why;
};

Started StartOnce(PortalBus& bus, std::uint32_t version, bool withStream, const std::string& restoreToken,
                  const std::function<bool()>& keepWaiting) {
  Started out;
  Response created = bus.Request(RemoteDesktop::kInterface, "CreateSession", {},
                                 {{"session_handle_token", bus.NewToken("session")}}, keepWaiting, &out.why);
  const std::string* handle = Get<std::string>(created.results, "session_handle");
  if (created.code != 0u || handle == nullptr) {
    out.why = Failure("CreateSession", created, out.why);
    return out;
  }
  out.session = *handle;
  std::vector<Option> devices{{"types", RemoteDesktop::kKeyboard | RemoteDesktop::kPointer}};
  if (version >= 2) {
    devices.push_back({"persist_mode", kPersistUntilRevoked});
    if (!restoreToken.empty()) devices.push_back({"restore_token", restoreToken});
  }
  const std::vector<PortalBus::Arg> onSession{{'o', out.session}};
  Response selected = bus.Request(RemoteDesktop::kInterface, "SelectDevices", onSession, devices, keepWaiting, &out.why);
  if (selected.code != 0u) {
    out.why = Failure("SelectDevices", selected, out.why);
    return out;
  }
  if (withStream) {
    // One stream over every output: with several, each would map onto the last output.
    Response sources = bus.Request(RemoteDesktop::kScreenCast, "SelectSources", onSession,
                                   {{"types", kMonitorSource}, {"multiple", false}}, keepWaiting, &out.why);
    if (sources.code != 0u) {
      out.why = Failure("SelectSources", sources, out.why);
      out.response = std::move(sources);
      return out;
    }
  }
  out.response = bus.Request(RemoteDesktop::kInterface, "Start", {{'o', out.session}, {'s', ""}}, {}, keepWaiting,
                             &out.why);
  if (out.response.code != 0u) out.why = Failure("Start", out.response, out.why);
  return out;
}

}  // namespace

std::unique_ptr<RemoteDesktop> RemoteDesktop::Start(PortalBus& bus, const std::string& restoreToken,
                                                    const std::function<bool()>& keepWaiting, std::string* newToken,
                                                    std::string* why) {
  const std::uint32_t version = bus.Version(kInterface);
  if (version == 0) {
    if (why != nullptr) *why = "the desktop portal has no RemoteDesktop";
    return nullptr;
  }
  bool withStream = bus.Version(kScreenCast) > 0;
  Started started = StartOnce(bus, version, withStream, restoreToken, keepWaiting);
  // A compositor that cannot screencast (KWin without OpenGL) fails the whole start: input alone
  // still works, placed by relative moves. The user's own refusal is final.
  if (withStream && started.response.code == 2u) {
    if (!started.session.empty()) bus.CloseSession(started.session);
    withStream = false;
    started = StartOnce(bus, version, withStream, restoreToken, keepWaiting);
  }
  if (started.response.code != 0u) {
    if (!started.session.empty() && started.response.code) bus.CloseSession(started.session);
    if (why != nullptr) *why = started.why;
    return nullptr;
  }
  const VarDict& results = started.response.results;
  const std::uint32_t* devices = Get<std::uint32_t>(results, "devices");
  if (devices == nullptr || (*devices & (kKeyboard | kPointer)) != (kKeyboard | kPointer)) {
    bus.CloseSession(started.session);
    if (why != nullptr) *why = "the desktop granted no pointer and keyboard";
    return nullptr;
  }
  std::unique_ptr<RemoteDesktop> self(new RemoteDesktop(bus, started.session));
  if (const auto* streams = Get<std::vector<Stream>>(results, "streams"); streams != nullptr && !streams->empty()) {
    if (withStream && streams->front().width > 0 && streams->front().height > 0) self->stream_ = streams->front();
  }
  if (newToken != nullptr) {
    const std::string* token = Get<std::string>(results, "restore_token");
    *newToken = token != nullptr ? *token : "";
  }
  return self;
}

RemoteDesktop::~RemoteDesktop() { bus_.CloseSession(session_); }

bool RemoteDesktop::MoveTo(int x, int y, std::string* why) {
  if (stream_) {
    // Points outside the stream are refused as a whole: the nearest edge is meant.
    const double sx = std::clamp(x - stream_->x, 0, stream_->width - 1);
    const double sy = std::clamp(y - stream_->y, 0, stream_->height - 1);
    const std::uint32_t node = stream_->node;
    return bus_.Call(kInterface, "NotifyPointerMotionAbsolute", session_, why, [&](sd_bus_message* m) {
      return sd_bus_message_append(m, "udd", node, sx, sy) >= 0;
    });
  }
  return MoveBy(kToCorner, kToCorner, why) && MoveBy(x, y, why);
}

bool RemoteDesktop::MoveBy(double dx, double dy, std::string* why) {
  return bus_.Call(kInterface, "NotifyPointerMotion", session_, why,
                   [&](sd_bus_message* m) { return sd_bus_message_append(m, "dd", dx, dy) >= 0; });
}

bool RemoteDesktop::Button(int button, bool down, std::string* why) {
  return bus_.Call(kInterface, "NotifyPointerButton", session_, why, [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "iu", button, down ? 1u : 0u) >= 0;
  });
}

bool RemoteDesktop::Keysym(std::uint32_t keysym, bool down, std::string* why) {
  return bus_.Call(kInterface, "NotifyKeyboardKeysym", session_, why, [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "iu", static_cast<std::int32_t>(keysym), down ? 1u : 0u) >= 0;
  });
}

}  // namespace platform::portal
