// RSA keys for the client's key exchange with the service and with other
// users: generation, the public key's numbers, PKCS#1 v1.5 encryption
// (block type 2) with the public key and decryption with the private one,
// and the private key as DER for the key store. Over OpenSSL.
//
//   std::optional<CRsaKey> key = CRsaKey::Generate(512);
//   std::vector<uint8_t> wrapped;
//   peer.EncryptPkcs1(sessionKey, 16, wrapped);     // big-endian, modulus-sized
//   key->DecryptPkcs1(wrapped.data(), wrapped.size(), plain);
//
// Threads: a key is immutable; any thread may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Zorv::Platform {

class CRsaKey {
 public:
  // A new key pair with public exponent 65537.
  static std::optional<CRsaKey> Generate(uint32_t bits);
  // A public key from its modulus (big-endian) and exponent.
  static std::optional<CRsaKey> FromPublic(const std::vector<uint8_t>& modulus, uint32_t exponent);
  // A key pair from its private key in DER (PKCS#8 or PKCS#1).
  static std::optional<CRsaKey> FromPrivateDer(const std::string& der);

  CRsaKey(CRsaKey&& other) noexcept;
  CRsaKey& operator=(CRsaKey&& other) noexcept;
  ~CRsaKey();

  bool HasPrivateKey() const { return hasPrivate_; }
  uint32_t Bits() const;
  // Big-endian, Bits() / 8 bytes (rounded up).
  std::vector<uint8_t> Modulus() const;
  uint32_t PublicExponent() const;
  // PKCS#8 DER of the private key; empty for a public key.
  std::string PrivateDer() const;

  // Block type 2 padding with random bytes; `out` is modulus-sized,
  // big-endian. False when the data is too long for the key.
  bool EncryptPkcs1(const uint8_t* data, size_t length, std::vector<uint8_t>& out) const;
  // False when the block is not a valid type-2 block for this key.
  bool DecryptPkcs1(const uint8_t* data, size_t length, std::vector<uint8_t>& out) const;

 private:
  CRsaKey(void* key, bool hasPrivate) : key_(key), hasPrivate_(hasPrivate) {}
  void* key_ = nullptr;  // EVP_PKEY
  bool hasPrivate_ = false;
};

// For tests and benchmarks only: RC4 as OpenSSL's legacy provider does it,
// the reference our own RC4 is held against. `data` is transformed in place
// from the start of the key stream. False when the legacy provider is
// missing.
bool ReferenceRc4(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length);

// For tests and benchmarks only: a reusable reference RC4 stream (one key,
// the key stream continuing from call to call).
class CReferenceRc4 {
 public:
  CReferenceRc4(const uint8_t* key, size_t keyLength);
  ~CReferenceRc4();
  CReferenceRc4(const CReferenceRc4&) = delete;
  CReferenceRc4& operator=(const CReferenceRc4&) = delete;
  bool Valid() const { return context_ != nullptr; }
  bool Process(uint8_t* data, size_t length);
  // The same key again from the start of its key stream (a new key schedule).
  bool Rekey(const uint8_t* key);

 private:
  void* context_ = nullptr;  // EVP_CIPHER_CTX
};

}  // namespace Zorv::Platform
