// For tests and benchmarks only: two segmentation layers joined by an
// in-process datagram path that loses (alone or in bursts), duplicates,
// reorders and delays packets and fails sends, as a seeded generator decides,
// on a fake clock.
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
#include <functional>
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
  // In tenths of a percent: the chance that a datagram starts a burst in
  // which it and the next `burstLength - 1` datagrams are lost.
  uint32_t burstPermille = 0;
  uint32_t burstLength = 20;
  // The chance that the send callback fails (the datagram does not leave).
  uint32_t failPercent = 0;
  // A datagram older than this when its turn comes is lost (0: no limit).
  uint64_t maxDelayMs = 0;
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
    uint64_t sentAt;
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

  // Called for each report a side's layer makes: a close (with its reason)
  // or dropped messages (reason kLossReport).
  static constexpr uint32_t kLossReport = 0xFFFFFFFF;
  std::function<void(int side, uint32_t reason)> onReport;
  // Called for each message a side's layer delivers, after it was recorded;
  // it may send (a reply from the delivery callback).
  std::function<void(int side, const uint8_t* message, uint32_t length, int first)> onDeliver;

  bool Init(uint32_t maxPacketSize, uint32_t intervalMs, uint32_t maxSendings, uint32_t maxOutstanding,
            uint32_t prefixLength) {
    intervalMs_ = intervalMs;
    bool ok = true;
    for (SSide& side : sides_) {
      ok = side.layer.Init(&side, &SendThunk, &CloseThunk, &DeliverThunk, maxPacketSize, intervalMs, maxSendings,
                           maxOutstanding, prefixLength) &&
           ok;
      side.layer.SetLossCallback(&LossThunk);
    }
    return ok;
  }

  CSarLayer& Layer(int side) { return sides_[side].layer; }
  Zorv::Platform::CFakeClock& Clock() { return clock_; }
  const std::vector<std::vector<uint8_t>>& Delivered(int side) const { return sides_[side].delivered; }
  const std::vector<int>& FirstFlags(int side) const { return sides_[side].firsts; }
  const std::vector<SClosed>& Closed(int side) const { return sides_[side].closed; }
  const std::vector<uint64_t>& Losses(int side) const { return sides_[side].losses; }
  std::deque<SDatagram>& InFlight() { return inFlight_; }
  void ForgetDelivered() {
    for (SSide& side : sides_) {
      side.delivered.clear();
      side.firsts.clear();
    }
  }
  uint64_t DatagramsSent() const { return datagramsSent_; }

  bool Send(int side, const std::vector<uint8_t>& message, bool connectionReset = false) {
    return sides_[side].layer.TransmitMessage(kRefId, message.data(), static_cast<uint32_t>(message.size()),
                                              connectionReset);
  }

  // Hands one datagram in flight to its layer; false when none is in flight.
  bool DeliverOne() {
    DropLate();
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
  void Tick() { Advance(intervalMs_); }
  void Advance(uint64_t ms) {
    clock_.Advance(ms);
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
    std::vector<uint64_t> losses;
    explicit SSide(Zorv::Platform::IClock* clock) : layer(clock) {}
  };

  static int SendThunk(void* user, uint64_t, uint8_t* packet, uint32_t length) {
    auto* side = static_cast<SSide*>(user);
    return side->shim->Carry(1 - side->index, packet, length) ? 1 : 0;
  }
  static void CloseThunk(void* user, uint64_t refId, uint32_t reason) {
    auto* side = static_cast<SSide*>(user);
    side->closed.push_back({refId, reason});
    if (side->shim->onReport) side->shim->onReport(side->index, reason);
  }
  static void LossThunk(void* user, uint64_t refId, uint32_t) {
    auto* side = static_cast<SSide*>(user);
    side->losses.push_back(refId);
    if (side->shim->onReport) side->shim->onReport(side->index, kLossReport);
  }
  static void DeliverThunk(void* user, uint64_t, void*, const uint8_t* message, uint32_t length, int first) {
    auto* side = static_cast<SSide*>(user);
    side->delivered.emplace_back(message, message + length);
    side->firsts.push_back(first);
    if (side->shim->onDeliver) side->shim->onDeliver(side->index, message, length, first);
  }

  // False when the send fails.
  bool Carry(int to, const uint8_t* packet, uint32_t length) {
    if (Chance(path_.failPercent)) return false;
    ++datagramsSent_;
    if (burstLeft_ == 0 && path_.burstPermille &&
        std::uniform_int_distribution<uint32_t>(0, 999)(random_) < path_.burstPermille) {
      burstLeft_ = path_.burstLength;
    }
    if (burstLeft_ > 0) {
      --burstLeft_;
      return true;
    }
    if (Chance(path_.lossPercent)) return true;
    const int copies = Chance(path_.duplicatePercent) ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      inFlight_.push_back({to, std::vector<uint8_t>(packet, packet + length), clock_.TickCount64()});
    }
    return true;
  }

  // Datagrams the network held for too long are lost.
  void DropLate() {
    if (!path_.maxDelayMs) return;
    const uint64_t now = clock_.TickCount64();
    std::erase_if(inFlight_, [&](const SDatagram& d) { return now - d.sentAt > path_.maxDelayMs; });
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
  uint32_t burstLeft_ = 0;
};

}  // namespace SarTesting
