/*
 * Plays scripted packet arrivals through a CJitterBuffer and prints, for each trace, its
 * statistics and some measures of the sound that came out. RunTrace does one trace on a scripted
 * clock with a recording speaker; the helpers build a steady stream and then bend it with loss,
 * delay, reordering or duplicates. Only the success of Init is checked, so the printed figures are
 * for reading.
 */
#include "audio/JitterBuffer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>
#include <random>

#include "audio/JitterTestSupport.h"
#include "voice/VoiceTestSupport.h"

namespace Zorv::Audio {
namespace {

using Testing::CPlayingSpeaker;
using Testing::CScriptClock;

constexpr int kRate = 8000;
// 160 samples at 8000 Hz last 20 ms, the default spacing in Steady, and take 320 bytes.
constexpr int kFrame = 160;

struct SArrival {
  uint64_t atMs;
  uint16_t sequence;
  int frame;  // the source frame it carries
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
};

std::vector<int16_t> Source(size_t frames) { return Voice::Testing::Sine(300, kRate, frames * kFrame, 8000); }

SResult RunTrace(const std::vector<SArrival>& arrivals, uint64_t endMs, const std::vector<int16_t>& source) {
  CScriptClock clock(endMs);
  CPlayingSpeaker speaker(clock, kRate);
  CJitterBuffer jitter(&clock);
  for (const SArrival& a : arrivals)
    clock.At(a.atMs, [&jitter, &source, a] {
      // Frame 25, for example, starts at sample 4000 of the source, whatever its sequence number.
      jitter.WriteFrame(reinterpret_cast<const uint8_t*>(source.data() + a.frame * kFrame), kFrame * 2, a.sequence);
    });
  EXPECT_TRUE(jitter.Init(&speaker, 0, kRate, 16, kFrame * 2, 65, 0, nullptr));
  clock.WaitUntilDone();
  SResult r;
  jitter.GetStatistics(r.jitter, r.jitter2, r.late, r.expansions, r.compressions, r.decisions, r.received, r.bytes,
                       r.concealed, r.rate, r.silences, r.level);
  jitter.Cancel();
  r.played = speaker.Samples();
  r.underruns = speaker.Underruns();
  return r;
}

// The cast wraps the sequence at 16 bits: with first = 65500, frame 36 gets sequence 0 while its
// source frame stays 36.
std::vector<SArrival> Steady(int count, uint16_t first = 0, int spacing = 20) {
  std::vector<SArrival> a;
  for (int i = 0; i < count; ++i) a.push_back({static_cast<uint64_t>(i * spacing), static_cast<uint16_t>(first + i), i});
  return a;
}

TEST(JitterExplore, Print) {
  auto source = Source(400);
  // Removes the arrivals but does not renumber the rest, so the buffer sees a gap in the sequence.
  auto without = [](std::vector<SArrival> a, std::vector<int> lost) {
    std::vector<SArrival> out;
    for (auto& x : a) if (std::find(lost.begin(), lost.end(), x.frame) == lost.end()) out.push_back(x);
    return out;
  };
  // Delays frames from `from` up to but not including `to`. With 50, 51, 150, frame 50 arrives at
  // 1150 ms, between frames 57 and 58.
  auto shift = [](std::vector<SArrival> a, int from, int to, int ms) {
    for (auto& x : a) if (x.frame >= from && x.frame < to) x.atMs += ms;
    return a;
  };
  auto dup = Steady(100); dup.push_back({505, 25, 25});
  auto reorder = Steady(100); std::swap(reorder[30].atMs, reorder[31].atMs);
  // Due at 800 ms, frame 40 now comes at 963, just after frame 48 at 960, so eight later frames
  // overtake it.
  auto reorder8 = Steady(100); reorder8[40].atMs += 8*20+3;
  // The fixed seed repeats the same delays from run to run; at up to 40 ms they exceed the
  // spacing, so frames can change places.
  std::mt19937 rng(5); std::uniform_int_distribution<int> j(0, 40);
  auto jit = Steady(100); for (auto& x : jit) x.atMs += j(rng);
  struct { const char* name; std::vector<SArrival> a; } traces[] = {
    {"steady", Steady(100)},
    {"wrap", Steady(100, 65500)},
    {"dup", dup},
    {"swap", reorder},
    {"reorder8", reorder8},
    {"lost1", without(Steady(100), {50})},
    {"lost3", without(Steady(100), {50,51,52})},
    {"lost4", without(Steady(100), {50,51,52,53})},
    {"lost5", without(Steady(100), {50,51,52,53,54})},
    {"lost6", without(Steady(100), {50,51,52,53,54,55})},
    {"lost9", without(Steady(100), {50,51,52,53,54,55,56,57,58})},
    {"late", shift(Steady(100), 50, 51, 150)},
    {"stepup", shift(Steady(100), 50, 100, 100)},
    {"stepdown", shift(Steady(100), 0, 50, 100)},
    {"jitter40", jit},
  };
  for (auto& t : traces) {
    // The end lies past the last arrival of any trace, which is 2080 ms in stepup.
    SResult r = RunTrace(t.a, 2100, source);
    size_t zr = 0, cur = 0, at = 0;
    // Finds the longest run of zero samples, leaving out the first 1000 (125 ms). `at` is the
    // run's last index, so it began at at - zr + 1.
    for (size_t i = 1000; i < r.played.size(); ++i) { cur = r.played[i] == 0 ? cur + 1 : 0; if (cur > zr) { zr = cur; at = i; } }
    std::printf("zeros %zu at %zu ", zr, at);
    std::printf("%s: late %u exp %u comp %u dec %u recv %u conc %u sil %u level %d played %zu underruns %d step %d\n",
                t.name, r.late, r.expansions, r.compressions, r.decisions, r.received, r.concealed, r.silences, r.level,
                r.played.size(), r.underruns, Testing::LargestStep(r.played));
  }
}

}  // namespace
}  // namespace Zorv::Audio
