// For tests only: a PulseAudio daemon of the test's own, with a null sink.
//
// The daemon runs in a fresh folder (its runtime, home and configuration
// folders), loads a null sink that becomes the default sink (its monitor the
// default source) and listens on a socket in that folder; no system service
// is involved. Start points this process's PulseAudio clients at it (ALSA's
// "pulse" device among them), so a test plays to "pulse" and captures what
// was played from "pulse" as well. The daemon is stopped by its process id
// when the object goes, also when the test fails.
//
//   CPulseAudioTestServer pulse;
//   ASSERT_TRUE(pulse.Start()) << pulse.Output();
#pragma once

#include <cstdlib>
#include <string>

#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Audio::Testing {

class CPulseAudioTestServer {
 public:
  static constexpr const char* kSink = "plovik_test";

  bool Start(uint32_t rate = 48000) {
    const std::string program = TestPeers::FindProgram("pulseaudio");
    if (program.empty() || folder_.Path().empty()) return false;
    socket_ = folder_ / "native";
    const std::vector<std::string> environment = {
        "HOME=" + folder_.Path(), "XDG_RUNTIME_DIR=" + folder_.Path(), "XDG_CONFIG_HOME=" + folder_.Path(),
        "PULSE_RUNTIME_PATH=" + folder_.Path(), "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    // --system=false: a root test run still gets a per-user daemon.
    if (!daemon_.Start({program, "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                        "--use-pid-file=false", "--log-target=stderr", "--realtime=false", "--high-priority=false",
                        "-L", "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
                        "-L", std::string("module-null-sink sink_name=") + kSink + " rate=" + std::to_string(rate)},
                       folder_.Path(), environment))
      return false;
    ::setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
    // Answers once the sink is there.
    return Platform::Eventually(
        [&] { return daemon_.Running() && Pactl({"list", "short", "sinks"}).find(kSink) != std::string::npos; },
        std::chrono::seconds(30));
  }

  // Runs pactl against the daemon and answers what it printed.
  std::string Pactl(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/env", "PULSE_SERVER=unix:" + socket_, TestPeers::FindProgram("pactl")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    TestPeers::RunCommand(argv, &output);
    return output;
  }

  std::string Output() const { return daemon_.Output(); }
  pid_t Pid() const { return daemon_.Pid(); }

 private:
  Platform::CTestTempFolder folder_;
  std::string socket_;
  TestPeers::CPeerProcess daemon_;
};

}  // namespace Zorv::Audio::Testing
