// NAT detection and heartbeat detection over the V-Stun protocol.
//
// CP2PDetection finds out how the NAT in front of the client treats UDP, so
// that two clients can later reach each other directly. It asks the V-Stun
// server (found through DNS as "VStun.<domain>", port 6901) from the
// peer-to-peer UDP layer's sockets and runs three methods in turn: basic
// probes (answers from ports P, P + 1 and P + 2), a SIP INVITE to the
// server's port 5060 that a SIP-aware NAT rewrites, and a buckshot of
// requests to ports P to P + 15 from which the port prophecy is read. It
// classifies the NAT into a type 0 to 11 with a public address, port and
// prophecy, signals the result to its owner (provisionally during a run,
// finally at its end), reports it to the server and repeats later when no
// usable type was found. The heartbeat detection measures how long the NAT
// keeps an idle mapping: two fresh sockets learn their public ports, and
// after an interval of silence one asks the server to answer to the
// other's; the interval grows while answers come and shrinks after a loss.
//
//   CP2PDetection& detection = CP2PDetection::GetInstance();
//   detection.Init("example.net", &owner, &udp);      // framework lock held
//   detection.StartNatDetection("anna");
//   ...   // the transport hands the server's datagrams to DataVStun
//
// Threading: no lock of its own. Every entry runs under the framework lock:
// the owner calls with it held; the two timer threads (NAT timers and
// heartbeat timers) and the DNS answer take it. The production program
// keeps one through GetInstance; tests build several.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <string>

#include "framework/timers/TimerThread.h"
#include "platform/NetworkChanges.h"
#include "p2p/P2PResult.h"
#include "p2p/P2PUdp.h"

class CVStunMessage;

class CP2PDetection {
 public:
  enum EState : uint32_t {
    NatIdle = 0,
    NatStart = 1,
    NatBasicWait = 2,
    NatBasicEvaluate = 3,
    NatSipStart = 4,
    NatSipAnswered = 5,
    NatSipWait = 6,
    NatBuckshotStart = 7,
    NatBuckshotWait = 8,
    NatBuckshotEvaluate = 9,
    NatRecheckStart = 10,
    NatRecheckWait = 11,
    NatRecheckEvaluate = 12,
    NatResolveServer = 13,
    NatFinal = 14,
  };

  struct NatResult {
    std::string address;
    uint32_t port = 0;
    uint32_t type = 0;
    int16_t prophecy = 0;
    void Clear() { *this = NatResult{}; }
    bool operator==(const NatResult&) const = default;
  };

  // A call's predicted public ports: this many per step of the prophecy,
  // announced with the prophecy's sign as the step.
  static constexpr uint32_t kPredictedPortsPerStep = 20;
  static constexpr uint16_t kDefaultVStunPort = 6901;
  static constexpr uint16_t kSipPort = 5060;
  static constexpr int kDetectionPorts = 16;
  static constexpr uint32_t kRedetectionMs = 1800000;
  static constexpr uint32_t kResponseMs = 2000;
  // A lookup of the server that fails is retried after kDnsRetryMs, then
  // after twice as long each time, up to kDnsRetryMaxMs; an answer or a
  // change of the network starts over at kDnsRetryMs.
  static constexpr uint32_t kDnsRetryMs = 2500;
  static constexpr uint32_t kDnsRetryMaxMs = 320000;
  static constexpr uint16_t kAttempts = 3;

  // Where the detection's outside services come from. Tests give a fake
  // clock and DNS and drive the timers themselves (RunDueTimers).
  struct SEnvironment {
    Zorv::Platform::IClock* clock = nullptr;  // nullptr: the process-wide clock
    IVStunDns* dns = nullptr;                 // nullptr: no DNS, Init fails
    bool timerThreads = true;
    // Watch the machine's network (addresses, links, routes) and retry a
    // failed lookup at once when it changes; tests call OnNetworkChange.
    bool networkWatch = true;
    std::string productName = "Plovik";
    std::string productVersion;
  };

  static CP2PDetection& GetInstance();
  CP2PDetection();
  explicit CP2PDetection(const SEnvironment& environment);
  ~CP2PDetection();
  CP2PDetection(const CP2PDetection&) = delete;
  CP2PDetection& operator=(const CP2PDetection&) = delete;

  // The production program gives the DNS service before Init.
  void SetDns(IVStunDns* dns) { dns_ = dns; }
  // The facade's call slots, for the per-call operations.
  void SetCallSlots(IP2PCallSlots* slots) { slots_ = slots; }

  bool Init(const std::string& serviceDomain, IP2PResultSink* owner, CP2PUdp* udp);
  void Shutdown();
  void StartNatDetection(const std::string& userName);
  void StopNatDetection();
  bool SetVStunInTest(const std::string& address, uint16_t port);
  // A datagram from the server: V-Stun from port P or a detection port, SIP
  // (`isVStun` false) from port 5060.
  void DataVStun(CP2PUdp::Socket socket, const sockaddr_in& from, const uint8_t* data, uint32_t length, bool isVStun);
  // How the transport's router tells the server's datagrams: 1 V-Stun,
  // 2 SIP, 0 neither.
  int ClassifySource(const sockaddr_in& from) const;
  void SwitchUdpSockets();
  // The machine's network changed: a lookup of the server that failed is
  // retried now, and its back-off starts over.
  void OnNetworkChange();
  // The wait before the next retry of a failed lookup.
  uint32_t DnsRetryDelay() const { return dnsRetryMs_; }

  // Per call: a public port for the call's own socket, learnt from the SIP
  // answer (a SIP-aware NAT) or from a V-Stun answer (the prediction). The
  // result reaches the owner as "RT_CALLSETUP". A prediction that cannot
  // even start (no socket, nothing sent) answers false and signals nothing.
  void ClaimInternalSourcePortBySip(int callId);
  bool PredictExternalSourcePort(int callId, uint32_t timeoutMs);
  bool GetCallIDByMessageID(uint32_t transaction, int& callId);

  void StartHeartbeat(uint32_t firstIntervalMs);
  void StopHeartbeat();
  bool IsHeartbeatRunning() const { return hbRunning_; }
  bool IsAnyHeartbeatReceived() const { return hbAnyReceived_; }

  uint32_t NextTransactionId() { return ++transactionCounter_; }
  sockaddr_in GetVStunServerAddress() const { return serverAddress_; }
  uint32_t GetDetectionPort(int index) const { return index >= 0 && index < kDetectionPorts ? portTable_[index] : 0; }
  EState State() const { return state_; }
  const NatResult& SignalledResult() const { return signalled_; }
  uint32_t RedetectionBackoff() const { return backoffMs_; }
  bool IsNatTimerRunning(uint32_t id) { return natTimers_.IsTimerRunning(id, 0, 0, 0); }

  // Runs the timers that are due, as the timer threads do (for tests that
  // run without them).
  void RunDueTimers();

  static bool GetNumberFromString(const std::string& text, const std::string& key, uint32_t& number);
  static bool GetIPAddressFromString(const std::string& text, const std::string& key, std::string& address);

 private:
  // NAT detection.
  void NatDetection(bool onMessage);
  void RetrieveVStunAddress(bool retry);
  void ClearIConnectionInfo(bool all);
  void BasicMethod();
  void BasicProbe();
  void BasicDetection(std::string& text);
  void CompareResults();
  void SipSpoofingMethod(int callId, bool perCall);
  void ClaimInternalSourcePortBySipResult(int callId, bool success, uint32_t publicPort);
  void PredictExternalSourcePortResult(int callId, bool success, uint32_t publicPort);
  void SignalCallSetup(uint32_t code, int callId, const IEMediaInfoV2& media);
  IEMediaInfoV2 CallMediaInfo(int callId, uint32_t publicPort);
  void SipSpoofingDetection();
  void BuckshotMethod();
  void BuckshotDetection();
  void BasicDetectionAfterSip();
  void SignalNatToParent(bool final);
  void ReportNatToServer();
  void Signal(uint32_t code, const std::string& text);
  bool Exhausted() const { return done_ || attempts_ >= kAttempts; }
  bool SendMessage(CP2PUdp::Socket socket, CVStunMessage& message, const sockaddr_in& to, std::string* errorText);
  bool ServerAddressWithPort(uint32_t port, sockaddr_in& address, std::string& errorText);
  bool GetIpAddress(uint32_t& address);
  void CloseSocket(CP2PUdp::Socket& socket);
  bool IsLocalAddress(const std::string& dotted);

  // Heartbeat detection.
  void HeartbeatMethod(uint32_t intervalMs);
  void ClaimHeartbeatPorts();
  void HeartbeatDetection(uint32_t port, bool timedOut);
  void ClearHeartbeatPortInfo();
  void SignalHeartbeat(uint32_t code, uint32_t timeMs);
  bool HeartbeatReply(uint32_t transaction, uint32_t publicPort);

  // Timers 0 to 4 on the NAT thread, 5 to 7 on the heartbeat thread.
  void StartTimer(uint32_t id, uint32_t callId, uint32_t timeoutMs);
  void StopTimer(uint32_t id, uint32_t callId);
  void StopAllNatTimers();
  void StopAllHeartbeatTimers();
  void OnTimer(uint32_t id, uint32_t callId);
  static void TimerCallbackNat(void* self);
  static void TimerCallbackHeartbeat(void* self);
  static void DnsCallBack(void* self, int error, const sockaddr_in& address);

  SEnvironment environment_;
  IVStunDns* dns_;
  IP2PResultSink* owner_ = nullptr;
  IP2PCallSlots* slots_ = nullptr;
  CP2PUdp* udp_ = nullptr;
  std::string userName_;
  std::string domain_;
  bool dnsStarted_ = false;
  bool started_ = false;  // Init ran, and no Shutdown since
  Zorv::Ng::CTimerThread natTimers_;
  Zorv::Ng::CTimerThread hbTimers_;
  uint32_t transactionCounter_ = 0;
  bool running_ = false;

  CP2PUdp::Socket sipSocket_ = CP2PUdp::kNoSocket;
  uint16_t sipPort_ = 0;
  CP2PUdp::Socket claimedSocket_ = CP2PUdp::kNoSocket;
  uint16_t claimedPort_ = 0;
  CP2PUdp::Socket reportSocket_ = CP2PUdp::kNoSocket;
  uint16_t reportPort_ = 0;

  std::string serverName_ = "VStun";
  uint16_t serverPort_ = kDefaultVStunPort;
  bool serverKnown_ = false;
  bool overruledByUser_ = false;
  sockaddr_in serverAddress_{};
  std::string serverAddressText_;

  uint32_t portTable_[kDetectionPorts] = {};
  EState state_ = NatIdle;
  bool enabled_ = false;
  bool busy_ = false;
  bool sendsSucceeded_ = true;
  bool done_ = false;
  bool newSocketNeeded_ = false;
  std::map<uint16_t, NatResult> observations_;  // by the server's source port
  bool signalledValid_ = false;
  NatResult signalled_, current_, previous_, sip_;
  uint32_t currentTransaction_ = 0;
  uint32_t backoffMs_ = 0;
  uint32_t dnsRetryMs_ = kDnsRetryMs;
  Zorv::Platform::CNetworkChanges network_;
  uint16_t attempts_ = 0;
  std::string sipAnswer_;
  std::string errorText_;
  bool firstFailure_ = true;
  bool reportNeeded_ = false;
  bool signalNeeded_ = false;

  // Heartbeat state.
  bool hbRunning_ = false;
  CP2PUdp::Socket hbSocketA_ = CP2PUdp::kNoSocket;
  uint16_t hbLocalPortA_ = 0;
  uint32_t hbPublicPortA_ = 0;
  uint32_t hbClaimA_ = 0;
  CP2PUdp::Socket hbSocketB_ = CP2PUdp::kNoSocket;
  uint16_t hbLocalPortB_ = 0;
  uint32_t hbPublicPortB_ = 0;
  uint32_t hbClaimB_ = 0;
  bool hbWaitingForServer_ = false;
  bool hbIncreasing_ = false;
  bool hbAnyReceived_ = false;
  bool hbFinished_ = false;
  uint32_t hbTransaction_ = 0;
  uint16_t hbClaimAttempts_ = 0;
  uint16_t hbReplyTimeouts_ = 0;
  int32_t hbStep_ = 0;
  int32_t hbLastGood_ = 0;
  int32_t hbTestInterval_ = 0;
  int32_t hbInitialInterval_ = 0;
};
