#include "audio/computation/EchoCanceler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/computation/EchoPathTestSupport.h"
#include "voice/StatFdaf.h"
#include "voice/TestSignals.h"

namespace Zorv::Audio {
namespace {

using Testing::CEchoRoom;
using Testing::RoomResponse;

double Energy(const std::vector<float>& x, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
  return sum;
}

// Far-end speech throughout; near-end speech from 6 s to 12 s; at 12 s the
// speaker's output comes 10 ms later and the pipeline, seeing its read
// position move, shifts the filter by as much. The canceller sees what the
// speaker played in the microphone's frame, as the pipeline hands it. The
// filter models 64 ms: a response that rings for 300 ms leaves a tail it
// cannot reach, so the ERLE asked of those is lower.
TEST(EchoCancelerOnFakeDevices, ConvergesHoldsDoubleTalkAndFollowsADelayChange) {
  struct Case {
    int rate;
    double decayMs;
    double delayMs;
    double minErle;
  } cases[] = {{8000, 50, 4, 20}, {16000, 50, 20, 20}, {8000, 300, 20, 6}, {16000, 300, 4, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, response " << c.decayMs << " ms, delay " << c.delayMs << " ms");
    const auto& speech = TestSignals::Speech(c.rate, 32);
    ASSERT_GE(speech.size(), static_cast<size_t>(c.rate * 32)) << "espeak-ng and sox make the test speech";
    const size_t second = static_cast<size_t>(c.rate);
    std::vector<int16_t> near(16 * second, 0);
    for (size_t i = 6 * second; i < 12 * second; ++i) near[i] = static_cast<int16_t>(speech[i + 14 * second] / 2);

    CEchoRoom room(c.rate);
    room.SetEcho(c.delayMs, RoomResponse(c.rate, c.decayMs, 1));
    room.SetNear(near);
    ASSERT_TRUE(room.Start());
    const int b = static_cast<int>(room.FrameSamples());
    Voice::CStatFdaf fdaf;
    ASSERT_TRUE(fdaf.Init(c.rate, b, CEchoCanceler::FftLengthFor(c.rate)));

    std::vector<float> mic, out, nearHeard;
    std::vector<int16_t> played, captured;
    std::vector<float> x(static_cast<size_t>(b)), y(static_cast<size_t>(b)), e(static_cast<size_t>(b));
    for (size_t at = 0; at + static_cast<size_t>(b) <= 16 * second; at += static_cast<size_t>(b)) {
      if (at == 12 * second) {
        room.SetEcho(c.delayMs + 10, RoomResponse(c.rate, c.decayMs, 1));
        EXPECT_TRUE(fdaf.Shift(c.rate / 100));
      }
      ASSERT_TRUE(room.Step(&speech[at], played, captured));
      for (int i = 0; i < b; ++i) x[static_cast<size_t>(i)] = played[static_cast<size_t>(i)] / 32768.0f;
      for (int i = 0; i < b; ++i) y[static_cast<size_t>(i)] = captured[static_cast<size_t>(i)] / 32768.0f;
      fdaf.Process(x.data(), y.data(), e.data(), true, nullptr);
      mic.insert(mic.end(), y.begin(), y.end());
      out.insert(out.end(), e.begin(), e.end());
    }
    const double erle = 10 * std::log10(Energy(mic, 2 * second, 6 * second) / Energy(out, 2 * second, 6 * second));
    EXPECT_GE(erle, c.minErle) << "ERLE after 2 s of far-end speech";
    double cross = 0, nearEnergy = 0;
    for (size_t i = 6 * second; i < 12 * second; ++i) {
      const double n = near[i] / 32768.0;
      cross += out[i] * n, nearEnergy += n * n;
    }
    EXPECT_GE(20 * std::log10(cross / nearEnergy), -3) << "near-end speech kept in double talk";
    const double after = 10 * std::log10(Energy(mic, 14 * second, 16 * second) / Energy(out, 14 * second, 16 * second));
    EXPECT_GE(after, c.minErle) << "ERLE 2 s after the speaker's output moved";
  }
}

}  // namespace
}  // namespace Zorv::Audio
