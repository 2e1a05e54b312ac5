// The main window's sounds on the audio engine's fake sound system: the key
// tones are heard as their DTMF digits by an independent decoder
// (multimon-ng, the tone resampled to its rate by sox), and the ring, knock,
// ring-back and dialling sounds follow the calls as the window's handlers
// ask, each on its device, holding the device's mixer while they play.
#include "app/RingTones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <mutex>
#include <tuple>

#include "audio/computation/FakeDeviceTestSupport.h"
#include "audio/devices/AudioBackEnd.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "audio/devices/WaveOutMixer.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::App {
namespace {

using Audio::CFakeSoundSystem;
using Audio::CWaveOutMixer;
using Log = std::vector<std::string>;

constexpr uint32_t kEndMessage = 0x8000 + 16;

class CRecordingPoster final : public Audio::IWindowMessagePoster {
 public:
  CRecordingPoster() { Audio::SetWindowMessagePoster(this); }
  ~CRecordingPoster() { Audio::SetWindowMessagePoster(nullptr); }
  void PostWindowMessage(Audio::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t) override {
    std::lock_guard lock(mutex_);
    posts_.emplace_back(window, message, wParam);
  }
  std::vector<std::tuple<Audio::WindowHandle, uint32_t, uintptr_t>> Posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::tuple<Audio::WindowHandle, uint32_t, uintptr_t>> posts_;
};

class CFakeTonesHost final : public IRingTonesHost {
 public:
  std::string OutputDevice() override { return output; }
  std::string RingDevice() override { return ring; }
  bool PcSpeakerOn() override { return pcSpeaker; }
  int ConnectedOrHeldCalls() override { return connectedOrHeld; }
  int RingingInboundCalls() override { return ringingInbound; }
  void KnockRepetition(bool on) override {
    log.push_back(on ? "knock on" : "knock off");
    if (on && tones != nullptr) tones->PlayKnockOnce();
  }
  void PcSpeakerRinger(bool on) override { log.push_back(on ? "pc speaker on" : "pc speaker off"); }

  CRingTones* tones = nullptr;
  std::string output = "Speakers", ring = "Ring device";
  bool pcSpeaker = false;
  int connectedOrHeld = 0, ringingInbound = 0;
  Log log;
};

class RingTonesTest : public ::testing::Test {
 protected:
  RingTonesTest() {
    for (const auto& [id, name] : {std::pair{"spk", "Speakers"}, {"ring", "Ring device"}, {"head", "Headset"}}) {
      sound_.AddDevice({id, name, Audio::EDataFlow::Render, {Audio::ESampleType::Int16, 1, 8000}});
    }
    host.tones = &tones;
    // The window's initialisation learns the playback devices.
    CWaveOutMixer::RefreshWaveOutDevices();
  }
  ~RingTonesTest() override {
    Audio::CAudioSessions::ResetForTest();
    CWaveOutMixer::ForgetSharedForTest();
  }

  // Moves the devices' time on in steps of 10 ms until `done` holds (at
  // most a minute of it); after each step the device threads have done what
  // the time allowed.
  template <typename F>
  bool RunDevicesUntil(F done) {
    for (int step = 0; step < 6000; ++step) {
      if (done()) return true;
      if (!Audio::Testing::AdvanceAndQuiet(clock_, 10)) return false;
    }
    return done();
  }
  bool RunDevicesFor(uint64_t ms) {
    for (uint64_t done = 0; done < ms; done += 10) {
      if (!Audio::Testing::AdvanceAndQuiet(clock_, 10)) return false;
    }
    return true;
  }
  size_t Loud(const std::string& device) {
    size_t loud = 0;
    for (const float value : sound_.Air(device)) loud += std::fabs(value) > 0.01f ? 1 : 0;
    return loud;
  }
  // The digits an independent decoder hears in what the device played.
  std::string DecodeDtmf(const std::string& device) {
    const std::vector<float> air = sound_.Air(device);
    std::vector<int16_t> samples(air.size());
    for (size_t i = 0; i < air.size(); ++i) samples[i] = static_cast<int16_t>(std::lround(air[i] * 32767));
    const std::string raw8k = temp_.Path() + "/air-8k.raw", raw22k = temp_.Path() + "/air-22k.raw";
    std::ofstream(raw8k, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    std::string output;
    const auto sox = {TestPeers::FindProgram("sox"), std::string("-t"), std::string("raw"), std::string("-r"),
                      std::string("8000"), std::string("-e"), std::string("signed"), std::string("-b"),
                      std::string("16"), std::string("-c"), std::string("1"), raw8k, std::string("-t"),
                      std::string("raw"), std::string("-r"), std::string("22050"), raw22k};
    if (TestPeers::RunCommand(sox, &output) != 0) return "sox failed: " + output;
    if (TestPeers::RunCommand({TestPeers::FindProgram("multimon-ng"), "-q", "-a", "DTMF", "-t", "raw", raw22k},
                              &output) != 0) {
      return "multimon-ng failed: " + output;
    }
    std::string digits;
    const std::string mark = "DTMF: ";
    for (size_t at = output.find(mark); at != std::string::npos && at + mark.size() < output.size();
         at = output.find(mark, at + 1)) {
      digits += output[at + mark.size()];
    }
    return digits;
  }

  Platform::CTestTempFolder temp_;
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  Audio::CSoundSystemOverride useSound_{sound_};
  Audio::CAudioBackEndOverride bufferQueue_{Audio::EAudioBackEnd::BufferQueue};
  CRecordingPoster poster_;
  CFakeTonesHost host;
  CRingTones tones{host, Audio::WindowHandle{7}, kEndMessage};
};

TEST(RingTonesKeys, EveryKeyHasItsTwoQ23Frequencies) {
  struct Case {
    char key;
    uint32_t low, high;
  } cases[] = {{'1', 697, 1209}, {'5', 770, 1336}, {'9', 852, 1477}, {'*', 941, 1209},
               {'0', 941, 1336}, {'#', 941, 1477}, {'3', 697, 1477}, {'7', 852, 1209}};
  for (const Case& c : cases) {
    uint32_t low = 0, high = 0;
    ASSERT_TRUE(CRingTones::KeyFrequencies(c.key, low, high)) << c.key;
    EXPECT_EQ(low, c.low) << c.key;
    EXPECT_EQ(high, c.high) << c.key;
  }
  uint32_t low = 0, high = 0;
  for (const char other : {'A', '-', '+', '\0'}) EXPECT_FALSE(CRingTones::KeyFrequencies(other, low, high)) << other;
}

TEST_F(RingTonesTest, KeyTonesAreHeardAsTheirDigits) {
  const std::string typed = "159*0#";
  for (const char key : typed) {
    tones.PlayKeyTone(key);
    ASSERT_TRUE(RunDevicesFor(160));  // the tone and a pause after it
  }
  EXPECT_EQ(DecodeDtmf("spk"), typed);

  const size_t loud = Loud("spk");
  tones.PlayKeyTone('5');
  tones.PlayKeyTone('A');  // no tone of its own
  ASSERT_TRUE(RunDevicesFor(200));
  EXPECT_NEAR(static_cast<double>(Loud("spk") - loud), 800, 40) << "one 100-ms tone";
  EXPECT_EQ(Loud("ring"), 0u);
  EXPECT_TRUE(host.log.empty());
}

TEST_F(RingTonesTest, TheRingPlaysOnTheRingDeviceUntilNoInboundCallRings) {
  const int ringDevice = 1;
  host.ringingInbound = 1;
  host.pcSpeaker = true;
  tones.PlayRing(true);
  tones.PlayRing(true);  // a second call: the ring goes on, started once
  EXPECT_EQ(CWaveOutMixer::SharedUsers(ringDevice), 1u);
  ASSERT_TRUE(RunDevicesUntil([&] { return Loud("ring") > 8000 * 2; })) << "it loops past its 1.8 s";
  EXPECT_EQ(Loud("spk"), 0u);

  // One of two calls stops ringing, none is connected: the ring goes on.
  tones.PlayRing(false);
  EXPECT_EQ(CWaveOutMixer::SharedUsers(ringDevice), 1u);
  // The last one stops.
  host.ringingInbound = 0;
  tones.PlayRing(false);
  EXPECT_EQ(CWaveOutMixer::SharedUsers(ringDevice), 0u);
  const size_t heard = Loud("ring");
  ASSERT_TRUE(RunDevicesFor(100));
  EXPECT_EQ(Loud("ring"), heard) << "nothing rings after the stop";
  EXPECT_EQ(host.log, (Log{"pc speaker on", "pc speaker on", "knock off", "pc speaker off"}));
}

TEST_F(RingTonesTest, ACallDuringAConnectedCallKnocksInsteadOfRinging) {
  host.connectedOrHeld = 1;
  host.ringingInbound = 1;
  tones.PlayRing(true);
  ASSERT_TRUE(RunDevicesUntil([&] { return Loud("spk") > 1000; })) << "the knock plays on the output";
  EXPECT_EQ(Loud("ring"), 0u);
  EXPECT_EQ(host.log, (Log{"knock on"}));

  // Ringing while no call was connected, then one connects while another
  // still rings: the ring gives way to the knock.
  host.log.clear();
  host.connectedOrHeld = 0;
  host.ringingInbound = 2;
  tones.PlayRing(true);
  host.connectedOrHeld = 1;
  tones.PlayRing(false);
  EXPECT_EQ(CWaveOutMixer::SharedUsers(1), 0u);
  EXPECT_EQ(host.log, (Log{"pc speaker off", "knock on"}));
}

TEST_F(RingTonesTest, TheRingbackStartsOnceFollowsTheDeviceAndReleasesItsMixer) {
  tones.PlayRingback(true);
  tones.PlayRingback(true);
  EXPECT_EQ(CWaveOutMixer::SharedUsers(0), 1u);
  ASSERT_TRUE(RunDevicesUntil([&] { return Loud("spk") > 1000; }));

  // The output changes (a headset was chosen): the ring-back moves there.
  host.output = "Headset";
  tones.RestartRingback();
  EXPECT_EQ(CWaveOutMixer::SharedUsers(0), 0u);
  EXPECT_EQ(CWaveOutMixer::SharedUsers(2), 1u);
  const size_t onSpeakers = Loud("spk");
  ASSERT_TRUE(RunDevicesUntil([&] { return Loud("head") > 1000; }));
  EXPECT_EQ(Loud("spk"), onSpeakers);

  tones.PlayRingback(false);
  EXPECT_FALSE(tones.IsRingbackOn());
  EXPECT_EQ(CWaveOutMixer::SharedUsers(2), 0u);
  tones.RestartRingback();  // off: nothing starts
  EXPECT_EQ(CWaveOutMixer::SharedUsers(2), 0u);
}

TEST_F(RingTonesTest, TheDiallingSoundPostsItsEndWithTheDeviceWhoseMixerItHeld) {
  host.output = "Headset";
  tones.PlayDtmfToontjes();
  EXPECT_EQ(CWaveOutMixer::SharedUsers(2), 1u);
  ASSERT_TRUE(RunDevicesUntil([&] { return !poster_.Posts().empty(); }));
  EXPECT_EQ(poster_.Posts(), (std::vector<std::tuple<Audio::WindowHandle, uint32_t, uintptr_t>>{{7, kEndMessage, 2}}));
  EXPECT_GT(Loud("head"), 0u);
  tones.OnDtmfToonjesPlayerMessage(2);
  EXPECT_EQ(CWaveOutMixer::SharedUsers(2), 0u);
}

}  // namespace
}  // namespace Zorv::App
