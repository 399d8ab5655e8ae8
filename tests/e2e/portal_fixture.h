// What the portal backend's end-to-end suites share: probe windows on each output, the backend
// opened as the program opens it (the desktop's consent dialog answered by the test's user), and
// that user's own keyboard and pointer, which reach KWin without going through the backend.
// Run under tools/with-kwin.sh or tools/with-mutter.sh --a11y (outputs of 1280x800 side by side).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/backend_table.h"
#include "platform/input.h"
#include "input_packets.h"
#include "mutter_user.h"
#include "probe_process.h"

namespace platform::portal {
class EiSender;
class PortalBus;
class RemoteDesktop;
}  // namespace platform::portal

namespace portal_e2e {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

using tapora::e2e::Key;
using tapora::e2e::Mouse;
// 0..65535 across the screen the backend reports, as the program scales a pixel; beyond it for
// the pixels of the other outputs.
LONG Absolute(int pixel, int size);
bool StartsWith(const std::optional<std::string>& line, const char* prefix);

std::uint32_t RemoteDesktopVersion();
bool OnGnome();

// The test's user at GNOME's consent dialog (tests/e2e/gnome/consent_user.py, through AT-SPI): it
// waits for the next dialog and answers it; whatever it still waits for when this goes is dropped.
// With another script, the user at that script's dialog (gnome/shortcuts_user.py: GNOME's "Add
// Keyboard Shortcuts").
class ConsentUser {
 public:
  explicit ConsentUser(bool deny = false);
  ConsentUser(const char* script, bool deny);
  ~ConsentUser();
  ConsentUser(const ConsentUser&) = delete;
  ConsentUser& operator=(const ConsentUser&) = delete;
  // Whether it answered a dialog (waiting for it to finish).
  bool Answered();

 private:
  int pid_ = -1;
};

// The test's user at the keyboard and mouse, beside the program. On Plasma 6 (a version 2 portal)
// devices of KWin's own EIS interface, which asks no one: a portal session of the test would bring
// up the consent dialog again. On Plasma 5, whose portal asks a host program nothing, a portal
// session of its own. On GNOME a session of mutter's own remote desktop, which asks no one either.
// Either way the seat keeps a pointer and a keyboard of the test's while the program's come and go.
class TestUser {
 public:
  static std::unique_ptr<TestUser> Connect(std::string* why);
  ~TestUser();
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  bool Key(std::uint32_t keysym, bool down, std::string* why = nullptr);
  bool Type(std::uint32_t keysym, std::string* why = nullptr) { return Key(keysym, true, why) && Key(keysym, false, why); }
  // x, y of the layout.
  bool MoveTo(int x, int y, std::string* why = nullptr);
  bool Button(int button, bool down, std::string* why = nullptr);

 private:
  TestUser() = default;
  struct Bus;
  std::unique_ptr<Bus> kwinBus_;
  std::unique_ptr<tapora::e2e::MutterUser> mutter_;
  std::unique_ptr<platform::portal::EiSender> ei_;
  std::unique_ptr<platform::portal::PortalBus> portalBus_;
  std::unique_ptr<platform::portal::RemoteDesktop> session_;
};

class PortalTest : public testing::Test {
 protected:
  void TearDown() override;
  static const platform::desktop::BackendTable& backend();

  // A fullscreen window on each output; the last one has the keyboard. Maximized instead: one
  // window, which leaves gnome-shell's top bar in sight.
  void StartProbes(int outputs, bool maximized = false);

  struct Opened {
    bool ok = false;
    std::string why;
    bool asked = false;  // a dialog took the keyboard meanwhile
  };
  // Probes and opens the backend as the program does; where the desktop asks for consent, the
  // user allows it, and the probe has the keyboard back before this returns.
  Opened OpenAnswering();
  // Opens the backend, answering the dialog, and fails the test where that does not work.
  void OpenOrFail();
  void CloseBackend();

  // The next button or key line of a probe; enter, leave and modifier lines are passed over.
  std::optional<tapora::e2e::ProbeEvent> NextInput(std::size_t probe = 0);
  // The same as "kind detail", or "nothing".
  std::string NextInputText(std::size_t probe = 0);

  UINT Send(std::initializer_list<INPUT> packets);
  // A left click at x, y of the layout.
  UINT ClickAt(int x, int y);

  std::vector<tapora::e2e::ProbeProcess> probes_;
  bool opened_ = false;
  // Headless mutter has no input devices of its own: without the user's, the seat would have no
  // keyboard for the probe until the program's session brings one, and none after it ends.
  std::unique_ptr<TestUser> seatUser_;
};

}  // namespace portal_e2e
