/*
 * Seals secrets to this machine and opens them again, converts bytes to and from Base64 text, and
 * checks that the account's keys can be had. Sealing and opening each build a fresh cipher from
 * the same purpose text and machine secret, so nothing is kept between calls. The Base64 pair
 * works on its own and takes no part in the sealing.
 */
#include "engine/keys/PasswordCipher.h"

#include "engine/keys/CryptKeyContainer.h"
#include "platform/ValueCipher.h"

namespace Zorv::Engine {

namespace {

constexpr const char* kPurpose = "Plovik.StoredSecret";
constexpr size_t kLineLength = 76;

int AlphabetIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool SealStoredSecret(const std::string& secret, std::string& sealed, const std::string& context) {
  const Platform::CValueCipher cipher(kPurpose, Platform::MachineSecret());
  return cipher.Seal(secret, sealed, context);
}

std::optional<std::string> OpenStoredSecret(const std::string& sealed, const std::string& context) {
  const Platform::CValueCipher cipher(kPurpose, Platform::MachineSecret());
  return cipher.Open(sealed, context);
}

std::string EncodeBase64(const uint8_t* data, size_t length, bool removeLineBreaks) {
  const std::string plain = Platform::Base64Encode(std::string_view(reinterpret_cast<const char*>(data), length));
  if (removeLineBreaks) return plain;
  std::string text;
  // Adds two characters for each full line: 80 characters of Base64 reserve 80 + 1 * 2 = 82.
  text.reserve(plain.size() + plain.size() / kLineLength * 2);
  for (size_t at = 0; at < plain.size(); at += kLineLength) {
    // The break goes before each later line, so the text never ends in one, even at exactly 76
    // characters.
    if (at > 0) text += "\r\n";
    text.append(plain, at, kLineLength);
  }
  return text;
}

std::vector<uint8_t> DecodeBase64(const std::string& text) {
  std::vector<uint8_t> bytes;
  uint32_t group = 0;
  int count = 0;
  for (char c : text) {
    const int value = AlphabetIndex(c);
    // "=" lands here too, so padded and unpadded text give the same bytes.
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
    // Two characters hold 12 bits, the low four unused: "YQ" is 24 and 16, 24 * 64 + 16 = 1552,
    // and 1552 >> 4 = 97, "a".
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
  // The blob is dropped; only whether it could be fetched counts.
  return keys.Open(kAccountKeyContainerName, kAccountKeyProvider) && keys.GetKeyBlob(blob, sizeof blob, length);
}

}  // namespace Zorv::Engine
