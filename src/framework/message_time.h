// The time of the message being handled, as the desktop stamped the input that caused it (the same
// clock as the hooks' time stamps). Window thread only.
#pragma once
#include "platform/types.h"

// The time of the message being handled; 0 when it carries none.
LONG GetMessageTime();

namespace framework {

// Sets GetMessageTime for as long as the message it belongs to is handled.
class MessageTimeScope {
 public:
  explicit MessageTimeScope(DWORD time);
  ~MessageTimeScope();
  MessageTimeScope(const MessageTimeScope&) = delete;
  MessageTimeScope& operator=(const MessageTimeScope&) = delete;

 private:
  LONG saved_;
};

}  // namespace framework
