// Any host can send datagrams to a segmentation layer's socket: one layer fed
// arbitrary datagrams never crashes, never delivers a message twice (within
// one numbering each delivery moves the last delivered number forward) and
// holds no buffer once its connections are closed.
//
// Input: one byte of set-up (bits 0-1 the prefix length, bit 2 a message of
// our own first, so that acknowledgements meet outstanding packets), then
// records: 0xFF one retransmission interval passes; 0xFE we send a message;
// otherwise bit 7 picks one of two connections and bits 0-6 give the length
// of the datagram that follows.
#include <cstring>

#include "net/udp/SarLayer.h"
#include "platform/Clock.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

struct SFuzzPeer {
  CSarLayer* layer = nullptr;
  bool numbered[2] = {false, false};
  uint16_t last[2] = {0, 0};
};

int Send(void*, uint64_t, uint8_t*, uint32_t) { return 1; }
void Closed(void*, uint64_t, uint32_t) {}
void Lost(void*, uint64_t, uint32_t messages) { ZORV_FUZZ_CHECK(messages > 0); }

void Deliver(void* user, uint64_t refId, void*, const uint8_t* message, uint32_t length, int first) {
  auto* peer = static_cast<SFuzzPeer*>(user);
  if (length) ZORV_FUZZ_CHECK(message != nullptr);
  uint16_t now = 0;
  ZORV_FUZZ_CHECK(peer->layer->LastDelivered(refId, now));
  const size_t i = refId & 1;
  if (first) {
    peer->numbered[i] = true;
  } else {
    ZORV_FUZZ_CHECK(peer->numbered[i]);
    const auto step = static_cast<uint16_t>(now - peer->last[i]);
    ZORV_FUZZ_CHECK(step >= 1 && step <= 32768);
  }
  peer->last[i] = now;
}

}  // namespace

ZORV_FUZZ_TARGET(SarTransportRx) {
  if (size == 0) return 0;
  Zorv::Platform::CFakeClock clock;
  CSarLayer layer(&clock);
  SFuzzPeer peer;
  peer.layer = &layer;
  const uint32_t prefix = data[0] & 3;
  ZORV_FUZZ_CHECK(layer.Init(&peer, &Send, &Closed, &Deliver, 64, 1000, 4, 8, prefix));
  layer.SetLossCallback(&Lost);
  layer.SetMaxReassemblyFragments(16);
  static const uint8_t kMessage[600] = {};
  if (data[0] & 4) ZORV_FUZZ_CHECK(layer.TransmitMessage(0, kMessage, sizeof(kMessage), false));

  size_t at = 1;
  while (at < size) {
    const uint8_t head = data[at++];
    if (head == 0xFF) {
      clock.Advance(1000);
      layer.RetransmitCycle();
      continue;
    }
    if (head == 0xFE) {
      ZORV_FUZZ_CHECK(layer.TransmitMessage(at % 2, kMessage, static_cast<uint32_t>(at % sizeof(kMessage)), false));
      continue;
    }
    const size_t length = head & 0x7F;
    if (length > size - at) break;
    layer.ReceiveMessage(head >> 7, nullptr, data + at, static_cast<uint32_t>(length));
    // The limit, and the next fragment in order beyond it.
    ZORV_FUZZ_CHECK(layer.StoredFragments(head >> 7) <= 17);
    at += length;
  }
  layer.Close(0, true);
  layer.Close(1, true);
  ZORV_FUZZ_CHECK(layer.ReceivePagesInUse() == 0);
  ZORV_FUZZ_CHECK(layer.TransmitPagesInUse() == 0);
  return 0;
}
