// sway's IPC: cutting the stream into frames, reading replies and events, and a request's deadline.
#include "platform/wlroots/sway_ipc.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace platform::wlroots {
namespace {

std::string Header(const char* magic, std::uint32_t length, std::uint32_t type) {
  std::string h(magic, 6);
  h.append(reinterpret_cast<const char*>(&length), 4);
  h.append(reinterpret_cast<const char*>(&type), 4);
  return h;
}

struct FramingCase {
  const char* name;
  std::vector<std::string> reads;
  std::vector<IpcMessage> expected;
  bool ok;
};

TEST(SwayIpcFraming, CutsTheStreamIntoMessages) {
  const std::string a = EncodeIpcFrame(kIpcRunCommand, R"([{"success":true}])");
  const std::string b = EncodeIpcFrame(kIpcEventBinding, "{}");
  const std::string empty = EncodeIpcFrame(kIpcGetConfig, "");
  std::vector<std::string> bytes;
  for (const char c : a) bytes.emplace_back(1, c);
  const FramingCase cases[] = {
      {"whole frame", {a}, {{kIpcRunCommand, R"([{"success":true}])"}}, true},
      {"empty payload", {empty}, {{kIpcGetConfig, ""}}, true},
      {"split in the header", {a.substr(0, 9), a.substr(9)}, {{kIpcRunCommand, R"([{"success":true}])"}}, true},
      {"one byte a read", bytes, {{kIpcRunCommand, R"([{"success":true}])"}}, true},
      {"two frames in one read", {a + b}, {{kIpcRunCommand, R"([{"success":true}])"}, {kIpcEventBinding, "{}"}}, true},
      {"a frame and a half", {a + b.substr(0, 16), b.substr(16)}, {{kIpcRunCommand, R"([{"success":true}])"}, {kIpcEventBinding, "{}"}}, true},
      {"partial frame only", {a.substr(0, a.size() - 1)}, {}, true},
      {"bad magic", {Header("i3-ipd", 2, 0) + "{}"}, {}, false},
      {"good frame then bad magic", {a + Header("xxxxxx", 0, 0)}, {{kIpcRunCommand, R"([{"success":true}])"}}, false},
      {"oversized length", {Header("i3-ipc", kIpcMaxPayload + 1, 0)}, {}, false},
      {"largest length 0xffffffff", {Header("i3-ipc", 0xffffffffu, 0)}, {}, false},
  };
  for (const FramingCase& c : cases) {
    SCOPED_TRACE(c.name);
    IpcFrameReader reader;
    std::vector<IpcMessage> out;
    bool ok = true;
    std::string why;
    for (const std::string& r : c.reads) ok = reader.Feed(r, &out, &why) && ok;
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(why.empty(), c.ok) << why;
    ASSERT_EQ(out.size(), c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].type, c.expected[i].type);
      EXPECT_EQ(out[i].payload, c.expected[i].payload);
    }
  }
}

TEST(SwayIpcFraming, StaysBrokenAfterAnError) {
  IpcFrameReader reader;
  std::vector<IpcMessage> out;
  std::string why;
  EXPECT_FALSE(reader.Feed(Header("nonono", 0, 0), &out, &why));
  EXPECT_FALSE(reader.Feed(EncodeIpcFrame(kIpcGetVersion, "{}"), &out, &why));
  EXPECT_TRUE(out.empty());
}

TEST(SwayIpcReplies, CommandResults) {
  struct Case {
    const char* payload;
    bool ok;
    const char* why;
  } const cases[] = {
      {R"([{"success":true}])", true, ""},
      {R"([{"success":true},{"success":true}])", true, ""},
      {R"([{"success":true},{"success":false,"parse_error":false,"error":"Could not find binding"}])", false,
       "Could not find binding"},
      {R"([{"success":false}])", false, "sway refused the command"},
      {R"([])", false, "sway's command reply is not a list of results"},
      {R"({"success":true})", false, "sway's command reply is not a list of results"},
      {R"([{"error":"x"}])", false, "sway's command reply has no success field"},
      {R"([{"success":"yes"}])", false, "sway's command reply has no success field"},
      {R"([{"success":tru)", false, "sway sent a reply that is not JSON"},
      {"", false, "sway sent a reply that is not JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    std::string why;
    EXPECT_EQ(CommandsSucceeded(c.payload, &why), c.ok);
    EXPECT_EQ(why, c.why);
  }
}

TEST(SwayIpcReplies, ConfigVersionAndMode) {
  std::string why;
  EXPECT_EQ(ConfigText(R"({"config":"set $mod Mod4\nbindsym $mod+a nop"})", &why), "set $mod Mod4\nbindsym $mod+a nop");
  EXPECT_EQ(ConfigText(R"({"config":7})", &why), std::nullopt);
  EXPECT_EQ(ConfigText(R"([1])", &why), std::nullopt);
  EXPECT_EQ(ConfigText("not json", &why), std::nullopt);
  EXPECT_EQ(VersionText(R"({"human_readable":"1.7","variant":"sway","major":1})", &why), "1.7");
  EXPECT_EQ(VersionText(R"({"major":1})", &why), std::nullopt);
  // wlroots 0.16, under sway 1.8, renamed virtual keyboards.
  for (const auto& [reply, identifier] : std::vector<std::pair<std::string, std::string>>{
           {R"({"human_readable":"1.7","major":1,"minor":7,"patch":0})", "0:0:virtual_keyboard"},
           {R"({"major":0,"minor":15})", "0:0:virtual_keyboard"},
           {R"({"human_readable":"1.8","major":1,"minor":8,"patch":0})", "0:0:wlr_virtual_keyboard_v1"},
           {R"({"human_readable":"1.10.1","major":1,"minor":10,"patch":1})", "0:0:wlr_virtual_keyboard_v1"},
           {R"({"major":2,"minor":0})", "0:0:wlr_virtual_keyboard_v1"},
           {R"({"human_readable":"1.7"})", "0:0:wlr_virtual_keyboard_v1"},
           {R"({"major":"1","minor":"7"})", "0:0:wlr_virtual_keyboard_v1"},
           {"not json", "0:0:wlr_virtual_keyboard_v1"},
       }) {
    EXPECT_EQ(VirtualKeyboardIdentifier(reply), identifier) << reply;
  }
  EXPECT_EQ(BindingModeName(R"({"name":"resize"})", &why), "resize");
  EXPECT_EQ(BindingModeName(R"({})", &why), std::nullopt);
}

TEST(SwayIpcReplies, Events) {
  struct Case {
    std::uint32_t type;
    const char* payload;
    IpcEvent::Kind kind;
    const char* command;
  } const cases[] = {
      {kIpcEventBinding,
       R"({"change":"run","binding":{"command":"nop tapora-1-1","event_state_mask":["Control"],"symbol":"F2"}})",
       IpcEvent::kBinding, "nop tapora-1-1"},
      {kIpcEventBinding, R"({"change":"other","binding":{"command":"nop x"}})", IpcEvent::kOther, ""},
      {kIpcEventBinding, R"({"change":"run"})", IpcEvent::kOther, ""},
      {kIpcEventBinding, R"({"change":"run","binding":{"command":5}})", IpcEvent::kBinding, ""},
      {kIpcEventWorkspace, R"({"change":"reload","old":null,"current":null})", IpcEvent::kReload, ""},
      {kIpcEventWorkspace, R"({"change":"focus","old":{},"current":{}})", IpcEvent::kOther, ""},
      {kIpcEventBit | 1, R"({"change":"reload"})", IpcEvent::kOther, ""},
      {kIpcEventBinding, "{broken", IpcEvent::kOther, ""},
      {kIpcEventBinding, "[]", IpcEvent::kOther, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const IpcEvent e = ParseIpcEvent({c.type, c.payload});
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.command, c.command);
  }
}

// A listening socket that plays sway: connections queue in the backlog, so the test can accept and
// write the answer before the request goes out.
class FakeSway : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tapora-sway-ipc-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/sway-ipc.sock";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path_.c_str());
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener_, 4), 0);
  }
  void TearDown() override {
    if (peer_ >= 0) close(peer_);
    close(listener_);
    std::filesystem::remove_all(dir_);
  }
  std::unique_ptr<IpcConnection> Connect() {
    std::string why;
    auto conn = IpcConnection::Open(path_, &why);
    EXPECT_TRUE(conn) << why;
    peer_ = accept(listener_, nullptr, nullptr);
    return conn;
  }
  void Send(const std::string& bytes) { ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  std::string Received() {
    char buffer[4096];
    const ssize_t n = recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  std::string dir_;
  std::string path_;
  int listener_ = -1;
  int peer_ = -1;
};

TEST_F(FakeSway, RequestSendsAFrameAndKeepsEventsThatCameFirst) {
  auto conn = Connect();
  const std::string event = EncodeIpcFrame(kIpcEventBinding, R"({"change":"run","binding":{"command":"nop a"}})");
  const std::string reply = EncodeIpcFrame(kIpcRunCommand, R"([{"success":true}])");
  Send(event + reply.substr(0, 10));
  Send(reply.substr(10));
  std::string why;
  EXPECT_TRUE(conn->RunCommand("bindsym Ctrl+F2 nop a", &why)) << why;
  EXPECT_EQ(Received(), EncodeIpcFrame(kIpcRunCommand, "bindsym Ctrl+F2 nop a"));
  std::vector<IpcMessage> events;
  EXPECT_TRUE(conn->ReadEvents(&events, &why));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(ParseIpcEvent(events[0]).command, "nop a");
}

TEST_F(FakeSway, RunCommandReportsSwaysError) {
  auto conn = Connect();
  Send(EncodeIpcFrame(kIpcRunCommand, R"([{"success":false,"error":"Unknown/invalid command 'bindsim'"}])"));
  std::string why;
  EXPECT_FALSE(conn->RunCommand("bindsim x", &why));
  EXPECT_EQ(why, "Unknown/invalid command 'bindsim'");
}

TEST_F(FakeSway, SubscribeChecksTheAnswer) {
  std::string why;
  for (const char* reply : {R"({"success":true})", R"({"success":false})", R"({"success":"yes"})", "[]", "{"}) {
    auto conn = Connect();
    Send(EncodeIpcFrame(kIpcSubscribe, reply));
    EXPECT_EQ(conn->Subscribe({"binding", "workspace"}, &why), reply == std::string(R"({"success":true})")) << reply;
    EXPECT_EQ(Received(), EncodeIpcFrame(kIpcSubscribe, R"(["binding","workspace"])"));
    close(peer_);
    peer_ = -1;
  }
}

TEST_F(FakeSway, SilenceIsAnErrorNotAHang) {
  auto conn = Connect();
  std::string why;
  EXPECT_EQ(conn->Request(kIpcGetVersion, {}, &why, /*timeoutMs=*/20), std::nullopt);
  EXPECT_EQ(why, "sway does not answer on its IPC socket (timed out)");
  // The late reply must not answer the next request.
  Send(EncodeIpcFrame(kIpcGetVersion, R"({"human_readable":"1.7"})"));
  EXPECT_TRUE(conn->Broken());
  EXPECT_EQ(conn->Request(kIpcGetVersion, {}, &why, 20), std::nullopt);
  EXPECT_EQ(why, "sway's IPC connection failed earlier");
}

TEST_F(FakeSway, ClosedOrGarbledStreamIsAnError) {
  auto conn = Connect();
  Send("garbage-garbage-garbage");
  std::string why;
  EXPECT_EQ(conn->Request(kIpcGetVersion, {}, &why), std::nullopt);
  EXPECT_EQ(why, "sway's IPC stream lost its framing (bad magic)");

  auto second = Connect();
  close(peer_);
  peer_ = -1;
  std::vector<IpcMessage> events;
  EXPECT_FALSE(second->ReadEvents(&events, &why));
  EXPECT_EQ(why, "sway closed the IPC connection");
}

TEST_F(FakeSway, ReadEventsTakesWholeEventsAndKeepsTheRest) {
  auto conn = Connect();
  const std::string e1 = EncodeIpcFrame(kIpcEventWorkspace, R"({"change":"reload"})");
  const std::string e2 = EncodeIpcFrame(kIpcEventBinding, R"({"change":"run","binding":{"command":"nop b"}})");
  Send(e1 + e2.substr(0, 5));
  std::vector<IpcMessage> events;
  std::string why;
  ASSERT_TRUE(conn->ReadEvents(&events, &why));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(ParseIpcEvent(events[0]).kind, IpcEvent::kReload);
  Send(e2.substr(5));
  events.clear();
  ASSERT_TRUE(conn->ReadEvents(&events, &why));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(ParseIpcEvent(events[0]).command, "nop b");
}

TEST(SwayIpcAnswers, NeedsSwaysock) {
  const char* old = std::getenv("SWAYSOCK");
  const std::string saved = old != nullptr ? old : "";
  std::string why;
  unsetenv("SWAYSOCK");
  EXPECT_FALSE(SwayIpcAnswers(&why));
  EXPECT_EQ(why, "no sway IPC socket ($SWAYSOCK)");
  setenv("SWAYSOCK", "/nonexistent/sway-ipc.sock", 1);
  EXPECT_FALSE(SwayIpcAnswers(&why));
  EXPECT_NE(why.find("cannot connect"), std::string::npos) << why;
  if (old != nullptr) {
    setenv("SWAYSOCK", saved.c_str(), 1);
  } else {
    unsetenv("SWAYSOCK");
  }
}

}  // namespace
}  // namespace platform::wlroots
