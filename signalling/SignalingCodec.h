// The field kinds of the legacy signalling message: how each is measured,
// written and read. Internal to signalling/ (the message and its tests).
//
// Three visitors walk the element records (SignalingElements.h):
// CLegacyMeasure counts the bytes an element will take, CLegacyWriter writes
// them with the room checks of the format, CLegacyReader reads them with its
// checks. The measure and the writer take the same view of every text
// (trimmed, emptied or cut to its maximum), so a measured length always
// equals the bytes written.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "signalling/SignalingElements.h"

namespace LegacyCodec {

// Error codes, as CVoipSignalingMessageV2::EErrorCode.
enum : uint32_t {
  kNoRoom = 1,
  kReadPastEnd = 2,
  kBadString = 3,
  kBinaryDataTooLong = 7,
};

inline constexpr uint32_t kMaxBinaryData = 51200;
inline constexpr uint32_t kMaxPosition = 0xFFFF;

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline std::string_view Trimmed(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

inline void TrimInPlace(std::string& text) {
  const std::string_view kept = Trimmed(text);
  const size_t begin = static_cast<size_t>(kept.data() - text.data());
  text.erase(begin + kept.size());
  text.erase(0, begin);
}

// The characters that a text field sends: `max` 0 is a text without maximum,
// otherwise at most max - 1 characters travel.
inline std::string_view OutgoingText(const std::string& text, uint32_t max, uint8_t options) {
  if (options & LegacyText::kEmptied) return {};
  std::string_view view = text;
  if (options & LegacyText::kTrim) view = Trimmed(view);
  if (max != 0 && view.size() > max - 1) view = view.substr(0, max - 1);
  return view;
}

inline uint8_t WrittenCount(uint8_t count, bool capOnWrite) {
  return capOnWrite ? std::min<uint8_t>(count, kLegacyArraySlots) : count;
}

// Counts bytes; changes nothing in the records it visits.
class CLegacyMeasure {
 public:
  static constexpr bool kWrites = false;
  uint64_t total = 0;
  bool changeRecords = false;  // the measure never changes a record

  template <class R>
  bool Element(uint16_t /*type*/, R& record) {
    total += 4;
    record.Visit(*this);
    return true;
  }
  bool Flag(uint16_t /*type*/) {
    total += 4;
    return true;
  }
  bool Unknown(const IEUnknown& element) {
    total += 4 + element.Data.size();
    return true;
  }

  void U8(uint8_t&, const char*) { total += 1; }
  void Bool(bool&, const char*) { total += 1; }
  void U16(uint16_t&, const char*) { total += 2; }
  void I16(int16_t&, const char*) { total += 2; }
  void U32(uint32_t&, const char*) { total += 4; }
  void I32(int32_t&, const char*) { total += 4; }
  void U64(uint64_t&, const char*) { total += 8; }
  void I64(int64_t&, const char*) { total += 8; }
  template <class E> void E8(E&, const char*) { total += 1; }
  template <class E> void E16(E&, const char*) { total += 2; }
  template <class E> void ES16(E&, const char*) { total += 2; }
  template <class E> void E32(E&, const char*) { total += 4; }
  void Str(std::string& text, uint32_t max, const char*, uint8_t options = 0) {
    total += 3 + OutgoingText(text, max, options).size();
  }
  void Binary(std::vector<uint8_t>& data, const char*) { total += 2 + data.size(); }
  void Ipv4(uint32_t&, const char*) { total += 4; }
  void Endpoint(SLegacyEndpoint&, const char*) { total += 8; }
  void Endpoint6(SLegacyEndpoint6&, const char*) { total += 20; }
  void Date(SLegacyDate&, const char*) { total += 6; }
  void Time(SLegacyTime&, const char*) { total += 6; }
  void DateTime(SLegacyDateTime&, const char*) { total += 12; }
  void Interval(SLegacyInterval&, const char*) { total += 6; }
  void Bytes(uint8_t*, size_t count, const char*) { total += count; }
  void Count(uint8_t&, const char*, bool) { total += 1; }
  void CryptoKey(uint8_t& length, uint8_t*, const char*) { total += 1 + length; }
  void EndPoints(std::vector<SLegacyEndpoint>& endPoints, const char*) { total += 4 + 8 * endPoints.size(); }
};

// Writes into a buffer of at most 65,535 bytes. The first failing field sets
// `error` and every later call does nothing. With changeRecords set the cut,
// trim or emptying of a text stays in its record, as the format wants;
// list elements are written with it clear, so that only the wire is cut.
class CLegacyWriter {
 public:
  static constexpr bool kWrites = true;
  CLegacyWriter(uint8_t* buffer, uint32_t capacity, uint32_t position)
      : position(position), buffer_(buffer), capacity_(std::min(capacity, kMaxPosition)) {}

  uint32_t position;
  uint32_t error = 0;
  bool changeRecords = true;

  bool Room(size_t count) {
    if (error != 0) return false;
    if (position > capacity_ || capacity_ - position < count) {
      error = kNoRoom;
      return false;
    }
    return true;
  }

  template <class R>
  bool Element(uint16_t type, R& record) {
    if (!Room(4)) return false;
    Put16(type);
    const uint32_t lengthAt = position;
    position += 2;
    record.Visit(*this);
    if (error != 0) return false;
    // The buffer never passes 65,535 bytes, so neither does a body.
    const uint32_t length = position - lengthAt - 2;
    buffer_[lengthAt] = static_cast<uint8_t>(length >> 8);
    buffer_[lengthAt + 1] = static_cast<uint8_t>(length);
    return true;
  }
  bool Flag(uint16_t type) {
    if (!Room(4)) return false;
    Put16(type);
    Put16(0);
    return true;
  }
  bool Unknown(const IEUnknown& element) {
    if (!Room(4 + element.Data.size())) return false;
    Put16(element.Identifier);
    Put16(static_cast<uint16_t>(element.Data.size()));
    PutBytes(element.Data.data(), element.Data.size());
    return true;
  }
  bool FlagsByte(uint8_t value) {
    if (!Room(1)) return false;
    buffer_[position++] = value;
    return true;
  }

  void U8(uint8_t& value, const char*) {
    if (Room(1)) buffer_[position++] = value;
  }
  void Bool(bool& value, const char*) {
    if (Room(1)) buffer_[position++] = value ? 1 : 0;
  }
  void U16(uint16_t& value, const char*) {
    if (Room(2)) Put16(value);
  }
  void I16(int16_t& value, const char*) {
    if (Room(2)) Put16(static_cast<uint16_t>(value));
  }
  void U32(uint32_t& value, const char*) {
    if (Room(4)) Put32(value);
  }
  void I32(int32_t& value, const char*) {
    if (Room(4)) Put32(static_cast<uint32_t>(value));
  }
  void U64(uint64_t& value, const char*) {
    if (Room(8)) Put64(value);
  }
  void I64(int64_t& value, const char*) {
    if (Room(8)) Put64(static_cast<uint64_t>(value));
  }
  template <class E>
  void E8(E& value, const char*) {
    if (Room(1)) buffer_[position++] = static_cast<uint8_t>(value);
  }
  template <class E>
  void E16(E& value, const char*) {
    if (Room(2)) Put16(static_cast<uint16_t>(value));
  }
  template <class E>
  void ES16(E& value, const char*) {
    if (Room(2)) Put16(static_cast<uint16_t>(value));
  }
  template <class E>
  void E32(E& value, const char*) {
    if (Room(4)) Put32(static_cast<uint32_t>(value));
  }
  void Str(std::string& text, uint32_t max, const char*, uint8_t options = 0) {
    if (error != 0) return;
    std::string_view out = OutgoingText(text, max, options);
    if (changeRecords && out.size() != text.size()) {
      // The cut stays in the record; the view is remade after the change.
      if (options & LegacyText::kEmptied) {
        text.clear();
      } else {
        if (options & LegacyText::kTrim) TrimInPlace(text);
        if (max != 0 && text.size() > max - 1) text.resize(max - 1);
      }
      out = text;
    }
    if (!Room(out.size() + 3)) return;
    Put16(static_cast<uint16_t>(out.size() + 1));
    PutBytes(out.data(), out.size());
    buffer_[position++] = 0;
  }
  void Binary(std::vector<uint8_t>& data, const char*) {
    if (!Room(2 + data.size())) return;
    Put16(static_cast<uint16_t>(data.size()));
    PutBytes(data.data(), data.size());
  }
  void Ipv4(uint32_t& address, const char*) {
    if (Room(4)) PutBytes(&address, 4);
  }
  void Endpoint(SLegacyEndpoint& endpoint, const char*) {
    if (!Room(8)) return;
    PutBytes(&endpoint.address, 4);
    Put32(endpoint.port);
  }
  void Endpoint6(SLegacyEndpoint6& endpoint, const char*) {
    if (!Room(20)) return;
    PutBytes(endpoint.address.data(), 16);
    Put32(endpoint.port);
  }
  void Date(SLegacyDate& date, const char*) {
    if (!Room(6)) return;
    Put16(date.year);
    Put16(date.month);
    Put16(date.day);
  }
  void Time(SLegacyTime& time, const char*) {
    if (!Room(6)) return;
    Put16(time.hour);
    Put16(time.minute);
    Put16(time.second);
  }
  void DateTime(SLegacyDateTime& dateTime, const char*) {
    if (!Room(12)) return;
    Put16(dateTime.year);
    Put16(dateTime.month);
    Put16(dateTime.day);
    Put16(dateTime.hour);
    Put16(dateTime.minute);
    Put16(dateTime.second);
  }
  void Interval(SLegacyInterval& interval, const char*) {
    if (!Room(6)) return;
    Put16(interval.unit);
    Put32(interval.value);
  }
  void Bytes(uint8_t* bytes, size_t count, const char*) {
    if (Room(count)) PutBytes(bytes, count);
  }
  void Count(uint8_t& count, const char*, bool capOnWrite) {
    if (Room(1)) buffer_[position++] = WrittenCount(count, capOnWrite);
  }
  void CryptoKey(uint8_t& length, uint8_t* key, const char*) {
    if (error != 0) return;
    if (length > kMaxCryptoKeyLength) {
      error = kBinaryDataTooLong;
      return;
    }
    if (!Room(1u + length)) return;
    buffer_[position++] = length;
    PutBytes(key, length);
  }
  void EndPoints(std::vector<SLegacyEndpoint>& endPoints, const char*) {
    if (!Room(4 + 8 * endPoints.size())) return;
    Put32(static_cast<uint32_t>(endPoints.size()));
    for (const SLegacyEndpoint& endpoint : endPoints) {
      PutBytes(&endpoint.address, 4);
      Put32(endpoint.port);
    }
  }

 private:
  void Put16(uint16_t value) {
    buffer_[position] = static_cast<uint8_t>(value >> 8);
    buffer_[position + 1] = static_cast<uint8_t>(value);
    position += 2;
  }
  void Put32(uint32_t value) {
    buffer_[position] = static_cast<uint8_t>(value >> 24);
    buffer_[position + 1] = static_cast<uint8_t>(value >> 16);
    buffer_[position + 2] = static_cast<uint8_t>(value >> 8);
    buffer_[position + 3] = static_cast<uint8_t>(value);
    position += 4;
  }
  void Put64(uint64_t value) {
    Put32(static_cast<uint32_t>(value >> 32));
    Put32(static_cast<uint32_t>(value));
  }
  void PutBytes(const void* bytes, size_t count) {
    if (count != 0) std::memcpy(buffer_ + position, bytes, count);
    position += static_cast<uint32_t>(count);
  }

  uint8_t* buffer_;
  uint32_t capacity_;
};

// Reads from data that ends at `end` (at most 65,535 bytes). Every reader
// checks the bytes left before it takes any; the first failure sets `error`
// and every later call does nothing. The position never passes `end`.
class CLegacyReader {
 public:
  CLegacyReader(const uint8_t* data, uint32_t end, uint32_t position) : position(position), data_(data), end_(end) {}

  uint32_t position;
  uint32_t error = 0;

  uint32_t Remaining() const { return end_ - position; }
  bool Need(uint32_t count) {
    if (error != 0) return false;
    if (Remaining() < count) {
      error = kReadPastEnd;
      return false;
    }
    return true;
  }
  uint16_t Get16() {
    const uint16_t value = static_cast<uint16_t>((data_[position] << 8) | data_[position + 1]);
    position += 2;
    return value;
  }
  uint32_t Get32() {
    const uint32_t value = (static_cast<uint32_t>(data_[position]) << 24) |
                           (static_cast<uint32_t>(data_[position + 1]) << 16) |
                           (static_cast<uint32_t>(data_[position + 2]) << 8) | data_[position + 3];
    position += 4;
    return value;
  }
  uint64_t Get64() {
    const uint64_t high = Get32();
    return (high << 32) | Get32();
  }
  const uint8_t* Here() const { return data_ + position; }
  void Skip(uint32_t count) { position += count; }

  template <class R>
  bool Element(R& record) {
    record.Visit(*this);
    return error == 0;
  }

  void U8(uint8_t& value, const char*) {
    if (Need(1)) value = data_[position++];
  }
  void Bool(bool& value, const char*) {
    if (Need(1)) value = data_[position++] != 0;
  }
  void U16(uint16_t& value, const char*) {
    if (Need(2)) value = Get16();
  }
  void I16(int16_t& value, const char*) {
    if (Need(2)) value = static_cast<int16_t>(Get16());
  }
  void U32(uint32_t& value, const char*) {
    if (Need(4)) value = Get32();
  }
  void I32(int32_t& value, const char*) {
    if (Need(4)) value = static_cast<int32_t>(Get32());
  }
  void U64(uint64_t& value, const char*) {
    if (Need(8)) value = Get64();
  }
  void I64(int64_t& value, const char*) {
    if (Need(8)) value = static_cast<int64_t>(Get64());
  }
  template <class E>
  void E8(E& value, const char*) {
    if (Need(1)) value = static_cast<E>(data_[position++]);
  }
  template <class E>
  void E16(E& value, const char*) {
    if (Need(2)) value = static_cast<E>(Get16());
  }
  template <class E>
  void ES16(E& value, const char*) {
    if (Need(2)) value = static_cast<E>(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(Get16()))));
  }
  template <class E>
  void E32(E& value, const char*) {
    if (Need(4)) value = static_cast<E>(Get32());
  }
  void Str(std::string& text, uint32_t max, const char*, uint8_t options = 0) {
    if (!Need(3)) return;
    const uint16_t length = Get16();
    if (length == 0 || (max != 0 && !(options & LegacyText::kReadAsText) && length > max)) {
      error = kBadString;
      return;
    }
    if (length > Remaining()) {
      error = kReadPastEnd;
      return;
    }
    if (data_[position + length - 1] != 0) {
      error = kBadString;
      return;
    }
    // The value ends at its first zero byte; bytes after it are skipped.
    const char* characters = reinterpret_cast<const char*>(data_ + position);
    text.assign(characters, strnlen(characters, length));
    position += length;
    if (options & (LegacyText::kTrim | LegacyText::kTrimOnRead)) TrimInPlace(text);
  }
  void Binary(std::vector<uint8_t>& data, const char*) {
    if (!Need(2)) return;
    const uint16_t size = Get16();
    if (size > kMaxBinaryData) {
      error = kBinaryDataTooLong;
      return;
    }
    if (size > Remaining()) {
      error = kReadPastEnd;
      return;
    }
    data.assign(data_ + position, data_ + position + size);
    position += size;
  }
  void Ipv4(uint32_t& address, const char*) {
    if (!Need(4)) return;
    std::memcpy(&address, data_ + position, 4);
    position += 4;
  }
  void Endpoint(SLegacyEndpoint& endpoint, const char*) {
    if (!Need(8)) return;
    std::memcpy(&endpoint.address, data_ + position, 4);
    position += 4;
    endpoint.port = Get32();
  }
  void Endpoint6(SLegacyEndpoint6& endpoint, const char*) {
    if (!Need(20)) return;
    std::memcpy(endpoint.address.data(), data_ + position, 16);
    position += 16;
    endpoint.port = Get32();
  }
  void Date(SLegacyDate& date, const char*) {
    if (!Need(6)) return;
    date.year = Get16();
    date.month = Get16();
    date.day = Get16();
  }
  void Time(SLegacyTime& time, const char*) {
    if (!Need(6)) return;
    time.hour = Get16();
    time.minute = Get16();
    time.second = Get16();
  }
  void DateTime(SLegacyDateTime& dateTime, const char*) {
    if (!Need(12)) return;
    dateTime.year = Get16();
    dateTime.month = Get16();
    dateTime.day = Get16();
    dateTime.hour = Get16();
    dateTime.minute = Get16();
    dateTime.second = Get16();
  }
  void Interval(SLegacyInterval& interval, const char*) {
    if (!Need(6)) return;
    interval.unit = Get16();
    interval.value = Get32();
  }
  void Bytes(uint8_t* bytes, size_t count, const char*) {
    if (!Need(static_cast<uint32_t>(count))) return;
    std::memcpy(bytes, data_ + position, count);
    position += static_cast<uint32_t>(count);
  }
  void Count(uint8_t& count, const char*, bool) {
    if (Need(1)) count = std::min<uint8_t>(data_[position++], kLegacyArraySlots);
  }
  void CryptoKey(uint8_t& length, uint8_t* key, const char*) {
    if (!Need(1)) return;
    const uint8_t announced = data_[position];
    if (announced > kMaxCryptoKeyLength) {
      error = kBinaryDataTooLong;
      return;
    }
    if (!Need(1u + announced)) return;
    ++position;
    length = announced;
    std::memcpy(key, data_ + position, announced);
    position += announced;
  }
  void EndPoints(std::vector<SLegacyEndpoint>& endPoints, const char*) {
    if (!Need(4)) return;
    const uint32_t count = Get32();
    // Compared by division, so that no count can overflow the check.
    if (count > Remaining() / 8) {
      error = kReadPastEnd;
      return;
    }
    std::vector<SLegacyEndpoint> read(count);
    for (SLegacyEndpoint& endpoint : read) {
      std::memcpy(&endpoint.address, data_ + position, 4);
      position += 4;
      endpoint.port = Get32();
    }
    endPoints.swap(read);
  }

 private:
  const uint8_t* data_;
  uint32_t end_;
};

}  // namespace LegacyCodec
