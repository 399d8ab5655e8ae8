/*
 * Holds the current message time in one global; nested scopes restore the outer message's value as
 * they end.
 */
#include "framework/message_time.h"

namespace {
LONG g_messageTime = 0;
}  // namespace

LONG GetMessageTime() { return g_messageTime; }

namespace framework {

MessageTimeScope::MessageTimeScope(DWORD time) : saved_(g_messageTime) { g_messageTime = static_cast<LONG>(time); }

MessageTimeScope::~MessageTimeScope() { g_messageTime = saved_; }

}  // namespace framework
