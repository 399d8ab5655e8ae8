// GNOME's key-repeat switch against a headless mutter with dconf of its own (tools/with-mutter.sh):
// the Wayland probe's repeat_info shows the delay go endless and come back, the user's dconf
// database is as before, and a killed program's guardian, or the next start after both were
// killed, puts the value back. No portal session and no consent dialog: the seat's keyboard is a
// virtual one of mutter's own remote-desktop service.
//
// Run with --hold-repeat, the binary is the "program": it starts the portal backend's guardian,
// holds the repeat back, prints "held", and puts it back when its stdin closes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/portal/gnome_key_repeat.h"
#include "platform/portal/key_repeat_switch.h"
#include "platform/portal/portal_guardian.h"
#include "probe_process.h"

namespace {

namespace fs = std::filesystem;
using platform::portal::GnomeRepeatSetting;
using platform::portal::kEndlessRepeatDelay;
using platform::portal::MarkedRepeatSwitch;
using tapora::e2e::ProbeEvent;
using tapora::e2e::ProbeProcess;

constexpr const char* kSchema = "org.gnome.desktop.peripherals.keyboard";
constexpr const char* kDconfKey = "/org/gnome/desktop/peripherals/keyboard/delay";

// A command's standard output (the commands are fixed strings of this file).
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

std::string DconfRead() { return Output(std::string("dconf read ") + kDconfKey); }
std::string EffectiveDelay() {
  return platform::portal::GsettingsUint32(Output(std::string("gsettings get ") + kSchema + " delay")).value_or("?");
}
void SetUsersDelay(const std::optional<std::string>& delay) {
  const std::string command = delay ? std::string("gsettings set ") + kSchema + " delay " + *delay
                                    : std::string("gsettings reset ") + kSchema + " delay";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

fs::path StateFolder() { return fs::path(std::getenv("XDG_STATE_HOME")) / "tapora"; }
bool MarkerLeft() {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(StateFolder(), ec)) {
    if (e.path().filename().string().starts_with("gnome-repeat-")) return true;
  }
  return false;
}

template <class Done>
bool Eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The process whose parent is pid, named name; -1 when there is none.
pid_t ChildNamed(pid_t parent, const std::string& name) {
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) return std::atoi(pid.c_str());
  }
  return -1;
}

char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 'X' : stat[close + 2];
}

// This binary as the program that holds the repeat back (--hold-repeat).
class HoldingProgram {
 public:
  ~HoldingProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
  }
  // Started, and holding the repeat back.
  bool Start() {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    char self[] = "/proc/self/exe";
    char flag[] = "--hold-repeat";
    char* argv[] = {self, flag, nullptr};
    const int spawned = posix_spawn(&pid_, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    if (spawned != 0) {
      pid_ = -1;
      close(fromChild[0]);
      return false;
    }
    char line[32] = {};
    const ssize_t n = read(fromChild[0], line, sizeof line - 1);
    close(fromChild[0]);
    return n > 0 && std::strncmp(line, "held", 4) == 0;
  }
  pid_t pid() const { return pid_; }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
};

class GnomeKeyRepeatE2e : public testing::Test {
 protected:
  // mutter's seat has a keyboard once a device sends a key: a remote-desktop session of mutter's
  // own sends one Shift, and stays for the whole suite (it ends with the connection).
  static void SetUpTestSuite() {
    ASSERT_GE(sd_bus_open_user(&bus_), 0);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const char* service = "org.gnome.Mutter.RemoteDesktop";
    int r = sd_bus_call_method(bus_, service, "/org/gnome/Mutter/RemoteDesktop", service, "CreateSession", &error,
                               &reply, "");
    ASSERT_GE(r, 0) << error.message;
    const char* path = nullptr;
    ASSERT_GE(sd_bus_message_read(reply, "o", &path), 0);
    const std::string session = path;
    sd_bus_message_unref(reply);
    const std::string iface = std::string(service) + ".Session";
    r = sd_bus_call_method(bus_, service, session.c_str(), iface.c_str(), "Start", &error, nullptr, "");
    ASSERT_GE(r, 0) << error.message;
    for (const int down : {1, 0}) {
      r = sd_bus_call_method(bus_, service, session.c_str(), iface.c_str(), "NotifyKeyboardKeysym", &error, nullptr,
                             "ub", 0xffe1u, down);
      ASSERT_GE(r, 0) << error.message;
    }
  }
  static void TearDownTestSuite() { bus_ = sd_bus_flush_close_unref(bus_); }

  void SetUp() override {
    std::string why;
    ASSERT_TRUE(probe_.Start({}, &why)) << why;
    // The first repeat_info comes with the keyboard.
    ASSERT_TRUE(NextRepeat()) << "the probe got no keyboard";
  }
  void TearDown() override {
    probe_.Stop();
    SetUsersDelay(std::nullopt);
  }

  // The next repeat_info's delay, or nothing when none came.
  std::optional<std::string> NextRepeat() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      const std::optional<ProbeEvent> ev = probe_.NextEvent(std::chrono::seconds(5));
      if (!ev) return std::nullopt;
      if (ev->kind == "repeat") {
        rate_ = ev->detail;
        current_ = std::to_string(ev->x);
        return current_;
      }
    }
    return std::nullopt;
  }
  // Whether the compositor gave the clients this delay (and the rate it had).
  bool ClientsGet(const std::string& delay) {
    if (current_ == delay) return true;
    const std::string rate = rate_;
    for (std::optional<std::string> got = NextRepeat(); got; got = NextRepeat()) {
      if (*got == delay) return rate.empty() || rate_ == rate;
    }
    return false;
  }

  ProbeProcess probe_;
  // The last repeat_info's.
  std::string rate_;
  std::string current_;
  static sd_bus* bus_;
};

sd_bus* GnomeKeyRepeatE2e::bus_ = nullptr;

struct Fixture {
  const char* name;
  std::optional<std::string> users;  // the user's own value; nullopt: unset
  const char* effective;             // what the clients get before and after
  const char* dconf;                 // what dconf read shows after
};
const Fixture kFixtures[] = {
    {"a delay of the user's", "321", "321", "uint32 321\n"},
    {"the key unset", std::nullopt, "500", ""},
};

TEST_F(GnomeKeyRepeatE2e, TheDelayGoesEndlessDuringTheReplayAndTheUsersComesBack) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    SetUsersDelay(f.users);
    ASSERT_TRUE(ClientsGet(f.effective));
    ASSERT_EQ(EffectiveDelay(), f.effective);
    MarkedRepeatSwitch repeat(GnomeRepeatSetting());
    ASSERT_TRUE(repeat.Suppress());
    EXPECT_TRUE(ClientsGet(kEndlessRepeatDelay)) << "the delay was not made endless, or the rate changed";
    // Twice is once: the user's value is not taken from our own.
    EXPECT_TRUE(repeat.Suppress());
    repeat.Restore();
    EXPECT_TRUE(ClientsGet(f.effective)) << "the user's delay did not come back";
    EXPECT_EQ(DconfRead(), f.dconf);
    EXPECT_FALSE(MarkerLeft());
  }
}

// The program SIGKILLed: its guardian puts the delay back; both killed: the next start does.
TEST_F(GnomeKeyRepeatE2e, AKilledProgramsDelayComesBackFromItsGuardianOrTheNextStart) {
  for (const bool guardianKilled : {false, true}) {
    for (const Fixture& f : kFixtures) {
      SCOPED_TRACE(std::string(f.name) + (guardianKilled ? ", its guardian killed too" : ""));
      SetUsersDelay(f.users);
      ASSERT_TRUE(ClientsGet(f.effective));
      HoldingProgram program;
      ASSERT_TRUE(program.Start());
      ASSERT_TRUE(ClientsGet(kEndlessRepeatDelay));
      if (guardianKilled) {
        const pid_t guardian = ChildNamed(program.pid(), "tapora-guardian");
        ASSERT_GT(guardian, 0) << "no guardian";
        // Dead (a zombie of the program's) before the program goes.
        ASSERT_EQ(kill(guardian, SIGKILL), 0);
        ASSERT_TRUE(Eventually([guardian] { return ProcessState(guardian) == 'Z'; }));
      }
      program.Kill();
      if (guardianKilled) {
        EXPECT_EQ(EffectiveDelay(), kEndlessRepeatDelay);
        ASSERT_TRUE(MarkerLeft());
        platform::portal::RestoreStaleKeyRepeat();
      }
      EXPECT_TRUE(ClientsGet(f.effective)) << "the user's delay did not come back";
      EXPECT_TRUE(Eventually([] { return !MarkerLeft(); })) << "a marker was left";
      EXPECT_EQ(DconfRead(), f.dconf);
    }
  }
}

int HoldRepeat() {
  platform::portal::PortalGuardian guardian;
  guardian.Start("gnome-key-repeat-test");
  MarkedRepeatSwitch repeat(GnomeRepeatSetting());
  const bool held = repeat.Suppress();
  std::printf("%s\n", held ? "held" : "failed");
  std::fflush(stdout);
  char byte = 0;
  while (read(0, &byte, 1) > 0) {
  }
  repeat.Restore();
  guardian.Dismiss();
  return held ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--hold-repeat") == 0) return HoldRepeat();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
