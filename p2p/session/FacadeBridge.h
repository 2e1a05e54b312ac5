// The peer-to-peer facade as the session host sees it.
//
// The facade's media description and the legacy message's are two records
// of the same name in two layers, so no file may see both: CFacadeBridge
// (its own file, with the facade's) speaks to the facade and hands the
// session host (with the message's) a neutral SMediaDescription. It is also
// the engine the facade reports to: signalling, test messages and call
// set-up results of the slots go to IFacadeBridgeEvents.
//
// Threads: called with the framework lock held; reports come with it held.
#pragma once

#include <cstdint>
#include <memory>

class CP2PInterface;
class CP2PReference;
class ICryptKeyContainer;

struct SMediaDescription {
  uint32_t natType = 0;
  uint32_t privateAddress = 0;  // host order
  uint32_t privatePort = 0;
  uint32_t publicAddress = 0;  // host order
  uint32_t publicPort = 0;
  uint32_t portInfo = 0;
  uint32_t portCount = 0;
  int32_t portStep = 0;
  uint32_t streamId = 0;
  uint32_t validCodecs = 0;
  int32_t codecs[5] = {};
  bool encryption = false;
  bool custom1 = false, custom2 = false, custom3 = false, rtp = false;
};

class IFacadeBridgeEvents {
 public:
  // A legacy message from a slot's peer or (call id -1) the connection
  // server, from its flags byte on.
  virtual void FacadeBridge_Signalling(int callId, const uint8_t* bytes, uint32_t length) = 0;
  virtual void FacadeBridge_TestMessage(int callId) = 0;
  virtual void FacadeBridge_CallSetup(uint32_t code, int callId, const SMediaDescription& media) = 0;

 protected:
  ~IFacadeBridgeEvents() = default;
};

class CFacadeBridge {
 public:
  CFacadeBridge(CP2PInterface& facade, IFacadeBridgeEvents& events);
  ~CFacadeBridge();
  CFacadeBridge(const CFacadeBridge&) = delete;
  CFacadeBridge& operator=(const CFacadeBridge&) = delete;

  // The engine that Init gives the facade.
  bool InitFacade(const char* domain, uint32_t connectionType);

  uint32_t StartOutbound(CP2PReference* owner, int& id, SMediaDescription& media, int predictionMs, int testMs);
  uint32_t StartInbound(CP2PReference* owner, const SMediaDescription& caller, uint32_t serverId, uint32_t sessionId,
                        int remoteCallIndex, int& id, SMediaDescription& media, int relayMode, int predictionMs,
                        int testMs);
  bool ConnectOutbound(int id, const SMediaDescription& peer, ICryptKeyContainer* cipher, int relayMode);
  bool ConnectInbound(int id, ICryptKeyContainer* cipher);
  void StartTrickleMode(int id);
  void StopSendingTestMessages(int id);
  void EndConnection(int id);
  void EndSession(int id);
  bool GetLocalListeningPort(uint16_t& port);
  bool SendSignalingMessage(uint8_t* bytes, uint32_t length, bool encrypt, int route, int id);
  // The local address (host order), 0 when none.
  uint32_t GetIpAddress();

 private:
  class CEngine;
  CP2PInterface& facade_;
  std::unique_ptr<CEngine> engine_;
};
