/*
 * Drives audio devices through a fake sound system and a fake clock, so buffer levels, play
 * positions, capture times and measured rates can be compared with worked-out numbers without
 * hardware or real waiting. The fixture installs both fakes before a test body runs. Tests open a
 * device with Init, and those that use a stream then prepare it, move audio or session settings
 * through it and check what came back or reached the fake. Time is moved with Advance on the fake
 * clock. Session state outlives the devices, so the fixture resets it after each test.
 */
#include "audio/devices/WmAudioDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

#include "audio/devices/FakeSoundSystem.h"
#include "platform/Clock.h"

namespace Zorv::Audio {
namespace {

class CRecordingDevice final : public CWmAudioDevice {
 public:
  // Shutdown must run here, while the two overrides and the vectors still exist; in the base
  // destructor an event would find only pure virtual functions.
  ~CRecordingDevice() override { Shutdown(); }
  void OnSessionVolumeChanged(float volume, bool muted) override { volumes.push_back({volume, muted}); }
  void OnSessionDisconnected(EDisconnectReason reason) override { disconnects.push_back(reason); }

  std::vector<std::pair<float, bool>> volumes;
  std::vector<EDisconnectReason> disconnects;
};

// Differs from the context the devices use for their own volume changes, so a change made with it
// counts as someone else's.
constexpr SGuid kOtherContext{{9, 9, 9}};
// 52 characters long, so that a name cut to 31 characters ("Onboard High Definition Audio S")
// really loses its end.
const std::string kLongName = "Onboard High Definition Audio Speakers (front panel)";

class WmAudioDeviceTest : public ::testing::Test {
 protected:
  // The order counts: "long" is the second render endpoint, which the test of Init by index relies
  // on.
  WmAudioDeviceTest() {
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    sound_.AddDevice({"long", kLongName, EDataFlow::Render, {ESampleType::Int16, 1, 44100}});
    sound_.AddDevice({"mic", "USB Microphone", EDataFlow::Capture, {ESampleType::Int32, 1, 16000}});
  }
  // The destructor body runs before the members go, so the fakes are still installed during the
  // reset. Without it, a volume or mute set by one test could carry over into the next.
  ~WmAudioDeviceTest() override { CAudioSessions::ResetForTest(); }

  // 20 ms of a constant signal in the speaker's format.
  std::vector<float> Frame(float value) { return std::vector<float>(2 * 960, value); }

  // Each override is declared after the fake it is given. Members are destroyed in reverse, so an
  // override ends while its fake still exists.
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
  std::string error_;
};

// A name matches regardless of letter case and outer blanks, and also when cut to 31 characters,
// but only among endpoints of the requested direction.
TEST_F(WmAudioDeviceTest, InitFindsTheEndpointByItsName) {
  struct Case {
    const char* name;
    std::string wanted;
    EDataFlow flow;
    bool found;
    std::string error;
  } cases[] = {
      {"exact name", "Speakers", EDataFlow::Render, true, ""},
      {"other letter case", "sPEAKERS", EDataFlow::Render, true, ""},
      {"surrounding blanks", "  Speakers ", EDataFlow::Render, true, ""},
      {"name cut to 31 characters", kLongName.substr(0, 31), EDataFlow::Render, true, ""},
      {"capture endpoint", "USB Microphone", EDataFlow::Capture, true, ""},
      {"render name on the capture side", "Speakers", EDataFlow::Capture, false, "No matching device present"},
      {"unknown name", "Headset", EDataFlow::Render, false, "No matching device present"},
  };
  for (const Case& c : cases) {
    CRecordingDevice device;
    std::string error;
    EXPECT_EQ(device.Init(&kProgramAudioSession, c.wanted, c.flow, error), c.found) << c.name;
    EXPECT_EQ(device.IsOpen(), c.found) << c.name;
    // Also checked on success: Init must leave the caller's empty text alone when it finds the
    // endpoint.
    EXPECT_EQ(error, c.error) << c.name;
  }

  CRecordingDevice device;
  // The same object goes through several failed Inits before one succeeds, so a failure must leave
  // it ready for another try.
  EXPECT_FALSE(device.Init(nullptr, "Speakers", EDataFlow::Render, error_));
  EXPECT_EQ(error_, "You may not specify NULL as a service Guid value");
  EXPECT_FALSE(device.Init(&kProgramAudioSession, 5, EDataFlow::Render, error_));
  EXPECT_EQ(error_, "Specified wmDeviceNr 5 appears not present");
  ASSERT_TRUE(device.Init(&kProgramAudioSession, 1, EDataFlow::Render, error_));
  std::string name;
  EXPECT_TRUE(device.GetDeviceName(name, 255));
  EXPECT_EQ(name, kLongName);
  EXPECT_FALSE(device.GetDeviceName(name, kLongName.size()));  // no room for the terminator
  device.Shutdown();
  ASSERT_TRUE(device.GetDeviceName(name, 255));
  EXPECT_EQ(name, "<Device not available>");

  // The endpoint is still listed but refuses to open, so the text carries the negative error
  // number; EBUSY is 16 on Linux.
  sound_.SetOpenError("spk", -EBUSY);
  EXPECT_FALSE(device.Init(&kProgramAudioSession, "Speakers", EDataFlow::Render, error_));
  EXPECT_EQ(error_, "Could not retrieve client interface [-16]");
  // Replaces the fixture's sound system until the end of the test. Having no endpoints at all
  // gives a different text from having none that matches.
  CFakeSoundSystem empty;
  CSoundSystemOverride useEmpty(empty);
  EXPECT_FALSE(device.Init(&kProgramAudioSession, "Speakers", EDataFlow::Render, error_));
  EXPECT_EQ(error_, "No devices present");
}

TEST_F(WmAudioDeviceTest, RenderPendingBytesAndPositionFollowTheClock) {
  CRecordingDevice device;
  ASSERT_TRUE(device.Init(&kProgramAudioSession, "Speakers", EDataFlow::Render, error_));
  SPcmFormat mix;
  uint32_t latency = 0;
  ASSERT_TRUE(device.Play_Prepare(3000, mix, latency, error_)) << error_;
  EXPECT_EQ(mix, (SPcmFormat{ESampleType::Float32, 2, 48000}));
  EXPECT_EQ(latency, 10u);
  // Two channels of 4-byte float samples.
  const uint32_t frameBytes = 8;
  const std::vector<float> frame = Frame(0.25f);

  uint32_t taken = 0;
  // Starts as true so that the first write has to clear it.
  bool underrun = true;
  // Queues 5 * 960 = 4800 frames, or 100 ms. Writing before the start must not count as an
  // underrun, although nothing is playing yet.
  for (int i = 0; i < 5; ++i) {
    device.WritePlay(frame.data(), 960 * frameBytes, taken, underrun);
    EXPECT_EQ(taken, 960 * frameBytes);
    EXPECT_FALSE(underrun);
  }
  EXPECT_EQ(device.GetPendingPlayBytes(), 5 * 960 * frameBytes);
  EXPECT_EQ(device.GetPlayPosition(Now100ns()), 0u);  // nothing played before the start
  ASSERT_TRUE(device.Play_Start());
  const int64_t started = Now100ns();
  for (int ms = 5; ms <= 60; ms += 5) {
    clock_.Advance(5);
    // 48 frames play per millisecond: at 60 ms, 2880 frames are played and 1920 are pending. The
    // tolerance of 960 frames is 20 ms.
    const uint64_t expected = 48 * static_cast<uint64_t>(ms);
    EXPECT_NEAR(static_cast<double>(device.GetPendingPlayBytes()), (4800.0 - expected) * frameBytes, 960.0 * frameBytes);
    EXPECT_NEAR(static_cast<double>(device.GetPlayPosition(Now100ns())), static_cast<double>(expected), 960.0);
  }
  // A prediction 10 ms ahead of the last reading.
  EXPECT_NEAR(static_cast<double>(device.GetPlayPosition(Now100ns() + 100000)), 48.0 * 70, 960.0);
  EXPECT_EQ(started + 600000, Now100ns());

  // Only 40 ms were left in the queue, so the device runs dry. The next write reports that once;
  // the one after it finds fresh data queued and reports nothing.
  clock_.Advance(100);  // drained
  device.WritePlay(frame.data(), 960 * frameBytes, taken, underrun);
  EXPECT_TRUE(underrun);
  device.Play_Mute(true);
  device.WritePlay(frame.data(), 960 * frameBytes, taken, underrun);
  EXPECT_FALSE(underrun);
  // Just long enough to play the two 20 ms frames written since the underrun. The checks below
  // take 960 values per frame and look 100 values into each, away from the edges.
  clock_.Advance(40);
  const std::vector<float> air = sound_.Air("spk");
  ASSERT_GE(air.size(), 1920u);
  EXPECT_EQ(air[air.size() - 1920 + 100], 0.25f);  // the frame written after the underrun
  EXPECT_EQ(air[air.size() - 960 + 100], 0.0f);    // the muted one
  device.Play_Stop();
  // Stopping also clears the mute, so a later stream does not start silent.
  EXPECT_FALSE(device.IsPlayMuted());
}

TEST_F(WmAudioDeviceTest, MeasuredRatesShowTheDeviceClocksSkew) {
  // Skew is in parts per million: 48000 * 1.0005 = 48024 and 16000 * 0.999 = 15984, the rates
  // expected at the end.
  sound_.SetSkew("spk", 500);
  sound_.SetSkew("mic", -1000);
  CRecordingDevice speaker, microphone;
  ASSERT_TRUE(speaker.Init(&kProgramAudioSession, "Speakers", EDataFlow::Render, error_));
  ASSERT_TRUE(microphone.Init(&kProgramAudioSession, "USB Microphone", EDataFlow::Capture, error_));
  SPcmFormat mix;
  uint32_t latency;
  ASSERT_TRUE(speaker.Play_Prepare(3000, mix, latency, error_));
  ASSERT_TRUE(microphone.Record_Prepare(20, 3000, mix, error_));
  double measured = 0;
  uint32_t nominal = 0;
  EXPECT_FALSE(speaker.GetPlayRate(measured, nominal));
  EXPECT_FALSE(microphone.GetRecordRate(measured, nominal));
  ASSERT_TRUE(microphone.Record_Start());
  const std::vector<float> frame = Frame(0.1f);
  uint32_t taken;
  bool underrun;
  // Two frames give a 40 ms cushion. The fast speaker clock uses up about 7 ms of it over 14 s, so
  // the stream does not run dry.
  speaker.WritePlay(frame.data(), 960 * 8, taken, underrun);
  speaker.WritePlay(frame.data(), 960 * 8, taken, underrun);
  ASSERT_TRUE(speaker.Play_Start());
  // 14 s of a call: one frame in and one read per 20 ms.
  for (int i = 0; i < 700; ++i) {
    clock_.Advance(20);
    speaker.WritePlay(frame.data(), 960 * 8, taken, underrun);
    speaker.GetPlayPosition(Now100ns());
    const uint8_t* data;
    uint32_t bytes;
    int64_t time;
    while (microphone.ReadRecord(data, bytes, time)) {
    }
    if (i == 300) {  // 6 s: references taken, spans still below 10 s
      // The call already succeeds here, but a measured rate of 0 means that there is no usable
      // measurement yet; the nominal rate is valid.
      ASSERT_TRUE(speaker.GetPlayRate(measured, nominal));
      EXPECT_EQ(measured, 0.0);
      EXPECT_EQ(nominal, 48000u);
    }
  }
  ASSERT_TRUE(speaker.GetPlayRate(measured, nominal));
  EXPECT_NEAR(measured, 48024.0, 2.0);
  ASSERT_TRUE(microphone.GetRecordRate(measured, nominal));
  EXPECT_NEAR(measured, 15984.0, 2.0);
  EXPECT_EQ(nominal, 16000u);
}

TEST_F(WmAudioDeviceTest, CapturePeriodsCarryTheCaptureTimeOfTheirFirstFrame) {
  sound_.SetGenerator("mic", CFakeSoundSystem::Tone(500, 0.5));
  CRecordingDevice device;
  ASSERT_TRUE(device.Init(&kProgramAudioSession, "USB Microphone", EDataFlow::Capture, error_));
  SPcmFormat mix;
  // Periods of 15 ms on 10 ms device packets: most periods start inside a packet.
  ASSERT_TRUE(device.Record_Prepare(15, 3000, mix, error_));
  EXPECT_EQ(mix, (SPcmFormat{ESampleType::Int32, 1, 16000}));
  ASSERT_TRUE(device.Record_Start());
  const int64_t started = Now100ns();
  std::vector<int64_t> stamps;
  // 60 steps of 5 ms make 300 ms. A period is 240 frames, or 960 bytes, while a packet holds 160,
  // so the second period starts 80 frames into the second packet and its stamp must be 10 ms + 5
  // ms after the start.
  for (int step = 0; step < 60; ++step) {
    clock_.Advance(5);
    const uint8_t* data;
    uint32_t bytes;
    int64_t time;
    while (device.ReadRecord(data, bytes, time)) {
      EXPECT_EQ(bytes, 240u * 4);
      stamps.push_back(time);
    }
  }
  ASSERT_EQ(stamps.size(), 20u);  // 300 ms of 15 ms periods
  for (size_t i = 0; i < stamps.size(); ++i)
    EXPECT_EQ(stamps[i], started + static_cast<int64_t>(i) * 150000) << i;

  // Without a measured time a period is stamped one period after the last.
  sound_.SetCaptureTimeError("mic", true);
  // After 315 ms only 31 whole packets, 310 ms, have arrived, which is 10 ms beyond the last
  // period; the loop below waits for the rest.
  clock_.Advance(15);
  const uint8_t* data;
  uint32_t bytes;
  int64_t time = 0;
  while (!device.ReadRecord(data, bytes, time)) clock_.Advance(5);
  // The twentieth stamp lies 285 ms after the start, so this one must be at 300 ms.
  EXPECT_EQ(time, stamps.back() + 150000);
}

TEST_F(WmAudioDeviceTest, SessionVolumeIsAppliedAndOnlyOthersChangesAreReported) {
  CRecordingDevice speaker, second;
  ASSERT_TRUE(speaker.Init(&kProgramAudioSession, "Speakers", EDataFlow::Render, error_));
  ASSERT_TRUE(second.Init(&kProgramAudioSession, "Speakers", EDataFlow::Render, error_));
  float volume = 0;
  EXPECT_FALSE(speaker.SetVolume(0.5f));  // no session volume before the stream is prepared
  SPcmFormat mix;
  uint32_t latency;
  ASSERT_TRUE(speaker.Play_Prepare(1000, mix, latency, error_));
  ASSERT_TRUE(second.Play_Prepare(1000, mix, latency, error_));

  ASSERT_TRUE(speaker.SetVolume(0.5f));
  ASSERT_TRUE(second.GetVolume(volume));
  EXPECT_EQ(volume, 0.5f);
  EXPECT_TRUE(speaker.volumes.empty());
  EXPECT_TRUE(second.volumes.empty());  // the program's own change
  // Has to equal the key the devices joined with, made of session, direction and endpoint name, or
  // the change would go to another session.
  const SSessionKey key{kProgramAudioSession, EDataFlow::Render, "Speakers"};
  CAudioSessions::SetVolume(key, 0.8f, &kOtherContext);  // the desktop's mixer
  ASSERT_EQ(speaker.volumes.size(), 1u);
  EXPECT_EQ(speaker.volumes[0], (std::pair<float, bool>{0.8f, false}));
  // Unlike SetVolume above, a mute set through one device is reported to the other, together with
  // the current volume. It is the second entry, after the 0.8 change.
  ASSERT_TRUE(speaker.SetMute(true));
  ASSERT_EQ(second.volumes.size(), 2u);
  EXPECT_EQ(second.volumes[1], (std::pair<float, bool>{0.8f, true}));
  bool muted = false;
  ASSERT_TRUE(second.IsMuted(muted));
  EXPECT_TRUE(muted);

  // Muting has to go first, or the output would be silent whatever the volume.
  ASSERT_TRUE(speaker.SetMute(false));
  CAudioSessions::SetVolume(key, 0.5f, &kOtherContext);
  const std::vector<float> frame = Frame(0.5f);
  uint32_t taken;
  bool underrun;
  speaker.WritePlay(frame.data(), 960 * 8, taken, underrun);
  ASSERT_TRUE(speaker.Play_Start());
  // Stops halfway through the 20 ms frame, so the last value played is signal: 0.5 * 0.5 = 0.25.
  clock_.Advance(10);
  EXPECT_EQ(sound_.Air("spk").back(), 0.25f);
}

TEST_F(WmAudioDeviceTest, BrokenStreamTellsTheSessionOnce) {
  CRecordingDevice speaker;
  ASSERT_TRUE(speaker.Init(&kProgramAudioSession, "Speakers", EDataFlow::Render, error_));
  SPcmFormat mix;
  uint32_t latency;
  ASSERT_TRUE(speaker.Play_Prepare(1000, mix, latency, error_));
  // Changing the format after the stream was prepared breaks it. The device finds out when it next
  // uses the stream, here in the first write.
  sound_.ChangeFormat("spk", {ESampleType::Int16, 2, 44100});
  const std::vector<float> frame = Frame(0.5f);
  uint32_t taken;
  bool underrun;
  speaker.WritePlay(frame.data(), 960 * 8, taken, underrun);
  // Meets the same broken stream again and must not cause a second report. Neither write may leave
  // bytes pending, as nothing will play them.
  speaker.WritePlay(frame.data(), 960 * 8, taken, underrun);
  EXPECT_EQ(speaker.GetPendingPlayBytes(), 0u);
  EXPECT_EQ(speaker.disconnects, std::vector<EDisconnectReason>{EDisconnectReason::FormatChanged});
}

}  // namespace
}  // namespace Zorv::Audio
