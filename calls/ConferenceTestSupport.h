// For tests of the conference: a facade that hands every operation on to
// another one (the call rig's), so that a test overrides only what it
// changes (the connection type, the gateway's address, how sent media is
// kept).
#pragma once

#include "calls/CallP2P.h"

namespace Zorv::Calls::Test {

// Each method hands its arguments to the inner object and returns that object's result, so a
// derived class overrides just the operations it wants to change. An override is seen only by
// callers that go through this facade: when the inner object calls one of its own methods, it does
// not come back here.
class CForwardingCallP2P : public ICallP2P {
 public:
  // The inner object is borrowed, not owned, so no operation may be called on the facade once that
  // object is gone.
  explicit CForwardingCallP2P(ICallP2P& inner) : inner_(inner) {}

  uint32_t GetConnectionType() override { return inner_.GetConnectionType(); }
  // The id and media are passed on by reference, so what the inner object writes lands directly in
  // the caller's variables. The owner pointer also goes through unchanged, so the inner object
  // gets the call's own reference and not one of the facade's.
  bool StartOutboundPSTNSession(CP2PReference* owner, int& id, SMediaDescription& media) override {
    return inner_.StartOutboundPSTNSession(owner, id, media);
  }
  bool StartInboundPSTNSession(CP2PReference* owner, int serverCallId, int& id, SMediaDescription& media) override {
    return inner_.StartInboundPSTNSession(owner, serverCallId, id, media);
  }
  bool ConnectPSTNSession(int id, const SMediaDescription& gateway, const sockaddr_in* relay, int32_t encryption,
                          ICryptKeyContainer* cipher, IMediaEncryptionContext* context) override {
    return inner_.ConnectPSTNSession(id, gateway, relay, encryption, cipher, context);
  }
  bool ModifyPSTNSession(int id, const SMediaDescription& gateway, const sockaddr_in* relay, int32_t encryption,
                         ICryptKeyContainer* cipher, IMediaEncryptionContext* context) override {
    return inner_.ModifyPSTNSession(id, gateway, relay, encryption, cipher, context);
  }
  void DisconnectPSTNSession(int id) override { inner_.DisconnectPSTNSession(id); }
  void StopSendingTestMessages(int id) override { inner_.StopSendingTestMessages(id); }
  // The frame pointer is passed on without a copy; an override that alters the bytes alters the
  // caller's buffer.
  bool SendMediaMessage(int id, uint16_t sequence, uint32_t timestamp, uint8_t* frame, uint32_t length) override {
    return inner_.SendMediaMessage(id, sequence, timestamp, frame, length);
  }
  bool GetPSTNGatewayAddress(int id, sockaddr_in& address) override {
    return inner_.GetPSTNGatewayAddress(id, address);
  }
  uint32_t StartOutboundP2PSession(CP2PReference* owner, int& id, SMediaDescription& media,
                                   uint32_t predictionTimeoutMs, int32_t testTimeoutMs) override {
    return inner_.StartOutboundP2PSession(owner, id, media, predictionTimeoutMs, testTimeoutMs);
  }
  // Several neighbouring parameters share an integer type, so swapping two of them in the
  // forwarded call would still compile. Keep the order equal to the signature above it.
  uint32_t StartInboundP2PSession(CP2PReference* owner, const SMediaDescription& caller, uint32_t connectionServerId,
                                  uint32_t sessionId, int32_t remoteCallIndex, int& id, SMediaDescription& media,
                                  int32_t relayMode, const uint8_t* relay, uint32_t predictionTimeoutMs,
                                  int32_t testTimeoutMs) override {
    return inner_.StartInboundP2PSession(owner, caller, connectionServerId, sessionId, remoteCallIndex, id, media,
                                         relayMode, relay, predictionTimeoutMs, testTimeoutMs);
  }
  bool ConnectOutboundP2PSession(int id, const SMediaDescription& peer, ICryptKeyContainer* cipher, int32_t relayMode,
                                 const uint8_t* relay) override {
    return inner_.ConnectOutboundP2PSession(id, peer, cipher, relayMode, relay);
  }
  bool ConnectInboundP2PSession(int id, ICryptKeyContainer* cipher) override {
    return inner_.ConnectInboundP2PSession(id, cipher);
  }
  void StartTrickleMode(int id) override { inner_.StartTrickleMode(id); }
  bool ChangeMediaCodec(int id, uint32_t codec) override { return inner_.ChangeMediaCodec(id, codec); }
  bool ConvertP2PCallToPSTNCall(int id, SMediaDescription& media) override {
    return inner_.ConvertP2PCallToPSTNCall(id, media);
  }

 private:
  // Private, so a derived class reaches the inner object through the base methods, for example
  // CForwardingCallP2P::SendMediaMessage.
  ICallP2P& inner_;
};

}  // namespace Zorv::Calls::Test
