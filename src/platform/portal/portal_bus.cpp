#include "platform/portal/portal_bus.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::portal {
namespace {

constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr std::uint64_t kWaitStepUs = 100'000;

std::string ErrorText(const sd_bus_error& error, int r) {
  if (error.message != nullptr) return error.message;
  if (error.name != nullptr) return error.name;
  return std::strerror(r < 0 ? -r : r);
}

// Unknown entries, and known ones of an unexpected type, are skipped: a newer portal may add both.
int ReadStreams(sd_bus_message* m, std::vector<Stream>* streams) {
  int r = sd_bus_message_enter_container(m, 'a', "(ua{sv})");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'r', "ua{sv}")) > 0) {
    Stream s;
    if ((r = sd_bus_message_read(m, "u", &s.node)) < 0) return r;
    if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
      const std::string name = key;
      if ((name == "position" || name == "size") && sd_bus_message_enter_container(m, 'v', "(ii)") > 0) {
        int a = 0;
        int b = 0;
        if ((r = sd_bus_message_read(m, "(ii)", &a, &b)) < 0) return r;
        if (name == "position") {
          s.x = a;
          s.y = b;
        } else {
          s.width = a;
          s.height = b;
        }
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
      } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
        return r;
      }
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    streams->push_back(s);
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

// The shortcuts of an answer: their ids, descriptions and the desktop's words for their keys.
int ReadShortcuts(sd_bus_message* m, Shortcuts* shortcuts) {
  int r = sd_bus_message_enter_container(m, 'a', "(sa{sv})");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) > 0) {
    Shortcut s;
    const char* id = nullptr;
    if ((r = sd_bus_message_read(m, "s", &id)) < 0) return r;
    s.id = id != nullptr ? id : "";
    if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0) return r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
      const char* key = nullptr;
      if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
      const std::string name = key != nullptr ? key : "";
      std::string* into = name == "description" ? &s.description : (name == "trigger_description" ? &s.trigger : nullptr);
      if (into != nullptr && sd_bus_message_enter_container(m, 'v', "s") > 0) {
        const char* text = nullptr;
        if ((r = sd_bus_message_read(m, "s", &text)) < 0) return r;
        *into = text != nullptr ? text : "";
        if ((r = sd_bus_message_exit_container(m)) < 0) return r;
      } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
        return r;
      }
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    }
    if (r < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    shortcuts->push_back(std::move(s));
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

int ReadVarDict(sd_bus_message* m, VarDict* dict) {
  int r = sd_bus_message_enter_container(m, 'a', "{sv}");
  if (r < 0) return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* key = nullptr;
    if ((r = sd_bus_message_read(m, "s", &key)) < 0) return r;
    char type = 0;
    const char* contents = nullptr;
    if ((r = sd_bus_message_peek_type(m, &type, &contents)) < 0) return r;
    const std::string sig = contents != nullptr ? contents : "";
    Value value;
    if (sig == "u" || sig == "i" || sig == "b" || sig == "s" || sig == "o") {
      if ((r = sd_bus_message_enter_container(m, 'v', sig.c_str())) < 0) return r;
      if (sig == "u") {
        std::uint32_t v = 0;
        r = sd_bus_message_read(m, "u", &v);
        value = v;
      } else if (sig == "i") {
        std::int32_t v = 0;
        r = sd_bus_message_read(m, "i", &v);
        value = v;
      } else if (sig == "b") {
        int v = 0;
        r = sd_bus_message_read(m, "b", &v);
        value = v != 0;
      } else {
        const char* v = nullptr;
        r = sd_bus_message_read(m, sig.c_str(), &v);
        value = std::string(v != nullptr ? v : "");
      }
      if (r < 0) return r;
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
    } else if (sig == "a(ua{sv})") {
      std::vector<Stream> streams;
      if ((r = sd_bus_message_enter_container(m, 'v', sig.c_str())) < 0) return r;
      if ((r = ReadStreams(m, &streams)) < 0) return r;
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
      value = std::move(streams);
    } else if (sig == "a(sa{sv})") {
      Shortcuts shortcuts;
      if ((r = sd_bus_message_enter_container(m, 'v', sig.c_str())) < 0) return r;
      if ((r = ReadShortcuts(m, &shortcuts)) < 0) return r;
      if ((r = sd_bus_message_exit_container(m)) < 0) return r;
      value = std::move(shortcuts);
    } else if ((r = sd_bus_message_skip(m, "v")) < 0) {
      return r;
    }
    (*dict)[key] = std::move(value);
    if ((r = sd_bus_message_exit_container(m)) < 0) return r;
  }
  if (r < 0) return r;
  return sd_bus_message_exit_container(m);
}

int AppendShortcuts(sd_bus_message* m, const Shortcuts& shortcuts) {
  int r = sd_bus_message_open_container(m, 'a', "(sa{sv})");
  for (const Shortcut& s : shortcuts) {
    if (r >= 0) r = sd_bus_message_open_container(m, 'r', "sa{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "s", s.id.c_str());
    if (r >= 0) {
      r = sd_bus_message_append(m, "a{sv}", 2, "description", "s", s.description.c_str(), "preferred_trigger", "s",
                                s.trigger.c_str());
    }
    if (r >= 0) r = sd_bus_message_close_container(m);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  return r;
}

int AppendOption(sd_bus_message* m, const Option& option) {
  const char* key = option.key.c_str();
  if (const Shortcuts* shortcuts = std::get_if<Shortcuts>(&option.value)) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "a(sa{sv})");
    if (r >= 0) r = AppendShortcuts(m, *shortcuts);
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
  }
  if (const bool* b = std::get_if<bool>(&option.value)) return sd_bus_message_append(m, "{sv}", key, "b", *b ? 1 : 0);
  if (const std::uint32_t* u = std::get_if<std::uint32_t>(&option.value)) {
    return sd_bus_message_append(m, "{sv}", key, "u", *u);
  }
  return sd_bus_message_append(m, "{sv}", key, "s", std::get<std::string>(option.value).c_str());
}

struct Pending {
  bool done = false;
  Response response;
};

Response ReadResponse(sd_bus_message* m) {
  Response response;
  std::uint32_t code = 2;
  response.code = sd_bus_message_read(m, "u", &code) >= 0 && ReadVarDict(m, &response.results) >= 0 ? code : 2u;
  return response;
}

int OnResponse(sd_bus_message* m, void* userdata, sd_bus_error*) {
  auto* pending = static_cast<Pending*>(userdata);
  pending->response = ReadResponse(m);
  pending->done = true;
  return 0;
}

}  // namespace

std::unique_ptr<PortalBus> PortalBus::Open(std::string* why) {
  sd_bus* bus = nullptr;
  int r = sd_bus_open_user(&bus);
  if (r < 0) {
    if (why != nullptr) *why = std::string("no session bus (") + std::strerror(-r) + ")";
    return nullptr;
  }
  std::unique_ptr<PortalBus> self(new PortalBus(bus));
  // Starts the frontend if the bus activates it, then learns which connection it is: its signals
  // are taken from that one only.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  r = sd_bus_call_method(bus, kDesktop, kDesktopPath, "org.freedesktop.DBus.Peer", "Ping", &error, nullptr, "");
  sd_bus_message* reply = nullptr;
  if (r >= 0) {
    r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", &error, &reply, "s", kDesktop);
  }
  const char* owner = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply, "s", &owner);
  if (r < 0 || owner == nullptr) {
    if (why != nullptr) *why = std::string("no desktop portal on the session bus (") + ErrorText(error, r) + ")";
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return nullptr;
  }
  self->owner_ = owner;
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  // A host program names itself before any other call, where the frontend lets it (1.19 and
  // later): dialogs, stored consent and shortcuts are then the program's, not an unnamed one's.
  // Refused (no desktop file installed under the id), the portal serves it unnamed.
  sd_bus_call_method(bus, kDesktop, kDesktopPath, "org.freedesktop.host.portal.Registry", "Register", nullptr, nullptr,
                     "sa{sv}", kAppId, 0);
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus, &unique) < 0 || unique == nullptr) {
    if (why != nullptr) *why = "the session bus gave no name";
    return nullptr;
  }
  for (const char* c = unique + (unique[0] == ':' ? 1 : 0); *c != '\0'; ++c) self->sender_ += *c == '.' ? '_' : *c;
  return self;
}

PortalBus::~PortalBus() {
  sd_bus_slot_unref(closedSlot_);
  sd_bus_flush_close_unref(bus_);
}

std::uint32_t PortalBus::Version(const char* interface) { return U32Property(interface, "version").value_or(0); }

std::optional<std::uint32_t> PortalBus::U32Property(const char* interface, const char* name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  std::uint32_t value = 0;
  const int r = sd_bus_get_property_trivial(bus_, kDesktop, kDesktopPath, interface, name, &error, 'u', &value);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  return value;
}

bool PortalBus::Call(const char* interface, const char* method, const std::string& session, std::string* why,
                     const std::function<bool(sd_bus_message*)>& appendMore) {
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &m, kDesktop, kDesktopPath, interface, method);
  if (r >= 0) r = sd_bus_message_append(m, "oa{sv}", session.c_str(), 0);
  if (r >= 0 && appendMore && !appendMore(m)) r = -EINVAL;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  if (r >= 0) r = sd_bus_call(bus_, m, 0, &error, nullptr);
  if (r < 0 && why != nullptr) *why = std::string(method) + ": " + ErrorText(error, r);
  sd_bus_error_free(&error);
  sd_bus_message_unref(m);
  return r >= 0;
}

int PortalBus::CallForFd(const char* interface, const char* method, const std::string& session, std::string* why) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, kDesktop, kDesktopPath, interface, method, &error, &reply, "oa{sv}", session.c_str(),
                             0);
  int fd = -1;
  if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
  if (r >= 0) {
    // The message owns the one it carries.
    fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) r = -errno;
  }
  if (r < 0 && why != nullptr) *why = std::string(method) + ": " + ErrorText(error, r);
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  return r >= 0 ? fd : -1;
}

std::string PortalBus::RequestPath(const std::string& token) const {
  return std::string(kDesktopPath) + "/request/" + sender_ + "/" + token;
}

std::string PortalBus::NewToken(const char* what) {
  return std::string("tapora_") + what + "_" + std::to_string(getpid()) + "_" + std::to_string(++tokens_);
}

int PortalBus::SendRequest(const char* interface, const char* method, const std::vector<Arg>& args,
                           std::vector<Option> options, void* waiting, PendingRequest* later, sd_bus_slot** slot,
                           std::string* path, std::string* why) {
  sd_bus_message_handler_t handler = OnResponse;
  void* userdata = waiting;
  if (later != nullptr) {
    handler = [](sd_bus_message* m, void* data, sd_bus_error*) {
      auto* self = static_cast<PendingRequest*>(data);
      if (self->answered_) return 0;
      self->answered_ = true;
      if (self->onResponse_) self->onResponse_(ReadResponse(m));
      return 0;
    };
    userdata = later;
  }
  const std::string token = NewToken("request");
  *path = RequestPath(token);
  // Matched before the call: the answer may come before the call's own reply is read.
  int r = sd_bus_match_signal(bus_, slot, owner_.c_str(), path->c_str(), kRequest, "Response", handler, userdata);
  sd_bus_message* m = nullptr;
  if (r >= 0) r = sd_bus_message_new_method_call(bus_, &m, kDesktop, kDesktopPath, interface, method);
  for (const Arg& arg : args) {
    const char type[2] = {arg.type, '\0'};
    if (r >= 0) r = arg.type == 'a' ? AppendShortcuts(m, arg.shortcuts) : sd_bus_message_append(m, type, arg.value.c_str());
  }
  options.push_back({"handle_token", token});
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  for (const Option& option : options) {
    if (r >= 0) r = AppendOption(m, option);
  }
  if (r >= 0) r = sd_bus_message_close_container(m);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  if (r >= 0) r = sd_bus_call(bus_, m, 0, &error, &reply);
  const char* handle = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply, "o", &handle);
  if (r < 0) {
    if (why != nullptr) *why = std::string(method) + ": " + ErrorText(error, r);
  } else if (handle != nullptr && *path != handle) {
    // A frontend older than handle_token answers on a path of its own.
    *path = handle;
    *slot = sd_bus_slot_unref(*slot);
    r = sd_bus_match_signal(bus_, slot, owner_.c_str(), path->c_str(), kRequest, "Response", handler, userdata);
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(m);
  return r;
}

Response PortalBus::Request(const char* interface, const char* method, const std::vector<Arg>& args,
                            std::vector<Option> options, const std::function<bool()>& keepWaiting,
                            std::string* why) {
  Pending pending;
  sd_bus_slot* slot = nullptr;
  std::string path;
  int r = SendRequest(interface, method, args, std::move(options), &pending, nullptr, &slot, &path, why);
  while (r >= 0 && !pending.done) {
    r = sd_bus_process(bus_, nullptr);
    if (r < 0 || pending.done) break;
    if (r > 0) continue;
    if (keepWaiting && !keepWaiting()) {
      // Closing the request takes its dialog away; closing the session under a dialog can crash
      // the portal.
      sd_bus_call_method(bus_, kDesktop, path.c_str(), kRequest, "Close", nullptr, nullptr, "");
      if (why != nullptr) *why = std::string(method) + ": given up";
      break;
    }
    r = sd_bus_wait(bus_, kWaitStepUs);
  }
  if (r < 0 && why != nullptr && why->empty()) *why = std::string(method) + ": " + std::strerror(-r);
  sd_bus_slot_unref(slot);
  return pending.done ? std::move(pending.response) : Response{};
}

PortalBus::PendingRequest::~PendingRequest() {
  if (!answered_ && bus_ != nullptr) {
    sd_bus_call_method(bus_->bus_, kDesktop, path_.c_str(), kRequest, "Close", nullptr, nullptr, "");
  }
  sd_bus_slot_unref(slot_);
}

std::unique_ptr<PortalBus::PendingRequest> PortalBus::StartRequest(const char* interface, const char* method,
                                                                   const std::vector<Arg>& args,
                                                                   std::vector<Option> options,
                                                                   std::function<void(Response)> onResponse,
                                                                   std::string* why) {
  std::unique_ptr<PendingRequest> pending(new PendingRequest);
  pending->onResponse_ = std::move(onResponse);
  if (SendRequest(interface, method, args, std::move(options), nullptr, pending.get(), &pending->slot_, &pending->path_,
                  why) < 0) {
    return nullptr;
  }
  pending->bus_ = this;
  return pending;
}

void PortalBus::CloseSession(const std::string& session) {
  sd_bus_call_method(bus_, kDesktop, session.c_str(), kSession, "Close", nullptr, nullptr, "");
}

void PortalBus::WatchSessionClosed(const std::string& session, std::function<void()> onClosed) {
  onClosed_ = std::move(onClosed);
  sd_bus_slot_unref(closedSlot_);
  closedSlot_ = nullptr;
  sd_bus_match_signal(
      bus_, &closedSlot_, owner_.c_str(), session.c_str(), kSession, "Closed",
      [](sd_bus_message*, void* userdata, sd_bus_error*) {
        auto* self = static_cast<PortalBus*>(userdata);
        if (auto fn = std::exchange(self->onClosed_, nullptr)) fn();
        return 0;
      },
      this);
}

PortalBus::SignalWatch PortalBus::WatchPortalSignal(const char* interface, const char* member,
                                                    std::function<void(sd_bus_message*)> onSignal) {
  using Handler = std::function<void(sd_bus_message*)>;
  auto* handler = new Handler(std::move(onSignal));
  sd_bus_slot* slot = nullptr;
  auto call = [](sd_bus_message* m, void* userdata, sd_bus_error*) {
    (*static_cast<Handler*>(userdata))(m);
    return 0;
  };
  if (sd_bus_match_signal(bus_, &slot, owner_.c_str(), kDesktopPath, interface, member, call, handler) < 0) {
    delete handler;
    return SignalWatch(nullptr, sd_bus_slot_unref);
  }
  // The handler goes with its slot.
  sd_bus_slot_set_destroy_callback(slot, [](void* userdata) { delete static_cast<Handler*>(userdata); });
  return SignalWatch(slot, sd_bus_slot_unref);
}

sd_bus_message* PortalBus::CallService(const char* service, const char* path, const char* interface,
                                       const char* method, std::string* why,
                                       const std::function<bool(sd_bus_message*)>& append) {
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus_, &m, service, path, interface, method);
  if (r >= 0 && append && !append(m)) r = -EINVAL;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  if (r >= 0) r = sd_bus_call(bus_, m, 0, &error, &reply);
  if (r < 0 && why != nullptr) *why = std::string(method) + ": " + ErrorText(error, r);
  sd_bus_error_free(&error);
  sd_bus_message_unref(m);
  return r >= 0 ? reply : nullptr;
}

void PortalBus::Dispatch() {
  while (sd_bus_process(bus_, nullptr) > 0) {
  }
}

int PortalBus::fd() const { return sd_bus_get_fd(bus_); }

}  // namespace platform::portal
