#include "p2p/session/MessageMediaInfo.h"

SMediaDescription ToNeutralMedia(const IEMediaInfoV2& m) {
  SMediaDescription d;
  d.natType = m.eInternetConnectionType;
  d.privateAddress = m.tPrivateAddress.address;
  d.privatePort = m.tPrivateAddress.port;
  d.publicAddress = m.tPublicAddress.address;
  d.publicPort = m.tPublicAddress.port;
  d.portInfo = m.ePublicPortInfoType;
  d.portCount = m.uiNrOfPublicPorts;
  d.portStep = m.iPublicPortStep;
  d.streamId = m.uiStreamId;
  d.validCodecs = m.tCodecs.ValidCodecs;
  for (int i = 0; i < 5; ++i) d.codecs[i] = m.tCodecs.Codecs[i];
  d.encryption = m.Encryption;
  d.custom1 = m.tMediaEncapsulation.bZorvCustom1;
  d.custom2 = m.tMediaEncapsulation.bZorvCustom2;
  d.custom3 = m.tMediaEncapsulation.bZorvCustom3;
  d.rtp = m.tMediaEncapsulation.bRtp;
  return d;
}

IEMediaInfoV2 FromNeutralMedia(const SMediaDescription& d) {
  IEMediaInfoV2 m;
  m.eInternetConnectionType = static_cast<LegacyEnums::ENatType>(d.natType);
  m.tPrivateAddress = {d.privateAddress, d.privatePort};
  m.tPublicAddress = {d.publicAddress, d.publicPort};
  m.ePublicPortInfoType = static_cast<LegacyEnums::EPublicPortInfoType>(d.portInfo);
  m.uiNrOfPublicPorts = d.portCount;
  m.iPublicPortStep = d.portStep;
  m.uiStreamId = d.streamId;
  m.tCodecs.ValidCodecs = static_cast<uint8_t>(d.validCodecs);
  for (int i = 0; i < 5; ++i) m.tCodecs.Codecs[i] = static_cast<int16_t>(d.codecs[i]);
  m.Encryption = d.encryption;
  m.tMediaEncapsulation = {d.custom1, d.custom2, d.custom3, d.rtp};
  return m;
}
