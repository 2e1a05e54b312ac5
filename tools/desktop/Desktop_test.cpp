// The real program end to end, as a user meets it: `plovik` as a process of
// its own on an X server, with its sound through ALSA's pulse plugin to a
// PulseAudio daemon of the test's, logged on to the demo service with the
// remembered demo account (DesktopTestRig.h). The test types on the window
// through the X server as a keyboard would and listens to what the program
// plays: a number typed and called is answered by the telephone gateway, a
// tone into the microphone comes back from the gateway's echo, keys typed
// during the call reach the gateway, Escape hangs up and the call is in the
// user's history file with its end cause. A second client of the service
// (the headless test client, as the second user) calls the program by user
// name: it rings (the ring tone, and the call's popup beside the window),
// Return answers, each side hears the other's tone, and the program's user
// hangs up; the program then ends cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "tools/desktop/DesktopTestRig.h"
#include "tools/testclient/ClientProcessTestSupport.h"

namespace Zorv::Tools {
namespace {

using Platform::Eventually;
using std::chrono::seconds;
using Testing::CDesktopTestRig;
using TestPeers::CPeerProcess;

// A tone counts as heard above this level (dB of full scale in its loudest
// 100 ms), 20 dB above a frequency nobody plays: through a call a burst at
// amplitude 0.3 arrives at about -25 dB; the idle sink reads below -80 dB.
constexpr double kHeardDb = -40;
constexpr double kAboveOtherDb = 20;
constexpr int kOtherHz = 1730;
constexpr std::chrono::milliseconds kPoll{200};
// The ring tone: any sound on the program's output while nothing else plays.
constexpr double kRingingDb = -50;

// The program on the rig, logged on as the demo user, with its window.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.StartProgram(program, {"-nosplash"}));
    // The first start under the sanitizers takes a while.
    ASSERT_TRUE(program.WaitForLine("logged on", seconds(120))) << program.Output();
    window = rig.MainWindow(program);
    ASSERT_FALSE(window.empty()) << program.Output();
    ASSERT_TRUE(rig.StartRecording());
  }

  // The program's output carries `hz` well above a frequency nobody plays.
  void ExpectProgramPlays(int hz, const std::string& what) {
    double tone = -200, other = -200;
    EXPECT_TRUE(Eventually([&] {
      const std::vector<int16_t> recorded = rig.Recorded(1500);
      tone = CDesktopTestRig::ToneDb(recorded, hz);
      other = CDesktopTestRig::ToneDb(recorded, kOtherHz);
      return tone > kHeardDb && other < tone - kAboveOtherDb;
    }, seconds(60), kPoll)) << what << ": " << tone << " dB against " << other << " dB\n" << program.Output();
  }

  // SIGTERM, as the desktop session's end: the exit runs and the program
  // ends with status 0.
  void EndProgram() {
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitForExit(seconds(60))) << program.Output();
    EXPECT_EQ(program.ExitStatus(), 0) << program.Output();
  }

  // The user's history file as the engine wrote it ("" until there is one).
  std::string HistoryFile() {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(rig.Folder() + "/data", error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().filename() == "History_" + rig.Info().user + ".dat") {
        std::string text;
        Platform::ReadWholeFile(it->path().string(), text);
        return text;
      }
    }
    return {};
  }

  CDesktopTestRig rig;
  CPeerProcess program;
  std::string window;
};

// The value of `name` in the history item that holds `number` ("" when none).
std::string HistoryValue(std::string history, const std::string& number, const std::string& name) {
  std::erase(history, '\r');  // the file's lines end in CR LF
  const size_t item = history.find("\nNUMBER=" + number + "\n");
  if (item == std::string::npos) return {};
  const size_t end = history.find("\n----------", item);
  const size_t at = history.find("\n" + name + "=", item);
  if (at == std::string::npos || at > end) return {};
  const size_t from = at + name.size() + 2;
  return history.substr(from, history.find('\n', from) - from);
}

TEST_F(DesktopTest, ANumberTypedOnTheWindowIsCalledHeardDialledIntoAndHungUpIntoTheHistory) {
  const std::string number = rig.Info().number;
  ASSERT_TRUE(rig.Type(window, number));
  ASSERT_TRUE(rig.Keys(window, {"Return"}));
  ASSERT_TRUE(rig.Demo().WaitForLine("gateway answered " + number + " " + rig.Info().user, seconds(60)))
      << rig.Demo().Output() << program.Output();

  // The microphone's tone goes out to the gateway, which echoes it back to
  // the program's speaker.
  ASSERT_TRUE(rig.PlayTone(1000));
  ASSERT_TRUE(rig.Demo().WaitForLine("gateway media " + number, seconds(60))) << rig.Demo().Output();
  ExpectProgramPlays(1000, "the gateway's echo");
  rig.StopTone();
  // The window as the X server shows it during the call.
  ASSERT_TRUE(Platform::CreateFolders(ZORV_BINARY_DIR + "/ui-png", 0755));
  EXPECT_TRUE(rig.Screenshot(window, ZORV_BINARY_DIR + "/ui-png/plovik-active-call-x11.png"));

  // Keys typed during the call go to the gateway as the telephone's keys.
  ASSERT_TRUE(rig.Keys(window, {"5", "numbersign"}));
  EXPECT_TRUE(rig.Demo().WaitForLine("gateway dtmf " + number + " 5#", seconds(30))) << rig.Demo().Output();

  // Escape hangs up; the call goes into the user's history with its end.
  ASSERT_TRUE(rig.Keys(window, {"Escape"}));
  ASSERT_TRUE(rig.Demo().WaitForOutput("gateway ended " + number + " by the client", seconds(30)))
      << rig.Demo().Output();
  std::string history;
  EXPECT_TRUE(Eventually([&] {
    history = HistoryFile();
    return !HistoryValue(history, number, "CALLENDTIME").empty();
  }, seconds(30), kPoll)) << history;
  // The normal end, as the user asked for it.
  EXPECT_EQ(HistoryValue(history, number, "ENDCAUSE"), "1") << history;
  EndProgram();
}

TEST_F(DesktopTest, AnotherUserCallsByNameTheWindowRingsAnswersBothHearAndTheCalleeHangsUp) {
  Tools::Test::CClientProcess caller;
  const CDemoService::SInfo& info = rig.Info();
  ASSERT_TRUE(caller.Start(info.address, info.udpPort,
                           {"-vstun:" + info.vstunAddress + ":" + std::to_string(info.vstunPort)}));
  ASSERT_GE(caller.WaitFor("ready"), 0) << caller.Transcript();
  caller.Send("logon " + info.secondUser + " " + info.secondPassword);
  ASSERT_GE(caller.WaitFor("engine msgLOGGED_ON"), 0) << caller.Transcript();

  // It rings: the ring tone on the program's output, and the call's popup
  // beside the window.
  const size_t windows = rig.VisibleWindows(program);
  size_t from = caller.Count();
  caller.Send("call " + info.user);
  ASSERT_TRUE(caller.Reply("call", from)) << caller.Transcript();
  double ringing = -200;
  ASSERT_TRUE(Eventually([&] {
    ringing = CDesktopTestRig::LevelDb(rig.Recorded(500));
    return ringing > kRingingDb;
  }, seconds(60), kPoll)) << ringing << " dB\n" << program.Output() << caller.Transcript();
  EXPECT_TRUE(Eventually([&] { return rig.VisibleWindows(program) > windows; }, seconds(30), kPoll)) << windows;

  // Return answers the ringing call.
  ASSERT_TRUE(rig.Keys(window, {"Return"}));
  ASSERT_GE(caller.WaitFor("call msgConnected", from), 0) << caller.Transcript() << program.Output();

  // Each hears the other, one talking at a time (an echo canceller learns
  // nothing from silence).
  caller.Send("tone 1000 0.3 200 300");
  ExpectProgramPlays(1000, "the caller");
  caller.Send("tone 0");
  ASSERT_TRUE(rig.PlayTone(1500));
  double tone = -200, other = -200;
  EXPECT_TRUE(Eventually([&] {
    tone = caller.HeardDb(1500, 1000);
    other = caller.HeardDb(kOtherHz, 1000);
    return tone > kHeardDb && other < tone - kAboveOtherDb;
  }, seconds(60), kPoll)) << "the callee: " << tone << " dB against " << other << " dB\n"
                          << caller.CallReport() << caller.Transcript();
  rig.StopTone();

  // The callee hangs up: the caller's call ends into its history.
  from = caller.Count();
  ASSERT_TRUE(rig.Keys(window, {"Escape"}));
  EXPECT_GE(caller.WaitFor("history ", from), 0) << caller.Transcript();
  EXPECT_EQ(caller.Quit(), 0) << caller.Transcript();
  EndProgram();
}

}  // namespace
}  // namespace Zorv::Tools
