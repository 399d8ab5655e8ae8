#include "portal_fixture.h"

#include <future>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include "platform/portal/current_desktop.h"
#include "platform/portal/ei_sender.h"
#include "platform/portal/portal_backend.h"
#include "platform/portal/portal_bus.h"
#include "platform/portal/remote_desktop.h"

namespace portal_e2e {

using namespace std::chrono_literals;
using tapora::e2e::ProbeEvent;
using tapora::e2e::ProbeProcess;

namespace {
constexpr std::uint32_t kReturnKeysym = 0xff0d;
}  // namespace

LONG Absolute(int pixel, int size) {
  return static_cast<LONG>((static_cast<long long>(pixel) * 65535 + (size - 1) / 2) / (size - 1));
}

bool StartsWith(const std::optional<std::string>& line, const char* prefix) {
  return line && line->rfind(prefix, 0) == 0;
}

std::uint32_t RemoteDesktopVersion() {
  std::string why;
  const std::unique_ptr<platform::portal::PortalBus> bus = platform::portal::PortalBus::Open(&why);
  return bus ? bus->Version(platform::portal::RemoteDesktop::kInterface) : 0;
}

bool OnGnome() { return platform::portal::GnomeDesktop(); }

ConsentUser::ConsentUser(bool deny) : ConsentUser(TAPORA_CONSENT_USER, deny) {}

ConsentUser::ConsentUser(const char* script, bool deny) {
  std::vector<std::string> args = {TAPORA_E2E_PYTHON, script, "--timeout", "60"};
  if (deny) args.emplace_back("--deny");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) pid_ = pid;
}

ConsentUser::~ConsentUser() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool ConsentUser::Answered() {
  if (pid_ <= 0) return false;
  int status = 0;
  const bool done = waitpid(pid_, &status, 0) == pid_;
  pid_ = -1;
  return done && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// KWin drops the EIS devices with the bus connection that asked for them: it lives as long as they.
struct TestUser::Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
};

std::unique_ptr<TestUser> TestUser::Connect(std::string* why) {
  std::unique_ptr<TestUser> self(new TestUser);
  if (OnGnome()) {
    self->mutter_ = tapora::e2e::MutterUser::Connect(kHeight, why);
    return self->mutter_ ? std::move(self) : nullptr;
  }
  if (RemoteDesktopVersion() < 2) {
    self->portalBus_ = platform::portal::PortalBus::Open(why);
    if (!self->portalBus_) return nullptr;
    self->session_ = platform::portal::RemoteDesktop::Start(*self->portalBus_, "", nullptr, nullptr, why);
    return self->session_ ? std::move(self) : nullptr;
  }
  if (!platform::portal::EiSender::Available()) {
    *why = "the desktop's portal asks for consent, and a build without libei has no user of KWin's own";
    return nullptr;
  }
  self->kwinBus_ = std::make_unique<Bus>();
  if (sd_bus_open_user(&self->kwinBus_->bus) < 0) {
    *why = "no session bus";
    return nullptr;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  constexpr int kKeyboardAndPointer = 3;
  int r = sd_bus_call_method(self->kwinBus_->bus, "org.kde.KWin", "/org/kde/KWin/EIS/RemoteDesktop",
                             "org.kde.KWin.EIS.RemoteDesktop", "connectToEIS", &error, &reply, "i", kKeyboardAndPointer);
  int fd = -1;
  int cookie = 0;
  if (r >= 0) r = sd_bus_message_read(reply, "hi", &fd, &cookie);
  if (r >= 0) fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (r < 0 || fd < 0) {
    *why = std::string("KWin's connectToEIS: ") + (error.message != nullptr ? error.message : "failed");
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  if (r < 0 || fd < 0) return nullptr;
  self->ei_ = platform::portal::EiSender::Connect(fd, "tapora test user", why);
  return self->ei_ ? std::move(self) : nullptr;
}

TestUser::~TestUser() {
  mutter_.reset();
  session_.reset();
  portalBus_.reset();
  ei_.reset();
  kwinBus_.reset();
}

bool TestUser::Key(std::uint32_t keysym, bool down, std::string* why) {
  if (mutter_) return mutter_->Keysym(keysym, down, why);
  if (ei_) return ei_->Keysym(keysym, down, why);
  return session_->Keysym(keysym, down, why);
}

bool TestUser::MoveTo(int x, int y, std::string* why) {
  if (mutter_) return mutter_->MoveTo(x, y, why);
  if (ei_) return ei_->MoveTo({x, y}, why);
  return session_->MoveTo(x, y, why);
}

bool TestUser::Button(int button, bool down, std::string* why) {
  if (mutter_) return mutter_->Button(static_cast<std::uint32_t>(button), down, why);
  if (ei_) return ei_->Button(static_cast<std::uint32_t>(button), down, why);
  return session_->Button(button, down, why);
}

const platform::desktop::BackendTable& PortalTest::backend() { return platform::portal::Backend(); }

void PortalTest::TearDown() {
  if (opened_) backend().Close();
  for (ProbeProcess& probe : probes_) probe.Stop();
  seatUser_.reset();
}

void PortalTest::StartProbes(int outputs, bool maximized) {
  setenv("TAPORA_BACKEND", "portal", 1);
  if (OnGnome()) {
    std::string why;
    seatUser_ = TestUser::Connect(&why);
    ASSERT_TRUE(seatUser_) << why;
  }
  probes_ = std::vector<ProbeProcess>(static_cast<std::size_t>(outputs));
  for (int i = 0; i < outputs; ++i) {
    std::string why;
    const std::vector<std::string> where =
        maximized ? std::vector<std::string>{"--maximized"} : std::vector<std::string>{"--output", std::to_string(i)};
    ASSERT_TRUE(probes_[static_cast<std::size_t>(i)].Start(where, &why)) << why;
  }
  // Headless mutter's seat has a pointer only once the user's session made one.
  bool pointer = !OnGnome();
  for (bool keyboard = false; !keyboard || !pointer;) {
    const std::optional<std::string> line = probes_.back().NextLine();
    ASSERT_TRUE(line) << (keyboard ? "the seat never got a pointer" : "the probe never got the keyboard");
    keyboard = keyboard || StartsWith(line, "enter keyboard");
    pointer = pointer || StartsWith(line, "seat pointer+keyboard");
  }
  // mutter drops a button on a window that opened a moment ago: the user's clicks until one lands.
  if (OnGnome()) {
    const int x = (outputs - 1) * kWidth + kWidth / 2;
    bool landed = false;
    for (int tries = 0; tries < 50 && !landed; ++tries) {
      std::string why;
      ASSERT_TRUE(seatUser_->MoveTo(x, kHeight / 2, &why) && seatUser_->Button(0x110, true, &why) &&
                  seatUser_->Button(0x110, false, &why))
          << why;
      for (std::optional<std::string> line; !landed && (line = probes_.back().NextLine(100ms));) {
        landed = StartsWith(line, "bpress");
      }
    }
    ASSERT_TRUE(landed) << "no click of the user's reached the probe";
    while (probes_.back().NextLine(100ms)) {
    }
  }
}

PortalTest::Opened PortalTest::OpenAnswering() {
  // GNOME's dialog is answered through AT-SPI; KDE's below, by Return once it has the keyboard.
  std::unique_ptr<ConsentUser> consent;
  if (OnGnome()) consent = std::make_unique<ConsentUser>();
  std::future<Opened> opening = std::async(std::launch::async, [] {
    Opened o;
    o.ok = backend().Probe(&o.why) && backend().Open(&o.why);
    return o;
  });
  ProbeProcess& focused = probes_.back();
  bool asked = false;
  bool back = false;
  auto nextAnswer = std::chrono::steady_clock::time_point::max();
  std::unique_ptr<TestUser> user;
  while (opening.wait_for(0ms) != std::future_status::ready) {
    const std::optional<std::string> line = focused.NextLine(50ms);
    if (StartsWith(line, "leave keyboard")) {
      asked = true;
      // The dialog takes the keyboard before it takes keys.
      nextAnswer = std::chrono::steady_clock::now() + 300ms;
    }
    back = back || (asked && StartsWith(line, "enter keyboard"));
    if (consent || !asked || back || std::chrono::steady_clock::now() < nextAnswer) continue;
    nextAnswer = std::chrono::steady_clock::now() + 2s;
    std::string why;
    if (!user) user = TestUser::Connect(&why);
    if (!user || !user->Type(kReturnKeysym, &why)) {
      ADD_FAILURE() << "the user could not answer the dialog: " << why;
      nextAnswer = std::chrono::steady_clock::time_point::max();
    }
  }
  Opened opened = opening.get();
  opened.asked = asked;
  opened_ = opened.ok;
  for (auto deadline = std::chrono::steady_clock::now() + 3s; asked && !back;) {
    back = StartsWith(focused.NextLine(100ms), "enter keyboard");
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the probe did not get the keyboard back after the dialog";
      break;
    }
  }
  // Whatever else the dialog's going caused (a pointer enter, modifiers) is not the test's input.
  while (asked && focused.NextLine(200ms)) {
  }
  return opened;
}

void PortalTest::OpenOrFail() {
  const Opened opened = OpenAnswering();
  ASSERT_TRUE(opened.ok) << opened.why;
}

void PortalTest::CloseBackend() {
  backend().Close();
  opened_ = false;
}

std::optional<ProbeEvent> PortalTest::NextInput(std::size_t probe) {
  for (;;) {
    std::optional<ProbeEvent> ev = probes_[probe].NextEvent();
    if (!ev || ev->kind == "bpress" || ev->kind == "brelease" || ev->kind == "kpress" || ev->kind == "krelease") {
      return ev;
    }
  }
}

std::string PortalTest::NextInputText(std::size_t probe) {
  const std::optional<ProbeEvent> ev = NextInput(probe);
  return ev ? ev->kind + " " + ev->detail : std::string("nothing");
}

UINT PortalTest::Send(std::initializer_list<INPUT> packets) {
  return backend().SendInput(static_cast<UINT>(packets.size()), packets.begin(), sizeof(INPUT));
}

UINT PortalTest::ClickAt(int x, int y) {
  const int width = backend().GetSystemMetrics(SM_CXSCREEN);
  const int height = backend().GetSystemMetrics(SM_CYSCREEN);
  return Send({Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, Absolute(x, width), Absolute(y, height)),
               Mouse(MOUSEEVENTF_LEFTDOWN), Mouse(MOUSEEVENTF_LEFTUP)});
}

}  // namespace portal_e2e
