// The session bus as the portal backend speaks it (sd-bus): method calls to the portal frontend,
// and its requests, whose answer comes later as a Response signal on a path the caller names.
// One connection; not thread-safe by itself: the owner serialises every call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace platform::portal {

// A global shortcut as the portal takes it: an id, what it does, and the key it should get
// (the XDG shortcuts format: "CTRL+F2"); in an answer, the key the desktop gives it, in its own
// words ("Press <Control>F2" on GNOME 48).
struct Shortcut {
  std::string id;
  std::string description;
  std::string trigger;
};
using Shortcuts = std::vector<Shortcut>;

// A value of an a{sv} dictionary, as far as the portals' answers need one.
struct Stream {
  std::uint32_t node = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
using Value = std::variant<std::monostate, bool, std::uint32_t, std::int32_t, std::string, std::vector<Stream>, Shortcuts>;
using VarDict = std::map<std::string, Value>;

// An option of a request, in the order given.
struct Option {
  std::string key;
  std::variant<bool, std::uint32_t, std::string, Shortcuts> value;
};

struct Response {
  // 0 success, 1 cancelled by the user, 2 ended another way; nullopt when the bus went away or the
  // request was given up.
  std::optional<std::uint32_t> code;
  VarDict results;
};

class PortalBus {
 public:
  static constexpr const char* kDesktop = "org.freedesktop.portal.Desktop";
  static constexpr const char* kDesktopPath = "/org/freedesktop/portal/desktop";
  // The program's id: its desktop file is named for it.
  static constexpr const char* kAppId = "org.tapora.Tapora";

  // The user's session bus, and the portal frontend's owner on it; nullptr with the reason in *why.
  static std::unique_ptr<PortalBus> Open(std::string* why);
  ~PortalBus();
  PortalBus(const PortalBus&) = delete;
  PortalBus& operator=(const PortalBus&) = delete;

  // The interface's "version" property, 0 when the frontend lacks the interface.
  std::uint32_t Version(const char* interface);
  std::optional<std::uint32_t> U32Property(const char* interface, const char* name);

  // A plain call that answers at once; false with the error in *why.
  bool Call(const char* interface, const char* method, const std::string& session, std::string* why,
            const std::function<bool(sd_bus_message*)>& appendMore = {});

  // A leading argument of a request: an object path ('o'), a string ('s'), or shortcuts ('a').
  struct Arg {
    char type;
    std::string value;
    Shortcuts shortcuts = {};
  };
  // A plain call on a session whose answer is a descriptor (ConnectToEIS): ours to close, or -1 with
  // the error in *why.
  int CallForFd(const char* interface, const char* method, const std::string& session, std::string* why);

  // A portal request: calls interface.method(args..., options + handle_token) and waits for its
  // Response, however long the user takes. keepWaiting is asked between waits (every 100 ms);
  // when it says no, the request is closed and given up.
  Response Request(const char* interface, const char* method, const std::vector<Arg>& args,
                   std::vector<Option> options, const std::function<bool()>& keepWaiting, std::string* why);

  // A request left to run: its Response is handed to onResponse from Dispatch, once, however long
  // the user takes. Dropped before that, it is closed, which takes its dialog away.
  class PendingRequest {
   public:
    ~PendingRequest();
    PendingRequest(const PendingRequest&) = delete;
    PendingRequest& operator=(const PendingRequest&) = delete;
    bool answered() const { return answered_; }

   private:
    friend class PortalBus;
    PendingRequest() = default;
    PortalBus* bus_ = nullptr;
    sd_bus_slot* slot_ = nullptr;
    std::string path_;
    bool answered_ = false;
    std::function<void(Response)> onResponse_;
  };
  // The same call as Request, answered later; nullptr with the error in *why.
  std::unique_ptr<PendingRequest> StartRequest(const char* interface, const char* method, const std::vector<Arg>& args,
                                               std::vector<Option> options, std::function<void(Response)> onResponse,
                                               std::string* why);

  // Ends a session of ours (Session.Close).
  void CloseSession(const std::string& session);

  // Calls onClosed once when the portal closes this session from its side (Session.Closed).
  void WatchSessionClosed(const std::string& session, std::function<void()> onClosed);

  // Calls onSignal for every interface.member signal of the portal frontend (no other sender's),
  // until the returned watch is dropped.
  using SignalWatch = std::unique_ptr<sd_bus_slot, sd_bus_slot* (*)(sd_bus_slot*)>;
  SignalWatch WatchPortalSignal(const char* interface, const char* member, std::function<void(sd_bus_message*)> onSignal);

  // A method call to another service of the session (KDE's kglobalaccel); the reply, or nullptr
  // with the error in *why. The caller unrefs the reply.
  sd_bus_message* CallService(const char* service, const char* path, const char* interface, const char* method,
                              std::string* why, const std::function<bool(sd_bus_message*)>& append = {});

  // Dispatches whatever has arrived (signals); for the window thread's watch of fd().
  void Dispatch();
  int fd() const;
  sd_bus* bus() const { return bus_; }

  // A token fit for handle_token and session_handle_token: letters, digits and '_'.
  std::string NewToken(const char* what);

 private:
  explicit PortalBus(sd_bus* bus) : bus_(bus) {}
  std::string RequestPath(const std::string& token) const;
  // Sends interface.method with its Response matched first on *slot, for a wait of Request's
  // (waiting) or a PendingRequest; the path the answer comes on in *path. A negative errno with the
  // error in *why.
  int SendRequest(const char* interface, const char* method, const std::vector<Arg>& args, std::vector<Option> options,
                  void* waiting, PendingRequest* later, sd_bus_slot** slot, std::string* path, std::string* why);

  sd_bus* bus_;
  std::string owner_;
  std::string sender_;  // our unique name as request paths spell it
  std::uint64_t tokens_ = 0;
  sd_bus_slot* closedSlot_ = nullptr;
  std::function<void()> onClosed_;
};

}  // namespace platform::portal
