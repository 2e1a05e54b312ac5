// For tests and benchmarks only: two segmentation layers joined by an
// in-process datagram path that loses, duplicates and reorders packets as a
// seeded generator decides, on a fake clock.
//
//   CSarShim shim(seed, {.lossPercent = 10, .duplicatePercent = 5});
//   shim.Init(534, 2000, 20, 200, 3);
//   shim.Send(CSarShim::kA, bytes);
//   shim.Run();                       // until nothing is in flight or outstanding
//   shim.Delivered(CSarShim::kB)      // every message, in order of delivery
//
// Single-threaded: everything runs on the caller's thread.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "net/udp/SarLayer.h"
#include "platform/Clock.h"

namespace SarTesting {

struct SPathSettings {
  uint32_t lossPercent = 0;
  uint32_t duplicatePercent = 0;
  // A datagram is taken from among the first `reorderWindow` in flight
  // (1: in order).
  uint32_t reorderWindow = 1;
};

class CSarShim {
 public:
  static constexpr int kA = 0;
  static constexpr int kB = 1;
  // The one connection both layers speak on.
  static constexpr uint64_t kRefId = 7;

  struct SDatagram {
    int to;
    std::vector<uint8_t> bytes;
  };
  struct SClosed {
    uint64_t refId;
    uint32_t reason;
  };

  CSarShim(uint32_t seed, SPathSettings path) : random_(seed), path_(path) {
    sides_[kA].shim = this;
    sides_[kA].index = kA;
    sides_[kB].shim = this;
    sides_[kB].index = kB;
  }

  void Init(uint32_t maxPacketSize, uint32_t intervalMs, uint32_t maxSendings, uint32_t maxOutstanding,
            uint32_t prefixLength) {
    intervalMs_ = intervalMs;
    for (SSide& side : sides_) {
      side.layer.Init(&side, &SendThunk, &CloseThunk, &DeliverThunk, maxPacketSize, intervalMs, maxSendings,
                      maxOutstanding, prefixLength);
    }
  }

  CSarLayer& Layer(int side) { return sides_[side].layer; }
  Zorv::Platform::CFakeClock& Clock() { return clock_; }
  const std::vector<std::vector<uint8_t>>& Delivered(int side) const { return sides_[side].delivered; }
  const std::vector<int>& FirstFlags(int side) const { return sides_[side].firsts; }
  const std::vector<SClosed>& Closed(int side) const { return sides_[side].closed; }
  std::deque<SDatagram>& InFlight() { return inFlight_; }
  void ForgetDelivered() {
    for (SSide& side : sides_) {
      side.delivered.clear();
      side.firsts.clear();
    }
  }
  uint64_t DatagramsSent() const { return datagramsSent_; }

  void Send(int side, const std::vector<uint8_t>& message) {
    sides_[side].layer.TransmitMessage(kRefId, message.data(), static_cast<uint32_t>(message.size()), false);
  }

  // Hands one datagram in flight to its layer; false when none is in flight.
  bool DeliverOne() {
    if (inFlight_.empty()) return false;
    const size_t window = std::min<size_t>(path_.reorderWindow ? path_.reorderWindow : 1, inFlight_.size());
    const size_t pick = window > 1 ? std::uniform_int_distribution<size_t>(0, window - 1)(random_) : 0;
    SDatagram datagram = std::move(inFlight_[pick]);
    inFlight_.erase(inFlight_.begin() + static_cast<std::ptrdiff_t>(pick));
    sides_[datagram.to].layer.ReceiveMessage(kRefId, nullptr, datagram.bytes.data(),
                                             static_cast<uint32_t>(datagram.bytes.size()));
    return true;
  }

  // One retransmission interval later, both layers' cycles.
  void Tick() {
    clock_.Advance(intervalMs_);
    for (SSide& side : sides_) side.layer.RetransmitCycle();
  }

  // Delivers and retransmits until nothing is in flight or outstanding, or
  // `maxTicks` intervals have passed; true when everything settled.
  bool Run(uint32_t maxTicks = 1000) {
    for (uint32_t tick = 0; tick <= maxTicks; ++tick) {
      while (DeliverOne()) {
      }
      if (Idle()) return true;
      Tick();
    }
    return false;
  }

  bool Idle() {
    for (SSide& side : sides_) {
      if (side.layer.OutstandingPackets(kRefId) || side.layer.QueuedMessages(kRefId)) return false;
    }
    return inFlight_.empty();
  }

 private:
  struct SSide {
    CSarShim* shim = nullptr;
    int index = 0;
    // The clock is built before the sides.
    CSarLayer layer;
    std::vector<std::vector<uint8_t>> delivered;
    std::vector<int> firsts;
    std::vector<SClosed> closed;
    explicit SSide(Zorv::Platform::IClock* clock) : layer(clock) {}
  };

  static int SendThunk(void* user, uint64_t, uint8_t* packet, uint32_t length) {
    auto* side = static_cast<SSide*>(user);
    side->shim->Carry(1 - side->index, packet, length);
    return 1;
  }
  static void CloseThunk(void* user, uint64_t refId, uint32_t reason) {
    static_cast<SSide*>(user)->closed.push_back({refId, reason});
  }
  static void DeliverThunk(void* user, uint64_t, void*, const uint8_t* message, uint32_t length, int first) {
    auto* side = static_cast<SSide*>(user);
    side->delivered.emplace_back(message, message + length);
    side->firsts.push_back(first);
  }

  void Carry(int to, const uint8_t* packet, uint32_t length) {
    ++datagramsSent_;
    if (Chance(path_.lossPercent)) return;
    const int copies = Chance(path_.duplicatePercent) ? 2 : 1;
    for (int i = 0; i < copies; ++i) inFlight_.push_back({to, std::vector<uint8_t>(packet, packet + length)});
  }

  bool Chance(uint32_t percent) {
    return percent && std::uniform_int_distribution<uint32_t>(0, 99)(random_) < percent;
  }

  std::mt19937 random_;
  SPathSettings path_;
  Zorv::Platform::CFakeClock clock_;
  SSide sides_[2]{SSide(&clock_), SSide(&clock_)};
  std::deque<SDatagram> inFlight_;
  uint32_t intervalMs_ = 1000;
  uint64_t datagramsSent_ = 0;
};

}  // namespace SarTesting
