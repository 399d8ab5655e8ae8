/*
 * Remembers the one dialog that holds the capture and forwards the platform's button releases to
 * its UserButtonUp.
 */
#include "framework/capture.h"

#include "framework/dialog.h"
#include "platform/capture.h"

namespace {
CDialog* g_captureHolder = nullptr;
}  // namespace

CDialog* SetCapture(CDialog* window) {
  CDialog* previous = g_captureHolder;
  g_captureHolder = window;
  if (window == nullptr) {
    platform::ReleasePointer();
    return previous;
  }
  platform::CapturePointer([](UINT message, POINT pt) {
    // Looked up at each release, so it reaches the current holder and does nothing once
    // ReleaseCapture has cleared it.
    if (g_captureHolder != nullptr) g_captureHolder->UserButtonUp(message, pt);
  });
  return previous;
}

BOOL ReleaseCapture() {
  const bool held = g_captureHolder != nullptr;
  g_captureHolder = nullptr;
  platform::ReleasePointer();
  return held ? TRUE : FALSE;
}

CDialog* GetCapture() { return g_captureHolder; }
