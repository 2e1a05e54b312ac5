// CKernelSessionHost: what the peer-to-peer sessions, file transfers and
// picture exchanges the engine starts are given (IP2PSessionHost): the
// facade's slots and sending through CFacadeBridge, and the engine's own
// answers (session id, own names, the key container of a session, folders,
// web-configuration flags, the timer service). The engine hands it to every
// CP2PSession it makes; sessions register in it by slot.
//
// A contact's display name and whether a user is a contact come from the
// engine's contact store (users of the service).
//
// Threads: every operation with the framework lock held, as the sessions
// call.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/KernelServices.h"
#include "p2p/session/FacadeBridge.h"
#include "p2p/session/P2PSessionHost.h"

class CP2PInterface;

namespace Zorv::Engine {

class CKernel;

class CKernelSessionHost final : public IP2PSessionHost {
 public:
  CKernelSessionHost(CKernel& kernel, CP2PInterface& facade, ILoginCredentials& credentials, IKernelHost& host,
                     Ng::TimersV2::Timers& timers, std::string keyFolder = {});
  ~CKernelSessionHost() override;
  // Where the name of the user's own display picture comes from (the
  // picture a contact that asks for it is sent); none: no picture.
  void SetClientSettings(IClientSettings* settings) { settings_ = settings; }

  uint32_t StartOutboundP2PSession(CP2PSession* owner, int& id, IEMediaInfoV2& media, int predictionMs,
                                   int testTimeoutMs) override;
  uint32_t StartInboundP2PSession(CP2PSession* owner, const IEMediaInfoV2& callerMedia,
                                  const IEClientIdentifierV1& client, int remoteCallIndex, int& id,
                                  IEMediaInfoV2& media, int relayMode, int predictionMs, int testTimeoutMs) override;
  bool ConnectOutboundP2PSession(int id, const IEMediaInfoV2& peerMedia, ICryptKeyContainer* cipher,
                                 int relayMode) override;
  bool ConnectInboundP2PSession(int id, ICryptKeyContainer* cipher) override;
  void StartTrickleMode(int id) override;
  void StopSendingTestMessages(int id) override;
  void EndConnection(int id) override;
  bool GetLocalListeningPort(uint16_t& port) override;
  bool SendSignalingMessage(uint8_t* bytes, uint32_t length, bool encrypt, int route, int id) override;
  uint32_t GetSessionId() override;
  std::string GetOwnUserName() override;
  std::string GetOwnDisplayName() override;
  std::string GetContactDisplayName(const std::string& userName) override;
  bool IsContact(const std::string& userName) override;
  bool GetProductVersion(uint32_t& major, uint32_t& minor, uint32_t& build) override;
  uint32_t GetLocalIpAddress() override;
  std::unique_ptr<ICryptKeyContainer> CreateKeyContainer() override;
  void EndSession(int slot) override;
  CP2PSession* GetP2PSession(int slot) override;
  std::string GetCallDisplayName(int slot) override;
  bool ReadWebConfigFlag(const std::string& key) override;
  std::string GetTransferFolder() override;
  std::string GetContactPictureFolder() override;
  std::string GetOwnPictureFolder() override;
  std::string GetMyDisplayPicture() override;
  Ng::TimersV2::Timers& GetTimers() override;

  // A session the engine made outside the starts above (an inbound one
  // that holds its slot already).
  void AddSession(int slot, CP2PSession* session) { sessions_[slot] = session; }

 private:
  class CNoEvents final : public IFacadeBridgeEvents {
   public:
    void FacadeBridge_Signalling(int, const uint8_t*, uint32_t) override {}
    void FacadeBridge_TestMessage(int) override {}
    void FacadeBridge_CallSetup(uint32_t, int, const SMediaDescription&) override {}
  };

  CKernel& kernel_;
  CNoEvents noEvents_;
  CFacadeBridge bridge_;
  ILoginCredentials& credentials_;
  IKernelHost& host_;
  Ng::TimersV2::Timers& timers_;
  std::string keyFolder_;
  IClientSettings* settings_ = nullptr;
  std::map<int, CP2PSession*> sessions_;
};

}  // namespace Zorv::Engine
