/*
 * Starts and stops the engine's lower services, and turns user operations, timer expiries and
 * lower-layer callbacks into events for StateMachine. A typical entry point takes the recursive
 * framework lock, updates the members the event depends on, and then raises the event, so handlers
 * that call back into the kernel see the new values. Init brings the services up in order and
 * RollBackInit undoes a failed start; Shutdown1 to Shutdown7 take them down in numbered order, and
 * the last one clears the flag the others test. Reconnect and internet re-check waits grow with
 * counters kept here, and starting the timer is what works out the wait.
 */
#include "engine/Kernel.h"

#include "engine/KernelEntry.h"
#include "engine/KernelTimerThread.h"
#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "signalling/SignalingDump.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;
using Ng::CFrameworkUnlock;

namespace {

// The end cause of every call and session a logoff ends.
constexpr uint32_t kLogoffEndCause = 22;

}  // namespace

// The instance is built on the first call, which C++ makes thread-safe, and destroyed at process
// exit.
CKernel& CKernel::GetInstance() {
  static CKernel instance;
  return instance;
}

// The stores are made here rather than in Init, so the accessors that return references have an
// object to refer to even before the engine starts.
CKernel::CKernel()
    : contactStore_(std::make_unique<CContactStore>()),
      groupStore_(std::make_unique<CContactGroupStore>()),
      historyList_(std::make_unique<CHistoryList>(this)),
      mostUsed_(std::make_unique<CMostUsedContacts>()) {}

CKernel::~CKernel() {
  // Whatever a missed shut-down left running stops here, before the members go.
  if (ownTimerThread_) ownTimerThread_->Stop();
  // Taken only after the timer thread has stopped: its callback needs this lock, so stopping the
  // thread while holding it could leave the two waiting for each other.
  CFrameworkLock lock;
  // A kernel that never got its services has no expiries, so the test keeps it from running a
  // clean-up that has nothing to work on.
  if (!expiries_.empty()) EndPendingRequests();
}

// Must run before Init. Without a timer thread from the caller, the kernel makes one on the given
// clock: ownTimerThread_ owns it, while services_ holds only a plain pointer for the rest of the
// code to use. Another call without one would replace, and so destroy, the earlier thread.
void CKernel::SetServices(const SKernelServices& services) {
  CFrameworkLock lock;
  services_ = services;
  if (services_.timerThread == nullptr) {
    ownTimerThread_ = std::make_unique<CKernelTimerThread>(services_.clock);
    services_.timerThread = ownTimerThread_.get();
  }
}

// ---- Start and shut-down ----

bool CKernel::Init(IKernelMainWindow* mainWindow, WindowId window, uint32_t engineMessage, uint32_t callMessage,
                   uint32_t sessionMessage, uint32_t /*unusedMessage*/, int32_t& resultCode, int32_t& errorCode) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Init");
  // A start after a failed one keeps the conference it made.
  if (conference_ == nullptr && services_.conferenceFactory != nullptr) {
    conference_ = services_.conferenceFactory->CreateConference();
  }
  // The return value alone tells success. Both codes start at -1, and a first key container
  // attempt that fails leaves its codes here even when the second attempt succeeds.
  resultCode = -1;
  errorCode = -1;
  uiWindow_ = window;
  engineMessage_ = engineMessage;
  callMessage_ = callMessage;
  sessionMessage_ = sessionMessage;
  mainWindow_ = mainWindow;
  serverIndex_ = -1;
  const std::string domain = GetLabelDomain();

  if (!services_.p2p->Init(domain, this)) {
    ZORV_TRACE("CKernel::Init - the peer-to-peer interface did not start");
    resultCode = kInitP2PFailed;
    // Step 1 undoes only the peer-to-peer start; nothing later has been started yet.
    RollBackInit(1);  // whatever the facade half started
    return false;
  }
  bool dnsStarted;
  {
    CFrameworkUnlock unlock;  // the DNS interface starts its worker without the lock
    dnsStarted = services_.dns->Init(domain, &CKernel::DnsAddressCallBack, this);
  }
  if (!dnsStarted) {
    ZORV_TRACE("CKernel::Init - the DNS interface did not start");
    resultCode = kInitDnsFailed;
    errorCode = static_cast<int32_t>(Platform::GetLastError());
    RollBackInit(1);
    return false;
  }
  services_.timerThread->Start(&CKernel::TimerThreadCallBack, this);
  // Set before the key container opens, because from here the timer thread and DNS run; the
  // failure path below therefore uses step 2, which clears the flag again.
  initialised_ = true;
  heartbeatIntervalMs_ = kDefaultHeartbeatMs;

  // Two attempts; nothing on disk is changed between them.
  bool opened = false;
  for (int attempt = 0; attempt < 2 && !opened; ++attempt) {
    opened = services_.keyContainer->Open(kKeyContainerName, kProvRsaFull);
    if (!opened) {
      resultCode = kInitKeyContainerFailed;
      errorCode = static_cast<int32_t>(services_.keyContainer->GetLastErrorCode());
      ZORV_TRACE("CKernel::Init - the key container did not open (%d)", errorCode);
    }
  }
  if (!opened) {
    RollBackInit(2);
    return false;
  }

  // Nothing from here on can make Init fail, which is why RollBackInit has no step for the web
  // configuration, the timer engine or VTP.
  services_.webConfig->Init(this);
  {
    CFrameworkUnlock unlock;
    services_.host->StartTimerEngine();
  }
  // Zero to start with, because the query's result is not checked: if it writes nothing, VTP is
  // given 0.0.0 instead of indeterminate values.
  int major = 0, minor = 0, build = 0;
  std::string error;
  uint32_t code = 0;
  services_.host->GetProductVersion(major, minor, build, error, code);
  // Its result is not tested: VTP reports its own failures when started.
  services_.vtp->Init(static_cast<uint32_t>(major), static_cast<uint32_t>(minor), static_cast<uint32_t>(build),
                      GetProductName(), services_.host->GetProductVersionText(), this);
  return true;
}

// A failed start takes back what it started, newest first, so that a
// retried start finds nothing left over.
void CKernel::RollBackInit(int step) {
  // The steps are cumulative: 2 undoes the key container, the timer thread and DNS, then falls
  // into 1, which shuts down the peer-to-peer layer.
  if (step >= 2) {
    services_.keyContainer->Release();
    // Cleared before the lock is first released below, so another thread that gets in during the
    // gap finds the engine not initialised and its shut-down steps or StopTimer return at once.
    initialised_ = false;
    {
      CFrameworkUnlock unlock;
      services_.timerThread->Stop();
    }
    services_.timerThread->StopAllTimers();
    {
      CFrameworkUnlock unlock;
      services_.dns->Exit();
    }
  }
  if (step >= 1) services_.p2p->Shutdown();
}

void CKernel::Shutdown1() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Shutdown1");
  // Handled ahead of the initialised test because Init makes the conference first, and a failed
  // start keeps it; this is where it is then deleted.
  if (conference_ != nullptr) {
    services_.conferenceFactory->DeleteConference(conference_);
    conference_ = nullptr;
  }
  if (!initialised_) return;
  services_.vtp->Cancel();
  {
    CFrameworkUnlock unlock;
    services_.host->StopTimerEngine();
  }
  services_.webConfig->Exit();
}

void CKernel::Shutdown2() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Shutdown2");
  if (!initialised_) return;
  {
    CFrameworkUnlock unlock;
    services_.dns->Exit();
  }
  // With the window forgotten, later steps no longer report to the user interface: the web
  // configuration callbacks test for kNoWindow before they post.
  uiWindow_ = kNoWindow;
  engineMessage_ = 0;
  callMessage_ = 0;
}

void CKernel::Shutdown3(uint32_t reasonCode, const std::string& reasonText) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Shutdown3");
  if (!initialised_) return;
  // Only a completed logon has anything to log off. This step has to come before Shutdown4 stops
  // the timers and Shutdown5 closes the peer-to-peer layer, since the logoff message and its
  // time-out depend on them.
  if (state_ != LOGGED_ON) return;
  const SLogoffReason reason{reasonCode, reasonText};
  StateMachine(LOGOFF, nullptr, &reason);
}

void CKernel::Shutdown4() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Shutdown4");
  if (!initialised_) return;
  services_.timerThread->StopAllTimers();
  StopConnectionIsFineTimer();
  // Runs while the services are still there, so requests still waiting for an answer are closed
  // now instead of being left to the destructor.
  EndPendingRequests();
}

void CKernel::Shutdown5() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Shutdown5");
  if (!initialised_) return;
  services_.p2p->Shutdown();
}

void CKernel::Shutdown6() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Shutdown6");
  if (!initialised_) return;
  // Declared after the lock, so it is destroyed first: the lock is taken back before the outer
  // guard releases it.
  CFrameworkUnlock unlock;  // the timer thread's callback takes the lock
  services_.timerThread->Stop();
}

void CKernel::Shutdown7() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Shutdown7");
  if (!initialised_) return;
  services_.keyContainer->Release();
  // Must be the last step, since Shutdown2 to Shutdown6 do nothing once this is false and
  // Shutdown1 then deletes only the conference. It also makes a second Shutdown7 harmless.
  initialised_ = false;
}

bool CKernel::IsInitialised() {
  CFrameworkLock lock;
  return initialised_;
}

// ---- Connection state tests and user operations ----

bool CKernel::IsLoggedOn() {
  CFrameworkLock lock;
  return state_ == LOGGED_ON;
}

bool CKernel::IsDisconnected() {
  CFrameworkLock lock;
  return state_ == NULL_STATE;
}

bool CKernel::IsConnecting() {
  CFrameworkLock lock;
  // True for states 1 to 6, CHECKING_INTERNET to LOGGING_ON. LOGGING_OFF (8) and REGISTERING (9)
  // lie above LOGGED_ON, so in those two IsLoggedOn, IsDisconnected and IsConnecting all return
  // false.
  return state_ > NULL_STATE && state_ < LOGGED_ON;
}

int32_t CKernel::GetConnectionState() {
  CFrameworkLock lock;
  return state_;
}

void CKernel::Logon() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Logon");
  StateMachine(LOGON, nullptr, nullptr);
}

void CKernel::Logoff(uint32_t reasonCode, const std::string& reasonText) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Logoff");
  // Calls and sessions end before the LOGOFF event, while the connection that carries their end
  // messages is still in place. Click-to-calls are stopped rather than ended, because of the
  // false.
  EndAllSessions(kLogoffEndCause, false);
  const SLogoffReason reason{reasonCode, reasonText};
  StateMachine(LOGOFF, nullptr, &reason);
}

// Unlike Logoff, this does not call EndAllSessions itself. Both events are raised in one call,
// CONNECT directly after LOGOFF has been handled, and the reason applies only to the first.
void CKernel::ReLogon(uint32_t reasonCode, const std::string& reasonText) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::ReLogon");
  const SLogoffReason reason{reasonCode, reasonText};
  StateMachine(LOGOFF, nullptr, &reason);
  StateMachine(CONNECT, nullptr, nullptr);
}

void CKernel::Register(const std::string& emailAddress, const std::string& homePhone, int32_t country,
                       WindowId window, uint32_t message) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::Register");
  ownEmail_ = emailAddress;
  ownHomePhone_ = homePhone;
  ownCountry_ = country;
  // Passing kNoWindow keeps the window and message of an earlier account operation. The profile
  // values and the window are stored before REGISTER is raised, because the event is handled
  // within the call.
  if (window != kNoWindow) {
    accountWindow_ = window;
    accountMessage_ = message;
  }
  StateMachine(REGISTER, nullptr, nullptr);
}

void CKernel::EndSession(int slot) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::EndSession");
  services_.p2p->EndSession(slot, false, false);
  StateMachine(SESSION_ENDED, nullptr, nullptr);
}

void CKernel::HandleEvent(int32_t event) {
  CFrameworkLock lock;
  StateMachine(event, nullptr, nullptr);
}

// The message is borrowed: the machine gets the caller's pointer, which has to stay valid only
// until this call returns. The overload with a reason works the same way.
void CKernel::HandleEvent(int32_t event, const CVoipSignalingMessageV2* message) {
  CFrameworkLock lock;
  StateMachine(event, message, nullptr);
}

void CKernel::HandleEvent(int32_t event, const SLogoffReason& reason) {
  CFrameworkLock lock;
  StateMachine(event, nullptr, &reason);
}

void CKernel::IncreaseReconnectCounter() {
  CFrameworkLock lock;
  ++reconnectCounter_;
}

void CKernel::ResetReconnectCounter() {
  CFrameworkLock lock;
  // Starts at -1 so that the first increase gives 0, the first attempt of a cycle.
  reconnectCounter_ = -1;
}

uint32_t CKernel::GetReconnectCounter() {
  CFrameworkLock lock;
  // After a reset the stored -1 comes out as 4294967295, so a caller must not read the result as a
  // plain count in that case.
  return static_cast<uint32_t>(reconnectCounter_);
}

uint32_t CKernel::GetConnectCycleCount(bool& cycleEnded) {
  CFrameworkLock lock;
  // The caller's cycleEnded is left as it was here, so it must be initialised before the call.
  if (reconnectCounter_ < 0) return 0;
  const uint32_t counter = static_cast<uint32_t>(reconnectCounter_);
  const uint32_t cycle = (counter + 1) / 3;
  // Three attempts make a cycle, and the flag marks the third. Counter 0 or 1 gives cycle 0, not
  // ended; counter 2 gives 3 / 3 = 1 against 2 / 3 = 0, so cycle 1 has ended; counter 3 gives 1
  // against 1, not ended.
  cycleEnded = counter / 3 != cycle;
  return cycle;
}

uint32_t CKernel::GetConnectionAttemptCount() {
  CFrameworkLock lock;
  return static_cast<uint32_t>(reconnectCounter_) + reCheckInternetCounter_;
}

bool CKernel::ManualVtpGatewayEntryAllowed() {
  CFrameworkLock lock;
  return manualGatewayAllowed_;
}

void CKernel::SetManualVtpGateway(const std::string& address) {
  CFrameworkLock lock;
  manualGateway_ = address;
}

std::string CKernel::GetManualVtpGateway() {
  CFrameworkLock lock;
  return manualGateway_;
}

void CKernel::GetConnectionDetails(uint32_t& type, std::string& address, bool& usingProxy, std::string& proxyAddress,
                                   uint32_t& natType) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::GetConnectionDetails");
  type = 0;
  address.clear();
  usingProxy = false;
  proxyAddress.clear();
  natType = 0;
  // The outputs were cleared above, so a caller that is not logged on gets zeros and empty texts
  // rather than old values.
  if (state_ != LOGGED_ON) return;
  type = services_.p2p->GetConnectionType();
  uint32_t port = 0;
  services_.p2p->GetNatResult(address, port, natType);
  // Only a TCP connection is asked about a proxy; for UDP and VTP the proxy outputs stay false and
  // empty.
  if (type == kConnectionTcp) {
    sockaddr_in proxy{};
    usingProxy = services_.p2p->IsUsingProxy(proxy);
    if (usingProxy) {
      // Brought to host order so that the shifts take the parts from left to right: 0xC0A8010A
      // gives 192, 168, 1 and 10.
      const uint32_t a = ntohl(proxy.sin_addr.s_addr);
      proxyAddress = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xff) + "." +
                     std::to_string((a >> 8) & 0xff) + "." + std::to_string(a & 0xff);
    }
  }
}

void CKernel::SetLocalListeningPort(int port) {
  CFrameworkLock lock;
  ZORV_TRACE("CKernel::SetLocalListeningPort");
  // A port given before SetServices is dropped, not kept for later.
  if (services_.p2p != nullptr) services_.p2p->SetLocalListeningPort(port);
}

bool CKernel::GetLocalListeningPort(uint16_t& port) {
  CFrameworkLock lock;
  return services_.p2p != nullptr && services_.p2p->GetLocalListeningPort(port);
}

// Adding does not look for duplicates, and removing takes out only the first entry for the window,
// whatever its message. A window added twice therefore has to be removed twice.
void CKernel::RegisterNotifyWindow(bool add, WindowId window, uint32_t message) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::RegisterNotifyWindow");
  if (add) {
    notifyWindows_.emplace_back(window, message);
    return;
  }
  for (auto it = notifyWindows_.begin(); it != notifyWindows_.end(); ++it) {
    if (it->first == window) {
      notifyWindows_.erase(it);
      return;
    }
  }
}

// ---- Timers ----

void CKernel::StartTimer(uint32_t id) {
  CFrameworkLock lock;
  uint32_t ms = 0;
  bool repeating = false;
  switch (id) {
    case kTimerHeartbeat:
      ms = heartbeatIntervalMs_;
      repeating = true;
      break;
    case kTimerLogoffTimeout:
      ms = kLogoffTimeoutMs;
      break;
    case kTimerReConnect:
      // Working out this wait has side effects: it may post msgShowReloginDlg, and the wait for
      // kTimerReCheckInternet also raises its counter. Each of these timers should therefore be
      // started once per attempt.
      ms = ReConnectDelay();
      break;
    case kTimerHeartbeatResponseTimeout:
      ms = kHeartbeatResponseTimeoutMs;
      break;
    case kTimerTest:
      ms = kTestTimerMs;
      break;
    case kTimerReCheckInternet:
      ms = ReCheckInternetDelay();
      break;
    case kTimerVtpProxyWantsToStop:
      ms = kVtpProxyWantsToStopMs;
      break;
    default:
      // An id outside the list starts nothing and leaves no trace.
      return;
  }
  ZORV_TRACE("CKernel::StartTimer - %s %u ms", KernelTimerName(id), ms);
  services_.timerThread->StartTimer(id, ms, repeating);
}

void CKernel::StopTimer(uint32_t id) {
  CFrameworkLock lock;
  if (!initialised_) return;
  services_.timerThread->StopTimer(id);
}

bool CKernel::IsTimerRunning(uint32_t id) {
  CFrameworkLock lock;
  return services_.timerThread->IsTimerRunning(id);
}

uint32_t CKernel::ReConnectDelay() {
  // A negative counter (no attempt counted since a reset) waits like the
  // first cycle.
  bool cycleEnded = true;
  const uint32_t cycle = GetConnectCycleCount(cycleEnded);
  // Within a cycle the next attempt follows after 500 ms; only after every third one does the
  // longer, random wait below apply.
  if (!cycleEnded) {
    ZORV_TRACE("* uiTimeout = %u", kWithinCycleDelayMs);
    return kWithinCycleDelayMs;
  }
  const uint32_t r = static_cast<uint32_t>(services_.host->Rand());
  uint32_t ms;
  // Random waits keep clients that lost the service together from returning together. Cycle 1
  // waits 2.5 to just under 10 seconds, cycle 2 10 to 30, cycle 3 30 to 60, cycle 4 120 to 299 and
  // later ones 600 to 1799. Counter 5, for example, ends cycle 2, and r = 25000 gives 5000 + 10000
  // = 15000 ms.
  if (cycle <= 1) {
    ms = r % 7500 + 2500;
  } else if (cycle == 2) {
    ms = r % 20000 + 10000;
  } else if (cycle == 3) {
    ms = r % 30000 + 30000;
  } else if (cycle == 4) {
    ms = (r % 180 + 120) * 1000;
  } else {
    ms = (r % 1200 + 600) * 1000;
  }
  // From the second cycle on the wait is long enough to show, so the main window gets its length
  // in milliseconds.
  if (cycle >= 2) SendUIMessage(msgShowReloginDlg, static_cast<uint32_t>(ms));
  return ms;
}

uint32_t CKernel::ReCheckInternetDelay() {
  // Counted before the tests, so starts 1 to 20 wait 2.5 to 10 seconds, 21 to 40 wait 30 to 60,
  // and from 41 on 120 to 299. Only the two longer ranges are reported to the main window.
  ++reCheckInternetCounter_;
  const uint32_t r = static_cast<uint32_t>(services_.host->Rand());
  if (reCheckInternetCounter_ > 40) {
    const uint32_t ms = (r % 180 + 120) * 1000;
    SendUIMessage(msgShowReloginDlg, static_cast<uint32_t>(ms));
    return ms;
  }
  if (reCheckInternetCounter_ > 20) {
    const uint32_t ms = r % 30000 + 30000;
    SendUIMessage(msgShowReloginDlg, static_cast<uint32_t>(ms));
    return ms;
  }
  return r % 7500 + 2500;
}

void CKernel::StartConnectionIsFineTimer() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::StartConnectionIsFineTimer");
  // An earlier timer still running is forgotten: its expiry no longer
  // matches the stored id and is ignored.
  services_.timers->StartTimer(kConnectionIsFineMs, false, this, nullptr, &fineTimer_, "ConnectionIsFine timer");
}

void CKernel::StopConnectionIsFineTimer() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::StopConnectionIsFineTimer");
  // Stopping a timer that is not running is allowed, so callers such as Shutdown4 need not check
  // first.
  if (fineTimer_ == Ng::TimersV2::kNoTimer) {
    ZORV_TRACE("Not running");
    return;
  }
  services_.timers->StopTimer(fineTimer_);
  fineTimer_ = Ng::TimersV2::kNoTimer;
  ZORV_TRACE("Stopped");
}

void CKernel::ITimersTimerExpired(Ng::TimersV2::TimerHandle handle, void* /*context*/) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::ITimersTimerExpired");
  // A request's time-out; one whose request was answered meanwhile is no
  // longer listed.
  auto expiry = expiries_.find(handle);
  if (expiry != expiries_.end()) {
    // Copied because erasing the entry destroys the original, and erased first so that Expire
    // works on a table that no longer lists this timer.
    const STimed what = expiry->second;
    expiries_.erase(expiry);
    Expire(what);
    return;
  }
  // The second test matters when no timer is running: fineTimer_ is then kNoTimer itself and would
  // match a handle of that value.
  if (handle != fineTimer_ || handle == Ng::TimersV2::kNoTimer) return;
  fineTimer_ = Ng::TimersV2::kNoTimer;  // a one-shot timer's record is gone after this call
  // Raised after the id is cleared; the other way round, the id of a timer started while the event
  // is handled would be wiped.
  StateMachine(CONNECTION_IS_FINE, nullptr, nullptr);
}

// A static function because the timer thread takes a plain function pointer; self is the kernel
// that Init passed to Start.
void CKernel::TimerThreadCallBack(void* self) { static_cast<CKernel*>(self)->TimerCallBack(); }

void CKernel::TimerCallBack() {
  CFrameworkLock lock;
  uint32_t id = 0;
  // The thread only signals that something expired; which timer it was is fetched here under the
  // lock, and nothing happens if none is left.
  if (!services_.timerThread->GetExpiredTimer(id)) return;
  KERNEL_ENTRY("CKernel::TimerCallBack");
  ZORV_TRACE("* %s", KernelTimerName(id));
  switch (id) {
    case kTimerHeartbeat:
      // While an answer is outstanding, ticks send nothing and leave the response timer alone. At
      // the default 10 s interval, a beat sent at 10 s without an answer makes the ticks from 20 s
      // on pass silently until the 60 s response timer raises SERVER_TIMEOUT at about 70 s.
      if (heartbeatAnswered_) {
        heartbeatAnswered_ = false;
        SendHeartBeatMessage(-1);
        StartTimer(kTimerHeartbeatResponseTimeout);
      }
      break;
    case kTimerReConnect:
    case kTimerReCheckInternet:
      StateMachine(CONNECT, nullptr, nullptr);
      break;
    case kTimerHeartbeatResponseTimeout:
    // A missing heartbeat answer, the test timer and an unanswered logoff all count as the server
    // being gone; the current state decides what follows.
    case kTimerTest:
    case kTimerLogoffTimeout:
      StateMachine(SERVER_TIMEOUT, nullptr, nullptr);
      break;
    case kTimerVtpProxyWantsToStop:
      StateMachine(VTP_PROXY_WANTS_TO_STOP, nullptr, nullptr);
      break;
    default:
      break;
  }
}

uint32_t CKernel::GetHeartbeatInterval() {
  CFrameworkLock lock;
  return heartbeatIntervalMs_;
}

// ---- Accessors ----

uint32_t CKernel::GetSessionId() {
  CFrameworkLock lock;
  return sessionId_;
}

void CKernel::SetSessionId(uint32_t sessionId) {
  CFrameworkLock lock;
  sessionId_ = sessionId;
}

uint32_t CKernel::GetMessageSequenceNumber() {
  CFrameworkLock lock;
  return sequenceNumber_;
}

bool CKernel::IsNatDetectionSucceeded() {
  CFrameworkLock lock;
  return natDetectionSucceeded_;
}

bool CKernel::IsVtpConnected() {
  CFrameworkLock lock;
  // Both parts are needed: the flag follows only VTP's own callbacks, while the link to the
  // service may be running over UDP or TCP.
  return vtpTransportUp_ && services_.p2p->GetConnectionType() == kConnectionVtp;
}

uint32_t CKernel::GetConnectionType() {
  CFrameworkLock lock;
  return services_.p2p->GetConnectionType();
}

void CKernel::SetConnectionSpeed(int32_t speed) {
  CFrameworkLock lock;
  connectionSpeed_ = speed;
}

void CKernel::SetServerSupportsProcessVersion101(bool supports) {
  CFrameworkLock lock;
  serverSupports101_ = supports;
}

void CKernel::SetSwitchToVtp() {
  CFrameworkLock lock;
  switchToVtp_ = true;
}

// Takes no lock, relying on SetServices having set the pointer before the engine is in use.
IKernelKeyContainer* CKernel::GetKeyContainer() { return services_.keyContainer; }

std::string CKernel::GetOwnDisplayName() {
  CFrameworkLock lock;
  return ownDisplayName_;
}

std::string CKernel::GetOwnEmailAddress() {
  CFrameworkLock lock;
  return ownEmail_;
}

void CKernel::SetStateForTest(int32_t state) {
  CFrameworkLock lock;
  state_ = state;
}

uint32_t CKernel::TickCount() {
  // Without a supplied clock the platform's is used, so a test can control time by passing its
  // own.
  return services_.clock != nullptr ? services_.clock->TickCount() : Platform::Clock().TickCount();
}

int64_t CKernel::Now() {
  return services_.clock != nullptr ? services_.clock->UnixTime() : Platform::Clock().UnixTime();
}

std::string CKernel::UserName() { return services_.credentials->GetUsername(); }

// Gives an empty name when there are no credentials; UserName does not test for that and must only
// be used once the services are set.
std::string CKernel::GetUsername() { return services_.credentials != nullptr ? UserName() : std::string(); }

// ---- Callbacks of the lower layers ----

void CKernel::IInternetTestOk(Ng::CInternetTest::STest*, uint32_t) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IInternetTestOk");
  internetTest_ = 0;  // a test that reported is gone
  StateMachine(INTERNET_OK, nullptr, nullptr);
}

void CKernel::IInternetTestNotOk(Ng::CInternetTest::STest*, uint32_t) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IInternetTestNotOk");
  internetTest_ = 0;
  StateMachine(INTERNET_NOT_OK, nullptr, nullptr);
}

void CKernel::IWebConfigLoaded() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IWebConfigLoaded");
  // The event comes first, so the machine has already acted on the new configuration when the
  // window is told. The window message does not depend on the state, and IWebConfigFailed posts
  // none.
  StateMachine(CONFIG_LOADED, nullptr, nullptr);
  if (services_.bus != nullptr && uiWindow_ != kNoWindow) services_.bus->Post(uiWindow_, kWebConfigChangedMessage, 0, 0, nullptr);
}

void CKernel::IWebConfigChanged() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IWebConfigChanged");
  if (services_.bus != nullptr && uiWindow_ != kNoWindow) services_.bus->Post(uiWindow_, kWebConfigChangedMessage, 0, 0, nullptr);
}

void CKernel::IWebConfigFailed() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IWebConfigFailed");
  StateMachine(CONFIG_FAILED, nullptr, nullptr);
}

void CKernel::IVtp_TransportUp(int32_t delayMs) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IVtp_TransportUp");
  ZORV_TRACE("* iMeasuredProxyDelayMs = %d", delayMs);
  // Set before the event so that IsVtpConnected already sees the new value while VTP_UP is
  // handled; IVtp_TransportDown clears it in the same order.
  vtpTransportUp_ = true;
  StateMachine(VTP_UP, nullptr, nullptr);
  services_.host->VtpConnectionOk();
}

void CKernel::IVtp_TransportDown() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IVtp_TransportDown");
  vtpTransportUp_ = false;
  StateMachine(VTP_DOWN, nullptr, nullptr);
}

void CKernel::IVtp_TransportNotPossible(const std::string& reason) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IVtp_TransportNotPossible");
  ZORV_TRACE("* csReason = %s", reason.c_str());
  // To the machine an impossible transport is the same as a lost one; the difference is that the
  // host is also told the VTP attempt failed.
  StateMachine(VTP_DOWN, nullptr, nullptr);
  services_.host->VtpConnectionFailed();
}

void CKernel::IVtp_StopRequest() {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IVtp_StopRequest");
  // The same event that kTimerVtpProxyWantsToStop raises, so the machine handles a direct request
  // and the timer's expiry in one place.
  StateMachine(VTP_PROXY_WANTS_TO_STOP, nullptr, nullptr);
}

void CKernel::IVtp_PreferredWanToUseDetermined(int32_t preferredWan) {
  KERNEL_ENTRY("CKernel::IVtp_PreferredWanToUseDetermined");
  ZORV_TRACE("* iPreferredWanToUse = %d", preferredWan);
}

void CKernel::IConnectionServerSession_SessionStopped(uintptr_t, int32_t code, const std::string& text) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IConnectionServerSession_SessionStopped");
  ZORV_TRACE("* %d %s", code, text.c_str());
  StateMachine(VTP_CS_STOPPED, nullptr, nullptr);
}

void CKernel::IConnectionServerSession_SessionFailed(uintptr_t, int32_t code, const std::string& text) {
  CFrameworkLock lock;
  KERNEL_ENTRY("CKernel::IConnectionServerSession_SessionFailed");
  ZORV_TRACE("* %d %s", code, text.c_str());
  // A failed session and a stopped one give the same event; the code and text go only to the trace
  // and do not reach the machine.
  StateMachine(VTP_CS_STOPPED, nullptr, nullptr);
}

void CKernel::IConnectionServerSession_StopRequest(uintptr_t) {
  KERNEL_ENTRY("CKernel::IConnectionServerSession_StopRequest");
}

void CKernel::IConnectionServerSession_Error(const std::string& text) { ZORV_LOG_TEXT(text.c_str()); }

}  // namespace Zorv::Engine
