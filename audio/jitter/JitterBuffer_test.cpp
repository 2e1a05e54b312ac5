#include "audio/jitter/JitterBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "audio/jitter/DelayEstimator.h"
#include "audio/jitter/JitterTestSupport.h"
#include "framework/trace/VoiceEngineTraceTestSupport.h"
#include "platform/Clock.h"

namespace Zorv::Audio {
namespace {

using Testing::CPlayingSpeaker;
using Testing::CScriptClock;
using Testing::LargestStep;
using VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace;

constexpr int kRate = 8000;
constexpr int kFrame = 160;       // samples of 20 ms
constexpr int kFrameBytes = 320;  // what the pipeline passes: rate * 40 / 1000
constexpr int kPrebufferSamples = 760;  // start delay 75 ms + 20 ms

// One arrival of a scripted stream: packet `sequence`, carrying source
// frame `frame`, at `atMs` on the virtual clock.
struct SArrival {
  uint64_t atMs;
  uint16_t sequence;
  int frame;
};
using Trace = std::vector<SArrival>;

// `count` packets `spacingMs` apart, numbered from `first`.
Trace Steady(int count, uint16_t first = 0, int spacingMs = 20) {
  Trace trace;
  for (int i = 0; i < count; ++i)
    trace.push_back({static_cast<uint64_t>(i * spacingMs), static_cast<uint16_t>(first + i), i});
  return trace;
}
Trace Without(Trace trace, std::initializer_list<int> lost) {
  std::erase_if(trace, [&](const SArrival& a) { return std::find(lost.begin(), lost.end(), a.frame) != lost.end(); });
  return trace;
}
// Frames [from, to) arrive `ms` later.
Trace Delayed(Trace trace, int from, int to, int ms) {
  for (SArrival& a : trace)
    if (a.frame >= from && a.frame < to) a.atMs += static_cast<uint64_t>(ms);
  return trace;
}
// Each of the frames `lost` missing, the next one coming in its place.
Trace LostThenEarly(Trace trace, std::initializer_list<int> lost) {
  for (int frame : lost) trace = Delayed(trace, frame + 1, frame + 2, -20);
  return Without(trace, lost);
}
Trace With(Trace trace, SArrival extra) {
  trace.push_back(extra);
  return trace;
}
// Frames from `from` on carry numbers `by` higher.
Trace Renumbered(Trace trace, int from, int by) {
  for (SArrival& a : trace)
    if (a.frame >= from) a.sequence = static_cast<uint16_t>(a.sequence + by);
  return trace;
}
Trace Jittered(int count, int spreadMs, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, spreadMs);
  Trace trace = Steady(count);
  for (SArrival& a : trace) a.atMs += static_cast<uint64_t>(delay(random));
  return trace;
}

// What the frames carry: a tone whose period (25 samples) is a whole number
// of samples but not a divisor of the frame, so frames differ in phase; or
// speech.
const std::vector<int16_t>& Tone() {
  static const std::vector<int16_t> tone = Testing::Sine(320, kRate, 400 * kFrame, 9000);
  return tone;
}
// Speech without exact zeros, so that a silence fill stands out.
const std::vector<int16_t>& Speech() {
  static const std::vector<int16_t> speech = [] {
    std::vector<int16_t> samples = Testing::Speech();
    for (int16_t& s : samples) s = s == 0 ? 1 : s;
    return samples;
  }();
  return speech;
}

struct SOptions {
  bool pcm = false;  // through WritePcmFrame, as while a call is held
  int initFrameBytes = kFrameBytes;
  int payloadBytes = kFrameBytes;
  int startDelay = 65;
  int speakerRate = kRate;  // 0: a speaker that does not play
  IFrameDecoder* decoder = nullptr;
  std::function<void(CScriptClock&, CJitterBuffer&)> extra;
};

struct SResult {
  uint32_t jitter = 0, jitter2 = 0, late = 0, expansions = 0, compressions = 0, decisions = 0, received = 0;
  uint64_t bytes = 0;
  uint32_t concealed = 0;
  uint64_t rate = 0;
  uint32_t silences = 0;
  int level = 0;
  std::vector<int16_t> played;
  int underruns = 0;
  int pendingAtEnd = 0;  // bytes
};

// Plays the trace through a jitter buffer until `endMs`.
SResult RunTrace(const Trace& trace, uint64_t endMs, const std::vector<int16_t>& source, const SOptions& options = {}) {
  CScriptClock clock(endMs);
  CPlayingSpeaker speaker(clock, options.speakerRate);
  CJitterBuffer jitter(&clock);
  for (const SArrival& a : trace) {
    clock.At(a.atMs, [&jitter, &source, &options, a] {
      const int16_t* frame = source.data() + static_cast<size_t>(a.frame) * static_cast<size_t>(options.payloadBytes / 2);
      if (options.pcm)
        jitter.WritePcmFrame(frame, options.payloadBytes, a.sequence, options.payloadBytes);
      else
        jitter.WriteFrame(reinterpret_cast<const uint8_t*>(frame), options.payloadBytes, a.sequence);
    });
  }
  if (options.extra) options.extra(clock, jitter);
  EXPECT_TRUE(jitter.Init(&speaker, 0, kRate, 16, options.initFrameBytes, options.startDelay, 0, options.decoder));
  clock.WaitUntilDone();
  SResult r;
  jitter.GetStatistics(r.jitter, r.jitter2, r.late, r.expansions, r.compressions, r.decisions, r.received, r.bytes,
                       r.concealed, r.rate, r.silences, r.level);
  r.pendingAtEnd = speaker.GetPendingBytes();
  jitter.Cancel();
  r.played = speaker.Samples();
  r.underruns = speaker.Underruns();
  return r;
}

// The longest run of zeros after the start's silence, in samples.
size_t LongestSilence(const std::vector<int16_t>& played) {
  size_t longest = 0;
  size_t run = 0;
  for (size_t i = kPrebufferSamples + 1; i < played.size(); ++i) {
    run = played[i] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The decisions of the jitter buffer on scripted streams: which packets it
// counts as late or concealed, when it stretches, shortens or fills with
// silence, and the quality level; on every stream the output stays as
// smooth as the signal the frames carry, both for a tone and for speech.
TEST(JitterBufferTest, ScriptedStreamsGiveTheirDecisions) {
  constexpr int kAny = -1;
  // A count from `least` to `most`.
  struct SRange {
    uint32_t least, most;
  };
  constexpr SRange kNone{0, 0}, kOneAtMost{0, 1}, kSome{1, 1000}, kAnyCount{0, 1000};
  struct Case {
    const char* name;
    Trace trace;
    uint64_t endMs;
    bool pcm;
    uint32_t received;
    int late, concealed;  // exact, or kAny
    SRange expansions, compressions;
    bool silence;                  // a silence fill of at least a frame
    int level;
    bool smooth = true;
  } cases[] = {
      // Packets 20 ms apart: nothing is lengthened (the run ends before the
      // deadline of the next number). The start lengthens the first frame
      // 1.3 to 1.6 times, which may leave the speaker a few ms above the
      // window: one shortening, after seven decisions, takes that back.
      {"in order", Steady(100), 1990, false, 100, 0, 0, kNone, kOneAtMost, false, -1},
      {"numbers wrap from 65535 to 0", Steady(100, 65500), 1990, false, 100, 0, 0, kNone, kOneAtMost, false, -1},
      {"a second copy of the newest is late", With(Steady(100), {505, 25, 25}), 1990, false, 101, 1, 0, kNone,
       kOneAtMost, false, -1},
      {"a copy eight behind is late", With(Steady(100), {565, 21, 21}), 1990, false, 101, 1, 0, kNone, kOneAtMost,
       false, -1},
      // Nine behind: dropped unseen, and the next packet starts the
      // numbering again where it was.
      {"a copy nine behind is dropped", With(Steady(100), {565, 20, 20}), 1990, false, 101, 0, 0, kNone, kOneAtMost,
       false, -1},
      // After an arrival the speaker holds 95 to 119 ms, so the deadline of
      // the next number falls 25 to 49 ms after it (down to the start delay
      // of 75 ms, plus the queue's 5 ms). A packet that comes ahead of a
      // missing number waits: the missing one, should it come by its
      // deadline, plays in its turn (a swapped pair loses nothing); else it
      // is concealed then, and counted once a later packet shows the gap.
      {"a swapped pair", Delayed(Delayed(Steady(100), 31, 32, -20), 30, 31, 5), 1990, false, 100, 0, 0, kAnyCount,
       kAnyCount, false, -1},
      {"one packet eight places late", Delayed(Steady(100), 40, 41, 145), 1990, false, 100, 1, kAny, kSome, kAnyCount,
       false, -1},
      {"a single loss, the next packet early", Delayed(Without(Steady(100), {50}), 51, 52, -20), 1990, false, 99, 0, 1,
       kAnyCount, kAnyCount, false, -1},
      {"a single loss, the next packet late", Delayed(Without(Steady(100), {50}), 51, 52, 20), 1990, false, 99, 0, 1,
       kSome, kAnyCount, false, -1},
      {"a packet 150 ms late", Delayed(Steady(100), 50, 51, 150), 1990, false, 100, 1, kAny, kSome, kAnyCount, false,
       -1},
      // Three lost: the first lengthened, the others repeated; no silence.
      {"a burst of three", Without(Steady(100), {50, 51, 52}), 1990, false, 97, 0, kAny, kSome, kAnyCount, false, -1},
      // Six lost: after four repeats silence fills the speaker.
      {"a burst of six", Without(Steady(100), {50, 51, 52, 53, 54, 55}), 1990, false, 94, 0, kAny, kSome, kAnyCount,
       true, -1},
      // Numbers jump by ten: the first is too far ahead and starts the
      // numbering again. It finds no predecessor and only
      // repeats the last packet found, without a joint; the speaker then
      // holds just the start delay, so the deadline of each next number
      // falls just before its packet comes. What played at that deadline
      // was the frame before it, so each such packet is still played in
      // its turn: none is lost and no silence is filled in (dropping them
      // lost six in a row and filled 170 ms of silence).
      {"numbers jump by ten", Renumbered(Steady(100), 50, 10), 1990, false, 100, 0, 0, kAnyCount, kAnyCount, false, -1,
       false},
      // 100 ms more delay from packet 50: five numbers are concealed before
      // their packets come (late), the sixth comes just past its deadline
      // and is played; silence fills the speaker to start delay + 100 ms,
      // and shortening draws it back.
      {"a delay step up", Delayed(Steady(200), 50, 200, 100), 4090, false, 200, 5, kAny, kAnyCount, {2, 1000}, true,
       -1},
      // 100 ms less delay from packet 50: it overtakes 46 to 49, which still
      // come before their turns and play (they were concealed as a gap of
      // four and then came late).
      {"a delay step down", Delayed(Steady(200), 0, 50, 100), 3990, false, 200, 0, 0, kAnyCount, kAnyCount, false, -1},
      // Arrivals spread over 40 ms: some come late, the rest play on time.
      {"jitter of 0 to 40 ms", Jittered(200, 40, 7), 4010, false, 200, kAny, kAny, kAnyCount, kAnyCount, false, -1},
      // PCM frames while held make the quality known: no losses in the
      // first two seconds give 4.
      {"pcm frames", Steady(110), 2190, true, 110, 0, 0, kNone, kOneAtMost, false, 4},
      // Six single losses, each concealed as a gap (counted lost), in 2.19 s: r = 6 * 2000
      // / 2190 = 5.5, level 1.
      {"pcm frames with six losses", LostThenEarly(Steady(110), {20, 35, 50, 65, 80, 95}), 2190, true, 104, 0, 6,
       kAnyCount, kAnyCount, false, 1},
      // 2.5 s after the last PCM frame the level is unknown again.
      {"pcm frames that stopped", Steady(50), 3600, true, 50, 0, 0, kAnyCount, kAnyCount, true, -1},
  };
  for (const auto* source : {&Tone(), &Speech()}) {
    const int ownStep = LargestStep(*source);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (source == &Tone() ? " (tone)" : " (speech)"));
      SOptions options;
      options.pcm = c.pcm;
      const SResult r = RunTrace(c.trace, c.endMs, *source, options);
      EXPECT_EQ(r.received, c.received);
      if (c.late != kAny) {
        EXPECT_EQ(r.late, static_cast<uint32_t>(c.late));
      }
      if (c.concealed != kAny) {
        EXPECT_EQ(r.concealed, static_cast<uint32_t>(c.concealed));
      }
      EXPECT_GE(r.expansions, c.expansions.least);
      EXPECT_LE(r.expansions, c.expansions.most);
      EXPECT_GE(r.compressions, c.compressions.least);
      EXPECT_LE(r.compressions, c.compressions.most);
      EXPECT_EQ(LongestSilence(r.played) >= static_cast<size_t>(kFrame), c.silence) << LongestSilence(r.played);
      EXPECT_EQ(r.level, c.level);
      // Silence episodes count only after 100 packets.
      if (r.received <= 100) {
        EXPECT_EQ(r.silences, 0u);
      }
      // Smooth: every joint, stretch and repeat as smooth as the signal.
      if (c.smooth) {
        EXPECT_LE(LargestStep(r.played), ownStep);
      }
      // The speaker never ran dry while frames kept coming.
      EXPECT_EQ(r.underruns, 0);
    }
  }
}

// Each of a share of the packets (picked at random, no two neighbours)
// comes just after the next one.
Trace Swapped(int count, double share, unsigned seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution pick(share);
  Trace trace = Steady(count);
  for (size_t i = 0; i + 1 < trace.size(); ++i) {
    if (!pick(random)) continue;
    trace[i].atMs = trace[i + 1].atMs + 1;
    ++i;
  }
  return trace;
}

// Packets that come out of order but before their turn to play are all
// played: a packet that comes ahead of a missing one waits, and the missing
// one is concealed only when the speaker needs it. Every packet arrives, so
// nothing may be counted late or concealed, and the speaker never runs dry.
// (The early one of a swapped pair used to conceal the other's number at
// once, which then came late: 5 % lost with 5 % swapped, whatever the start
// delay.)
TEST(JitterBufferTest, ReorderedPacketsThatComeBeforeTheirTurnAreAllPlayed) {
  constexpr int kPackets = 1500;
  struct Case {
    const char* name;
    Trace trace;
    int startDelay;  // what the pipeline passes (Init adds 10 ms)
  } cases[] = {
      {"5 % swapped, the pipeline's start delay", Swapped(kPackets, 0.05, 11), 65},
      {"5 % swapped, a short start delay", Swapped(kPackets, 0.05, 12), 25},
      {"30 ms of reordering (0 to 50 ms late)", Jittered(kPackets, 50, 13), 65},
      {"30 ms of reordering, a start delay just covering it", Jittered(kPackets, 50, 14), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SOptions options;
    options.startDelay = c.startDelay;
    // The speech's 300 frames over and over.
    Trace trace = c.trace;
    for (SArrival& a : trace) a.frame %= 290;
    const SResult r = RunTrace(trace, kPackets * 20 + 80, Speech(), options);
    EXPECT_EQ(r.received, static_cast<uint32_t>(kPackets));
    EXPECT_EQ(r.late, 0u);
    EXPECT_EQ(r.concealed, 0u);
    EXPECT_EQ(r.underruns, 0);
    EXPECT_LT(LongestSilence(r.played), static_cast<size_t>(kFrame));
  }
}

// Frames of one level each, 300 apart and 100 levels round, so that what
// the speaker got tells which packets played: a packet's own samples are a
// run of its level (stretched, repeated or cut at a joint, never a ramp),
// a joint is a ramp of a few units a sample.
constexpr int kLevels = 100;
int16_t Level(int frame) { return static_cast<int16_t>(1000 + (frame % kLevels) * 300); }
const std::vector<int16_t>& Levels() {
  static const std::vector<int16_t> levels = [] {
    std::vector<int16_t> samples;
    for (int frame = 0; frame < 4 * kLevels; ++frame) samples.insert(samples.end(), kFrame, Level(frame));
    return samples;
  }();
  return levels;
}
// Which frames played, in the order of the runs of their levels (frame
// numbers move forward by less than the 100 levels), and the time from the
// end of frame `before`'s last run to the start of frame `after`'s first.
struct SPlayed {
  std::vector<bool> frames;
  double gapMs = 0;
};
SPlayed PlayedFrames(const std::vector<int16_t>& played, int frames, int before, int after) {
  SPlayed result;
  result.frames.assign(static_cast<size_t>(frames), false);
  int last = -1;
  size_t endOfBefore = 0, startOfAfter = 0;
  for (size_t i = 0; i < played.size();) {
    size_t j = i;
    while (j < played.size() && played[j] == played[i]) ++j;
    const int value = played[i];
    if (j - i >= 4 && value >= 1000 && (value - 1000) % 300 == 0) {
      const int level = (value - 1000) / 300;
      const int frame = last < 0 ? level : last + (level - last % kLevels + kLevels) % kLevels;
      if (frame < frames) {
        result.frames[static_cast<size_t>(frame)] = true;
        if (frame == before) endOfBefore = j;
        if (frame == after && startOfAfter == 0) startOfAfter = i;
      }
      last = frame;
    }
    i = j;
  }
  result.gapMs = startOfAfter > endOfBefore ? static_cast<double>(startOfAfter - endOfBefore) / (kRate / 1000) : 0;
  return result;
}

// Packets `spacingMs` apart, each a random 0 to `spreadMs` late, never
// before the one sent ahead of it (a network queue keeps the order).
Trace QueuedJitter(int count, int spreadMs, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, spreadMs);
  Trace trace = Steady(count);
  uint64_t previous = 0;
  for (SArrival& a : trace) {
    a.atMs = std::max(previous, a.atMs + static_cast<uint64_t>(delay(random)));
    previous = a.atMs;
  }
  return trace;
}

// A burst of 1 to 16 lost packets in an otherwise clean stream, with the
// packets on time and with 0 to 30 ms of jitter (order kept): every packet
// that came is played, the ones after the gap included, and the speech
// missing around the gap is the loss and a fill of silence, not more. (A
// loss of seven or more used to throw away up to ten packets after it:
// they waited for the missing ones, concealed one deadline at a time,
// until the numbering started over and forgot them.)
TEST(JitterBufferTest, EveryPacketThatComesAfterABurstOfLossesIsPlayed) {
  constexpr int kPackets = 150;
  constexpr int kFirstLost = 60;
  for (const int spread : {0, 30}) {
    for (int lost = 1; lost <= 16; ++lost) {
      SCOPED_TRACE(testing::Message() << lost << " lost, jitter 0 to " << spread << " ms");
      Trace trace = spread == 0 ? Steady(kPackets) : QueuedJitter(kPackets, spread, 21 + static_cast<unsigned>(lost));
      std::erase_if(trace, [&](const SArrival& a) { return a.frame >= kFirstLost && a.frame < kFirstLost + lost; });
      const SResult r = RunTrace(trace, kPackets * 20 + 400, Levels());
      EXPECT_EQ(r.received, static_cast<uint32_t>(kPackets - lost));
      EXPECT_EQ(r.late, 0u);
      const SPlayed played = PlayedFrames(r.played, kPackets, kFirstLost - 1, kFirstLost + lost);
      for (const SArrival& a : trace) {
        EXPECT_TRUE(played.frames[static_cast<size_t>(a.frame)]) << "frame " << a.frame << " never played";
      }
      std::printf("%2d lost, jitter %2d ms: %.1f ms from the last frame before the gap to the first after\n", lost,
                  spread, played.gapMs);
      // Before the gap the last frame is repeated for up to four frames'
      // time, then silence; the first frame after the gap ends it.
      EXPECT_LE(played.gapMs, lost * 20 + 60);
      EXPECT_EQ(r.underruns, 0);
    }
  }
}

TEST(JitterBufferTest, TheFirstPacketPlaysSilenceAndTheSecondPlaysTheFirstLengthened) {
  const std::vector<int16_t>& tone = Tone();
  SResult one = RunTrace(Steady(1), 100, tone);
  // Start delay (65 + 10) + 20 ms of silence at once, nothing more.
  ASSERT_EQ(one.played.size(), static_cast<size_t>(kPrebufferSamples));
  EXPECT_EQ(std::count(one.played.begin(), one.played.end(), 0), kPrebufferSamples);

  // The second packet plays the first, lengthened 1.3 to 1.6 times and
  // joined to the 20 ms of silence kept pending: it fades in from silence
  // and ends where the first frame ends.
  SResult two = RunTrace(Steady(2), 30, tone);
  ASSERT_GT(two.played.size(), static_cast<size_t>(kPrebufferSamples));
  const std::vector<int16_t> second(two.played.begin() + kPrebufferSamples, two.played.end());
  EXPECT_GE(second.size(), static_cast<size_t>(kFrame + 207 - 112));
  EXPECT_LE(second.size(), static_cast<size_t>(kFrame + 2 * kFrame - 33));
  EXPECT_EQ(second.front(), 0);
  EXPECT_EQ(second.back(), tone[kFrame - 1]);
  EXPECT_LE(LargestStep(two.played), LargestStep(tone));

  // A start delay of 25 ms or less counts as 25: 45 ms of silence.
  // (Init sets the start delay; this one comes once it runs.)
  SOptions shortDelay;
  shortDelay.extra = [](CScriptClock& clock, CJitterBuffer& jitter) {
    clock.At(0, [&jitter] { jitter.SetStartDelay(10); });
  };
  Trace late = Steady(1);
  late[0].atMs = 1;
  EXPECT_EQ(RunTrace(late, 100, tone, shortDelay).played.size(), 360u);
}

TEST(JitterBufferTest, FrameSizesDecideWhatPlays) {
  CRecordingVoiceEngineTrace trace;
  const std::vector<int16_t>& tone = Tone();
  // Longer than the frame given to Init: cut to it, and played.
  SOptions longer;
  longer.payloadBytes = 400;
  SResult cut = RunTrace(Steady(50), 990, tone, longer);
  EXPECT_EQ(cut.received, 50u);
  EXPECT_GT(cut.played.size(), 50u * kFrame);
  EXPECT_FALSE(trace.Contains("Received a packet with size"));

  // A shorter first packet fixes the frame size: later ones of the given
  // size are dropped.
  Trace shorter = Steady(20);
  SOptions first;
  first.payloadBytes = 240;
  CScriptClock clock(400);
  CPlayingSpeaker speaker(clock, kRate);
  CJitterBuffer jitter(&clock);
  clock.At(0, [&] { jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data()), 240, 0); });
  for (int i = 1; i < 20; ++i)
    clock.At(static_cast<uint64_t>(i) * 20, [&jitter, &tone, i] {
      jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data() + i * kFrame), kFrameBytes,
                        static_cast<uint16_t>(i));
    });
  ASSERT_TRUE(jitter.Init(&speaker, 0, kRate, 16, kFrameBytes, 65, 0, nullptr));
  clock.WaitUntilDone();
  jitter.Cancel();
  EXPECT_TRUE(trace.Contains("CJitterBuffer::HandlePacket - Received a packet with size 160 words expected 120 words"));
  EXPECT_EQ(std::count_if(speaker.Samples().begin(), speaker.Samples().end(), [](int16_t v) { return v != 0; }), 0);

  // 30 ms frames play in their own mode, smoothly.
  SOptions thirty;
  thirty.initFrameBytes = thirty.payloadBytes = 480;
  SResult frames30 = RunTrace(Steady(60, 0, 30), 1790, tone, thirty);
  EXPECT_EQ(frames30.late, 0u);
  EXPECT_EQ(frames30.underruns, 0);
  EXPECT_GT(frames30.played.size(), 59u * 240);
  EXPECT_LE(LargestStep(frames30.played), LargestStep(tone));
  EXPECT_FALSE(trace.Contains("Illegal mode set"));

  // 40 ms frames cannot be stretched: the mode is refused and a chosen
  // stretch fails, so the frame plays as it is.
  SOptions forty;
  forty.initFrameBytes = forty.payloadBytes = 640;
  SResult frames40 = RunTrace(Without(Steady(40, 0, 40), {20}), 1590, tone, forty);
  EXPECT_EQ(frames40.received, 39u);
  EXPECT_TRUE(trace.Contains("Illegal mode set, packetsize supplied of 40 ms"));
  EXPECT_TRUE(trace.Contains(
      "CJitterBuffer::HandlePacket -> CJitterBuffer::HandlePacket - Stretch operation failed on minus1 buffer"));
}

TEST(JitterBufferTest, ASpeakerHoldingOverASecondTakesNoMore) {
  CRecordingVoiceEngineTrace trace;
  SOptions stalled;
  stalled.speakerRate = 0;  // plays nothing
  const SResult r = RunTrace(Steady(80), 1590, Tone(), stalled);
  EXPECT_TRUE(trace.Contains("Play buffer would exceed 1 second, ignored packet"));
  // What was written before the speaker passed a second, and no more.
  EXPECT_LE(r.played.size(), static_cast<size_t>(1000 + 60) * 8);
  EXPECT_GT(r.played.size(), static_cast<size_t>(1000) * 8);
}

TEST(JitterBufferTest, StatisticsCountBytesRateAndJitter) {
  CScriptClock clock(3010);
  CPlayingSpeaker speaker(clock, kRate);
  CJitterBuffer jitter(&clock);
  const std::vector<int16_t>& tone = Tone();
  // Pairs of packets every 40 ms: gaps of 0 and 40 ms, a 95th percentile
  // well above a frame.
  for (int i = 0; i < 150; ++i)
    clock.At(static_cast<uint64_t>(i / 2) * 40, [&jitter, &tone, i] {
      jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data() + i * kFrame), 100, static_cast<uint16_t>(i));
    });
  ASSERT_TRUE(jitter.Init(&speaker, 0, kRate, 16, 100, 65, 30, nullptr));
  clock.WaitUntilDone();
  uint32_t jitterMs = 0, jitterMs2 = 0, late = 0, expansions = 0, compressions = 0, decisions = 0, received = 0;
  uint32_t concealed = 0, silences = 0;
  uint64_t bytes = 0, rate = 0;
  int level = 0;
  jitter.GetStatistics(jitterMs, jitterMs2, late, expansions, compressions, decisions, received, bytes, concealed, rate,
                       silences, level);
  EXPECT_EQ(received, 150u);
  EXPECT_EQ(bytes, 150u * (100 + 30 + 34));
  // 24600 bytes over 3 s, in kbit/s of 1024 bits.
  EXPECT_EQ(rate, 150u * (100 + 30 + 34) / (3 * 128));
  EXPECT_GE(jitterMs, 20u);
  EXPECT_EQ(jitterMs2, jitterMs);
  EXPECT_EQ(level, -1);
  jitter.ClearStatistics();
  jitter.GetStatistics(jitterMs, jitterMs2, late, expansions, compressions, decisions, received, bytes, concealed, rate,
                       silences, level);
  EXPECT_EQ(received + late + expansions + compressions + decisions + concealed + silences, 0u);
  EXPECT_EQ(bytes + rate, 0u);
  jitter.Cancel();
}

TEST(JitterBufferTest, ResetStartsTheStreamOverAndBadPayloadsAreRefused) {
  CRecordingVoiceEngineTrace trace;
  const std::vector<int16_t>& tone = Tone();
  CScriptClock clock(1500);
  CPlayingSpeaker speaker(clock, kRate);
  CJitterBuffer jitter(&clock);
  for (int i = 0; i < 20; ++i)
    clock.At(static_cast<uint64_t>(i) * 20, [&jitter, &tone, i] {
      jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data() + i * kFrame), kFrameBytes,
                        static_cast<uint16_t>(i));
    });
  size_t playedBeforeReset = 0;
  clock.At(1000, [&] {
    playedBeforeReset = speaker.Samples().size();
    jitter.Reset();
    // Refused: empty, too long, none.
    jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data()), 0, 500);
    jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data()), CJitterBuffer::kPayloadBytes + 1, 500);
    jitter.WriteFrame(nullptr, 100, 500);
  });
  // A new stream of another frame size after the hold, of one level: its
  // first packet is too far from the old numbering and starts it again,
  // prebuffering the start's silence, and the next one plays it.
  const std::vector<int16_t> newStream(120, 1234);
  clock.At(1001, [&] { jitter.WriteFrame(reinterpret_cast<const uint8_t*>(newStream.data()), 240, 7000); });
  clock.At(1021, [&] { jitter.WriteFrame(reinterpret_cast<const uint8_t*>(newStream.data()), 240, 7001); });
  ASSERT_TRUE(jitter.Init(&speaker, 0, kRate, 16, kFrameBytes, 65, 0, nullptr));
  clock.WaitUntilDone();
  uint32_t jitterMs = 0, jitterMs2 = 0, late = 0, expansions = 0, compressions = 0, decisions = 0, received = 0;
  uint32_t concealed = 0, silences = 0;
  uint64_t bytes = 0, rate = 0;
  int level = 0;
  jitter.GetStatistics(jitterMs, jitterMs2, late, expansions, compressions, decisions, received, bytes, concealed, rate,
                       silences, level);
  jitter.Cancel();
  // Only the new stream's packets are counted, at their own size.
  EXPECT_EQ(received, 2u);
  EXPECT_EQ(bytes, 2u * (240 + 34));
  EXPECT_FALSE(trace.Contains("Received a packet with size"));
  EXPECT_TRUE(trace.Contains("CJitterBuffer::WriteFrame - Refused a payload of 0 bytes"));
  EXPECT_TRUE(trace.Contains("CJitterBuffer::WriteFrame - Refused a payload of 1921 bytes"));
  // Nothing of the old stream is repeated after the hold: only silence
  // (deadlines find no packet, then the new start's prebuffering), faded
  // into the new stream's first packet.
  const std::vector<int16_t>& played = speaker.Samples();
  ASSERT_GE(played.size(), playedBeforeReset + kPrebufferSamples);
  EXPECT_TRUE(std::all_of(played.begin() + static_cast<long>(playedBeforeReset), played.end(),
                          [](int16_t v) { return v >= 0 && v <= 1234; }));
  EXPECT_NE(std::find(played.begin() + static_cast<long>(playedBeforeReset), played.end(), 1234), played.end());
}

// Payloads that carry the number of a tone frame, decoded into that frame.
class CIndexDecoder final : public IFrameDecoder {
 public:
  int DecodeFrame(const uint8_t* payload, int payloadBytes, uint8_t* output, int& outputBytes,
                  uint16_t sequence) override {
    EXPECT_EQ(payloadBytes, 4);
    EXPECT_EQ(outputBytes, CJitterBuffer::kDecodeBytes);
    uint32_t frame = 0;
    std::memcpy(&frame, payload, 4);
    EXPECT_EQ(frame, sequence);
    std::memcpy(output, Tone().data() + frame * kFrame, kFrameBytes);
    outputBytes = kFrameBytes;
    return 1;
  }
};

TEST(JitterBufferTest, PayloadsAreDecodedOnTheJitterThread) {
  CIndexDecoder decoder;
  CScriptClock clock(990);
  CPlayingSpeaker speaker(clock, kRate);
  CJitterBuffer jitter(&clock);
  for (uint32_t i = 0; i < 50; ++i)
    clock.At(i * 20, [&jitter, i] {
      jitter.WriteFrame(reinterpret_cast<const uint8_t*>(&i), 4, static_cast<uint16_t>(i));
    });
  ASSERT_TRUE(jitter.Init(&speaker, 0, kRate, 16, kFrameBytes, 65, 0, &decoder));
  clock.WaitUntilDone();
  jitter.Cancel();
  // Frame 1 on plays as it was decoded, one frame behind the arrivals.
  const std::vector<int16_t>& played = speaker.Samples();
  const auto at = std::search(played.begin(), played.end(), Tone().begin() + 2 * kFrame, Tone().begin() + 47 * kFrame);
  EXPECT_NE(at, played.end());
}

TEST(JitterBufferTest, ACompressionComesOnceInEightDecisionsAtMost) {
  // Once the start delay drops to 25 ms the speaker holds far more than
  // the window: every frame wants shortening, one in eight is shortened.
  CScriptClock clock(1990);
  CPlayingSpeaker speaker(clock, kRate);
  CJitterBuffer jitter(&clock);
  const std::vector<int16_t>& tone = Tone();
  for (const SArrival& a : Steady(100))
    clock.At(a.atMs, [&jitter, &tone, a] {
      jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data() + a.frame * kFrame), kFrameBytes, a.sequence);
    });
  clock.At(205, [&jitter] { jitter.SetStartDelay(25); });
  ASSERT_TRUE(jitter.Init(&speaker, 0, kRate, 16, kFrameBytes, 65, 0, nullptr));
  clock.WaitUntilDone();
  jitter.Cancel();
  std::vector<size_t> shortened;  // indexes of the writes that were shortened
  for (size_t i = 0; i < speaker.Writes().size(); ++i)
    if (speaker.Writes()[i].atMs > 205 && speaker.Writes()[i].samples < static_cast<size_t>(kFrame))
      shortened.push_back(i);
  ASSERT_GE(shortened.size(), 3u);
  for (size_t i = 1; i < shortened.size(); ++i) EXPECT_GE(shortened[i] - shortened[i - 1], 8u);
  EXPECT_LE(LargestStep(speaker.Samples()), LargestStep(tone));
}

// ---- the delay estimate and the network quality ---------------------------

TEST(DelayEstimatorTest, FollowsThePercentileAndAdaptsRapidlyToSpikes) {
  CRecordingVoiceEngineTrace trace;
  using CEstimator = CJitterBuffer::CDelayEstimator;
  constexpr uint32_t kBetween = 0;
  struct Case {
    const char* name;
    std::vector<uint32_t> samples;
    CEstimator::EState state;
    uint32_t delayMs;
    const char* line;
  } cases[] = {
      {"nothing yet: 20 ms", {}, CEstimator::kNormal, 20, nullptr},
      {"steady 20 ms gaps", std::vector<uint32_t>(35, 20000), CEstimator::kNormal, 20, nullptr},
      {"a spike starts rapid adaption", {20000, 20000, 150000}, CEstimator::kRapidAdaption, 150,
       "Rapid adaption mode activated (Delay = 150 ms)"},
      // Only above the estimate + 60 ms: 80 ms goes into the window, which
      // answers between its two largest (interpolated, ends extended).
      {"60 ms above is no spike yet", {20000, 80000}, CEstimator::kNormal, kBetween, nullptr},
      {"a normal gap after a lone spike", {20000, 150000, 15000}, CEstimator::kNormal, 20,
       "Back to normal (Delay = 20 ms)"},
      {"other gaps keep the spike", {20000, 150000, 30000, 9000}, CEstimator::kRapidAdaption, 150, nullptr},
      {"the burst behind a spike settles", {20000, 150000, 1000, 20000}, CEstimator::kSettling, 150, nullptr},
      {"spacing after the burst ends it", {20000, 150000, 1000, 20000, 25000}, CEstimator::kNormal, 25,
       "Back to normal (Delay = 25 ms)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEstimator estimate;
    ASSERT_TRUE(estimate.Init());
    for (uint32_t x : c.samples) estimate.AddSample(x);
    EXPECT_EQ(estimate.GetState(), c.state);
    if (c.delayMs == kBetween) {
      EXPECT_GT(estimate.GetDelayMs(), 20u);
      EXPECT_LT(estimate.GetDelayMs(), 80u);
    } else {
      EXPECT_EQ(estimate.GetDelayMs(), c.delayMs);
    }
    if (c.line) {
      EXPECT_TRUE(trace.Contains(c.line));
    }
    estimate.Reset();
    EXPECT_EQ(estimate.GetState(), CEstimator::kNormal);
    EXPECT_EQ(estimate.GetDelayMs(), 20u);
  }
}

TEST(NetworkQualityTest, LevelsFollowLossesAndDelayWhileFramesCome) {
  struct Case {
    const char* name;
    bool active;
    uint32_t lost;
    uint64_t afterMs;
    uint32_t delayMs;
    int level;
  } cases[] = {
      {"unknown without activity", false, 0, 2001, 20, -1},
      {"window not over yet", true, 5, 1000, 20, 0},
      {"no losses", true, 0, 2001, 20, 4},
      {"one loss in the window", true, 1, 2001, 20, 4},
      {"two losses", true, 2, 2001, 20, 3},
      {"three losses", true, 3, 2001, 20, 2},
      {"six losses", true, 6, 2001, 20, 1},
      {"fourteen losses", true, 14, 2001, 20, 0},
      {"a delay of 150 ms caps it at 3", true, 0, 2001, 150, 3},
      {"a delay of 400 ms at 1", true, 0, 2001, 400, 1},
      {"a delay of 500 ms at 0", true, 0, 2001, 500, 0},
      {"2.5 s without frames: unknown", true, 0, 2501, 20, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Platform::CFakeClock clock(5000);
    CJitterBuffer::CNetworkQuality quality(clock);
    if (c.active) quality.MarkActivity();
    quality.AddLost(c.lost);
    quality.SetDelay(c.delayMs);
    clock.Advance(c.afterMs);
    EXPECT_EQ(quality.GetLevel(), c.level);
  }
}

// ---- threads ----------------------------------------------------------------

// A speaker that holds nothing (every deadline comes at once), optionally
// stopping the first write until released.
class CGateSpeaker final : public IJitterBufferPlayout {
 public:
  explicit CGateSpeaker(bool gated) : gated_(gated) {}
  int GetPendingBytes() override { return 0; }
  void Write(const int16_t*, uint32_t bytes) override {
    written_.fetch_add(bytes);
    if (gated_.exchange(false)) {
      entered_.Set();
      release_.Wait();
    }
  }
  void WaitUntilEntered() { entered_.Wait(); }
  void Release() { release_.Set(); }
  uint64_t Written() const { return written_.load(); }

 private:
  std::atomic<bool> gated_;
  std::atomic<uint64_t> written_{0};
  Platform::CEvent entered_{Platform::CEvent::EReset::Manual};
  Platform::CEvent release_{Platform::CEvent::EReset::Manual};
};

uint32_t Received(CJitterBuffer& jitter) {
  uint32_t a = 0, b = 0, late = 0, e = 0, c = 0, d = 0, received = 0, concealed = 0, s = 0;
  uint64_t bytes = 0, rate = 0;
  int level = 0;
  jitter.GetStatistics(a, b, late, e, c, d, received, bytes, concealed, rate, s, level);
  return received;
}

TEST(JitterBufferThreadTest, AtMostFiftyPacketsWaitAndTheRestAreDropped) {
  CGateSpeaker speaker(true);
  CJitterBuffer jitter;
  ASSERT_TRUE(jitter.Init(&speaker, 0, kRate, 16, kFrameBytes, 65, 0, nullptr));
  const std::vector<int16_t>& tone = Tone();
  jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data()), kFrameBytes, 0);
  speaker.WaitUntilEntered();  // the thread is held inside its first pass
  for (int i = 1; i <= 60; ++i)
    jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data() + i * kFrame), kFrameBytes,
                      static_cast<uint16_t>(i));
  speaker.Release();
  // 51 were posted (each while 50 or fewer waited); the thread takes them.
  while (Received(jitter) < 52) std::this_thread::yield();
  jitter.Cancel();
  EXPECT_EQ(Received(jitter), 52u);
}

TEST(JitterBufferThreadTest, WritersControlsAndCancelMeetSafely) {
  const std::string recording =
      (std::filesystem::temp_directory_path() / ("jitter-threads-" + std::to_string(::getpid()) + ".wav")).string();
  auto speaker = std::make_unique<CGateSpeaker>(false);
  CJitterBuffer jitter;
  ASSERT_TRUE(jitter.Init(speaker.get(), 0, kRate, 16, kFrameBytes, 65, 0, nullptr));
  const std::vector<int16_t>& tone = Tone();
  std::atomic<bool> stop{false};
  std::thread network([&] {
    for (uint16_t i = 0; !stop.load(); ++i)
      jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data() + (i % 300) * kFrame), kFrameBytes, i);
  });
  std::thread held([&] {
    for (uint16_t i = 0; !stop.load(); ++i) jitter.WritePcmFrame(tone.data(), kFrameBytes, i, kFrameBytes);
  });
  for (int round = 0; round < 20; ++round) {
    uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0;
    uint64_t bytes = 0, rate = 0;
    int level = 0;
    jitter.GetStatistics(a, b, c, d, e, f, g, bytes, h, rate, i, level);
    jitter.SetStartDelay(30 + round);
    jitter.SetRecording(round % 2 == 0, recording);
    if (round % 5 == 0) jitter.Reset();
    if (round % 7 == 0) jitter.ClearStatistics();
  }
  while (speaker->Written() == 0) std::this_thread::yield();
  // Cancel while the writers go on: the thread has left when it returns,
  // so the speaker may go at once.
  jitter.SetRecording(false, recording);
  jitter.Cancel();
  speaker.reset();
  jitter.WriteFrame(reinterpret_cast<const uint8_t*>(tone.data()), kFrameBytes, 1);
  stop.store(true);
  network.join();
  held.join();
  EXPECT_FALSE(jitter.IsRunning());
  std::filesystem::remove(recording);
}

}  // namespace
}  // namespace Zorv::Audio
