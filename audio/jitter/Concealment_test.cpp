#include "audio/jitter/Concealment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "audio/jitter/JitterTestSupport.h"
#include "audio/sounds/WaveFile.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"

namespace Zorv::Audio {
namespace {

using Testing::LargestStep;
using VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace;

constexpr int kN = 160;
constexpr int kOverlap20 = 48;

// Keeps what is played, one entry per write.
class CRecordingPlayout final : public IJitterBufferPlayout {
 public:
  int GetPendingBytes() override { return 0; }
  void Write(const int16_t* pcm, uint32_t bytes) override {
    writes.push_back(static_cast<int>(bytes / 2));
    samples.insert(samples.end(), pcm, pcm + bytes / 2);
  }
  std::vector<int> writes;
  std::vector<int16_t> samples;
};

class ConcealmentTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(concealment_.Init(&playout_, 0, kOverlap20, 72, 8000)); }
  std::vector<int16_t> sine_ = Testing::Sine(400, 8000, 40 * kN, 9000);
  CRecordingPlayout playout_;
  CJitterBuffer::CConcealment concealment_;
};

TEST_F(ConcealmentTest, AnEmptyTailPlaysAsItIsAndAPendingOneIsJoinedSmoothly) {
  concealment_.AppendAndPlayout(sine_.data(), kN, 0);
  EXPECT_EQ(playout_.samples, std::vector<int16_t>(sine_.begin(), sine_.begin() + kN));
  // Part of the next frame played, the rest pending; the frame after it is
  // joined to that tail, and the whole stays as smooth as the sine.
  concealment_.AppendAndPartlyPlayout(sine_.data() + kN, kN, 112, 0);
  EXPECT_EQ(concealment_.GetPendingCount(), kN - 112);
  concealment_.AppendAndPlayout(sine_.data() + 2 * kN, kN, 0);
  EXPECT_EQ(concealment_.GetPendingCount(), 0);
  EXPECT_LT(playout_.samples.size(), 3u * kN);
  EXPECT_EQ(playout_.samples.back(), sine_[3 * kN - 1]);
  EXPECT_LE(LargestStep(playout_.samples), LargestStep(sine_));
}

TEST_F(ConcealmentTest, ATailShorterThanAFifthOfAFrameIsConcatenated) {
  CRecordingVoiceEngineTrace trace;
  concealment_.AppendAndPartlyPlayout(sine_.data(), kN, kN - 20, 0);
  concealment_.AppendAndPlayout(sine_.data() + kN, kN, 0);
  EXPECT_TRUE(trace.Contains(
      "CJitterBuffer::CConcealment::AppendAndPlayout - Merge failed [Splitposition (20) smaller than PacketSize/5 (32)]"));
  EXPECT_EQ(playout_.samples, std::vector<int16_t>(sine_.begin(), sine_.begin() + 2 * kN));
}

TEST_F(ConcealmentTest, PartialPlayoutsKeepThePendingTailBounded) {
  struct Case {
    const char* name;
    int pendingBefore;  // left by a first partial playout of a long block
    int append, playout;
    std::vector<int> writesAfter;  // the first writes of the second call
  } cases[] = {
      // More than three frames pending: two frames go out before the joint.
      {"over three frames pending", 500, kN, 100, {2 * kN, 100}},
      // Above 4000 pending after the playout: out in steps of the playout.
      {"over 4000 pending", 4400, 400, 300, {2 * kN, 300}},
      // A playout of 0 still drains the excess, a frame at a time.
      {"playout of zero", 4400, kN, 0, {2 * kN}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    concealment_.Reset();
    playout_.writes.clear();
    const std::vector<int16_t> block = Testing::Sine(400, 8000, static_cast<size_t>(c.pendingBefore) + 100, 9000);
    concealment_.AppendAndPartlyPlayout(block.data(), static_cast<int>(block.size()), 100, 0);
    ASSERT_EQ(concealment_.GetPendingCount(), c.pendingBefore);
    playout_.writes.clear();
    concealment_.AppendAndPartlyPlayout(sine_.data(), c.append, c.playout, 0);
    ASSERT_GE(playout_.writes.size(), c.writesAfter.size());
    EXPECT_EQ(std::vector<int>(playout_.writes.begin(), playout_.writes.begin() + static_cast<long>(c.writesAfter.size())),
              c.writesAfter);
    EXPECT_LE(concealment_.GetPendingCount(), CJitterBuffer::CConcealment::kMaxPendingAfterPlayout);
    if (c.playout > 0) {
      for (size_t i = c.writesAfter.size(); i < playout_.writes.size(); ++i) EXPECT_EQ(playout_.writes[i], c.playout);
    } else {
      for (size_t i = c.writesAfter.size(); i < playout_.writes.size(); ++i) EXPECT_EQ(playout_.writes[i], kN);
    }
  }
}

TEST_F(ConcealmentTest, ThePendingBufferNeverOverflows) {
  CRecordingVoiceEngineTrace trace;
  // A tail near the capacity, then more than fits: the tail is played
  // first; a block beyond the capacity goes out with it.
  std::vector<int16_t> big(CJitterBuffer::CConcealment::kPendingCapacity + 1000, 1);
  concealment_.AppendAndPartlyPlayout(big.data(), CJitterBuffer::CConcealment::kPendingCapacity - 10, 0, 0);
  EXPECT_EQ(concealment_.GetPendingCount(), CJitterBuffer::CConcealment::kPendingCapacity - 10);
  concealment_.AppendAndPlayout(big.data(), 100, 0);
  EXPECT_TRUE(trace.Contains("do not fit: played first"));
  concealment_.AppendAndPlayout(big.data(), static_cast<int>(big.size()), 0);
  EXPECT_EQ(concealment_.GetPendingCount(), 0);
  size_t total = 0;
  for (int w : playout_.writes) total += static_cast<size_t>(w);
  EXPECT_EQ(total, playout_.samples.size());
  EXPECT_EQ(total, static_cast<size_t>(CJitterBuffer::CConcealment::kPendingCapacity - 10 + 100) + big.size());
}

TEST_F(ConcealmentTest, PrebufferPlaysSilenceAndKeepsTheRestForTheNextJoint) {
  struct Case {
    int bytes, playoutBytes;
    size_t played;
    int pending;
  } cases[] = {
      {1840, 1520, 760, 160},     // start delay 75 ms: 95 ms now, 20 ms kept
      {320, 160, 80, 80},         // after a silence: 10 ms and 10 ms
      {20000, 10000, 4016, 80},   // over 8192 bytes: 8032 bytes played, 160 kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    concealment_.Reset();
    playout_.samples.clear();
    concealment_.Prebuffer(c.bytes, c.playoutBytes);
    EXPECT_TRUE(concealment_.IsMergePending());
    EXPECT_EQ(playout_.samples.size(), c.played);
    EXPECT_EQ(concealment_.GetPendingCount(), c.pending);
    EXPECT_EQ(std::count(playout_.samples.begin(), playout_.samples.end(), 0), static_cast<long>(c.played));
  }
}

TEST_F(ConcealmentTest, SilenceJoinsAtAFixedCutThatNeverExceedsThePendingSamples) {
  // 40 samples pending (at least N / 5, fewer than the overlap of 48): the
  // cut drops 40, not 48.
  concealment_.AppendAndPartlyPlayout(sine_.data(), kN, kN - 40, 0);
  const size_t before = playout_.samples.size();
  concealment_.PlaySilence(kN);
  EXPECT_EQ(playout_.samples.size() - before, static_cast<size_t>(kN));
  EXPECT_EQ(concealment_.GetPendingCount(), 0);
  // With a full overlap pending the cut drops the overlap exactly.
  concealment_.AppendAndPartlyPlayout(sine_.data(), kN, kN - 100, 0);
  const size_t before2 = playout_.samples.size();
  concealment_.PlaySilence(kN);
  EXPECT_EQ(playout_.samples.size() - before2, static_cast<size_t>(100 + kN - kOverlap20));
}

TEST_F(ConcealmentTest, ALonePacketIsLengthenedByAThirdToThreeFifths) {
  for (const auto& signal : {sine_, Testing::Speech()}) {
    for (size_t frame = 1; frame + 1 < std::min<size_t>(signal.size() / kN, 40); ++frame) {
      std::vector<int16_t> out(4 * kN);
      int length = 0;
      const int16_t* packet = signal.data() + frame * kN;
      concealment_.Expand1dot3(packet, kN, out.data(), length);
      // One search pass always applies; a later one may go below 1.3
      // times, as the minimum is compared with the length before it.
      EXPECT_GE(length, kN);
      EXPECT_LT(length, 2 * kN - 32);
      EXPECT_EQ(out[0], packet[0]);
      EXPECT_EQ(out[static_cast<size_t>(length) - 1], packet[kN - 1]);
    }
  }
  // A sine is lengthened in one pass: 160 samples to 207..255.
  std::vector<int16_t> out(4 * kN);
  int length = 0;
  concealment_.Expand1dot3(sine_.data(), kN, out.data(), length);
  EXPECT_GE(length, 207);
  EXPECT_LT(length, 256 + 80);
  out.resize(static_cast<size_t>(length));
  EXPECT_LE(LargestStep(out), LargestStep(sine_));
}

TEST_F(ConcealmentTest, ModesOtherThanTwentyAndThirtyAreRefused) {
  CRecordingVoiceEngineTrace trace;
  concealment_.SetMode(30);
  EXPECT_EQ(concealment_.GetMode(), 1);
  concealment_.SetMode(40);
  EXPECT_EQ(concealment_.GetMode(), 1);
  EXPECT_TRUE(trace.Contains("Illegal mode set, packetsize supplied of 40 ms"));
  concealment_.SetMode(20);
  EXPECT_EQ(concealment_.GetMode(), 0);
}

TEST_F(ConcealmentTest, TheRecordingHoldsWhatWasPlayedAndMarksPendingMerges) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("concealment-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "jitter.wav").string();
  concealment_.SetRecording(true, path);
  ASSERT_TRUE(concealment_.IsRecording());
  concealment_.AppendAndPlayout(sine_.data(), kN, 0);  // no merge pending: marker 0
  concealment_.Prebuffer(320, 160);                     // merge pending: marker 32000
  concealment_.SetRecording(false, path);
  SWaveFormat format;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadWaveFile(path, format, bytes));
  EXPECT_EQ(format.channels, 2);
  EXPECT_EQ(format.samplesPerSec, 8000u);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kN + 80) * 4);
  const auto* frames = reinterpret_cast<const int16_t*>(bytes.data());
  for (int i = 0; i < kN + 80; ++i) {
    EXPECT_EQ(frames[2 * i], i < kN ? sine_[static_cast<size_t>(i)] : 0);
    EXPECT_EQ(frames[2 * i + 1], i < kN ? 0 : 32000);
  }

  // A recording that is on goes on through a new Init (the file starts
  // again) and ends with Exit.
  concealment_.SetRecording(true, path);
  ASSERT_TRUE(concealment_.Init(&playout_, 0, kOverlap20, 72, 16000));
  EXPECT_TRUE(concealment_.IsRecording());
  concealment_.AppendAndPlayout(sine_.data(), kN, 0);
  concealment_.Exit();
  EXPECT_FALSE(concealment_.IsRecording());
  ASSERT_TRUE(ReadWaveFile(path, format, bytes));
  EXPECT_EQ(format.samplesPerSec, 16000u);
  EXPECT_EQ(bytes.size(), static_cast<size_t>(kN) * 4);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace Zorv::Audio
