// The receiving side of the segmentation layer: acknowledgements, resets,
// fragment storage, reassembly and in-order delivery.
#include <cstring>

#include "framework/trace/Trace.h"
#include "net/udp/SarLayer.h"
#include "net/udp/SarLayerPrivate.h"

using namespace SarPrivate;

namespace {

// Replies are built in a buffer of this size, prefix included.
constexpr uint32_t kReplyBufferSize = 512;

// Casts to the exact type that %llu takes, since uint64_t may be a different integer type on some
// platforms.
unsigned long long U64(uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

CSarLayer::SarReceiver::~SarReceiver() { Reset(); }

// Hands back a copy. An unknown connection gets a fresh state stamped with the current time, which
// enters the table only when the caller passes it to StoreState.
SRxState CSarLayer::SarReceiver::ReadState(uint64_t refId) {
  SRxState state;
  if (states_.Find(refId, state)) return state;
  state = SRxState{};
  state.creationTime = layer_.state_->retransmitter.NowSeconds();
  return state;
}

void CSarLayer::SarReceiver::StoreState(uint64_t refId, const SRxState& state) { states_.InsertAtTail(refId, state); }

// Builds the flags byte, then mesId at offset 1 and, when ackId is given, that number at offset 3,
// both big-endian. A null ackId makes the shorter acknowledgement form. The prefix in front goes
// out as zeros.
void CSarLayer::SarReceiver::Reply(uint64_t refId, uint8_t flags, uint16_t mesId, const uint16_t* ackId) {
  const uint32_t length = prefixLength_ + (ackId ? kHeaderSize : kAckSize);
  if (length > kReplyBufferSize) return;
  uint8_t reply[kReplyBufferSize];
  std::memset(reply, 0, length);
  uint8_t* header = reply + prefixLength_;
  header[0] = flags;
  WriteBe16(header + 1, mesId);
  if (ackId) WriteBe16(header + 3, *ackId);
  layer_.state_->retransmitter.TransportTx(refId, reply, length);
}

bool CSarLayer::SarReceiver::HasFragment(uint64_t refId, uint16_t mesId) {
  SFragment fragment;
  return fragments_.Find(FragmentKeyData(refId, mesId), fragment);
}

// Copies the payload into pool pages, so the caller's buffer is free afterwards. The count goes up
// only in the caller's copy of the state, which must be stored later. Callers rule out a number
// already held first, or the count would no longer match the table.
bool CSarLayer::SarReceiver::StoreFragment(uint64_t refId, SRxState& state, uint16_t mesId, const uint8_t* payload,
                                           uint32_t length, bool complete) {
  // The next number in order is always taken: refusing it would leave the
  // fragments held behind it waiting for ever.
  const bool next = mesId == static_cast<uint16_t>(state.lastDelivered + 1);
  if (!next && state.storedFragments >= maxFragments_) {
    ZORV_TRACE("[SAR %llu] SarReceiver::TransportRx() - fragment %hu refused: %u fragments held (limit)", U64(refId),
               mesId, state.storedFragments);
    return false;
  }
  SFragment fragment;
  fragment.buffer = pool_.Alloc(length, fragment.pages);
  if (length) std::memcpy(fragment.buffer, payload, length);
  fragment.length = length;
  fragment.complete = complete ? 1 : 0;
  fragments_.InsertAtTail(FragmentKeyData(refId, mesId), fragment);
  ++state.storedFragments;
  return true;
}

// INT32_MIN sorts below every message number, so the first search lands on the connection's lowest
// fragment. Each search moves the key to the entry found. The storedFragments count is left to the
// caller.
void CSarLayer::SarReceiver::DropFragments(uint64_t refId) {
  FragmentKeyData key(refId, INT32_MIN);
  SFragment fragment;
  while (fragments_.FindGreaterOrEqual(key, fragment) && key.m_Key1 == refId) {
    pool_.Free(fragment.buffer, fragment.pages);
    fragments_.Remove(key);
  }
}

// The state is stored before the callback and read again after it, because the callback may change
// it. Callers must therefore have advanced lastDelivered already. False means the connection is
// gone and the caller must not store its old copy.
bool CSarLayer::SarReceiver::Deliver(uint64_t refId, SRxState& state, void* context, const uint8_t* message,
                                     uint32_t length) {
  const int first = state.firstDelivered ? 0 : 1;
  state.firstDelivered = 1;
  StoreState(refId, state);
  if (layer_.state_->retransmitter.PerPacketTrace()) {
    ZORV_TRACE("[SAR %llu] DeliverRxMes() size %3u", U64(refId), length);
  }
  if (deliver_) deliver_(user_, refId, context, message, length, first);
  // The callback may have closed the connection or reset it.
  return states_.Find(refId, state);
}

// Loops because one arrival can finish several messages. With lastDelivered 4 and 5 (partial), 6
// (complete) and 7 (complete) held, the first pass joins 5 and 6, the second delivers 7, and the
// third misses 8 and returns true. False means the connection closed during a delivery.
bool CSarLayer::SarReceiver::Reassemble(uint64_t refId, SRxState& state, void* context) {
  for (;;) {
    // Find a run of consecutive fragments that ends in a complete one.
    uint64_t total = 0;
    uint16_t number = static_cast<uint16_t>(state.lastDelivered + 1);
    uint32_t count = 0;
    for (;; ++number) {
      SFragment fragment;
      if (!fragments_.Find(FragmentKeyData(refId, number), fragment)) return true;
      total += fragment.length;
      ++count;
      if (fragment.complete) break;
      // Every held fragment has been counted and none ended a message, so there is nothing to
      // deliver yet.
      if (count >= state.storedFragments) return true;
    }
    uint32_t pages = 0;
    uint8_t* message = pool_.Alloc(static_cast<uint32_t>(total), pages);
    uint32_t offset = 0;
    uint16_t walk = static_cast<uint16_t>(state.lastDelivered + 1);
    for (uint32_t i = 0; i < count; ++i, ++walk) {
      const FragmentKeyData key(refId, walk);
      SFragment fragment;
      fragments_.Find(key, fragment);
      if (fragment.length) std::memcpy(message + offset, fragment.buffer, fragment.length);
      offset += fragment.length;
      pool_.Free(fragment.buffer, fragment.pages);
      fragments_.Remove(key);
    }
    state.storedFragments -= count;
    state.lastDelivered = number;
    const bool open = Deliver(refId, state, context, message, offset);
    // The joined message lives only as long as the callback, and its pages go back even when the
    // connection was closed meanwhile.
    pool_.Free(message, pages);
    if (!open) return false;
  }
}

void CSarLayer::SarReceiver::TransportRx(uint64_t refId, int role, void* context, const uint8_t* data,
                                         uint32_t length) {
  if (!initialised_ || length < prefixLength_) return;
  const uint32_t n = length - prefixLength_;
  // Four bytes would hold only half of the acknowledgement number at offset 3.
  if (n < kAckSize || n == 4) return;
  const uint8_t* header = data + prefixLength_;
  const uint8_t flags = header[0];
  const uint16_t mesId = ReadBe16(header + 1);
  const uint16_t ackId = n >= kHeaderSize ? ReadBe16(header + 3) : 0;
  SRxState state = ReadState(refId);
  CRetransmitter& tx = layer_.state_->retransmitter;
  if (tx.PerPacketTrace()) {
    const std::string names = FlagNames(flags);
    if (flags & (kFlagDataAck | kFlagGroupAck)) {
      ZORV_TRACE("[SAR %llu] TransportRx() size %3u           AckId=%3hu Flags[%s]", U64(refId), length, mesId,
                 names.c_str());
    } else {
      ZORV_TRACE("[SAR %llu] TransportRx() size %3u MesId=%3hu AckId=%3hu Flags[%s]", U64(refId), length, mesId,
                 ackId, names.c_str());
    }
  }

  // Validity of the short kinds.
  const uint8_t acks = flags & (kFlagDataAck | kFlagGroupAck);
  // A packet this short must carry exactly one of the two acknowledgement flags; both together
  // match neither comparison.
  if (n == kAckSize && acks != kFlagDataAck && acks != kFlagGroupAck) return;
  if (n == kHeaderSize && !(flags & kFlagResetAck)) return;

  if (flags & kFlagDataAck) {
    tx.OnDataAck(refId, mesId);
    return;
  }
  if (flags & kFlagGroupAck) {
    tx.OnGroupAck(refId, mesId, false);
    return;
  }

  // Replies carry the V2 flag exactly when the packet they answer did.
  const uint8_t v2 = flags & kFlagV2;
  const uint8_t* payload = header + kHeaderSize;
  const uint32_t payloadLength = n - kHeaderSize;

  if (flags & kFlagReset) {
    if (mesId != 1) return;
    // In a reset packet ackId identifies the numbering, so an equal value means our answer was
    // missed. It is answered again, but the message is not delivered twice.
    if (state.synchronised && ackId == state.resetId) {
      Reply(refId, kFlagResetAck | v2, mesId, &ackId);  // a repeat
      return;
    }
    // The numbering we were synchronised with when the connection closed:
    // its reset was taken (and its message delivered) before; the peer
    // only missed our answer.
    uint16_t closedResetId = 0;
    if (!state.synchronised && closedResetIds_.Find(refId, closedResetId) && closedResetId == ackId) {
      Reply(refId, kFlagResetAck | v2, mesId, &ackId);
      return;
    }
    closedResetIds_.Remove(refId);
    state.resetId = ackId;
    state.synchronised = 1;
    state.firstDelivered = 0;
    // A whole message 1 is delivered below and counts as done. A fragment leaves 0, so that
    // reassembly starts at number 1.
    state.lastDelivered = (flags & kFlagFragment) ? 0 : 1;
    // Fragments of the old numbering would otherwise be joined into messages of the new one.
    DropFragments(refId);
    state.storedFragments = 0;
    StoreState(refId, state);
    uint32_t dropped = 0;
    if (role == kRoleServerV2) {
      // The peer started afresh: what we had not got across to it is lost.
      dropped = tx.Cleanup(refId);
    } else {
      ZORV_TRACE("[SAR %llu] SarReceiver::TransportRx() - Reset accepted, clean-up of the sending side skipped",
                 U64(refId));
    }
    // Our data packets acknowledge the new numbering from now on (a fresh
    // transmit state takes the number from here).
    if (tx.HasTransmitState(refId)) tx.SetPiggybackAckId(refId, state.lastDelivered);
    if (dropped) tx.ReportLoss(refId, dropped);
    // The calls above may end the connection, so the state is looked up afresh before the answer
    // and again after it.
    if (!states_.Find(refId, state)) return;
    Reply(refId, kFlagResetAck | v2, mesId, &ackId);
    if (!states_.Find(refId, state)) return;
    if (flags & kFlagFragment) {
      // Number 1 follows lastDelivered 0, so the fragment limit cannot refuse it.
      StoreFragment(refId, state, 1, payload, payloadLength, false);
      StoreState(refId, state);
    } else {
      Deliver(refId, state, context, payload, payloadLength);
    }
    return;
  }

  if (flags & kFlagResetAck) {
    StoreState(refId, state);
    tx.OnResetAck(refId, mesId, ackId);
    return;
  }

  // Data ahead of a reset has no numbering to be placed in, so it is dropped without an
  // acknowledgement.
  if (!state.synchronised) {
    StoreState(refId, state);
    return;
  }

  const uint16_t expected = static_cast<uint16_t>(state.lastDelivered + 1);
  // The signed 16-bit difference keeps order across the wrap. With lastDelivered 65535, expected
  // is 0: number 2 gives 2 (ahead), and 65534 gives -2 (delivered before).
  const auto distance = static_cast<int16_t>(static_cast<uint16_t>(mesId - expected));
  if (distance < 0 || HasFragment(refId, mesId)) {
    // Delivered before, or held already.
    StoreState(refId, state);
    // Acknowledged again, since the sender may have missed the first answer.
    Reply(refId, kFlagDataAck | v2, mesId, nullptr);
    return;
  }
  tx.OnGroupAck(refId, ackId, true);

  const bool complete = (flags & kFlagCompleteData) != 0;
  const bool inOrder = mesId == expected;
  // A one-packet message with nothing held right behind it skips storage. If the next number is
  // held, the packet goes through Reassemble, which can then deliver both.
  if (inOrder && complete && !HasFragment(refId, static_cast<uint16_t>(mesId + 1))) {
    state.lastDelivered = mesId;
    StoreState(refId, state);
    Reply(refId, kFlagGroupAck | v2, state.lastDelivered, nullptr);
    tx.SetPiggybackAckId(refId, state.lastDelivered);
    if (!states_.Find(refId, state)) return;
    Deliver(refId, state, context, payload, payloadLength);
    return;
  }

  if (!StoreFragment(refId, state, mesId, payload, payloadLength, complete)) {
    // No reply goes out, so the sender is not told that a refused fragment arrived.
    StoreState(refId, state);
    return;
  }
  const uint16_t before = state.lastDelivered;
  if (!Reassemble(refId, state, context)) return;
  StoreState(refId, state);
  // With lastDelivered 4, partial 5 is answered by group acknowledgement 4, partial 6 by a data
  // acknowledgement of 6, and complete 7 by group acknowledgement 7.
  if (inOrder || state.lastDelivered != before) {
    Reply(refId, kFlagGroupAck | v2, state.lastDelivered, nullptr);
    tx.SetPiggybackAckId(refId, state.lastDelivered);
  } else {
    Reply(refId, kFlagDataAck | v2, mesId, nullptr);
  }
}

// Keeps the reset number of a synchronised connection, so that a late repeat of that reset is
// answered without delivering its message again.
void CSarLayer::SarReceiver::Close(uint64_t refId) {
  SRxState state;
  if (states_.Find(refId, state) && state.synchronised) closedResetIds_.InsertAtTail(refId, state.resetId);
  DropFragments(refId);
  states_.Remove(refId);
  ZORV_TRACE("[SAR %llu] SarReceiver::Close() still %d 4k pages in use", U64(refId),
             static_cast<int>(pool_.PagesInUse()));
}

// Buffers go back to the pool before the table is emptied, because its entries hold the only
// pointers to them. Unlike Close, this also forgets the remembered reset numbers.
void CSarLayer::SarReceiver::Reset() {
  FragmentKeyData key(0, INT32_MIN);
  SFragment fragment;
  for (bool ok = fragments_.GetFirst(key, fragment); ok; ok = fragments_.FindNext(key, fragment)) {
    pool_.Free(fragment.buffer, fragment.pages);
  }
  fragments_.RemoveAll();
  states_.RemoveAll();
  closedResetIds_.RemoveAll();
}

// Gives 0 until a reset has been accepted.
uint16_t CSarLayer::SarReceiver::PiggybackAckId(uint64_t refId) {
  SRxState state;
  return states_.Find(refId, state) && state.synchronised ? state.lastDelivered : 0;
}

// Walks the table itself and does not rely on storedFragments.
uint32_t CSarLayer::SarReceiver::CountFragments(uint64_t refId) {
  uint32_t count = 0;
  FragmentKeyData key(refId, INT32_MIN);
  SFragment fragment;
  for (bool ok = fragments_.FindGreaterOrEqual(key, fragment); ok && key.m_Key1 == refId;
       ok = fragments_.FindNext(key, fragment)) {
    ++count;
  }
  return count;
}

// For an unknown connection mesId is left untouched. A known one gives true even before it is
// synchronised.
bool CSarLayer::SarReceiver::LastDelivered(uint64_t refId, uint16_t& mesId) {
  SRxState state;
  if (!states_.Find(refId, state)) return false;
  mesId = state.lastDelivered;
  return true;
}
