// The service side of the key exchange and of the enciphered messages,
// written straight on OpenSSL so that the client's own key code is checked
// by an independent path.
//
// A client sends its RSA public key as a key blob (type 6, version 2,
// key-exchange algorithm 0xA400, "RSA1", bit length, exponent, modulus,
// integers least significant byte first). The service answers with a simple
// blob (type 1, version 2, RC4 0x6801, wrapped with 0xA400) that holds a
// fresh 128-bit RC4 key enciphered for that public key with PKCS#1 v1.5,
// also least significant byte first. From then on every message after its
// flags byte is enciphered with RC4 under that key, each message from the
// start of the key stream.
//
//   std::vector<uint8_t> key, blob;
//   if (!MakeSessionKeyBlob(publicBlob, n, key, blob, &error)) ...
//   Rc4Whole(key, bytes + 1, length - 1);   // both directions
//
// Threads: plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::ConnServer {

inline constexpr size_t kSessionKeyBytes = 16;

// A fresh random session key and its simple blob for the holder of the
// public key in `publicBlob`. False, with the reason, for a blob that is no
// RSA public key.
bool MakeSessionKeyBlob(const uint8_t* publicBlob, size_t length, std::vector<uint8_t>& key,
                        std::vector<uint8_t>& simpleBlob, std::string* error);

// Enciphers (or deciphers: RC4 is its own inverse) `length` bytes in place
// from the start of the key stream of `key`.
void Rc4Whole(const std::vector<uint8_t>& key, uint8_t* bytes, size_t length);

// For tests: a client's side of the exchange, so that a test can play a
// client without the client's code. A 512-bit RSA key pair; its public
// blob; the session key out of a simple blob (false when it is none for
// this key).
class CTestKeyPair {
 public:
  CTestKeyPair();
  ~CTestKeyPair();
  CTestKeyPair(const CTestKeyPair&) = delete;
  CTestKeyPair& operator=(const CTestKeyPair&) = delete;
  std::vector<uint8_t> PublicBlob() const;
  bool Unwrap(const uint8_t* simpleBlob, size_t length, std::vector<uint8_t>& key) const;

 private:
  void* key_ = nullptr;  // EVP_PKEY
};

}  // namespace Zorv::ConnServer
