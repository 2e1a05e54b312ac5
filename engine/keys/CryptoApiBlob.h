// The two key blobs of the key exchange, byte for byte as the service and
// other users' clients write and read them (their system's key containers
// wrote them first): all integers little-endian.
//
// Public-key blob (the own RSA public key):
//   0  type 0x06, version 0x02, reserved 0x0000, key algorithm 0x0000A400 (RSA key exchange)
//   8  magic "RSA1", bit length, public exponent
//   20 modulus: bit length / 8 bytes, least significant byte first
// so a 512-bit key gives 84 bytes.
//
// Simple blob (a session key wrapped for the holder of an RSA key):
//   0  type 0x01, version 0x02, reserved 0x0000, key algorithm 0x00006801 (RC4)
//   8  wrapping algorithm 0x0000A400
//   12 the PKCS#1 v1.5 encryption of the key, least significant byte first
//
// The records hold the numbers big-endian, as RSA computes with them.
// Threads: plain functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Engine {

inline constexpr uint8_t kPublicKeyBlobType = 0x06;
inline constexpr uint8_t kSimpleBlobType = 0x01;
inline constexpr uint8_t kBlobVersion = 0x02;
inline constexpr uint32_t kAlgorithmRsaKeyExchange = 0x0000A400;
inline constexpr uint32_t kAlgorithmRc4 = 0x00006801;
inline constexpr uint32_t kRsaPublicMagic = 0x31415352;  // "RSA1"
inline constexpr uint32_t kMinRsaBits = 384;
inline constexpr uint32_t kMaxRsaBits = 16384;

struct SPublicKeyBlob {
  uint32_t bits = 0;
  uint32_t exponent = 0;
  std::vector<uint8_t> modulus;  // big-endian, bits / 8 bytes
};

struct SSimpleBlob {
  uint32_t keyAlgorithm = kAlgorithmRc4;
  uint32_t wrapAlgorithm = kAlgorithmRsaKeyExchange;
  std::vector<uint8_t> wrapped;  // big-endian, modulus-sized
};

std::vector<uint8_t> EncodePublicKeyBlob(const SPublicKeyBlob& blob);
// False, with the reason, for anything but a whole RSA public-key blob.
bool DecodePublicKeyBlob(const uint8_t* bytes, size_t length, SPublicKeyBlob& blob, std::string* error = nullptr);

std::vector<uint8_t> EncodeSimpleBlob(const SSimpleBlob& blob);
// False, with the reason, for anything but an RC4 key wrapped with RSA.
bool DecodeSimpleBlob(const uint8_t* bytes, size_t length, SSimpleBlob& blob, std::string* error = nullptr);

}  // namespace Zorv::Engine
