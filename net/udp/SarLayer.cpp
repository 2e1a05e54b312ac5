// The layer's entry points, the roles, the page pools and the sending side.
#include "net/udp/SarLayer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "framework/trace/Trace.h"
#include "net/udp/SarLayerPrivate.h"

using namespace SarPrivate;

namespace {

constexpr int64_t kFirstSequence = std::numeric_limits<int64_t>::min();
// A packet held behind an unanswered reset for longer ends the connection.
constexpr uint64_t kResetWaitLimitMs = 60000;

unsigned long long U64(uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

// ---- Page pools -----------------------------------------------------------

namespace SarPrivate {

CPagePool::~CPagePool() {
  for (auto& entry : classes_) {
    if (entry.second.pool) entry.second.pool->FreeAll();
  }
}

uint8_t* CPagePool::Alloc(uint32_t bytes, uint32_t& pages) {
  pages = PagesFor(bytes);
  std::lock_guard lock(lock_);
  pagesInUse_ += pages;
  if (pages > kPooledPages) return new uint8_t[size_t{pages} * kPageSize];
  SSizeClass& size = classes_[pages];
  if (!size.kept.empty()) {
    uint8_t* buffer = size.kept.back();
    size.kept.pop_back();
    pagesKept_ -= pages;
    return buffer;
  }
  if (!size.pool) {
    size.pool = std::make_unique<Zorv::Ng::CMemDbsMemMgr>();
    size.pool->Init(pages * kPageSize, false, false, std::string(name_) + "Pages" + std::to_string(pages));
  }
  return static_cast<uint8_t*>(size.pool->Alloc());
}

void CPagePool::Free(uint8_t* buffer, uint32_t pages) {
  if (!buffer) return;
  std::lock_guard lock(lock_);
  pagesInUse_ -= pages;
  if (pages > kPooledPages) {
    delete[] buffer;
    return;
  }
  classes_[pages].kept.push_back(buffer);
  pagesKept_ += pages;
  // Idle: the regions go back in one sweep (to the process-wide region
  // cache, mostly), so a burst leaves nothing behind.
  if (pagesInUse_ == 0) TrimLocked();
}

void CPagePool::TrimLocked() {
  for (auto& entry : classes_) {
    SSizeClass& size = entry.second;
    size.kept.clear();
    if (size.pool) size.pool->FreeAll();
  }
  pagesKept_ = 0;
}

uint32_t CPagePool::PagesInUse() const {
  std::lock_guard lock(lock_);
  return pagesInUse_;
}

uint32_t CPagePool::PagesKept() const {
  std::lock_guard lock(lock_);
  return pagesKept_;
}

std::string FlagNames(uint8_t flags) {
  static const char* const kNames[] = {"Fragment ", "CompleteData ", "DataAck ", "GroupAck ",
                                       "Reset ",    "ResetAck ",     "(V2) "};
  std::string names;
  for (int bit = 0; bit < 7; ++bit) {
    if (flags & (1u << bit)) names += kNames[bit];
  }
  return names;
}

}  // namespace SarPrivate

// ---- The layer ------------------------------------------------------------

CSarLayer::CSarLayer(Zorv::Platform::IClock* clock) : state_(std::make_unique<SState>(*this, clock)) {}

CSarLayer::~CSarLayer() { CloseAll(); }

bool CSarLayer::Init(void* user, SendCallback send, CloseCallback close, DeliverCallback deliver,
                     uint32_t maxPacketSize, uint32_t intervalMs, uint32_t maxSendings, uint32_t maxOutstanding,
                     uint32_t prefixLength) {
  CRetransmitter& tx = state_->retransmitter;
  SarReceiver& rx = state_->receiver;
  rx.Reset();
  // A packet must carry at least one payload byte, or cutting would not
  // end; and version-2 padding must never reach into a full packet, or the
  // receiver would take the zeros for message bytes.
  const uint64_t smallest = std::max<uint64_t>(kV2MinimumPacket, uint64_t{prefixLength} + kHeaderSize + 1);
  if (maxPacketSize < smallest) {
    ZORV_TRACE("CSarLayer::Init - packet size %u refused: at least %llu bytes are needed", maxPacketSize,
               U64(smallest));
    tx.initialised_ = false;
    rx.initialised_ = false;
    return false;
  }
  tx.user_ = user;
  tx.send_ = send;
  tx.close_ = close;
  tx.maxPacketSize_ = maxPacketSize;
  tx.intervalMs_ = intervalMs < kMinimumIntervalMs ? kMinimumIntervalMs : intervalMs;
  tx.maxSendings_ = maxSendings;
  tx.maxOutstanding_ = maxOutstanding > kMaximumOutstanding ? kMaximumOutstanding : maxOutstanding;
  tx.prefixLength_ = prefixLength;
  tx.initialised_ = true;
  rx.prefixLength_ = prefixLength;
  rx.user_ = user;
  rx.deliver_ = deliver;
  rx.initialised_ = true;
  return true;
}

bool CSarLayer::TransmitMessage(uint64_t refId, const void* buffer, uint32_t size, bool connectionReset) {
  ZORV_TRACE_SCOPE();
  ZORV_TRACE("parameter:ui64RefId       {%llu}", U64(refId));
  ZORV_TRACE("parameter:pBuffer         {%p}", buffer);
  ZORV_TRACE("parameter:uiMessageSize   {%u}", size);
  ZORV_TRACE("parameter:bConnectionReset{%s}", connectionReset ? "yes" : "no");
  CRetransmitter& tx = state_->retransmitter;
  if (!tx.initialised_) return false;
  if (!tx.Carriable(size)) {
    ZORV_TRACE("[SAR %llu] ::TransmitMessage() - message of %u bytes refused: more than %u bytes", U64(refId), size,
               tx.MaxMessageSize());
    return false;
  }
  int role = kRoleClient;
  if (!state_->roles.Find(refId, role)) {
    ZORV_TRACE("[SAR %llu] My role for this connection is being a client (V2)", U64(refId));
    state_->roles.InsertAtTail(refId, kRoleClient);
    role = kRoleClient;
  }
  const auto* message = static_cast<const uint8_t*>(buffer);
  if (role != kRoleClient && connectionReset) {
    const uint32_t dropped = tx.Cleanup(refId);
    if (dropped) tx.ReportLoss(refId, dropped);
  }
  tx.EndQuietIfDue(refId);
  tx.MessageForTransmission(refId, message, size, role != kRoleServer, false);
  return true;
}

void CSarLayer::ReceiveMessage(uint64_t refId, void* context, const void* data, uint32_t length) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  SarReceiver& rx = state_->receiver;
  int role = kRoleClient;
  if (!state_->roles.Find(refId, role)) {
    role = kRoleClient;
    // Only a peer that starts a numbering before we ever sent makes us its
    // server: a stray acknowledgement or data packet of an earlier numbering
    // decides nothing, so that both sides cannot end up servers.
    const bool holdsHeader = rx.initialised_ && length >= rx.prefixLength_ + kHeaderSize;
    if (holdsHeader && (bytes[rx.prefixLength_] & kFlagReset)) {
      if (bytes[rx.prefixLength_] & kFlagV2) {
        ZORV_TRACE("[SAR %llu] My role for this connection is being a server V2", U64(refId));
        role = kRoleServerV2;
      } else {
        ZORV_TRACE("[SAR %llu] My role for this connection is being a server (compatibility mode)", U64(refId));
        role = kRoleServer;
      }
      state_->roles.InsertAtTail(refId, role);
    }
  }
  rx.TransportRx(refId, role, context, bytes, length);
}

uint32_t CSarLayer::RetransmitCycle() { return state_->retransmitter.RetransmitCycle(); }

bool CSarLayer::NeedsCycle() const { return state_->retransmitter.NeedsCycle(); }

void CSarLayer::Close(uint64_t refId, bool terminate) {
  CRetransmitter& tx = state_->retransmitter;
  if (!tx.initialised_) return;
  ZORV_TRACE("[SAR %llu] ::Close (%s)", U64(refId), terminate ? "Terminate" : "Normal close");
  if (!tx.HasTransmitState(refId)) {
    state_->receiver.Close(refId);
    DropServerRole(refId);
    return;
  }
  const uint32_t dropped = tx.Cleanup(refId);
  // A close that drops undelivered messages is enforced whether or not it
  // was asked to terminate: the owner must learn that data was lost, and
  // the connection's receiving side and role go with it as with any close.
  tx.ConnectionDown(refId, dropped ? EnforcedClose : NormalClose);
}

// A client keeps its role when its connection goes down (it will send the
// next reset itself); a server gives its role up, to take it again only
// from the peer's next reset.
void CSarLayer::DropServerRole(uint64_t refId) {
  int role = kRoleClient;
  if (!state_->roles.Find(refId, role) || role == kRoleClient) return;
  state_->roles.Remove(refId);
  ZORV_TRACE("[SAR %llu] Role closed", U64(refId));
}

void CSarLayer::CloseAll() {
  state_->retransmitter.CloseAll();
  state_->receiver.Reset();
  state_->roles.RemoveAll();
}

const char* CSarLayer::CloseReasonName(uint32_t reason) {
  switch (reason) {
    case TooManyRetransmissions: return "TooManyRetransmissions";
    case MaxOutstandingMessages: return "MaxOutstandingMessages";
    case NotInitialized: return "NotInitialized";
    case NormalClose: return "Normal close";
    case EnforcedClose: return "Enforced close";
    default: return "Unknown";
  }
}

void CSarLayer::SetLossCallback(LossCallback loss) { state_->retransmitter.loss_ = loss; }

void CSarLayer::SetTraceOwner(const std::atomic<bool>* traceFlag) { state_->retransmitter.traceFlag_ = traceFlag; }

void CSarLayer::SetMaxReassemblyFragments(uint32_t fragments) {
  state_->receiver.maxFragments_ = fragments == 0 ? 1 : fragments;
}

uint32_t CSarLayer::MaxMessageSize() const {
  return state_->retransmitter.initialised_ ? state_->retransmitter.MaxMessageSize() : 0;
}

uint32_t CSarLayer::OutstandingPackets(uint64_t refId) const { return state_->retransmitter.CountOutstanding(refId); }
uint32_t CSarLayer::QueuedMessages(uint64_t refId) const { return state_->retransmitter.CountQueued(refId); }
uint32_t CSarLayer::StoredFragments(uint64_t refId) const { return state_->receiver.CountFragments(refId); }
bool CSarLayer::LastDelivered(uint64_t refId, uint16_t& mesId) const {
  return state_->receiver.LastDelivered(refId, mesId);
}
uint32_t CSarLayer::TransmitPagesInUse() const { return state_->retransmitter.PagesInUse(); }
uint32_t CSarLayer::ReceivePagesInUse() const { return state_->receiver.PagesInUse(); }

// ---- The sending side ---------------------------------------------------------

CSarLayer::CRetransmitter::CRetransmitter(CSarLayer& layer, Zorv::Platform::IClock* clock)
    : layer_(layer),
      clock_(clock),
      ownTicks_(clock ? std::make_unique<Zorv::Platform::CTickCount64>(clock) : nullptr),
      resetIdCounter_(static_cast<uint16_t>((clock ? *clock : Zorv::Platform::Clock()).UnixTime())) {}

CSarLayer::CRetransmitter::~CRetransmitter() { CloseAll(); }

uint64_t CSarLayer::CRetransmitter::NowMs() { return ownTicks_ ? ownTicks_->Read() : Zorv::Platform::TickCount64(); }

uint64_t CSarLayer::CRetransmitter::NowSeconds() {
  return static_cast<uint64_t>((clock_ ? *clock_ : Zorv::Platform::Clock()).UnixTime());
}

STxBlock CSarLayer::CRetransmitter::ReadTxBlock(uint64_t refId) {
  STxBlock block;
  if (txBlocks_.Find(refId, block)) return block;
  block = STxBlock{};
  block.resetId = resetIdCounter_++;
  block.creationTime = NowSeconds();
  // What the receiving side has delivered of the peer's numbering, not a
  // number left over from an earlier one.
  block.piggybackAckId = layer_.state_->receiver.PiggybackAckId(refId);
  return block;
}

void CSarLayer::CRetransmitter::StoreTxBlock(uint64_t refId, const STxBlock& block) {
  txBlocks_.InsertAtTail(refId, block);
}

bool CSarLayer::CRetransmitter::HasTransmitState(uint64_t refId) {
  STxBlock block;
  return txBlocks_.Find(refId, block);
}

bool CSarLayer::CRetransmitter::FirstOutstanding(uint64_t refId, int64_t& sequence, SOutstanding& packet) {
  SeqKeyData key(refId, kFirstSequence);
  if (!outstanding_.FindGreaterOrEqual(key, packet) || key.m_Key1 != refId) return false;
  sequence = key.m_Key2;
  return true;
}

bool CSarLayer::CRetransmitter::HasQueued(uint64_t refId) {
  QueueKeyData key(refId, 0);
  SQueued queued;
  return messageQueue_.FindGreaterOrEqual(key, queued) && key.m_Key1 == refId;
}

bool CSarLayer::CRetransmitter::HasUndelivered(uint64_t refId) {
  int64_t sequence = 0;
  SOutstanding packet;
  return FirstOutstanding(refId, sequence, packet) || HasQueued(refId);
}

uint32_t CSarLayer::CRetransmitter::CountOutstanding(uint64_t refId) {
  uint32_t count = 0;
  SeqKeyData key(refId, kFirstSequence);
  SOutstanding packet;
  for (bool ok = outstanding_.FindGreaterOrEqual(key, packet); ok && key.m_Key1 == refId;
       ok = outstanding_.FindNext(key, packet)) {
    ++count;
  }
  return count;
}

uint32_t CSarLayer::CRetransmitter::CountQueued(uint64_t refId) {
  uint32_t count = 0;
  QueueKeyData key(refId, 0);
  SQueued queued;
  for (bool ok = messageQueue_.FindGreaterOrEqual(key, queued); ok && key.m_Key1 == refId;
       ok = messageQueue_.FindNext(key, queued)) {
    ++count;
  }
  return count;
}

uint32_t CSarLayer::CRetransmitter::MaxMessageSize() const {
  const uint64_t packets = std::min<uint64_t>(kMaxPacketsPerMessage, layer_.state_->receiver.maxFragments_);
  const uint64_t bytes = packets * (maxPacketSize_ - prefixLength_ - kHeaderSize);
  return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
}

// A message of more packets than a receiver holds for reassembly could
// never be put together there; one of more than half the 16-bit numbers
// could not be told from old ones. Both receivers run this layer, with the
// same limit.
bool CSarLayer::CRetransmitter::Carriable(uint32_t length) const { return length <= MaxMessageSize(); }

bool CSarLayer::CRetransmitter::InQuietTime(uint64_t refId, uint64_t now) {
  uint64_t until = 0;
  return quietUntil_.Find(refId, until) && now < until;
}

void CSarLayer::CRetransmitter::EndQuietIfDue(uint64_t refId) {
  uint64_t until = 0;
  if (!quietUntil_.Find(refId, until) || NowMs() < until) return;
  quietUntil_.Remove(refId);
  ReleaseQueued(refId, 1);
}

void CSarLayer::CRetransmitter::Enqueue(uint64_t refId, STxBlock& block, const uint8_t* message, uint32_t length,
                                        bool v2) {
  SQueued queued;
  queued.buffer = pool_.Alloc(length, queued.pages);
  if (length) std::memcpy(queued.buffer, message, length);
  queued.length = length;
  queued.v2 = v2 ? 1 : 0;
  messageQueue_.InsertAtTail(QueueKeyData(refId, ++block.queueSequence), queued);
  StoreTxBlock(refId, block);
}

int CSarLayer::CRetransmitter::MessageForTransmission(uint64_t refId, const uint8_t* message, uint32_t length,
                                                      bool v2, bool fromQueue, bool* admitted) {
  if (admitted) *admitted = false;
  if (!initialised_) return 0;
  if (PerPacketTrace()) ZORV_TRACE("[SAR %llu] ::MessageForTransmission()  Size %3u", U64(refId), length);
  if (!Carriable(length)) {
    ZORV_TRACE("[SAR %llu] ::MessageForTransmission() - message of %u bytes refused", U64(refId), length);
    return 0;
  }
  STxBlock block = ReadTxBlock(refId);
  const uint64_t now = NowMs();
  const uint32_t maxPayload = maxPacketSize_ - prefixLength_ - kHeaderSize;

  // Flow control, once per message before it is cut. A new message also
  // waits while older ones are held back, or it would overtake them, and a
  // new numbering waits until datagrams of the previous one have died out.
  const bool quiet = block.txSequence == 0 && InQuietTime(refId, now);
  if (quiet || block.txSequence - block.ackedSequence > maxOutstanding_ || (!fromQueue && HasQueued(refId))) {
    if (fromQueue) return 0;
    Enqueue(refId, block, message, length, v2);
    if (admitted) *admitted = true;
    return 1;
  }
  if (admitted) *admitted = true;

  // Cut and store every packet first, so that the state is complete before
  // any callback runs.
  const uint8_t v2Flag = v2 ? kFlagV2 : 0;
  const uint64_t firstSequence = block.txSequence + 1;
  const uint64_t messageNumber = ++block.messages;
  block.lastDataSentAt = now;
  uint32_t offset = 0;
  do {
    const uint32_t left = length - offset;
    const bool last = left <= maxPayload;
    const uint32_t payload = last ? left : maxPayload;
    SOutstanding packet;
    packet.length = prefixLength_ + kHeaderSize + payload;
    packet.buffer = pool_.Alloc(packet.length, packet.pages);
    uint8_t* header = packet.buffer + prefixLength_;
    const uint64_t sequence = ++block.txSequence;
    uint8_t flags = static_cast<uint8_t>((last ? kFlagCompleteData : kFlagFragment) | v2Flag);
    uint16_t ackId = block.piggybackAckId;
    if (sequence == 1) {
      flags |= kFlagReset;
      block.resetPending = 1;
      ackId = ++block.resetId;
    }
    header[0] = flags;
    WriteBe16(header + 1, static_cast<uint16_t>(sequence));
    WriteBe16(header + 3, ackId);
    if (payload) std::memcpy(header + kHeaderSize, message + offset, payload);
    offset += payload;
    packet.sentAt = now;
    packet.message = messageNumber;
    outstanding_.InsertAtTail(SeqKeyData(refId, static_cast<int64_t>(sequence)), packet);
  } while (offset < length);
  StoreTxBlock(refId, block);

  // Packets behind an unanswered reset wait in the table for its answer.
  const uint64_t lastSequence = block.resetPending ? (firstSequence == 1 ? 1 : 0) : block.txSequence;
  int result = 0;
  for (uint64_t sequence = firstSequence; sequence <= lastSequence; ++sequence) {
    SOutstanding* stored = nullptr;
    if (!outstanding_.Find(SeqKeyData(refId, static_cast<int64_t>(sequence)), stored)) break;
    result = TransportTx(refId, stored->buffer, stored->length);
  }
  return result;
}

int CSarLayer::CRetransmitter::TransportTx(uint64_t refId, uint8_t* packet, uint32_t length) {
  const uint8_t flags = packet[prefixLength_];
  uint8_t padded[kV2MinimumPacket];
  if ((flags & kFlagV2) && length < kV2MinimumPacket) {
    std::memset(padded, 0, sizeof(padded));
    std::memcpy(padded, packet, length);
    packet = padded;
    length = kV2MinimumPacket;
  }
  if (PerPacketTrace()) {
    const uint8_t* header = packet + prefixLength_;
    const std::string names = FlagNames(flags);
    if (flags & (kFlagDataAck | kFlagGroupAck)) {
      ZORV_TRACE("[SAR %llu] TransportTx() size %3d           AckId=%3hu Flags[%s]", U64(refId),
                 static_cast<int>(length), ReadBe16(header + 1), names.c_str());
    } else {
      ZORV_TRACE("[SAR %llu] TransportTx() size %3d MesId=%3hu AckId=%3hu Flags[%s]", U64(refId),
                 static_cast<int>(length), ReadBe16(header + 1), ReadBe16(header + 3), names.c_str());
    }
  }
  return send_ ? send_(user_, refId, packet, length) : 0;
}

void CSarLayer::CRetransmitter::RemoveOutstanding(const SeqKeyData& key, const SOutstanding& packet) {
  pool_.Free(packet.buffer, packet.pages);
  outstanding_.Remove(key);
}

void CSarLayer::CRetransmitter::OnDataAck(uint64_t refId, uint16_t mesId) {
  const STxBlock block = ReadTxBlock(refId);
  if (block.resetPending) return;
  const uint64_t base = (block.txSequence & ~uint64_t{0xFFFF}) + mesId;
  SOutstanding packet;
  SeqKeyData key(refId, static_cast<int64_t>(base));
  if (!outstanding_.Find(key, packet)) {
    key.m_Key2 = static_cast<int64_t>(base - 0x10000);
    if (!outstanding_.Find(key, packet)) return;
  }
  RemoveOutstanding(key, packet);
  SettleAcknowledged(refId);
  ReleaseQueued(refId, 1);
}

// Every packet below the lowest one still outstanding has been acknowledged,
// one way or the other. Without this, a connection whose last packets were
// answered one by one (the GroupAck that covered them lost, or arriving
// before the DataAcks of later packets) would keep counting them against
// the outstanding limit, and the messages held back would never leave.
void CSarLayer::CRetransmitter::SettleAcknowledged(uint64_t refId) {
  STxBlock block = ReadTxBlock(refId);
  int64_t first = 0;
  SOutstanding packet;
  const uint64_t settled = FirstOutstanding(refId, first, packet) ? static_cast<uint64_t>(first) - 1 : block.txSequence;
  if (settled <= block.ackedSequence) return;
  block.ackedSequence = settled;
  StoreTxBlock(refId, block);
}

void CSarLayer::CRetransmitter::OnGroupAck(uint64_t refId, uint16_t ackId, bool piggybacked) {
  int64_t first = 0;
  SOutstanding packet;
  if (!FirstOutstanding(refId, first, packet)) return;
  STxBlock block = ReadTxBlock(refId);
  // While our reset is unanswered the peer has acknowledged nothing of this
  // numbering: a number now belongs to an earlier one. So may the AckId of
  // a data packet the peer sent before it took our reset.
  if (block.resetPending) return;
  if (piggybacked && NowMs() < block.piggybackQuietUntil) return;
  const auto f = static_cast<uint64_t>(first);
  const uint64_t t = block.txSequence;
  const uint16_t f16 = static_cast<uint16_t>(f);
  const uint16_t t16 = static_cast<uint16_t>(t);
  const uint64_t high = ~uint64_t{0xFFFF};
  uint64_t target = 0;
  if (f16 <= t16) {
    if (ackId < f16 || ackId > t16) return;
    target = (t & high) + ackId;
  } else if (ackId >= f16) {
    target = (f & high) + ackId;
  } else if (ackId <= t16) {
    target = (t & high) + ackId;
  } else {
    return;
  }
  // Cumulative acknowledgements never go back.
  if (target <= block.ackedSequence) return;
  block.ackedSequence = target;
  StoreTxBlock(refId, block);
  uint32_t removed = 0;
  SeqKeyData key(refId, kFirstSequence);
  while (outstanding_.FindGreaterOrEqual(key, packet) && key.m_Key1 == refId &&
         static_cast<uint64_t>(key.m_Key2) <= target) {
    RemoveOutstanding(key, packet);
    ++removed;
  }
  SettleAcknowledged(refId);
  ReleaseQueued(refId, removed);
}

void CSarLayer::CRetransmitter::ReleaseQueued(uint64_t refId, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    QueueKeyData key(refId, 0);
    SQueued queued;
    if (!messageQueue_.FindGreaterOrEqual(key, queued) || key.m_Key1 != refId) return;
    // A message that was cut leaves the queue whatever its send answered:
    // its packets are outstanding now and will be retransmitted.
    bool admitted = false;
    MessageForTransmission(refId, queued.buffer, queued.length, queued.v2 != 0, true, &admitted);
    if (!admitted) return;
    // The send may have closed the connection (and freed the queue) already.
    SQueued still;
    if (!messageQueue_.Find(key, still)) return;
    pool_.Free(still.buffer, still.pages);
    messageQueue_.Remove(key);
  }
}

void CSarLayer::CRetransmitter::OnResetAck(uint64_t refId, uint16_t mesId, uint16_t ackId) {
  STxBlock block = ReadTxBlock(refId);
  if (mesId != 1 || !block.resetPending || ackId != block.resetId) return;
  const uint64_t now = NowMs();
  block.resetPending = 0;
  block.lastDataSentAt = now;
  block.piggybackQuietUntil = now + intervalMs_;
  StoreTxBlock(refId, block);
  SOutstanding packet;
  SeqKeyData key(refId, 1);
  const bool foundFirst = outstanding_.Find(key, packet);
  if (foundFirst) RemoveOutstanding(key, packet);
  key = SeqKeyData(refId, kFirstSequence);
  SOutstanding* waiting = nullptr;
  for (bool ok = outstanding_.FindGreaterOrEqual(key, waiting); ok && key.m_Key1 == refId;
       ok = outstanding_.FindNext(key, waiting)) {
    waiting->sentAt = now;
    WriteBe16(waiting->buffer + prefixLength_ + 3, block.piggybackAckId);
    TransportTx(refId, waiting->buffer, waiting->length);
  }
  if (foundFirst) ReleaseQueued(refId, 1);
}

void CSarLayer::CRetransmitter::SetPiggybackAckId(uint64_t refId, uint16_t ackId) {
  STxBlock block = ReadTxBlock(refId);
  block.piggybackAckId = ackId;
  StoreTxBlock(refId, block);
}

uint32_t CSarLayer::CRetransmitter::RetransmitCycle() {
  if (!initialised_) return 0;
  const uint64_t now = NowMs();
  uint32_t total = 0;
  uint64_t tracedRefId = 0;
  SeqKeyData key(0, kFirstSequence);
  SOutstanding packet;
  for (bool ok = outstanding_.FindGreaterOrEqual(key, packet); ok; ok = outstanding_.FindNext(key, packet)) {
    const uint64_t refId = key.m_Key1;
    const int64_t sequence = key.m_Key2;
    STxBlock block = ReadTxBlock(refId);
    if (PerPacketTrace()) {
      if (refId != tracedRefId) {
        ZORV_TRACE("CSarLayer::CRetransmitter::RetransmitCycle - [%llu] TotalRetransmissionCount = %u",
                   U64(tracedRefId), total);
      }
      ZORV_TRACE("CSarLayer::CRetransmitter::RetransmitCycle - [%llu] RO:%d,%llu. Diff=%llu[%llu,%llu],Count=%u",
                 U64(refId), block.resetPending, U64(static_cast<uint64_t>(sequence)), U64(now - packet.sentAt),
                 U64(now), U64(packet.sentAt), packet.sendings);
      tracedRefId = refId;
    }
    const bool maySend = !block.resetPending || sequence == 1;
    if (maySend) {
      if (now - packet.sentAt < intervalMs_) continue;
      ++total;
      if (++packet.sendings >= maxSendings_) {
        Cleanup(refId);
        ConnectionDown(refId, TooManyRetransmissions);
        key.m_Key2 = std::numeric_limits<int64_t>::max();  // on with the next connection
        continue;
      }
      SOutstanding* stored = nullptr;
      if (!outstanding_.Find(key, stored)) continue;
      stored->sentAt = now;
      stored->sendings = packet.sendings;
      if (!block.resetPending) WriteBe16(stored->buffer + prefixLength_ + 3, block.piggybackAckId);
      if (block.lastDataSentAt != now) {
        block.lastDataSentAt = now;
        StoreTxBlock(refId, block);
      }
      TransportTx(refId, stored->buffer, stored->length);
    } else if (now - packet.sentAt > kResetWaitLimitMs) {
      ZORV_TRACE("CSarLayer::CRetransmitter::RetransmitCycle - [%llu] - FORCING CLOSE. Time oustanding > 60 seconds.",
                 U64(refId));
      Cleanup(refId);
      ConnectionDown(refId, EnforcedClose);
      key.m_Key2 = std::numeric_limits<int64_t>::max();
    }
  }
  EndQuietTimes(now);
  return total;
}

// The messages of connections whose quiet time has ended start their new
// numbering.
void CSarLayer::CRetransmitter::EndQuietTimes(uint64_t now) {
  std::vector<uint64_t> due;
  uint64_t refId = 0;
  uint64_t until = 0;
  for (bool ok = quietUntil_.GetFirst(refId, until); ok; ok = quietUntil_.FindNext(refId, until)) {
    if (now >= until) due.push_back(refId);
  }
  for (const uint64_t id : due) EndQuietIfDue(id);
}

uint32_t CSarLayer::CRetransmitter::Cleanup(uint64_t refId) {
  ZORV_TRACE("[CSarLayer::CRetransmitter::Cleanup %llu]", U64(refId));
  STxBlock block;
  if (!txBlocks_.Find(refId, block)) return 0;
  uint32_t dropped = 0;
  uint64_t lastMessage = 0;
  SeqKeyData key(refId, kFirstSequence);
  SOutstanding packet;
  while (outstanding_.FindGreaterOrEqual(key, packet) && key.m_Key1 == refId) {
    if (packet.message != lastMessage) ++dropped;
    lastMessage = packet.message;
    RemoveOutstanding(key, packet);
  }
  QueueKeyData queueKey(refId, 0);
  SQueued queued;
  while (messageQueue_.FindGreaterOrEqual(queueKey, queued) && queueKey.m_Key1 == refId) {
    ++dropped;
    pool_.Free(queued.buffer, queued.pages);
    messageQueue_.Remove(queueKey);
  }
  txBlocks_.Remove(refId);
  // Datagrams of this numbering may still be on their way; the next one
  // starts once they have died out, so that neither side takes them for
  // its own.
  if (block.messages) {
    const uint64_t until = block.lastDataSentAt + intervalMs_;
    uint64_t earlier = 0;
    if (!quietUntil_.Find(refId, earlier) || earlier < until) quietUntil_.InsertAtTail(refId, until);
  }
  return dropped;
}

void CSarLayer::CRetransmitter::ReportLoss(uint64_t refId, uint32_t messages) {
  ZORV_TRACE("[SAR %llu] %u messages not acknowledged were dropped", U64(refId), messages);
  if (loss_) loss_(user_, refId, messages);
}

void CSarLayer::CRetransmitter::ConnectionDown(uint64_t refId, uint32_t reason) {
  if (PerPacketTrace()) {
    switch (reason) {
      case TooManyRetransmissions:
        ZORV_TRACE("[SAR %llu] ConnectionDown() Too many retransmissions", U64(refId));
        break;
      case MaxOutstandingMessages:
        ZORV_TRACE("[SAR %llu] ConnectionDown() Max outstanding packets exceeded", U64(refId));
        break;
      case NormalClose: ZORV_TRACE("[SAR %llu] Normal close (all delivered)", U64(refId)); break;
      case EnforcedClose: ZORV_TRACE("[SAR %llu] Closed (not all delivered)", U64(refId)); break;
      default: break;
    }
  }
  layer_.state_->receiver.Close(refId);
  if (close_) close_(user_, refId, reason);
  layer_.DropServerRole(refId);
}

void CSarLayer::CRetransmitter::CloseAll() {
  SeqKeyData key(0, kFirstSequence);
  SOutstanding packet;
  for (bool ok = outstanding_.GetFirst(key, packet); ok; ok = outstanding_.FindNext(key, packet)) {
    pool_.Free(packet.buffer, packet.pages);
  }
  outstanding_.RemoveAll();
  QueueKeyData queueKey(0, 0);
  SQueued queued;
  for (bool ok = messageQueue_.GetFirst(queueKey, queued); ok; ok = messageQueue_.FindNext(queueKey, queued)) {
    pool_.Free(queued.buffer, queued.pages);
  }
  messageQueue_.RemoveAll();
  txBlocks_.RemoveAll();
  quietUntil_.RemoveAll();
}
