// RC4 as the engine uses it, against OpenSSL's legacy RC4 doing the same
// work the way a careful user would (one cipher context, re-keyed where the
// key stream must start again):
//   - Message: whole signalling messages of 1,200 bytes, each enciphered
//     from the start of the session key's key stream (ours restarts from the
//     stored key schedule; OpenSSL re-keys its context);
//   - Rtp: a media stream of 160-byte payloads in order through the
//     sequenced decryption (ours) and a continuing RC4 stream (OpenSSL);
//   - Stream: 64 KB blocks of one continuing key stream.
// Bytes per second; the ratio of the pairs is what the target reads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "engine/keys/CryptKeyContainer.h"
#include "engine/keys/CryptoApiBlob.h"
#include "engine/keys/Rc4.h"
#include "platform/RsaKey.h"
#include "platform/TestSupport.h"

namespace {

using namespace Zorv;

const uint8_t kKey[16] = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5, 0xb4, 0xc3, 0xd2, 0xe1, 0xf0};
constexpr size_t kMessage = 1200;
constexpr uint32_t kPayload = 160;
constexpr size_t kBlock = 64 * 1024;

// A container holding kKey as its session key, in a folder of its own.
Engine::CCryptKeyContainer& Keys() {
  static Platform::CTestTempFolder folder(Platform::CTestTempFolder::kRemoveAtExit);
  static Engine::CCryptKeyContainer* keys = [] {
    auto* made = new Engine::CCryptKeyContainer(folder.Path());
    uint8_t blob[100];
    uint32_t length = 0;
    if (!made->Open("P2P Calvanet", 1) || !made->GetKeyBlob(blob, sizeof blob, length)) std::abort();
    Engine::SPublicKeyBlob decoded;
    if (!Engine::DecodePublicKeyBlob(blob, length, decoded)) std::abort();
    auto key = Platform::CRsaKey::FromPublic(decoded.modulus, decoded.exponent);
    Engine::SSimpleBlob simple;
    if (!key || !key->EncryptPkcs1(kKey, sizeof kKey, simple.wrapped)) std::abort();
    const std::vector<uint8_t> encoded = Engine::EncodeSimpleBlob(simple);
    if (!made->ImportSessionKey(encoded.data(), static_cast<uint32_t>(encoded.size()))) std::abort();
    return made;
  }();
  return *keys;
}

void BM_MessageOurs(benchmark::State& state) {
  Engine::CCryptKeyContainer& keys = Keys();
  std::vector<uint8_t> message(kMessage, 0x41);
  for (auto _ : state) {
    keys.Encrypt(message.data(), kMessage, true, 0);
    benchmark::DoNotOptimize(message.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}

void BM_MessageOpenSsl(benchmark::State& state) {
  Platform::CReferenceRc4 rc4(kKey, sizeof kKey);
  if (!rc4.Valid()) {
    state.SkipWithError("OpenSSL's legacy provider is missing");
    return;
  }
  std::vector<uint8_t> message(kMessage, 0x41);
  for (auto _ : state) {
    rc4.Rekey(kKey);
    rc4.Process(message.data(), kMessage);
    benchmark::DoNotOptimize(message.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}

void BM_RtpOurs(benchmark::State& state) {
  Engine::CCryptKeyContainer& keys = Keys();
  keys.ResetStreams();
  std::vector<uint8_t> payload(kPayload, 0x42);
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  for (auto _ : state) {
    keys.DecryptRtp(payload.data(), kPayload, sequence++, timestamp);
    timestamp += kPayload;
    benchmark::DoNotOptimize(payload.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}

void BM_RtpOpenSsl(benchmark::State& state) {
  Platform::CReferenceRc4 rc4(kKey, sizeof kKey);
  if (!rc4.Valid()) {
    state.SkipWithError("OpenSSL's legacy provider is missing");
    return;
  }
  std::vector<uint8_t> payload(kPayload, 0x42);
  for (auto _ : state) {
    rc4.Process(payload.data(), kPayload);
    benchmark::DoNotOptimize(payload.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
}

void BM_StreamOurs(benchmark::State& state) {
  Engine::CRc4 rc4(kKey, sizeof kKey);
  std::vector<uint8_t> block(kBlock, 0x43);
  for (auto _ : state) {
    rc4.Process(block.data(), kBlock);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

void BM_StreamOpenSsl(benchmark::State& state) {
  Platform::CReferenceRc4 rc4(kKey, sizeof kKey);
  if (!rc4.Valid()) {
    state.SkipWithError("OpenSSL's legacy provider is missing");
    return;
  }
  std::vector<uint8_t> block(kBlock, 0x43);
  for (auto _ : state) {
    rc4.Process(block.data(), kBlock);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBlock));
}

BENCHMARK(BM_MessageOurs);
BENCHMARK(BM_MessageOpenSsl);
BENCHMARK(BM_RtpOurs);
BENCHMARK(BM_RtpOpenSsl);
BENCHMARK(BM_StreamOurs);
BENCHMARK(BM_StreamOpenSsl);

}  // namespace

BENCHMARK_MAIN();
