// The scheme that keeps the emergency retrievers' built-in data (proxy
// addresses, service names, host names, links) and the items of their
// documents unreadable at a glance: each data byte is shifted by the next
// byte of a short key text, and with "fillers" a junk byte precedes output
// bytes 2, 5, 8, ... It hides text from a casual look, nothing more; it is
// not a cipher.
//
// Scramble is the inverse, for whoever publishes the documents and DNS
// records (and the tests that stand in for them); its fillers are `filler`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Vtp::AddressRetriever {

// The data bytes of `input`, followed by a zero byte with `terminator`.
// An empty key leaves the bytes as they are.
std::vector<uint8_t> Descramble(std::string_view key, const uint8_t* input, size_t length, bool fillers,
                                bool terminator);
// Descramble with fillers and terminator, as text (up to its first zero byte).
std::string DescrambleText(std::string_view key, const uint8_t* input, size_t length);
std::string DescrambleText(std::string_view key, const std::vector<uint8_t>& input);

std::vector<uint8_t> Scramble(std::string_view key, const uint8_t* data, size_t length, bool fillers,
                              uint8_t filler = 0x5A);
std::vector<uint8_t> Scramble(std::string_view key, std::string_view text, bool fillers);

// Hex texts (either case) to bytes and back; false for an odd length or a
// byte that is not a hex digit.
bool HexToBytes(std::string_view hex, std::vector<uint8_t>& bytes);
std::string BytesToHex(const std::vector<uint8_t>& bytes);
// The value of one hex digit (either case); -1 for any other character.
int HexValue(char c);

}  // namespace Vtp::AddressRetriever
