// sway's IPC: framing, replies and a blocking request with a deadline over a non-blocking socket.
#include "platform/wlroots/sway_ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace platform::wlroots {
namespace {

constexpr std::string_view kMagic = "i3-ipc";

using Json = nlohmann::json;

std::optional<Json> ParseJson(std::string_view payload, std::string* why) {
  Json json = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) {
    if (why != nullptr) *why = "sway sent a reply that is not JSON";
    return std::nullopt;
  }
  return json;
}

std::string StringField(const Json& object, const char* name) {
  if (!object.is_object()) return {};
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::string EncodeIpcFrame(std::uint32_t type, std::string_view payload) {
  std::string frame(kMagic);
  const auto length = static_cast<std::uint32_t>(payload.size());
  frame.append(reinterpret_cast<const char*>(&length), sizeof length);
  frame.append(reinterpret_cast<const char*>(&type), sizeof type);
  frame.append(payload);
  return frame;
}

bool IpcFrameReader::Feed(std::string_view bytes, std::vector<IpcMessage>* out, std::string* why) {
  if (!error_.empty()) {
    if (why != nullptr) *why = error_;
    return false;
  }
  buffer_.append(bytes);
  std::size_t at = 0;
  while (buffer_.size() - at >= kIpcHeaderSize) {
    if (std::string_view(buffer_).substr(at, kMagic.size()) != kMagic) {
      error_ = "sway's IPC stream lost its framing (bad magic)";
    } else {
      std::uint32_t length = 0;
      std::uint32_t type = 0;
      std::memcpy(&length, buffer_.data() + at + kMagic.size(), sizeof length);
      std::memcpy(&type, buffer_.data() + at + kMagic.size() + sizeof length, sizeof type);
      if (length > kIpcMaxPayload) {
        error_ = "sway's IPC message is too large (" + std::to_string(length) + " bytes)";
      } else {
        if (buffer_.size() - at - kIpcHeaderSize < length) break;
        out->push_back({type, buffer_.substr(at + kIpcHeaderSize, length)});
        at += kIpcHeaderSize + length;
        continue;
      }
    }
    buffer_.clear();
    if (why != nullptr) *why = error_;
    return false;
  }
  buffer_.erase(0, at);
  return true;
}

bool CommandsSucceeded(std::string_view payload, std::string* why) {
  const std::optional<Json> json = ParseJson(payload, why);
  if (!json) return false;
  if (!json->is_array() || json->empty()) {
    if (why != nullptr) *why = "sway's command reply is not a list of results";
    return false;
  }
  for (const Json& result : *json) {
    const auto success = result.is_object() ? result.find("success") : result.end();
    if (!result.is_object() || success == result.end() || !success->is_boolean()) {
      if (why != nullptr) *why = "sway's command reply has no success field";
      return false;
    }
    if (!success->get<bool>()) {
      if (why != nullptr) {
        const std::string error = StringField(result, "error");
        *why = error.empty() ? "sway refused the command" : error;
      }
      return false;
    }
  }
  return true;
}

std::optional<std::string> ConfigText(std::string_view payload, std::string* why) {
  const std::optional<Json> json = ParseJson(payload, why);
  if (!json) return std::nullopt;
  if (!json->is_object() || !json->contains("config") || !(*json)["config"].is_string()) {
    if (why != nullptr) *why = "sway's get_config reply has no config text";
    return std::nullopt;
  }
  return (*json)["config"].get<std::string>();
}

std::optional<std::string> VersionText(std::string_view payload, std::string* why) {
  const std::optional<Json> json = ParseJson(payload, why);
  if (!json) return std::nullopt;
  const std::string version = StringField(*json, "human_readable");
  if (version.empty()) {
    if (why != nullptr) *why = "sway's get_version reply has no version";
    return std::nullopt;
  }
  return version;
}

std::string VirtualKeyboardIdentifier(std::string_view payload) {
  const std::optional<Json> json = ParseJson(payload, nullptr);
  const auto number = [&](const char* name) {
    if (!json || !json->is_object()) return -1;
    const auto it = json->find(name);
    return it != json->end() && it->is_number_integer() ? it->get<int>() : -1;
  };
  const int major = number("major");
  const int minor = number("minor");
  if (major >= 0 && minor >= 0 && (major < 1 || (major == 1 && minor < 8))) return "0:0:virtual_keyboard";
  return "0:0:wlr_virtual_keyboard_v1";
}

std::optional<std::string> BindingModeName(std::string_view payload, std::string* why) {
  const std::optional<Json> json = ParseJson(payload, why);
  if (!json) return std::nullopt;
  const std::string name = StringField(*json, "name");
  if (name.empty()) {
    if (why != nullptr) *why = "sway's get_binding_state reply has no mode name";
    return std::nullopt;
  }
  return name;
}

IpcEvent ParseIpcEvent(const IpcMessage& message) {
  IpcEvent event;
  if (message.type != kIpcEventBinding && message.type != kIpcEventWorkspace) return event;
  const std::optional<Json> json = ParseJson(message.payload, nullptr);
  if (!json || !json->is_object()) return event;
  const std::string change = StringField(*json, "change");
  if (message.type == kIpcEventWorkspace) {
    if (change == "reload") event.kind = IpcEvent::kReload;
    return event;
  }
  const auto binding = json->find("binding");
  if (change != "run" || binding == json->end()) return event;
  event.kind = IpcEvent::kBinding;
  event.command = StringField(*binding, "command");
  return event;
}

std::string QuoteCommandWord(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_of(" \t;,\"'\\{}[]#") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

IpcConnection::~IpcConnection() { close(fd_); }

std::unique_ptr<IpcConnection> IpcConnection::Open(const std::string& path, std::string* why) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    if (why != nullptr) *why = "sway's IPC socket path is empty or too long";
    return nullptr;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    if (why != nullptr) *why = ErrnoText("socket");
    return nullptr;
  }
  // A Unix socket connects at once or fails at once; EAGAIN (backlog full) counts as not answering.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (why != nullptr) *why = ErrnoText(("cannot connect to sway's IPC socket " + path).c_str());
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<IpcConnection>(new IpcConnection(fd));
}

std::unique_ptr<IpcConnection> IpcConnection::OpenFromEnvironment(std::string* why) {
  const char* path = std::getenv("SWAYSOCK");
  if (path == nullptr || *path == '\0') {
    if (why != nullptr) *why = "no sway IPC socket ($SWAYSOCK)";
    return nullptr;
  }
  return Open(path, why);
}

pid_t IpcConnection::PeerPid() const {
  ucred cred{};
  socklen_t size = sizeof cred;
  if (getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return 0;
  return cred.pid;
}

bool IpcConnection::ReadSome(std::vector<IpcMessage>* out, std::string* why) {
  char buffer[65536];
  const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
  if (n > 0) return reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), out, why);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (why != nullptr) *why = n == 0 ? "sway closed the IPC connection" : ErrnoText("reading sway's IPC socket");
  return false;
}

std::optional<std::string> IpcConnection::Request(std::uint32_t type, std::string_view payload, std::string* why,
                                                  int timeoutMs) {
  if (broken_) {
    if (why != nullptr) *why = "sway's IPC connection failed earlier";
    return std::nullopt;
  }
  // Every way out but a reply leaves the stream out of step.
  broken_ = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string frame = EncodeIpcFrame(type, payload);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      if (why != nullptr) *why = ErrnoText("writing to sway's IPC socket");
      return std::nullopt;
    }
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, RemainingMs(deadline)) <= 0) {
      if (why != nullptr) *why = "sway does not take IPC requests (timed out)";
      return std::nullopt;
    }
  }
  for (;;) {
    std::vector<IpcMessage> messages;
    const bool ok = ReadSome(&messages, why);
    std::optional<std::string> reply;
    for (IpcMessage& m : messages) {
      if ((m.type & kIpcEventBit) != 0) {
        pendingEvents_.push_back(std::move(m));
      } else if (!reply && m.type == type) {
        reply = std::move(m.payload);
      }
    }
    if (reply) {
      broken_ = false;
      return reply;
    }
    if (!ok) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (why != nullptr) *why = "sway does not answer on its IPC socket (timed out)";
      return std::nullopt;
    }
  }
}

bool IpcConnection::RunCommand(const std::string& command, std::string* why) {
  const std::optional<std::string> reply = Request(kIpcRunCommand, command, why);
  return reply && CommandsSucceeded(*reply, why);
}

std::optional<std::string> IpcConnection::GetConfig(std::string* why) {
  const std::optional<std::string> reply = Request(kIpcGetConfig, {}, why);
  if (!reply) return std::nullopt;
  return ConfigText(*reply, why);
}

bool IpcConnection::Subscribe(const std::vector<std::string>& events, std::string* why) {
  const std::optional<std::string> reply = Request(kIpcSubscribe, nlohmann::json(events).dump(), why);
  if (!reply) return false;
  const Json json = Json::parse(*reply, nullptr, false);
  const auto success = json.is_object() ? json.find("success") : json.end();
  if (success != json.end() && success->is_boolean() && success->get<bool>()) return true;
  if (why != nullptr) *why = "sway refused the IPC subscription";
  return false;
}

bool IpcConnection::ReadEvents(std::vector<IpcMessage>* out, std::string* why) {
  for (IpcMessage& m : pendingEvents_) out->push_back(std::move(m));
  pendingEvents_.clear();
  // Until the socket is empty: one wake-up of the watcher takes everything that is there.
  for (;;) {
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (!reader_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), out, why)) return false;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (why != nullptr) *why = n == 0 ? "sway closed the IPC connection" : ErrnoText("reading sway's IPC socket");
    return false;
  }
}

bool SwayIpcAnswers(std::string* why) {
  std::unique_ptr<IpcConnection> conn = IpcConnection::OpenFromEnvironment(why);
  if (!conn) return false;
  const std::optional<std::string> reply = conn->Request(kIpcGetVersion, {}, why);
  return reply && VersionText(*reply, why).has_value();
}

}  // namespace platform::wlroots
