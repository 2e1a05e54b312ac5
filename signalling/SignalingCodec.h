// The field kinds of the legacy signalling message: how each is measured,
// written and read. Internal to signalling/ (the message and its tests).
//
// Visitors walk the element records (SignalingElements.h): CLegacyMeasure
// counts the bytes an element body takes; CLegacyWriter writes whole
// elements, each measured first and written by CLegacyBodyWriter once its
// room is made; CLegacyReader reads fields with the format's checks. The
// measure and the writer take the same view of every text (trimmed, emptied
// or cut to its maximum), so a measured length always equals the bytes
// written.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "signalling/SignalingElements.h"

// The field operations are small and called once per field: they are
// forced inline so that a record's fields compile into straight-line code.
#define ZORV_LEGACY_FIELD [[gnu::always_inline]] inline

namespace LegacyCodec {

// Error codes, as CVoipSignalingMessageV2::EErrorCode.
enum : uint32_t {
  kNoRoom = 1,
  kReadPastEnd = 2,
  kBadString = 3,
  kBinaryDataTooLong = 7,
  kLengthMismatch = 8,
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
// A trimmed text is trimmed again after the cut, which may leave blanks at
// its end: so the same text gives the same characters each time it is sent
// (the header's user name is sent twice, in HeaderV2 and HeaderV1).
inline std::string_view OutgoingText(const std::string& text, uint32_t max, uint8_t options) {
  if (options & LegacyText::kEmptied) return {};
  std::string_view view = text;
  if (options & LegacyText::kTrim) view = Trimmed(view);
  if (max != 0 && view.size() > max - 1) {
    view = view.substr(0, max - 1);
    if (options & LegacyText::kTrim) view = Trimmed(view);
  }
  return view;
}

// Copies a few bytes inline (most texts and addresses are short) with
// overlapping word moves; longer blocks go to memcpy.
[[gnu::always_inline]] inline void CopyBytes(void* to, const void* from, size_t count) {
  auto* out = static_cast<uint8_t*>(to);
  const auto* in = static_cast<const uint8_t*>(from);
  if (count >= 8) {
    if (count > 16) {
      std::memcpy(out, in, count);
      return;
    }
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, in, 8);
    std::memcpy(&tail, in + count - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + count - 8, &tail, 8);
  } else if (count >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, in, 4);
    std::memcpy(&tail, in + count - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + count - 4, &tail, 4);
  } else if (count != 0) {
    out[0] = in[0];
    out[count / 2] = in[count / 2];
    out[count - 1] = in[count - 1];
  }
}

inline uint8_t WrittenCount(uint8_t count, bool capOnWrite) {
  return capOnWrite ? std::min<uint8_t>(count, kLegacyArraySlots) : count;
}

// Counts bytes; changes nothing in the records it visits. `error` tells of
// a binary block that no receiver takes (the writer refuses the element).
class CLegacyMeasure {
 public:
  static constexpr bool kWrites = false;
  uint64_t total = 0;
  bool changeRecords = false;  // the measure never changes a record
  uint32_t error = 0;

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

  ZORV_LEGACY_FIELD void U8(uint8_t&, const char*) { total += 1; }
  ZORV_LEGACY_FIELD void Bool(bool&, const char*) { total += 1; }
  ZORV_LEGACY_FIELD void U16(uint16_t&, const char*) { total += 2; }
  ZORV_LEGACY_FIELD void I16(int16_t&, const char*) { total += 2; }
  ZORV_LEGACY_FIELD void U32(uint32_t&, const char*) { total += 4; }
  ZORV_LEGACY_FIELD void I32(int32_t&, const char*) { total += 4; }
  ZORV_LEGACY_FIELD void U64(uint64_t&, const char*) { total += 8; }
  ZORV_LEGACY_FIELD void I64(int64_t&, const char*) { total += 8; }
  template <class E> ZORV_LEGACY_FIELD void E8(E&, const char*) { total += 1; }
  template <class E> ZORV_LEGACY_FIELD void E16(E&, const char*) { total += 2; }
  template <class E> ZORV_LEGACY_FIELD void ES16(E&, const char*) { total += 2; }
  template <class E> ZORV_LEGACY_FIELD void E32(E&, const char*) { total += 4; }
  ZORV_LEGACY_FIELD void Str(std::string& text, uint32_t max, const char*, uint8_t options = 0) {
    total += 3 + OutgoingText(text, max, options).size();
  }
  void Binary(std::vector<uint8_t>& data, const char*) {
    total += 2 + data.size();
    if (data.size() > kMaxBinaryData) error = kBinaryDataTooLong;
  }
  ZORV_LEGACY_FIELD void Ipv4(uint32_t&, const char*) { total += 4; }
  ZORV_LEGACY_FIELD void Endpoint(SLegacyEndpoint&, const char*) { total += 8; }
  ZORV_LEGACY_FIELD void Endpoint6(SLegacyEndpoint6&, const char*) { total += 20; }
  ZORV_LEGACY_FIELD void Date(SLegacyDate&, const char*) { total += 6; }
  ZORV_LEGACY_FIELD void Time(SLegacyTime&, const char*) { total += 6; }
  ZORV_LEGACY_FIELD void DateTime(SLegacyDateTime&, const char*) { total += 12; }
  ZORV_LEGACY_FIELD void Interval(SLegacyInterval&, const char*) { total += 6; }
  void Bytes(uint8_t*, size_t count, const char*) { total += count; }
  ZORV_LEGACY_FIELD void Count(uint8_t&, const char*, bool) { total += 1; }
  void CryptoKey(uint8_t& length, uint8_t*, const char*) { total += 1 + length; }
  void EndPoints(std::vector<SLegacyEndpoint>& endPoints, const char*) { total += 4 + 8 * endPoints.size(); }
};

// Cuts, trims or empties a text in its record as the writer sends it, and
// gives the characters that travel.
inline std::string_view KeepOutgoingText(std::string& text, uint32_t max, uint8_t options) {
  if (options & LegacyText::kEmptied) {
    text.clear();
  } else {
    if (options & LegacyText::kTrim) TrimInPlace(text);
    if (max != 0 && text.size() > max - 1) {
      text.resize(max - 1);
      if (options & LegacyText::kTrim) TrimInPlace(text);
    }
  }
  return text;
}

// Writes the body of one element, for which the element writer has already
// made room: the fields go out without checks of their own. With
// changeRecords set the cut, trim or emptying of a text stays in its record,
// as the format wants; list elements are written with it clear, so that only
// the wire is cut.
class CLegacyBodyWriter {
 public:
  CLegacyBodyWriter(uint8_t* at, bool change) : cursor(at), changeRecords(change) {}

  uint8_t* cursor;
  bool changeRecords;
  uint32_t error = 0;

  ZORV_LEGACY_FIELD void U8(uint8_t& value, const char*) { Put8(value); }
  ZORV_LEGACY_FIELD void Bool(bool& value, const char*) { Put8(value ? 1 : 0); }
  ZORV_LEGACY_FIELD void U16(uint16_t& value, const char*) { Put16(value); }
  ZORV_LEGACY_FIELD void I16(int16_t& value, const char*) { Put16(static_cast<uint16_t>(value)); }
  ZORV_LEGACY_FIELD void U32(uint32_t& value, const char*) { Put32(value); }
  ZORV_LEGACY_FIELD void I32(int32_t& value, const char*) { Put32(static_cast<uint32_t>(value)); }
  ZORV_LEGACY_FIELD void U64(uint64_t& value, const char*) { Put64(value); }
  ZORV_LEGACY_FIELD void I64(int64_t& value, const char*) { Put64(static_cast<uint64_t>(value)); }
  template <class E>
  ZORV_LEGACY_FIELD void E8(E& value, const char*) {
    Put8(static_cast<uint8_t>(value));
  }
  template <class E>
  ZORV_LEGACY_FIELD void E16(E& value, const char*) {
    Put16(static_cast<uint16_t>(value));
  }
  template <class E>
  ZORV_LEGACY_FIELD void ES16(E& value, const char*) {
    Put16(static_cast<uint16_t>(value));
  }
  template <class E>
  ZORV_LEGACY_FIELD void E32(E& value, const char*) {
    Put32(static_cast<uint32_t>(value));
  }
  ZORV_LEGACY_FIELD void Str(std::string& text, uint32_t max, const char*, uint8_t options = 0) {
    std::string_view out = OutgoingText(text, max, options);
    if (changeRecords && out.size() != text.size()) [[unlikely]] {
      out = KeepOutgoingText(text, max, options);
    }
    Put16(static_cast<uint16_t>(out.size() + 1));
    PutBytes(out.data(), out.size());
    Put8(0);
  }
  ZORV_LEGACY_FIELD void Binary(std::vector<uint8_t>& data, const char*) {
    Put16(static_cast<uint16_t>(data.size()));
    PutBytes(data.data(), data.size());
  }
  ZORV_LEGACY_FIELD void Ipv4(uint32_t& address, const char*) { PutBytes(&address, 4); }
  ZORV_LEGACY_FIELD void Endpoint(SLegacyEndpoint& endpoint, const char*) {
    PutBytes(&endpoint.address, 4);
    Put32(endpoint.port);
  }
  ZORV_LEGACY_FIELD void Endpoint6(SLegacyEndpoint6& endpoint, const char*) {
    PutBytes(endpoint.address.data(), 16);
    Put32(endpoint.port);
  }
  ZORV_LEGACY_FIELD void Date(SLegacyDate& date, const char*) {
    Put16(date.year);
    Put16(date.month);
    Put16(date.day);
  }
  ZORV_LEGACY_FIELD void Time(SLegacyTime& time, const char*) {
    Put16(time.hour);
    Put16(time.minute);
    Put16(time.second);
  }
  ZORV_LEGACY_FIELD void DateTime(SLegacyDateTime& dateTime, const char*) {
    Put16(dateTime.year);
    Put16(dateTime.month);
    Put16(dateTime.day);
    Put16(dateTime.hour);
    Put16(dateTime.minute);
    Put16(dateTime.second);
  }
  ZORV_LEGACY_FIELD void Interval(SLegacyInterval& interval, const char*) {
    Put16(interval.unit);
    Put32(interval.value);
  }
  ZORV_LEGACY_FIELD void Bytes(uint8_t* bytes, size_t count, const char*) { PutBytes(bytes, count); }
  ZORV_LEGACY_FIELD void Count(uint8_t& count, const char*, bool capOnWrite) {
    Put8(WrittenCount(count, capOnWrite));
  }
  ZORV_LEGACY_FIELD void CryptoKey(uint8_t& length, uint8_t* key, const char*) {
    if (length > kMaxCryptoKeyLength) [[unlikely]] {
      error = kBinaryDataTooLong;
      return;
    }
    Put8(length);
    PutBytes(key, length);
  }
  ZORV_LEGACY_FIELD void EndPoints(std::vector<SLegacyEndpoint>& endPoints, const char*) {
    Put32(static_cast<uint32_t>(endPoints.size()));
    for (const SLegacyEndpoint& endpoint : endPoints) {
      PutBytes(&endpoint.address, 4);
      Put32(endpoint.port);
    }
  }

  // Multi-byte values are stored whole, most significant byte first.
  ZORV_LEGACY_FIELD void Put8(uint8_t value) { *cursor++ = value; }
  ZORV_LEGACY_FIELD void Put16(uint16_t value) {
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap16(value);
    std::memcpy(cursor, &value, 2);
    cursor += 2;
  }
  ZORV_LEGACY_FIELD void Put32(uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
    std::memcpy(cursor, &value, 4);
    cursor += 4;
  }
  ZORV_LEGACY_FIELD void Put64(uint64_t value) {
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    std::memcpy(cursor, &value, 8);
    cursor += 8;
  }
  ZORV_LEGACY_FIELD void PutBytes(const void* bytes, size_t count) {
    CopyBytes(cursor, bytes, count);
    cursor += count;
  }
};

// Writes whole elements into a buffer of at most 65,535 bytes. Each element
// is measured first: its type and length go out only when its whole body
// fits, so the length written is the body's. The first failure sets `error`
// and closes the buffer, so that every later element fails at once.
class CLegacyWriter {
 public:
  static constexpr bool kWrites = true;
  CLegacyWriter(uint8_t* buffer, uint32_t capacity, uint32_t position)
      : begin_(buffer), cursor_(buffer + position), end_(buffer + std::min(capacity, kMaxPosition)) {
    if (cursor_ > end_) end_ = cursor_;
  }

  uint32_t error = 0;
  bool changeRecords = true;

  uint32_t Position() const { return static_cast<uint32_t>(cursor_ - begin_); }

  bool Room(uint64_t count) {
    if (static_cast<uint64_t>(end_ - cursor_) < count) [[unlikely]] {
      Fail(kNoRoom);
      return false;
    }
    return true;
  }
  void Fail(uint32_t code) {
    if (error == 0) error = code;
    end_ = cursor_;
  }

  template <class R>
  bool Element(uint16_t type, R& record) {
    CLegacyMeasure measure;
    record.Visit(measure);
    // A binary block above the largest size, which every receiver's decoder
    // refuses, is not sent.
    if (measure.error != 0) [[unlikely]] {
      Fail(measure.error);
      return false;
    }
    if (!Room(4 + measure.total)) return false;
    CLegacyBodyWriter body(cursor_, changeRecords);
    body.Put16(type);
    body.Put16(static_cast<uint16_t>(measure.total));
    uint8_t* const expected = body.cursor + measure.total;
    record.Visit(body);
    if (body.error != 0) {
      Fail(body.error);
      return false;
    }
    if (body.cursor != expected) [[unlikely]] {
      // The format's check that a body takes exactly its length; the
      // measure and the writer agree, which the tests and fuzzing assert.
      Fail(kLengthMismatch);
      return false;
    }
    cursor_ = body.cursor;
    return true;
  }
  bool Flag(uint16_t type) {
    if (!Room(4)) return false;
    CLegacyBodyWriter body(cursor_, false);
    body.Put16(type);
    body.Put16(0);
    cursor_ = body.cursor;
    return true;
  }
  bool Unknown(const IEUnknown& element) {
    if (!Room(4 + uint64_t{element.Data.size()})) return false;
    CLegacyBodyWriter body(cursor_, false);
    body.Put16(element.Identifier);
    body.Put16(static_cast<uint16_t>(element.Data.size()));
    body.PutBytes(element.Data.data(), element.Data.size());
    cursor_ = body.cursor;
    return true;
  }
  bool FlagsByte(uint8_t value) {
    if (!Room(1)) return false;
    *cursor_++ = value;
    return true;
  }

 private:
  uint8_t* begin_;
  uint8_t* cursor_;
  uint8_t* end_;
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
  // The first failure also closes the data, so that every later field
  // fails here without a test of its own.
  ZORV_LEGACY_FIELD bool Need(uint32_t count) {
    if (Remaining() < count) [[unlikely]] {
      Fail(kReadPastEnd);
      return false;
    }
    return true;
  }
  void Fail(uint32_t code) {
    if (error == 0) error = code;
    end_ = position;
  }
  ZORV_LEGACY_FIELD uint16_t Get16() {
    const uint16_t value = static_cast<uint16_t>((data_[position] << 8) | data_[position + 1]);
    position += 2;
    return value;
  }
  ZORV_LEGACY_FIELD uint32_t Get32() {
    const uint32_t value = (static_cast<uint32_t>(data_[position]) << 24) |
                           (static_cast<uint32_t>(data_[position + 1]) << 16) |
                           (static_cast<uint32_t>(data_[position + 2]) << 8) | data_[position + 3];
    position += 4;
    return value;
  }
  ZORV_LEGACY_FIELD uint64_t Get64() {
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

  ZORV_LEGACY_FIELD void U8(uint8_t& value, const char*) {
    if (Need(1)) value = data_[position++];
  }
  ZORV_LEGACY_FIELD void Bool(bool& value, const char*) {
    if (Need(1)) value = data_[position++] != 0;
  }
  ZORV_LEGACY_FIELD void U16(uint16_t& value, const char*) {
    if (Need(2)) value = Get16();
  }
  ZORV_LEGACY_FIELD void I16(int16_t& value, const char*) {
    if (Need(2)) value = static_cast<int16_t>(Get16());
  }
  ZORV_LEGACY_FIELD void U32(uint32_t& value, const char*) {
    if (Need(4)) value = Get32();
  }
  ZORV_LEGACY_FIELD void I32(int32_t& value, const char*) {
    if (Need(4)) value = static_cast<int32_t>(Get32());
  }
  ZORV_LEGACY_FIELD void U64(uint64_t& value, const char*) {
    if (Need(8)) value = Get64();
  }
  ZORV_LEGACY_FIELD void I64(int64_t& value, const char*) {
    if (Need(8)) value = static_cast<int64_t>(Get64());
  }
  template <class E>
  ZORV_LEGACY_FIELD void E8(E& value, const char*) {
    if (Need(1)) value = static_cast<E>(data_[position++]);
  }
  template <class E>
  ZORV_LEGACY_FIELD void E16(E& value, const char*) {
    if (Need(2)) value = static_cast<E>(Get16());
  }
  template <class E>
  ZORV_LEGACY_FIELD void ES16(E& value, const char*) {
    if (Need(2)) value = static_cast<E>(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(Get16()))));
  }
  template <class E>
  ZORV_LEGACY_FIELD void E32(E& value, const char*) {
    if (Need(4)) value = static_cast<E>(Get32());
  }
  void Str(std::string& text, uint32_t max, const char*, uint8_t options = 0) {
    if (!Need(3)) return;
    const uint16_t length = Get16();
    if (length == 0 || (max != 0 && !(options & LegacyText::kReadAsText) && length > max)) {
      Fail(kBadString);
      return;
    }
    if (length > Remaining()) {
      Fail(kReadPastEnd);
      return;
    }
    if (data_[position + length - 1] != 0) {
      Fail(kBadString);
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
      Fail(kBinaryDataTooLong);
      return;
    }
    if (size > Remaining()) {
      Fail(kReadPastEnd);
      return;
    }
    data.assign(data_ + position, data_ + position + size);
    position += size;
  }
  ZORV_LEGACY_FIELD void Ipv4(uint32_t& address, const char*) {
    if (!Need(4)) return;
    std::memcpy(&address, data_ + position, 4);
    position += 4;
  }
  ZORV_LEGACY_FIELD void Endpoint(SLegacyEndpoint& endpoint, const char*) {
    if (!Need(8)) return;
    std::memcpy(&endpoint.address, data_ + position, 4);
    position += 4;
    endpoint.port = Get32();
  }
  ZORV_LEGACY_FIELD void Endpoint6(SLegacyEndpoint6& endpoint, const char*) {
    if (!Need(20)) return;
    std::memcpy(endpoint.address.data(), data_ + position, 16);
    position += 16;
    endpoint.port = Get32();
  }
  ZORV_LEGACY_FIELD void Date(SLegacyDate& date, const char*) {
    if (!Need(6)) return;
    date.year = Get16();
    date.month = Get16();
    date.day = Get16();
  }
  ZORV_LEGACY_FIELD void Time(SLegacyTime& time, const char*) {
    if (!Need(6)) return;
    time.hour = Get16();
    time.minute = Get16();
    time.second = Get16();
  }
  ZORV_LEGACY_FIELD void DateTime(SLegacyDateTime& dateTime, const char*) {
    if (!Need(12)) return;
    dateTime.year = Get16();
    dateTime.month = Get16();
    dateTime.day = Get16();
    dateTime.hour = Get16();
    dateTime.minute = Get16();
    dateTime.second = Get16();
  }
  ZORV_LEGACY_FIELD void Interval(SLegacyInterval& interval, const char*) {
    if (!Need(6)) return;
    interval.unit = Get16();
    interval.value = Get32();
  }
  void Bytes(uint8_t* bytes, size_t count, const char*) {
    if (!Need(static_cast<uint32_t>(count))) return;
    std::memcpy(bytes, data_ + position, count);
    position += static_cast<uint32_t>(count);
  }
  ZORV_LEGACY_FIELD void Count(uint8_t& count, const char*, bool) {
    if (Need(1)) count = std::min<uint8_t>(data_[position++], kLegacyArraySlots);
  }
  void CryptoKey(uint8_t& length, uint8_t* key, const char*) {
    if (!Need(1)) return;
    const uint8_t announced = data_[position];
    if (announced > kMaxCryptoKeyLength) {
      Fail(kBinaryDataTooLong);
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
      Fail(kReadPastEnd);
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
