/*
 * Checks the conference speaker's buffer with frames whose sample values identify them, so that
 * lost, repeated or reordered audio shows up as a wrong number and silence as 0. The fixture gives
 * each test a buffer of five frames and records what the listener is told. One test drives the
 * stream rate estimator through a fake clock, and the last runs a writer and a reader on separate
 * threads.
 */
#include "audio/jitter/Speaker_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/jitter/StreamRateEstimator.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"
#include "platform/Clock.h"

namespace Zorv::Audio {
namespace {

using VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace;

constexpr int kRate = 16000;
constexpr uint32_t kFrameBytes = 640;  // 20 ms
// 100 ms at 32 bytes per ms, or five frames. It has to agree with the history length passed to
// Init in SetUp and in the thread test.
constexpr uint32_t kHistoryBytes = 3200;

// Frame k holds the value k + 1 in every sample.
std::vector<int16_t> Frame(int k) { return std::vector<int16_t>(kFrameBytes / 2, static_cast<int16_t>(k + 1)); }

class SpeakerBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(buffer_.Init(this, &SpeakerBufferTest::Notified, kRate, 100, 20, 20, 160));
  }
  // Static because the listener is a plain function pointer; the fixture comes back through the
  // context pointer that SetUp passes as `this`.
  static void Notified(void* listener, uint32_t bytes) {
    static_cast<SpeakerBufferTest*>(listener)->notified_.push_back(bytes);
  }
  std::vector<uint32_t> notified_;
  CSpeaker_buffer buffer_;
};

TEST_F(SpeakerBufferTest, FramesComeBackInOrderAcrossTheRingsEnd) {
  // Reads of 3/4 of a frame keep crossing the history's end in both forms.
  std::vector<int16_t> expected;
  std::vector<int16_t> got;
  uint8_t copy[kFrameBytes];
  for (int k = 0; k < 60; ++k) {
    buffer_.WriteFrame(Frame(k).data(), kFrameBytes);
    expected.insert(expected.end(), kFrameBytes / 2, static_cast<int16_t>(k + 1));
    // Two writes bring 1280 bytes while up to three reads take 1440, so the reader keeps catching
    // up. The fill check stops it before an underrun could mix silence into `got`.
    for (int part = 0; part < 1 + k % 2; ++part) {
      if (buffer_.GetFill() < 480) break;
      // Set anew for each read, because the pointer form redirects it to the buffer's own memory.
      uint8_t* data = copy;
      ASSERT_TRUE(buffer_.ReadFrame(data, 480, k % 3 == 0));
      const auto* samples = reinterpret_cast<const int16_t*>(data);
      got.insert(got.end(), samples, samples + 240);
    }
  }
  // Only the part that was read is compared below, so this makes sure that it is more than 20
  // frames long.
  ASSERT_GT(got.size(), 20u * kFrameBytes / 2);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
  // A dropped frame would not be notified, so 60 entries also show that none was refused.
  EXPECT_EQ(notified_, std::vector<uint32_t>(60, kFrameBytes));
  EXPECT_EQ(buffer_.GetBytesWritten(), 60u * kFrameBytes);
  EXPECT_LE(buffer_.GetIndexCount(), buffer_.MaxIndexEntries());
}

TEST_F(SpeakerBufferTest, AReadBeyondTheFillGetsExactlyTheMissingSilenceFirst) {
  CRecordingVoiceEngineTrace trace;
  buffer_.WriteFrame(Frame(4).data(), kFrameBytes);
  uint8_t out[2 * kFrameBytes];
  uint8_t* data = out;
  ASSERT_TRUE(buffer_.ReadFrame(data, 2 * kFrameBytes, true));
  EXPECT_TRUE(trace.Contains("Speaker_buffer::ReadFrame - Underrun 640 octets"));
  const auto* samples = reinterpret_cast<const int16_t*>(out);
  EXPECT_EQ(samples[0], 5);
  EXPECT_EQ(samples[kFrameBytes / 2 - 1], 5);
  // Sample 320 is the first one after the stored frame, where the padding begins.
  EXPECT_EQ(samples[kFrameBytes / 2], 0);
  EXPECT_EQ(samples[kFrameBytes - 1], 0);
  // The silence counts as written.
  EXPECT_EQ(buffer_.GetBytesWritten(), 2 * kFrameBytes);
  EXPECT_EQ(buffer_.GetBytesRead(), 2u * kFrameBytes);
  EXPECT_EQ(buffer_.GetFill(), 0u);
}

TEST_F(SpeakerBufferTest, AFullHistoryDropsTheFrame) {
  CRecordingVoiceEngineTrace trace;
  // Five frames of 640 bytes fill the 3200 exactly, which is still accepted; the sixth would make
  // 3840.
  for (int k = 0; k < 5; ++k) buffer_.WriteFrame(Frame(k).data(), kFrameBytes);
  EXPECT_EQ(buffer_.GetFill(), kHistoryBytes);
  buffer_.WriteFrame(Frame(5).data(), kFrameBytes);
  EXPECT_TRUE(trace.Contains("CSpeaker_buffer::WriteFrame - Data lost due to speakerbuffer full"));
  EXPECT_EQ(buffer_.GetBytesWritten(), kHistoryBytes);
  EXPECT_EQ(notified_.size(), 5u);
}

TEST_F(SpeakerBufferTest, APositionAnswersTheStoredFrameAtOrBeforeIt) {
  for (int k = 0; k < 12; ++k) {
    buffer_.WriteFrame(Frame(k).data(), kFrameBytes);
    uint8_t* data = nullptr;
    // Reading each frame back at once keeps the fill at zero, so twelve frames fit through a
    // history of five without a drop.
    buffer_.ReadFrame(data, kFrameBytes, false);
  }
  // The frame that ends at a position inside frame k + 1 is frame k: the
  // stored frame at or before it, from its start.
  for (int k = 8; k < 11; ++k) {
    // For k = 8 the position is 5860. Less a frame that is 5220, and the nearest entry at or below
    // it is 5120, the start of frame 8, which holds the value 9.
    const auto* frame = reinterpret_cast<const int16_t*>(
        buffer_.GetLastSpeakerFrame(static_cast<uint32_t>((k + 1) * kFrameBytes + 100)));
    EXPECT_EQ(frame[0], k + 1);
    EXPECT_EQ(frame[kFrameBytes / 2 - 1], k + 1);
  }
  // Before anything: the silent frame.
  CSpeaker_buffer empty;
  ASSERT_TRUE(empty.Init(nullptr, nullptr, kRate, 100, 20, 20, 160));
  EXPECT_EQ(reinterpret_cast<const int16_t*>(empty.GetLastSpeakerFrame(5000))[0], 0);
  buffer_.Reset();
  EXPECT_EQ(buffer_.GetBytesWritten(), 0u);
  EXPECT_EQ(buffer_.GetFill(), 0u);
}

TEST(StreamRateEstimatorTest, PredictsTheBytesDueFromTheMeasuredRate) {
  CRecordingVoiceEngineTrace trace;
  Platform::CFakeClock clock(1000);
  CStreamRateEstimator reads(&clock);
  EXPECT_EQ(reads.PredictBytes(1), 0u);  // disabled
  reads.Init(kRate, 1);
  reads.AddSample(0);  // warm-up
  EXPECT_EQ(reads.PredictBytes(1), 0u);
  reads.AddSample(1000);  // the reference
  EXPECT_EQ(reads.PredictBytes(1), 0u);
  // Read at the nominal rate, 640 bytes per 20 ms.
  uint64_t total = 1000;
  for (int i = 0; i < 50; ++i) {
    clock.Advance(20);
    total += 640;
    reads.AddSample(total);
  }
  // 32000 bytes in 50 steps of 20 ms, or 1000000 microseconds, make 0.032 bytes per microsecond.
  EXPECT_NEAR(reads.GetEstimate(), 640.0 / 20000, 1e-9);
  clock.Advance(10);
  // 1010 ms since the reference at 0.032 bytes per microsecond, plus a frame.
  EXPECT_EQ(reads.PredictBytes(1), 1010u * 32 + 640);
  EXPECT_EQ(reads.PredictBytes(2), (1010u * 32 + 640) / 2);
  // A reading far off the estimate replaces it at once.
  clock.Advance(10);
  reads.AddSample(total + 20000);
  EXPECT_TRUE(trace.Contains("Detected a jump in estimation"));
  // 52000 bytes since the reference over 1020 ms, about 0.051 against the earlier 0.032.
  EXPECT_NEAR(reads.GetEstimate(), static_cast<double>(total + 20000 - 1000) / 1020000.0, 1e-9);
  // A slower reading moves it by one percent of the difference.
  const double before = reads.GetEstimate();
  clock.Advance(20);
  // 52600 bytes over 1040 ms is about 0.0506, slightly below the estimate of about 0.0510, so this
  // reading is blended in and not taken as a jump.
  const double slower = static_cast<double>(total + 20000 + 600 - 1000) / 1040000.0;
  reads.AddSample(total + 20000 + 600);
  EXPECT_NEAR(reads.GetEstimate(), 0.99 * before + 0.01 * slower, 1e-9);
  reads.Exit();
  EXPECT_EQ(reads.PredictBytes(1), 0u);
}

TEST(SpeakerBufferThreadTest, TheMixerReadsInOrderWhileAChannelWrites) {
  CSpeaker_buffer buffer;
  ASSERT_TRUE(buffer.Init(nullptr, nullptr, kRate, 100, 20, 20, 160));
  std::atomic<bool> done{false};
  std::thread channel([&] {
    // k advances only after a write, so a full buffer retries the same frame. This thread is the
    // only writer and a read never leaves the fill higher, so the room found is still there when
    // WriteFrame runs.
    for (int k = 0; k < 300;) {
      // Wait for room rather than lose frames.
      if (buffer.GetFill() + kFrameBytes > kHistoryBytes) {
        std::this_thread::yield();
        continue;
      }
      buffer.WriteFrame(Frame(k % 30000).data(), kFrameBytes);
      ++k;
    }
    done.store(true);
  });
  // Values read in order never go back (silence, 0, fills underruns).
  int16_t last = 0;
  // `done` is set after the last write, so once it reads true an empty fill means that every frame
  // has been taken.
  while (!done.load() || buffer.GetFill() > 0) {
    uint8_t* data = nullptr;
    ASSERT_TRUE(buffer.ReadFrame(data, 480, false));
    const auto* samples = reinterpret_cast<const int16_t*>(data);
    for (int i = 0; i < 240; ++i) {
      if (samples[i] == 0) continue;
      // Equal values are normal, since a frame repeats its value 320 times and a read covers 240
      // samples.
      ASSERT_GE(samples[i], last);
      last = samples[i];
    }
  }
  channel.join();
  // The last frame written, k = 299, holds 300, so the reader reached the end of the stream.
  EXPECT_EQ(last, 300);
}

}  // namespace
}  // namespace Zorv::Audio
