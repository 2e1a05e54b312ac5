// The peer-to-peer facade as a call uses it. Only this file sees the
// facade's media record; the call hands the neutral one.
#include <utility>

#include "calls/CallP2P.h"
#include "p2p/facade/P2PInterface.h"
#include "p2p/session/FacadeMediaInfo.h"

namespace Zorv::Calls {
namespace {

// Passes a call's requests on to CP2PInterface and translates the media description at the border.
// The two starts convert it on the way in and back again on the way out, since the facade fills in
// the record it is given; connect and modify convert it one way. Requests reach the facade through
// Facade(), which picks the one given at construction or the process-wide one. The object keeps no
// call state, so a call must hold on to its own slot id.
class CCallP2PFacade final : public ICallP2P {
 public:
  explicit CCallP2PFacade(CP2PInterface* facade) : facade_(facade) {}

  uint32_t GetConnectionType() override { return Facade().GetConnectionType(); }
  bool StartOutboundPSTNSession(CP2PReference* owner, int& id, SMediaDescription& media) override {
    IEMediaInfoV2 own = ToFacadeMediaInfo(media);
    const bool ok = Facade().StartOutboundPSTNSession(owner, id, own);
    // Copied back whether or not the start succeeded, so the caller's record may change on failure
    // too.
    media = FromFacadeMediaInfo(own);
    return ok;
  }
  bool StartInboundPSTNSession(CP2PReference* owner, int serverCallId, int& id, SMediaDescription& media) override {
    IEMediaInfoV2 own = ToFacadeMediaInfo(media);
    const bool ok = Facade().StartInboundPSTNSession(owner, serverCallId, id, own);
    media = FromFacadeMediaInfo(own);
    return ok;
  }
  bool ConnectPSTNSession(int id, const SMediaDescription& gateway, const sockaddr_in* relay, int32_t encryption,
                          ICryptKeyContainer* cipher, IMediaEncryptionContext* context) override {
    return Facade().ConnectPSTNSession(id, ToFacadeMediaInfo(gateway), relay, encryption, cipher, context);
  }
  bool ModifyPSTNSession(int id, const SMediaDescription& gateway, const sockaddr_in* relay, int32_t encryption,
                         ICryptKeyContainer* cipher, IMediaEncryptionContext* context) override {
    return Facade().ModifyPSTNSession(id, ToFacadeMediaInfo(gateway), relay, encryption, cipher, context);
  }
  void DisconnectPSTNSession(int id) override {
    // A call without a slot has the id -1; such an id stops here and does not reach the facade.
    if (id >= 0) Facade().DisconnectPSTNSession(id);
  }
  void StopSendingTestMessages(int id) override {
    if (id >= 0) Facade().StopSendingTestMessages(id);
  }
  bool SendMediaMessage(int id, uint16_t sequence, uint32_t timestamp, uint8_t* frame, uint32_t length) override {
    return Facade().SendMediaMessage(id, sequence, timestamp, frame, length);
  }
  bool GetPSTNGatewayAddress(int id, sockaddr_in& address) override {
    // A negative id answers false and leaves the address untouched.
    return id >= 0 && Facade().GetPSTNGatewayAddress(id, address);
  }

 private:
  // Looked up at each use, so making the wrapper does not yet touch the process-wide instance.
  CP2PInterface& Facade() { return facade_ != nullptr ? *facade_ : CP2PInterface::GetInstance(); }
  CP2PInterface* facade_;
};

}  // namespace

int ProtectMediaPayload(IMediaEncryptionContext& context, uint8_t* payload, uint32_t length, uint16_t sequence,
                        uint32_t ssrc) {
  return context.Protect(payload, length, sequence, ssrc);
}

int UnprotectMediaPayload(IMediaEncryptionContext& context, uint8_t* payload, uint32_t length, uint16_t sequence,
                          uint32_t ssrc) {
  return context.Unprotect(payload, length, sequence, ssrc);
}

// The caller owns the wrapper but not the facade behind it, which has to outlive it.
std::unique_ptr<ICallP2P> MakeCallP2PFacade(CP2PInterface* facade) {
  return std::make_unique<CCallP2PFacade>(facade);
}

}  // namespace Zorv::Calls
