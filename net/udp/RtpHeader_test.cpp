/*
 * Checks the RTP header against literal bytes, at its length limits and through a full round trip,
 * and then the two payload type maps. The tables name or trace each case, so a failure shows which
 * row broke.
 */
#include "net/udp/RtpHeader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The packet has exactly the needed size, so Encode must both accept a buffer with no spare byte
// and report all of it as used.
Bytes Encode(const CRtpHeader& header) {
  Bytes packet(CRtpHeader::kSize + header.m_PayloadLength);
  uint32_t length = 0;
  EXPECT_TRUE(header.Encode(packet.data(), static_cast<uint32_t>(packet.size()), length));
  EXPECT_EQ(length, packet.size());
  return packet;
}

// The ordinary use: a frame goes out behind the header and comes back whole.
TEST(RtpHeaderTest, AFrameRoundTrips) {
  const Bytes frame{1, 2, 3, 4, 5};
  CRtpHeader out;
  out.m_Marker = true;
  out.m_PayloadType = 97;
  out.m_SequenceNumber = 0xBEEF;
  out.m_Timestamp = 0x01020304;
  out.m_Ssrc = 0xCAFEF00D;
  out.m_pPayload = frame.data();
  out.m_PayloadLength = 5;
  const Bytes packet = Encode(out);
  // The second byte, 0xE1, is the marker bit 0x80 with payload type 97 (0x61).
  EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 12),
            (Bytes{0x80, 0xE1, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 0xCA, 0xFE, 0xF0, 0x0D}));

  CRtpHeader in;
  ASSERT_TRUE(in.Parse(packet.data(), static_cast<uint32_t>(packet.size())));
  EXPECT_EQ(in.m_Version, 2);
  EXPECT_TRUE(in.m_Marker);
  EXPECT_EQ(in.m_PayloadType, 97);
  EXPECT_EQ(in.m_SequenceNumber, 0xBEEF);
  EXPECT_EQ(in.m_Timestamp, 0x01020304u);
  EXPECT_EQ(in.m_Ssrc, 0xCAFEF00Du);
  ASSERT_EQ(in.m_PayloadLength, 5u);
  // Comparing pointers, not bytes, proves that Parse refers to the packet and copies nothing.
  EXPECT_EQ(in.m_pPayload, packet.data() + 12);
}

TEST(RtpHeaderTest, HeaderBytes) {
  struct SCase {
    const char* name;
    void (*set)(CRtpHeader&);
    Bytes expected;
  };
  // Version 2 alone gives 0x80; both flags add 0x20 and 0x10 for 0xB0. In the last case 0x1F is
  // cut to 0x0F, and 0xFF to 0x7F, so an oversized payload type cannot set the marker.
  const SCase cases[] = {
      {"a default header", [](CRtpHeader&) {}, {0x80, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
      {"a CSRC count is written though no list follows", [](CRtpHeader& h) { h.m_CsrcCount = 3; },
       {0x83, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
      {"padding and extension flags", [](CRtpHeader& h) { h.m_Padding = h.m_Extension = true; },
       {0xB0, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
      {"fields are cut to their width", [](CRtpHeader& h) { h.m_CsrcCount = 0x1F, h.m_PayloadType = 0xFF; },
       {0x8F, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CRtpHeader header;
    c.set(header);
    // WriteHeader checks no size, so the room must be there beforehand.
    Bytes written(12);
    header.WriteHeader(written.data());
    EXPECT_EQ(written, c.expected);
  }
}

TEST(RtpHeaderTest, LengthLimits) {
  const Bytes frame(20, 0x55);
  CRtpHeader header;
  header.m_pPayload = frame.data();
  header.m_PayloadLength = 20;
  Bytes buffer(32);
  uint32_t length = 0;
  EXPECT_TRUE(header.Encode(buffer.data(), 32, length)) << "exactly 12 + payload";
  EXPECT_FALSE(header.Encode(buffer.data(), 31, length));
  // Below 12 bytes the header itself does not fit, and the room left for payload would wrap if it
  // were computed.
  EXPECT_FALSE(header.Encode(buffer.data(), 5, length));

  CRtpHeader parsed;
  EXPECT_FALSE(parsed.Parse(buffer.data(), 11));
  ASSERT_TRUE(parsed.Parse(buffer.data(), 12));
  EXPECT_EQ(parsed.m_PayloadLength, 0u);
  EXPECT_EQ(parsed.m_pPayload, nullptr);

  // Whatever follows byte 12 is payload, a CSRC count notwithstanding.
  buffer[0] = 0x83;
  ASSERT_TRUE(parsed.Parse(buffer.data(), 32));
  EXPECT_EQ(parsed.m_CsrcCount, 3);
  // A list of three CSRC entries would take 12 of these 20 bytes, yet they are all counted as
  // payload.
  EXPECT_EQ(parsed.m_PayloadLength, 20u);
}

TEST(RtpHeaderTest, PayloadTypeMaps) {
  struct SCase {
    int vocoder;
    int payloadType;
    int back;
  };
  // Vocoders 5 and 18 share payload type 97, which can only come back as one of them, 5.
  const SCase cases[] = {
      {1, 8, 1}, {2, 2, 2}, {4, 0, 4}, {5, 97, 5}, {18, 97, 5}, {16, 118, 16},
      {3, -1, 0}, {22, -1, 0}, {0, -1, 0},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.vocoder);
    EXPECT_EQ(VocoderTypeToRtpPayloadType(c.vocoder), c.payloadType);
    // -1 is no payload type, so these rows test the outgoing direction only.
    if (c.payloadType >= 0) {
      EXPECT_EQ(RtpPayloadTypeToVocoderType(c.payloadType), c.back);
    }
  }
  // The number 18 differs by direction: vocoder 18 goes out as 97, while payload type 18 comes
  // back as vocoder 16.
  EXPECT_EQ(RtpPayloadTypeToVocoderType(18), 16) << "G.729's static type";
  EXPECT_EQ(RtpPayloadTypeToVocoderType(3), 0);
  EXPECT_EQ(RtpPayloadTypeToVocoderType(127), 0);
}

}  // namespace
