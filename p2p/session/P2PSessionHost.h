// What a peer-to-peer session, a file transfer and the display-picture
// exchange need from the layers around them.
//
// IP2PSessionHost gathers the operations of the peer-to-peer facade (slots,
// direct paths, sending signalling) and of the client engine (own user name,
// the session registry by slot, the key container, folders and web
// configuration) that these classes call. The engine implements it over the
// real facade; tests put two hosts back to back in memory or over two real
// client stacks. IP2PSessionWindow receives the notifications a session
// sends to its user-interface window.
//
// Threads: every operation is called with the framework lock held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "signalling/VoipSignalingMessageV2.h"

class CP2PSession;
class ICryptKeyContainer;

namespace Zorv::Ng::TimersV2 {
class Timers;
}

// What a session notification carries to the window: the window owns it.
struct SP2PSessionNotification {
  int slotId = -1;
  uint32_t sessionType = 0;
  std::unique_ptr<CVoipSignalingMessageV2> message;  // a copy, or none
};

class IP2PSessionWindow {
 public:
  // Posts one notification; false when the window could not take it (the
  // record is then freed by the caller).
  virtual bool IP2PSessionWindow_Post(uint32_t messageId, uint32_t code,
                                      std::unique_ptr<SP2PSessionNotification>& record) = 0;

 protected:
  ~IP2PSessionWindow() = default;
};

class IP2PSessionHost {
 public:
  virtual ~IP2PSessionHost() = default;

  // ---- The peer-to-peer facade (results are the P2PResult codes) ----
  virtual uint32_t StartOutboundP2PSession(CP2PSession* owner, int& id, IEMediaInfoV2& media, int predictionMs,
                                           int testTimeoutMs) = 0;
  virtual uint32_t StartInboundP2PSession(CP2PSession* owner, const IEMediaInfoV2& callerMedia,
                                          const IEClientIdentifierV1& client, int remoteCallIndex, int& id,
                                          IEMediaInfoV2& media, int relayMode, int predictionMs,
                                          int testTimeoutMs) = 0;
  virtual bool ConnectOutboundP2PSession(int id, const IEMediaInfoV2& peerMedia, ICryptKeyContainer* cipher,
                                         int relayMode) = 0;
  virtual bool ConnectInboundP2PSession(int id, ICryptKeyContainer* cipher) = 0;
  virtual void StartTrickleMode(int id) = 0;
  virtual void StopSendingTestMessages(int id) = 0;
  virtual void EndConnection(int id) = 0;
  // The facade's listening port; false when it has none.
  virtual bool GetLocalListeningPort(uint16_t& port) = 0;
  // `bytes` begin with the 18-byte room for the transport's prefix.
  virtual bool SendSignalingMessage(uint8_t* bytes, uint32_t length, bool encrypt, int route, int id) = 0;

  // ---- The client engine ----
  virtual uint32_t GetSessionId() = 0;
  virtual std::string GetOwnUserName() = 0;
  virtual std::string GetOwnDisplayName() = 0;
  // The contact's display name, else the user name itself.
  virtual std::string GetContactDisplayName(const std::string& userName) = 0;
  virtual bool IsContact(const std::string& userName) = 0;
  virtual bool GetProductVersion(uint32_t& major, uint32_t& minor, uint32_t& build) = 0;
  // The local IPv4 address in host order; 0 when there is none.
  virtual uint32_t GetLocalIpAddress() = 0;
  // A fresh key container for one session.
  virtual std::unique_ptr<ICryptKeyContainer> CreateKeyContainer() = 0;
  // Ends the session of a slot in the engine, which gives the slot back.
  virtual void EndSession(int slot) = 0;
  virtual CP2PSession* GetP2PSession(int slot) = 0;
  virtual std::string GetCallDisplayName(int slot) = 0;
  virtual bool ReadWebConfigFlag(const std::string& key) = 0;
  // The folder of temporary transfer files; the transfer keeps it private.
  virtual std::string GetTransferFolder() = 0;
  // The folder of the contacts' pictures ("Display Pictures"); empty when unavailable.
  virtual std::string GetContactPictureFolder() = 0;
  // The logged-on user's own pictures ("My Display Pictures") and the chosen
  // one's name; empty when unavailable.
  virtual std::string GetOwnPictureFolder() = 0;
  virtual std::string GetMyDisplayPicture() = 0;
  // The timer service the session and the transfer arm their timers on.
  virtual Zorv::Ng::TimersV2::Timers& GetTimers() = 0;
};
