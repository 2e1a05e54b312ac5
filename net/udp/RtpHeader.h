// The 12-byte fixed header of RTP (RFC 3550, section 5.1) and the map
// between the system's vocoder types and RTP payload types (the vocoder
// types' table, voice/types/VocoderTypes.h, holds the payload types).
//
// The peer-to-peer media path writes the header in front of every frame it
// sends and parses it on receipt; the WAN quality test builds and parses
// whole packets with it. Only the fixed header is written and read: a CSRC
// list, a header extension or padding are neither written nor interpreted
// (whatever follows byte 12 is payload).
//
//   CRtpHeader header;
//   header.m_PayloadType = VocoderTypeToRtpPayloadType(vocoder);
//   header.m_SequenceNumber = sequence++;
//   header.m_pPayload = frame;
//   header.m_PayloadLength = frameLength;
//   uint32_t length = 0;
//   if (header.Encode(packet, sizeof(packet), length)) send(packet, length);
//
// A plain value type; no shared state.
#pragma once

#include <cstdint>

class CRtpHeader {
 public:
  static constexpr uint32_t kSize = 12;

  // Version 2, payload type 8, SSRC 1, everything else 0.
  CRtpHeader() = default;

  // Writes the 12 header bytes; the caller guarantees the room.
  void WriteHeader(uint8_t* buffer) const;
  // The header followed by the payload; false when the buffer is smaller
  // than 12 + payload length.
  bool Encode(uint8_t* buffer, uint32_t bufferSize, uint32_t& length) const;
  // Fills every field from the packet; the payload points into the packet,
  // which must outlive its use (null when nothing follows the header).
  // False below 12 bytes. The version is not checked.
  bool Parse(const uint8_t* packet, uint32_t length);

  uint8_t m_Version = 2;
  bool m_Padding = false;
  bool m_Extension = false;
  uint8_t m_CsrcCount = 0;
  bool m_Marker = false;
  uint8_t m_PayloadType = 8;
  uint16_t m_SequenceNumber = 0;
  uint32_t m_Timestamp = 0;
  uint32_t m_Ssrc = 1;
  const uint8_t* m_pPayload = nullptr;
  uint32_t m_PayloadLength = 0;
};

// The payload type a vocoder goes out as; -1 for one without.
int VocoderTypeToRtpPayloadType(int vocoderType);
// The vocoder a payload type stands for; 0 for an unknown payload type. Not
// the inverse of the map above: G.729a goes out as 118 and is recognised as
// 118 and as the static type 18; both iLBC variants go out as 97, and 97
// comes back as the 30 ms one.
int RtpPayloadTypeToVocoderType(int payloadType);
