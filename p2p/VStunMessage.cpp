/*
 * Turns the fields of a message object into a datagram of type-length-value elements and back.
 * Encode builds each element's value in a byte vector with the Put helpers, and its local write
 * function appends it to the caller's buffer while there is room. Decode walks the elements and
 * checks each length against the datagram before DecodeIe parses the value, mostly through a
 * bounds-checked reader. Both share m_Position as cursor and m_ResultValue as outcome, so a caller
 * reads the result value first and then the presence flags, which tell the fields just decoded
 * from older values.
 */
#include "p2p/VStunMessage.h"

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first: 0x01020304 goes out as 01 02 03 04. The cast keeps the low 8 bits
// of each shifted value.
void PutU32(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutU16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Length byte, characters, NUL; a longer text is cut so the length byte
// and the IE length agree.
void PutText(Bytes& out, const std::string& text) {
  // A text of 300 bytes is cut to 255 and takes 257 bytes on the wire with its length byte and
  // NUL; an empty text takes 2.
  const size_t length = text.size() < CVStunMessage::kMaxText ? text.size() : CVStunMessage::kMaxText;
  out.push_back(static_cast<uint8_t>(length));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
  out.push_back(0);
}

// Reads fields inside one IE's value; any field that would end past the
// value marks the reader failed.
class CFieldReader {
 public:
  CFieldReader(const uint8_t* value, uint32_t length) : value_(value), length_(length) {}

  bool Ok() const { return ok_; }

  // Gives 0 when fewer than 4 bytes remain, which looks like a real 0, so callers read a run of
  // fields and then ask Ok() once.
  uint32_t U32() {
    if (!Take(4)) return 0;
    const uint8_t* p = value_ + offset_ - 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  uint16_t U16() {
    if (!Take(2)) return 0;
    const uint8_t* p = value_ + offset_ - 2;
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
  }
  uint8_t U8() { return Take(1) ? value_[offset_ - 1] : 0; }
  std::string Text() {
    if (!Take(1)) return {};
    const uint32_t length = value_[offset_ - 1];
    // The second Take covers the characters and the NUL together. For 03 'a' 'b' 'c' 00 the offset
    // goes from 1 to 5, and the text starts at 5 - 3 - 1 = 1. A missing NUL fails the reader just
    // as a short value does.
    if (!Take(length + 1) || value_[offset_ - 1] != 0) {
      ok_ = false;
      return {};
    }
    return std::string(reinterpret_cast<const char*>(value_ + offset_ - length - 1), length);
  }

 private:
  bool Take(uint32_t count) {
    // offset_ stays at or below length_, so the subtraction cannot wrap. A failure is sticky:
    // later reads fail too, even if their bytes would fit, so no field is read from a shifted
    // position.
    if (!ok_ || length_ - offset_ < count) {
      ok_ = false;
      return false;
    }
    offset_ += count;
    return true;
  }

  const uint8_t* value_;
  uint32_t length_;
  uint32_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace

// Encode sends this name; Decode stores the received one in m_Protocol without comparing the two.
CVStunMessage::CVStunMessage() : m_ProtocolName("V-Stun") {}

void CVStunMessage::Clear() {
  m_MessageTypePresent = false;
  m_ProtocolPresent = false;
  m_RequestPresent = false;
  m_ResultPresent = false;
  m_ReplyPresent = false;
  m_HeartbeatPresent = false;
}

void CVStunMessage::Encode(uint8_t* buffer, uint32_t size, uint32_t& length) {
  m_ResultValue = RV_INVALID_IE;
  m_Position = 0;
  // With size 0 the buffer is not touched, and the first write below then fails with
  // RV_IE_OVER_BOUNDARY.
  if (size) std::memset(buffer, 0, size);

  // Writes one IE when it fits; false (result value 3) when it does not.
  auto write = [&](uint8_t type, const Bytes& value, bool& present) {
    // The 3 is the type byte plus the two length bytes. The sum is made in 64 bits so that it
    // cannot wrap and pass the test.
    if (uint64_t{m_Position} + 3 + value.size() > size) {
      m_ResultValue = RV_IE_OVER_BOUNDARY;
      return false;
    }
    uint8_t* out = buffer + m_Position;
    out[0] = type;
    out[1] = static_cast<uint8_t>(value.size() >> 8);
    out[2] = static_cast<uint8_t>(value.size());
    if (!value.empty()) std::memcpy(out + 3, value.data(), value.size());
    m_Position += static_cast<uint32_t>(3 + value.size());
    present = true;
    m_ResultValue = RV_OK;
    return true;
  };

  if (!write(IE_MESSAGE_TYPE, Bytes{static_cast<uint8_t>(m_MessageType)}, m_MessageTypePresent)) return;

  // The protocol always goes out as this object's name, version 1.
  m_Protocol = m_ProtocolName;
  m_ProtocolVersion = 1;
  Bytes protocol(m_Protocol.begin(), m_Protocol.end());
  protocol.push_back(0);
  protocol.push_back(1);
  if (!write(IE_PROTOCOL, protocol, m_ProtocolPresent)) return;

  Bytes value;
  uint8_t type = 0;
  bool* present = nullptr;
  // An unknown type is found only here, after the first two elements are already in the buffer;
  // `length` stays untouched, so the caller must check m_ResultValue before sending.
  switch (m_MessageType) {
    case MT_REQUEST_INTERNETIPADDRESS_AND_PORT:
      type = IE_REQUEST;
      present = &m_RequestPresent;
      PutU32(value, m_RequestTransactionId);
      value.push_back(m_ReplyFromNextPort ? 1 : 0);
      break;
    case MT_REPLY_INTERNETIPADDRESS_AND_PORT:
      type = IE_REPLY;
      present = &m_ReplyPresent;
      PutU32(value, m_ReplyTransactionId);
      PutText(value, m_ReplyPublicAddress);
      PutU32(value, m_ReplyPublicPort);
      break;
    case MT_RESULT_INTERNETIPADDRESS_AND_PORT:
      type = IE_RESULT_V3;
      present = &m_ResultPresent;
      PutText(value, m_PublicAddress);
      PutU32(value, m_PublicPort);
      PutText(value, m_PrivateAddress);
      PutU32(value, m_PrivatePort);
      PutU32(value, m_NatType);
      // The signed value travels as its two's complement bits: -1 goes out as FF FF, and Decode
      // casts it back to int16_t.
      PutU16(value, static_cast<uint16_t>(m_PortProphecy));
      PutText(value, m_ClientDescription);
      break;
    case MT_REQUEST_NAT_PORT_HEARTBEAT:
      type = IE_HEARTBEAT;
      present = &m_HeartbeatPresent;
      PutU32(value, m_HeartbeatTransactionId);
      PutU32(value, m_HeartbeatPort);
      value.push_back(m_HeartbeatClaim ? 1 : 0);
      break;
    default:
      m_ResultValue = RV_INVALID_MESSAGE_TYPE;
      return;
  }
  if (!write(type, value, *present)) return;
  // The end mark has no presence flag in the object; this local only satisfies the parameter of
  // write.
  bool endWritten = false;
  if (!write(IE_END, Bytes{}, endWritten)) return;
  // A request comes to 26 bytes with the name "V-Stun": 4 for the message type, 11 for the
  // protocol, 8 for the request and 3 for the end mark.
  length = m_Position;
}

void CVStunMessage::Decode(const uint8_t* buffer, uint32_t length) {
  m_Position = 0;
  m_ResultValue = RV_OK;
  Clear();
  // m_Position does not pass `length`, because each element's length is checked before it is
  // skipped; the unsigned subtraction relies on that. One or two leftover bytes are ignored, and
  // an empty datagram gives RV_OK with no group present.
  while (length - m_Position >= 3) {
    const uint8_t type = buffer[m_Position];
    const uint32_t ieLength = (uint32_t{buffer[m_Position + 1]} << 8) | buffer[m_Position + 2];
    m_Position += 3;
    if (ieLength > length - m_Position) {
      m_ResultValue = RV_IE_OVER_BOUNDARY;
      return;
    }
    if (type == IE_END) {
      m_Position += ieLength;
      break;
    }
    // On a fault the elements decoded before it keep their values and presence flags, so flags
    // alone do not prove that the whole datagram was good.
    if (!DecodeIe(type, buffer + m_Position, ieLength)) return;
    m_Position += ieLength;
  }
  m_ResultValue = RV_OK;
}

bool CVStunMessage::DecodeIe(uint8_t type, const uint8_t* value, uint32_t length) {
  auto fail = [this](uint32_t code) {
    m_ResultValue = code;
    return false;
  };
  CFieldReader reader(value, length);
  switch (type) {
    case IE_MESSAGE_TYPE:
      if (length != 1) return fail(RV_WRONG_IE_SIZE);
      if (value[0] < MT_REQUEST_INTERNETIPADDRESS_AND_PORT || value[0] > MT_REQUEST_NAT_PORT_HEARTBEAT)
        return fail(RV_INVALID_MESSAGE_TYPE);
      m_MessageType = value[0];
      m_MessageTypePresent = true;
      return true;
    case IE_PROTOCOL: {
      if (length < 2) return fail(RV_WRONG_IE_SIZE);
      // This NUL before the version byte also bounds the string construction below, which would
      // otherwise run past the value. "V-Stun" with its version is 8 bytes: the NUL at index 6,
      // the version at 7.
      if (value[length - 2] != 0) return fail(RV_INVALID_IE);
      m_Protocol = std::string(reinterpret_cast<const char*>(value));  // up to the first NUL
      m_ProtocolVersion = value[length - 1];
      m_ProtocolPresent = true;
      return true;
    }
    case IE_REQUEST:
      // The exact size, 4 + 1, means the reads below cannot fail, so Ok() is not asked. The
      // heartbeat's 4 + 4 + 1 works the same way.
      if (length != 5) return fail(RV_WRONG_IE_SIZE);
      m_RequestTransactionId = reader.U32();
      m_ReplyFromNextPort = reader.U8() == 1;
      m_RequestPresent = true;
      return true;
    case IE_REPLY: {
      if (length < 10) return fail(RV_WRONG_IE_SIZE);
      // Fields are read into locals and stored only after Ok(), so a malformed element leaves the
      // object's earlier reply values as they were. The result element does the same.
      const uint32_t transaction = reader.U32();
      std::string address = reader.Text();
      const uint32_t port = reader.U32();
      if (!reader.Ok()) return fail(RV_INVALID_IE);
      m_ReplyTransactionId = transaction;
      m_ReplyPublicAddress = std::move(address);
      m_ReplyPublicPort = port;
      m_ReplyPresent = true;
      return true;
    }
    case IE_RESULT_V1:
    case IE_RESULT_V2:
    case IE_RESULT_V3: {
      // With empty texts, version 2 needs 2 + 4 + 2 + 4 + 4 + 2 = 18 bytes, and version 3 adds 2
      // for an empty description. Longer texts are checked by the reader.
      const uint32_t minimum = type == IE_RESULT_V1 ? 10 : type == IE_RESULT_V2 ? 18 : 20;
      if (length < minimum) return fail(RV_WRONG_IE_SIZE);
      std::string publicAddress = reader.Text();
      const uint32_t publicPort = reader.U32();
      std::string privateAddress = reader.Text();
      // Version 1 carries no private port, so no bytes may be consumed for it, or the NAT type
      // would be read from the wrong place.
      const uint32_t privatePort = type == IE_RESULT_V1 ? 0 : reader.U32();
      const uint32_t natType = reader.U32();
      const auto prophecy = static_cast<int16_t>(reader.U16());
      std::string description = type == IE_RESULT_V3 ? reader.Text() : std::string();
      if (!reader.Ok()) return fail(RV_INVALID_IE);
      m_PublicAddress = std::move(publicAddress);
      m_PublicPort = publicPort;
      m_PrivateAddress = std::move(privateAddress);
      m_PrivatePort = privatePort;
      m_NatType = natType;
      m_PortProphecy = prophecy;
      m_ClientDescription = std::move(description);
      m_ResultPresent = true;
      return true;
    }
    case IE_HEARTBEAT:
      if (length != 9) return fail(RV_WRONG_IE_SIZE);
      m_HeartbeatTransactionId = reader.U32();
      m_HeartbeatPort = reader.U32();
      m_HeartbeatClaim = reader.U8() == 1;
      m_HeartbeatPresent = true;
      return true;
    default:
      // Returning true lets Decode step over the element by its length, so new element types do
      // not break this reader.
      return true;  // unknown IEs are skipped
  }
}

// Returns a string literal, also for unknown values, so the result can be logged without a null
// check and must not be freed.
const char* CVStunMessage::MessageTypeName(uint32_t type) {
  switch (type) {
    case MT_REQUEST_INTERNETIPADDRESS_AND_PORT: return "MT_REQUEST_INTERNETIPADDRESS_AND_PORT";
    case MT_REPLY_INTERNETIPADDRESS_AND_PORT: return "MT_REPLY_INTERNETIPADDRESS_AND_PORT";
    case MT_RESULT_INTERNETIPADDRESS_AND_PORT: return "MT_RESULT_INTERNETIPADDRESS_AND_PORT";
    case MT_REQUEST_NAT_PORT_HEARTBEAT: return "MT_REQUEST_NAT_PORT_HEARTBEAT";
    default: return "Unknown";
  }
}

const char* CVStunMessage::ResultValueName(uint32_t value) {
  switch (value) {
    case RV_OK: return "RV_OK";
    case RV_INVALID_IE: return "RV_INVALID_IE";
    case RV_INVALID_MESSAGE_TYPE: return "RV_INVALID_MESSAGE_TYPE";
    case RV_IE_OVER_BOUNDARY: return "RV_IE_OVER_BOUNDARY";
    case RV_WRONG_IE_SIZE: return "RV_WRONG_IE_SIZE";
    default: return "Unknown";
  }
}
