// Two layers over a path that loses, duplicates and reorders, one seed per
// run: every message arrives exactly once and in order.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "net/udp/SarTestShim.h"

namespace {

using Bytes = std::vector<uint8_t>;
using SarTesting::CSarShim;
using SarTesting::SPathSettings;

// A version-2 sender pads a short last packet with zeros, so a message may
// arrive with up to 17 zero bytes after it.
bool SameMessage(const Bytes& sent, const Bytes& delivered) {
  if (delivered.size() < sent.size() || delivered.size() - sent.size() >= CSarLayer::kV2MinimumPacket) return false;
  if (!std::equal(sent.begin(), sent.end(), delivered.begin())) return false;
  return std::all_of(delivered.begin() + static_cast<std::ptrdiff_t>(sent.size()), delivered.end(),
                     [](uint8_t b) { return b == 0; });
}

// Empty when `delivered` is `sent`, in order, each once; else what differs.
std::string CompareStreams(const std::vector<Bytes>& sent, const std::vector<Bytes>& delivered) {
  if (sent.size() != delivered.size()) {
    return "sent " + std::to_string(sent.size()) + " messages, delivered " + std::to_string(delivered.size());
  }
  for (size_t i = 0; i < sent.size(); ++i) {
    if (!SameMessage(sent[i], delivered[i])) return "message " + std::to_string(i) + " differs";
  }
  return "";
}

struct SRun {
  uint32_t seed;
  uint32_t prefix;
  uint32_t maxPacket;
  uint32_t maxOutstanding;
  SPathSettings path;
  bool bothOpen;  // both sides send from the start (both clients)
};

SRun MakeRun(uint32_t seed) {
  std::mt19937 random(seed);
  auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
  SRun run;
  run.seed = seed;
  run.prefix = pick(0, 3);
  run.maxPacket = pick(0, 1) ? 534 : 64;
  const uint32_t limits[] = {2, 20, 200};
  run.maxOutstanding = limits[pick(0, 2)];
  run.path.lossPercent = pick(0, 15);
  run.path.duplicatePercent = pick(0, 10);
  run.path.reorderWindow = pick(1, 8);
  run.bothOpen = pick(0, 1) != 0;
  return run;
}

std::vector<Bytes> MakeMessages(uint32_t seed, size_t count, size_t maxSize) {
  std::mt19937 random(seed);
  std::vector<Bytes> messages(count);
  for (Bytes& message : messages) {
    message.resize(std::uniform_int_distribution<size_t>(1, maxSize)(random));
    for (uint8_t& b : message) b = static_cast<uint8_t>(random());
  }
  return messages;
}

TEST(SarShimTest, EveryMessageArrivesOnceAndInOrderOverALossyPath) {
  constexpr uint32_t kSeeds = 1000;
  constexpr size_t kMessages = 25;
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    const SRun run = MakeRun(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    CSarShim shim(seed, run.path);
    shim.Init(run.maxPacket, 1000, 30, run.maxOutstanding, run.prefix);
    const std::vector<Bytes> toB = MakeMessages(seed * 2, kMessages, 700);
    const std::vector<Bytes> toA = MakeMessages(seed * 2 + 1, kMessages, 700);

    // Messages go out in bursts while the path is busy.
    size_t nextToB = 0;
    size_t nextToA = 0;
    std::mt19937 pacing(seed);
    for (uint32_t step = 0; step < 100000 && (nextToB < kMessages || nextToA < kMessages); ++step) {
      if (nextToB < kMessages && pacing() % 3 == 0) shim.Send(CSarShim::kA, toB[nextToB++]);
      // The passive side answers only once it has heard from the other.
      const bool bMaySend = run.bothOpen || !shim.Delivered(CSarShim::kB).empty();
      if (nextToA < kMessages && bMaySend && pacing() % 3 == 0) shim.Send(CSarShim::kB, toA[nextToA++]);
      if (!shim.DeliverOne() && pacing() % 4 == 0) shim.Tick();
    }
    ASSERT_TRUE(shim.Run()) << "still busy: A holds " << shim.Layer(CSarShim::kA).QueuedMessages(CSarShim::kRefId)
                            << " messages back, B " << shim.Layer(CSarShim::kB).QueuedMessages(CSarShim::kRefId);
    ASSERT_TRUE(shim.Closed(CSarShim::kA).empty() && shim.Closed(CSarShim::kB).empty()) << "a connection went down";
    ASSERT_EQ(CompareStreams(toB, shim.Delivered(CSarShim::kB)), "");
    ASSERT_EQ(CompareStreams(toA, shim.Delivered(CSarShim::kA)), "");
    for (int side : {CSarShim::kA, CSarShim::kB}) {
      const std::vector<int>& firsts = shim.FirstFlags(side);
      ASSERT_EQ(std::count(firsts.begin(), firsts.end(), 1), 1);
      ASSERT_EQ(firsts.front(), 1);
      ASSERT_EQ(shim.Layer(side).TransmitPagesInUse(), 0u);
      ASSERT_EQ(shim.Layer(side).ReceivePagesInUse(), 0u);
    }
  }
}

}  // namespace
