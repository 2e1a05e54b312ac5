/*
 * Removes and applies a repeating byte shift and converts between bytes and hex text. Descramble
 * and Scramble both count filler positions in data bytes and move the key on for data bytes only,
 * which is what makes them inverses for the same key and filler setting.
 */
#include "vtp/Descramble.h"

namespace Vtp::AddressRetriever {

namespace {

// With fillers, a filler precedes output bytes 2, 5, 8, ...
bool FillerDue(size_t outputIndex, bool skipped) { return outputIndex % 3 == 2 && !skipped; }

}  // namespace

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<uint8_t> Descramble(std::string_view key, const uint8_t* input, size_t length, bool fillers,
                                bool terminator) {
  std::vector<uint8_t> output;
  output.reserve(length + 1);
  size_t keyIndex = 0;
  bool skipped = false;
  for (size_t n = 0; n < length; ++n) {
    // Dropping a filler leaves output.size() unchanged, so without the flag the same position
    // would stay due and swallow the rest. With an empty key, A B x C gives A B, drops x at size
    // 2, then takes C.
    if (fillers && FillerDue(output.size(), skipped)) {
      skipped = true;
      continue;
    }
    const uint8_t shift = key.empty() ? 0 : static_cast<uint8_t>(key[keyIndex]);
    // The cast wraps modulo 256: 0x01 shifted by 0x02 gives 0xFF, and Scramble's addition wraps it
    // back.
    output.push_back(static_cast<uint8_t>(input[n] - shift));
    if (!key.empty()) keyIndex = (keyIndex + 1) % key.size();
    skipped = false;
  }
  if (terminator) output.push_back(0);
  return output;
}

std::string DescrambleText(std::string_view key, const uint8_t* input, size_t length) {
  const std::vector<uint8_t> bytes = Descramble(key, input, length, true, true);
  // The terminator guarantees a zero byte to stop at, even for empty input.
  return std::string(reinterpret_cast<const char*>(bytes.data()));
}

std::string DescrambleText(std::string_view key, const std::vector<uint8_t>& input) {
  return DescrambleText(key, input.data(), input.size());
}

std::vector<uint8_t> Scramble(std::string_view key, const uint8_t* data, size_t length, bool fillers,
                              uint8_t filler) {
  std::vector<uint8_t> output;
  size_t keyIndex = 0;
  for (size_t i = 0; i < length; ++i) {
    if (fillers && i % 3 == 2) output.push_back(filler);
    const uint8_t shift = key.empty() ? 0 : static_cast<uint8_t>(key[keyIndex]);
    output.push_back(static_cast<uint8_t>(data[i] + shift));
    if (!key.empty()) keyIndex = (keyIndex + 1) % key.size();
  }
  return output;
}

std::vector<uint8_t> Scramble(std::string_view key, std::string_view text, bool fillers) {
  return Scramble(key, reinterpret_cast<const uint8_t*>(text.data()), text.size(), fillers);
}

bool HexToBytes(std::string_view hex, std::vector<uint8_t>& bytes) {
  if (hex.size() % 2 != 0) return false;
  std::vector<uint8_t> result;
  result.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    result.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  // Assigned only after every digit has passed, so a failed call leaves the caller's bytes
  // untouched.
  bytes = std::move(result);
  return true;
}

std::string BytesToHex(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

}  // namespace Vtp::AddressRetriever
