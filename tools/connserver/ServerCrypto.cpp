// RC4's one-call interface is deprecated in OpenSSL 3 but still the plain
// way to run the key stream the clients use.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "tools/connserver/ServerCrypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rc4.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

namespace Zorv::ConnServer {

namespace {

// The first eight bytes of either blob are type, version, two reserved zero bytes and an algorithm
// number. The writers below put the same values that the readers demand, so a change here changes
// both directions together.
constexpr uint8_t kPublicBlobType = 0x06, kSimpleBlobType = 0x01, kBlobVersion = 0x02;
constexpr uint32_t kRsaKeyExchange = 0x0000A400, kRc4 = 0x00006801, kRsa1 = 0x31415352;
// kRsaHeader counts the magic, the bit length and the exponent, four bytes each, so with the blob
// header the modulus starts at byte 20. kSimpleHeader already includes the eight blob header bytes
// plus the wrapping algorithm, so the wrapped key starts at byte 12.
constexpr size_t kBlobHeader = 8, kRsaHeader = 12, kSimpleHeader = 12;
constexpr uint32_t kMinBits = 384, kMaxBits = 16384;

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// Appends the low byte first, whatever the byte order of the machine: 0x6801 becomes 01 68 00 00.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct SPkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct SCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct SBnFree {
  void operator()(BIGNUM* p) const { BN_free(p); }
};
using TPkey = std::unique_ptr<EVP_PKEY, SPkeyFree>;
using TCtx = std::unique_ptr<EVP_PKEY_CTX, SCtxFree>;
using TBn = std::unique_ptr<BIGNUM, SBnFree>;

// Returns false so that a bool function can end with it directly. PublicKeyOf uses the comma
// operator to record the reason and still return a null key. A null `error` is allowed and drops
// the reason.
bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

// The RSA public key of a key blob.
TPkey PublicKeyOf(const uint8_t* blob, size_t length, std::string* error) {
  // This length check has to come first: it covers the fixed offsets read below, the last of them
  // the exponent in bytes 16 to 19.
  if (blob == nullptr || length < kBlobHeader + kRsaHeader) return Fail(error, "key blob too short"), nullptr;
  if (blob[0] != kPublicBlobType || blob[1] != kBlobVersion || ReadLe32(blob + 4) != kRsaKeyExchange)
    return Fail(error, "not an RSA key-exchange public-key blob"), nullptr;
  if (ReadLe32(blob + 8) != kRsa1) return Fail(error, "key blob without RSA1"), nullptr;
  const uint32_t bits = ReadLe32(blob + 12);
  if (bits < kMinBits || bits > kMaxBits || bits % 8 != 0) return Fail(error, "unusable key length"), nullptr;
  // The length must match exactly, so trailing bytes are refused as well as missing ones. A
  // 512-bit key needs 8 + 12 + 64 = 84 bytes.
  if (length != kBlobHeader + kRsaHeader + bits / 8) return Fail(error, "key blob length does not match"), nullptr;
  const uint32_t exponent = ReadLe32(blob + 16);
  TBn n(BN_lebin2bn(blob + kBlobHeader + kRsaHeader, static_cast<int>(bits / 8), nullptr));
  TBn e(BN_new());
  if (!n || !e || !BN_set_word(e.get(), exponent)) return Fail(error, "out of memory"), nullptr;
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  // The builder keeps pointers to n and e until OSSL_PARAM_BLD_to_param copies them, so both
  // numbers must stay alive up to that call.
  if (build != nullptr && OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n.get()) &&
      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e.get())) {
    params = OSSL_PARAM_BLD_to_param(build);
  }
  OSSL_PARAM_BLD_free(build);
  EVP_PKEY* key = nullptr;
  TCtx context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  const bool ok = params != nullptr && context && EVP_PKEY_fromdata_init(context.get()) > 0 &&
                  EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) > 0;
  // The key has its own copy of the numbers by now. Freeing before `ok` is tested covers the
  // failure path too, and a null pointer does no harm here.
  OSSL_PARAM_free(params);
  if (!ok) return Fail(error, "the key blob holds no usable RSA key"), nullptr;
  return TPkey(key);
}

}  // namespace

// Parses the public key, draws the session key, wraps it and builds the blob. Both outputs are
// written only after the last step that can fail, so after false they hold what the caller put
// there.
bool MakeSessionKeyBlob(const uint8_t* publicBlob, size_t length, std::vector<uint8_t>& key,
                        std::vector<uint8_t>& simpleBlob, std::string* error) {
  TPkey publicKey = PublicKeyOf(publicBlob, length, error);
  if (!publicKey) return false;
  std::vector<uint8_t> fresh(kSessionKeyBytes);
  if (RAND_bytes(fresh.data(), static_cast<int>(fresh.size())) != 1) return Fail(error, "no random bytes");
  TCtx context(EVP_PKEY_CTX_new(publicKey.get(), nullptr));
  size_t wrappedLength = 0;
  // The call with a null output only asks for the buffer size, which is the modulus length. PKCS#1
  // v1.5 needs 11 bytes of padding, so the 16-byte key fits even the smallest accepted modulus of
  // 48 bytes.
  if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(context.get(), nullptr, &wrappedLength, fresh.data(), fresh.size()) <= 0) {
    return Fail(error, "RSA encryption refused");
  }
  std::vector<uint8_t> wrapped(wrappedLength);
  // wrappedLength goes in as the buffer's capacity and comes back as the bytes written, hence the
  // resize before the order is reversed.
  if (EVP_PKEY_encrypt(context.get(), wrapped.data(), &wrappedLength, fresh.data(), fresh.size()) <= 0) {
    return Fail(error, "RSA encryption failed");
  }
  wrapped.resize(wrappedLength);
  std::reverse(wrapped.begin(), wrapped.end());  // the blob holds it least significant byte first
  simpleBlob = {kSimpleBlobType, kBlobVersion, 0, 0};
  PutLe32(simpleBlob, kRc4);
  PutLe32(simpleBlob, kRsaKeyExchange);
  simpleBlob.insert(simpleBlob.end(), wrapped.begin(), wrapped.end());
  key = std::move(fresh);
  return true;
}

// The cipher state lives for one call only, so no message depends on an earlier one having
// arrived. With an empty key the bytes stay as they are.
void Rc4Whole(const std::vector<uint8_t>& key, uint8_t* bytes, size_t length) {
  if (key.empty() || length == 0) return;
  RC4_KEY state;
  RC4_set_key(&state, static_cast<int>(key.size()), key.data());
  RC4(&state, length, bytes, bytes);
}

// Generation can fail and leave key_ null. PublicBlob then returns an empty blob and Unwrap
// returns false.
CTestKeyPair::CTestKeyPair() { key_ = EVP_RSA_gen(512); }

CTestKeyPair::~CTestKeyPair() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::vector<uint8_t> CTestKeyPair::PublicBlob() const {
  auto* key = static_cast<EVP_PKEY*>(key_);
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  std::vector<uint8_t> blob;
  // With n and e null on entry OpenSSL allocates both numbers, so this method owns them and frees
  // them at the end, also when only the first was fetched.
  if (key != nullptr && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) &&
      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e)) {
    const int bytes = BN_num_bytes(n);
    blob = {kPublicBlobType, kBlobVersion, 0, 0};
    PutLe32(blob, kRsaKeyExchange);
    PutLe32(blob, kRsa1);
    PutLe32(blob, static_cast<uint32_t>(bytes * 8));
    PutLe32(blob, static_cast<uint32_t>(BN_get_word(e)));
    std::vector<uint8_t> modulus(static_cast<size_t>(bytes));
    // Writes exactly `bytes` bytes, least significant first, which is the order BN_lebin2bn reads
    // in PublicKeyOf.
    BN_bn2lebinpad(n, modulus.data(), bytes);
    blob.insert(blob.end(), modulus.begin(), modulus.end());
  }
  BN_free(n);
  BN_free(e);
  return blob;
}

bool CTestKeyPair::Unwrap(const uint8_t* simpleBlob, size_t length, std::vector<uint8_t>& key) const {
  auto* pair = static_cast<EVP_PKEY*>(key_);
  // At least one byte must follow the header, so the vector built from the rest is never empty.
  if (pair == nullptr || simpleBlob == nullptr || length <= kSimpleHeader || simpleBlob[0] != kSimpleBlobType ||
      simpleBlob[1] != kBlobVersion || ReadLe32(simpleBlob + 4) != kRc4 || ReadLe32(simpleBlob + 8) != kRsaKeyExchange) {
    return false;
  }
  std::vector<uint8_t> wrapped(simpleBlob + kSimpleHeader, simpleBlob + length);
  std::reverse(wrapped.begin(), wrapped.end());
  TCtx context(EVP_PKEY_CTX_new(pair, nullptr));
  size_t out = 0;
  if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_decrypt(context.get(), nullptr, &out, wrapped.data(), wrapped.size()) <= 0) {
    return false;
  }
  // The first size is only an upper bound. The real length is known after the second call, 16 for
  // a key from MakeSessionKeyBlob. Since `key` is resized before that call, its content counts
  // only when the method returns true.
  key.resize(out);
  if (EVP_PKEY_decrypt(context.get(), key.data(), &out, wrapped.data(), wrapped.size()) <= 0) return false;
  key.resize(out);
  return true;
}

}  // namespace Zorv::ConnServer
