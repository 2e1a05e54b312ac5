// The inside of CSarLayer, shared by its two source files: the sending side
// (CRetransmitter, SarLayer.cpp), the receiving side (SarReceiver,
// SarReceiver.cpp) and their page pools. Nothing outside the layer and its
// tests includes this header.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/tables/MemDbs.h"
#include "net/udp/SarLayer.h"
#include "platform/Clock.h"
#include "platform/Mutex.h"

namespace SarPrivate {

using Zorv::Ng::CMemDbs;
using Zorv::Ng::CMemDbsCombi;
using Zorv::Ng::CMemDbsCombiData;
using Zorv::Ng::CMemDbsInt;
using Zorv::Ng::CMemDbsInt64;
using Zorv::Ng::CMemDbsUInt64;

inline constexpr uint32_t kPageSize = 4096;

// Buffers in whole 4096-byte pages: n bytes take n / 4096 + 1 pages, from
// one fixed-size element pool per page count, so the steady state takes
// nothing from the heap per packet. A freed buffer is kept on its page
// count's free list for the next request rather than given back: giving
// pool regions back one by one while a long queue drains costs a system
// call each. Everything goes back when the pool is destroyed or trimmed.
// Buffers of more than kPooledPages pages (only whole reassembled messages
// reach that) come from the heap instead, so that one large message does
// not leave a large pool region behind. Guarded by its own lock.
class CPagePool {
 public:
  static constexpr uint32_t kPooledPages = 16;

  explicit CPagePool(const char* name) : name_(name) {}
  ~CPagePool();
  CPagePool(const CPagePool&) = delete;
  CPagePool& operator=(const CPagePool&) = delete;

  static uint32_t PagesFor(uint32_t bytes) { return bytes / kPageSize + 1; }
  uint8_t* Alloc(uint32_t bytes, uint32_t& pages);
  void Free(uint8_t* buffer, uint32_t pages);
  uint32_t PagesInUse() const;
  // Pages kept for reuse; given back once no buffer is in use.
  uint32_t PagesKept() const;

 private:
  void TrimLocked();

  struct SSizeClass {
    std::unique_ptr<Zorv::Ng::CMemDbsMemMgr> pool;
    std::vector<uint8_t*> kept;  // freed buffers, handed out again first
  };

  const char* name_;
  mutable Zorv::Platform::CMutex lock_;
  std::map<uint32_t, SSizeClass> classes_;  // by page count; guarded by lock_
  uint32_t pagesInUse_ = 0;                 // guarded by lock_
  uint32_t pagesKept_ = 0;                  // guarded by lock_
};

// Per-connection transmit state. A missing record reads as a fresh one.
struct STxBlock {
  uint8_t resetPending = 0;
  uint64_t txSequence = 0;     // the last sequence given to a packet
  uint64_t ackedSequence = 0;  // the highest sequence cumulatively acknowledged
  uint16_t piggybackAckId = 0; // what data packets carry in AckId
  uint16_t resetId = 0;
  uint64_t queueSequence = 0;  // numbering of held-back messages
  uint64_t creationTime = 0;   // seconds
  uint64_t messages = 0;       // messages cut so far, to tell them apart
  uint64_t lastDataSentAt = 0; // ms; the next numbering waits one interval after it (once a message was cut)
  uint64_t piggybackQuietUntil = 0;  // ms; AckIds of data packets are ignored until then
};

struct SOutstanding {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;  // prefix included
  uint32_t pages = 0;
  uint64_t sentAt = 0;  // ms on the layer's clock
  uint32_t sendings = 0;  // beyond the first
  uint64_t message = 0;   // the message it belongs to (STxBlock::messages)
};

struct SQueued {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  uint32_t pages = 0;
  uint8_t v2 = 0;
};

// Per-connection receive state. A missing record reads as a fresh one.
struct SRxState {
  uint8_t synchronised = 0;  // a reset was accepted
  uint16_t resetId = 0;
  uint16_t lastDelivered = 0;
  uint8_t firstDelivered = 0;  // a message was delivered since the reset
  uint64_t creationTime = 0;   // seconds
  uint32_t storedFragments = 0;
};

struct SFragment {
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  uint32_t pages = 0;
  uint8_t complete = 0;
};

using SeqKey = CMemDbsCombi<CMemDbsUInt64, CMemDbsInt64>;
using SeqKeyData = CMemDbsCombiData<CMemDbsUInt64, CMemDbsInt64>;
using QueueKey = CMemDbsCombi<CMemDbsUInt64, CMemDbsUInt64>;
using QueueKeyData = CMemDbsCombiData<CMemDbsUInt64, CMemDbsUInt64>;
using FragmentKey = CMemDbsCombi<CMemDbsUInt64, CMemDbsInt>;
using FragmentKeyData = CMemDbsCombiData<CMemDbsUInt64, CMemDbsInt>;

// Connection roles.
inline constexpr int kRoleServer = 0;    // compatibility mode: no V2 flag, no padding
inline constexpr int kRoleClient = 1;    // V2
inline constexpr int kRoleServerV2 = 2;  // V2, the peer's reset drops our sending state

// The flags spelled for the trace ("CompleteData (V2) ").
std::string FlagNames(uint8_t flags);

inline uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void WriteBe16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

}  // namespace SarPrivate

// The sending side.
class CSarLayer::CRetransmitter {
 public:
  CRetransmitter(CSarLayer& layer, Zorv::Platform::IClock* clock);
  ~CRetransmitter();

  // Whether a message of `length` bytes fits the packets a receiver can
  // put together.
  bool Carriable(uint32_t length) const;
  uint32_t MaxMessageSize() const;
  // Cuts the message into packets and sends them, or holds it back while
  // the outstanding limit is reached or the connection waits out the quiet
  // time before a new numbering (a message from the queue then stays
  // there). `admitted`: the message was cut or queued.
  int MessageForTransmission(uint64_t refId, const uint8_t* message, uint32_t length, bool v2, bool fromQueue,
                             bool* admitted = nullptr);
  int TransportTx(uint64_t refId, uint8_t* packet, uint32_t length);
  void OnDataAck(uint64_t refId, uint16_t mesId);
  // `piggybacked`: the number came in the AckId of a data packet.
  void OnGroupAck(uint64_t refId, uint16_t ackId, bool piggybacked);
  void OnResetAck(uint64_t refId, uint16_t mesId, uint16_t ackId);
  void SetPiggybackAckId(uint64_t refId, uint16_t ackId);
  uint32_t RetransmitCycle();
  bool NeedsCycle() const { return outstanding_.GetCount() > 0 || quietUntil_.GetCount() > 0; }
  // False when the connection had no transmit state.
  bool HasTransmitState(uint64_t refId);
  bool HasUndelivered(uint64_t refId);
  // Drops the connection's sending state; the number of messages dropped
  // before they were acknowledged. The next numbering waits out the quiet
  // time after the last data packet sent.
  uint32_t Cleanup(uint64_t refId);
  // Tells the owner that messages were dropped while the connection stays up.
  void ReportLoss(uint64_t refId, uint32_t messages);
  // Releases the messages held for a quiet time that has ended.
  void EndQuietIfDue(uint64_t refId);
  void EndQuietTimes(uint64_t now);
  void ConnectionDown(uint64_t refId, uint32_t reason);
  void CloseAll();

  uint64_t NowMs();
  uint64_t NowSeconds();
  bool PerPacketTrace() const {
    const std::atomic<bool>* flag = traceFlag_;
    return flag && flag->load(std::memory_order_relaxed);
  }

  uint32_t CountOutstanding(uint64_t refId);
  uint32_t CountQueued(uint64_t refId);
  uint32_t PagesInUse() const { return pool_.PagesInUse(); }

  // Configuration, set by CSarLayer::Init.
  bool initialised_ = false;
  uint32_t maxPacketSize_ = 0;
  uint32_t intervalMs_ = 0;
  uint32_t maxSendings_ = 0;
  uint32_t maxOutstanding_ = 0;
  uint32_t prefixLength_ = 0;
  void* user_ = nullptr;
  SendCallback send_ = nullptr;
  CloseCallback close_ = nullptr;
  LossCallback loss_ = nullptr;
  const std::atomic<bool>* traceFlag_ = nullptr;

 private:
  SarPrivate::STxBlock ReadTxBlock(uint64_t refId);
  void StoreTxBlock(uint64_t refId, const SarPrivate::STxBlock& block);
  bool FirstOutstanding(uint64_t refId, int64_t& sequence, SarPrivate::SOutstanding& packet);
  bool HasQueued(uint64_t refId);
  void Enqueue(uint64_t refId, SarPrivate::STxBlock& block, const uint8_t* message, uint32_t length, bool v2);
  void SettleAcknowledged(uint64_t refId);
  void ReleaseQueued(uint64_t refId, uint32_t count);
  void RemoveOutstanding(const SarPrivate::SeqKeyData& key, const SarPrivate::SOutstanding& packet);
  // True while a new numbering of the connection must wait.
  bool InQuietTime(uint64_t refId, uint64_t now);

  CSarLayer& layer_;
  Zorv::Platform::IClock* clock_;
  std::unique_ptr<Zorv::Platform::CTickCount64> ownTicks_;  // only with an injected clock
  uint16_t resetIdCounter_;
  SarPrivate::CPagePool pool_{"SarTx"};
  Zorv::Ng::CMemDbs<Zorv::Ng::CMemDbsUInt64, SarPrivate::STxBlock> txBlocks_{"SarTxBlocks"};
  Zorv::Ng::CMemDbs<SarPrivate::SeqKey, SarPrivate::SOutstanding> outstanding_{"SarOutstanding"};
  Zorv::Ng::CMemDbs<SarPrivate::QueueKey, SarPrivate::SQueued> messageQueue_{"SarMessageQueue"};
  // Connections whose next numbering waits, with the time it may start (ms).
  Zorv::Ng::CMemDbs<Zorv::Ng::CMemDbsUInt64, uint64_t> quietUntil_{"SarQuietUntil"};
};

// The receiving side.
class CSarLayer::SarReceiver {
 public:
  explicit SarReceiver(CSarLayer& layer) : layer_(layer) {}
  ~SarReceiver();

  void TransportRx(uint64_t refId, int role, void* context, const uint8_t* data, uint32_t length);
  // Drops the connection's receive state but remembers the reset id it was
  // synchronised with: a repeat of that reset is answered, not taken anew.
  void Close(uint64_t refId);
  // What data packets of the connection acknowledge: the last number
  // delivered in order of the peer's current numbering (0 without one).
  uint16_t PiggybackAckId(uint64_t refId);
  // Drops every connection's state.
  void Reset();

  uint32_t CountFragments(uint64_t refId);
  bool LastDelivered(uint64_t refId, uint16_t& mesId);
  uint32_t PagesInUse() const { return pool_.PagesInUse(); }

  bool initialised_ = false;
  uint32_t prefixLength_ = 0;
  void* user_ = nullptr;
  DeliverCallback deliver_ = nullptr;
  uint32_t maxFragments_ = kDefaultMaxReassemblyFragments;

 private:
  SarPrivate::SRxState ReadState(uint64_t refId);
  void StoreState(uint64_t refId, const SarPrivate::SRxState& state);
  void Reply(uint64_t refId, uint8_t flags, uint16_t mesId, const uint16_t* ackId);
  bool HasFragment(uint64_t refId, uint16_t mesId);
  // False when the connection holds the limit already (the fragment is refused).
  bool StoreFragment(uint64_t refId, SarPrivate::SRxState& state, uint16_t mesId, const uint8_t* payload,
                     uint32_t length, bool complete);
  void DropFragments(uint64_t refId);
  // Delivers every complete run after the last delivered number; false when
  // a delivery callback closed the connection.
  bool Reassemble(uint64_t refId, SarPrivate::SRxState& state, void* context);
  // Stores the state, then delivers; false when the callback closed the
  // connection.
  bool Deliver(uint64_t refId, SarPrivate::SRxState& state, void* context, const uint8_t* message, uint32_t length);

  CSarLayer& layer_;
  SarPrivate::CPagePool pool_{"SarRx"};
  Zorv::Ng::CMemDbs<Zorv::Ng::CMemDbsUInt64, SarPrivate::SRxState> states_{"SarRxStates"};
  Zorv::Ng::CMemDbs<SarPrivate::FragmentKey, SarPrivate::SFragment> fragments_{"SarRxFragments"};
  // The reset id of the peer's numbering when the connection was closed.
  Zorv::Ng::CMemDbs<Zorv::Ng::CMemDbsUInt64, uint16_t> closedResetIds_{"SarRxClosedResets"};
};

struct CSarLayer::SState {
  SState(CSarLayer& layer, Zorv::Platform::IClock* clock) : retransmitter(layer, clock), receiver(layer) {}
  CRetransmitter retransmitter;
  SarReceiver receiver;
  Zorv::Ng::CMemDbs<Zorv::Ng::CMemDbsUInt64, int> roles{"SarRoles"};
};
