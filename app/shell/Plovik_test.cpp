// The program itself, two at a time: a second start hands its link or SMS
// to the first and ends; a start of the same user's that finds the first
// hung waits for it as long as it must, and ends it only when it is the
// running client. And the program against the service's stand-in program:
// it logs on to the service its settings name with the account it was asked
// to remember.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/brand/EngineSettings.h"
#include "engine/brand/LabelInfo.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/util/RegistryHelpers.h"
#include "platform/File.h"
#include "platform/ProcessControl.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "support/testpeers/TestPeers.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::App {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using SteadyClock = std::chrono::steady_clock;
using TestPeers::CPeerProcess;

// Each test's own user folders: the programs meet only each other.
class PlovikTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    ASSERT_TRUE(Platform::CreateFolders(folder_ / "runtime", 0700));
    environment_ = {"XDG_RUNTIME_DIR=" + folder_ / "runtime", "XDG_STATE_HOME=" + folder_ / "state",
                    "XDG_DATA_HOME=" + folder_ / "data", "XDG_CONFIG_HOME=" + folder_ / "config",
                    "HOME=" + folder_.Path()};
  }

  bool Start(CPeerProcess& program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), ZORV_PLOVIK_PROGRAM);
    return program.Start(arguments, folder_.Path(), environment_);
  }
  // The first client, up and running.
  void StartFirst(CPeerProcess& first, std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), "-nosplash");
    ASSERT_TRUE(Start(first, arguments));
    ASSERT_TRUE(first.WaitForOutput("running ", seconds(60))) << first.Output();
  }
  // Ends a client as the desktop session's end does: the exit runs and the
  // program ends cleanly (no thread, no leak left).
  static void EndCleanly(CPeerProcess& program) {
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitForExit(seconds(30))) << program.Output();
    EXPECT_EQ(program.ExitStatus(), 0) << program.Output();
    EXPECT_NE(program.Output().find("\nexit\n"), std::string::npos) << program.Output();
    EXPECT_NE(program.Output().find("exited 0"), std::string::npos) << program.Output();
  }

  Platform::CTestTempFolder folder_;
  std::vector<std::string> environment_;
};

// How fast the hand-over arrives is measured by bench/Shell_bench.cpp
// (BM_HandOver); under a loaded sanitizer build a time limit here would
// only measure the machine.
TEST_F(PlovikTest, ASecondStartHandsItsLinkToTheFirstAndEnds) {
  CPeerProcess first;
  StartFirst(first);
  CPeerProcess second;
  ASSERT_TRUE(Start(second, {"-callto:callto://123/"}));
  ASSERT_TRUE(first.WaitForLine("handover number 123", seconds(60))) << first.Output();
  ASSERT_TRUE(second.WaitForExit());
  EXPECT_EQ(second.ExitStatus(), 0) << second.Output();
  EXPECT_NE(second.Output().find("ended: handed over"), std::string::npos) << second.Output();

  // An SMS, with its line break, the same way.
  CPeerProcess sms;
  ASSERT_TRUE(Start(sms, {"-smsnumber:/555/", "-smstext:Hello\nthere"}));
  ASSERT_TRUE(first.WaitForLine("handover sms 555 Hello\\nthere", seconds(60))) << first.Output();
  ASSERT_TRUE(sms.WaitForExit());
  EXPECT_EQ(sms.ExitStatus(), 0);
  EndCleanly(first);
}

TEST_F(PlovikTest, ARefusedLinkIsNoHandOverAndMultistartRunsBeside) {
  CPeerProcess first;
  StartFirst(first);
  // A link with control characters is no number: with "multistart" this
  // start runs as a further client instead of handing anything over.
  CPeerProcess beside;
  ASSERT_TRUE(Start(beside, {"-nosplash", "-multistart", "-callto:1\x1b[2J"}));
  ASSERT_TRUE(beside.WaitForOutput("running ", seconds(60))) << beside.Output();
  EndCleanly(beside);
  EXPECT_EQ(first.Output().find("handover"), std::string::npos) << first.Output();
  // The first still holds the door.
  CPeerProcess link;
  ASSERT_TRUE(Start(link, {"-callto:42"}));
  ASSERT_TRUE(first.WaitForLine("handover number 42", seconds(60))) << first.Output();
  ASSERT_TRUE(link.WaitForExit());
  EndCleanly(first);
}

// One real-time run of the waits: the first client hangs (stopped); a
// restart's new process tells it, waits 18 s for it, then ends it (it is
// the instance lock's holder, running this program) and takes over within
// the 2 s that follow.
TEST_F(PlovikTest, ARestartWaitsForAHungClientThenEndsIt) {
  CPeerProcess first;
  StartFirst(first);
  first.Signal(SIGSTOP);
  CPeerProcess restart;
  const auto start = SteadyClock::now();
  ASSERT_TRUE(Start(restart, {"-nosplash", "-pid:" + std::to_string(first.Pid())}));
  ASSERT_TRUE(restart.WaitForOutput("running ", seconds(60))) << restart.Output();
  const auto waited = SteadyClock::now() - start;
  ASSERT_TRUE(first.WaitForExit(seconds(5)));
  EXPECT_EQ(first.ExitStatus(), 128 + SIGKILL);
  EXPECT_GE(waited, seconds(18));
  EXPECT_LT(waited, seconds(18 + 2 + 20)) << "the start itself may take many seconds under the sanitizers on a loaded machine";

  // A plain second start tells the running client, which comes to the
  // front, and waits for it; when that client ends within the wait, the
  // waiting start becomes the client.
  CPeerProcess again;
  ASSERT_TRUE(Start(again, {"-nosplash"}));
  ASSERT_TRUE(restart.WaitForLine("second start", seconds(20))) << restart.Output();
  EndCleanly(restart);
  ASSERT_TRUE(again.WaitForOutput("running ", seconds(20))) << again.Output();
  EndCleanly(again);
}

// The service's stand-in program with one account, on an address of its own.
class CServiceProgram {
 public:
  bool Start(const std::string& folder) {
    const std::string accounts = folder + "/accounts.txt";
    if (!Platform::WriteFileAtomically(accounts, "[account]\nuser=anna\npassword=s3cret\ndisplay=Anna Berg\n"
                                                 "balance=1250\ncurrency=EUR\ncontact=bert,1,0,Bert\n")) {
      return false;
    }
    address = TestPeers::PickLoopbackAddress();
    if (!process.Start({ZORV_CONNSERVER_PROGRAM, "--accounts", accounts, address, "0", "0"}, folder, {})) return false;
    if (!process.WaitForOutput("serving the accounts", std::chrono::seconds(30))) return false;
    return std::sscanf(process.Output().c_str(), "Connection-server stand-in on %*s UDP %u, TCP %u", &udpPort,
                       &tcpPort) == 2;
  }

  std::string address;
  unsigned udpPort = 0, tcpPort = 0;
  CPeerProcess process;
};

// Writes what a user's earlier session left in the program's registry: the
// service the engine's settings name, and the account remembered with its
// password for the automatic logon.
bool ConfigureServiceAndAccount(const std::string& configFolder, const CServiceProgram& service) {
  Platform::SetRegistryFolder(configFolder + "/Plovik");
  const std::string path = std::string(Ng::Configuration::CConfigurationStore::kDefaultRegistryKey) + "\\system\\" +
                           Engine::kEngineSettingsKey;
  Platform::HRegKey key = 0;
  bool ok = Platform::RegistryCreateKey(Platform::kRegCurrentUser, path, Platform::kKeyAllAccess, key) ==
            0u;
  const std::string& address = service.address;
  ok = ok && Platform::RegistrySetValue(key, Engine::kConnectionServerAddressValue, Platform::kRegSz, address.c_str(),
                                        address.size() + 1) == 0u;
  for (const auto& [name, port] : {std::pair{Engine::kConnectionServerUdpPortValue, service.udpPort},
                                   std::pair{Engine::kConnectionServerTcpPortValue, service.tcpPort}}) {
    const uint32_t value = port;
    ok = ok && Platform::RegistrySetValue(key, name, Platform::kRegDword, &value, sizeof value) == 0u;
  }
  if (key != 0) Platform::RegistryCloseKey(key);
  // The program's profile, as the program names it.
  Ng::SetAppRegistryKey("Plovik", "Plovik");
  {
    Views::CLoginCredentials account;
    std::string password = "s3cret";
    account.SetCredentials("anna", password, true);
    ok = ok && account.GetPassword() == "s3cret";
  }
  Platform::SetRegistryFolder("");
  return ok;
}

TEST_F(PlovikTest, LogsOnToTheServiceItsSettingsNameWithTheRememberedAccount) {
  if (::geteuid() != 0) GTEST_SKIP() << "the service's stand-in program also listens on port 443";
  CServiceProgram service;
  ASSERT_TRUE(service.Start(folder_.Path())) << service.process.Output();
  ASSERT_TRUE(ConfigureServiceAndAccount(folder_ / "config", service));

  CPeerProcess program;
  const auto start = SteadyClock::now();
  ASSERT_TRUE(Start(program, {"-nosplash", "-stay:120"}));
  ASSERT_TRUE(program.WaitForLine("logged on", seconds(30))) << program.Output();
  const auto loggedOn = SteadyClock::now() - start;
  EXPECT_NE(program.Output().find("\npainted\n"), std::string::npos) << program.Output();
  // The logon ran the whole road: the internet check passed for the named
  // service at once, the server was the one named, the account the
  // remembered one.
  EXPECT_LT(loggedOn, seconds(20)) << std::chrono::duration_cast<milliseconds>(loggedOn).count() << " ms";
  EndCleanly(program);
}

TEST_F(PlovikTest, StaysForItsTimeAndEnds) {
  CPeerProcess program;
  ASSERT_TRUE(Start(program, {"-stay:1"}));  // with the splash
  ASSERT_TRUE(program.WaitForExit(seconds(60))) << program.Output();
  EXPECT_EQ(program.ExitStatus(), 0) << program.Output();
  EXPECT_NE(program.Output().find("exited 0"), std::string::npos) << program.Output();
  // Without a display the end of the stay leaves a picture of the window.
  const std::string picture = folder_ / "state/Plovik/Plovik/main-window.png";
  EXPECT_NE(program.Output().find("\npicture " + picture + "\n"), std::string::npos) << program.Output();
  std::string png;
  ASSERT_TRUE(Platform::ReadWholeFile(picture, png));
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_LT(png.size(), 100u * 1024);
  // The log says who ran.
  std::string log;
  EXPECT_TRUE(Platform::ReadWholeFile(folder_ / "state/Plovik/Plovik/Plovik[0].log", log));
  EXPECT_NE(log.find("CCalvanetApp::InitInstance - Plovik started"), std::string::npos) << log;
  // What the start changed in the settings, held back until the window was
  // painted, reached the file: the start was counted.
  Platform::SetRegistryFolder(folder_ / "config/Plovik");
  Platform::HRegKey stats = 0;
  ASSERT_EQ(Platform::RegistryOpenKey(Platform::kRegCurrentUser, "Software\\Plovik\\Plovik\\Stats",
                                      Platform::kKeyRead, stats),
            0u);
  std::string starts;
  EXPECT_EQ(Platform::RegistryQueryValue(stats, "Starts", nullptr, &starts), 0u);
  EXPECT_EQ(starts, std::string("\x01\0\0\0", 4));
  Platform::RegistryCloseKey(stats);
  Platform::SetRegistryFolder("");
}

// The program's own profile key is set at its start: where its window stood
// when it ended is kept there for the next start.
TEST_F(PlovikTest, KeepsWhereItsWindowStoodInItsProfile) {
  CPeerProcess program;
  ASSERT_TRUE(Start(program, {"-nosplash", "-stay:1"}));
  ASSERT_TRUE(program.WaitForExit(seconds(120))) << program.Output();
  EXPECT_EQ(program.ExitStatus(), 0) << program.Output();
  Platform::SetRegistryFolder(folder_ / "config/Plovik");
  Platform::HRegKey positions = 0;
  ASSERT_EQ(Platform::RegistryOpenKey(Platform::kRegCurrentUser, "Software\\Plovik\\Plovik\\WindowPositions",
                                      Platform::kKeyRead, positions),
            0u);
  std::string width;
  const bool kept =
      Platform::RegistryQueryValue(positions, "LogonWindowPositionWidth", nullptr, &width) == 0u ||
      Platform::RegistryQueryValue(positions, "StartWindowPositionsWidth", nullptr, &width) == 0u;
  EXPECT_TRUE(kept);
  EXPECT_EQ(width.size(), 4u);
  Platform::RegistryCloseKey(positions);
  Platform::SetRegistryFolder("");
}

// A crash leaves its report in the state folder and starts the program as
// its helper, which shows the problem report (on the X server when the
// test runs under Xvfb) and waits for the user's answer.
TEST_F(PlovikTest, KilledWithSigsegvItShowsTheProblemReport) {
  CPeerProcess first;
  StartFirst(first);
  first.Signal(SIGSEGV);
  ASSERT_TRUE(first.WaitForExit(seconds(30))) << first.Output();
  EXPECT_EQ(first.ExitStatus(), 128 + SIGSEGV) << first.Output();
  const std::string shown = "problem report shown ";
  ASSERT_TRUE(Platform::Eventually([&] { return first.Output().find(shown) != std::string::npos; }, seconds(60)))
      << first.Output();
  const std::string output = first.Output();
  const pid_t helper = std::stoi(output.substr(output.find(shown) + shown.size()));
  struct SEndHelper {
    pid_t pid;
    ~SEndHelper() {
      ::kill(pid, SIGTERM);
      Platform::Eventually([this] { return ::kill(pid, 0) != 0; }, seconds(30));
    }
  } endHelper{helper};

  std::string report;
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "state", error)) {
    if (entry.path().parent_path().filename() == "crashes") report = entry.path().string();
  }
  ASSERT_FALSE(report.empty());
  std::string text;
  ASSERT_TRUE(Platform::ReadWholeFile(report, text));
  EXPECT_EQ(text.rfind("crash report: 1\nreason: signal 11 SIGSEGV\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nframe: 0x"), std::string::npos) << text;

  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && std::string(platform) == "xcb") {
    std::string windows;
    EXPECT_TRUE(Platform::RunProgram({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(helper),
                                      "--name", "Problem report"},
                                     &windows))
        << windows;
  }
}

}  // namespace
}  // namespace Zorv::App
