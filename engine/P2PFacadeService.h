// The engine's view of the peer-to-peer layer (IKernelP2P) over the real
// facade, its connection object and its NAT detection, and the engine's
// answers to what that layer asks of it: the facade's engine callbacks
// (IP2PEngine), passed on to the kernel as neutral records, and the DNS
// lookups of the NAT detection's V-Stun server, through a client DNS
// interface of its own.
//
//   CP2PFacadeService p2p;                    // the process-wide facade
//   kernelServices.p2p = &p2p;
//
// The facade's records share names with the signalling message's, so this
// header names none of them; only its source file sees the facade.
//
// Threads: as the facade's. The kernel calls with the framework lock held;
// the callbacks come with it held.
#pragma once

#include <memory>

#include "engine/KernelServices.h"

class CP2PInterface;
class CP2PConnection;
class CP2PDetection;

namespace Zorv::Engine {

class CP2PFacadeService final : public IKernelP2P {
 public:
  struct SParts {
    CP2PInterface* facade = nullptr;          // nullptr: the process-wide facade
    CP2PConnection* connection = nullptr;     // nullptr: the process-wide connection
    CP2PDetection* detection = nullptr;       // nullptr: the process-wide NAT detection
    // False: the detection keeps the DNS it has (a test names its V-Stun
    // server itself).
    bool vstunLookups = true;
  };
  CP2PFacadeService();
  explicit CP2PFacadeService(const SParts& parts);
  ~CP2PFacadeService() override;
  CP2PFacadeService(const CP2PFacadeService&) = delete;
  CP2PFacadeService& operator=(const CP2PFacadeService&) = delete;

  CP2PInterface& Facade();
  CP2PConnection& Connection();
  CP2PDetection& Detection();

  bool Init(const std::string& domain, IKernelP2PEvents* events) override;
  void Shutdown() override;
  uint32_t GetConnectionType() override;
  void SetConnectionType(uint32_t type) override;
  bool SetConnectionServerAddress(const sockaddr_in& address, const std::string& userName,
                                  const std::string& proxyUser, const std::string& proxyPassword) override;
  void SetConnectionServerEncryption(ICryptKeyContainer* cipher) override;
  void SetLocalListeningPort(int port) override;
  bool GetLocalListeningPort(uint16_t& port) override;
  void SwitchUdpSockets() override;
  void StartHeartbeatDetection(uint32_t intervalMs) override;
  void StopHeartbeatDetection() override;
  bool IsHeartbeatDetectionRunning() override;
  bool IsAnyHeartbeatReceived() override;
  void EndSession(int slot, bool closeFlag, bool connectionOnly) override;
  int GetClaimedCount() override;
  CP2PReference* GetReference(int slot) override;
  int FindSlotByServerCallId(uint32_t callId) override;
  int FindSlotByPeer(uint32_t connectionServerId, uint32_t sessionId, uint32_t callId) override;
  bool SendSignalingMessage(uint8_t* buffer, uint32_t length, bool encipher, int32_t& route, int slot) override;
  void IncreaseConnectSequenceNumber() override;
  void ResetForReconnect() override;
  bool GetNatResult(std::string& address, uint32_t& port, uint32_t& natType) override;
  bool IsUsingProxy(sockaddr_in& proxy) override;

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::Engine
