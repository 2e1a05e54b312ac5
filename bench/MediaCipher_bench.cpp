// The media encryption context of calls (AES-128 counter mode, no tag)
// against libsrtp2 with its AES-CM-128 null-authentication policy, the peer
// a careful user would take for the same wire format. Each iteration takes a
// fresh 172-byte RTP packet (12-byte header, 160-byte payload) with the next
// sequence number, as a voice stream does, and protects or unprotects it:
// ours works on the payload with the header's sequence number and SSRC,
// libsrtp2 on the whole packet. Nanoseconds per packet; the ratio of a pair
// is what the target reads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "calls/AesMediaContext.h"
#include "calls/SrtpTestPeer.h"

namespace {

using namespace Zorv::Calls;

constexpr uint32_t kPayload = 160;
constexpr uint32_t kSsrc = 0x5EED0001;
const uint8_t kMasterKey[16] = {0xE1, 0xF9, 0x7A, 0x0D, 0x3E, 0x01, 0x8B, 0xE0,
                                0xD6, 0x4F, 0xA3, 0x2C, 0x06, 0xDE, 0x41, 0x39};

// A packet buffer with room for libsrtp2's trailer.
struct SPacket {
  SPacket() : bytes(Test::kRtpHeaderBytes + kPayload + SRTP_MAX_TRAILER_LEN) {
    std::vector<uint8_t> payload(kPayload);
    for (uint32_t i = 0; i < kPayload; ++i) payload[i] = static_cast<uint8_t>(i * 13);
    templ = Test::MakeRtpPacket(0, kSsrc, payload.data(), payload.size());
  }
  // The template with `sequence` written into the header.
  void Next(uint16_t sequence) {
    std::memcpy(bytes.data(), templ.data(), templ.size());
    bytes[2] = static_cast<uint8_t>(sequence >> 8);
    bytes[3] = static_cast<uint8_t>(sequence);
  }
  std::vector<uint8_t> templ;
  std::vector<uint8_t> bytes;
};

// One payload a loop, protected or unprotected by our context.
void RunOurs(benchmark::State& state, bool protect) {
  CAesMediaContext context;
  if (context.Init(kMasterKey, CAesMediaContext::MasterSalt(), 0) != 0) state.SkipWithError("init");
  SPacket packet;
  uint16_t sequence = 0;
  for (auto _ : state) {
    packet.Next(++sequence);
    uint8_t* payload = packet.bytes.data() + Test::kRtpHeaderBytes;
    const int result = protect ? context.Protect(payload, kPayload, sequence, kSsrc)
                               : context.Unprotect(payload, kPayload, sequence, kSsrc);
    if (result != 0) {
      state.SkipWithError(protect ? "protect" : "unprotect");
      break;
    }
    benchmark::DoNotOptimize(packet.bytes.data());
  }
}

// The same through libsrtp2 with its null-authentication AES-CM policy.
void RunLibsrtp2(benchmark::State& state, bool protect) {
  Test::CSrtpTestPeer peer(kMasterKey, CAesMediaContext::MasterSalt(),
                           protect ? Test::CSrtpTestPeer::kOutbound : Test::CSrtpTestPeer::kInbound);
  SPacket packet;
  uint16_t sequence = 0;
  for (auto _ : state) {
    packet.Next(++sequence);
    int length = static_cast<int>(packet.templ.size());
    if (!(protect ? peer.Protect(packet.bytes.data(), length) : peer.Unprotect(packet.bytes.data(), length))) {
      state.SkipWithError(protect ? "protect" : "unprotect");
      break;
    }
    benchmark::DoNotOptimize(packet.bytes.data());
  }
}

void BM_ProtectOurs(benchmark::State& state) { RunOurs(state, true); }
void BM_ProtectLibsrtp2(benchmark::State& state) { RunLibsrtp2(state, true); }
void BM_UnprotectOurs(benchmark::State& state) { RunOurs(state, false); }
void BM_UnprotectLibsrtp2(benchmark::State& state) { RunLibsrtp2(state, false); }

// Pairs side by side, so that each ratio comes from one run.
BENCHMARK(BM_ProtectOurs);
BENCHMARK(BM_ProtectLibsrtp2);
BENCHMARK(BM_UnprotectOurs);
BENCHMARK(BM_UnprotectLibsrtp2);

}  // namespace

BENCHMARK_MAIN();
