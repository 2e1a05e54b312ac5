// Two layers over a path that loses, duplicates and reorders, one seed per
// run: every message arrives exactly once and in order, or the sending side
// reports that it dropped it.
//
// The second test runs a few hundred seeds; with ZORV_LONG_TESTS set it runs
// thousands (CI's long run), and ZORV_SAR_SEED=<n> runs seed n alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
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

// ---- Delivered exactly once and in order, or the loss reported ----------

// A message carries its index and length in front of bytes that follow
// from the seed, so that the receiving side can check each one.
Bytes PropertyMessage(uint32_t seed, int from, uint32_t index, uint32_t size) {
  Bytes message(8 + size);
  std::memcpy(message.data(), &index, 4);
  std::memcpy(message.data() + 4, &size, 4);
  std::mt19937 random(seed * 7919 + static_cast<uint32_t>(from) * 104729 + index);
  for (size_t i = 8; i < message.size(); ++i) message[i] = static_cast<uint8_t>(random());
  return message;
}

struct SPropertyRun {
  uint32_t prefix;
  uint32_t maxPacket;
  uint32_t maxSendings;
  uint32_t maxOutstanding;
  uint32_t messages;      // per side
  uint32_t replyPercent;  // a delivery sends the next message from its callback
  uint32_t closePermille; // the owner closes the connection now and then
  SPathSettings path;
};

SPropertyRun MakePropertyRun(uint32_t seed) {
  std::mt19937 random(seed ^ 0x5A5A5A5Au);
  auto pick = [&](uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); };
  SPropertyRun run;
  run.prefix = pick(0, 3);
  const uint32_t sizes[] = {24, 64, 534};
  run.maxPacket = sizes[pick(0, 2)];
  run.maxSendings = pick(3, 10);
  const uint32_t limits[] = {2, 20, 200};
  run.maxOutstanding = limits[pick(0, 2)];
  run.messages = pick(10, 40);
  run.replyPercent = pick(0, 1) ? pick(10, 90) : 0;
  run.closePermille = pick(0, 2) == 0 ? pick(1, 5) : 0;
  run.path.lossPercent = pick(0, 40);
  run.path.duplicatePercent = pick(0, 10);
  run.path.reorderWindow = pick(1, 50);
  run.path.burstPermille = pick(0, 1) ? pick(1, 20) : 0;
  run.path.burstLength = 20;
  run.path.failPercent = pick(0, 1) ? pick(1, 10) : 0;
  return run;
}

std::string Describe(const SPropertyRun& run) {
  return "prefix " + std::to_string(run.prefix) + ", packets of " + std::to_string(run.maxPacket) + ", " +
         std::to_string(run.maxSendings) + " sendings, " + std::to_string(run.maxOutstanding) + " outstanding, " +
         std::to_string(run.messages) + " messages a side, replies " + std::to_string(run.replyPercent) +
         "%, closes " + std::to_string(run.closePermille) + "/1000, loss " + std::to_string(run.path.lossPercent) +
         "%, duplicates " + std::to_string(run.path.duplicatePercent) + "%, window " +
         std::to_string(run.path.reorderWindow) + ", bursts " + std::to_string(run.path.burstPermille) +
         "/1000, failing sends " + std::to_string(run.path.failPercent) + "%";
}

// Two owners that behave as the peer-to-peer transport does: the first
// flag of a delivery goes out as the connection-reset flag of the next
// message, a close forgets it, and a delivery may answer at once.
class CPropertyHarness {
 public:
  static constexpr uint32_t kIntervalMs = 1000;

  CPropertyHarness(uint32_t seed, const SPropertyRun& run)
      : seed_(seed), run_(run), shim_(seed, Path(run)), random_(seed + 17) {
    shim_.onDeliver = [this](int side, const uint8_t* message, uint32_t length, int first) {
      OnDeliver(side, message, length, first);
    };
    shim_.onReport = [this](int side, uint32_t reason) { OnReport(side, reason); };
  }

  // Runs the exchange; empty when every rule held, else what broke.
  std::string Run() {
    if (!shim_.Init(run_.maxPacket, kIntervalMs, run_.maxSendings, run_.maxOutstanding, run_.prefix)) {
      return "Init refused the settings";
    }
    for (uint32_t step = 0; step < 200000 && (next_[0] < run_.messages || next_[1] < run_.messages); ++step) {
      const uint32_t roll = random_() % 1000;
      if (roll < 120) {
        SubmitNext(CSarShim::kA);
      } else if (roll < 240) {
        SubmitNext(CSarShim::kB);
      } else if (roll < 240 + run_.closePermille) {
        shim_.Layer(static_cast<int>(random_() % 2)).Close(CSarShim::kRefId, random_() % 2 == 0);
      } else if (roll < 330 || !shim_.DeliverOne()) {
        shim_.Advance(20 + random_() % 230);
      }
      if (!failure_.empty()) return failure_;
    }
    // Everything still under way ends: delivered, or given up and reported.
    for (uint32_t round = 0; round < 20000 && !shim_.Idle(); ++round) {
      while (shim_.DeliverOne()) {
      }
      if (!shim_.Idle()) shim_.Advance(100);
    }
    if (!failure_.empty()) return failure_;
    if (!shim_.Idle()) return "still busy after the settling time";
    for (int side : {CSarShim::kA, CSarShim::kB}) {
      const std::string broken = CheckDirection(side);
      if (!broken.empty()) return broken;
    }
    return "";
  }

 private:
  struct SDirection {
    std::vector<uint64_t> submitted;  // event order of each message's submission
    std::vector<uint64_t> reports;    // event order of each loss report of the sender
    std::vector<uint32_t> delivered;  // indexes, in order of delivery
  };

  static SPathSettings Path(const SPropertyRun& run) {
    SPathSettings path = run.path;
    // The network holds no datagram for longer than half an interval.
    path.maxDelayMs = kIntervalMs / 2 - 1;
    return path;
  }

  void SubmitNext(int side) {
    if (next_[side] >= run_.messages) return;
    const uint32_t index = next_[side]++;
    const uint32_t size = random_() % 5 == 0 ? random_() % 3000 : random_() % 300;
    const bool reset = pendingReset_[side];
    pendingReset_[side] = false;
    if (!shim_.Send(side, PropertyMessage(seed_, side, index, size), reset)) {
      Fail("side " + std::to_string(side) + " could not send message " + std::to_string(index));
    }
    // After the call: a report the call made is about earlier messages.
    directions_[side].submitted.push_back(++events_);
  }

  void OnDeliver(int side, const uint8_t* message, uint32_t length, int first) {
    pendingReset_[side] = first != 0;
    const int from = 1 - side;
    uint32_t index = 0;
    uint32_t size = 0;
    if (length < 8) return Fail("a message of " + std::to_string(length) + " bytes");
    std::memcpy(&index, message, 4);
    std::memcpy(&size, message + 4, 4);
    if (index >= next_[from] || length < 8 + size || length - 8 - size >= CSarLayer::kV2MinimumPacket) {
      return Fail("a message that was never sent: index " + std::to_string(index) + ", " + std::to_string(length) +
                  " bytes for " + std::to_string(size));
    }
    const Bytes expected = PropertyMessage(seed_, from, index, size);
    if (!std::equal(expected.begin(), expected.end(), message) ||
        !std::all_of(message + expected.size(), message + length, [](uint8_t b) { return b == 0; })) {
      return Fail("message " + std::to_string(index) + " arrived damaged");
    }
    std::vector<uint32_t>& delivered = directions_[from].delivered;
    if (!delivered.empty() && index <= delivered.back()) {
      return Fail("message " + std::to_string(index) + " from side " + std::to_string(from) + " after message " +
                  std::to_string(delivered.back()) + (index == delivered.back() ? " (a duplicate)" : ""));
    }
    delivered.push_back(index);
    if (run_.replyPercent && random_() % 100 < run_.replyPercent) SubmitNext(side);
  }

  void OnReport(int side, uint32_t reason) {
    switch (reason) {
      case CSarShim::kLossReport:
      case CSarLayer::TooManyRetransmissions:
      case CSarLayer::EnforcedClose:
        directions_[side].reports.push_back(++events_);
        break;
      case CSarLayer::NormalClose: break;
      default: return Fail("close reason " + std::to_string(reason));
    }
    // The owner forgets the reset flag with the connection.
    if (reason != CSarShim::kLossReport) pendingReset_[side] = false;
  }

  // Every message of `from` that did not arrive was reported lost before
  // any later message that did arrive was handed in.
  std::string CheckDirection(int from) {
    const SDirection& d = directions_[from];
    std::vector<bool> arrived(d.submitted.size(), false);
    for (uint32_t index : d.delivered) arrived[index] = true;
    // The first submission order of a delivered message at or after i.
    std::vector<uint64_t> laterDelivered(d.submitted.size() + 1, UINT64_MAX);
    for (size_t i = d.submitted.size(); i-- > 0;) {
      laterDelivered[i] = arrived[i] ? d.submitted[i] : laterDelivered[i + 1];
    }
    for (size_t i = 0; i < d.submitted.size(); ++i) {
      if (arrived[i]) continue;
      const auto report = std::upper_bound(d.reports.begin(), d.reports.end(), d.submitted[i]);
      const std::string what = "message " + std::to_string(i) + " of side " + std::to_string(from);
      if (report == d.reports.end()) return what + " was lost without a report";
      if (*report > laterDelivered[i + 1]) return what + " was lost, and a later one arrived before the report";
    }
    return "";
  }

  void Fail(const std::string& what) {
    if (failure_.empty()) failure_ = what;
  }

  uint32_t seed_;
  SPropertyRun run_;
  CSarShim shim_;
  std::mt19937 random_;
  uint32_t next_[2] = {0, 0};
  bool pendingReset_[2] = {false, false};
  SDirection directions_[2];
  uint64_t events_ = 0;
  std::string failure_;
};

TEST(SarShimTest, EveryMessageIsDeliveredOnceInOrderOrItsLossIsReported) {
  uint32_t first = 1;
  uint32_t seeds = std::getenv("ZORV_LONG_TESTS") ? 5000 : 300;
  if (const char* one = std::getenv("ZORV_SAR_SEED")) {
    first = static_cast<uint32_t>(std::strtoul(one, nullptr, 10));
    seeds = 1;
  }
  for (uint32_t seed = first; seed < first + seeds; ++seed) {
    const SPropertyRun run = MakePropertyRun(seed);
    CPropertyHarness harness(seed, run);
    const std::string broken = harness.Run();
    ASSERT_EQ(broken, "") << "seed " << seed << " (" << Describe(run) << ")";
  }
}

}  // namespace
