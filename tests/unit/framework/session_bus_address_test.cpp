// The session bus's address as the program finds it: never an autolaunch: entry, and the runtime
// folder's socket only when one is there.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/session_bus_address.h"

namespace {

namespace fs = std::filesystem;

// Runtime folders: one with a listening socket named bus, one with a plain file of that name, one
// with nothing, and one whose name needs escaping in an address.
class SessionBusAddressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tapora-bus-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* d : {"socket", "file", "empty", "odd dir;x=%"}) fs::create_directory(root_ / d);
    std::ofstream(root_ / "file" / "bus") << "not a socket";
    for (const char* d : {"socket", "odd dir;x=%"}) Listen(root_ / d / "bus");
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
    fs::remove_all(root_);
  }
  std::string Dir(const char* name) const { return (root_ / name).string(); }

 private:
  void Listen(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    fds_.push_back(fd);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof addr.sun_path);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }

  fs::path root_;
  std::vector<int> fds_;
};

TEST_F(SessionBusAddressTest, AddressFromTheEnvironmentOrTheRuntimeFoldersSocket) {
  const std::string socketDir = Dir("socket");
  const std::string viaSocket = "unix:path=" + socketDir + "/bus";
  struct Case {
    const char* env;
    std::string runtimeDir;
    bool nullRuntimeDir;
    std::string want;
  };
  const Case cases[] = {
      {"unix:path=/run/user/1000/bus", socketDir, false, "unix:path=/run/user/1000/bus"},
      {"unix:abstract=/tmp/dbus-x,guid=0a1b", "", true, "unix:abstract=/tmp/dbus-x,guid=0a1b"},
      // Every autolaunch: entry goes, wherever it is; the others keep their order.
      {"autolaunch:;unix:path=/a;autolaunch:scope=*user;tcp:host=localhost,port=1;autolaunch:", "", true,
       "unix:path=/a;tcp:host=localhost,port=1"},
      {"unix:path=/a;;unix:path=/b;", "", true, "unix:path=/a;unix:path=/b"},
      // Nothing left of the variable: the runtime folder's socket, as when it is unset.
      {"autolaunch:", socketDir, false, viaSocket},
      {"", socketDir, false, viaSocket},
      {nullptr, socketDir, false, viaSocket},
      {nullptr, socketDir + "/", false, "unix:path=" + socketDir + "//bus"},
      {"autolaunch:", "", true, ""},
      {nullptr, "", true, ""},
      // The runtime folder counts only with a socket in it, and only by an absolute name.
      {nullptr, Dir("file"), false, ""},
      {nullptr, Dir("empty"), false, ""},
      {nullptr, Dir("missing"), false, ""},
      {nullptr, "", false, ""},
      {nullptr, fs::relative(socketDir, fs::current_path()).string(), false, ""},
      // disabled: means no bus, whatever the runtime folder holds.
      {"disabled:", socketDir, false, ""},
      {"autolaunch:;disabled:", socketDir, false, ""},
      {"disabled:;unix:path=/a", socketDir, false, "unix:path=/a"},
      // Characters that separate entries and keys are escaped in the socket's path.
      {nullptr, Dir("odd dir;x=%"), false,
       "unix:path=" + Dir("odd") + "%20dir%3bx%3d%25/bus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("env=") + (c.env ? c.env : "(unset)") + " runtime=" +
                 (c.nullRuntimeDir ? "(unset)" : c.runtimeDir));
    EXPECT_EQ(framework::SessionBusAddress(c.env, c.nullRuntimeDir ? nullptr : c.runtimeDir.c_str()), c.want);
  }
}

// What libraries that look the bus up themselves then find in the variable, and what the program
// says when there is none. Each case in a child process: the variable is settled once per process.
TEST_F(SessionBusAddressTest, SettledVariableLeavesLibrariesNothingToAutolaunch) {
  struct Case {
    const char* env;
    std::string runtimeDir;
    std::string wantVariable;
    std::string wantReason;  // when no bus is found
  };
  const Case cases[] = {
      {nullptr, Dir("empty"), "disabled:", "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"},
      {"", Dir("empty"), "disabled:", "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)"},
      {"autolaunch:", Dir("empty"), "disabled:",
       "no session bus (DBUS_SESSION_BUS_ADDRESS names only autolaunch:, which is never used)"},
      {"disabled:", Dir("socket"), "disabled:", "no session bus (DBUS_SESSION_BUS_ADDRESS is disabled:)"},
      {nullptr, Dir("socket"), "unix:path=" + Dir("socket") + "/bus", ""},
      {"autolaunch:;unix:path=/a", Dir("empty"), "unix:path=/a", ""},
      {"unix:path=/a", Dir("socket"), "unix:path=/a", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("env=") + (c.env ? c.env : "(unset)") + " runtime=" + c.runtimeDir);
    EXPECT_EXIT(
        {
          if (c.env) setenv("DBUS_SESSION_BUS_ADDRESS", c.env, 1);
          else unsetenv("DBUS_SESSION_BUS_ADDRESS");
          setenv("XDG_RUNTIME_DIR", c.runtimeDir.c_str(), 1);
          framework::SettleSessionBusAddress();
          const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
          const std::string address = framework::SessionBusAddress();
          const std::string reason = address.empty() ? framework::NoSessionBusReason() : "";
          std::fprintf(stderr, "variable=%s reason=%s", now ? now : "(unset)", reason.c_str());
          std::exit(now && now == c.wantVariable && reason == c.wantReason ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
