// sway's IPC (the i3 protocol): framed JSON over the Unix socket named by $SWAYSOCK. A command
// connection answers requests one at a time; an event connection, once subscribed, carries events
// that its owner reads whenever the descriptor is readable.
// One connection per thread; the framing and reply parsing are pure.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::wlroots {

enum IpcType : std::uint32_t {
  kIpcRunCommand = 0,
  kIpcSubscribe = 2,
  kIpcGetVersion = 7,
  kIpcGetConfig = 9,
  kIpcGetBindingState = 12,
};
// Events have the high bit set; the rest is the event's number.
constexpr std::uint32_t kIpcEventBit = 0x80000000u;
constexpr std::uint32_t kIpcEventWorkspace = kIpcEventBit | 0;
constexpr std::uint32_t kIpcEventBinding = kIpcEventBit | 5;

// "i3-ipc" + 32-bit length + 32-bit type, both in the host's byte order.
constexpr std::size_t kIpcHeaderSize = 14;
// Far above any reply sway gives (get_config is the largest); a length beyond it means a broken
// stream, not a message worth allocating for.
constexpr std::uint32_t kIpcMaxPayload = 16u << 20;

struct IpcMessage {
  std::uint32_t type = 0;
  std::string payload;
};

std::string EncodeIpcFrame(std::uint32_t type, std::string_view payload);

// Cuts a byte stream into messages, keeping a partial frame for the next read. After an error
// (bad magic, oversized length) the stream cannot be resynchronised: every later Feed fails too.
class IpcFrameReader {
 public:
  bool Feed(std::string_view bytes, std::vector<IpcMessage>* out, std::string* why);
  std::size_t Buffered() const { return buffer_.size(); }

 private:
  std::string buffer_;
  std::string error_;
};

// RUN_COMMAND's reply: an array of {"success": bool, "error": "..."}, one per command. True when
// every command succeeded; else *why gets the first error.
bool CommandsSucceeded(std::string_view payload, std::string* why);
// GET_CONFIG's reply: {"config": "<the main file's text>"}.
std::optional<std::string> ConfigText(std::string_view payload, std::string* why);
// GET_VERSION's reply: the human-readable version.
std::optional<std::string> VersionText(std::string_view payload, std::string* why);
// GET_VERSION's reply: the input identifier sway gives every virtual keyboard. wlroots named them
// "virtual keyboard" up to 0.15 (sway 1.7) and "wlr_virtual_keyboard_v1" from 0.16 (sway 1.8); a
// reply without a version gets the newer name.
std::string VirtualKeyboardIdentifier(std::string_view payload);
// GET_BINDING_STATE's reply: the current binding mode's name.
std::optional<std::string> BindingModeName(std::string_view payload, std::string* why);

// What the hotkeys need out of an event: a binding's command, or a workspace event's change.
struct IpcEvent {
  enum Kind { kOther, kBinding, kReload } kind = kOther;
  std::string command;  // kBinding: binding.command as sway ran it
};
IpcEvent ParseIpcEvent(const IpcMessage& message);

// Quotes a word for sway's command parser when it needs it.
std::string QuoteCommandWord(std::string_view word);

class IpcConnection {
 public:
  // How long a request may wait for its reply before the compositor counts as not answering.
  static constexpr int kReplyTimeoutMs = 1000;

  ~IpcConnection();
  IpcConnection(const IpcConnection&) = delete;
  IpcConnection& operator=(const IpcConnection&) = delete;

  // Connects to path; null with *why set when it cannot.
  static std::unique_ptr<IpcConnection> Open(const std::string& path, std::string* why);
  // Connects to $SWAYSOCK; there is no other place to look.
  static std::unique_ptr<IpcConnection> OpenFromEnvironment(std::string* why);

  int fd() const { return fd_; }
  bool Broken() const { return broken_; }
  // The compositor's process, from the socket's peer credentials; 0 when unknown.
  pid_t PeerPid() const;

  // Sends one request and waits for its reply (events that arrive first are kept for
  // ReadEvents). Nothing when the socket fails or no reply comes within the deadline; the
  // connection is broken then (a late reply would answer the next request) and fails every later
  // request.
  std::optional<std::string> Request(std::uint32_t type, std::string_view payload, std::string* why,
                                     int timeoutMs = kReplyTimeoutMs);
  // RUN_COMMAND with its result checked.
  bool RunCommand(const std::string& command, std::string* why);
  std::optional<std::string> GetConfig(std::string* why);
  // SUBSCRIBE to the named events (e.g. "binding", "workspace").
  bool Subscribe(const std::vector<std::string>& events, std::string* why);

  // Reads what the socket holds without blocking and hands out every whole event (and any kept
  // earlier). False when the connection is closed or broken; the events read before still count.
  bool ReadEvents(std::vector<IpcMessage>* out, std::string* why);

 private:
  explicit IpcConnection(int fd) : fd_(fd) {}
  // Reads once without blocking into the frame reader; false on end of stream or error.
  bool ReadSome(std::vector<IpcMessage>* out, std::string* why);

  int fd_;
  bool broken_ = false;
  IpcFrameReader reader_;
  std::vector<IpcMessage> pendingEvents_;
};

// The backend choice: $SWAYSOCK is set and answers get_version within the deadline.
bool SwayIpcAnswers(std::string* why);

}  // namespace platform::wlroots
