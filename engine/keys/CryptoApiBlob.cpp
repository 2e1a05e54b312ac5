/*
 * Converts RSA public keys and wrapped session keys between their records and the bytes that peers
 * exchange. Both encoders write a common 8-byte header, then their own fields, then the big number
 * reversed, since the records hold it big-endian. The decoders check the header and lengths before
 * they copy anything, and what they accept encodes back to the same bytes. No state is kept
 * between calls.
 */
#include "engine/keys/CryptoApiBlob.h"

#include <algorithm>

namespace Zorv::Engine {

namespace {

constexpr size_t kHeaderLength = 8;
constexpr size_t kPublicHeaderLength = kHeaderLength + 12;
constexpr size_t kSimpleHeaderLength = kHeaderLength + 4;
// The largest wrapped key we read: a 16384-bit modulus.
constexpr size_t kMaxWrappedLength = kMaxRsaBits / 8;

// Lowest byte first: 0xA400 goes out as 00 a4 00 00.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The caller must have four bytes there. The casts come before the shifts because a byte of 0x80
// or more, shifted by 24 as an int, would reach the sign bit.
uint32_t GetU32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PutHeader(std::vector<uint8_t>& out, uint8_t type, uint32_t algorithm) {
  out.push_back(type);
  out.push_back(kBlobVersion);
  out.push_back(0);
  out.push_back(0);
  PutU32(out, algorithm);
}

bool Fail(std::string* error, const char* reason) {
  if (error != nullptr) *error = reason;
  return false;
}

// Reads 8 bytes unchecked, so the decoders compare the length first.
bool CheckHeader(const uint8_t* bytes, uint8_t type, uint32_t algorithm, std::string* error) {
  if (bytes[0] != type) return Fail(error, "wrong blob type");
  if (bytes[1] != kBlobVersion) return Fail(error, "wrong blob version");
  if (bytes[2] != 0 || bytes[3] != 0) return Fail(error, "reserved bytes set");
  if (GetU32(bytes + 4) != algorithm) return Fail(error, "wrong key algorithm");
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePublicKeyBlob(const SPublicKeyBlob& blob) {
  std::vector<uint8_t> out;
  out.reserve(kPublicHeaderLength + blob.modulus.size());
  PutHeader(out, kPublicKeyBlobType, kAlgorithmRsaKeyExchange);
  PutU32(out, kRsaPublicMagic);
  PutU32(out, blob.bits);
  PutU32(out, blob.exponent);
  out.insert(out.end(), blob.modulus.rbegin(), blob.modulus.rend());
  return out;
}

bool DecodePublicKeyBlob(const uint8_t* bytes, size_t length, SPublicKeyBlob& blob, std::string* error) {
  if (bytes == nullptr || length < kPublicHeaderLength) return Fail(error, "shorter than its header");
  if (!CheckHeader(bytes, kPublicKeyBlobType, kAlgorithmRsaKeyExchange, error)) return false;
  if (GetU32(bytes + 8) != kRsaPublicMagic) return Fail(error, "not an RSA public key");
  const uint32_t bits = GetU32(bytes + 12);
  const uint32_t exponent = GetU32(bytes + 16);
  // Whole bytes only, so that bits / 8 below is exact.
  if (bits < kMinRsaBits || bits > kMaxRsaBits || bits % 8 != 0) return Fail(error, "unusable key length");
  // An RSA exponent must be odd, as it may share no factor with an even number.
  if (exponent < 3 || exponent % 2 == 0) return Fail(error, "unusable public exponent");
  // An exact match, so trailing bytes are refused too: 512 bits need 20 + 64 = 84.
  if (length != kPublicHeaderLength + bits / 8) return Fail(error, "length does not match the key length");
  blob.bits = bits;
  blob.exponent = exponent;
  blob.modulus.assign(std::make_reverse_iterator(bytes + length),
                      std::make_reverse_iterator(bytes + kPublicHeaderLength));
  // The front is now the most significant byte. The record is already filled here, so its contents
  // count only when the result is true.
  if (blob.modulus.front() == 0) return Fail(error, "modulus shorter than its key length");
  return true;
}

std::vector<uint8_t> EncodeSimpleBlob(const SSimpleBlob& blob) {
  std::vector<uint8_t> out;
  out.reserve(kSimpleHeaderLength + blob.wrapped.size());
  PutHeader(out, kSimpleBlobType, blob.keyAlgorithm);
  PutU32(out, blob.wrapAlgorithm);
  out.insert(out.end(), blob.wrapped.rbegin(), blob.wrapped.rend());
  return out;
}

bool DecodeSimpleBlob(const uint8_t* bytes, size_t length, SSimpleBlob& blob, std::string* error) {
  if (bytes == nullptr || length <= kSimpleHeaderLength) return Fail(error, "shorter than its header");
  if (!CheckHeader(bytes, kSimpleBlobType, kAlgorithmRc4, error)) return false;
  if (GetU32(bytes + 8) != kAlgorithmRsaKeyExchange) return Fail(error, "not wrapped with RSA");
  // The subtraction cannot wrap, because the first check left at least one byte after the header.
  if (length - kSimpleHeaderLength > kMaxWrappedLength) return Fail(error, "wrapped key too long");
  blob.keyAlgorithm = kAlgorithmRc4;
  blob.wrapAlgorithm = kAlgorithmRsaKeyExchange;
  blob.wrapped.assign(std::make_reverse_iterator(bytes + length),
                      std::make_reverse_iterator(bytes + kSimpleHeaderLength));
  return true;
}

}  // namespace Zorv::Engine
