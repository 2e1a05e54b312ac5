/*
 * Checks the simulated sound system by exact numbers: the tests open streams on 8 kHz mono
 * devices, start them, advance a fake clock and compare frame counts, positions, times and samples
 * with values worked out by hand. Played frames are read back from the render device's air,
 * captured ones come from a generator or through the echo path. Time stands still between two
 * advances, so one millisecond is 8 frames and results do not depend on the machine's speed. Only
 * the last test starts real threads, to see a stream's Wait sleep and wake.
 */
#include "audio/devices/FakeSoundSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <thread>

#include "platform/Clock.h"

namespace Zorv::Audio {
namespace {

class FakeSoundSystemTest : public ::testing::Test {
 protected:
  FakeSoundSystemTest() {
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Int16, 1, 8000}});
    sound_.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 8000}});
  }

  // Passing no wanted format gives the stream the device's own, so the tests can exchange plain
  // int16_t mono buffers with it. The defaults are a period of 10 ms (80 frames) and a buffer of
  // one second.
  std::unique_ptr<IPcmStream> OpenStream(const std::string& id, EDataFlow flow, uint32_t period = 80,
                                         uint32_t buffer = 8000) {
    std::unique_ptr<IPcmStream> stream;
    std::string error;
    EXPECT_EQ(sound_.Open(id, flow, nullptr, stream, error), 0) << error;
    EXPECT_EQ(stream->Configure(period, buffer), 0);
    return stream;
  }

  // The order of these members matters: the override is in place before the sound system is built
  // and its devices are added, and it goes away after the system does, so the devices run on the
  // fake clock for their whole life.
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
};

TEST_F(FakeSoundSystemTest, RenderStreamPlaysItsFramesAtTheDeviceRateThenSilence) {
  auto stream = OpenStream("spk", EDataFlow::Render);
  std::vector<int16_t> frames(160);
  // The samples run from 100 to 16000 in steps of 100, all different and none zero, so a shift by
  // one frame or a gap of silence would show.
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(100 * (i + 1));
  ASSERT_EQ(stream->Write(frames.data(), 160), 160);
  // The device keeps air from the moment it is added, not from the stream's start, so the stream's
  // frames are looked up in the air relative to this count.
  const uint64_t start = sound_.DeviceFrames("spk");
  ASSERT_EQ(stream->Start(), 0);

  clock_.Advance(10);  // 80 frames at 8 kHz
  uint32_t queued = 0;
  uint64_t played = 0;
  int64_t time = 0;
  ASSERT_EQ(stream->Queued(queued), 0);
  ASSERT_EQ(stream->Position(played, time), 0);
  EXPECT_EQ(queued, 80u);
  EXPECT_EQ(played, 80u);
  EXPECT_EQ(time, Now100ns());

  // 40 ms have now passed, which is 320 device frames, but only 160 were written. The stream's
  // position stops at 160, because silence after the queue runs dry is not counted as played,
  // while the air goes on growing.
  clock_.Advance(30);  // runs dry after 10 ms more
  ASSERT_EQ(stream->Queued(queued), 0);
  ASSERT_EQ(stream->Position(played, time), 0);
  EXPECT_EQ(queued, 0u);
  EXPECT_EQ(played, 160u);
  const std::vector<float> air = sound_.Air("spk");
  ASSERT_EQ(air.size(), start + 320);
  for (size_t i = 0; i < 160; ++i) ASSERT_FLOAT_EQ(air[start + i], frames[i] / 32768.0f) << i;
  for (size_t i = 160; i < 320; ++i) ASSERT_EQ(air[start + i], 0.0f) << i;
}

TEST_F(FakeSoundSystemTest, CapturePacketsCarryPositionAndCaptureTime) {
  // The value tells which frame it came from, modulo 100, and stays below 0.1 so that it cannot
  // clip.
  sound_.SetGenerator("mic", [](uint64_t frame, uint32_t) { return static_cast<float>(frame % 100) / 1000.0f; });
  auto stream = OpenStream("mic", EDataFlow::Capture);
  const uint64_t firstFrame = sound_.DeviceFrames("mic");
  const int64_t started = Now100ns();
  ASSERT_EQ(stream->Start(), 0);
  clock_.Advance(25);  // 200 frames

  // The buffer holds fewer than the 200 captured frames, so they come out as 150, then 50, then
  // none. An empty read still returns 0 and reports no frames instead of an error.
  std::vector<int16_t> data(150);
  SCapturePacket packet;
  ASSERT_EQ(stream->Read(data.data(), 150, packet), 0);
  EXPECT_EQ(packet.frames, 150u);
  EXPECT_EQ(packet.devicePosition, 0u);
  EXPECT_EQ(packet.time100ns, started);
  // The generator counts the device's frames, not the stream's, hence firstFrame. With firstFrame
  // at 0 the sample is 0.007 * 32768 = 229.4, rounded to 229.
  EXPECT_EQ(data[7], static_cast<int16_t>(std::lround((firstFrame + 7) % 100 / 1000.0 * 32768)));
  ASSERT_EQ(stream->Read(data.data(), 150, packet), 0);
  EXPECT_EQ(packet.frames, 50u);
  EXPECT_EQ(packet.devicePosition, 150u);
  // A packet's time is that of its first frame. Times count units of 100 ns, so a frame lasts 1250
  // of them and frame 150 lies 18.75 ms after the start.
  EXPECT_EQ(packet.time100ns, started + 150 * 1250);  // 125 us per frame
  ASSERT_EQ(stream->Read(data.data(), 150, packet), 0);
  EXPECT_EQ(packet.frames, 0u);
}

// Ten seconds make the skews come out in whole frames: 1000 ppm of 80000 adds 80, and 500 ppm
// takes away 40.
TEST_F(FakeSoundSystemTest, SkewedDeviceClockRunsFasterOrSlower) {
  struct Case {
    const char* name;
    double ppm;
    uint64_t framesIn10s;
  } cases[] = {
      {"nominal", 0, 80000},
      {"fast by 1000 ppm", 1000, 80080},
      {"slow by 500 ppm", -500, 79960},
  };
  for (const Case& c : cases) {
    const std::string id = std::string("spk-") + c.name;
    sound_.AddDevice({id, c.name, EDataFlow::Render, {ESampleType::Int16, 1, 8000}, c.ppm});
    const uint64_t before = sound_.DeviceFrames(id);
    clock_.Advance(10000);
    EXPECT_EQ(sound_.DeviceFrames(id) - before, c.framesIn10s) << c.name;
  }
}

TEST_F(FakeSoundSystemTest, EchoPathAddsTheDelayedConvolvedAirToTheCapture) {
  // At 8 kHz the 5 ms delay is 40 frames. The pulse of 0.5 comes back as 0.5 * 0.5 = 0.25, which
  // is 8192 in Int16, and then as 0.5 * 0.25 = 0.125, which is 4096.
  sound_.SetEcho("spk", "mic", 5.0, {0.5f, 0.25f});
  auto render = OpenStream("spk", EDataFlow::Render);
  auto capture = OpenStream("mic", EDataFlow::Capture);
  std::vector<int16_t> pulse(8, 0);
  pulse[0] = 16384;  // 0.5
  ASSERT_EQ(capture->Start(), 0);
  ASSERT_EQ(render->Write(pulse.data(), 8), 8);
  ASSERT_EQ(render->Start(), 0);
  clock_.Advance(20);

  std::vector<int16_t> heard(160);
  SCapturePacket packet;
  ASSERT_EQ(capture->Read(heard.data(), 160, packet), 0);
  ASSERT_EQ(packet.frames, 160u);
  // The pulse went out with the first frame after the start; it comes back
  // 5 ms (40 frames) later, then its second tap one frame after that.
  std::vector<size_t> nonZero;
  for (size_t i = 0; i < heard.size(); ++i)
    if (heard[i] != 0) nonZero.push_back(i);
  ASSERT_EQ(nonZero.size(), 2u);
  EXPECT_EQ(nonZero[1], nonZero[0] + 1);
  // One frame of tolerance leaves room for rounding when the delay is turned into a frame number.
  EXPECT_NEAR(static_cast<double>(nonZero[0]), 40.0, 1.0);
  EXPECT_EQ(heard[nonZero[0]], 8192);
  EXPECT_EQ(heard[nonZero[1]], 4096);
}

// A device that runs for long lets go of its oldest air under a limit:
// what it keeps is the newest, counted from AirStart, and the echo path
// still finds the air it needs.
TEST_F(FakeSoundSystemTest, AirLimitKeepsTheNewestAirAndTheEchoPath) {
  sound_.SetAirLimit("spk", 800);  // 100 ms at 8 kHz
  sound_.SetEcho("spk", "mic", 5.0, {0.5f});
  // One second runs 8000 frames through the device, ten times the limit, so old air has to be
  // dropped before the streams open.
  clock_.Advance(1000);
  std::vector<float> air = sound_.Air("spk");
  EXPECT_GE(air.size(), 800u);
  EXPECT_LT(air.size(), 1600u);
  EXPECT_EQ(sound_.AirStart("spk") + air.size(), sound_.DeviceFrames("spk"));

  auto render = OpenStream("spk", EDataFlow::Render);
  auto capture = OpenStream("mic", EDataFlow::Capture);
  std::vector<int16_t> pulse(8, 0);
  pulse[0] = 16384;  // 0.5
  ASSERT_EQ(capture->Start(), 0);
  ASSERT_EQ(render->Write(pulse.data(), 8), 8);
  // This is an absolute frame number and stays valid when old air is dropped. The index into the
  // returned air is this number less AirStart.
  const uint64_t start = sound_.DeviceFrames("spk");
  ASSERT_EQ(render->Start(), 0);
  clock_.Advance(20);
  std::vector<int16_t> heard(160);
  SCapturePacket packet;
  ASSERT_EQ(capture->Read(heard.data(), 160, packet), 0);
  size_t echoes = 0;
  for (int16_t sample : heard) echoes += sample == 8192 ? 1 : 0;
  EXPECT_EQ(echoes, 1u);

  air = sound_.Air("spk");
  const uint64_t first = sound_.AirStart("spk");
  ASSERT_GE(start, first);
  ASSERT_LT(start - first, air.size());
  EXPECT_FLOAT_EQ(air[start - first], 0.5f);

  // Only the newest frames, with the frame the first of them was: the
  // pulse among them at the same frame; more than is kept gives all of it.
  uint64_t tailStart = 0;
  // The pulse went out 20 ms ago, 160 frames back, so the newest 200 frames still hold it, at
  // index 40.
  const std::vector<float> tail = sound_.Air("spk", &tailStart, 200);
  ASSERT_EQ(tail.size(), 200u);
  EXPECT_EQ(tailStart + 200, sound_.DeviceFrames("spk"));
  ASSERT_GE(start, tailStart);
  ASSERT_LT(start - tailStart, 200u);
  EXPECT_FLOAT_EQ(tail[start - tailStart], 0.5f);
  uint64_t allStart = 0;
  // The clock has not moved since the last copy, so asking for more than is kept must give exactly
  // the same air and the same first frame.
  EXPECT_EQ(sound_.Air("spk", &allStart, 1u << 20), air);
  EXPECT_EQ(allStart, first);
}

TEST_F(FakeSoundSystemTest, StreamsBreakOnFormatChangeAndRemovalAndOpenFailsOnDemand) {
  auto render = OpenStream("spk", EDataFlow::Render);
  auto capture = OpenStream("mic", EDataFlow::Capture);
  sound_.ChangeFormat("spk", {ESampleType::Float32, 2, 44100});
  sound_.RemoveDevice("mic");
  uint32_t frames = 0;
  EXPECT_EQ(render->Queued(frames), -ESTRPIPE);
  EXPECT_EQ(capture->Available(frames), -ENODEV);
  // Nothing advances the fake clock here, so a broken stream has to answer at once; a Wait that
  // slept through its timeout would never return.
  EXPECT_EQ(render->Wait(1, 1000), -ESTRPIPE);

  std::unique_ptr<IPcmStream> reopened;
  std::string error;
  ASSERT_EQ(sound_.Open("spk", EDataFlow::Render, nullptr, reopened, error), 0);
  EXPECT_EQ(reopened->Format(), (SPcmFormat{ESampleType::Float32, 2, 44100}));
  // A removed device is unknown to a new Open, which answers -ENOENT, while a stream that was open
  // on it gets -ENODEV.
  EXPECT_EQ(sound_.Open("mic", EDataFlow::Capture, nullptr, reopened, error), -ENOENT);
  sound_.SetOpenError("spk", -EBUSY);
  EXPECT_EQ(sound_.Open("spk", EDataFlow::Render, nullptr, reopened, error), -EBUSY);
  EXPECT_EQ(error, sound_.ErrorText(-EBUSY));
}

TEST_F(FakeSoundSystemTest, StreamInAnotherFormatIsConvertedToTheDevices) {
  sound_.SetGenerator("mic", CFakeSoundSystem::Tone(400, 0.5));
  std::unique_ptr<IPcmStream> stream;
  std::string error;
  // Sample type, channel count and rate all differ from the microphone's Int16, mono, 8 kHz, so
  // each kind of conversion takes part.
  const SPcmFormat wanted{ESampleType::Float32, 2, 16000};
  ASSERT_EQ(sound_.Open("mic", EDataFlow::Capture, &wanted, stream, error), 0);
  ASSERT_EQ(stream->Configure(320, 16000), 0);
  ASSERT_EQ(stream->Start(), 0);
  clock_.Advance(100);
  uint32_t available = 0;
  ASSERT_EQ(stream->Available(available), 0);
  EXPECT_EQ(available, 1600u);  // 100 ms at the stream's rate
  std::vector<float> data(2 * 1600);
  SCapturePacket packet;
  ASSERT_EQ(stream->Read(data.data(), 1600, packet), 0);
  float peak = 0;
  for (size_t i = 0; i < data.size(); i += 2) {
    // Both channels come from the single channel of the device and must be equal, so the peak is
    // taken from the left one alone.
    ASSERT_EQ(data[i], data[i + 1]);
    peak = std::max(peak, std::fabs(data[i]));
  }
  // The tolerance allows for rounding to Int16 and for the change of rate.
  EXPECT_NEAR(peak, 0.5f, 0.01f);
}

TEST_F(FakeSoundSystemTest, WaitReturnsWhenTheClockBringsEnoughFramesOrOnInterrupt) {
  auto stream = OpenStream("mic", EDataFlow::Capture, 160, 8000);
  ASSERT_EQ(stream->Start(), 0);
  int result = -1;
  std::thread waiter([&] { result = stream->Wait(160, Platform::kInfinite); });
  while (clock_.Waiters() == 0) std::this_thread::yield();
  // The loop above lets the thread fall asleep first; otherwise Wait could find the frames already
  // there and never sleep. 20 ms bring exactly the 160 frames it waits for.
  clock_.Advance(20);
  waiter.join();
  EXPECT_EQ(result, 1);

  // Taking all 160 frames out leaves nothing available, so the second Wait has to sleep again.
  std::vector<int16_t> data(160);
  SCapturePacket packet;
  ASSERT_EQ(stream->Read(data.data(), 160, packet), 0);
  std::thread interrupted([&] { result = stream->Wait(160, Platform::kInfinite); });
  while (clock_.Waiters() == 0) std::this_thread::yield();
  // The clock stands still from here on, so only the interrupt can end the wait. Its result of 0
  // tells it from the 1 of enough frames.
  stream->Interrupt();
  interrupted.join();
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace Zorv::Audio
