/*
 * Runs both device classes against a fake sound system and a fake clock, so that playing time
 * passes only when a test advances it. The worker threads are real, though: helpers first wait
 * until a worker sleeps on the clock, then move it. A recorder serves as the callback and collects
 * messages under its own mutex, which the tests wait on or read once a blocking call has returned.
 */
#include "audio/devices/WaveDevices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "platform/Clock.h"

namespace Zorv::Audio {
namespace {

// What a device's callback reported, with the play position at each "done".
struct SRecorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SWaveHeader*> done;
  std::vector<uint32_t> positionAtDone;
  int opens = 0;
  int closes = 0;
  CWaveOutDevice* out = nullptr;
  CWaveInDevice* in = nullptr;  // when set, buffers go straight back in
  bool requeue = false;

  // Done arrives on the device's thread, Open and Close on the test's own. The position is read
  // first, before the recorder's mutex is taken, and stays 0 when out is not set.
  static void Callback(void* instance, EWaveMessage message, SWaveHeader* header) {
    auto* self = static_cast<SRecorder*>(instance);
    uint32_t position = 0;
    if (message == EWaveMessage::Done && self->out) self->out->GetPosition(position);
    std::lock_guard lock(self->mutex);
    if (message == EWaveMessage::Open) ++self->opens;
    if (message == EWaveMessage::Close) ++self->closes;
    if (message == EWaveMessage::Done) {
      self->done.push_back(header);
      self->positionAtDone.push_back(position);
    }
    self->changed.notify_all();
  }

  // The limit is in real seconds, so a lost callback fails the test instead of hanging it.
  bool WaitForDone(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return done.size() >= count; });
  }
  size_t DoneCount() {
    std::lock_guard lock(mutex);
    return done.size();
  }
};

class WaveDevicesTest : public ::testing::Test {
 protected:
  // Playback numbers follow this order: Speakers is 0 and Headset is 1. The default is the second
  // one, so a mapper that simply took the first device would be noticed.
  WaveDevicesTest() {
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Float32, 2, 48000}});
    sound_.AddDevice({"hs", "Headset", EDataFlow::Render, {ESampleType::Int16, 1, 16000}});
    sound_.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 8000}});
    sound_.SetDefault(EDataFlow::Render, "hs");
  }
  // The mixer lines are static state that outlives the fixture; without this, a muted line would
  // carry over into the next test.
  ~WaveDevicesTest() override { CAudioSessions::ResetForTest(); }

  // Moves the clock once a device thread waits on it.
  void Advance(uint64_t ms) {
    while (clock_.Waiters() == 0) std::this_thread::yield();
    // Moving the clock before the worker waits on it would let the time pass unnoticed, and the
    // worker would then sleep for its full span.
    clock_.Advance(ms);
  }
  // Moves the clock in steps of `ms` until `done`, at most `steps` times. A
  // device that has handed back its last buffer waits on its wake-up, not on
  // the clock, so `done` is asked again while waiting for a clock waiter.
  void AdvanceUntil(const std::function<bool()>& done, uint64_t ms, int steps) {
    for (int step = 0; step < steps && !done(); ++step) {
      while (clock_.Waiters() == 0) {
        if (done()) return;
        std::this_thread::yield();
      }
      clock_.Advance(ms);
    }
  }

  Platform::CFakeClock clock_;
  // Declared after clock_, so it is destroyed first and the override is gone before the clock it
  // points to. The sound system pair below follows the same order.
  Platform::CClockOverride useClock_{clock_};
  CFakeSoundSystem sound_;
  CSoundSystemOverride useSound_{sound_};
};

// The header points into the object's own samples, two bytes each, and the device keeps the
// header's address. A buffer must therefore stay where it is while queued, which is why the tests
// handle them by pointer.
struct SBuffer {
  std::vector<int16_t> samples;
  SWaveHeader header;
  explicit SBuffer(size_t count, int16_t value = 0) : samples(count, value) {
    header.data = reinterpret_cast<uint8_t*>(samples.data());
    header.bufferLength = static_cast<uint32_t>(count * 2);
  }
};

TEST_F(WaveDevicesTest, PlaybackHandsBuffersBackInOrderOnceTheyHaveBeenHeard) {
  // Declared before the device so that it outlives it: the device's destructor may still call
  // back.
  SRecorder recorder;
  CWaveOutDevice out;
  recorder.out = &out;
  const SPcmFormat format{ESampleType::Int16, 1, 8000};
  ASSERT_EQ(out.Open(kWaveMapper, format, &SRecorder::Callback, &recorder), kWaveOk);
  EXPECT_EQ(out.DeviceName(), "Headset");
  EXPECT_EQ(recorder.opens, 1);
  SBuffer a(160, 1000), b(160, 2000), c(160, 3000);  // 20 ms each
  for (SBuffer* buffer : {&a, &b, &c}) {
    ASSERT_EQ(out.Prepare(&buffer->header), kWaveOk);
    ASSERT_EQ(out.Write(&buffer->header), kWaveOk);
  }
  // The clock has not moved since the writes, so the first buffer cannot have been heard yet.
  EXPECT_EQ(out.Unprepare(&a.header), kWaveStillPlaying);
  EXPECT_EQ(out.Close(), kWaveStillPlaying);

  AdvanceUntil([&] { return recorder.DoneCount() >= 3; }, 5, 20);
  ASSERT_TRUE(recorder.WaitForDone(3));
  EXPECT_EQ(recorder.done, (std::vector<SWaveHeader*>{&a.header, &b.header, &c.header}));
  // 160 samples are 320 bytes, so the buffers may come back no earlier than at 320, 640 and 960
  // bytes.
  for (size_t i = 0; i < 3; ++i) EXPECT_GE(recorder.positionAtDone[i], 320 * (i + 1)) << i;
  EXPECT_TRUE(c.header.flags & kWaveHeaderDone);
  EXPECT_FALSE(c.header.flags & kWaveHeaderInQueue);
  uint32_t position = 0;
  ASSERT_EQ(out.GetPosition(position), kWaveOk);
  EXPECT_EQ(position, 960u);

  // The headset device plays at 16 kHz: each 8 kHz sample is held twice.
  // (One more step lets the last sample handed back reach the air.)
  clock_.Advance(5);
  const std::vector<float> air = sound_.Air("hs");
  size_t heard = 0;
  for (float value : air) heard += value != 0;
  // 480 samples held twice. The buffers contain no zeros, so counting nonzero values separates
  // them from silence.
  EXPECT_EQ(heard, 960u);
  EXPECT_EQ(out.Close(), kWaveOk);
  EXPECT_EQ(recorder.closes, 1);
}

TEST_F(WaveDevicesTest, LoopedBufferPlaysItsPassesAndResetHandsEverythingBack) {
  SRecorder recorder;
  CWaveOutDevice out;
  ASSERT_EQ(out.Open(0, {ESampleType::Int16, 1, 8000}, &SRecorder::Callback, &recorder), kWaveOk);
  EXPECT_EQ(out.DeviceName(), "Speakers");
  SBuffer looped(80, 500);  // 10 ms, three passes
  // Assigned before Prepare, because a plain assignment afterwards would wipe the prepared flag.
  looped.header.flags = kWaveHeaderBeginLoop | kWaveHeaderEndLoop;
  looped.header.loops = 3;
  ASSERT_EQ(out.Prepare(&looped.header), kWaveOk);
  ASSERT_EQ(out.Write(&looped.header), kWaveOk);
  AdvanceUntil([&] { return recorder.DoneCount() >= 1; }, 5, 20);
  ASSERT_TRUE(recorder.WaitForDone(1));
  uint32_t position = 0;
  ASSERT_EQ(out.GetPosition(position), kWaveOk);
  EXPECT_EQ(position, 480u);  // three passes of 160 bytes

  // The ring holds 100 ms, so even the first of these cannot be written completely and both are
  // still pending at the reset.
  SBuffer long1(8000), long2(8000);  // a second each: still queued at the reset
  for (SBuffer* buffer : {&long1, &long2}) {
    ASSERT_EQ(out.Prepare(&buffer->header), kWaveOk);
    ASSERT_EQ(out.Write(&buffer->header), kWaveOk);
  }
  Advance(10);
  ASSERT_EQ(out.Reset(), kWaveOk);
  // Read without waiting: Reset returns after the callbacks have run. One looped buffer and two
  // long ones make three.
  EXPECT_EQ(recorder.DoneCount(), 3u);
  ASSERT_EQ(out.GetPosition(position), kWaveOk);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(out.Close(), kWaveOk);
}

// A sample of 16384 is 0.5 of full scale, and each line at half halves it again: 0.25, then 0.125.
// The tolerance covers 32768 / 65535 being slightly more than a half, and rounding to 16 bits.
TEST_F(WaveDevicesTest, MixerLinesScaleAndMuteOurPlayback) {
  struct Case {
    const char* name;
    uint32_t master, wave;
    bool waveMuted;
    float expected;
  } cases[] = {
      {"full", 65535, 65535, false, 0.5f},
      {"master at half", 32768, 65535, false, 0.25f},
      {"both at half", 32768, 32768, false, 0.125f},
      {"wave muted", 65535, 65535, true, 0.0f},
  };
  for (const Case& c : cases) {
    // Lines are found by the device's name, and are set before the write because the gain is read
    // as each chunk is fed.
    CAudioSessions::SetLineVolume("Speakers", CAudioSessions::ELine::Master, c.master);
    CAudioSessions::SetLineVolume("Speakers", CAudioSessions::ELine::Wave, c.wave);
    CAudioSessions::SetLineMute("Speakers", CAudioSessions::ELine::Wave, c.waveMuted);
    SRecorder recorder;
    CWaveOutDevice out;
    ASSERT_EQ(out.Open(0, {ESampleType::Int16, 1, 48000}, &SRecorder::Callback, &recorder), kWaveOk);
    SBuffer buffer(480, 16384);
    // The fake keeps what earlier cases played, so the peak is taken only over samples added after
    // this point.
    const size_t before = sound_.Air("spk").size();
    ASSERT_EQ(out.Prepare(&buffer.header), kWaveOk);
    ASSERT_EQ(out.Write(&buffer.header), kWaveOk);
    AdvanceUntil([&] { return recorder.DoneCount() >= 1; }, 5, 20);
    ASSERT_TRUE(recorder.WaitForDone(1)) << c.name;
    const std::vector<float> air = sound_.Air("spk");
    float peak = 0;
    for (size_t i = before; i < air.size(); ++i) peak = std::max(peak, std::fabs(air[i]));
    EXPECT_NEAR(peak, c.expected, 0.001f) << c.name;
    EXPECT_EQ(out.Close(), kWaveOk);
  }
}

TEST_F(WaveDevicesTest, CaptureFillsQueuedBuffersAndStopReturnsThePartOne) {
  // The sign alternates from frame to frame at 0.25 of full scale, hence the check for a magnitude
  // of 8192 below.
  sound_.SetGenerator("mic", [](uint64_t frame, uint32_t) { return (frame % 2 ? 1 : -1) * 0.25f; });
  SRecorder recorder;
  CWaveInDevice in;
  ASSERT_EQ(in.Open(0, {ESampleType::Int16, 1, 8000}, &SRecorder::Callback, &recorder), kWaveOk);
  SBuffer a(160), b(160);
  for (SBuffer* buffer : {&a, &b}) {
    ASSERT_EQ(in.Prepare(&buffer->header), kWaveOk);
    ASSERT_EQ(in.AddBuffer(&buffer->header), kWaveOk);
  }
  ASSERT_EQ(in.Start(), kWaveOk);
  // 20 ms at 8000 Hz are 160 samples, exactly one buffer.
  Advance(20);
  ASSERT_TRUE(recorder.WaitForDone(1));
  EXPECT_EQ(recorder.done[0], &a.header);
  EXPECT_EQ(a.header.bytesRecorded, 320u);
  for (int16_t sample : a.samples) ASSERT_EQ(std::abs(sample), 8192);

  Advance(10);  // half of b
  while (clock_.Waiters() == 0) std::this_thread::yield();
  // Only half a period has arrived, so the worker has not read it yet; the 80 samples (at most 160
  // bytes) reach the buffer through the last read made when answering the stop.
  ASSERT_EQ(in.Stop(), kWaveOk);
  ASSERT_EQ(recorder.DoneCount(), 2u);
  EXPECT_EQ(recorder.done[1], &b.header);
  EXPECT_GT(b.header.bytesRecorded, 0u);
  EXPECT_LE(b.header.bytesRecorded, 160u);
  EXPECT_EQ(in.Close(), kWaveOk);
}

TEST_F(WaveDevicesTest, FailuresAnswerTheirCodes) {
  SRecorder recorder;
  CWaveOutDevice out;
  EXPECT_EQ(out.Open(7, {ESampleType::Int16, 1, 8000}, &SRecorder::Callback, &recorder), kWaveBadDeviceId);
  EXPECT_EQ(out.Open(0, {ESampleType::Int16, 6, 8000}, &SRecorder::Callback, &recorder), kWaveBadFormat);
  sound_.SetOpenError("spk", -EBUSY);
  EXPECT_EQ(out.Open(0, {ESampleType::Int16, 1, 8000}, &SRecorder::Callback, &recorder), kWaveAllocated);
  SBuffer buffer(160);
  // The header is not prepared either, so this also fixes the order of the checks: a closed device
  // is reported first, and the missing preparation once it is open.
  EXPECT_EQ(out.Write(&buffer.header), kWaveInvalidHandle);
  ASSERT_EQ(out.Open(1, {ESampleType::Int16, 1, 8000}, &SRecorder::Callback, &recorder), kWaveOk);
  EXPECT_EQ(out.Write(&buffer.header), kWaveUnprepared);
  EXPECT_EQ(out.Close(), kWaveOk);
  // The three failed opens above must not have called back.
  EXPECT_EQ(recorder.opens, 1);

  CWaveInDevice in;
  ASSERT_EQ(in.Open(kWaveMapper, {ESampleType::Int16, 1, 8000}, &SRecorder::Callback, &recorder), kWaveOk);
  ASSERT_EQ(in.Prepare(&buffer.header), kWaveOk);
  ASSERT_EQ(in.AddBuffer(&buffer.header), kWaveOk);
  ASSERT_EQ(in.Start(), kWaveOk);
  sound_.RemoveDevice("mic");
  SBuffer more(160);
  ASSERT_EQ(in.Prepare(&more.header), kWaveOk);
  // The capture thread notices the loss at once; buffers are refused from then on.
  uint32_t result = kWaveOk;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The first call may still be accepted, and later ones then answer kWaveStillPlaying until the
  // worker notices the loss. The deadline uses the real clock, since the fake one stands still
  // here.
  while ((result = in.AddBuffer(&more.header)) != kWaveNoDriver && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(result, kWaveNoDriver);
  // Needed even though the device is gone: the queued buffers come back this way, and Close would
  // refuse while they are held.
  EXPECT_EQ(in.Reset(), kWaveOk);
  EXPECT_EQ(in.Close(), kWaveOk);
  EXPECT_EQ(WaveErrorText(kWaveNoDriver), "The sound device stopped or is no longer present.");
}

}  // namespace
}  // namespace Zorv::Audio
