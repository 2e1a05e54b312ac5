/*
 * Packs and unpacks the RTP fixed header byte by byte in network order, so neither host byte order
 * nor struct layout matters. Encode checks the room, then relies on WriteHeader; Parse reverses it
 * and leaves the payload in the packet. The two map functions look payload types up in the vocoder
 * table.
 */
#include "net/udp/RtpHeader.h"

#include <cstring>

#include "voice/types/VocoderTypes.h"

namespace {

void WriteBe16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

void WriteBe32(uint8_t* p, uint32_t value) {
  WriteBe16(p, static_cast<uint16_t>(value >> 16));
  WriteBe16(p + 2, static_cast<uint16_t>(value));
}

uint16_t ReadBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// Widened before the shift: a uint16_t would promote to int, where a high half of 0x8000 or more
// does not fit.
uint32_t ReadBe32(const uint8_t* p) { return uint32_t{ReadBe16(p)} << 16 | ReadBe16(p + 2); }

}  // namespace

void CRtpHeader::WriteHeader(uint8_t* buffer) const {
  // The mask keeps a CSRC count above 15 out of the flag bits.
  buffer[0] = static_cast<uint8_t>(m_Version << 6 | (m_Padding ? 0x20 : 0) | (m_Extension ? 0x10 : 0) |
                                   (m_CsrcCount & 0x0F));
  buffer[1] = static_cast<uint8_t>((m_Marker ? 0x80 : 0) | (m_PayloadType & 0x7F));
  WriteBe16(buffer + 2, m_SequenceNumber);
  WriteBe32(buffer + 4, m_Timestamp);
  WriteBe32(buffer + 8, m_Ssrc);
}

bool CRtpHeader::Encode(uint8_t* buffer, uint32_t bufferSize, uint32_t& length) const {
  // Subtracting after the first test avoids the wrap that 12 plus a huge payload length could
  // cause.
  if (bufferSize < kSize || bufferSize - kSize < m_PayloadLength) return false;
  WriteHeader(buffer);
  if (m_PayloadLength) std::memcpy(buffer + kSize, m_pPayload, m_PayloadLength);
  length = kSize + m_PayloadLength;
  return true;
}

bool CRtpHeader::Parse(const uint8_t* packet, uint32_t length) {
  if (length < kSize) return false;
  m_Version = packet[0] >> 6;
  m_Padding = (packet[0] & 0x20) != 0;
  m_Extension = (packet[0] & 0x10) != 0;
  m_CsrcCount = packet[0] & 0x0F;
  m_Marker = (packet[1] & 0x80) != 0;
  m_PayloadType = packet[1] & 0x7F;
  m_SequenceNumber = ReadBe16(packet + 2);
  m_Timestamp = ReadBe32(packet + 4);
  m_Ssrc = ReadBe32(packet + 8);
  m_PayloadLength = length - kSize;
  m_pPayload = m_PayloadLength ? packet + kSize : nullptr;
  return true;
}

int VocoderTypeToRtpPayloadType(int vocoderType) {
  // Cast to unsigned, -1 would be looked up as 4294967295.
  if (vocoderType < 0) return -1;
  const Zorv::Voice::SVocoderTypeInfo* info = Zorv::Voice::FindVocoderType(static_cast<uint32_t>(vocoderType));
  return info != nullptr ? info->rtpPayloadType : -1;
}

int RtpPayloadTypeToVocoderType(int payloadType) {
  return static_cast<int>(Zorv::Voice::FindVocoderTypeOfRtpPayload(payloadType));
}
