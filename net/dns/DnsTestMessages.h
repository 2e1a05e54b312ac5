// For tests only: DNS messages built byte by byte, so a test can write an
// answer as a server would (with compression pointers) or as a broken or
// hostile one would.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace Zorv::Ng::Dns::DnsTest {

class CMessageBuilder {
 public:
  // The header: id, flags, then the four counts.
  CMessageBuilder& Header(uint16_t id, uint16_t flags, uint16_t questions, uint16_t answers,
                          uint16_t authority = 0, uint16_t additional = 0) {
    for (uint16_t v : {id, flags, questions, answers, authority, additional}) U16(v);
    return *this;
  }
  // Labels of a dotted name with the final 0 byte.
  CMessageBuilder& Name(const std::string& dotted) {
    Labels(dotted);
    bytes_.push_back(0);
    return *this;
  }
  // Labels without the final byte (a pointer or more labels follow).
  CMessageBuilder& Labels(const std::string& dotted) {
    size_t start = 0;
    while (start < dotted.size()) {
      size_t dot = dotted.find('.', start);
      if (dot == std::string::npos) dot = dotted.size();
      bytes_.push_back(static_cast<uint8_t>(dot - start));
      bytes_.insert(bytes_.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
      start = dot + 1;
    }
    return *this;
  }
  CMessageBuilder& Pointer(uint16_t offset) { return U16(static_cast<uint16_t>(0xC000 | offset)); }
  CMessageBuilder& Question(const std::string& name, uint16_t type, uint16_t recordClass = 1) {
    return Name(name).U16(type).U16(recordClass);
  }
  // A record's fixed part behind an owner written before; data follows.
  CMessageBuilder& RecordHeader(uint16_t type, uint16_t dataLength, uint32_t ttl = 300) {
    U16(type).U16(1).U16(static_cast<uint16_t>(ttl >> 16)).U16(static_cast<uint16_t>(ttl));
    return U16(dataLength);
  }
  CMessageBuilder& Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return Bytes({a, b, c, d}); }
  CMessageBuilder& Text(const std::string& text) {
    bytes_.push_back(static_cast<uint8_t>(text.size()));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  CMessageBuilder& U16(uint16_t v) { return Bytes({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
  CMessageBuilder& Bytes(std::initializer_list<uint8_t> list) {
    bytes_.insert(bytes_.end(), list);
    return *this;
  }
  CMessageBuilder& Fill(size_t count, uint8_t value) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
  }
  size_t Size() const { return bytes_.size(); }
  const std::vector<uint8_t>& Get() const { return bytes_; }
  std::vector<uint8_t> Cut(size_t length) const {
    return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + static_cast<long>(length));
  }

 private:
  std::vector<uint8_t> bytes_;
};

inline constexpr uint16_t kResponseFlags = 0x8180;  // response, recursion desired and available

// The usual answer to "ab.cd" A: a CNAME to edge.ab.cd, then two addresses
// whose owners point at the CNAME's target.
inline std::vector<uint8_t> CnameAndTwoAddresses(uint16_t id = 0x1234) {
  CMessageBuilder m;
  m.Header(id, kResponseFlags, 1, 3).Question("ab.cd", 1);
  m.Pointer(12).RecordHeader(5, 7);
  const uint16_t target = static_cast<uint16_t>(m.Size());
  m.Labels("edge").Pointer(12);
  m.Pointer(target).RecordHeader(1, 4).Address(127, 1, 2, 3);
  m.Pointer(target).RecordHeader(1, 4).Address(127, 1, 2, 4);
  return m.Get();
}

}  // namespace Zorv::Ng::Dns::DnsTest
