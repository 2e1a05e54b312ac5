// For tests and measurements of the real program: a desktop of its own for
// `plovik` — an X server (Xvfb), a PulseAudio daemon with two null sinks,
// and the demo service (plovik-demoservice) — in a fresh folder, with user
// folders of its own, so that runs side by side never meet.
//
// The program plays to the sink "plovik_test" (the default sink; the rig
// records its monitor) and captures from the monitor of "plovik_mic" (the
// default source; the rig plays into that sink), both through ALSA's pulse
// plugin and the program's default device. The demo service runs on a
// loopback address of its own with its client settings in the rig's
// configuration folder (the demo account remembered for automatic logon,
// or no account: Start(false), a first start) and prints what happens at
// its telephone gateway ("gateway answered …", "gateway dtmf …", see
// CDemoService::TakeGatewayEvents) and the SMS it accepts ("sms NUMBER
// TEXT"). Everything it starts is stopped by process id when the rig goes,
// also when a test fails.
//
//   CDesktopTestRig rig;
//   ASSERT_TRUE(rig.Start());
//   TestPeers::CPeerProcess plovik;
//   ASSERT_TRUE(rig.StartProgram(plovik, {"-nosplash"}));
//   ASSERT_TRUE(plovik.WaitForLine("logged on", seconds(60)));
//   const std::string window = rig.MainWindow(plovik);
//   rig.Type(window, "31201234567"); rig.Keys(window, {"Return"});
//   rig.Demo().WaitForLine("gateway answered 31201234567 demo");
//   rig.PlayTone(1000); rig.StartRecording(); ... rig.ToneDb(rig.Recorded(1500), 1000) ...
//
// Threads: one thread uses a rig.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "audio/devices/PulseAudioTestServer.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "tools/demoservice/DemoService.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Tools::Testing {

class CDesktopTestRig {
 public:
  static constexpr const char* kSpeakerSink = Audio::Testing::CPulseAudioTestServer::kSink;
  static constexpr const char* kMicrophoneSink = "plovik_mic";
  // What the rig plays and records: 16-bit mono at this rate.
  static constexpr int kRate = 8000;

  // `rememberDemoAccount` false: the program's settings name the service
  // only, so that it starts as at its first start, without an account.
  ::testing::AssertionResult Start(bool rememberDemoAccount = true) {
    if (folder_.Path().empty()) return ::testing::AssertionFailure() << "no temporary folder";
    for (const char* name : {"home", "runtime", "state", "config", "data"}) {
      if (!Platform::CreateFolders(folder_ / name, 0700)) return ::testing::AssertionFailure() << "no folder " << name;
    }
    if (auto started = StartX(); !started) return started;
    if (!pulse_.Start()) return ::testing::AssertionFailure() << "PulseAudio: " << pulse_.Output();
    // Start points this process's clients at the daemon.
    pulseServer_ = std::getenv("PULSE_SERVER") != nullptr ? std::getenv("PULSE_SERVER") : "";
    pulse_.Pactl({"load-module", "module-null-sink", std::string("sink_name=") + kMicrophoneSink, "rate=48000"});
    pulse_.Pactl({"set-default-sink", kSpeakerSink});
    pulse_.Pactl({"set-default-source", std::string(kMicrophoneSink) + ".monitor"});
    if (pulse_.Pactl({"info"}).find("Default Source: " + std::string(kMicrophoneSink) + ".monitor") ==
        std::string::npos) {
      return ::testing::AssertionFailure() << "PulseAudio's microphone sink: " << pulse_.Pactl({"info"});
    }
    environment_ = {"HOME=" + folder_ / "home",
                    "XDG_RUNTIME_DIR=" + folder_ / "runtime",
                    "XDG_STATE_HOME=" + folder_ / "state",
                    "XDG_CONFIG_HOME=" + folder_ / "config",
                    "XDG_DATA_HOME=" + folder_ / "data",
                    "DISPLAY=" + display_,
                    "QT_QPA_PLATFORM=xcb",
                    "PULSE_SERVER=" + PulseServer(),
                    // No desktop session's bus: nothing of the machine's own is asked.
                    "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    return StartDemo(rememberDemoAccount);
  }

  // plovik (ZORV_PLOVIK_PROGRAM) on the rig's desktop with `arguments`, and
  // `preload` (a library) loaded into it ahead of the others when given.
  ::testing::AssertionResult StartProgram(TestPeers::CPeerProcess& program, std::vector<std::string> arguments,
                                          const std::string& preload = {}) {
    arguments.insert(arguments.begin(), ZORV_PLOVIK_PROGRAM);
    std::vector<std::string> environment = environment_;
    // libxcb hands Qt names that end at their length, not at a zero, which
    // AddressSanitizer's strict string checks take for overflows. A library
    // loaded ahead of the sanitizer's runtime is one it would refuse.
    environment.push_back(std::string("ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1") +
                          (preload.empty() ? "" : ":verify_asan_link_order=0"));
    if (!preload.empty()) environment.push_back("LD_PRELOAD=" + preload);
    if (!program.Start(arguments, folder_.Path(), environment)) return ::testing::AssertionFailure() << "no plovik";
    return ::testing::AssertionSuccess();
  }

  // The program's main window ("Plovik - <user>") once it shows; "" when it
  // does not within a minute.
  std::string MainWindow(const TestPeers::CPeerProcess& program) { return Window(program, "^Plovik"); }
  // The first visible window of `program` whose title matches `title` (a
  // regular expression) once one shows; "" when none does within `wait`.
  // (xdotool's search takes a window that meets any one condition unless
  // told --all.)
  std::string Window(const TestPeers::CPeerProcess& program, const std::string& title,
                     std::chrono::seconds wait = std::chrono::seconds(60)) {
    std::string window;
    Platform::Eventually([&] {
      std::string found;
      if (Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(program.Pid()), "--name", title},
                  &found) != 0) {
        return false;
      }
      window = found.substr(0, found.find('\n'));
      return !window.empty();
    }, wait);
    return window;
  }
  // Whether a visible window of `program` has a title that matches `title`.
  bool Shows(const TestPeers::CPeerProcess& program, const std::string& title) {
    std::string found;
    return Xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(program.Pid()), "--name", title},
                   &found) == 0 &&
           !found.empty();
  }
  // A click of the left button at (x, y) of `window`, as a mouse would.
  ::testing::AssertionResult Click(const std::string& window, int x, int y) {
    return Run({"mousemove", "--window", window, "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }
  // Brings `window` to the front, as a click on its visible part does on a
  // desktop (the rig's X server has no window manager that would).
  ::testing::AssertionResult Raise(const std::string& window) { return Run({"windowraise", window}); }
  // Text typed on the keyboard into `window`, or keys by xdotool's names
  // ("Return", "numbersign"), after giving it the keyboard; through the X
  // server's test extension, as a user's keyboard would.
  ::testing::AssertionResult Type(const std::string& window, const std::string& text) {
    return Run({"windowfocus", "--sync", window, "type", "--delay", "40", text});
  }
  ::testing::AssertionResult Keys(const std::string& window, const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"windowfocus", "--sync", window, "key", "--delay", "40"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return Run(arguments);
  }
  // The visible windows of `program` (a popup that appears adds one).
  size_t VisibleWindows(const TestPeers::CPeerProcess& program) {
    std::string found;
    Xdotool({"search", "--onlyvisible", "--pid", std::to_string(program.Pid()), "--name", ""}, &found);
    return static_cast<size_t>(std::count(found.begin(), found.end(), '\n'));
  }

  // A tone of `hz` into the microphone sink, in bursts of `onMs` every
  // `onMs + offMs` for `seconds` (a call's noise suppression takes a steady
  // tone for noise and fades it out); replaces the tone playing.
  ::testing::AssertionResult PlayTone(int hz, double amplitude = 0.3, int onMs = 200, int offMs = 300, int seconds = 60) {
    const std::string file = folder_ / ("tone-" + std::to_string(hz) + ".raw");
    std::string samples;
    const int period = (onMs + offMs) * kRate / 1000;
    for (int i = 0; i < seconds * kRate; ++i) {
      const bool on = i % period < onMs * kRate / 1000;
      const auto value = static_cast<int16_t>(on ? amplitude * 32767 * std::sin(2 * M_PI * hz * i / kRate) : 0);
      samples.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    if (!Platform::WriteFileAtomically(file, samples, 0600)) return ::testing::AssertionFailure() << "cannot write " << file;
    player_.Stop();
    if (!player_.Start({TestPeers::FindProgram("pacat"), "--playback", "--device=" + std::string(kMicrophoneSink),
                        "--format=s16le", "--rate=" + std::to_string(kRate), "--channels=1", file},
                       folder_.Path(), {"PULSE_SERVER=" + PulseServer()})) {
      return ::testing::AssertionFailure() << "no pacat";
    }
    return ::testing::AssertionSuccess();
  }
  void StopTone() { player_.Stop(); }

  // Records what the program plays (the speaker sink's monitor) from now on.
  ::testing::AssertionResult StartRecording() {
    recorder_.Stop();
    recording_ = folder_ / ("speaker-" + std::to_string(++recordings_) + ".raw");
    if (!recorder_.Start({TestPeers::FindProgram("parec"), "--device=" + std::string(kSpeakerSink) + ".monitor",
                          "--format=s16le", "--rate=" + std::to_string(kRate), "--channels=1", "--latency-msec=20",
                          recording_},
                         folder_.Path(), {"PULSE_SERVER=" + PulseServer()})) {
      return ::testing::AssertionFailure() << "no parec";
    }
    return ::testing::AssertionSuccess();
  }
  // The last `ms` of the recording (less when it is shorter).
  std::vector<int16_t> Recorded(int ms) const {
    std::string bytes;
    Platform::ReadWholeFile(recording_, bytes);
    const size_t count = bytes.size() / 2;
    const size_t wanted = std::min(count, static_cast<size_t>(ms) * kRate / 1000);
    std::vector<int16_t> samples(wanted);
    if (wanted > 0) std::memcpy(samples.data(), bytes.data() + 2 * (count - wanted), 2 * wanted);
    return samples;
  }

  // The loudest level of `hz` (dB of full scale, Goertzel over 100 ms
  // windows, half overlapping) in `samples`, so that bursts count at their
  // own level; -200 for silence.
  static double ToneDb(const std::vector<int16_t>& samples, double hz) {
    constexpr size_t kWindow = kRate / 10;
    double best = -200;
    for (size_t start = 0; start + kWindow <= samples.size(); start += kWindow / 2) {
      const double coefficient = 2 * std::cos(2 * M_PI * hz / kRate);
      double s1 = 0, s2 = 0;
      for (size_t i = start; i < start + kWindow; ++i) {
        const double s0 = samples[i] / 32768.0 + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
      }
      const double power = (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (kWindow * kWindow / 4.0);
      if (power > 0) best = std::max(best, 10 * std::log10(power));
    }
    return best;
  }
  // The level of everything in `samples` (dB of full scale, RMS).
  static double LevelDb(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (const int16_t value : samples) sum += (value / 32768.0) * (value / 32768.0);
    return samples.empty() || sum == 0 ? -200 : 10 * std::log10(sum / samples.size());
  }

  // A picture of `window` as the X server shows it (ffmpeg's X11 grab), PNG.
  ::testing::AssertionResult Screenshot(const std::string& window, const std::string& path) {
    std::string shell;
    if (Xdotool({"getwindowgeometry", "--shell", window}, &shell) != 0) return ::testing::AssertionFailure() << shell;
    auto value = [&](const std::string& name) {
      const size_t at = shell.find(name + "=");
      return at == std::string::npos ? std::string("0") : shell.substr(at + name.size() + 1, shell.find('\n', at) - at - name.size() - 1);
    };
    std::string output;
    const int status = TestPeers::RunCommand(
        {TestPeers::FindProgram("ffmpeg"), "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0",
         "-video_size", value("WIDTH") + "x" + value("HEIGHT"), "-i",
         display_ + "+" + value("X") + "," + value("Y"), "-frames:v", "1", path},
        &output);
    if (status != 0) return ::testing::AssertionFailure() << "ffmpeg: " << output;
    return ::testing::AssertionSuccess();
  }

  const CDemoService::SInfo& Info() const { return info_; }
  TestPeers::CPeerProcess& Demo() { return demo_; }
  const std::vector<std::string>& Environment() const { return environment_; }
  const std::string& Display() const { return display_; }
  std::string Folder() const { return folder_.Path(); }
  const std::string& PulseServer() const { return pulseServer_; }

 private:
  ::testing::AssertionResult StartX() {
    if (!x_.Start({TestPeers::FindProgram("Xvfb"), "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                   "1024x768x24"},
                  folder_.Path())) {
      return ::testing::AssertionFailure() << "no Xvfb";
    }
    // Xvfb writes the display's number on a line of its own once it accepts
    // clients (its warnings go to the same file).
    std::string number;
    const bool up = Platform::Eventually([&] {
      std::istringstream lines(x_.Output());
      for (std::string line; std::getline(lines, line) && lines.good();) {
        if (!line.empty() && std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          number = line;
          return true;
        }
      }
      return false;
    }, std::chrono::seconds(30));
    if (!up) return ::testing::AssertionFailure() << "Xvfb: " << x_.Output();
    display_ = ":" + number;
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult StartDemo(bool rememberDemoAccount) {
    const std::string infoFile = folder_ / "demo.info";
    if (!demo_.Start({ZORV_DEMOSERVICE_PROGRAM, "--address", TestPeers::PickLoopbackAddress(), "--info", infoFile,
                      rememberDemoAccount ? "--client-settings" : "--service-settings", "--no-vtp", "--events"},
                     folder_.Path(), environment_) ||
        !demo_.WaitForLine("ready", std::chrono::seconds(60))) {
      return ::testing::AssertionFailure() << "the demo service: " << demo_.Output();
    }
    std::string text, error;
    if (!Platform::ReadWholeFile(infoFile, text) || !CDemoService::ParseInfo(text, info_, &error)) {
      return ::testing::AssertionFailure() << "the demo service's info: " << error;
    }
    return ::testing::AssertionSuccess();
  }

  int Xdotool(std::vector<std::string> arguments, std::string* output) {
    arguments.insert(arguments.begin(), {TestPeers::FindProgram("env"), "DISPLAY=" + display_,
                                         TestPeers::FindProgram("xdotool")});
    return TestPeers::RunCommand(arguments, output);
  }
  ::testing::AssertionResult Run(const std::vector<std::string>& arguments) {
    std::string output;
    if (Xdotool(arguments, &output) != 0) return ::testing::AssertionFailure() << "xdotool: " << output;
    return ::testing::AssertionSuccess();
  }

  Platform::CTestTempFolder folder_;
  TestPeers::CPeerProcess x_;
  Audio::Testing::CPulseAudioTestServer pulse_;
  TestPeers::CPeerProcess demo_;
  TestPeers::CPeerProcess player_;
  TestPeers::CPeerProcess recorder_;
  CDemoService::SInfo info_;
  std::vector<std::string> environment_;
  std::string display_;
  std::string pulseServer_;
  std::string recording_;
  int recordings_ = 0;
};

}  // namespace Zorv::Tools::Testing
