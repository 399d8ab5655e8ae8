// A recording of every button and key event the X server handles, from all clients (XTest's
// included), on two connections of its own: XRecord hands the events over on the data connection,
// and is steered on the control connection. A thread of its own reads the data connection the
// moment anything arrives: a server whose writes to the recording client block drops what it
// recorded meanwhile, so a window thread busy for a moment would lose a burst. The events wait in
// memory, and a descriptor of their own, which the window thread watches, says when there are some.
// Window thread only, except the reader.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/types.h"

struct _XDisplay;
struct xcb_connection_t;

namespace platform::x11 {

// One recorded event as the server saw it.
struct RecordedEvent {
  enum Kind { kKeyPress, kKeyRelease, kButtonPress, kButtonRelease } kind = kKeyPress;
  unsigned detail = 0;  // keycode or button number
  int rootX = 0;
  int rootY = 0;
  unsigned state = 0;  // modifier and group state before the event, as far as the server filled it
  DWORD time = 0;      // server time stamp, ms
};

using RecordedEventSink = std::function<void(const RecordedEvent&)>;

class Recording {
 public:
  // Opens the connections and waits until the server records. Null on failure, with a Windows error
  // code in *error: ERROR_DEVICE_NOT_CONNECTED without a display, ERROR_NOT_SUPPORTED without the
  // RECORD extension, ERROR_ACCESS_DENIED or ERROR_GEN_FAILURE when the server refuses to record.
  static std::unique_ptr<Recording> Start(DWORD* error);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Readable while recorded events wait to be taken; to watch while recording.
  int Descriptor() const { return wake_; }
  // Hands to sink every event that has arrived, without waiting.
  void ReadAvailable(const RecordedEventSink& sink);
  // Stops recording and hands to sink every event recorded before, up to the server's end of data.
  void StopAndDrain(const RecordedEventSink& sink);
  bool Stopped() const { return stopped_; }


 private:
  Recording() = default;
  // Reader: takes every reply that has arrived, without waiting.
  void TakeReplies();
  void OnReply(const void* reply);
  // Reads until done() holds or timeoutMs has passed.
  template <class Done>
  void ReadUntil(int timeoutMs, Done done);
  void ReaderLoop();
  void Deliver(const RecordedEventSink& sink);

  _XDisplay* control_ = nullptr;
  // Reader's: selects raw input events, whose delivery makes the server send the recorded ones at
  // once instead of holding them until its buffer overflows; they are read and dropped.
  _XDisplay* nudge_ = nullptr;
  xcb_connection_t* data_ = nullptr;
  unsigned int enableSequence_ = 0;
  unsigned long context_ = 0;
  std::atomic<bool> started_{false};
  std::atomic<bool> ended_{false};
  bool stopped_ = false;
  int wake_ = -1;  // eventfd: events are waiting
  int quit_ = -1;  // eventfd: the reader is to end now
  std::thread reader_;
  std::mutex mu_;
  std::vector<RecordedEvent> waiting_;  // guarded by mu_
};

}  // namespace platform::x11
