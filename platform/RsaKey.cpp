#include "platform/RsaKey.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <climits>

namespace Zorv::Platform {

namespace {

EVP_PKEY* Key(void* key) { return static_cast<EVP_PKEY*>(key); }

struct SPkeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, SPkeyContextFree>;

struct SBnFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
using BigNumber = std::unique_ptr<BIGNUM, SBnFree>;

}  // namespace

std::optional<CRsaKey> CRsaKey::Generate(uint32_t bits) {
  PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), static_cast<int>(bits)) <= 0) {
    return std::nullopt;
  }
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_generate(context.get(), &key) <= 0) return std::nullopt;
  return CRsaKey(key, true);
}

std::optional<CRsaKey> CRsaKey::FromPublic(const std::vector<uint8_t>& modulus, uint32_t exponent) {
  if (modulus.empty() || modulus.size() > 2048 || exponent == 0) return std::nullopt;
  BigNumber n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
  BigNumber e(BN_new());
  if (!n || !e || !BN_set_word(e.get(), exponent)) return std::nullopt;
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  if (builder == nullptr) return std::nullopt;
  OSSL_PARAM* params = nullptr;
  if (OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n.get()) &&
      OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e.get())) {
    params = OSSL_PARAM_BLD_to_param(builder);
  }
  OSSL_PARAM_BLD_free(builder);
  if (params == nullptr) return std::nullopt;
  PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  const bool made = context && EVP_PKEY_fromdata_init(context.get()) > 0 &&
                    EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) > 0;
  OSSL_PARAM_free(params);
  if (!made) return std::nullopt;
  return CRsaKey(key, false);
}

std::optional<CRsaKey> CRsaKey::FromPrivateDer(const std::string& der) {
  if (der.empty() || der.size() > INT_MAX) return std::nullopt;
  const unsigned char* cursor = reinterpret_cast<const unsigned char*>(der.data());
  EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der.size()));
  if (key == nullptr) return std::nullopt;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    return std::nullopt;
  }
  return CRsaKey(key, true);
}

CRsaKey::CRsaKey(CRsaKey&& other) noexcept : key_(other.key_), hasPrivate_(other.hasPrivate_) {
  other.key_ = nullptr;
}

CRsaKey& CRsaKey::operator=(CRsaKey&& other) noexcept {
  if (this != &other) {
    EVP_PKEY_free(Key(key_));
    key_ = other.key_;
    hasPrivate_ = other.hasPrivate_;
    other.key_ = nullptr;
  }
  return *this;
}

CRsaKey::~CRsaKey() { EVP_PKEY_free(Key(key_)); }

uint32_t CRsaKey::Bits() const { return key_ != nullptr ? static_cast<uint32_t>(EVP_PKEY_get_bits(Key(key_))) : 0; }

std::vector<uint8_t> CRsaKey::Modulus() const {
  BIGNUM* n = nullptr;
  std::vector<uint8_t> bytes;
  if (key_ == nullptr || !EVP_PKEY_get_bn_param(Key(key_), OSSL_PKEY_PARAM_RSA_N, &n)) return bytes;
  bytes.resize((Bits() + 7) / 8);
  BN_bn2binpad(n, bytes.data(), static_cast<int>(bytes.size()));
  BN_free(n);
  return bytes;
}

uint32_t CRsaKey::PublicExponent() const {
  BIGNUM* e = nullptr;
  if (key_ == nullptr || !EVP_PKEY_get_bn_param(Key(key_), OSSL_PKEY_PARAM_RSA_E, &e)) return 0;
  const BN_ULONG word = BN_get_word(e);
  BN_free(e);
  return word > UINT32_MAX ? 0 : static_cast<uint32_t>(word);
}

std::string CRsaKey::PrivateDer() const {
  if (key_ == nullptr || !hasPrivate_) return {};
  unsigned char* der = nullptr;
  const int length = i2d_PrivateKey(Key(key_), &der);
  if (length <= 0) return {};
  std::string text(reinterpret_cast<char*>(der), static_cast<size_t>(length));
  OPENSSL_clear_free(der, static_cast<size_t>(length));
  return text;
}

bool CRsaKey::EncryptPkcs1(const uint8_t* data, size_t length, std::vector<uint8_t>& out) const {
  if (key_ == nullptr) return false;
  PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, Key(key_), nullptr));
  size_t size = 0;
  if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(context.get(), nullptr, &size, data, length) <= 0) {
    return false;
  }
  out.resize(size);
  if (EVP_PKEY_encrypt(context.get(), out.data(), &size, data, length) <= 0) return false;
  out.resize(size);
  return true;
}

bool CRsaKey::DecryptPkcs1(const uint8_t* data, size_t length, std::vector<uint8_t>& out) const {
  if (key_ == nullptr || !hasPrivate_) return false;
  PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, Key(key_), nullptr));
  size_t size = 0;
  if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_decrypt(context.get(), nullptr, &size, data, length) <= 0) {
    return false;
  }
  out.resize(size);
  if (EVP_PKEY_decrypt(context.get(), out.data(), &size, data, length) <= 0) {
    out.clear();
    return false;
  }
  out.resize(size);
  return true;
}

namespace {

// The legacy provider in a library context of its own, so the process's
// default context never offers RC4.
OSSL_LIB_CTX* LegacyContext() {
  static OSSL_LIB_CTX* context = [] {
    OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
    if (made != nullptr && OSSL_PROVIDER_load(made, "legacy") == nullptr) {
      OSSL_LIB_CTX_free(made);
      made = nullptr;
    }
    return made;
  }();
  return context;
}

}  // namespace

CReferenceRc4::CReferenceRc4(const uint8_t* key, size_t keyLength) {
  OSSL_LIB_CTX* library = LegacyContext();
  if (library == nullptr || keyLength == 0 || keyLength > 256) return;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(library, "RC4", nullptr);
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  const unsigned int length = static_cast<unsigned int>(keyLength);
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_KEYLEN, const_cast<unsigned int*>(&length)),
                               OSSL_PARAM_construct_end()};
  if (cipher != nullptr && context != nullptr && EVP_EncryptInit_ex2(context, cipher, nullptr, nullptr, params) > 0 &&
      EVP_EncryptInit_ex2(context, nullptr, key, nullptr, nullptr) > 0) {
    context_ = context;
    context = nullptr;
  }
  EVP_CIPHER_CTX_free(context);
  EVP_CIPHER_free(cipher);
}

CReferenceRc4::~CReferenceRc4() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(context_)); }

bool CReferenceRc4::Process(uint8_t* data, size_t length) {
  if (context_ == nullptr || length > INT_MAX) return false;
  int written = 0;
  return EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(context_), data, &written, data, static_cast<int>(length)) >
             0 &&
         static_cast<size_t>(written) == length;
}

bool CReferenceRc4::Rekey(const uint8_t* key) {
  return context_ != nullptr &&
         EVP_EncryptInit_ex2(static_cast<EVP_CIPHER_CTX*>(context_), nullptr, key, nullptr, nullptr) > 0;
}

bool ReferenceRc4(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length) {
  CReferenceRc4 rc4(key, keyLength);
  return rc4.Valid() && rc4.Process(data, length);
}

}  // namespace Zorv::Platform
