/*
 * Checks the bearer message by encoding it, decoding it into another instance and reading its
 * dump. Literal bytes fix the wire layout, round trips show that values keep their width and sign,
 * and literal dumps fix names, order and masking. Encoded, Decode and Record come from the shared
 * test support.
 */
#include "messaging/AdditionalCallControlVoipBearerMessage.h"

#include <gtest/gtest.h>

#include <string>

#include "messaging/CodecTestSupport.h"

namespace Zorv::Ng::Messaging::Test {
namespace {

TEST(AdditionalCallControlVoipBearerMessageTest, AnIceCandidateRecordHasTheWrittenBytes) {
  CAdditionalCallControlVoipBearerMessage message;
  // Asking for element 0 of an empty array adds it, as the element count of 1 in the expected
  // bytes shows.
  auto& candidate = message.m_aIceCandidate.GetElement(0);
  candidate.cIPAddress.SetText("10.0.0.1");
  candidate.uiPort.Set(5004);
  candidate.uiPriority.Set(100);
  candidate.eCandidateType.Set(CAdditionalCallControlVoipBearerMessage::CIceCandidate::kRTP);
  EXPECT_EQ(Encoded(message), Record("IceCandidate", {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x11, 0x01, 0x0A, 0x00,
                                                      0x00, 0x01, 0x00, 0x00, 0x13, 0x8C, 0x00, 0x00, 0x00, 0x64, 0x00,
                                                      0x00, 0x00, 0x01}));
  EXPECT_EQ(message.Dump(),
            "IceCandidate (array[1]):\n  Element[0]:\n    cIPAddress   = 10.0.0.1\n    uiPort       = 5004\n"
            "    uiPriority   = 100\n    eCandidateType= RTP (1)");
}

TEST(AdditionalCallControlVoipBearerMessageTest, PayloadFieldsKeepTheirWidthsAndSigns) {
  // The counter is an int because a uint8_t would wrap at 255 and the loop would never end. Values
  // from 128 up would come back negative if the field were signed.
  for (int payloadType = 0; payloadType <= 255; ++payloadType) {
    CAdditionalCallControlVoipBearerMessage message;
    auto& payload = message.m_aPayLoadInfo.GetElement(0);
    payload.eCodec.Set(Zorv::Codecs::kOpus);
    payload.btPayloadType.Set(uint8_t(payloadType));
    payload.iDataRate.Set(-64000);
    // Read as a signed number this would be -16, so it shows that the field is unsigned; the
    // negative data rate shows the opposite for its neighbour.
    payload.eFrameSize.Set(0xFFFFFFF0u);
    CAdditionalCallControlVoipBearerMessage decoded;
    ASSERT_TRUE(Decode(decoded, Encoded(message)));
    const auto& received = decoded.m_aPayLoadInfo.GetElement(0);
    ASSERT_EQ(received.btPayloadType.Get(), payloadType);
    ASSERT_EQ(received.iDataRate.Get(), -64000);
    ASSERT_EQ(received.eFrameSize.Get(), 0xFFFFFFF0u);
  }
  CAdditionalCallControlVoipBearerMessage message;
  message.m_aPayLoadInfo.GetElement(0).eCodec.Set(Zorv::Codecs::kOpus);
  message.m_aPayLoadInfo.GetElement(1).eCodec.Set(Zorv::Codecs::kUnknownCodec);
  const std::string dump = message.Dump();
  // The match includes the line end, so nothing may follow the number in parentheses.
  EXPECT_NE(dump.find("eCodec       = OPUS (30)\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("eCodec       = Unknown (0)\n"), std::string::npos) << dump;
}

TEST(AdditionalCallControlVoipBearerMessageTest, KeyingMaterialDumpsAsLengthsAndIcePasswordsAreMasked) {
  CAdditionalCallControlVoipBearerMessage message;
  message.m_cEncryption.SetPresent(true);
  const uint8_t salt[] = {1, 2, 3};
  // Only the second of the two salts that share a name is set, so the length 3 in the second line
  // shows that the two are kept apart and in order.
  message.m_cEncryption.cIngressMasterSalt2.Set(salt, 3, true);
  message.m_cStunInfo.SetPresent(true);
  message.m_cStunInfo.sLocalUFrag.Set("frag");
  message.m_cStunInfo.sLocalPassword.Set("ice-pass-1");
  message.m_cStunInfo.sRemotePassword.Set("ice-pass-2");
  // Binary fields show their length and never their bytes. Each password appears as five stars
  // although it has ten characters, so the dump does not give away the length either.
  EXPECT_EQ(message.Dump(),
            "Encryption:\n  eAuthenticationType= None (0)\n  IngressMasterSalt  , length  0\n"
            "  IngressMasterSalt  , length  3\n  EgressMasterSalt   , length  0\n  EgressMasterSalt   , length  0\n"
            "StunInfo:\n  sLocalUFrag    = \"frag\"\n  sRemoteUFrag   = \"\"\n  sLocalPassword  (secret)= *****\n"
            "  sRemotePassword (secret)= *****");
  // Masking leaves the wire alone.
  CAdditionalCallControlVoipBearerMessage decoded;
  ASSERT_TRUE(Decode(decoded, Encoded(message)));
  EXPECT_EQ(decoded.m_cStunInfo.sRemotePassword.Get(), "ice-pass-2");
}

TEST(AdditionalCallControlVoipBearerMessageTest, AMediaAddressWithoutEndPointsSendsTheArrayAsAbsent) {
  CAdditionalCallControlVoipBearerMessage message;
  message.m_cMediaAddress.SetPresent(true);
  message.m_cMediaAddress.cIPAddress.SetText("192.168.1.2");
  message.m_cMediaAddress.uiPort.Set(4000);
  // Five address bytes, port 4000 in four bytes, and a single 0 in place of the empty array.
  const Bytes wire = Record("MediaAddress", Concat({{1, 192, 168, 1, 2}, Be32(4000), {0}}));
  EXPECT_EQ(Encoded(message), wire);
  message.m_cMediaAddress.aMediaEndPoints.GetElement(0).uiPort.Set(4002);
  CAdditionalCallControlVoipBearerMessage decoded;
  ASSERT_TRUE(Decode(decoded, Encoded(message)));
  EXPECT_EQ(decoded.m_cMediaAddress.aMediaEndPoints.GetCount(), 1u);
  // Decodes into the same object on purpose: it still holds one end point from the decode before,
  // and the absent array must remove it.
  ASSERT_TRUE(Decode(decoded, wire));
  EXPECT_EQ(decoded.m_cMediaAddress.aMediaEndPoints.GetCount(), 0u);
}

}  // namespace
}  // namespace Zorv::Ng::Messaging::Test
