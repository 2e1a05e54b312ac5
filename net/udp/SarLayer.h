// The segmentation and retransmission layer: reliable, ordered delivery of
// messages of any size over a datagram transport.
//
// A sender cuts each message into packets that fit the transport, numbers
// them with a 16-bit message number, keeps every packet until the peer
// acknowledges it, retransmits on a fixed interval and gives up after a fixed
// number of sendings; the receiver puts fragments back together and delivers
// whole messages in order, exactly once. A reset handshake starts the
// numbering of each direction afresh. One layer serves many logical
// connections, each named by a 64-bit reference id that the owner chooses.
//
// The layer owns no socket, thread or timer. The owner hands it outgoing
// messages (TransmitMessage), passes every received datagram in
// (ReceiveMessage), calls RetransmitCycle periodically (once a second) while
// NeedsCycle answers true, and supplies three callbacks: one that sends a packet, one that is told when
// a connection goes down and one that receives each reassembled message.
//
//   layer.Init(this, &Send, &Closed, &Deliver, 534, 4000, 4, 100, 1);
//   layer.TransmitMessage(slot, bytes, size, false);
//   ...                                // on each datagram of the slot:
//   layer.ReceiveMessage(slot, context, datagram, length);
//   ...                                // every second, while needed:
//   if (layer.NeedsCycle()) layer.RetransmitCycle();
//
// Packet layout (P = the prefix length given to Init, reserved for the
// owner, whose send callback fills it in place): flags (1 byte), MesId (2,
// big-endian), AckId (2, absent in acknowledgement-only packets), payload.
//
// Roles: the side that sends first on a connection is its client and stays
// so until CloseAll; a side that hears a reset from its peer before it ever
// sent is the server until the connection goes down. Only a server drops its
// own sending state when the peer starts a new numbering, and as at most one
// side can be server, the two sides cannot wipe each other's messages in
// turn.
//
// What the owner is told: every message is delivered to the peer's owner
// exactly once and in order, or the sending side reports that it dropped
// messages not yet acknowledged: through the close callback when the
// connection goes down (TooManyRetransmissions, EnforcedClose), or through
// the loss callback when the connection stays up but starts a new numbering
// (the peer restarted its own numbering while we were a server, or the owner
// asked for a reset). A message the layer cannot carry is refused at once.
//
// Acknowledgements carry no numbering id, so a datagram of an old numbering
// that reaches a new one would be taken for one of its own. The layer
// therefore starts a connection's next numbering no earlier than one
// retransmission interval after the last data packet of the previous one,
// and ignores acknowledgements that ride on data packets for one interval
// after a reset is answered: a network that holds a datagram for longer
// than half an interval can still confuse two numberings.
//
// Threading: no lock of its own. The owner serialises every call (the
// peer-to-peer owners call it under the framework lock); the callbacks run
// synchronously inside the layer's calls and may call the layer again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace Zorv::Platform {
class IClock;
}

class CSarLayer {
 public:
  // Reasons given to the close callback.
  enum ECloseReason : uint32_t {
    TooManyRetransmissions = 0,  // a packet reached the maximum number of sendings
    MaxOutstandingMessages = 1,  // not raised by the layer
    NotInitialized = 2,          // not raised by the layer
    NormalClose = 3,             // a close found everything delivered
    EnforcedClose = 4,           // undelivered packets were dropped
  };

  // The flags byte.
  static constexpr uint8_t kFlagFragment = 0x01;
  static constexpr uint8_t kFlagCompleteData = 0x02;
  static constexpr uint8_t kFlagDataAck = 0x04;
  static constexpr uint8_t kFlagGroupAck = 0x08;
  static constexpr uint8_t kFlagReset = 0x10;
  static constexpr uint8_t kFlagResetAck = 0x20;
  static constexpr uint8_t kFlagV2 = 0x40;

  static constexpr uint32_t kHeaderSize = 5;
  static constexpr uint32_t kAckSize = 3;
  // A version-2 sender pads every packet to this size, prefix included; a
  // smaller maximum packet size would put padding inside messages, so Init
  // refuses it.
  static constexpr uint32_t kV2MinimumPacket = 18;
  static constexpr uint32_t kMinimumIntervalMs = 200;
  static constexpr uint32_t kMaximumOutstanding = 32766;
  // Fragments one connection may hold waiting for reassembly; a fragment
  // beyond it is refused without a reply (the peer sends it again later),
  // so a peer cannot make the layer hold more (each fragment takes at least
  // a 4 KB page). The next fragment in order is always taken: it is the one
  // that lets the held ones go. A message of more packets than this limit
  // could never be put together, so the sending side refuses it.
  static constexpr uint32_t kDefaultMaxReassemblyFragments = 1024;
  // 16-bit message numbers tell old from new only within half their range.
  static constexpr uint32_t kMaxPacketsPerMessage = 32766;

  // Sends the whole packet, prefix first; the callback fills the prefix in
  // place. Its result is the result of the send.
  using SendCallback = int (*)(void* user, uint64_t refId, uint8_t* packet, uint32_t length);
  using CloseCallback = void (*)(void* user, uint64_t refId, uint32_t reason);
  // `messages` not yet acknowledged were dropped; the connection stays up
  // with a new numbering.
  using LossCallback = void (*)(void* user, uint64_t refId, uint32_t messages);
  // `first` is 1 for the first message delivered since the peer's reset was
  // accepted. The message is valid during the call only.
  using DeliverCallback = void (*)(void* user, uint64_t refId, void* context, const uint8_t* message,
                                   uint32_t length, int first);

  // `clock` drives the retransmission times (tests pass a fake clock);
  // nullptr: the process-wide 64-bit millisecond count over Clock().
  explicit CSarLayer(Zorv::Platform::IClock* clock = nullptr);
  ~CSarLayer();
  CSarLayer(const CSarLayer&) = delete;
  CSarLayer& operator=(const CSarLayer&) = delete;

  // Stores the configuration (interval raised to 200 ms, outstanding limit
  // lowered to 32766) and marks both sides initialised; the receiving side
  // first drops all its state. False, leaving the layer uninitialised, when
  // a packet is smaller than 18 bytes or cannot carry a payload byte.
  bool Init(void* user, SendCallback send, CloseCallback close, DeliverCallback deliver, uint32_t maxPacketSize,
            uint32_t intervalMs, uint32_t maxSendings, uint32_t maxOutstanding, uint32_t prefixLength);

  // Queues a copy of the message for the connection; the first message of a
  // connection gives it the client role. `connectionReset` drops the
  // connection's sending state first in the server roles (messages dropped
  // so go to the loss callback). False when the layer is not initialised or
  // the message needs more packets than a receiver can put together.
  bool TransmitMessage(uint64_t refId, const void* buffer, uint32_t size, bool connectionReset);
  // One received datagram, prefix included; `context` goes to the delivery
  // callback.
  void ReceiveMessage(uint64_t refId, void* context, const void* data, uint32_t length);
  // One retransmission pass over all connections; the number of expired
  // packets counted (retransmitted or given up).
  uint32_t RetransmitCycle();
  // True while a cycle has something to do: packets wait for their
  // acknowledgement, or a connection waits out its quiet time. An owner may
  // leave its timer off while it answers false; the layer's own calls can
  // make it true again.
  bool NeedsCycle() const;
  // Closes the sending side of a connection: reports NormalClose when
  // everything was delivered, EnforcedClose when packets were dropped.
  void Close(uint64_t refId, bool terminate);
  // Drops every connection's state in both directions, without callbacks.
  void CloseAll();
  static const char* CloseReasonName(uint32_t reason);

  // Told when messages are dropped while the connection stays up (none by
  // default: such drops are then only traced).
  void SetLossCallback(LossCallback loss);
  // A flag that switches the per-packet trace lines on (none by default).
  void SetTraceOwner(const std::atomic<bool>* traceFlag);
  // The reassembly limit per connection (at least 1); it also bounds the
  // packets of a message this layer sends.
  void SetMaxReassemblyFragments(uint32_t fragments);
  // The largest message TransmitMessage accepts (0 before Init).
  uint32_t MaxMessageSize() const;

  // For tests and diagnostics.
  uint32_t OutstandingPackets(uint64_t refId) const;
  uint32_t QueuedMessages(uint64_t refId) const;
  uint32_t StoredFragments(uint64_t refId) const;
  // The last message number delivered in order; false without receive state.
  bool LastDelivered(uint64_t refId, uint16_t& mesId) const;
  uint32_t TransmitPagesInUse() const;
  uint32_t ReceivePagesInUse() const;

  class CRetransmitter;
  class SarReceiver;

 private:
  void DropServerRole(uint64_t refId);

  struct SState;
  std::unique_ptr<SState> state_;
};
