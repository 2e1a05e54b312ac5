// The peer-to-peer facade as a call uses it. Only this file sees the
// facade's media record; the call hands the neutral one.
#include <utility>

#include "calls/CallP2P.h"
#include "p2p/facade/P2PInterface.h"
#include "p2p/session/FacadeBridge.h"

namespace Zorv::Calls {
namespace {

IEMediaInfoV2 ToFacade(const SMediaDescription& d) {
  IEMediaInfoV2 m;
  m.eInternetConnectionType = d.natType;
  m.privateAddress = d.privateAddress;
  m.privatePort = d.privatePort;
  m.publicAddress = d.publicAddress;
  m.publicPort = d.publicPort;
  m.ePublicPortInfoType = d.portInfo;
  m.uiNrOfPublicPorts = d.portCount;
  m.iPublicPortStep = d.portStep;
  m.uiStreamId = d.streamId;
  m.validCodecs = d.validCodecs;
  for (int i = 0; i < 5; ++i) m.codecs[i] = static_cast<uint32_t>(d.codecs[i]);
  m.encryption = d.encryption;
  m.bZorvCustom1 = d.custom1;
  m.bZorvCustom2 = d.custom2;
  m.bZorvCustom3 = d.custom3;
  m.bRtp = d.rtp;
  return m;
}

SMediaDescription FromFacade(const IEMediaInfoV2& m) {
  SMediaDescription d;
  d.natType = m.eInternetConnectionType;
  d.privateAddress = m.privateAddress;
  d.privatePort = m.privatePort;
  d.publicAddress = m.publicAddress;
  d.publicPort = m.publicPort;
  d.portInfo = m.ePublicPortInfoType;
  d.portCount = m.uiNrOfPublicPorts;
  d.portStep = m.iPublicPortStep;
  d.streamId = m.uiStreamId;
  d.validCodecs = m.validCodecs;
  for (int i = 0; i < 5; ++i) d.codecs[i] = static_cast<int32_t>(m.codecs[i]);
  d.encryption = m.encryption != 0;
  d.custom1 = m.bZorvCustom1 != 0;
  d.custom2 = m.bZorvCustom2 != 0;
  d.custom3 = m.bZorvCustom3 != 0;
  d.rtp = m.bRtp != 0;
  return d;
}

class CCallP2PFacade final : public ICallP2P {
 public:
  explicit CCallP2PFacade(CP2PInterface* facade) : facade_(facade) {}

  uint32_t GetConnectionType() override { return Facade().GetConnectionType(); }
  bool StartOutboundPSTNSession(CP2PReference* owner, int& id, SMediaDescription& media) override {
    IEMediaInfoV2 own = ToFacade(media);
    const bool ok = Facade().StartOutboundPSTNSession(owner, id, own);
    media = FromFacade(own);
    return ok;
  }
  bool StartInboundPSTNSession(CP2PReference* owner, int serverCallId, int& id, SMediaDescription& media) override {
    IEMediaInfoV2 own = ToFacade(media);
    const bool ok = Facade().StartInboundPSTNSession(owner, serverCallId, id, own);
    media = FromFacade(own);
    return ok;
  }
  bool ConnectPSTNSession(int id, const SMediaDescription& gateway, const sockaddr_in* relay, int32_t encryption,
                          ICryptKeyContainer* cipher, IMediaEncryptionContext* context) override {
    return Facade().ConnectPSTNSession(id, ToFacade(gateway), relay, encryption, cipher, context);
  }
  bool ModifyPSTNSession(int id, const SMediaDescription& gateway, const sockaddr_in* relay, int32_t encryption,
                         ICryptKeyContainer* cipher, IMediaEncryptionContext* context) override {
    return Facade().ModifyPSTNSession(id, ToFacade(gateway), relay, encryption, cipher, context);
  }
  void DisconnectPSTNSession(int id) override {
    if (id >= 0) Facade().DisconnectPSTNSession(id);
  }
  void StopSendingTestMessages(int id) override {
    if (id >= 0) Facade().StopSendingTestMessages(id);
  }
  bool SendMediaMessage(int id, uint16_t sequence, uint32_t timestamp, uint8_t* frame, uint32_t length) override {
    return Facade().SendMediaMessage(id, sequence, timestamp, frame, length);
  }

 private:
  CP2PInterface& Facade() { return facade_ != nullptr ? *facade_ : CP2PInterface::GetInstance(); }
  CP2PInterface* facade_;
};

}  // namespace

std::unique_ptr<ICallP2P> MakeCallP2PFacade(CP2PInterface* facade) {
  return std::make_unique<CCallP2PFacade>(facade);
}

}  // namespace Zorv::Calls
