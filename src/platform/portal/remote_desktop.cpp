#include "platform/portal/remote_desktop.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/portal/current_desktop.h"
#include "platform/portal/ei_sender.h"

namespace platform::portal {
namespace {

constexpr std::uint32_t kMonitorSource = 1;
constexpr std::uint32_t kShiftKeysym = 0xffe1;
// As measured on GNOME 43.
constexpr auto kFirstMotionSettles = std::chrono::milliseconds(20);
// The focus came back 50-60 ms after the start on GNOME 48: room for a loaded machine. A person's
// first click comes later anyway.
constexpr auto kSessionSettles = std::chrono::milliseconds(300);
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
    // GNOME gives one stream per monitor the user chooses. KDE gives one over every output, and
    // with several would map each onto the last output.
    Response sources = bus.Request(RemoteDesktop::kScreenCast, "SelectSources", onSession,
                                   {{"types", kMonitorSource}, {"multiple", GnomeDesktop()}}, keepWaiting, &out.why);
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
  // libei needs no screen cast, and asking for one fails the whole start where the compositor
  // cannot give one (KWin 6 without OpenGL).
  const bool viaEi = version >= 2 && EiSender::Available();
  bool withStream = !viaEi && bus.Version(kScreenCast) > 0;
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
  if (const auto* streams = Get<std::vector<Stream>>(results, "streams"); streams != nullptr && withStream) {
    for (const Stream& stream : *streams) {
      if (stream.width > 0 && stream.height > 0) self->streams_.push_back(stream);
    }
  }
  if (newToken != nullptr) {
    const std::string* token = Get<std::string>(results, "restore_token");
    *newToken = token != nullptr ? *token : "";
  }
  if (viaEi) {
    std::string eiWhy;
    const int fd = bus.CallForFd(kInterface, "ConnectToEIS", self->session_, &eiWhy);
    // A portal backend without EIS leaves Notify*, from a pinned corner; once the portal gave a
    // socket, Notify* is refused and the session is of no use without it.
    if (fd >= 0) {
      self->ei_ = EiSender::Connect(fd, "Tapora", &eiWhy);
      if (!self->ei_) {
        if (why != nullptr) *why = eiWhy;
        return nullptr;
      }
    }
  }
  // mutter takes a moment to give a new session's pointer the focus (the window under it sees a
  // leave and an enter), and drops a button meanwhile; it loses a button sent right after the
  // session's first motion; and its Notify* drops the first key event (GNOME 43) and the first
  // motion (GNOME 48). So the first input waits for the session to settle, the first motion is
  // doubled and given time (MoveTo), and on GNOME 43 a Shift tap takes the lost key now (its press
  // is the one lost: the window sees a lone release).
  if (GnomeDesktop()) {
    if (version == 1) {
      std::string ignored;
      self->Keysym(kShiftKeysym, true, &ignored);
      self->Keysym(kShiftKeysym, false, &ignored);
    }
    self->settlesAt_ = std::chrono::steady_clock::now() + kSessionSettles;
    self->warmUpMotion_ = true;
  }
  return self;
}

RemoteDesktop::RemoteDesktop(PortalBus& bus, std::string session) : bus_(bus), session_(std::move(session)) {}

RemoteDesktop::~RemoteDesktop() {
  ei_.reset();
  bus_.CloseSession(session_);
}

std::vector<Region> RemoteDesktop::StreamRegions() const {
  std::vector<Region> regions;
  for (const Stream& stream : streams_) regions.push_back({stream.x, stream.y, stream.width, stream.height});
  return regions;
}

std::optional<Region> RemoteDesktop::Screen() const {
  if (ei_) return PrimaryRegion(ei_->Regions());
  return PrimaryRegion(StreamRegions());
}

void RemoteDesktop::AwaitSettled() {
  if (!settlesAt_) return;
  std::this_thread::sleep_until(*settlesAt_);
  settlesAt_.reset();
}

bool RemoteDesktop::MoveTo(int x, int y, std::string* why) {
  AwaitSettled();
  const bool warmUp = warmUpMotion_;
  warmUpMotion_ = false;
  const int times = warmUp ? 2 : 1;
  bool sent = true;
  for (int i = 0; i < times && sent; ++i) sent = MoveOnce(x, y, why);
  if (sent && warmUp) std::this_thread::sleep_for(kFirstMotionSettles);
  return sent;
}

bool RemoteDesktop::MoveInStream(std::size_t index, LayoutPoint point, std::string* why) {
  const Stream& stream = streams_[index];
  const double sx = point.x - stream.x;
  const double sy = point.y - stream.y;
  return bus_.Call(kInterface, "NotifyPointerMotionAbsolute", session_, why, [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "udd", stream.node, sx, sy) >= 0;
  });
}

bool RemoteDesktop::MoveOnce(int x, int y, std::string* why) {
  if (ei_) return ei_->MoveTo({x, y}, why);
  // A point outside every stream is refused as a whole: the nearest edge is meant.
  const std::vector<Region> regions = StreamRegions();
  if (const std::optional<Landing> landing = LandingFor(regions, {x, y})) {
    // The pointer goes along the line to the point, and gnome-shell's barrier at the end of its
    // top bar stops one that crosses into the next monitor there: into another monitor by way of
    // both monitors' centres.
    if (lastStream_ && *lastStream_ != landing->region) {
      const Region& from = regions[*lastStream_];
      const Region& to = regions[landing->region];
      if (!MoveInStream(*lastStream_, {from.x + from.width / 2, from.y + from.height / 2}, why) ||
          !MoveInStream(landing->region, {to.x + to.width / 2, to.y + to.height / 2}, why)) {
        return false;
      }
    }
    lastStream_ = landing->region;
    return MoveInStream(landing->region, landing->point, why);
  }
  return MoveBy(kToCorner, kToCorner, why) && MoveBy(x, y, why);
}

bool RemoteDesktop::MoveBy(double dx, double dy, std::string* why) {
  if (ei_) {
    if (why != nullptr) *why = "relative moves are not sent through libei";
    return false;
  }
  return bus_.Call(kInterface, "NotifyPointerMotion", session_, why,
                   [&](sd_bus_message* m) { return sd_bus_message_append(m, "dd", dx, dy) >= 0; });
}

bool RemoteDesktop::Button(int button, bool down, std::string* why) {
  AwaitSettled();
  if (ei_) return ei_->Button(static_cast<std::uint32_t>(button), down, why);
  return bus_.Call(kInterface, "NotifyPointerButton", session_, why, [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "iu", button, down ? 1u : 0u) >= 0;
  });
}

bool RemoteDesktop::Keysym(std::uint32_t keysym, bool down, std::string* why) {
  AwaitSettled();
  if (ei_) return ei_->Keysym(keysym, down, why);
  return bus_.Call(kInterface, "NotifyKeyboardKeysym", session_, why, [&](sd_bus_message* m) {
    return sd_bus_message_append(m, "iu", static_cast<std::int32_t>(keysym), down ? 1u : 0u) >= 0;
  });
}

bool RemoteDesktop::InputGone() const { return ei_ && !ei_->Connected(); }

int RemoteDesktop::InputFd() const { return ei_ ? ei_->fd() : -1; }

void RemoteDesktop::DispatchInput() {
  if (ei_) ei_->Dispatch();
}

}  // namespace platform::portal
