// A recording of every button and key event the X server handles, from all clients (XTest's
// included), on two connections of its own: XRecord hands the events over on the data connection,
// whose descriptor the window thread watches, and is steered on the control connection.
// Window thread only.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/types.h"

struct _XDisplay;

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

  // The data connection's descriptor, to watch while recording.
  int Descriptor() const;
  // Hands to sink every event that has arrived, without waiting.
  void ReadAvailable(const RecordedEventSink& sink);
  // Stops recording and hands to sink every event recorded before, up to the server's end of data.
  void StopAndDrain(const RecordedEventSink& sink);
  bool Stopped() const { return stopped_; }

  // XRecord's callback lands here with its XRecordInterceptData.
  void OnData(void* interceptData);

 private:
  Recording() = default;

  _XDisplay* control_ = nullptr;
  _XDisplay* data_ = nullptr;
  unsigned long context_ = 0;
  bool started_ = false;
  bool ended_ = false;
  bool stopped_ = false;
  const RecordedEventSink* sink_ = nullptr;
  // Events read while no sink was listening (during the start), handed out at the next read.
  std::vector<RecordedEvent> held_;
};

}  // namespace platform::x11
