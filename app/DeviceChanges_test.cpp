// Sound devices that come and go: the stored names re-matched by their
// containment, what stops and what is saved, the calls moved;
// and a call whose headset is pulled out and plugged in again under another
// name, with the real voice engines on the fake sound system: the call moves
// to the re-matched device and its audio goes on both ways.
#include "app/DeviceChanges.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/DeviceWatch.h"
#include "audio/VoiceEngineTestSupport.h"
#include "audio/devices/AudioBackEnd.h"
#include "audio/devices/AudioDeviceList.h"
#include "platform/TestSupport.h"

namespace Zorv::App {
namespace {

using Audio::CAudioDeviceList;
using Audio::CFakeSoundSystem;
using Audio::EAudioBackEnd;
using Audio::EDataFlow;
using Log = std::vector<std::string>;

// Logs the host's calls as text, so that one comparison with a whole log checks what was called,
// in which order, and that no other logged call was made. Queries leave no line; tests set the
// public fields to choose their answers.
class CRecordingDeviceHost : public IDeviceChangesHost {
 public:
  SUserSettings& Settings() override { return settings; }
  void SaveSettings() override { log.push_back("save"); }
  void StopOutputPlayers() override { log.push_back("stop players"); }
  void StopRingPlayer() override { log.push_back("stop ring"); }
  void RestartRingback() override { log.push_back("ringback"); }
  void ChangeMixer(const std::string& output) override { log.push_back("mixer " + output); }
  bool IsEngineInitialised() override { return engineInitialised; }
  std::vector<int> ActiveCallIds() override { return calls; }
  bool IsCallInProgress(int callId) override { return inProgress.count(callId) != 0; }
  void SetCallDevices(const std::string& input, const std::string& output) override {
    log.push_back("calls " + input + " / " + output);
  }
  void ControlDevicesChanged() override {}
  void ControlCallDevices(int callId, const std::string& input, const std::string& output,
                          bool speakerphone) override {
    log.push_back("control " + std::to_string(callId) + " " + input + " / " + output + (speakerphone ? " SP" : ""));
  }
  void RefillDeviceLists() override { log.push_back("lists"); }

  SUserSettings settings;
  bool engineInitialised = true;
  std::vector<int> calls;
  std::set<int> inProgress;
  Log log;
};

// "USB Headset" is contained in two present names and the earlier one wins; "Built-in Audio Analog
// Stereo (2)" is the other direction, a stored name that contains a present one.
TEST(DeviceChanges, AVanishedNameGoesToTheFirstDeviceThatContainsItOrIsContainedInIt) {
  const std::vector<std::string> present = {"Built-in Audio Analog Stereo", "USB Headset Analog Stereo",
                                            "USB Headset Digital"};
  struct Case {
    const char* name;
    std::string stored;
    std::optional<std::string> expected;
  } cases[] = {
      {"a present name with words around the stored one", "USB Headset", "USB Headset Analog Stereo"},
      {"the stored name with words around a present one", "Built-in Audio Analog Stereo (2)",
       "Built-in Audio Analog Stereo"},
      {"no match either way", "Bluetooth Earbuds", std::nullopt},
      {"letter case counts", "usb headset", std::nullopt},
      {"the default device is no name to match", "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CDeviceChanges::Rematch(c.stored, present), c.expected) << c.name;
}

// Members are built in order and destroyed in reverse: each fake comes before the override that
// installs it, so the override is gone before its fake. The host likewise comes before the object
// that keeps a reference to it.
class DeviceChangesTest : public ::testing::Test {
 protected:
  DeviceChangesTest() {
    sound_.AddDevice({"mic", "Built-in Microphone", EDataFlow::Capture, {}});
    sound_.AddDevice({"headmic", "USB Headset Microphone", EDataFlow::Capture, {}});
    sound_.AddDevice({"spk", "Built-in Speakers", EDataFlow::Render, {}});
    sound_.AddDevice({"head", "USB Headset Earphones", EDataFlow::Render, {}});
  }
  // The body runs before the members are destroyed, so the sessions are reset while the fake sound
  // system is still installed.
  ~DeviceChangesTest() override { Audio::CAudioSessions::ResetForTest(); }

  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  Audio::CSoundSystemOverride useSound_{sound_};
  CRecordingDeviceHost host;
  CDeviceChanges changes{host};
};

TEST_F(DeviceChangesTest, NamesThatWentAreReplacedSavedAndTheCallsInProgressMove) {
  SUserSettings& s = host.settings;
  s.input = "USB Headset Microphone";
  s.output = "USB Headset Earphones";
  s.inputSpeakerPhone = "Built-in Microphone";
  s.outputSpeakerPhone = "";  // the default device
  s.ring = "USB Headset Earphones";
  // Call 3 is listed but not in progress, so no log line may name it.
  host.calls = {3, 5};
  host.inProgress = {5};

  // Nothing went: the devices are bound again and the calls told, nothing saved.
  changes.OnMultiMediaDeviceChange();
  EXPECT_EQ(host.log, (Log{"ringback", "mixer USB Headset Earphones",
                           "control 5 USB Headset Microphone / USB Headset Earphones",
                           "calls USB Headset Microphone / USB Headset Earphones", "lists"}));

  // The headset comes back on another port with longer names.
  host.log.clear();
  // RemoveDevice takes the id, the first field of AddDevice, while the settings hold the second,
  // the name. The ids change too, so the match has to go by name.
  sound_.RemoveDevice("headmic");
  sound_.RemoveDevice("head");
  sound_.AddDevice({"headmic2", "USB Headset Microphone Mono", EDataFlow::Capture, {}});
  sound_.AddDevice({"head2", "USB Headset Earphones Analog Stereo", EDataFlow::Render, {}});
  changes.OnMultiMediaDeviceChange();
  EXPECT_EQ(s.input, "USB Headset Microphone Mono");
  EXPECT_EQ(s.output, "USB Headset Earphones Analog Stereo");
  EXPECT_EQ(s.ring, "USB Headset Earphones") << "the ring device's name is kept";
  EXPECT_EQ(s.outputSpeakerPhone, "");
  // Output and ring went, so both kinds of player stop; a vanished input stops nothing. Two names
  // changed, yet "save" appears once, before the mixer and the calls get the new names.
  EXPECT_EQ(host.log, (Log{"stop players", "stop ring", "save", "ringback",
                           "mixer USB Headset Earphones Analog Stereo",
                           "control 5 USB Headset Microphone Mono / USB Headset Earphones Analog Stereo",
                           "calls USB Headset Microphone Mono / USB Headset Earphones Analog Stereo", "lists"}));
}

// The Bluetooth name matches no present device either way, so nothing changes and "save" is
// absent. It is not in use either: with the speakerphone on, mixer and call take the second pair.
TEST_F(DeviceChangesTest, NoMatchKeepsTheNameAndTheSpeakerphoneUsesItsOwnPair) {
  SUserSettings& s = host.settings;
  s.input = "Bluetooth Earbuds Microphone";
  s.output = "Built-in Speakers";
  s.inputSpeakerPhone = "Built-in Microphone";
  s.outputSpeakerPhone = "USB Headset Earphones";
  s.speakerPhone = true;
  host.calls = {2};
  host.inProgress = {2};
  changes.OnMultiMediaDeviceChange();
  EXPECT_EQ(s.input, "Bluetooth Earbuds Microphone");
  EXPECT_EQ(host.log, (Log{"ringback", "mixer USB Headset Earphones",
                           "control 2 Built-in Microphone / USB Headset Earphones SP",
                           "calls Built-in Microphone / USB Headset Earphones", "lists"}));

  // Before the engine runs only the sounds and the bars follow.
  host.log.clear();
  host.engineInitialised = false;
  changes.OnMultiMediaDeviceChange();
  EXPECT_EQ(host.log, (Log{"ringback", "mixer USB Headset Earphones"}));
}

TEST_F(DeviceChangesTest, TheWatchSeesDevicesComeAndGo) {
  CDeviceWatch watch;
  EXPECT_FALSE(watch.Changed());
  sound_.RemoveDevice("head");
  EXPECT_TRUE(watch.Changed());
  // Asking takes the change: after the one removal the answer is yes once, then no until something
  // else happens.
  EXPECT_FALSE(watch.Changed());
  sound_.AddDevice({"head", "USB Headset Earphones", EDataFlow::Render, {}});
  EXPECT_TRUE(watch.Changed());
  sound_.AddDevice({"mic2", "Webcam Microphone", EDataFlow::Capture, {}});
  EXPECT_TRUE(watch.Changed());
}

// The watch is told by the places it watches: a card's nodes in a folder
// that came after the start, and a configuration file by its name only.
TEST_F(DeviceChangesTest, TheWatchIsToldWhenACardOrTheConfigurationChanges) {
  Platform::CTestTempFolder dev, home;
  const std::string snd = dev.Path() + "/snd";
  // Each pair is a folder and the file names that count in it; an empty list lets any name count.
  // The folder snd does not exist yet, so its parent is watched for that one name.
  CDeviceWatch watch({{snd, {}}, {dev.Path(), {"snd"}}, {home.Path(), {".asoundrc"}}});
  ASSERT_GE(watch.Fd(), 0);
  EXPECT_FALSE(watch.TakeEvents());
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // TakeEvents is asked.
  const auto write = [](const std::string& path) { std::ofstream(path) << "pcm.!default plug\n"; };
  write(home.Path() + "/.bash_history");
  EXPECT_FALSE(watch.TakeEvents()) << "not ALSA's";
  write(home.Path() + "/.asoundrc");
  EXPECT_TRUE(watch.TakeEvents());
  std::filesystem::create_directory(snd);
  EXPECT_TRUE(watch.TakeEvents()) << "the first card's folder";
  // Seen only if the watch has taken up the folder snd since it appeared; the parent is watched
  // for nothing but the name snd.
  write(snd + "/pcmC0D0p");
  EXPECT_TRUE(watch.TakeEvents()) << "watched once it came";
  std::filesystem::remove(snd + "/pcmC0D0p");
  EXPECT_TRUE(watch.TakeEvents());
}

// ---- A call whose headset is pulled out

constexpr double kToneA = 700, kToneB = 1100;

// The window's side for one call of A's: its devices are A's voice engine's.
class CCallHost final : public CRecordingDeviceHost {
 public:
  explicit CCallHost(Audio::CVoiceEngine& engine) : engine_(engine) {}
  // Keeps the log line of the base class, then really moves A's engine. Names become ids here,
  // because the settings hold names and the engine takes ids.
  void SetCallDevices(const std::string& input, const std::string& output) override {
    CRecordingDeviceHost::SetCallDevices(input, output);
    std::string in = input, out = output;
    moved = engine_.ChangeDevice(CAudioDeviceList::Name2Id(CAudioDeviceList::kCapture, in),
                                 CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, out));
  }
  bool moved = false;

 private:
  Audio::CVoiceEngine& engine_;
};

// Two real voice engines joined back to back: what A sends is handed to B and the reverse. Their
// microphones carry tones of 700 and 1100 Hz, so the power at one frequency in a speaker's sound
// tells whose voice arrives there. The back end is a template parameter, so the same scenario runs
// on both.
template <EAudioBackEnd kBackEnd>
class PulledHeadsetTest : public ::testing::Test {
 protected:
  PulledHeadsetTest() {
    const Audio::SPcmFormat format{Audio::ESampleType::Float32, 2, 48000};
    sound_.AddDevice({"micA", "USB Headset Microphone", EDataFlow::Capture, format});
    sound_.AddDevice({"micB", "Microphone B", EDataFlow::Capture, format});
    sound_.AddDevice({"spkB", "Speakers B", EDataFlow::Render, format});
    sound_.AddDevice({"spkA", "USB Headset", EDataFlow::Render, format});
    sound_.SetGenerator("micA", CFakeSoundSystem::Tone(kToneA, 0.3));
    sound_.SetGenerator("micB", CFakeSoundSystem::Tone(kToneB, 0.3));
    a_.reserve = b_.reserve = 18;
    a_.forwardTo = &engineB_;
    b_.forwardTo = &engineA_;
    host_.settings.input = "USB Headset Microphone";
    host_.settings.output = "USB Headset";
    // The call has to be listed and in progress, or OnMultiMediaDeviceChange would not move it.
    host_.calls = {1};
    host_.inProgress = {1};
  }
  // Both engines stop before any member is destroyed, since each owner forwards to the other's
  // engine and one engine is destroyed before the other.
  ~PulledHeadsetTest() override {
    engineA_.StopAndShutdown();
    engineB_.StopAndShutdown();
    Audio::CAudioSessions::ResetForTest();
  }
  void Start() {
    using Audio::Testing::SEngineOwner;
    ASSERT_TRUE(engineA_.Init(nullptr, nullptr, nullptr, 18, 0, 0, 1, &a_, &SEngineOwner::OnEvent,
                              &SEngineOwner::OnFrame, false));
    ASSERT_TRUE(engineB_.Init(nullptr, nullptr, nullptr, 18, 0, 1, 0, &b_, &SEngineOwner::OnEvent,
                              &SEngineOwner::OnFrame, false));
    ASSERT_TRUE(engineA_.Start(1, &a_));
    ASSERT_TRUE(engineB_.Start(1, &b_));
    // Noise cancelling is built to remove steady sounds such as these tones, and echo cancelling
    // may alter them too; either could upset the measured power.
    for (Audio::CVoiceEngine* engine : {&engineA_, &engineB_}) {
      engine->SetNoiseCancellingOn(false);
      engine->SetEchoCancelerOn(false);
    }
  }
  void Run(uint64_t ms) {
    // Time passes in steps of 10 ms, rounded up: 600 gives 60 steps, 605 would give 61.
    for (uint64_t t = 0; t < ms; t += 10) ASSERT_TRUE(Audio::Testing::AdvanceAndQuiet(clock_, 10));
  }
  double Heard(const char* speaker, double tone) {
    const std::vector<float> air = sound_.Air(speaker);
    // 48 samples a millisecond times 400 ms is 19200 samples, taken from the end so that older
    // sound does not count. With less recorded, -200 fails the -20 threshold, and the start offset
    // below cannot go under zero.
    const size_t count = 48 * 400;
    if (air.size() < count) return -200;
    return Audio::Testing::TonePowerDb(air, air.size() - count, count, tone, 48000);
  }

  void PullAndPlugBack() {
    Start();
    Run(600);
    ASSERT_GT(Heard("spkA", kToneB), -20) << "A hears B on the headset";
    ASSERT_GT(Heard("spkB", kToneA), -20) << "B hears A's headset microphone";

    // Out; in again on another port, where the desktop names it longer.
    sound_.RemoveDevice("spkA");
    // The call runs on for 100 ms without its playback device. The handler is called only once the
    // new device is there, so "USB Headset" finds the longer name at the first try.
    Run(100);
    sound_.AddDevice({"spkA2", "USB Headset Analog Stereo", EDataFlow::Render, {Audio::ESampleType::Float32, 2, 48000}});
    changes_.OnMultiMediaDeviceChange();
    EXPECT_EQ(host_.settings.output, "USB Headset Analog Stereo");
    EXPECT_TRUE(host_.moved);
    EXPECT_EQ(sound_.OpenStreams("spkA2"), 1u);
    const size_t sent = a_.PayloadCount();
    // Twice the 400 ms that Heard looks at, so the measured sound is wholly from after the move.
    Run(800);
    EXPECT_GT(Heard("spkA2", kToneB), -20) << "A hears B on the headset's new device";
    EXPECT_GT(Heard("spkB", kToneA), -20) << "B still hears A";
    EXPECT_GT(a_.PayloadCount(), sent + 30) << "A keeps sending";
  }

  // Comes first so that the back end is chosen before the engines below are built.
  Audio::CAudioBackEndOverride backEnd_{kBackEnd};
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  Audio::CSoundSystemOverride useSound_{sound_};
  Audio::Testing::SEngineOwner a_, b_;
  Audio::CVoiceEngine engineA_, engineB_;
  CCallHost host_{engineA_};
  CDeviceChanges changes_{host_};
};

using PulledHeadsetOnBufferQueues = PulledHeadsetTest<EAudioBackEnd::BufferQueue>;
using PulledHeadsetOnCoreAudio = PulledHeadsetTest<EAudioBackEnd::CoreAudio>;

TEST_F(PulledHeadsetOnBufferQueues, TheCallMovesToTheRematchedDeviceAndGoesOn) { PullAndPlugBack(); }
TEST_F(PulledHeadsetOnCoreAudio, TheCallMovesToTheRematchedDeviceAndGoesOn) { PullAndPlugBack(); }

}  // namespace
}  // namespace Zorv::App
