// The running program's door for its own later starts: a packet socket in
// the user's runtime folder (mode 0600) on which a second start hands over
// a number, an SMS or the notice that it was started again
// (app/HandOver.h). Every connecting process's user id is checked as the
// kernel recorded it; another user's is refused unread.
//
//   CInstanceChannel channel;
//   channel.Start(InstanceChannelPath(product), receiver);   // the running program
//   ...
//   SendHandOver(InstanceChannelPath(product), handOver, kHandOverConnectWaitMs);   // a second start
//
// One message per connection. The listener serves on a thread of its own
// ("InstanceChannel") and tells the receiver there; a peer that connects
// and says nothing is dropped after kPeerSilenceMs, and at most kMaxPeers
// wait at once, so no start can hold the door.
//
// Threads: Start and Stop from one thread; the receiver is called on the
// channel's thread, never after Stop has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/HandOver.h"

namespace Zorv::App {

class IInstanceChannelReceiver {
 public:
  virtual ~IInstanceChannelReceiver() = default;
  virtual void HandOverArrived(const SHandOver& handOver) = 0;
};

// The socket of the program named `name` for this user; empty when the user
// has no private runtime folder.
std::string InstanceChannelPath(const std::string& name);

// How long a second start tries to reach a running program that has not
// opened its door yet (it opens it right after it knows it is the first).
inline constexpr uint32_t kHandOverConnectWaitMs = 3000;

// Sends one hand-over to the program listening at `path`, trying to
// connect for up to `connectWaitMs`; false when nobody took it.
bool SendHandOver(const std::string& path, const SHandOver& handOver, uint32_t connectWaitMs);

class CInstanceChannel {
 public:
  static constexpr uint32_t kPeerSilenceMs = 2000;
  static constexpr size_t kMaxPeers = 16;

  CInstanceChannel();
  ~CInstanceChannel();
  CInstanceChannel(const CInstanceChannel&) = delete;
  CInstanceChannel& operator=(const CInstanceChannel&) = delete;

  // False (traced) when another program listens at `path` already or the
  // socket cannot be made.
  bool Start(const std::string& path, IInstanceChannelReceiver& receiver);
  void Stop();
  bool IsListening() const;

  // Connections refused for their user id, and messages dropped as
  // malformed, too long or never sent.
  uint32_t RefusedPeers() const { return refusedPeers_.load(); }
  uint32_t DroppedMessages() const { return droppedMessages_.load(); }

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
  std::atomic<uint32_t> refusedPeers_{0};
  std::atomic<uint32_t> droppedMessages_{0};
};

}  // namespace Zorv::App
