/*
 * Seals and opens secrets for storage, converts bytes to and from Base64 text, and checks that a
 * user's key container is usable. Sealing and opening build their cipher from the same purpose
 * text and machine secret, and both must match for a stored value to open again.
 */
#include "engine/PasswordCipher.h"

#include "engine/CryptKeyContainer.h"
#include "engine/Kernel.h"
#include "platform/ValueCipher.h"

namespace Zorv::Engine {

namespace {

constexpr const char* kPurpose = "Plovik.StoredSecret";
constexpr size_t kLineLength = 76;
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int AlphabetIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool SealStoredSecret(const std::string& secret, std::string& sealed) {
  const Platform::CValueCipher cipher(kPurpose, Platform::MachineSecret());
  return cipher.Seal(secret, sealed);
}

std::optional<std::string> OpenStoredSecret(const std::string& sealed) {
  const Platform::CValueCipher cipher(kPurpose, Platform::MachineSecret());
  return cipher.Open(sealed);
}

std::string EncodeBase64(const uint8_t* data, size_t length, bool removeLineBreaks) {
  std::string text;
  size_t onLine = 0;
  auto put = [&](char c) {
    // The break goes in before the 77th character, not after the 76th, so text never ends in one:
    // 57 bytes fill one line exactly, 58 start a second.
    if (!removeLineBreaks && onLine == kLineLength) {
      text += "\r\n";
      onLine = 0;
    }
    text += c;
    ++onLine;
  };
  size_t at = 0;
  for (; at + 3 <= length; at += 3) {
    // Three bytes make 24 bits, read as four 6-bit indexes: 4D 61 6E gives 19, 22, 5, 46, or
    // "TWFu".
    const uint32_t group = static_cast<uint32_t>(data[at]) << 16 | static_cast<uint32_t>(data[at + 1]) << 8 | data[at + 2];
    for (int shift = 18; shift >= 0; shift -= 6) put(kAlphabet[(group >> shift) & 63]);
  }
  const size_t rest = length - at;
  if (rest > 0) {
    uint32_t group = static_cast<uint32_t>(data[at]) << 16;
    // Missing bytes count as zero bits: 4D alone gives "TQ==", 4D 61 gives "TWE=".
    if (rest == 2) group |= static_cast<uint32_t>(data[at + 1]) << 8;
    put(kAlphabet[(group >> 18) & 63]);
    put(kAlphabet[(group >> 12) & 63]);
    put(rest == 2 ? kAlphabet[(group >> 6) & 63] : '=');
    put('=');
  }
  return text;
}

std::vector<uint8_t> DecodeBase64(const std::string& text) {
  std::vector<uint8_t> bytes;
  uint32_t group = 0;
  int count = 0;
  for (char c : text) {
    const int value = AlphabetIndex(c);
    // Line breaks, padding and any other foreign character are skipped, so decoding has no failure
    // result.
    if (value < 0) continue;
    group = group << 6 | static_cast<uint32_t>(value);
    if (++count == 4) {
      bytes.push_back(static_cast<uint8_t>(group >> 16));
      bytes.push_back(static_cast<uint8_t>(group >> 8));
      bytes.push_back(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // A last group of two or three characters gives one or two bytes; one alone nothing.
  if (count == 2) {
    // Two characters hold 12 bits, the low 4 being filler: "TQ" is 1232, and 1232 >> 4 is 4D.
    bytes.push_back(static_cast<uint8_t>(group >> 4));
  } else if (count == 3) {
    bytes.push_back(static_cast<uint8_t>(group >> 10));
    bytes.push_back(static_cast<uint8_t>(group >> 2));
  }
  return bytes;
}

bool EnsureUserKeys(const std::string& keyFolder) {
  CCryptKeyContainer keys(keyFolder);
  uint8_t blob[100];
  uint32_t length = 0;
  // The blob is asked for only once the container has opened, and just the success counts; its
  // bytes are not used.
  return keys.Open(CKernel::kKeyContainerName, CKernel::kProvRsaFull) && keys.GetKeyBlob(blob, sizeof blob, length);
}

}  // namespace Zorv::Engine
