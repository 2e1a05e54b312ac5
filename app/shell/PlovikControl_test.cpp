// The running program driven by another program of the user through its
// control interface: started by scripts/run against the demo service, it
// places a call that a program asks for, the demo's gateway answers it,
// the program hears the call's states and ends it, also on a machine
// without a sound device the client can open; a "callto:" link opened on
// the desktop is dialled; with "novoipapi" the client does not listen.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/devices/PulseAudioTestServer.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "support/testpeers/TestPeers.h"
#include "update/control/VoipApiTestSupport.h"

namespace Zorv::App {
namespace {

using std::chrono::seconds;
using TestPeers::CPeerProcess;

constexpr const char* kDemoNumber = "31201234567";
constexpr int kCallMs = 60000;

class PlovikControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    ASSERT_TRUE(Platform::CreateFolders(folder_ / "runtime", 0700));
    environment_ = {"XDG_RUNTIME_DIR=" + folder_ / "runtime", "XDG_STATE_HOME=" + folder_ / "state",
                    "XDG_DATA_HOME=" + folder_ / "data",      "XDG_CONFIG_HOME=" + folder_ / "config",
                    "HOME=" + folder_.Path(),                 "QT_QPA_PLATFORM=offscreen"};
  }
  void StartClient(CPeerProcess& run, const std::vector<std::string>& extra,
                   const std::vector<std::string>& arguments = {});
  void CallThroughTheClientAndEnd(CPeerProcess& run);
  std::string SocketPath() const { return folder_ / "runtime/Plovik.VoipAPI"; }
  bool Listens() const { return ::access(SocketPath().c_str(), F_OK) == 0; }
  // The client's pid from its "running <pid>" line.
  static pid_t ClientPid(const CPeerProcess& process) {
    const std::string& output = process.Output();
    const size_t at = output.find("\nrunning ");
    int pid = 0;
    return at != std::string::npos && std::sscanf(output.c_str() + at, "\nrunning %d", &pid) == 1 ? pid : 0;
  }

  Platform::CTestTempFolder folder_;
  std::vector<std::string> environment_;
};

// The lines about calls among what a command brought: the contacts'
// presence may arrive in between.
std::vector<std::string> CallLines(Control::Testing::CTestProgram& program, const std::string& command) {
  std::vector<std::string> lines;
  for (std::string& text : program.Texts(command)) {
    if (text.starts_with("CALL")) lines.push_back(std::move(text));
  }
  return lines;
}

// The answer to the message with id `id`, passing the notifications.
std::string AnswerTo(Control::Testing::CTestProgram& program, uint32_t id, int timeoutMs) {
  while (const std::optional<Control::Testing::SMessage> message = program.Next(timeoutMs)) {
    if (message->id == id) return message->text;
  }
  return "(no answer)";
}

// scripts/run with the demo service and the real client, until it is logged
// on; `extra`: more of the client's environment, `arguments` more of its
// command line.
void PlovikControlTest::StartClient(CPeerProcess& run, const std::vector<std::string>& extra,
                                    const std::vector<std::string>& arguments) {
  std::vector<std::string> environment = environment_;
  environment.insert(environment.end(), extra.begin(), extra.end());
  environment.push_back(std::string("ZORV_RUN_CLIENT=") + ZORV_PLOVIK_PROGRAM);
  environment.push_back(std::string("ZORV_RUN_DEMOSERVICE=") + ZORV_DEMOSERVICE_PROGRAM);
  std::vector<std::string> command = {ZORV_RUN_SCRIPT, "-nosplash"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  ASSERT_TRUE(run.Start(command, folder_.Path(), environment));
  ASSERT_TRUE(run.WaitForLine("logged on", seconds(90))) << run.Output();
}

// A program calls the demo's gateway through the client's control
// interface, sees the call in progress and hangs up; then the client ends
// as at the desktop session's end, and the demo with it.
void PlovikControlTest::CallThroughTheClientAndEnd(CPeerProcess& run) {
  const pid_t client = ClientPid(run);
  ASSERT_GT(client, 0) << run.Output();
  Control::Testing::CTestProgram program;
  ASSERT_TRUE(program.Connect(SocketPath()));
  ASSERT_TRUE(program.Send(1, "VoipAPIDiscover"));
  ASSERT_FALSE(program.Until("VoipAPIAttach 0").empty());
  ASSERT_TRUE(program.Send(2, std::string("CALL ") + kDemoNumber));
  const std::string routing = AnswerTo(program, 2, kCallMs);
  const std::optional<unsigned> callId = Control::Testing::RoutedCallId(routing);
  ASSERT_TRUE(callId) << routing;
  const std::string call = "CALL " + std::to_string(*callId);
  // The demo's gateway answers: the call is in progress.
  ASSERT_FALSE(program.Until(call + " STATUS INPROGRESS", kCallMs).empty()) << run.Output();
  EXPECT_EQ(CallLines(program, "GET " + call + " STATUS"), std::vector<std::string>{call + " STATUS INPROGRESS"});
  EXPECT_EQ(CallLines(program, "GET " + call + " PARTNER_HANDLE"),
            std::vector<std::string>{call + " PARTNER_HANDLE " + kDemoNumber});

  ASSERT_TRUE(program.Send(3, "SET " + call + " STATUS FINISHED"));
  ASSERT_FALSE(program.Until(call + " STATUS FINISHED", kCallMs).empty()) << run.Output();

  ASSERT_EQ(::kill(client, SIGTERM), 0);
  ASSERT_TRUE(run.WaitForExit(seconds(60))) << run.Output();
  EXPECT_EQ(run.ExitStatus(), 0) << run.Output();
  EXPECT_NE(run.Output().find("exited 0"), std::string::npos) << run.Output();
  EXPECT_FALSE(Listens());
}

TEST_F(PlovikControlTest, AProgramCallsANumberThroughTheRunningClientAndHangsUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "the demo service's VTP proxy listens on port 443";
  // A sound device: a PulseAudio daemon of the test's own.
  Audio::Testing::CPulseAudioTestServer pulse;
  ASSERT_TRUE(pulse.Start()) << pulse.Output();
  CPeerProcess run;
  ASSERT_NO_FATAL_FAILURE(StartClient(run, {}));
  ASSERT_NO_FATAL_FAILURE(CallThroughTheClientAndEnd(run));
  EXPECT_EQ(run.Output().find("no sound device"), std::string::npos) << run.Output();
}

TEST_F(PlovikControlTest, WithoutASoundDeviceTheCallConnectsAndTheClientSaysSo) {
  if (::geteuid() != 0) GTEST_SKIP() << "the demo service's VTP proxy listens on port 443";
  ASSERT_TRUE(Platform::WriteFileAtomically(folder_ / "empty-alsa.conf", ""));
  const struct {
    const char* name;
    std::string environment;
  } cases[] = {
      // ALSA knows no device at all.
      {"no device listed", "ALSA_CONFIG_PATH=" + folder_ / "empty-alsa.conf"},
      // The default device is the sound server's, and none runs.
      {"the sound server is not there", "PULSE_SERVER=unix:" + folder_ / "runtime/no-sound-server"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPeerProcess run;
    ASSERT_NO_FATAL_FAILURE(StartClient(run, {c.environment}));
    ASSERT_NO_FATAL_FAILURE(CallThroughTheClientAndEnd(run));
    EXPECT_NE(run.Output().find("no sound device: speaker"), std::string::npos) << run.Output();
    EXPECT_NE(run.Output().find("no sound device: microphone"), std::string::npos) << run.Output();
  }
}

// The running client made itself the desktop's handler of "callto:" links
// (in the test's own folders): a link opened on the desktop starts the
// program, which hands the number to the running client, which dials it.
TEST_F(PlovikControlTest, ACalltoLinkOpenedOnTheDesktopIsDialledByTheRunningClient) {
  if (::geteuid() != 0) GTEST_SKIP() << "the demo service's VTP proxy listens on port 443";
  CPeerProcess run;
  ASSERT_NO_FATAL_FAILURE(StartClient(run, {}));
  EXPECT_TRUE(Platform::FileExists(folder_ / "data/applications/Plovik-callto.desktop"));
  Control::Testing::CTestProgram program;
  ASSERT_TRUE(program.Connect(SocketPath()));
  ASSERT_TRUE(program.Send(1, "VoipAPIDiscover"));
  ASSERT_FALSE(program.Until("VoipAPIAttach 0").empty());

  // The desktop as xdg-open sees it: the client's own settings folder (the
  // demo's), a display of some kind and no desktop environment of its own.
  std::vector<std::string> desktop = environment_;
  desktop.push_back("XDG_CONFIG_HOME=" + folder_ / "state/Plovik/Plovik/demo/config");
  desktop.push_back("XDG_CURRENT_DESKTOP=X-Generic");
  desktop.push_back("WAYLAND_DISPLAY=plovik-test-none");
  CPeerProcess open;
  ASSERT_TRUE(open.Start({"/usr/bin/xdg-open", std::string("callto://") + kDemoNumber + "/"}, folder_.Path(), desktop));
  ASSERT_TRUE(open.WaitForExit(seconds(60))) << open.Output();
  EXPECT_EQ(open.ExitStatus(), 0) << open.Output();
  ASSERT_TRUE(run.WaitForLine(std::string("handover number ") + kDemoNumber, seconds(30))) << run.Output();

  // The demo's gateway answers the call the link asked for.
  unsigned callId = 0;
  bool connected = false;
  while (const std::optional<Control::Testing::SMessage> message = program.Next(kCallMs)) {
    connected = std::sscanf(message->text.c_str(), "CALL %u STATUS INPROGRESS", &callId) == 1;
    if (connected) break;
  }
  ASSERT_TRUE(connected) << run.Output();
  const std::string call = "CALL " + std::to_string(callId);
  // Answers to call requests are notices: the call's own and late ones of
  // earlier questions may come in between.
  ASSERT_TRUE(program.Send(4, "GET " + call + " PARTNER_HANDLE"));
  EXPECT_FALSE(program.Until(call + " PARTNER_HANDLE " + kDemoNumber, kCallMs).empty()) << run.Output();
  ASSERT_TRUE(program.Send(3, "SET " + call + " STATUS FINISHED"));
  ASSERT_FALSE(program.Until(call + " STATUS FINISHED", kCallMs).empty()) << run.Output();
  ASSERT_EQ(::kill(ClientPid(run), SIGTERM), 0);
  ASSERT_TRUE(run.WaitForExit(seconds(60))) << run.Output();
  EXPECT_EQ(run.ExitStatus(), 0) << run.Output();
}

// A number given to the first start is dialled once the client has logged
// on (the command line's hand-over): the program finds the call among the
// active ones and the demo's gateway answers it.
TEST_F(PlovikControlTest, ANumberGivenToTheFirstStartIsDialledOnceLoggedOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "the demo service's VTP proxy listens on port 443";
  CPeerProcess run;
  ASSERT_NO_FATAL_FAILURE(StartClient(run, {}, {std::string("-callto:callto://") + kDemoNumber + "/"}));
  Control::Testing::CTestProgram program;
  ASSERT_TRUE(program.Connect(SocketPath()));
  ASSERT_TRUE(program.Send(1, "VoipAPIDiscover"));
  ASSERT_FALSE(program.Until("VoipAPIAttach 0").empty());
  // Half a second after the logon: asked until the call is there, again
  // after each notice or a quarter of a second (a busy machine logs on late).
  std::string calls;
  const auto end = std::chrono::steady_clock::now() + seconds(60);
  while (calls.empty() && std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(program.Send(2, "SEARCH ACTIVECALLS"));
    while (const std::optional<Control::Testing::SMessage> message = program.Next(1000)) {
      if (message->text == "CALLS NO ACTIVECALLS") {
        program.Next(250);
        break;
      }
      if (message->text.starts_with("CALLS ")) {
        calls = message->text.substr(6);
        break;
      }
    }
  }
  ASSERT_FALSE(calls.empty()) << run.Output();
  const std::string call = "CALL " + calls.substr(0, calls.find(','));
  // Answers to call requests are notices: the call's own and late ones of
  // earlier questions may come in between.
  ASSERT_TRUE(program.Send(4, "GET " + call + " PARTNER_HANDLE"));
  EXPECT_FALSE(program.Until(call + " PARTNER_HANDLE " + kDemoNumber, kCallMs).empty()) << run.Output();
  ASSERT_TRUE(program.Send(3, "SET " + call + " STATUS FINISHED"));
  ASSERT_FALSE(program.Until(call + " STATUS FINISHED", kCallMs).empty()) << run.Output();
  ASSERT_EQ(::kill(ClientPid(run), SIGTERM), 0);
  ASSERT_TRUE(run.WaitForExit(seconds(60))) << run.Output();
  EXPECT_EQ(run.ExitStatus(), 0) << run.Output();
}

TEST_F(PlovikControlTest, TheClientListensUnlessNoVoipApiIsGiven) {
  for (const bool listens : {true, false}) {
    SCOPED_TRACE(listens ? "plain" : "-novoipapi");
    CPeerProcess program;
    std::vector<std::string> arguments = {ZORV_PLOVIK_PROGRAM, "-nosplash"};
    if (!listens) arguments.push_back("-novoipapi");
    ASSERT_TRUE(program.Start(arguments, folder_.Path(), environment_));
    ASSERT_TRUE(program.WaitForLine("painted", seconds(60))) << program.Output();
    EXPECT_EQ(Listens(), listens);
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitForExit(seconds(30))) << program.Output();
    EXPECT_EQ(program.ExitStatus(), 0) << program.Output();
    EXPECT_FALSE(Listens()) << "the exit removes it";
  }
}

}  // namespace
}  // namespace Zorv::App
