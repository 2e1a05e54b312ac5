// Key blobs come from the service and from other users: the decoders take
// arbitrary bytes; a blob that decodes encodes back to the same bytes; and
// an open container's import of any bytes either takes a key or refuses,
// without crashing.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/keys/CryptKeyContainer.h"
#include "engine/keys/CryptoApiBlob.h"
#include "platform/TestSupport.h"
#include "support/fuzz/FuzzTarget.h"

namespace {

Zorv::Engine::CCryptKeyContainer& Container() {
  static Zorv::Engine::CCryptKeyContainer* keys = [] {
    static Zorv::Platform::CTestTempFolder folder(Zorv::Platform::CTestTempFolder::kRemoveAtExit);
    auto* made = new Zorv::Engine::CCryptKeyContainer(folder.Path());
    uint8_t blob[100];
    uint32_t length = 0;
    if (!made->Open("P2P Calvanet", 1) || !made->GetKeyBlob(blob, sizeof blob, length)) std::abort();
    return made;
  }();
  return *keys;
}

}  // namespace

ZORV_FUZZ_TARGET(KeyBlob) {
  using namespace Zorv::Engine;
  const std::vector<uint8_t> bytes(data, data + size);
  SPublicKeyBlob publicKey;
  if (DecodePublicKeyBlob(data, size, publicKey)) {
    ZORV_FUZZ_CHECK(publicKey.modulus.size() == publicKey.bits / 8);
    ZORV_FUZZ_CHECK(EncodePublicKeyBlob(publicKey) == bytes);
  }
  SSimpleBlob simple;
  if (DecodeSimpleBlob(data, size, simple)) ZORV_FUZZ_CHECK(EncodeSimpleBlob(simple) == bytes);
  Container().ImportSessionKey(data, static_cast<uint32_t>(size));
  uint8_t out[100];
  uint32_t length = 0;
  CCryptKeyContainer peer("unused");  // makes keys for others only
  if (peer.CreateSessionKeyForPeer(data, static_cast<uint32_t>(size), out, sizeof out, length)) {
    ZORV_FUZZ_CHECK(length <= sizeof out);
  }
  return 0;
}
