// What the engine (CKernel) needs of the layers below it and of the program
// around it, each behind a small interface:
//
//   IKernelP2P            the peer-to-peer facade (CP2PInterface) and its connection
//   IKernelDns            the client DNS interface (CDnsInterface)
//   IKernelInternetTest   the internet-reachability test (CInternetTest)
//   IKernelVtp            the VTP facade (Vtp::CVtp) and its connection-server session
//   IKernelWebConfig      the web configuration
//   IKernelKeyContainer   the key container of the account's connection
//   IClientSettings       the user's client settings
//   ILoginCredentials     the account's name and password
//   IKernelHost           the program: random numbers, the keyboard, the
//                         network adapter, reports, version and language
//   IKernelTimerThread    the engine's own timer thread
//   IKernelConferenceFactory  the calls' local conference (calls/ lies above)
//
// The production objects come from CKernelAssembly (KernelAssembly.h), which
// builds them over the real layers; tests give recording fakes
// (KernelTestSupport.h). The peer-to-peer facade's records clash with the
// signalling message's, so IKernelP2P speaks in neutral records and the
// facade's own types stay behind it.
//
// Threads: the engine calls every interface with the framework lock held,
// except the Init, Exit and Shutdown operations, which it calls without.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/bus/NotificationBus.h"
#include "engine/keys/KernelKeyContainer.h"
#include "engine/webconfig/WebConfig.h"
#include "p2p/CryptKeyContainer.h"

class CP2PReference;
class IP2PSessionHost;
struct SMediaDescription;

namespace Zorv::Platform {
class IClock;
}
namespace Zorv::Ng {
class IInternetTest;
namespace TimersV2 {
class Timers;
}
}  // namespace Zorv::Ng
namespace Vtp {
class IVtp;
namespace ConnectionServerSession {
class IConnectionServerSession;
}
}  // namespace Vtp

namespace Zorv::Engine {

class CCommandLine;
class IKernelConferenceFactory;

// A connection report of the peer-to-peer layer.
struct SP2PConnectionReport {
  static constexpr uint32_t kLink = 0;          // the link itself
  static constexpr uint32_t kSegmentation = 1;  // the segmentation and retransmission layer
  uint32_t layer = kLink;
  uint32_t code = 0;      // 0 up, 3 failed, 8 closed or given up
  bool https = false;     // the link that closed was the TCP ("HTTPS") link
  int32_t slot = -1;      // 64 the connection server, 0 to 63 a call
  uint32_t reason = 0;    // the segmentation layer's reason
};

// What the peer-to-peer layer reports to the engine.
class IKernelP2PEvents {
 public:
  virtual void P2PConnectionCallBack(const SP2PConnectionReport& report) = 0;
  // kind 0 signalling, 64 media, 128 test message; slot -1 the connection server.
  virtual void ClassP2PCallBack(uint32_t kind, int slot, const uint8_t* bytes, uint32_t length, bool p2p,
                                uint16_t sequence, bool isNg) = 0;
  // `media`: the slot's other side as the facade holds it.
  virtual void P2PCallSetupCallback(uint32_t code, int slot, const SMediaDescription& media) = 0;
  virtual void P2PNatDetectionCallback(uint32_t code) = 0;
  virtual void P2PHeartbeatDeterminationCallBack(uint32_t kind, uint32_t intervalMs) = 0;

 protected:
  ~IKernelP2PEvents() = default;
};

class IKernelP2P {
 public:
  virtual ~IKernelP2P() = default;
  virtual bool Init(const std::string& domain, IKernelP2PEvents* events) = 0;
  virtual void Shutdown() = 0;
  virtual uint32_t GetConnectionType() = 0;
  virtual void SetConnectionType(uint32_t type) = 0;
  virtual bool SetConnectionServerAddress(const sockaddr_in& address, const std::string& userName,
                                          const std::string& proxyUser, const std::string& proxyPassword) = 0;
  virtual void SetConnectionServerEncryption(ICryptKeyContainer* cipher) = 0;
  virtual void SetLocalListeningPort(int port) = 0;
  virtual bool GetLocalListeningPort(uint16_t& port) = 0;
  virtual void SwitchUdpSockets() = 0;
  virtual void StartHeartbeatDetection(uint32_t intervalMs) = 0;
  virtual void StopHeartbeatDetection() = 0;
  virtual bool IsHeartbeatDetectionRunning() = 0;
  virtual bool IsAnyHeartbeatReceived() = 0;
  // Slot 64 closes the connection to the connection server.
  virtual void EndSession(int slot, bool closeFlag, bool connectionOnly) = 0;
  virtual int GetClaimedCount() = 0;
  // The owner of a slot in use (0 to 63), else nullptr.
  virtual CP2PReference* GetReference(int slot) = 0;
  // The slot of an inbound call whose server call id is `callId`; -1 none.
  virtual int FindSlotByServerCallId(uint32_t callId) = 0;
  // The slot whose peer has that connection-server id and session id and
  // whose call id is `callId`; -1 none.
  virtual int FindSlotByPeer(uint32_t connectionServerId, uint32_t sessionId, uint32_t callId) = 0;
  // `buffer` begins with the transport's 18 bytes of room; `route` in and out.
  virtual bool SendSignalingMessage(uint8_t* buffer, uint32_t length, bool encipher, int32_t& route, int slot) = 0;
  virtual void IncreaseConnectSequenceNumber() = 0;
  // Stops the NAT detection and, over UDP, gives back the internal source port.
  virtual void ResetForReconnect() = 0;
  // The last NAT detection's public address (dotted), port and NAT type;
  // false when there is none.
  virtual bool GetNatResult(std::string& address, uint32_t& port, uint32_t& natType) = 0;
  // True with the proxy's address when a proxy carries the TCP link.
  virtual bool IsUsingProxy(sockaddr_in& proxy) = 0;
};

class IKernelDns {
 public:
  // Result 0: `address` holds the chosen server; 1: the lookup failed.
  using Callback = void (*)(void* context, const std::string& name, int32_t result, const sockaddr_in* address);
  virtual ~IKernelDns() = default;
  virtual bool Init(const std::string& domain, Callback callback, void* context) = 0;
  virtual void Exit() = 0;
  virtual bool GetRandomAddress(const std::string& name, uint32_t flags, uint32_t port, sockaddr_in* address,
                                bool useTcp, bool needsAlias) = 0;
};

class IKernelInternetTest {
 public:
  virtual ~IKernelInternetTest() = default;
  // False when the test cannot start (nothing is reported then).
  virtual bool Start(Ng::IInternetTest* requester, uintptr_t& handle) = 0;
  // No report follows; the handle becomes 0.
  virtual void Cancel(uintptr_t& handle) = 0;
};

class IKernelVtp {
 public:
  virtual ~IKernelVtp() = default;
  virtual bool Init(uint32_t major, uint32_t minor, uint32_t build, const std::string& productName,
                    const std::string& versionText, Vtp::IVtp* listener) = 0;
  virtual void Start() = 0;
  virtual void Cancel() = 0;
  virtual void Exit() = 0;
  virtual void SetEmergencyVtpProxyAddress(const std::string& address, const std::string& serviceName) = 0;
  virtual bool StartConnectionServerSession(Vtp::ConnectionServerSession::IConnectionServerSession* listener,
                                            std::string& reason) = 0;
  virtual void CancelConnectionServerSession() = 0;
};

class IKernelWebConfig {
 public:
  virtual ~IKernelWebConfig() = default;
  virtual void Init(::IWebConfig* listener) = 0;
  virtual void Exit() = 0;
  // Starts fetching for the user; false when it cannot start.
  virtual bool Start(const std::string& userName) = 0;
  virtual bool IsVtpForced() = 0;
  virtual bool IsVtpCountry(int32_t country) = 0;
  // HEARTBEATINTERVAL in milliseconds, 0 when not given.
  virtual int32_t GetHeartbeatInterval() = 0;
  virtual bool IsMailHeartbeatFailEnabled() = 0;
};

class IClientSettings {
 public:
  virtual ~IClientSettings() = default;
  virtual void Load(const std::string& userName) = 0;
  virtual void Save() = 0;
  virtual void Clear() = 0;
  virtual bool GetProxyAuthentication() = 0;
  virtual std::string GetProxyUsername() = 0;
  virtual std::string GetProxyPassword() = 0;
  virtual bool GetNextTimeConnectViaVtp() = 0;
  virtual void SetNextTimeConnectViaVtp(bool viaVtp) = 0;
  virtual std::string GetMyDisplayPicture() = 0;
  // The caller id the user chose for calls (empty: none); the service
  // hears it with the client information at every logon.
  virtual std::string GetCallerIdForCalls() const = 0;
};

class ILoginCredentials {
 public:
  virtual ~ILoginCredentials() = default;
  virtual std::string GetUsername() = 0;
  virtual std::string GetPassword() = 0;
};

class IKernelHost {
 public:
  virtual ~IKernelHost() = default;
  // The run-time library's generator: 0 to 32767.
  virtual int Rand() = 0;
  virtual bool IsControlKeyDown() = 0;
  virtual const CCommandLine& CommandLine() = 0;
  // The first physical adapter's hardware address; false (zeros) when none.
  virtual bool GetMacAddress(uint8_t (&mac)[6]) = 0;
  // The IPv4 address of the adapter with the default route, else of the
  // first adapter (host order); false when there is none.
  virtual bool GetLocalIpAddress(uint32_t& address) = 0;
  virtual void RefreshAdapterInfo() = 0;
  virtual void SetCrashReportUserName(const std::string& userName) = 0;
  virtual void VtpConnectionOk() = 0;
  virtual void VtpConnectionFailed() = 0;
  // A report to the service's report page.
  virtual void SendMailText(const std::string& title, const std::string& body) = 0;
  virtual uint32_t GetUserUILanguageId() = 0;
  // The caller id chosen for calls is the "presentation restricted" entry.
  virtual bool IsCallerIdPresentationRestricted() = 0;
  // "ProductVersion" parsed as "%d.%d build %d"; false with `error` and
  // `code` when it does not parse.
  virtual bool GetProductVersion(int& major, int& minor, int& build, std::string& error, uint32_t& code) = 0;
  virtual std::string GetProductVersionText() = 0;
  virtual std::string GetApplicationName() = 0;
  virtual std::string GetVersionText() = 0;
  // The integrity value of the running program for ChecksumV1.
  virtual uint32_t GetExecutableChecksum() = 0;
  // The user's sub-folder of the product's folder; false when it cannot be made.
  virtual bool GetUserSubFolder(const std::string& userName, const std::string& subFolder, std::string& path) = 0;
  // The framework's timer engine behind CTimerBase.
  virtual bool StartTimerEngine() = 0;
  virtual void StopTimerEngine() = 0;
};

// The engine's timer thread (CTimerThread): timers named by one id.
class IKernelTimerThread {
 public:
  using Wake = void (*)(void* userData);
  virtual ~IKernelTimerThread() = default;
  virtual bool Start(Wake wake, void* userData) = 0;
  virtual void Stop() = 0;
  virtual void StartTimer(uint32_t id, uint32_t ms, bool repeating) = 0;
  virtual void StopTimer(uint32_t id) = 0;
  virtual void RestartTimer(uint32_t id) = 0;
  virtual bool IsTimerRunning(uint32_t id) = 0;
  virtual void StopAllTimers() = 0;
  virtual bool GetExpiredTimer(uint32_t& id) = 0;
};

// Everything the engine is given; CKernel::SetServices before Init.
struct SKernelServices {
  IKernelP2P* p2p = nullptr;
  IKernelDns* dns = nullptr;
  IKernelInternetTest* internetTest = nullptr;
  IKernelVtp* vtp = nullptr;
  IKernelWebConfig* webConfig = nullptr;
  IKernelKeyContainer* keyContainer = nullptr;
  IClientSettings* settings = nullptr;
  ILoginCredentials* credentials = nullptr;
  IKernelHost* host = nullptr;
  IKernelTimerThread* timerThread = nullptr;
  Ng::TimersV2::Timers* timers = nullptr;  // the connection-is-fine timer
  Platform::IClock* clock = nullptr;       // tick counts and times (nullptr: the process-wide clock)
  INotificationBus* bus = nullptr;
  // What the peer-to-peer sessions the engine starts are given.
  IP2PSessionHost* sessionHost = nullptr;
  // Makes the local conference of the calls (nullptr: no conference,
  // adding a call to one fails).
  IKernelConferenceFactory* conferenceFactory = nullptr;
};

}  // namespace Zorv::Engine
