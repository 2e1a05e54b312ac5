// Test helpers for the legacy signalling message: a visitor that fills any
// element record with values that survive a round trip, and a builder of
// raw message bytes. Used by the tests, the fuzz targets' seeds and the
// benchmark; not part of the library.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "signalling/SignalingElements.h"

namespace LegacyTest {

// Fills every field of a record from a seeded generator: texts of letters
// within their maxima (so nothing is cut or trimmed), counts within the five
// slots, keys within their limit.
class CFiller {
 public:
  explicit CFiller(uint32_t seed) : random_(seed) {}

  template <class R>
  void Fill(R& record) {
    record.Visit(*this);
  }

  void U8(uint8_t& value, const char*) { value = static_cast<uint8_t>(Next()); }
  void Bool(bool& value, const char*) { value = (Next() & 1) != 0; }
  void U16(uint16_t& value, const char*) { value = static_cast<uint16_t>(Next()); }
  void I16(int16_t& value, const char*) { value = static_cast<int16_t>(Next()); }
  void U32(uint32_t& value, const char*) { value = Next(); }
  void I32(int32_t& value, const char*) { value = static_cast<int32_t>(Next()); }
  void U64(uint64_t& value, const char*) { value = (uint64_t{Next()} << 32) | Next(); }
  void I64(int64_t& value, const char*) { value = static_cast<int64_t>((uint64_t{Next()} << 32) | Next()); }
  template <class E>
  void E8(E& value, const char*) {
    value = static_cast<E>(Next() & 0xFF);
  }
  template <class E>
  void E16(E& value, const char*) {
    value = static_cast<E>(Next() & 0xFFFF);
  }
  template <class E>
  void ES16(E& value, const char*) {
    value = static_cast<E>(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(Next()))));
  }
  template <class E>
  void E32(E& value, const char*) {
    value = static_cast<E>(Next());
  }
  void Str(std::string& text, uint32_t max, const char*, uint8_t options = 0) {
    if (options & LegacyText::kEmptied) {
      text.clear();
      return;
    }
    const uint32_t longest = max != 0 ? std::min<uint32_t>(max - 1, 60) : 60;
    text = Letters(Next() % (longest + 1));
  }
  void Binary(std::vector<uint8_t>& data, const char*) { data = Bytes(Next() % 40); }
  void Ipv4(uint32_t& address, const char*) { address = Next(); }
  void Endpoint(SLegacyEndpoint& endpoint, const char*) { endpoint = SLegacyEndpoint{Next(), Next()}; }
  void Endpoint6(SLegacyEndpoint6& endpoint, const char*) {
    for (uint8_t& byte : endpoint.address) byte = static_cast<uint8_t>(Next());
    endpoint.port = Next();
  }
  void Date(SLegacyDate& date, const char*) {
    date = SLegacyDate{static_cast<uint16_t>(Next()), static_cast<uint16_t>(Next()), static_cast<uint16_t>(Next())};
  }
  void Time(SLegacyTime& time, const char*) {
    time = SLegacyTime{static_cast<uint16_t>(Next()), static_cast<uint16_t>(Next()), static_cast<uint16_t>(Next())};
  }
  void DateTime(SLegacyDateTime& value, const char*) {
    value = SLegacyDateTime{static_cast<uint16_t>(Next()), static_cast<uint16_t>(Next()), static_cast<uint16_t>(Next()),
                            static_cast<uint16_t>(Next()), static_cast<uint16_t>(Next()), static_cast<uint16_t>(Next())};
  }
  void Interval(SLegacyInterval& interval, const char*) {
    interval = SLegacyInterval{static_cast<uint16_t>(Next()), Next()};
  }
  void Bytes(uint8_t* bytes, size_t count, const char*) {
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(Next());
  }
  void Count(uint8_t& count, const char*, bool) { count = static_cast<uint8_t>(Next() % (kLegacyArraySlots + 1)); }
  void CryptoKey(uint8_t& length, uint8_t* key, const char*) {
    length = static_cast<uint8_t>(Next() % (kMaxCryptoKeyLength + 1));
    for (int i = 0; i < length; ++i) key[i] = static_cast<uint8_t>(Next());
  }
  void EndPoints(std::vector<SLegacyEndpoint>& endPoints, const char*) {
    endPoints.resize(Next() % 4);
    for (SLegacyEndpoint& endpoint : endPoints) endpoint = SLegacyEndpoint{Next(), Next()};
  }

  std::string Letters(size_t count) {
    std::string text(count, 'a');
    for (char& c : text) c = static_cast<char>('a' + Next() % 26);
    return text;
  }
  std::vector<uint8_t> Bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(Next());
    return bytes;
  }

 private:
  uint32_t Next() { return static_cast<uint32_t>(random_()); }
  std::mt19937 random_;
};

// Raw message bytes, big-endian, for decoder tests.
class CBytes {
 public:
  CBytes& U8(uint8_t value) { return Append(&value, 1); }
  CBytes& U16(uint16_t value) { return U8(static_cast<uint8_t>(value >> 8)).U8(static_cast<uint8_t>(value)); }
  CBytes& U32(uint32_t value) { return U16(static_cast<uint16_t>(value >> 16)).U16(static_cast<uint16_t>(value)); }
  CBytes& Raw(std::initializer_list<uint8_t> values) { return Append(values.begin(), values.size()); }
  CBytes& Raw(const std::vector<uint8_t>& values) { return Append(values.data(), values.size()); }
  // A counted text with its zero: length, characters, 0.
  CBytes& Text(const std::string& text) {
    U16(static_cast<uint16_t>(text.size() + 1));
    Append(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return U8(0);
  }
  // An element record around a body.
  CBytes& Element(uint16_t type, const CBytes& body) { return Element(type, body, body.bytes.size()); }
  CBytes& Element(uint16_t type, const CBytes& body, size_t declaredLength) {
    U16(type).U16(static_cast<uint16_t>(declaredLength));
    return Raw(body.bytes);
  }
  // The usual start: the flags byte and a HeaderV2 of `messageType`.
  static CBytes WithHeader(uint16_t messageType, const std::string& username = "alice") {
    CBytes header;
    header.U16(1).U32(7).U32(9).U16(messageType).Text(username).U8(0);
    CBytes message;
    message.U8(1).Element(37, header);
    return message;
  }
  CBytes& End() { return U16(46).U16(0); }

  const uint8_t* data() const { return bytes.data(); }
  uint32_t size() const { return static_cast<uint32_t>(bytes.size()); }

  std::vector<uint8_t> bytes;

 private:
  // Grows the bytes once and copies into them (push_back and insert here
  // set off false out-of-bounds warnings of GCC 12's optimiser).
  CBytes& Append(const uint8_t* values, size_t count) {
    const size_t at = bytes.size();
    bytes.resize(at + count);
    if (count != 0) std::memcpy(bytes.data() + at, values, count);
    return *this;
  }
};

// The element types of an encoded message (flags byte at `data`), in order.
inline std::vector<uint16_t> WireTypes(const uint8_t* data, uint32_t length) {
  std::vector<uint16_t> types;
  uint32_t position = 1;
  while (position + 4 <= length) {
    const uint16_t type = static_cast<uint16_t>((data[position] << 8) | data[position + 1]);
    const uint16_t size = static_cast<uint16_t>((data[position + 2] << 8) | data[position + 3]);
    types.push_back(type);
    position += 4 + size;
  }
  return types;
}

}  // namespace LegacyTest
