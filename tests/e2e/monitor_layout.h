// A monitor layout made of user-defined RandR monitors on the running X server, for tests that need
// a primary monitor away from the root's corner, and changes of the screen's resolution. Undone
// when the object goes. Test thread only.
#pragma once
#include <string>
#include <vector>

#include "platform/x11/primary_monitor.h"

namespace tapora::e2e {

class MonitorLayout {
 public:
  MonitorLayout() = default;
  ~MonitorLayout();
  MonitorLayout(const MonitorLayout&) = delete;
  MonitorLayout& operator=(const MonitorLayout&) = delete;

  // Opens a connection of its own; false (with the reason) when the server lacks RandR 1.5.
  bool Open(std::string* why);
  // Adds a monitor; the one driven by the screen's output takes it over from the automatic monitor.
  void Add(const char* name, bool primary, platform::x11::MonitorRect rect, bool takesOutput);
  // Switches the screen's one output to a mode of this size, and the screen to the same size.
  void SetResolution(int width, int height);
  // Moves the pointer to a root-window position.
  void WarpPointer(int x, int y);

  _XDisplay* display() const { return display_; }

 private:
  _XDisplay* display_ = nullptr;
  std::vector<unsigned long> added_;
  // The mode and size the screen had before SetResolution; mode 0 while unchanged.
  unsigned long originalMode_ = 0;
  int originalWidth_ = 0;
  int originalHeight_ = 0;
};

}  // namespace tapora::e2e
