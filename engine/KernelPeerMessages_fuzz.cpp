// Whatever another user sends never changes a logged-on engine's
// connection nor logs it off: bytes on any of the 64 call slots, with the
// header's peer flag set or cleared, and messages the server relays as
// another user's (its connection, flag set). The first byte chooses the
// way in: bits 0-5 the slot, bit 6 relayed by the server instead, bit 7
// the peer flag written on a call slot. A message that decodes leniently
// is stamped for the engine's session and user, as the relay does, with
// that flag, and encoded again; the engine then decodes it as it decodes
// all it receives (strictly, so a message that lacks a mandatory element
// still takes the undecodable path). Other bytes go in as they are.
#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

using namespace Zorv::Engine;
using namespace Zorv::Engine::Test;
using M = CVoipSignalingMessageV2;

constexpr uint32_t kSession = 77;
constexpr uint8_t kSlotBits = 0x3f;
constexpr uint8_t kRelayedBit = 0x40;
constexpr uint8_t kPeerFlagBit = 0x80;

struct SFuzzBench {
  SFuzzBench() {
    if (!bench.Init()) std::abort();
    bench.p2p.references = {{5, &call}, {9, &click}};
  }
  SKernelBench bench;
  CallLog log;
  CFakeCall call{&log, 5, kCallP2POut};
  CFakeClick2Call click{&log, 9};
};

SFuzzBench& Bench() {
  static SFuzzBench* made = new SFuzzBench;
  return *made;
}

// The engine told the server it ends the session.
bool LoggedOff(const std::vector<SSentMessage>& sent) {
  for (const SSentMessage& message : sent) {
    const uint32_t type = message.Decoded().m_tHeader.messagetype;
    if (type == M::mtLogoff || type == M::mtError) return true;
  }
  return false;
}

}  // namespace

ZORV_FUZZ_TARGET(KernelPeerMessages) {
  if (size < 2) return 0;
  SFuzzBench& fuzz = Bench();
  CKernel& kernel = fuzz.bench.kernel;
  kernel.SetStateForTest(LOGGED_ON);
  kernel.SetSessionId(kSession);
  fuzz.bench.p2p.references = {{5, &fuzz.call}, {9, &fuzz.click}};
  const bool relayed = (data[0] & kRelayedBit) != 0;
  const int slot = relayed ? -1 : data[0] & kSlotBits;
  const bool peerFlag = relayed || (data[0] & kPeerFlagBit) != 0;
  ++data;
  --size;

  std::vector<uint8_t> bytes(data, data + size);
  M message;
  bool stamped = false;
  if (message.Decode(M::kCheckConnectionServerSession, data, static_cast<uint32_t>(size), false)) {
    message.m_tHeader.sessionid = kSession;
    message.m_tHeader.username = "anna";
    message.m_tHeader.P2PMessage = peerFlag;
    if (message.Encode(M::kCheckConnectionServerSession, 0, false)) {
      bytes.assign(message.m_pucBuffer.get(), message.m_pucBuffer.get() + message.m_uiEncodedLength);
      stamped = true;
    }
  }
  // The server relays only what it could read, marked as another user's;
  // anything else on its connection is the server's own.
  if (relayed && !stamped) return 0;
  kernel.ClassP2PCallBack(0, slot, bytes.data(), static_cast<uint32_t>(bytes.size()), slot >= 0, 0, false);

  ZORV_FUZZ_CHECK(kernel.GetConnectionState() == LOGGED_ON);
  ZORV_FUZZ_CHECK(!LoggedOff(fuzz.bench.p2p.messages));
  fuzz.bench.p2p.messages.clear();
  fuzz.bench.bus.Take();
  fuzz.bench.log.Clear();
  fuzz.log.clear();
  return 0;
}
