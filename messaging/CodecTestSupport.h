// Byte helpers for the codec's tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/util/MD5Checksum.h"
#include "messaging/Message.h"

namespace Zorv::Ng::Messaging::Test {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

inline Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

inline Bytes Be64(uint64_t v) {
  Bytes b = Be32(uint32_t(v >> 32));
  Append(b, Be32(uint32_t(v)));
  return b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) Append(all, part);
  return all;
}

// A string field's bytes: the length with the zero, the characters, 0.
// (Sized once and filled with memcpy: std::copy into it, inlined into a test
// with a constant text, sets off false out-of-bounds warnings of GCC 12's
// optimiser.)
inline Bytes Str(const std::string& text) {
  Bytes b(4 + text.size() + 1, 0);
  const Bytes length = Be32(uint32_t(text.size() + 1));
  std::memcpy(b.data(), length.data(), length.size());
  if (!text.empty()) std::memcpy(b.data() + 4, text.data(), text.size());
  return b;
}

// One IE record: identifier of the wire name, contents length, contents.
inline Bytes Record(const char* wireName, const Bytes& contents) {
  return Concat({Be64(Md5Hash64(wireName)), Be32(uint32_t(contents.size())), contents});
}

inline Bytes Encoded(CMessage& message) {
  message.Encode();
  const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
  return Bytes(start, start + message.GetEncodedLength());
}

inline bool Decode(CMessage& message, const Bytes& bytes) {
  return message.Decode(bytes.data(), uint32_t(bytes.size()));
}

}  // namespace Zorv::Ng::Messaging::Test
