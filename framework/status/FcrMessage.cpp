/*
 * Turns packets of the agent link into bytes and back. A packet is one type byte followed by
 * elements, each a tag byte, a two-byte length with the high byte first, and a body. Encode
 * chooses the elements and their order by the packet type and leaves out those not marked present;
 * Decode walks the elements by their lengths and fills the matching members. Both work through
 * small helpers whose `ok` flag stays false after the first failure, so a run of fields can be
 * handled in one go and checked once at its end. The status message inside a status element is
 * encoded and decoded by CStatusMessage itself.
 */
#include "framework/status/FcrMessage.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace Zorv::Ng::Fcr {

namespace {

constexpr uint32_t kElementHeader = 3;  // tag and body length
// The largest body the two-byte length can state.
constexpr uint32_t kMaxBody = 0xFFFF;

bool OneOf(uint32_t type, std::initializer_list<uint32_t> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

// Writes numbers and texts at the end of the packet; `ok` turns false at
// the first that does not fit.
class CFcrMessage::CWriter {
 public:
  CWriter(uint8_t* buffer, uint32_t size) : buffer_(buffer), size_(size) {}

  // Never turns true again. Later calls then write nothing and leave the position where it is, so
  // callers may check once after many writes.
  bool ok = true;

  uint32_t Position() const { return position_; }
  uint32_t Room() const { return size_ - position_; }
  uint8_t* At() { return buffer_ + position_; }
  // Moves on without writing. It reserves the element header, which PutAt fills in later, and
  // steps over bytes that the status message wrote itself through At().
  void Skip(uint32_t count) {
    if (!Fits(count)) return;
    position_ += count;
  }
  void Byte(uint32_t value) {
    if (!Fits(1)) return;
    buffer_[position_++] = uint8_t(value);
  }
  void Big(uint64_t value, uint32_t width) {
    if (!Fits(width)) return;
    // High byte first: 0x01020304 with width 4 is shifted by 24, 16, 8 and 0 and gives 01 02 03
    // 04.
    for (uint32_t i = 0; i < width; ++i) buffer_[position_ + i] = uint8_t(value >> (8 * (width - 1 - i)));
    position_ += width;
  }
  void U32(uint32_t value) { Big(value, 4); }
  void U64(uint64_t value) { Big(value, 8); }
  // The text (cut to the width), then zeros to the width.
  void Fixed(const std::string& text, uint32_t width) {
    if (!Fits(width)) return;
    // A text as long as the width fills it with no NUL behind it. The reader's Fixed allows for
    // that by stopping at the width.
    const uint32_t length = std::min<uint32_t>(uint32_t(text.size()), width);
    std::memcpy(buffer_ + position_, text.data(), length);
    std::memset(buffer_ + position_ + length, 0, width - length);
    position_ += width;
  }
  // The length (the text's, at most the maximum), then as many bytes.
  void Counted(const std::string& text, uint32_t maximum) {
    const auto length = uint32_t(std::min<size_t>(text.size(), maximum));
    // The length written is that of the cut text, so it agrees with the bytes that follow: 600
    // characters with a maximum of 500 give 500 and 500 bytes.
    U32(length);
    if (!Fits(length)) return;
    std::memcpy(buffer_ + position_, text.data(), length);
    position_ += length;
  }
  // Writes to an earlier place without a bounds check and without moving the position. The three
  // bytes must have been reserved by a Skip that succeeded, and the length must fit in two bytes.
  void PutAt(uint32_t at, uint8_t tag, uint32_t bodyLength) {
    buffer_[at] = tag;
    buffer_[at + 1] = uint8_t(bodyLength >> 8);
    buffer_[at + 2] = uint8_t(bodyLength);
  }

 private:
  bool Fits(uint32_t count) {
    // The position never passes the size, so the subtraction cannot wrap. Adding `count` to the
    // position instead could overflow with a large count.
    if (ok && count <= size_ - position_) return true;
    ok = false;
    return false;
  }

  uint8_t* buffer_;
  uint32_t size_;
  uint32_t position_ = 0;
};

// Reads numbers and texts from one element's body; `ok` turns false at the
// first that is not inside it (or a counted text over its maximum).
class CFcrMessage::CReader {
 public:
  CReader(const uint8_t* body, uint32_t length) : body_(body), length_(length) {}

  // Stays false after the first failure. Further reads then give 0 or an empty text and do not
  // move, so a caller must not use the values before looking at `ok`.
  bool ok = true;

  uint32_t Remaining() const { return length_ - position_; }
  const uint8_t* At() const { return body_ + position_; }
  uint8_t Byte() { return uint8_t(Big(1)); }
  uint32_t U32() { return uint32_t(Big(4)); }
  uint64_t U64() { return Big(8); }
  uint64_t Big(uint32_t width) {
    if (!Has(width)) return 0;
    uint64_t value = 0;
    // The reverse of the writer's Big: each step moves the value up by one byte and puts the next
    // byte below it.
    for (uint32_t i = 0; i < width; ++i) value = value << 8 | body_[position_ + i];
    position_ += width;
    return value;
  }
  // Up to the first NUL within the width.
  std::string Fixed(uint32_t width) {
    if (!Has(width)) return {};
    const auto* start = reinterpret_cast<const char*>(body_ + position_);
    // Moves by the full width even when the text ends earlier, because the zeros behind it belong
    // to the field.
    position_ += width;
    return std::string(start, strnlen(start, width));
  }
  std::string Counted(uint32_t maximum) {
    const uint32_t length = U32();
    if (!ok) return {};
    // A length over the maximum fails even if the bytes are there, so a decoded text never exceeds
    // the limit given for its field.
    if (length > maximum || !Has(length)) {
      ok = false;
      return {};
    }
    const auto* start = reinterpret_cast<const char*>(body_ + position_);
    position_ += length;
    return std::string(start, length);
  }

 private:
  bool Has(uint32_t count) {
    // As in the writer, the remainder is compared, so a length of 0xFFFFFFFF read from the packet
    // cannot wrap around and pass.
    if (ok && count <= length_ - position_) return true;
    ok = false;
    return false;
  }

  const uint8_t* body_;
  uint32_t length_;
  uint32_t position_ = 0;
};

// Resets the present flags and empties the lists. The type, numbers and texts keep their old
// values, so a member means something only while its flag is set.
void CFcrMessage::Clear() {
  for (bool* present :
       {&logon.present, &statusV4.present, &statusV5.present, &action.present, &element9.present, &element16.present,
        &element17.present, &element18.present, &messageType.present, &element20.present, &element22.present,
        &element23.present, &element24.present, &element25.present, &element26.present, &element27.present,
        &element28.present, &identity.present, &position.present}) {
    *present = false;
  }
  element20.entries.clear();
  element25.numbers.clear();
  element26.numbers.clear();
}

// ---- encoding ----

bool CFcrMessage::IsPresent(uint8_t tag) const {
  // A tag unknown here counts as not present, so EncodeElement writes nothing for it.
  switch (tag) {
    case kTagLogon:
      return logon.present;
    case kTagStatusV4:
      return statusV4.present;
    case kTagStatusV5:
      return statusV5.present;
    case kTagAction:
      return action.present;
    case kTag9:
      return element9.present;
    case kTag16:
      return element16.present;
    case kTag17:
      return element17.present;
    case kTag18:
      return element18.present;
    case kTagMessageType:
      return messageType.present;
    case kTag20:
      return element20.present;
    case kTag22:
      return element22.present;
    case kTag23:
      return element23.present;
    case kTag24:
      return element24.present;
    case kTag25:
      return element25.present;
    case kTag26:
      return element26.present;
    case kTag27:
      return element27.present;
    case kTag28:
      return element28.present;
    case kTagIdentity:
      return identity.present;
    case kTagPosition:
      return position.present;
    default:
      return false;
  }
}

// `outLength` is set only on success. After a failure the buffer may hold part of a packet, which
// must not be sent.
bool CFcrMessage::Encode(uint8_t* buffer, uint32_t size, uint32_t& outLength) {
  CWriter writer(buffer, size);
  writer.Byte(type);
  if (!writer.ok) return false;
  std::vector<uint8_t> order;
  switch (type) {
    case kLogon:
      order = {kTagLogon, kTagIdentity};
      break;
    // These three types share one list; the present flags decide whether a packet carries the
    // older status element, the newer one or both.
    case kStatus:
    case kAgentStatus:
    case kStatusV5Only:
      order = {kTagStatusV4, kTagStatusV5, kTagIdentity, kTagPosition};
      break;
    case kAction:
      order = {kTagAction, kTag22, kTag9, kTag23, kTagIdentity};
      break;
    case kType5:
      order = {kTag16, kTag17, kTag18, kTagIdentity};
      break;
    case kMessageRequest:
      order = {kTagMessageType, kTag20};
      // A message request of kind 2 also carries the elements of an action. The identity is then
      // listed twice, before and after them, and a decoder ends up with the last one.
      if (messageType.present && messageType.byte == 2) {
        order.insert(order.end(), {kTagIdentity, kTagAction, kTag22, kTag9, kTag23, kTagIdentity});
      }
      break;
    case kType7:
      order = {kTag24, kTag26, kTag25, kTag27};
      break;
    case kType8:
      order = {kTag28};
      break;
    case kAcknowledge:
      order = {kTagPosition};
      break;
    // Any other type has no elements and goes out as its type byte alone, with a length of 1.
    default:
      break;
  }
  for (const uint8_t tag : order) {
    if (!EncodeElement(writer, tag)) return false;
  }
  outLength = writer.Position();
  return true;
}

// Leaves room for the header, writes the body and only then fills in the header, because the
// length of most bodies is not known before. An action has a body of 1 + 4 = 5 bytes, so its
// header is the tag, 0 and 5, and the element takes 8 bytes.
bool CFcrMessage::EncodeElement(CWriter& writer, uint8_t tag) {
  const uint32_t start = writer.Position();
  // Both versions share this layout: three numbers, two texts of 40 and two values, which is 12 +
  // 80 + 8 = 100 bytes. Version 5 adds the time for 108. The message takes the rest of the body.
  const auto status = [&](SStatus& s, bool v5) {
    writer.U32(s.process);
    writer.U32(s.instance);
    writer.U32(s.repeatCount);
    writer.Fixed(s.host, 40);
    writer.Fixed(s.concerning, 40);
    writer.U32(s.valueA);
    writer.U32(s.valueB);
    if (v5) writer.U64(s.time);
    if (!writer.ok) return;
    const uint32_t fixed = v5 ? kStatusV5Fixed : kStatusV4Fixed;
    uint32_t length = 0;
    // The message may use no more than the buffer still has and no more than the length field can
    // state after the fixed part, whichever is less.
    if (!s.message.Encode(writer.At(), std::min(writer.Room(), kMaxBody - fixed), length)) {
      writer.ok = false;
      return;
    }
    // The message was written straight into the buffer, so the writer has to be moved past it or
    // the next element would overwrite it.
    writer.Skip(length);
  };
  // 1 + 4 + 40 + 4 + 4 = 53 bytes, the exact length the decoder asks for.
  const auto element53 = [&](const SElement53& e) {
    writer.Byte(e.byte);
    writer.U32(e.number);
    writer.Fixed(e.text, 40);
    writer.U32(e.numberA);
    writer.U32(e.numberB);
  };
  const auto numbers = [&](const SNumbers& e) {
    writer.U32(uint32_t(e.numbers.size()));
    for (const uint32_t number : e.numbers) writer.U32(number);
  };
  // A missing element is not an error. This has to come before the Skip, or an unused header would
  // be left in the packet.
  if (!IsPresent(tag)) return true;
  bool present = false;
  writer.Skip(kElementHeader);
  switch (tag) {
    case kTagLogon:
      if ((present = logon.present)) {
        writer.Fixed(logon.host, 40);
        for (const uint32_t number : logon.numbers) writer.U32(number);
        writer.Byte(logon.options[0]);
        writer.Byte(logon.options[1]);
        writer.U32(logon.instance);
      }
      break;
    case kTagStatusV4:
      if ((present = statusV4.present)) status(statusV4, false);
      break;
    case kTagStatusV5:
      if ((present = statusV5.present)) status(statusV5, true);
      break;
    case kTagAction:
      if ((present = action.present)) {
        writer.Byte(action.action);
        writer.U32(action.number);
      }
      break;
    case kTag9:
      if ((present = element9.present)) {
        // Without the counted text's characters the body has 1 + 15 + 4 + 19 + 19 + 40 = 98 bytes,
        // which is the decoder's minimum for this tag.
        writer.Byte(element9.byte);
        writer.Fixed(element9.text15, 15);
        writer.Counted(element9.counted, 500);
        writer.Fixed(element9.text19a, 19);
        writer.Fixed(element9.text19b, 19);
        writer.Fixed(element9.text40, 40);
      }
      break;
    case kTag16:
      if ((present = element16.present)) element53(element16);
      break;
    case kTag17:
      if ((present = element17.present)) {
        writer.U32(element17.numberA);
        writer.U32(element17.numberB);
      }
      break;
    case kTag18:
      if ((present = element18.present)) writer.U32(element18.number);
      break;
    case kTagMessageType:
      if ((present = messageType.present)) element53(messageType);
      break;
    case kTag20:
      if ((present = element20.present)) {
        writer.U32(uint32_t(element20.entries.size()));
        for (const auto& [number, text] : element20.entries) {
          writer.U32(number);
          writer.Counted(text, 40);
        }
      }
      break;
    case kTag22:
      if ((present = element22.present)) {
        // With an empty counted text this is 4 + 40 + 4 + 4 + 4 = 56 bytes, again the decoder's
        // minimum.
        writer.U32(element22.number);
        writer.Fixed(element22.text, 40);
        writer.U32(element22.numberA);
        writer.U32(element22.numberB);
        writer.Counted(element22.counted, 1000);
      }
      break;
    case kTag23:
      if ((present = element23.present)) writer.Counted(element23.text, 500);
      break;
    case kTag24:
      if ((present = element24.present)) writer.Byte(element24.number);
      break;
    case kTag25:
      if ((present = element25.present)) numbers(element25);
      break;
    case kTag26:
      if ((present = element26.present)) numbers(element26);
      break;
    case kTag27:
      if ((present = element27.present)) {
        writer.U32(element27.number);
        writer.Fixed(element27.text20, 20);
        writer.Counted(element27.counted40, 40);
        writer.Counted(element27.counted100, 100);
        writer.Fixed(element27.text15, 15);
        writer.Counted(element27.counted500, 500);
        writer.Counted(element27.counted400, 400);
      }
      break;
    case kTag28:
      if ((present = element28.present)) writer.Byte(element28.number);
      break;
    case kTagIdentity:
      if ((present = identity.present)) writer.Fixed(identity.text, 80);
      break;
    case kTagPosition:
      if ((present = position.present)) writer.U64(position.position);
      break;
    default:
      break;
  }
  // This one check covers all writes above. `present` is still false if a tag counted as present
  // has no case in the switch, so such a tag fails too instead of leaving an empty element.
  if (!writer.ok || !present) return false;
  const uint32_t bodyLength = writer.Position() - start - kElementHeader;
  // The long lists can reach this limit: 16382 numbers need 4 + 65528 = 65532 bytes and fit, one
  // more makes 65536 and the packet is refused.
  if (bodyLength > kMaxBody) return false;
  writer.PutAt(start, tag, bodyLength);
  return true;
}

// ---- decoding ----

bool CFcrMessage::Decode(const uint8_t* bytes, uint32_t length) {
  // Returns before Clear, so an empty input leaves the previous content untouched.
  if (length == 0) return false;
  // The object may be reused. Without this, an element of the last packet would still count as
  // present in one that does not carry it.
  Clear();
  type = bytes[0];
  if (type < kLogon || type > kAcknowledge) return false;
  uint32_t at = 1;
  // `at` never passes `length`, so the subtraction cannot wrap. One or two bytes left at the end
  // are too few for a header and are ignored.
  while (length - at >= kElementHeader) {
    const uint8_t tag = bytes[at];
    // High byte first: 0x00 and 0x42 give 66, the length of a logon body.
    const uint32_t bodyLength = uint32_t(bytes[at + 1]) << 8 | bytes[at + 2];
    at += kElementHeader;
    // Checked before the body is touched, since DecodeElement relies on `length` bytes being
    // there. On failure, elements decoded earlier stay marked present, so the caller must go by
    // the result and not by the flags.
    if (bodyLength > length - at) return false;
    if (!DecodeElement(tag, bytes + at, bodyLength)) return false;
    at += bodyLength;
  }
  return true;
}

// Tells two cases apart. An element that does not belong to the packet type or has an unsuitable
// length is passed over with true and stays not present, and the rest of the packet is still read.
// False, for contents that contradict themselves, fails the whole packet.
bool CFcrMessage::DecodeElement(uint8_t tag, const uint8_t* body, uint32_t length) {
  CReader reader(body, length);
  const auto status = [&](SStatus& s, bool v5) {
    s.process = reader.U32();
    s.instance = reader.U32();
    s.repeatCount = reader.U32();
    s.host = reader.Fixed(40);
    s.concerning = reader.Fixed(40);
    s.valueA = reader.U32();
    s.valueB = reader.U32();
    s.time = v5 ? reader.U64() : 0;
    // The message gets everything behind the fixed part. If it cannot be decoded the packet fails,
    // and `present` is set only after it succeeded.
    if (!reader.ok || !s.message.Decode(reader.At(), reader.Remaining())) return false;
    s.present = true;
    return true;
  };
  const auto element53 = [&](SElement53& e) {
    e.byte = reader.Byte();
    e.number = reader.U32();
    e.text = reader.Fixed(40);
    e.numberA = reader.U32();
    e.numberB = reader.U32();
    e.present = reader.ok;
  };
  // False: the packet fails (a length other than the count's).
  const auto numbers = [&](SNumbers& e) {
    const uint64_t count = reader.U32();
    // Calculated in 64 bits: a count of 0x40000000 times 4 would become 0 in 32 bits. Because the
    // count must match the body's length exactly, the loop below cannot run past the body or build
    // a list larger than the packet.
    if (4 + 4 * count != length) return false;
    e.numbers.clear();
    for (uint64_t i = 0; i < count; ++i) e.numbers.push_back(reader.U32());
    e.present = true;
    return true;
  };
  switch (tag) {
    case kTagLogon:
      // 40 for the host, five numbers, two option bytes and the instance: 40 + 20 + 2 + 4 = 66.
      if (type != kLogon || length != 66) return true;
      logon.host = reader.Fixed(40);
      for (uint32_t& number : logon.numbers) number = reader.U32();
      logon.options[0] = reader.Byte();
      logon.options[1] = reader.Byte();
      logon.instance = reader.U32();
      logon.present = reader.ok;
      return true;
    case kTagStatusV4:
      // A body too short for the fixed part is passed over, while a long enough body with a bad
      // message fails the packet.
      if (!OneOf(type, {kStatus, kAgentStatus}) || length < kStatusV4Fixed) return true;
      return status(statusV4, false);
    case kTagStatusV5:
      if (!OneOf(type, {kStatus, kAgentStatus, kStatusV5Only}) || length < kStatusV5Fixed) return true;
      return status(statusV5, true);
    case kTagAction:
      if (!OneOf(type, {kAction, kMessageRequest}) || length != 5) return true;
      action.action = reader.Byte();
      action.number = reader.U32();
      action.present = reader.ok;
      return true;
    case kTag22:
      if (!OneOf(type, {kAction, kMessageRequest}) || length < 56) return true;
      element22.number = reader.U32();
      element22.text = reader.Fixed(40);
      element22.numberA = reader.U32();
      element22.numberB = reader.U32();
      element22.counted = reader.Counted(1000);
      // Sets the flag and the result together: a counted text that is over its maximum or reaches
      // past the body fails the packet.
      return element22.present = reader.ok;
    case kTag9:
      if (!OneOf(type, {kAction, kMessageRequest}) || length < 98) return true;
      element9.byte = reader.Byte();
      element9.text15 = reader.Fixed(15);
      element9.counted = reader.Counted(500);
      element9.text19a = reader.Fixed(19);
      element9.text19b = reader.Fixed(19);
      element9.text40 = reader.Fixed(40);
      return element9.present = reader.ok;
    case kTag23:
      if (type != kAction || length < 4) return true;
      element23.text = reader.Counted(500);
      return element23.present = reader.ok;
    case kTag16:
      if (type != kType5 || length != 53) return true;
      element53(element16);
      return true;
    case kTag17:
      if (type != kType5 || length != 8) return true;
      element17.numberA = reader.U32();
      element17.numberB = reader.U32();
      element17.present = reader.ok;
      return true;
    case kTag18:
      if (type != kType5 || length != 4) return true;
      element18.number = reader.U32();
      element18.present = reader.ok;
      return true;
    case kTagMessageType:
      if (type != kMessageRequest || length != 53) return true;
      element53(messageType);
      return true;
    case kTag20: {
      if (type != kMessageRequest || length < 4) return true;
      const uint32_t count = reader.U32();
      element20.entries.clear();
      // The count is not checked beforehand. The loop stops at the first read that fails, so a
      // huge count does no more work than the body has bytes for.
      for (uint32_t i = 0; i < count && reader.ok; ++i) {
        const uint32_t number = reader.U32();
        std::string text = reader.Counted(40);
        // Adds only complete pairs; a number whose text could not be read is left out.
        if (reader.ok) element20.entries.emplace_back(number, std::move(text));
      }
      return element20.present = reader.ok;
    }
    case kTag24:
      if (type != kType7 || length != 1) return true;
      element24.number = reader.Byte();
      element24.present = true;
      return true;
    case kTag25:
      // Four bytes are needed for the count itself; whether it suits the length is decided in
      // `numbers`.
      if (type != kType7 || length < 4) return true;
      return numbers(element25);
    case kTag26:
      if (type != kType7 || length < 4) return true;
      return numbers(element26);
    case kTag27:
      if (type != kType7 || length < 50) return true;
      element27.number = reader.U32();
      element27.text20 = reader.Fixed(20);
      element27.counted40 = reader.Counted(40);
      element27.counted100 = reader.Counted(100);
      element27.text15 = reader.Fixed(15);
      element27.counted500 = reader.Counted(500);
      element27.counted400 = reader.Counted(400);
      return element27.present = reader.ok;
    case kTag28:
      if (type != kType8 || length != 1) return true;
      element28.number = reader.Byte();
      element28.present = true;
      return true;
    case kTagIdentity:
      // Accepted in a packet of any type. If the element comes twice, the later one replaces the
      // earlier.
      if (length != 80) return true;
      identity.text = reader.Fixed(80);
      identity.present = true;
      return true;
    case kTagPosition:
      // Unlike most numeric elements this one may be longer than needed: the first eight bytes
      // count and the rest is ignored.
      if (length < 8) return true;
      position.position = reader.U64();
      position.present = true;
      return true;
    // Passed over, as Decode moves on by the stated length and does not need to know the body. A
    // packet with additional elements therefore stays readable.
    default:
      // An unknown tag.
      return true;
  }
}

}  // namespace Zorv::Ng::Fcr
