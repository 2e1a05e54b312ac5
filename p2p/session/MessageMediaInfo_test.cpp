// The message's media information through the bridge's neutral record:
// what the engine's session host and the tests' hosts hand the bridge.
#include "p2p/session/MessageMediaInfo.h"

#include <gtest/gtest.h>

namespace {

// Nothing may be lost on the way there and back.
TEST(MessageMediaInfo, SurvivesTheWayThroughTheNeutralRecord) {
  IEMediaInfoV2 media;
  media.eInternetConnectionType = static_cast<LegacyEnums::ENatType>(7);
  media.tPrivateAddress = {0x0a000001, 5004};
  media.tPublicAddress = {0xc6336407, 20000};
  media.ePublicPortInfoType = static_cast<LegacyEnums::EPublicPortInfoType>(3);
  media.uiNrOfPublicPorts = 20;
  media.iPublicPortStep = -2;
  media.uiStreamId = 99;
  media.tCodecs.ValidCodecs = 3;
  media.tCodecs.Codecs = {9, 10, 3, 0, 0};
  media.Encryption = true;
  media.tMediaEncapsulation = {true, false, true, false};
  const IEMediaInfoV2 back = FromNeutralMedia(ToNeutralMedia(media));
  EXPECT_EQ(back.eInternetConnectionType, media.eInternetConnectionType);
  EXPECT_EQ(back.tPrivateAddress, media.tPrivateAddress);
  EXPECT_EQ(back.tPublicAddress, media.tPublicAddress);
  EXPECT_EQ(back.ePublicPortInfoType, media.ePublicPortInfoType);
  EXPECT_EQ(back.uiNrOfPublicPorts, media.uiNrOfPublicPorts);
  EXPECT_EQ(back.iPublicPortStep, media.iPublicPortStep);
  EXPECT_EQ(back.uiStreamId, media.uiStreamId);
  EXPECT_EQ(back.tCodecs.ValidCodecs, media.tCodecs.ValidCodecs);
  EXPECT_EQ(back.tCodecs.Codecs, media.tCodecs.Codecs);
  EXPECT_EQ(back.Encryption, media.Encryption);
  EXPECT_EQ(back.tMediaEncapsulation.bZorvCustom1, true);
  EXPECT_EQ(back.tMediaEncapsulation.bZorvCustom3, true);
  EXPECT_EQ(back.tMediaEncapsulation.bRtp, false);
}

}  // namespace
