// Media packets arrive in any order, repeated or lost: sequenced decryption
// takes any series of (length, sequence number, timestamp), never crashes,
// and never moves its key stream further for one packet than its window
// allows (the packets a sequence number may skip, or the bytes a stream
// may skip to place a late joiner).
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/keys/CryptKeyContainer.h"
#include "engine/keys/CryptoApiBlob.h"
#include "platform/RsaKey.h"
#include "platform/TestSupport.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

Zorv::Engine::CCryptKeyContainer& Keys() {
  static Zorv::Engine::CCryptKeyContainer* keys = [] {
    using namespace Zorv::Engine;
    static Zorv::Platform::CTestTempFolder folder(Zorv::Platform::CTestTempFolder::kRemoveAtExit);
    auto* made = new CCryptKeyContainer(folder.Path());
    uint8_t blob[100];
    uint32_t length = 0;
    if (!made->Open("P2P Calvanet", 1) || !made->GetKeyBlob(blob, sizeof blob, length)) std::abort();
    SPublicKeyBlob decoded;
    if (!DecodePublicKeyBlob(blob, length, decoded)) std::abort();
    auto key = Zorv::Platform::CRsaKey::FromPublic(decoded.modulus, decoded.exponent);
    const uint8_t session[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    SSimpleBlob simple;
    if (!key || !key->EncryptPkcs1(session, sizeof session, simple.wrapped)) std::abort();
    const std::vector<uint8_t> encoded = EncodeSimpleBlob(simple);
    if (!made->ImportSessionKey(encoded.data(), static_cast<uint32_t>(encoded.size()))) std::abort();
    return made;
  }();
  return *keys;
}

}  // namespace

ZORV_FUZZ_TARGET(SequencedRtp) {
  using Zorv::Engine::CCryptKeyContainer;
  CCryptKeyContainer& keys = Keys();
  keys.ResetStreams();
  std::vector<uint8_t> payload;
  // Each packet: length (2 bytes, at most 1500), sequence number (2), timestamp (4).
  for (size_t at = 0; at + 8 <= size; at += 8) {
    const uint32_t length = (static_cast<uint32_t>(data[at]) << 8 | data[at + 1]) % 1501;
    const uint16_t sequence = static_cast<uint16_t>(data[at + 2] << 8 | data[at + 3]);
    const uint32_t timestamp = static_cast<uint32_t>(data[at + 4]) << 24 | static_cast<uint32_t>(data[at + 5]) << 16 |
                               static_cast<uint32_t>(data[at + 6]) << 8 | data[at + 7];
    payload.assign(length, 0x55);
    const uint64_t before = keys.SkippedDecryptBytes();
    keys.DecryptRtp(payload.data(), length, sequence, timestamp);
    const uint64_t skipped = keys.SkippedDecryptBytes() - before;
    const uint64_t window = uint64_t{CCryptKeyContainer::kMaxStreamSkipBytes} +
                            uint64_t{CCryptKeyContainer::kMaxSequenceAhead} * length + length;
    ZORV_FUZZ_CHECK(skipped <= window);
  }
  return 0;
}
