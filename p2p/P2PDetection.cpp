/*
 * Works out how the NAT in front of this host maps UDP ports, by sending probes to a V-Stun server
 * and comparing the public ports named in the answers. NatDetection is a state machine pushed
 * forward by timer expiries, DNS results and messages handed to DataVStun; transaction ids tie an
 * answer to the detection, the heartbeat search or a call slot. Results reach the owner as
 * P2PResult signals. Entries and callbacks that change state take the framework lock, and the
 * inner methods rely on it being held. Init must come first, and Shutdown ends both the detection
 * and the heartbeat.
 */
#include "p2p/P2PDetection.h"

#include <arpa/inet.h>

#include <algorithm>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "p2p/NetworkInfo.h"
#include "p2p/VStunMessage.h"
#include "platform/Text.h"

using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::CFrameworkUnlock;
using Zorv::Platform::Format;

namespace {

// Line numbers of the original error texts, kept because the texts reach
// the server's reports.
constexpr int kErrBasicNoAnswer = 1129;
constexpr int kErrBasicSend = 1341;
constexpr int kErrBasicSend2 = 1373;
constexpr int kErrBasicAddress = 1386;
constexpr int kErrSipSocket = 1627;
constexpr int kErrSipLocalAddress = 1637;
constexpr int kErrSipSend = 1742;
constexpr int kErrSipAddress = 1755;
constexpr int kErrBuckshotSend = 1865;
constexpr int kErrBuckshotAddress = 1878;
constexpr int kErrBuckshotFirst = 1918;
constexpr int kErrBuckshotFew = 1938;
constexpr int kErrSignalAddress = 2165;

// The order of the ids matters: StartTimer and StopTimer send ids up to kTimerDnsRetry to
// natTimers_ and those up to kTimerHbAnswer to hbTimers_. A new id must be placed inside the range
// of the thread it belongs to.
constexpr uint32_t kTimerRedetect = 0, kTimerResponse = 1, kTimerSipClaim = 2, kTimerPrediction = 3, kTimerDnsRetry = 4;
// Call ids run from 0 to 63 and so fill the six bits below kStreamIdFlag. Call 5 gets the stream
// id 5 | 0x40 = 69, and no two calls share one.
constexpr int kCallSlots = 64;
constexpr uint32_t kStreamIdFlag = 0x40;
constexpr uint32_t kTimerHbInterval = 5, kTimerHbClaim = 6, kTimerHbAnswer = 7;
// Used when the INVITE was not sent: no answer can come, so there is no point in waiting the full
// kResponseMs.
constexpr uint32_t kSipFailedRetryMs = 100;
// Failed detections are repeated sooner than the regular redetection, at most a tenth of its
// interval apart.
constexpr uint32_t kMaxBackoffMs = CP2PDetection::kRedetectionMs / 10;
constexpr uint32_t kBackoffStepMs = 5000;
constexpr size_t kBuckshotMinimum = 5;
// Taken off the longest interval that worked before it is signalled. With kHbLongest at 305000 the
// largest value signalled is therefore 300000.
constexpr int32_t kHbMargin = 5000;
constexpr int32_t kHbLongest = 305000;
constexpr uint32_t kHbAnswerMs = 2000;



}  // namespace

CP2PDetection& CP2PDetection::GetInstance() {
  static CP2PDetection instance;
  return instance;
}

// Delegates with a default environment; the other constructor lets the caller supply the DNS
// object, the clock and the switches for the threads.
CP2PDetection::CP2PDetection() : CP2PDetection(SEnvironment{}) {}

// Both timer sets run on the same clock but are kept apart, so that stopping all timers of the
// detection leaves a running heartbeat search alone, and the other way round.
CP2PDetection::CP2PDetection(const SEnvironment& environment)
    : environment_(environment),
      dns_(environment.dns),
      natTimers_(environment.clock),
      hbTimers_(environment.clock) {}

CP2PDetection::~CP2PDetection() {
  // Shut down already, or never started: nothing to end, and nothing traced,
  // for the process-wide instance destroyed at the process exit.
  if (!started_) return;
  // Shutdown and the stop methods it calls take this lock again, so it has to be one that the same
  // thread can take repeatedly.
  CFrameworkLock lock;
  Shutdown();
}

// ---------------------------------------------------------------------------
// Entries

bool CP2PDetection::Init(const std::string& serviceDomain, IP2PResultSink* owner, CP2PUdp* udp) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::Init");
  ZORV_TRACE_SCOPE();
  // Set before anything can fail, so that the destructor also runs Shutdown after an Init that
  // returned false.
  started_ = true;
  domain_ = serviceDomain;
  owner_ = owner;
  udp_ = udp;
  // An empty domain switches the NAT detection off: StartNatDetection and NatDetection return at
  // once.
  enabled_ = !serviceDomain.empty();
  if (!dns_ || !dns_->Init(domain_, &DnsCallBack, this)) return false;
  dnsStarted_ = true;
  // Without the threads nothing expires by itself, and RunDueTimers has to be called to run the
  // timers.
  if (environment_.timerThreads) {
    natTimers_.Start(&TimerCallbackNat, this);
    hbTimers_.Start(&TimerCallbackHeartbeat, this);
  }
  if (environment_.networkWatch) network_.Start([this] { OnNetworkChange(); });
  return true;
}

void CP2PDetection::Shutdown() {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::Shutdown");
  ZORV_TRACE_SCOPE();
  // Both activities end while the lock is still held, so an expiry that gets in during the
  // unlocked part below finds their timers already removed.
  StopNatDetection();
  StopHeartbeat();
  {
    // The timer threads take the framework lock for each expiry.
    CFrameworkUnlock unlock;
    natTimers_.Stop();
    hbTimers_.Stop();
    network_.Stop();  // its thread takes the lock for each change
  }
  if (dnsStarted_ && dns_) dns_->Exit();
  dnsStarted_ = false;
  started_ = false;
}

// Starts from scratch, also when a detection is running: timers, pauses and the last signalled
// result are dropped. The outcome arrives later through the owner's P2PResult_Signal.
void CP2PDetection::StartNatDetection(const std::string& userName) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::StartNatDetection");
  ZORV_TRACE_SCOPE();
  if (!enabled_) return;
  userName_ = userName;
  StopAllNatTimers();
  dnsRetryMs_ = kDnsRetryMs;
  currentTransaction_ = 0;
  reportNeeded_ = false;
  signalNeeded_ = true;
  if (!dnsStarted_) {
    if (!dns_ || !dns_->Init(domain_, &DnsCallBack, this)) return;
    dnsStarted_ = true;
  }
  running_ = true;
  // Clearing signalled_ as well makes the next valid result count as changed, so it is signalled
  // and reported even if it equals the one from before the restart.
  ClearIConnectionInfo(true);
  NatDetection(false);
}

// Ends the detection without a signal. The claimed socket is closed too, so an owner that was told
// to switch must have called SwitchUdpSockets before this; the main socket is not touched.
void CP2PDetection::StopNatDetection() {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::StopNatDetection");
  StopAllNatTimers();
  // DataVStun ignores transaction 0, so answers still on their way no longer move the state
  // machine.
  currentTransaction_ = 0;
  if (dnsStarted_ && dns_) dns_->CancelAsyncSession();
  CloseSocket(sipSocket_);
  CloseSocket(claimedSocket_);
  CloseSocket(reportSocket_);
  running_ = false;
}

// Replaces the DNS lookup with a fixed server; an empty address gives the choice back to DNS. The
// detection itself is not started here, only a heartbeat search that was waiting for a server.
bool CP2PDetection::SetVStunInTest(const std::string& address, uint16_t port) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::SetVStunInTest");
  serverKnown_ = false;
  serverAddressText_ = address;
  serverPort_ = port;
  if (address.empty()) {
    overruledByUser_ = false;
    return true;
  }
  // Set before the address is resolved, so after a failed resolve the server stays overruled and
  // unknown, and RetrieveVStunAddress only signals that the detection cannot restart.
  overruledByUser_ = true;
  Signal(P2P_INFO, "V-Stun Server overruled by user.");
  uint32_t code = 0, system = 0;
  if (!ResolveHostToSockAddr(address.c_str(), port, serverAddress_, &code, &system)) return false;
  serverKnown_ = true;
  if (hbWaitingForServer_) HeartbeatMethod(static_cast<uint32_t>(hbInitialInterval_));
  return true;
}

// Tells by address and port whether a packet comes from the server: 2 for its SIP port, 1 for a
// port used in the detection, 0 for anything else or while the server is unknown.
int CP2PDetection::ClassifySource(const sockaddr_in& from) const {
  if (!serverKnown_ || from.sin_addr.s_addr != serverAddress_.sin_addr.s_addr) return 0;
  const uint16_t port = ntohs(from.sin_port);
  if (port == kSipPort) return 2;
  if (port == serverPort_) return 1;
  // The table holds the ports of the current probe, and zero marks an unused entry. It is emptied
  // after the final signal, and from then on only serverPort_ and the SIP port are recognised.
  for (uint32_t entry : portTable_)
    if (entry && entry == port) return 1;
  return 0;
}

// The owner's reply to P2P_OK_SWITCH_SOCKET: the claimed socket, whose public port was measured,
// takes the place of the main socket. Does nothing if no socket is claimed.
void CP2PDetection::SwitchUdpSockets() {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::SwitchUdpSockets");
  if (claimedSocket_ == CP2PUdp::kNoSocket) return;
  udp_->DelListenSocket(udp_->MainSocket(), nullptr, nullptr, false);
  udp_->SetMainSocket(claimedSocket_, claimedPort_);
  // The socket now belongs to udp_ as its main socket. Forgetting it here, without closing it,
  // keeps a later CloseSocket(claimedSocket_) from closing it.
  claimedSocket_ = CP2PUdp::kNoSocket;
  claimedPort_ = 0;
}

// Hands an answer to whoever asked. SIP text is matched by Call-ID and CSeq, a binary V-Stun reply
// by its transaction id, tried first against the detection, then the heartbeat, then the call
// slots. Whatever matches none of them is dropped.
void CP2PDetection::DataVStun(CP2PUdp::Socket, const sockaddr_in& from, const uint8_t* data, uint32_t length,
                              bool isVStun) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::DataVStun");
  ZORV_TRACE_SCOPE();
  if (!isVStun) {
    // Upper case, because header names may come back in another case and the keys searched for
    // below are written in capitals.
    const std::string text =
        Zorv::Platform::ToUpperAscii(std::string_view(reinterpret_cast<const char*>(data), length));
    if (text.find("SIP") == std::string::npos) return;
    uint32_t callId = 0, cseq = 0;
    GetNumberFromString(text, "CALL-ID:", callId);
    GetNumberFromString(text, "CSEQ:", cseq);
    // The Call-ID sent was the transaction id in decimal, so the number read back is compared with
    // it directly.
    if (currentTransaction_ && callId == currentTransaction_) {
      StopTimer(kTimerResponse, 0);
      sipAnswer_ = text;
      // BuckshotMethod, reached within this same call, sets a new transaction, so a repeated copy
      // of the SIP answer no longer matches here.
      state_ = NatSipAnswered;
      NatDetection(true);
      return;
    }
    // For a call the INVITE carried the slot number as its CSeq. It is checked against the slot
    // count before it is used as an index.
    IP2PCallSlots::SCallSlot* slot = slots_ && cseq < kCallSlots ? slots_->CallSlot(static_cast<int>(cseq)) : nullptr;
    // The Call-ID must fit as well, or a late answer meant for an earlier use of the slot would be
    // taken for this call.
    if (slot && slot->transactionId && slot->transactionId == callId) {
      StopTimer(kTimerSipClaim, cseq);
      uint32_t mediaPort = 0;
      // The INVITE named the internal media port in its m=audio line; the port found in that line
      // of the answer is passed on as the public one.
      GetNumberFromString(text, "M=AUDIO", mediaPort);
      ClaimInternalSourcePortBySipResult(static_cast<int>(cseq), true, mediaPort);
    }
    return;
  }
  CVStunMessage message;
  message.Decode(data, length);
  if (message.m_ResultValue != CVStunMessage::RV_OK || !message.m_MessageTypePresent ||
      message.m_MessageType != CVStunMessage::MT_REPLY_INTERNETIPADDRESS_AND_PORT || !message.m_ReplyPresent)
    return;
  const uint32_t transaction = message.m_ReplyTransactionId;
  if (transaction && transaction == currentTransaction_) {
    // Once a result is settled, late answers must not change the observations behind it.
    if (!done_) {
      // Keyed by the server port the answer came from, so a duplicate overwrites its own entry and
      // the size of the map counts distinct ports.
      NatResult& observation = observations_[ntohs(from.sin_port)];
      observation.Clear();
      observation.address = message.m_ReplyPublicAddress;
      observation.port = message.m_ReplyPublicPort;
    }
    // Here each answer is judged as it comes in, since two or three can be enough for a result.
    if (state_ == NatBasicWait || state_ == NatRecheckWait) {
      NatDetection(true);
    } else if (state_ == NatBuckshotWait) {
      // The buckshot is judged early when every port has answered, or when only P + 1 is silent. P
      // + 1 was sent nothing, so a NAT that filters by port drops its answer and waiting longer
      // would not help. In other cases the response timer decides.
      const bool nextPortAnswered = observations_.count(static_cast<uint16_t>(portTable_[1])) != 0;
      if (observations_.size() == kDetectionPorts || (observations_.size() == kDetectionPorts - 1 && !nextPortAnswered))
        NatDetection(true);
    }
    return;
  }
  if (HeartbeatReply(transaction, message.m_ReplyPublicPort)) return;
  int callId = 0;
  if (transaction && GetCallIDByMessageID(transaction, callId)) {
    StopTimer(kTimerPrediction, static_cast<uint32_t>(callId));
    PredictExternalSourcePortResult(callId, true, message.m_ReplyPublicPort);
  }
}

// ---------------------------------------------------------------------------
// Per call

bool CP2PDetection::GetCallIDByMessageID(uint32_t transaction, int& callId) {
  if (!slots_) return false;
  for (int i = 0; i < kCallSlots; ++i) {
    const IP2PCallSlots::SCallSlot* slot = slots_->CallSlot(i);
    if (slot && slot->claimed && slot->transactionId == transaction) {
      callId = i;
      return true;
    }
  }
  return false;
}

// Only sends the request. The result follows as a call setup signal, either from the answer in
// DataVStun or from the expiry of kTimerSipClaim.
void CP2PDetection::ClaimInternalSourcePortBySip(int callId) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::ClaimInternalSourcePortBySip");
  ZORV_TRACE_SCOPE();
  SipSpoofingMethod(callId, true);
}

// Opens a socket for the call and asks the server which public port it has.
// PredictExternalSourcePortResult later widens that port to a range. False means that no call
// setup signal will follow.
bool CP2PDetection::PredictExternalSourcePort(int callId, uint32_t timeoutMs) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::PredictExternalSourcePort");
  ZORV_TRACE_SCOPE();
  IP2PCallSlots::SCallSlot* slot = slots_ ? slots_->CallSlot(callId) : nullptr;
  if (!slot) return false;
  // Set before the send, as GetCallIDByMessageID finds the call by this id when the answer
  // arrives.
  slot->transactionId = NextTransactionId();
  CVStunMessage request;
  request.m_MessageType = CVStunMessage::MT_REQUEST_INTERNETIPADDRESS_AND_PORT;
  request.m_RequestTransactionId = slot->transactionId;
  request.m_ReplyFromNextPort = false;

  CP2PUdp::Socket socket = CP2PUdp::kNoSocket;
  uint32_t code = 0, system = 0;
  bool failed = false;
  // Port 0 lets the system choose a free port, which is stored in the slot as the internal port.
  if (!udp_->AddListenSocket(0, &socket, CP2PUdp::kLargeReceiveBuffer, &code, &system, &slot->internalPort)) {
    slot->listenLink = CP2PUdp::kNoSocket;
    failed = true;
  } else {
    slot->listenLink = socket;
    std::string error;
    if (SendMessage(socket, request, serverAddress_, &error))
      StartTimer(kTimerPrediction, static_cast<uint32_t>(callId), timeoutMs);
    else
      failed = true;
  }
  // The caller is still inside the call's start and does not know the call
  // yet: it hears of the failure from the return, not from the callback.
  if (failed) ZORV_TRACE("* the prediction for call %d could not start", callId);
  return !failed;
}

// Fills in what the SIP and the prediction results have in common: the public address from the
// last signalled detection, the port just learned and the stream id. The callers add how many
// ports to try and in which direction.
IEMediaInfoV2 CP2PDetection::CallMediaInfo(int callId, uint32_t publicPort) {
  IEMediaInfoV2 media;
  in_addr address{};
  // The media info holds the address in host byte order. If the text is no IPv4 address, the field
  // keeps its initial value.
  if (::inet_pton(AF_INET, signalled_.address.c_str(), &address) == 1) media.publicAddress = ntohl(address.s_addr);
  media.publicPort = publicPort;
  media.eInternetConnectionType = signalled_.type;
  const IP2PCallSlots::SCallSlot* slot = slots_ ? slots_->CallSlot(callId) : nullptr;
  media.privatePort = slot ? slot->internalPort : 0;
  media.uiStreamId = static_cast<uint32_t>(callId) | kStreamIdFlag;
  // An inbound call takes over the flags that came with its slot; an outbound call offers its own
  // fixed set.
  if (slot && slot->inbound) {
    media.bZorvCustom1 = slot->mediaInfo.bZorvCustom1;
    media.bZorvCustom2 = slot->mediaInfo.bZorvCustom2;
    media.bZorvCustom3 = slot->mediaInfo.bZorvCustom3;
    media.bRtp = slot->mediaInfo.bRtp;
  } else {
    media.bZorvCustom1 = media.bZorvCustom2 = media.bZorvCustom3 = 1;
    media.bRtp = 0;
  }
  return media;
}

void CP2PDetection::ClaimInternalSourcePortBySipResult(int callId, bool success, uint32_t publicPort) {
  ZORV_TRACE("CP2PDetection::ClaimInternalSourcePortBySipResult");
  IEMediaInfoV2 media;
  if (success) {
    media = CallMediaInfo(callId, publicPort);
    // The SIP answer names one exact port, hence a count of one and no step.
    media.ePublicPortInfoType = PublicPortKnown;
    media.uiNrOfPublicPorts = 1;
    media.iPublicPortStep = 0;
  }
  // A missing answer is no failure: the call goes on without a public port.
  SignalCallSetup(P2P_OK, callId, media);
}

// Describes the ports worth trying from the one just seen. With a prophecy of -2 the range has 2 *
// kPredictedPortsPerStep ports and the step is -1, so it is searched downwards. Unlike the SIP
// way, a missing answer is signalled as P2P_TIMEOUT.
void CP2PDetection::PredictExternalSourcePortResult(int callId, bool success, uint32_t publicPort) {
  ZORV_TRACE("CP2PDetection::PredictExternalSourcePortResult");
  IEMediaInfoV2 media;
  if (success) {
    media = CallMediaInfo(callId, publicPort);
    const int prophecy = signalled_.prophecy;
    media.ePublicPortInfoType = PublicPortRange;
    media.uiNrOfPublicPorts = kPredictedPortsPerStep * static_cast<uint32_t>(prophecy < 0 ? -prophecy : prophecy);
    media.iPublicPortStep = (prophecy > 0) - (prophecy < 0);
  }
  SignalCallSetup(success ? P2P_OK : P2P_TIMEOUT, callId, media);
}

void CP2PDetection::SignalCallSetup(uint32_t code, int callId, const IEMediaInfoV2& media) {
  if (!owner_) return;
  P2PResult result;
  result.code = code;
  result.type = RT_CALLSETUP;
  result.callId = static_cast<uint32_t>(callId);
  result.mediaInfo = media;
  owner_->P2PResult_Signal(result);
}

// ---------------------------------------------------------------------------
// The state machine

void CP2PDetection::NatDetection(bool onMessage) {
  ZORV_TRACE("CP2PDetection::NatDetection");
  ZORV_TRACE_SCOPE();
  // Signals sent from inside the loop may lead the owner back into this class; busy_ keeps such a
  // call from running the machine a second time in the middle of a step.
  if (busy_ || !enabled_) return;
  busy_ = true;
  // Whatever the state was, without a server there is nothing to probe, so the detection begins
  // again with the lookup.
  if (!serverKnown_) state_ = NatResolveServer;
  // Declared outside the loop, since NatBasicWait writes it and NatBasicEvaluate uses it one round
  // later.
  std::string basicText;
  bool loop = true;
  while (loop) {
    loop = false;
    ZORV_TRACE("* State = %u", state_);
    switch (state_) {
      case NatIdle:
        currentTransaction_ = 0;
        break;
      case NatStart:
        // Lets DataVStun record observations again after an earlier detection was settled.
        done_ = false;
        attempts_ = 0;
        errorText_.clear();
        Signal(P2P_INFO, "Detecting NAT type...");
        state_ = NatBasicWait;
        BasicProbe();
        break;
      case NatBasicWait:
        // Evaluation is the default way on; the cases below change the state or stop the loop
        // where something else is needed.
        state_ = NatBasicEvaluate;
        loop = true;
        BasicDetection(basicText);
        switch (current_.type) {
          case 1:
          case 2:
          case 11:
            break;
          // Ports P and P + 2 agree but P + 1 has not confirmed them. The result is signalled as
          // an interim one, and the wait goes on, because an answer from P + 1 can still turn it
          // into type 1 or 2.
          case 3:
            if (onMessage) {
              CompareResults();
              SignalNatToParent(false);
              state_ = NatBasicWait;
              loop = false;
            }
            break;
          // The public port depends on the destination port. That is only a starting point, so the
          // type is taken back and the SIP and buckshot stages find out more.
          case 7:
            current_.type = 0;
            state_ = NatSipStart;
            break;
          // Answers showed different public addresses, which another probe would not settle, so
          // the detection ends here.
          case 10:
            state_ = NatFinal;
            break;
          default:
            if (onMessage) {
              state_ = NatBasicWait;
              loop = false;
            }
            break;
        }
        break;
      case NatBasicEvaluate:
        CompareResults();
        if (!Exhausted()) {
          state_ = NatBasicWait;
          BasicProbe();
        } else {
          // The list of silent ports becomes the error text only if nothing more precise, such as
          // a failed send, was recorded.
          if (current_.type == 0 && errorText_.empty() && !basicText.empty())
            errorText_ = Format("P2PDet(%d) ERR(%s)", kErrBasicNoAnswer, basicText.c_str());
          state_ = NatFinal;
          loop = true;
        }
        break;
      case NatSipStart:
        // An answer left from an earlier round must not be compared with the buckshot results of
        // this one.
        sip_.Clear();
        attempts_ = 0;
        state_ = NatSipWait;
        SipSpoofingMethod(0, false);
        ++attempts_;
        break;
      case NatSipAnswered:
        state_ = NatBuckshotStart;
        loop = true;
        SipSpoofingDetection();
        break;
      // Reached when the response timer expires. After kAttempts requests the buckshot starts
      // without a SIP result, and its comparison with sip_ then has no answer to go by.
      case NatSipWait:
        if (attempts_ < kAttempts) {
          SipSpoofingMethod(0, false);
          ++attempts_;
        } else {
          state_ = NatBuckshotStart;
          loop = true;
        }
        break;
      case NatBuckshotStart:
        attempts_ = 0;
        state_ = NatBuckshotWait;
        BuckshotMethod();
        ++attempts_;
        break;
      case NatBuckshotWait:
        state_ = NatBuckshotEvaluate;
        loop = true;
        BuckshotDetection();
        // The same public port was seen everywhere, but P + 1 was not heard. This is usable
        // already, so the owner is told, and the recheck then tries to raise it to type 4.
        if (current_.type == 6) {
          CompareResults();
          SignalNatToParent(false);
          state_ = NatRecheckStart;
        }
        break;
      case NatBuckshotEvaluate:
        CompareResults();
        if (!Exhausted()) {
          // The ports of this socket were too irregular to predict, so the next attempt uses a
          // newly claimed one.
          if (newSocketNeeded_) udp_->ClaimInternalSourcePort(claimedSocket_, claimedPort_, errorText_);
          state_ = NatBuckshotWait;
          BuckshotMethod();
          ++attempts_;
        } else {
          state_ = NatFinal;
          loop = true;
        }
        break;
      // Probes once more after type 6. BasicMethod moves that result to previous_, which is what
      // BasicDetectionAfterSip compares the new answers with.
      case NatRecheckStart:
        attempts_ = 0;
        state_ = NatRecheckWait;
        BasicProbe();
        break;
      case NatRecheckWait:
        state_ = NatRecheckEvaluate;
        loop = true;
        BasicDetectionAfterSip();
        if (current_.type != 4 && onMessage) {
          state_ = NatRecheckWait;
          loop = false;
        }
        break;
      case NatRecheckEvaluate:
        // Without an answer from P + 1 this restores the type 6 result to current_. The next probe
        // can then move it to previous_ again, and if there is none it is the result that gets
        // signalled.
        CompareResults();
        if (!Exhausted()) {
          state_ = NatRecheckWait;
          BasicProbe();
        } else {
          state_ = NatFinal;
          loop = true;
        }
        break;
      case NatResolveServer:
        if (serverKnown_) {
          state_ = NatStart;
          loop = true;
        } else {
          // The loop stops here; DnsCallBack calls NatDetection again once the address is there.
          RetrieveVStunAddress(false);
        }
        break;
      case NatFinal:
        SignalNatToParent(true);
        // NatIdle then clears the transaction, so answers that come after the final signal are
        // ignored.
        state_ = NatIdle;
        loop = true;
        break;
    }
  }
  busy_ = false;
}

// Starts a lookup whose result comes to DnsCallBack. The retry flag only changes the signal, from
// information to error. A server set by the user is never looked up.
void CP2PDetection::RetrieveVStunAddress(bool retry) {
  ZORV_TRACE("CP2PDetection::RetrieveVStunAddress");
  if (!overruledByUser_) {
    serverKnown_ = false;
    Signal(retry ? P2P_ERROR : P2P_INFO, "Retrieving V-Stun address.");
    if (dnsStarted_ && dns_) dns_->GetRandomAddress(serverName_, kDefaultVStunPort);
  } else if (!serverKnown_) {
    Signal(P2P_INFO_DONE, "NAT detection cannot be restarted, because DNS is switched off.");
  }
}

// Puts the machine back to its first state. Without all, the last signalled result survives, so a
// redetection that finds the same again is neither signalled as new nor reported to the server.
void CP2PDetection::ClearIConnectionInfo(bool all) {
  state_ = NatResolveServer;
  if (all) {
    signalled_.Clear();
    signalledValid_ = false;
  }
  current_.Clear();
  previous_.Clear();
  sip_.Clear();
}

// ---------------------------------------------------------------------------
// Basic method

void CP2PDetection::BasicProbe() {
  BasicMethod();
  ++attempts_;
}

// Sends two requests with one transaction: port P is to answer from P and P + 1, port P + 2 only
// for itself. P against P + 2 shows whether the mapping depends on the destination, and P + 1
// whether an answer from a port never written to gets through.
void CP2PDetection::BasicMethod() {
  ZORV_TRACE("CP2PDetection::BasicMethod");
  // Keeps the last type found, so that CompareResults can fall back on it when the new probe
  // brings nothing.
  if (current_.type) {
    previous_ = current_;
    current_.Clear();
  }
  observations_.clear();
  // In the recheck this has to be the socket of the buckshot. If the owner has already switched,
  // that socket is now the main one, so the choice is right either way.
  const CP2PUdp::Socket socket = claimedSocket_ != CP2PUdp::kNoSocket ? claimedSocket_ : udp_->MainSocket();
  sendsSucceeded_ = true;
  currentTransaction_ = NextTransactionId();
  std::fill(std::begin(portTable_), std::end(portTable_), 0);
  portTable_[0] = serverPort_;
  portTable_[1] = serverPort_ + 1u;

  CVStunMessage request;
  request.m_MessageType = CVStunMessage::MT_REQUEST_INTERNETIPADDRESS_AND_PORT;
  request.m_RequestTransactionId = currentTransaction_;
  request.m_ReplyFromNextPort = true;
  std::string error;
  if (!SendMessage(socket, request, serverAddress_, &error)) {
    sendsSucceeded_ = false;
    errorText_ = Format("P2PDet(%d) SendTo(%s:%hu) failed. ERR(%s)", kErrBasicSend, serverAddressText_.c_str(),
                        serverPort_, error.c_str());
  }
  sockaddr_in third{};
  // Computed in 32 bits, so that a port above 65535 is refused by ServerAddressWithPort and does
  // not wrap round to a small number.
  if (!ServerAddressWithPort(serverPort_ + 2u, third, error)) {
    sendsSucceeded_ = false;
    errorText_ = Format("P2PDet(%d) ConvertAddress(%s:%d) failed. ERR(%s)", kErrBasicAddress,
                        serverAddressText_.c_str(), serverPort_ + 2, error.c_str());
  } else {
    portTable_[2] = serverPort_ + 2u;
    request.m_ReplyFromNextPort = false;
    if (!SendMessage(socket, request, third, &error)) {
      sendsSucceeded_ = false;
      errorText_ = Format("P2PDet(%d) SendTo(%s:%hu) failed. ERR(%s)", kErrBasicSend2, serverAddressText_.c_str(),
                          static_cast<uint16_t>(serverPort_ + 2), error.c_str());
    }
  }
  // Started even if a send failed, because its expiry is what brings the state machine to the next
  // attempt.
  StartTimer(kTimerResponse, 0, kResponseMs);
}

// Judges the answers from P, P + 1 and P + 2. All three alike give type 2, or 1 if the public
// address and port are this host's own. P and P + 2 alike without P + 1 give 3, different ports 7
// or 11, different addresses 10. If P or P + 2 is missing, the type stays 0 and the text names the
// ports heard.
void CP2PDetection::BasicDetection(std::string& text) {
  ZORV_TRACE("CP2PDetection::BasicDetection");
  const NatResult* observed[3] = {};
  for (int i = 0; i < 3; ++i) {
    const auto found = observations_.find(static_cast<uint16_t>(serverPort_ + i));
    if (found != observations_.end() && !found->second.address.empty()) observed[i] = &found->second;
  }
  std::string common;
  uint32_t firstPort = 0;
  bool samePorts = true;
  for (const NatResult* observation : observed) {
    if (!observation) continue;
    if (common.empty()) {
      common = observation->address;
      firstPort = observation->port;
      continue;
    }
    // Two public addresses for one socket cannot be described by a port, so neither a port nor the
    // remaining answers matter.
    if (observation->address != common) {
      StopTimer(kTimerResponse, 0);
      current_.address = common;
      current_.port = 0;
      current_.type = 10;
      return;
    }
    if (observation->port != firstPort) samePorts = false;
  }
  // P and P + 2 are the ports that were written to. If answers came from P and P + 1 only, the
  // text reads "Basic: Message received on port [1;2] only".
  if (!observed[0] || !observed[2]) {
    std::string which;
    for (int i = 0; i < 3; ++i)
      if (observed[i]) which += std::to_string(i + 1) + ";";
    if (!which.empty()) which.pop_back();
    text = which.empty() ? "Basic: No message received"
                         : Format("Basic: Message received on port [%s] only", which.c_str());
    return;
  }
  if (samePorts && observed[1]) {
    StopTimer(kTimerResponse, 0);
    current_.address = observed[1]->address;
    current_.port = observed[1]->port;
    current_.type = IsLocalAddress(current_.address) && current_.port == udp_->MainPort() ? 1 : 2;
    done_ = true;
  } else if (observed[0]->port == observed[2]->port) {
    current_.address = observed[0]->address;
    current_.port = observed[0]->port;
    current_.type = 3;
  } else {
    StopTimer(kTimerResponse, 0);
    // The ports differ, yet towards P the NAT kept the local port number. The main port can then
    // serve as the public one, and the SIP and buckshot stages are not needed.
    if (observed[0]->port == udp_->MainPort()) {
      current_.address = observed[0]->address;
      current_.port = observed[0]->port;
      current_.type = 11;
      done_ = true;
    } else {
      current_.type = 7;
    }
  }
}

// Keeps a lost answer from spoiling an earlier result. An empty round takes over the previous
// type, and a type 3 at the same address does not lower an earlier type 6, which rests on more
// ports.
void CP2PDetection::CompareResults() {
  if (current_.type == 0 && previous_.type != 0) current_ = previous_;
  if (previous_.type == 6 && current_.type == 3 && previous_.address == current_.address) current_.type = 6;
}

// ---------------------------------------------------------------------------
// SIP spoofing

void CP2PDetection::SipSpoofingMethod(int callId, bool perCall) {
  ZORV_TRACE("CP2PDetection::SipSpoofingMethod");
  ZORV_TRACE_SCOPE();
  IP2PCallSlots::SCallSlot* slot = perCall && slots_ ? slots_->CallSlot(callId) : nullptr;
  if (perCall && !slot) return;
  sendsSucceeded_ = true;
  uint32_t local = 0;
  std::string localText;
  std::string tag;
  if (!GetIpAddress(local)) {
    sendsSucceeded_ = false;
    errorText_ = Format("P2PDet(%d) ERR(GetIpAddress() failed)", kErrSipLocalAddress);
  } else {
    localText = Zorv::P2P::DottedAddress(local);
    tag = std::to_string(ntohl(local));
    // The SIP socket is opened once and shared by the detection and the calls until
    // StopNatDetection closes it.
    if (sipSocket_ == CP2PUdp::kNoSocket) {
      uint32_t code = 0, system = 0;
      if (!udp_->AddListenSocket(0, &sipSocket_, 0, &code, &system, &sipPort_)) {
        sipSocket_ = CP2PUdp::kNoSocket;
        errorText_ = Format("P2PDet(%d) ERR(%s)", kErrSipSocket, CP2PUdp::ErrorText(code, system).c_str());
      }
    }
  }
  // The media socket whose public port the NAT's SIP helper is to show.
  uint16_t mediaPort = 0;
  if (perCall) {
    CP2PUdp::Socket socket = slot->listenLink;
    // The claim works on a copy of the handle and may replace it, so both the socket and its port
    // are taken from the slot again afterwards.
    if (!udp_->ClaimInternalSourcePort(socket, slot->internalPort, errorText_)) sendsSucceeded_ = false;
    slot->listenLink = socket;
    mediaPort = slot->internalPort;
  } else {
    // Claimed only for the first attempt. Repeats and the buckshot that follows must use the same
    // socket, as otherwise the answers would describe different mappings.
    if (claimedSocket_ == CP2PUdp::kNoSocket &&
        !udp_->ClaimInternalSourcePort(claimedSocket_, claimedPort_, errorText_))
      sendsSucceeded_ = false;
    mediaPort = claimedPort_;
  }

  if (sendsSucceeded_) {
    const uint32_t transaction = NextTransactionId();
    if (perCall)
      slot->transactionId = transaction;
    else
      currentTransaction_ = transaction;
    const std::string media = std::to_string(mediaPort);
    const std::string callIdText = std::to_string(transaction);
    // Calls put their slot number here so that DataVStun finds the slot. The detection uses a
    // fixed 1 and is recognised by its Call-ID, which is compared first.
    const std::string cseq = perCall ? std::to_string(callId) : "1";
    // The body is built before the headers because Content-Length needs its size.
    const std::string body = "v=0\r\no=- 495564224 495564279 IN IP4 " + localText +
                             "\r\ns=session\r\nc=IN IP4 " + localText + "\r\nt=0 0\r\nm=audio " + media +
                             " RTP/AVP 0 8\r\na=rtpmap:0 pcmu/8000\r\na=rtpmap:8 pcma/8000\r\n";
    const std::string& server = serverAddressText_;
    const std::string request =
        "INVITE sip:callednumber@" + server + " SIP/2.0\r\nTo: <sip:callednumber@" + server +
        ">\r\nFrom: User<sip:username@" + server + ">;tag=" + tag + "\r\nVia: SIP/2.0/UDP " + localText + ":" +
        media + ";branch=z9hG4bK-d87543-520093765-1--d87543-;rport\r\nCall-ID: " + callIdText + "\r\nCSeq: " + cseq +
        " INVITE\r\nContact: <sip:username@" + localText + ":" + media +
        ">\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\nUser-Agent: " + environment_.productName + " " +
        environment_.productVersion + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    sockaddr_in to{};
    std::string error;
    if (!ServerAddressWithPort(kSipPort, to, error)) {
      sendsSucceeded_ = false;
      errorText_ = Format("P2PDet(%d) ConvertAddress(%s:5060) failed. ERR(%s)", kErrSipAddress, server.c_str(),
                          error.c_str());
    } else {
      uint32_t code = 0, system = 0;
      // The packet leaves from the SIP socket, while its text names the media port. The media port
      // is therefore known to the NAT only through the SIP text.
      if (!udp_->SendTo(sipSocket_, to, request.data(), static_cast<uint32_t>(request.size()), &code, &system, false,
                        0, 0)) {
        sendsSucceeded_ = false;
        errorText_ = Format("P2PDet(%d) SendTo(%s:%hu) failed. ERR(%s)", kErrSipSend, server.c_str(), kSipPort,
                            CP2PUdp::ErrorText(code, system).c_str());
      }
    }
  }
  const uint32_t timeout = sendsSucceeded_ ? kResponseMs : kSipFailedRetryMs;
  if (perCall)
    StartTimer(kTimerSipClaim, static_cast<uint32_t>(callId), timeout);
  else
    StartTimer(kTimerResponse, 0, timeout);
}

void CP2PDetection::SipSpoofingDetection() {
  ZORV_TRACE("CP2PDetection::SipSpoofingDetection");
  uint32_t tag = 0, port = 0;
  GetNumberFromString(sipAnswer_, "TAG=", tag);
  GetNumberFromString(sipAnswer_, "RPORT=", port);
  sip_.address = Zorv::P2P::DottedAddress(htonl(tag));
  sip_.port = port;
}

// ---------------------------------------------------------------------------
// Buckshot

void CP2PDetection::BuckshotMethod() {
  ZORV_TRACE("CP2PDetection::BuckshotMethod");
  ZORV_TRACE_SCOPE();
  if (current_.type) {
    previous_ = current_;
    current_.Clear();
  }
  observations_.clear();
  sendsSucceeded_ = true;
  newSocketNeeded_ = false;
  currentTransaction_ = NextTransactionId();
  std::fill(std::begin(portTable_), std::end(portTable_), 0);
  CVStunMessage request;
  request.m_MessageType = CVStunMessage::MT_REQUEST_INTERNETIPADDRESS_AND_PORT;
  request.m_RequestTransactionId = currentTransaction_;
  for (int i = 0; i < kDetectionPorts; ++i) {
    // P + 1 is entered although nothing is sent to it, since its answer must be recognised as
    // coming from the server.
    portTable_[i] = serverPort_ + static_cast<uint32_t>(i);
    // Port P asks for the answer from P + 1 too; P + 1 itself gets nothing.
    request.m_ReplyFromNextPort = i == 0;
    if (i == 1) continue;
    sockaddr_in to{};
    std::string error;
    if (!ServerAddressWithPort(serverPort_ + static_cast<uint32_t>(i), to, error)) {
      sendsSucceeded_ = false;
      errorText_ = Format("P2PDet(%d) ConvertAddress(%s:%d) failed. ERR(%s)", kErrBuckshotAddress,
                          serverAddressText_.c_str(), serverPort_ + i, error.c_str());
    } else if (!SendMessage(claimedSocket_, request, to, &error)) {
      sendsSucceeded_ = false;
      errorText_ = Format("P2PDet(%d) SendTo(%s:%hu) failed. ERR(%s)", kErrBuckshotSend, serverAddressText_.c_str(),
                          static_cast<uint16_t>(serverPort_ + i), error.c_str());
    }
  }
  StartTimer(kTimerResponse, 0, kResponseMs);
}

// Looks for a rule in the public ports. One port for all gives type 4, or 6 without an answer from
// P + 1; a match with the SIP answer gives 7; a small regular step gives 8 with the step as
// prophecy; anything wilder gives 9. Too few answers leave type 0.
void CP2PDetection::BuckshotDetection() {
  ZORV_TRACE("CP2PDetection::BuckshotDetection");
  StopTimer(kTimerResponse, 0);
  // The first port is the base for all comparisons, so without its answer the others are not
  // judged.
  const auto first = observations_.find(serverPort_);
  if (first == observations_.end()) {
    errorText_ = Format("P2PDet(%d) ERR(Buckshot: Message from first port is empty)", kErrBuckshotFirst);
    return;
  }
  if (observations_.size() < kBuckshotMinimum) {
    errorText_ = Format("P2PDet(%d) ERR(Buckshot: Received only %d messages which is less than required %d)",
                        kErrBuckshotFew, static_cast<int>(observations_.size()), static_cast<int>(kBuckshotMinimum));
    return;
  }
  const NatResult base = first->second;
  uint32_t lastPort = base.port;
  std::vector<uint32_t> ports{lastPort};
  bool samePorts = true;
  int rises = 0, falls = 0;
  // Goes through the server ports in the order they were written to, so that rises and falls show
  // the direction in which the NAT hands out ports. Ports without an answer are left out.
  for (int i = 1; i < kDetectionPorts; ++i) {
    const auto found = observations_.find(static_cast<uint16_t>(serverPort_ + i));
    if (found == observations_.end()) continue;
    if (found->second.address != base.address) {
      current_.address = base.address;
      current_.port = 0;
      current_.type = 10;
      return;
    }
    const uint32_t port = found->second.port;
    if (port != lastPort) {
      samePorts = false;
      ports.push_back(port);
      if (port > lastPort) ++rises;
      if (port < lastPort) ++falls;
      lastPort = port;
    }
  }
  if (samePorts) {
    const auto next = observations_.find(static_cast<uint16_t>(serverPort_ + 1));
    if (next != observations_.end() && next->second.address == base.address && next->second.port == lastPort) {
      current_.address = next->second.address;
      current_.port = next->second.port;
      current_.type = 4;
      done_ = true;
    } else {
      current_.address = base.address;
      current_.port = base.port;
      current_.type = 6;
    }
    return;
  }
  // The port seen from P is the one the SIP answer named, so the SIP way yields the public port
  // and ClaimInternalSourcePortBySip can be used per call.
  if (base.address == sip_.address && base.port == sip_.port) {
    current_.address = base.address;
    current_.port = 0;
    current_.type = 7;
    done_ = true;
    return;
  }
  // The smallest gap between the sorted ports is taken as the step, as lost answers only make gaps
  // larger. Seen in the order 40006, 40004, 40000, the gaps are 4 and 2; with two falls and no
  // rise the prophecy is -2. At least two ports are in the list, because samePorts is false.
  std::sort(ports.begin(), ports.end());
  int prophecy = static_cast<int>(ports[1] - ports[0]);
  for (size_t i = 1; i < ports.size(); ++i) {
    prophecy = std::min(prophecy, static_cast<int>(ports[i] - ports[i - 1]));
    if (prophecy < 2) {
      prophecy = 1;
      break;
    }
  }
  if (falls > rises) prophecy = -prophecy;
  current_.address = base.address;
  current_.port = 0;
  // A step above 10 either way is too wide to predict from. Ports 1000, 1020 and 1050 give a
  // smallest gap of 20 and so type 9.
  if (prophecy == 0 || prophecy < -10 || prophecy > 10) {
    current_.type = 9;
    newSocketNeeded_ = true;
  } else {
    current_.type = 8;
    current_.prophecy = static_cast<int16_t>(prophecy);
    done_ = true;
  }
}

// Raises type 6 to 4 if P + 1 now answers with the same public address and port as before.
// Otherwise current_ stays empty and CompareResults brings type 6 back.
void CP2PDetection::BasicDetectionAfterSip() {
  ZORV_TRACE("CP2PDetection::BasicDetectionAfterSip");
  const auto next = observations_.find(static_cast<uint16_t>(serverPort_ + 1));
  if (next == observations_.end() || next->second.address != previous_.address ||
      next->second.port != previous_.port)
    return;
  StopTimer(kTimerResponse, 0);
  current_.address = next->second.address;
  current_.port = next->second.port;
  current_.type = 4;
  done_ = true;
}

// ---------------------------------------------------------------------------
// Signals and the report

void CP2PDetection::Signal(uint32_t code, const std::string& text) {
  if (!owner_) return;
  P2PResult result;
  result.code = code;
  result.type = RT_NAT;
  result.description = text;
  owner_->P2PResult_Signal(result);
}

// Tells the owner about the current result. The interim form stops after the signal; the final one
// also reports to the server, gives up what is no longer needed and plans the next detection.
void CP2PDetection::SignalNatToParent(bool final) {
  ZORV_TRACE("CP2PDetection::SignalNatToParent");
  ZORV_TRACE_SCOPE();
  P2PResult result;
  result.type = RT_NAT;
  result.code = P2P_OK;
  if (current_.type != 0) {
    if (current_.type == 11) {
      // The main port is read again after the claim, so that the signalled port is the one the
      // main socket really has.
      udp_->ClaimInternalSourcePort(errorText_);
      current_.port = udp_->MainPort();
    } else if (previous_.type != 6 && (current_.type == 4 || current_.type == 6)) {
      result.code = P2P_OK_SWITCH_SOCKET;  // the owner is to call SwitchUdpSockets
    }
    // Only a changed result makes a new signal and a new report due; a redetection with the same
    // outcome stays quiet.
    if (!(current_ == signalled_)) {
      CFrameworkLock lock;
      signalled_ = current_;
      signalledValid_ = true;
      firstFailure_ = false;
      reportNeeded_ = true;
      signalNeeded_ = true;
    }
    uint32_t code = 0, system = 0;
    if (ResolveHostToSockAddr(signalled_.address.c_str(), static_cast<uint16_t>(signalled_.port),
                              result.publicAddress, &code, &system)) {
      result.description = Format("NAT detected: Public address [%s:%d] Type [%s] Prophecy [%hd]",
                                  signalled_.address.c_str(), static_cast<int>(signalled_.port),
                                  NatTypeName(signalled_.type), signalled_.prophecy);
      result.natType = signalled_.type;
      result.prophecy = signalled_.prophecy;
    } else {
      result.code = P2P_ERROR;
      errorText_ = Format("P2PDet(%d) ConvertAddress(%s:%d) failed. ERR(%s)", kErrSignalAddress,
                          signalled_.address.c_str(), static_cast<int>(signalled_.port),
                          CP2PUdp::ErrorText(code, system).c_str());
      sendsSucceeded_ = false;
      CFrameworkLock lock;
      signalled_.Clear();
      signalledValid_ = false;
      result.description =
          "NAT detection failed, because public address could not be converted. Try another V-Stun server.";
    }
  } else {
    result.code = P2P_ERROR;
    // A failure is reported to the server once and not with every repeated attempt.
    if (firstFailure_) {
      firstFailure_ = false;
      reportNeeded_ = true;
    }
    // No answer counts like a failed send here, so that the final part looks the server up again
    // and uses the growing pause.
    sendsSucceeded_ = false;
    {
      CFrameworkLock lock;
      signalled_.Clear();
      signalledValid_ = false;
    }
    result.description = "NAT detection failed, because of no respond. Try another V-Stun server.";
  }
  if (owner_) {
    // Failures go to the owner each time, a valid result only while it is still due.
    if (!signalledValid_) {
      owner_->P2PResult_Signal(result);
    } else if (signalNeeded_) {
      signalNeeded_ = false;
      owner_->P2PResult_Signal(result);
    }
  }
  if (!final) return;

  // Has to come before the claimed socket is closed, because the report names the claimed port as
  // the private one only while that socket is open.
  if (reportNeeded_) ReportNatToServer();
  std::fill(std::begin(portTable_), std::end(portTable_), 0);
  // For types 4 and 6 the socket stays open, because the owner may still take it over with
  // SwitchUdpSockets.
  if (signalled_.type != 4 && signalled_.type != 6) CloseSocket(claimedSocket_);
  // Types 9 and 10 are valid but of no lasting use, so unless done_ was set elsewhere a further
  // detection is planned below.
  if (signalledValid_ && signalled_.type != 0 && signalled_.type != 9 && signalled_.type != 10) {
    result.code = P2P_INFO_DONE;
    result.description = "NAT detection done.";
    if (owner_) owner_->P2PResult_Signal(result);
    done_ = true;
  }
  if (done_) return;
  if (sendsSucceeded_) {
    backoffMs_ = 0;
    StartTimer(kTimerRedetect, 0, kRedetectionMs);
  } else {
    // The server may have moved: look it up again, after a growing pause.
    serverKnown_ = false;
    // After a good run the pause is 5000 ms, then 10000, 15000 and so on up to kMaxBackoffMs.
    backoffMs_ = std::min(backoffMs_ + kBackoffStepMs, kMaxBackoffMs);
    StartTimer(kTimerRedetect, 0, backoffMs_);
  }
}

// Sends the result from a socket of its own. The send is not repeated: once it was tried, the
// report is no longer due.
void CP2PDetection::ReportNatToServer() {
  ZORV_TRACE("CP2PDetection::ReportNatToServer");
  std::string description = environment_.productName + "(" + environment_.productVersion + ")";
  if (!userName_.empty()) description += "|Usr:" + userName_;
  // Error texts collected on the way to a valid type are left out, and the text is cleared in
  // either case so that it does not turn up in a later report.
  if (signalled_.type == 0 && !errorText_.empty()) description += "|Err:" + errorText_;
  errorText_.clear();

  CVStunMessage report;
  report.m_MessageType = CVStunMessage::MT_RESULT_INTERNETIPADDRESS_AND_PORT;
  report.m_PublicAddress = signalled_.address;
  report.m_PublicPort = signalled_.port;
  report.m_PrivateAddress = udp_->LocalAddressText();
  report.m_PrivatePort = claimedSocket_ != CP2PUdp::kNoSocket ? claimedPort_ : udp_->MainPort();
  report.m_NatType = signalled_.type;
  report.m_PortProphecy = signalled_.prophecy;
  report.m_ClientDescription = description;
  if (reportSocket_ == CP2PUdp::kNoSocket &&
      !udp_->AddListenSocket(0, &reportSocket_, 0, nullptr, nullptr, &reportPort_)) {
    reportSocket_ = CP2PUdp::kNoSocket;
    return;  // the report stays due
  }
  SendMessage(reportSocket_, report, serverAddress_, nullptr);
  reportNeeded_ = false;
}

// ---------------------------------------------------------------------------
// Helpers

bool CP2PDetection::SendMessage(CP2PUdp::Socket socket, CVStunMessage& message, const sockaddr_in& to,
                                std::string* errorText) {
  // Encodes and sends in one step. The caller gets either the encoder's result name or the socket
  // error as text, or passes null if it does not want one.
  uint8_t buffer[CVStunMessage::kEncodeBufferSize];
  uint32_t length = 0;
  message.Encode(buffer, sizeof buffer, length);
  if (message.m_ResultValue != CVStunMessage::RV_OK) {
    if (errorText) *errorText = CVStunMessage::ResultValueName(message.m_ResultValue);
    return false;
  }
  uint32_t code = 0, system = 0;
  if (udp_->SendTo(socket, to, buffer, length, &code, &system, false, 0, 0)) return true;
  if (errorText) *errorText = CP2PUdp::ErrorText(code, system);
  return false;
}

// The port is 32 bits wide so that callers can add an offset to serverPort_ without wrapping;
// 65535 + 2 is refused here.
bool CP2PDetection::ServerAddressWithPort(uint32_t port, sockaddr_in& address, std::string& errorText) {
  uint32_t code = 0, system = 0;
  if (port <= 65535 && ResolveHostToSockAddr(serverAddressText_.c_str(), static_cast<uint16_t>(port), address, &code,
                                             &system))
    return true;
  errorText = CP2PUdp::ErrorText(code, system);
  return false;
}

bool CP2PDetection::GetIpAddress(uint32_t& address) {
  const std::string text = udp_->LocalAddressText();
  in_addr parsed{};
  if (text == "0.0.0.0" || ::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

bool CP2PDetection::IsLocalAddress(const std::string& dotted) {
  for (uint32_t address : udp_->LocalAddresses())
    if (Zorv::P2P::DottedAddress(address) == dotted) return true;
  return false;
}

// Resets the caller's handle, so closing twice does nothing the second time. udp_ is still null if
// Init was never called.
void CP2PDetection::CloseSocket(CP2PUdp::Socket& socket) {
  if (socket == CP2PUdp::kNoSocket) return;
  if (udp_) udp_->DelListenSocket(socket, nullptr, nullptr, false);
  socket = CP2PUdp::kNoSocket;
}

// Reads the first number after the key, skipping whatever stands between them. A number counts
// only when another character follows: "RPORT=5060;" gives 5060, but "RPORT=5060" at the very end
// gives false and 0. The search is case-sensitive, so the text must already be in capitals.
bool CP2PDetection::GetNumberFromString(const std::string& text, const std::string& key, uint32_t& number) {
  number = 0;
  const size_t at = text.find(key);
  if (at == std::string::npos) return false;
  size_t i = at + key.size();
  while (i < text.size() && !std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      number = static_cast<uint32_t>(value);
      return true;
    }
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull + 1;  // keeps growing numbers from overflowing
  }
  return false;  // the text ended inside (or before) the number
}

bool CP2PDetection::GetIPAddressFromString(const std::string& text, const std::string& key, std::string& address) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return false;
  std::string collected;
  int dots = 0, group = 0;
  bool complete = false;
  for (size_t i = at + key.size(); i < text.size() && !complete; ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      collected += c;
      ++group;
    } else if (c == '.') {
      if (group == 0 || group > 3) {
        collected.clear();
        dots = group = 0;
        continue;
      }
      collected += c;
      ++dots;
      group = 0;
    } else if (dots == 3 && group >= 1 && group <= 3) {
      complete = true;
    } else {
      collected.clear();
      dots = group = 0;
    }
  }
  if (!complete && dots == 3 && group >= 1 && group <= 3) complete = true;
  int a = -1, b = -1, c = -1, d = -1;
  if (complete && std::sscanf(collected.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) == 4 && a >= 0 && a <= 255 &&
      b >= 0 && b <= 255 && c >= 0 && c <= 255 && d >= 0 && d <= 255) {
    address = collected;
    return true;
  }
  address = "0.0.0.0";
  return false;
}

// ---------------------------------------------------------------------------
// Timers and DNS

void CP2PDetection::StartTimer(uint32_t id, uint32_t callId, uint32_t timeoutMs) {
  if (id <= kTimerDnsRetry)
    natTimers_.StartTimer(id, callId, 0, 0, timeoutMs, false);
  else if (id <= kTimerHbAnswer)
    hbTimers_.StartTimer(id, callId, 0, 0, timeoutMs, false);
}

void CP2PDetection::StopTimer(uint32_t id, uint32_t callId) {
  Zorv::Ng::CTimerThread* timers = id <= kTimerDnsRetry ? &natTimers_ : id <= kTimerHbAnswer ? &hbTimers_ : nullptr;
  if (timers && timers->IsTimerRunning(id, callId, 0, 0)) timers->StopTimer(id, callId, 0, 0);
}

void CP2PDetection::StopAllNatTimers() { natTimers_.StopAllTimers(); }
void CP2PDetection::StopAllHeartbeatTimers() { hbTimers_.StopAllTimers(); }

// Called with the framework lock held. An expiry stands for a missing answer in most cases, so the
// handlers called here are the same ones that take answers, told that none came.
void CP2PDetection::OnTimer(uint32_t id, uint32_t callId) {
  ZORV_TRACE("CP2PDetection::OnTimer %u", id);
  switch (id) {
    case kTimerRedetect:
      // Keeps the last signalled result for comparison, so the owner hears nothing new unless
      // something changed.
      ClearIConnectionInfo(false);
      NatDetection(false);
      break;
    case kTimerResponse: NatDetection(false); break;
    case kTimerSipClaim: ClaimInternalSourcePortBySipResult(static_cast<int>(callId), false, 0); break;
    case kTimerPrediction: PredictExternalSourcePortResult(static_cast<int>(callId), false, 0); break;
    case kTimerDnsRetry: RetrieveVStunAddress(true); break;
    case kTimerHbInterval:
    // Zero means going on with the present sockets and interval. HeartbeatMethod sees from the
    // public ports whether to repeat the claim or send the heartbeat.
    case kTimerHbClaim: HeartbeatMethod(0); break;
    case kTimerHbAnswer: HeartbeatDetection(0, true); break;
    default: break;
  }
}

// A new network may make the DNS reachable again, so the retry pause goes back to its shortest
// value and a waiting retry runs at once.
void CP2PDetection::OnNetworkChange() {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::OnNetworkChange");
  dnsRetryMs_ = kDnsRetryMs;
  // Only a lookup that failed and waits for its retry is hurried.
  if (!natTimers_.IsTimerRunning(kTimerDnsRetry, 0, 0, 0)) return;
  StopTimer(kTimerDnsRetry, 0);
  RetrieveVStunAddress(true);
}

// Runs expired timers on the caller's thread. It repeats until neither set has any left, because a
// handler can start a timer that is already due.
void CP2PDetection::RunDueTimers() {
  CFrameworkLock lock;
  uint32_t id[4];
  bool any = true;
  while (any) {
    any = false;
    if (natTimers_.GetExpiredTimer(id[0], id[1], id[2], id[3])) {
      OnTimer(id[0], id[1]);
      any = true;
    }
    if (hbTimers_.GetExpiredTimer(id[0], id[1], id[2], id[3])) {
      OnTimer(id[0], id[1]);
      any = true;
    }
  }
}

void CP2PDetection::TimerCallbackNat(void* self) {
  auto* detection = static_cast<CP2PDetection*>(self);
  CFrameworkLock lock;
  uint32_t id[4];
  while (detection->natTimers_.GetExpiredTimer(id[0], id[1], id[2], id[3])) detection->OnTimer(id[0], id[1]);
}

void CP2PDetection::TimerCallbackHeartbeat(void* self) {
  auto* detection = static_cast<CP2PDetection*>(self);
  CFrameworkLock lock;
  uint32_t id[4];
  while (detection->hbTimers_.GetExpiredTimer(id[0], id[1], id[2], id[3])) detection->OnTimer(id[0], id[1]);
}

// Both outcomes lead on: an error plans a retry, a success lets the waiting detection and the
// waiting heartbeat search continue.
void CP2PDetection::DnsCallBack(void* self, int error, const sockaddr_in& address) {
  auto* detection = static_cast<CP2PDetection*>(self);
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::DnsCallBack");
  if (error) {
    // A name server that does not answer is asked less and less often.
    detection->serverKnown_ = false;
    // The timer gets the present pause before it is doubled, so the first retry comes after
    // kDnsRetryMs and the second after twice that, up to kDnsRetryMaxMs.
    detection->StartTimer(kTimerDnsRetry, 0, detection->dnsRetryMs_);
    detection->dnsRetryMs_ = std::min(detection->dnsRetryMs_ * 2, kDnsRetryMaxMs);
    return;
  }
  detection->serverKnown_ = true;
  detection->dnsRetryMs_ = kDnsRetryMs;
  detection->StopTimer(kTimerDnsRetry, 0);
  detection->serverAddress_ = address;
  // Port and text are kept next to the address, because the neighbouring ports are derived from
  // them and resolved again for each probe.
  SockAddrToAddressAndPort(address, detection->serverPort_, detection->serverAddressText_);
  detection->NatDetection(false);
  if (detection->hbWaitingForServer_) detection->HeartbeatMethod(static_cast<uint32_t>(detection->hbInitialInterval_));
}

// ---------------------------------------------------------------------------
// Heartbeat detection

void CP2PDetection::StartHeartbeat(uint32_t firstIntervalMs) {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::StartHeartbeat");
  StopAllHeartbeatTimers();
  if (firstIntervalMs < 5000) firstIntervalMs = 5000;
  hbIncreasing_ = true;
  hbAnyReceived_ = false;
  hbTransaction_ = 0;
  hbStep_ = 0;
  hbLastGood_ = 0;
  hbInitialInterval_ = static_cast<int32_t>(firstIntervalMs) + 10000;
  hbRunning_ = true;
  HeartbeatMethod(static_cast<uint32_t>(hbInitialInterval_));
}

// Ends the search without a signal. A cleared transaction makes HeartbeatReply refuse answers that
// are still on their way.
void CP2PDetection::StopHeartbeat() {
  CFrameworkLock lock;
  ZORV_TRACE("CP2PDetection::StopHeartbeat");
  ClearHeartbeatPortInfo();
  hbTransaction_ = 0;
  hbRunning_ = false;
}

// Zero public ports are what makes HeartbeatMethod claim again, so the sockets and these numbers
// must be cleared together.
void CP2PDetection::ClearHeartbeatPortInfo() {
  StopAllHeartbeatTimers();
  CloseSocket(hbSocketA_);
  CloseSocket(hbSocketB_);
  hbLocalPortA_ = hbLocalPortB_ = 0;
  hbPublicPortA_ = hbPublicPortB_ = 0;
  hbClaimA_ = hbClaimB_ = 0;
}

// Does the next step of a test. A non-zero interval begins a new test with fresh sockets. As long
// as a public port is unknown, both are claimed, up to kAttempts times before the search ends with
// an error. With both known, the heartbeat itself is sent.
void CP2PDetection::HeartbeatMethod(uint32_t intervalMs) {
  ZORV_TRACE("CP2PDetection::HeartbeatMethod");
  ZORV_TRACE_SCOPE();
  if (!serverKnown_) {
    // DnsCallBack or SetVStunInTest starts the search with hbInitialInterval_ as soon as there is
    // a server.
    hbWaitingForServer_ = true;
    return;
  }
  hbWaitingForServer_ = false;
  if (intervalMs) {
    hbFinished_ = false;
    hbClaimAttempts_ = 0;
    hbTestInterval_ = static_cast<int32_t>(intervalMs);
    ClearHeartbeatPortInfo();
  }
  if (hbPublicPortA_ == 0 || hbPublicPortB_ == 0) {
    if (hbClaimAttempts_ >= kAttempts) {
      SignalHeartbeat(P2P_ERROR, 0);
      StopHeartbeat();
    } else {
      ClaimHeartbeatPorts();
      ++hbClaimAttempts_;
    }
    return;
  }
  hbTransaction_ = NextTransactionId();
  CVStunMessage heartbeat;
  heartbeat.m_MessageType = CVStunMessage::MT_REQUEST_NAT_PORT_HEARTBEAT;
  heartbeat.m_HeartbeatTransactionId = hbTransaction_;
  // The request leaves from socket A but names the public port of socket B, which has sent nothing
  // since its claim. HeartbeatDetection compares the port in the answer with that of B.
  heartbeat.m_HeartbeatPort = hbPublicPortB_;
  heartbeat.m_HeartbeatClaim = false;
  SendMessage(hbSocketA_, heartbeat, serverAddress_, nullptr);  // a lost send shows as a time-out
  StartTimer(kTimerHbAnswer, 0, kHbAnswerMs);
}

// Lets both sockets ask for their public ports. Each has its own transaction, so HeartbeatReply
// can tell the two answers apart.
void CP2PDetection::ClaimHeartbeatPorts() {
  ZORV_TRACE("CP2PDetection::ClaimHeartbeatPorts");
  if (hbSocketA_ == CP2PUdp::kNoSocket &&
      !udp_->AddListenSocket(0, &hbSocketA_, 0, nullptr, nullptr, &hbLocalPortA_)) {
    hbSocketA_ = CP2PUdp::kNoSocket;
    return;
  }
  if (hbSocketB_ == CP2PUdp::kNoSocket) {
    if (!udp_->AddListenSocket(0, &hbSocketB_, 0, nullptr, nullptr, &hbLocalPortB_)) {
      hbSocketB_ = CP2PUdp::kNoSocket;
      // The two sockets are only useful as a pair, so A is given up if B cannot be opened.
      CloseSocket(hbSocketA_);
      return;
    }
    // Time-outs are counted from the opening of fresh sockets.
    hbReplyTimeouts_ = 0;
  }
  CVStunMessage claim;
  claim.m_MessageType = CVStunMessage::MT_REQUEST_NAT_PORT_HEARTBEAT;
  claim.m_HeartbeatClaim = true;
  hbClaimA_ = claim.m_HeartbeatTransactionId = NextTransactionId();
  claim.m_HeartbeatPort = hbLocalPortA_;
  SendMessage(hbSocketA_, claim, serverAddress_, nullptr);
  hbClaimB_ = claim.m_HeartbeatTransactionId = NextTransactionId();
  claim.m_HeartbeatPort = hbLocalPortB_;
  SendMessage(hbSocketB_, claim, serverAddress_, nullptr);
  StartTimer(kTimerHbClaim, 0, kResponseMs);
}

// Returns whether the transaction belonged to the heartbeat, so that DataVStun knows if it must
// look for a call. The zero test matters, because cleared claims hold 0 too.
bool CP2PDetection::HeartbeatReply(uint32_t transaction, uint32_t publicPort) {
  if (!transaction) return false;
  if (transaction == hbClaimA_ || transaction == hbClaimB_) {
    (transaction == hbClaimA_ ? hbPublicPortA_ : hbPublicPortB_) = publicPort;
    // The pause to be tested starts only when both public ports are known. Clearing the claims
    // then keeps a repeated claim answer from starting it anew.
    if (hbPublicPortA_ > 0 && hbPublicPortB_ > 0) {
      StopTimer(kTimerHbClaim, 0);
      StartTimer(kTimerHbInterval, 0, static_cast<uint32_t>(hbTestInterval_));
      hbClaimA_ = hbClaimB_ = 0;
    }
    return true;
  }
  if (transaction == hbTransaction_) {
    StopTimer(kTimerHbAnswer, 0);
    HeartbeatDetection(publicPort, false);
    return true;
  }
  return false;
}

// Judges one test and picks the next interval, with growing steps until a failure and halved ones
// after it. Say 15000, 20000 and 30000 work and 50000 fails: the step falls from 20000 to 10000
// and 40000 is tried. If that works, 45000 follows with step 5000; if that works too, the step
// becomes 0 and 45000 - 5000 = 40000 is signalled as the result.
void CP2PDetection::HeartbeatDetection(uint32_t port, bool timedOut) {
  ZORV_TRACE("CP2PDetection::HeartbeatDetection");
  ZORV_TRACE_SCOPE();
  if (timedOut) {
    // A single lost packet should not condemn the interval, so the first two time-outs only repeat
    // the request.
    if (++hbReplyTimeouts_ < 3) {
      HeartbeatMethod(0);  // ask again at once
      return;
    }
    hbIncreasing_ = false;  // three lost answers: this interval is too long
  }
  if (hbIncreasing_)
    hbStep_ = hbStep_ <= 0 ? 5000 : hbStep_ * 2;
  else
    hbStep_ = hbStep_ <= 5000 ? 0 : hbStep_ / 2;

  bool restart = false;
  // The answer names the public port of B, so the mapping outlived the interval and a longer one
  // can be tried.
  if (!timedOut && port == hbPublicPortB_) {
    hbLastGood_ = hbTestInterval_;
    hbTestInterval_ += hbStep_;
    // A step of 0 means the search cannot get any finer, and an interval of kHbLongest is as far
    // as it goes.
    if (hbStep_ == 0 || hbLastGood_ > kHbLongest - 1)
      hbFinished_ = true;
    else if (hbTestInterval_ > kHbLongest)
      hbTestInterval_ = kHbLongest;
  } else if (hbTestInterval_ == hbInitialInterval_ && hbInitialInterval_ > 5000) {
    restart = true;
  } else if (hbStep_ > 0) {
    if (hbIncreasing_) {
      hbTestInterval_ += hbStep_;
    } else if (hbTestInterval_ - hbStep_ < hbLastGood_) {
      if (hbStep_ > 5000) hbStep_ /= 2;
      hbTestInterval_ = hbLastGood_ + 5000;
    } else {
      hbTestInterval_ -= hbStep_;
    }
    HeartbeatMethod(static_cast<uint32_t>(hbTestInterval_));  // fresh sockets
    return;
  } else {
    hbFinished_ = true;
  }

  if (restart) {
    StartHeartbeat(5000);
    return;
  }
  if (!hbFinished_) {
    // Gives the owner a usable value while the search goes on: after 15000 has worked, 10000 is
    // signalled. Values under 5000 are not signalled.
    if (hbLastGood_ - kHbMargin > 4999) {
      SignalHeartbeat(P2P_HEARTBEAT_TIME, static_cast<uint32_t>(hbLastGood_ - kHbMargin));
      hbAnyReceived_ = true;
    }
    StartTimer(kTimerHbInterval, 0, static_cast<uint32_t>(hbTestInterval_));  // the same sockets stay
    return;
  }
  // The margin is left off only when 5000 itself was the longest that worked, since the difference
  // would be 0. Without any usable interval the search ends in an error.
  if (hbLastGood_ - kHbMargin >= 5000)
    SignalHeartbeat(P2P_HEARTBEAT_RESULT, static_cast<uint32_t>(hbLastGood_ - kHbMargin));
  else if (hbLastGood_ == 5000)
    SignalHeartbeat(P2P_HEARTBEAT_RESULT, 5000);
  else
    SignalHeartbeat(P2P_ERROR, 0);
  StopHeartbeat();
}

void CP2PDetection::SignalHeartbeat(uint32_t code, uint32_t timeMs) {
  if (!owner_) return;
  P2PResult result;
  result.code = code;
  result.type = RT_HEARTBEAT;
  result.heartbeatTime = timeMs;
  owner_->P2PResult_Signal(result);
}
