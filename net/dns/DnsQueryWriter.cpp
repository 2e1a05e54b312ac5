/*
 * Builds a DNS query in place: a 12-byte header, the name as length-prefixed labels, then record
 * type and class. Write drives the work and appends through Put16 and WriteName at length_, which
 * is both the write position and the message size, so the order of the calls is the order on the
 * wire. For a pointer request it first turns the address into a name with ReverseName, which
 * parses with ReadDecimal. A refused name leaves the length at 0.
 */
#include "net/dns/DnsQueryWriter.h"

#include <cctype>
#include <climits>

#include "net/dns/Dns.h"
#include "net/dns/DnsAnswerReader.h"

namespace Zorv::Ng::Dns::_Private {

namespace {

constexpr uint8_t kFlagsRecursionDesired = 0x01;
constexpr uint16_t kClassInternet = 1;

// One number as "%d" reads it: blanks, a sign, digits (held at the int
// range). False when no digit follows.
bool ReadDecimal(const std::string& text, size_t& position, int& value) {
  size_t p = position;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p >= text.size() || !std::isdigit(static_cast<unsigned char>(text[p]))) return false;
  long long magnitude = 0;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
    // Past INT_MAX the value stops growing but the digits are still consumed, so the arithmetic
    // cannot overflow and the position ends behind the number: 99999999999 is held at 9999999999
    // and then becomes 2147483647.
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (text[p] - '0');
    ++p;
  }
  if (negative) magnitude = -magnitude;
  value = static_cast<int>(magnitude < INT_MIN ? INT_MIN : magnitude > INT_MAX ? INT_MAX : magnitude);
  position = p;
  return true;
}

}  // namespace

std::string CDnsQueryWriter::ReverseName(const std::string& address) {
  int numbers[4] = {0, 0, 0, 0};
  size_t position = 0;
  for (int i = 0; i < 4; ++i) {
    // The first missing dot or number ends the reading and the remaining numbers stay 0: "10.1"
    // gives {10, 1, 0, 0}, hence "0.0.1.10.in-addr.arpa.".
    if (i > 0) {
      if (position >= address.size() || address[position] != '.') break;
      ++position;
    }
    if (!ReadDecimal(address, position, numbers[i])) break;
  }
  return std::to_string(numbers[3]) + "." + std::to_string(numbers[2]) + "." + std::to_string(numbers[1]) + "." +
         std::to_string(numbers[0]) + ".in-addr.arpa.";
}

bool CDnsQueryWriter::Write(uint16_t id, uint32_t type, std::string& name) {
  uint16_t recordType = 0;
  switch (type) {
    case kTypeAddress: recordType = kRecordA; break;
    case kTypeMailExchanger: recordType = kRecordMx; break;
    case kTypePointer: recordType = kRecordPtr; break;
    case kTypeText: recordType = kRecordTxt; break;
    default: return false;
  }
  length_ = 0;
  Put16(id);
  buffer_[length_++] = kFlagsRecursionDesired;
  buffer_[length_++] = 0;
  Put16(1);  // one question
  Put16(0);
  Put16(0);
  Put16(0);
  if (type == kTypePointer) {
    const std::string reverse = ReverseName(name);
    if (!WriteName(reverse)) {
      length_ = 0;
      return false;
    }
    name = reverse.substr(0, reverse.size() - 1);
  } else if (!WriteName(name)) {
    length_ = 0;
    return false;
  }
  Put16(recordType);
  Put16(kClassInternet);
  return true;
}

bool CDnsQueryWriter::WriteName(const std::string& name) {
  const uint32_t start = length_;
  size_t labelStart = 0;
  // Every label ends at a dot; the final dot (present or not) ends the name.
  const size_t end = !name.empty() && name.back() == '.' ? name.size() - 1 : name.size();
  if (end > 0) {
    while (labelStart <= end) {
      size_t dot = name.find('.', labelStart);
      if (dot == std::string::npos || dot > end) dot = end;
      const size_t labelLength = dot - labelStart;
      // With the final 0 byte still to come, the name must stay within 255.
      if (labelLength == 0 || labelLength > kMaxLabelLength ||
          length_ - start + 1 + labelLength + 1 > kMaxNameLength) {
        // Takes back the labels already appended, such as the "a" of "a..b".
        length_ = start;
        return false;
      }
      // "ab.cd" becomes 2 'a' 'b' 2 'c' 'd', and the 0 after the loop closes it.
      buffer_[length_++] = static_cast<uint8_t>(labelLength);
      name.copy(reinterpret_cast<char*>(buffer_ + length_), labelLength, labelStart);
      length_ += static_cast<uint32_t>(labelLength);
      labelStart = dot + 1;
    }
  }
  buffer_[length_++] = 0;
  return true;
}

// High byte first, the byte order of DNS. There is no bounds check here: the limit in WriteName
// keeps a message at 12 + 255 + 4 = 271 bytes at most, within kCapacity.
void CDnsQueryWriter::Put16(uint16_t value) {
  buffer_[length_++] = static_cast<uint8_t>(value >> 8);
  buffer_[length_++] = static_cast<uint8_t>(value);
}

}  // namespace Zorv::Ng::Dns::_Private
