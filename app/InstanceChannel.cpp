/*
 * Carries one hand-over per connection from a later start to the running program over a local
 * packet socket. The sender connects, retrying within its time budget, and queues one encoded
 * message. On the other side a thread waits on a wake handle, the listener and the accepted peers;
 * it checks a peer's user id on accepting, then reads and decodes its packet and calls the
 * receiver. Both sides must derive the path from the same name, or they do not meet.
 */
#include "app/InstanceChannel.h"

#include <chrono>
#include <span>
#include <vector>

#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/LocalSocket.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace Zorv::App {

namespace {

using Platform::CLocalPacketSocket;
using Platform::EPacketResult;
using Platform::SHandleWait;

using SteadyClock = std::chrono::steady_clock;

// A socket path has room for 107 bytes: the name is cut and a hash keeps
// names that share the cut apart.
constexpr size_t kNameKept = 40;
// With a budget of 3000 ms this allows about 150 attempts to connect.
constexpr uint32_t kConnectRetryMs = 20;

// 32-bit FNV-1a. Two processes must get the same value for the same name, so the result may depend
// on nothing but the bytes. The loop variable is unsigned so that bytes above 127 are not
// sign-extended, and the multiplication wraps modulo 2^32 by design.
uint32_t NameHash(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

int64_t MsSince(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
}

}  // namespace

std::string InstanceChannelPath(const std::string& name) {
  const std::string runtime = Platform::UserRuntimeFolder();
  if (runtime.empty()) return {};
  // The hash covers the whole name as given, not the cut or cleaned one, so names that look alike
  // after both steps still get different files unless their hashes collide. The suffix adds 18
  // characters to the kept part.
  return Platform::JoinPath(runtime, Platform::SafeFileName(name.substr(0, kNameKept)) +
                                         Platform::Format("-%08x.instance", NameHash(name)));
}

bool SendHandOver(const std::string& path, const SHandOver& handOver, uint32_t connectWaitMs) {
  const std::string message = EncodeHandOver(handOver);
  const auto start = SteadyClock::now();
  CLocalPacketSocket socket;
  // The running program opens its door a moment after it took the
  // instance lock: a start that comes in between tries again.
  while (!socket.Connect(path)) {
    // The time is checked after a failed attempt, so even a wait of 0 ms makes one try.
    if (MsSince(start) >= connectWaitMs) {
      ZORV_TRACE("SendHandOver - nobody listens at %s (error %u)", path.c_str(), Platform::GetLastError());
      return false;
    }
    Platform::SleepMs(kConnectRetryMs);
  }
  // The kernel queues the message whole for the listener even while it is
  // busy; this start does not wait for it to be read.
  SHandleWait wait{socket.Handle(), false, true};
  // Connecting and sending share one budget: after 2900 of 3000 ms, 100 remain. The signed
  // subtraction and the clamp turn an overrun into 0 instead of a negative or huge wait.
  const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(connectWaitMs) - MsSince(start));
  EPacketResult sent = socket.Send({}, message);
  // Just a full queue earns a second try, once the socket can be written; other failures end the
  // hand-over at once.
  if (sent == EPacketResult::kWouldBlock && Platform::WaitForHandles({&wait, 1}, static_cast<int>(left)) == 1) {
    sent = socket.Send({}, message);
  }
  if (sent != EPacketResult::kDone) {
    ZORV_TRACE("SendHandOver - the message of %zu bytes was not taken (%d)", message.size(), static_cast<int>(sent));
    return false;
  }
  return true;
}

class CInstanceChannel::CPrivate {
 public:
  explicit CPrivate(CInstanceChannel& owner) : owner_(owner) {}

  bool Start(const std::string& path, IInstanceChannelReceiver& receiver) {
    // Without the wake handle, Stop could not rouse a thread that waits without a time limit.
    if (!wake_.IsValid()) return false;
    if (!listener_.Listen(path)) {
      ZORV_TRACE("CInstanceChannel::Start - cannot listen at %s (error %u)", path.c_str(), Platform::GetLastError());
      return false;
    }
    // The receiver and the cleared flag must be in place before the thread runs, because Serve
    // uses both. Clearing the flag also lets the channel start again after a Stop.
    receiver_ = &receiver;
    stopping_ = false;
    thread_ = std::make_unique<Platform::CThread>();
    if (!thread_->Start("InstanceChannel", [this] { Serve(); })) {
      // Undoing both steps makes IsListening answer false and a later Stop return at once.
      thread_.reset();
      listener_.Close();
      return false;
    }
    ZORV_TRACE("CInstanceChannel::Start - listening at %s", path.c_str());
    return true;
  }

  // The flag is set before the wake, so the roused thread finds it. Peers and listener are touched
  // after the join, when Serve no longer uses them. Without a thread the call does nothing, so
  // calling it twice is fine.
  void Stop() {
    if (!thread_) return;
    stopping_ = true;
    wake_.Wake();
    thread_->Join();
    thread_.reset();
    peers_.clear();
    listener_.Close();
    wake_.Clear();
  }

  bool IsListening() const { return listener_.IsOpen(); }

 private:
  struct SPeer {
    CLocalPacketSocket socket;
    SteadyClock::time_point since;
  };

  void Serve() {
    // One byte more than the longest message, so that an oversized packet cannot be cut to exactly
    // the allowed length and pass for a whole one.
    std::vector<char> buffer(kMaxHandOverMessage + 1);
    while (!stopping_) {
      std::vector<SHandleWait> waits;
      waits.push_back({wake_.Handle(), true});
      waits.push_back({listener_.Handle(), true});
      for (const SPeer& peer : peers_) waits.push_back({peer.socket.Handle(), true});
      // With peers waiting, the loop wakes at least every 500 ms (2000 / 4) to look for silent
      // ones; a peer is thus dropped soon after its 2000 ms. Without peers there is nothing to
      // time.
      const int ready = Platform::WaitForHandles(waits, peers_.empty() ? -1 : static_cast<int>(kPeerSilenceMs / 4));
      if (ready < 0 || stopping_) break;
      // In the order they came, so that two links clicked one after the
      // other are dialled in that order.
      std::vector<SPeer> waiting;
      for (size_t i = 0; i < peers_.size(); ++i) {
        // Entries 0 and 1 are the wake handle and the listener, so peer i sits at 2 + i. This
        // holds while `peers_` is as it was when the waits were built, which is why new peers are
        // accepted after this loop.
        const SHandleWait& wait = waits[2 + i];
        if (wait.readable || wait.ended) {
          // A peer that has been read is not moved to `waiting` and so gets no second message. One
          // that hung up is read too, since its packet may still be queued.
          Read(peers_[i].socket, buffer);
        } else if (MsSince(peers_[i].since) >= kPeerSilenceMs) {
          ZORV_TRACE("CInstanceChannel::Serve - a start that said nothing is dropped");
          ++owner_.droppedMessages_;
        } else {
          waiting.push_back(std::move(peers_[i]));
        }
      }
      peers_.swap(waiting);
      if (waits[1].readable) AcceptWaiting();
    }
  }

  void AcceptWaiting() {
    for (;;) {
      SPeer peer{CLocalPacketSocket(), SteadyClock::now()};
      uint32_t userId = 0;
      if (listener_.Accept(peer.socket, userId) != EPacketResult::kDone) return;
      if (userId != Platform::CurrentUserId()) {
        ZORV_TRACE("CInstanceChannel::Accept - a process of user %u is refused", userId);
        ++owner_.refusedPeers_;
        continue;  // closed unread
      }
      // When 16 wait already, the oldest makes room: the 17th pushes out the first, which counts
      // as dropped.
      if (peers_.size() >= kMaxPeers) {
        ++owner_.droppedMessages_;
        peers_.erase(peers_.begin());
      }
      peers_.push_back(std::move(peer));
    }
  }

  void Read(CLocalPacketSocket& socket, std::vector<char>& buffer) {
    size_t length = 0;
    const EPacketResult result = socket.Receive(std::span<char>(buffer.data(), buffer.size()), length);
    std::optional<SHandOver> handOver;
    if (result == EPacketResult::kDone) handOver = DecodeHandOver(std::string_view(buffer.data(), length));
    if (!handOver) {
      ZORV_TRACE("CInstanceChannel::Read - a message is dropped (%d, %zu bytes)", static_cast<int>(result), length);
      ++owner_.droppedMessages_;
      return;
    }
    ZORV_TRACE("CInstanceChannel::Read - hand-over '%c'", static_cast<char>(handOver->kind));
    // Runs on the channel's thread, so a slow receiver holds up the peers behind it. It must not
    // call Stop, which would wait for this very thread.
    receiver_->HandOverArrived(*handOver);
  }

  CInstanceChannel& owner_;
  CLocalPacketSocket listener_;
  Platform::CWakeHandle wake_;
  std::unique_ptr<Platform::CThread> thread_;
  std::atomic<bool> stopping_{false};
  IInstanceChannelReceiver* receiver_ = nullptr;
  std::vector<SPeer> peers_;  // the channel's thread only
};

// The counters are declared after `p_` and do not exist yet at this point; CPrivate may store the
// reference but not use it in its constructor.
CInstanceChannel::CInstanceChannel() : p_(std::make_unique<CPrivate>(*this)) {}

// The thread counts in this object's members, which are destroyed before `p_`, so it has to be
// joined first.
CInstanceChannel::~CInstanceChannel() { Stop(); }

bool CInstanceChannel::Start(const std::string& path, IInstanceChannelReceiver& receiver) {
  return p_->Start(path, receiver);
}

void CInstanceChannel::Stop() { p_->Stop(); }

bool CInstanceChannel::IsListening() const { return p_->IsListening(); }

}  // namespace Zorv::App
