// The connection state machine of CKernel: SetState (the side effects of
// entering a state) and StateMachine, a switch over the ten states whose
// cases handle the events that state accepts. Every entry holds the
// framework lock; an event raised inside a handler runs nested, at once.
#include "engine/Kernel.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::Engine {

using Ng::CFrameworkLock;

// Asking for the current state does nothing, so no window hears of it twice. Otherwise the side
// effects of the new state run first, while state_ still names the old one, and the branches below
// depend on that. Only then is state_ changed and posted to the registered windows.
void CKernel::SetState(int32_t state, const CVoipSignalingMessageV2* message, uint32_t reasonId) {
  if (state == state_) return;
  // The timer stands for a VTP stop put off while call slots were in use. Leaving LOGGED_ON ends
  // that connection anyway, so the request must not fire into a later state.
  if (state_ == LOGGED_ON && services_.timerThread->IsTimerRunning(kTimerVtpProxyWantsToStop)) {
    ZORV_TRACE("A Vtp Reconnect Request is pending, cancel it");
    StopTimer(kTimerVtpProxyWantsToStop);
  }
  switch (state) {
    case NULL_STATE: {
      natDetectionSucceeded_ = false;
      services_.p2p->ResetForReconnect();
      // Settings are written back only when a logged-on session ends, and before Clear empties
      // them. ConnectInNull loads them again for the next attempt.
      if (state_ == LOGGED_ON) services_.settings->Save();
      services_.settings->Clear();
      contactStore_->RemoveAll();
      groupStore_->RemoveAll();
      SendUIMessage(msgLOGGED_OFF, static_cast<uint32_t>(reasonId));
      const uint32_t type = services_.p2p->GetConnectionType();
      // Tested before StopHeartbeatDetection below, because it asks whether detection is still
      // running. A UDP session that ends during detection without one heartbeat received leaves a
      // mark, which makes the next logon over UDP begin with a 5000 ms interval.
      if (state_ == LOGGED_ON && type == kConnectionUdp && services_.p2p->IsHeartbeatDetectionRunning() &&
          !services_.p2p->IsAnyHeartbeatReceived()) {
        heartbeatDetectionFailed_ = true;
      }
      if (type != kConnectionVtp) {
        services_.p2p->StopHeartbeatDetection();
        // 64 lies just past the call slots 0 to 63; the connection reports use the same number for
        // the connection server.
        services_.p2p->EndSession(64, false, false);
      }
      sessionId_ = 0;
      // A logoff that is still waiting for its answer has nothing left to wait for.
      StopTimer(kTimerLogoffTimeout);
      break;
    }
    case CHECKING_INTERNET:
      SendUIMessage(msgCHECKING_INTERNET);
      break;
    case CONNECTING:
    case CONNECTING_VTP_STEP1:
      SendUIMessage(msgCONNECTING);
      break;
    case LOGGING_ON:
      SendUIMessage(msgCloseReloginDlg);
      SendUIMessage(msgLOGGING_ON);
      break;
    case LOGGED_ON:
      contactStore_->RemoveAll();
      groupStore_->RemoveAll();
      SendUIMessage(msgLOGGED_ON, message);
      // The VTP connecting steps set this flag when the transport goes down; a completed logon
      // takes it back.
      manualGatewayAllowed_ = false;
      // Logged on over another transport, the engine has no more use for a VTP attempt that may
      // still be under way.
      if (services_.p2p->GetConnectionType() != kConnectionVtp) services_.vtp->Cancel();
      break;
    case LOGGING_OFF:
      SendUIMessage(msgLOGGING_OFF);
      break;
    default:
      break;
  }
  ZORV_TRACE("CONNECTION: Statechange: old=%s new=%s", ConnectionStateName(state_), ConnectionStateName(state));
  // From here on a nested event is handled by the rules of the new state. Handlers that raise
  // CONNECT rely on this, since only NULL_STATE accepts it.
  state_ = state;
  if (services_.bus == nullptr) return;
  for (const auto& [window, messageId] : notifyWindows_) {
    // A registered window may be gone by now; it is skipped and stays in the list.
    if (services_.bus->IsWindow(window)) services_.bus->Post(window, messageId, static_cast<uint32_t>(state), 0, nullptr);
  }
}

// The event goes first to the handler of the current state. What that handler refuses is only
// traced, except for the two errors below, which end the connection from whatever state refused
// them.
void CKernel::StateMachine(int32_t event, const CVoipSignalingMessageV2* message, const SLogoffReason* reason) {
  CFrameworkLock lock;
  ZORV_TRACE("CONNECTION: event:%s state:%s", ConnectionEventName(event), ConnectionStateName(state_));
  // Noted before the state is looked at, so the flag is right even in states that ignore the
  // event.
  if (event == VTP_DOWN) vtpTransportUp_ = false;
  // The mark of a failed detection is meant for the connection that follows directly. Any event in
  // NULL_STATE other than these three starts of a connection discards it.
  if (state_ == NULL_STATE && event != CONNECT && event != LOGON && event != REGISTER) heartbeatDetectionFailed_ = false;
  if (HandleInState(event, message, reason)) return;
  // Reached for example by SERVER_ERROR in CHECKING_INTERNET or HTTPS_FAIL in LOGGED_ON. All
  // timers are stopped and none is started, so no reconnect is scheduled from here.
  if (event == SERVER_ERROR || event == HTTPS_FAIL) {
    StopTimer(kTimerHeartbeat);
    services_.timerThread->StopAllTimers();
    SetState(NULL_STATE);
  }
  ZORV_TRACE("CONNECTION: Event:%s not handled in state:%s", ConnectionEventName(event), ConnectionStateName(state_));
}

bool CKernel::IsVtp() { return services_.p2p->GetConnectionType() == kConnectionVtp; }

void CKernel::CancelSession() { services_.vtp->CancelConnectionServerSession(); }

void CKernel::StopVtp() {
  services_.vtp->Cancel();
  vtpTransportUp_ = false;
}

// The state is set before Start because CONNECTING_VTP_STEP1 is the only state that accepts
// VTP_UP; a result that came during Start would otherwise be refused.
void CKernel::RestartVtp() {
  StopVtp();
  SetState(CONNECTING_VTP_STEP1);
  services_.vtp->Start();
}

// For the loss of a connection that still has a session with the connection server: the session is
// cancelled, and the engine waits in NULL_STATE for the reconnect timer. Handlers of
// VTP_CS_STOPPED do without the cancel, as there the session itself has stopped.
void CKernel::Drop() {
  CancelSession();
  StartTimer(kTimerReConnect);
  SetState(NULL_STATE);
}

// The detection tells its result again while the V-Stun server cannot be
// found (every retry of the lookup): a key exchange still unanswered, e.g.
// held by the segmentation layer after the last logoff, must not be
// followed by a second one.
void CKernel::KeyExchangeOnNatResult() {
  // ADDRESS_OK clears the flag, so each chosen server address gets one key exchange from the NAT
  // results. NAT_SWITCH and HTTPS_OK send theirs without asking this flag.
  if (natKeyExchangeSent_) {
    ZORV_TRACE("CKernel - the key exchange of this attempt is out already");
    return;
  }
  natKeyExchangeSent_ = true;
  SendKeyExchange();
}

// Keeps the facts of a lost connection until the next CONNECT_OK, when ReportHeartbeatFailure can
// send them. Callers may run it after SetState(NULL_STATE), which leaves the interval and the
// logon time alone.
void CKernel::NoteHeartbeatFailure() {
  heartbeatFailureTick_ = TickCount();
  heartbeatFailureInterval_ = heartbeatIntervalMs_;
  heartbeatFailureOnline_ = Now() - logonTime_;
}

void CKernel::ReportHeartbeatFailure() {
  // After a reset to -1, the first ConnectInNull makes the counter 0 and the second makes it 1.
  // The report therefore belongs to the second attempt since the last reset, and only over UDP.
  if (reconnectCounter_ != 1 || services_.p2p->GetConnectionType() != kConnectionUdp) return;
  // Tick 0 means that no failure is noted. A failure 20 seconds old or more is not reported.
  if (heartbeatFailureTick_ == 0 || TickCount() - heartbeatFailureTick_ >= 20000) return;
  // Cleared before the configuration is asked, so a failure is used up even when mailing is
  // switched off.
  heartbeatFailureTick_ = 0;
  if (!services_.webConfig->IsMailHeartbeatFailEnabled()) return;
  const int64_t online = heartbeatFailureOnline_ < 0 ? 0 : heartbeatFailureOnline_;
  // Splits the seconds into days and a clock time: 90061 leaves a rest of 3661, which is shown as
  // "1 days 01:01:01".
  const int64_t rest = online % 86400;
  const std::string clock = Platform::Format("%02d:%02d:%02d", static_cast<int>(rest / 3600),
                                             static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  services_.host->SendMailText("Server Timeout",
                               Platform::Format("Heartbeat interval at failtime:%d ms\r\nOnline time:%lld days %s",
                                                static_cast<int>(heartbeatFailureInterval_),
                                                static_cast<long long>(online / 86400), clock.c_str()));
}

// The step after a successful key exchange, shared by the direct and the VTP connection.
// registrationMode_, set by the LOGON or REGISTER event that began the attempt, decides between
// the two messages and the two waiting states.
void CKernel::LogonOrRegister() {
  if (registrationMode_) {
    SendRegisterMessage();
    SetState(REGISTERING);
    return;
  }
  SendLogonMessage(connectionServerDisabled_);
  // The flag goes out with one logon only; the next one is sent without it unless it is set again.
  connectionServerDisabled_ = false;
  SetState(LOGGING_ON);
}

void CKernel::StartInternetTest() {
  // internetTest_ identifies the running test for a later Cancel, and 0 stands for none. A test
  // that cannot start is treated as no internet. The caller must already be in CHECKING_INTERNET,
  // otherwise SetState(NULL_STATE) would find nothing to change and the user would not be told.
  if (!services_.internetTest->Start(this, internetTest_)) {
    internetTest_ = 0;
    SetState(NULL_STATE, nullptr, kReasonNoInternet);
    StartTimer(kTimerReCheckInternet);
  }
}

void CKernel::ConnectInNull() {
  // Counts attempts since the last reset to -1, which happens on a logoff, a refused logon or a
  // connection that lasted long enough.
  ++reconnectCounter_;
  const std::string user = UserName();
  // Needed at every attempt, because entering NULL_STATE has cleared the settings.
  services_.settings->Load(user);
  services_.host->SetCrashReportUserName(user);
  services_.host->RefreshAdapterInfo();
  // This attempt replaces the scheduled one, which would otherwise fire in the middle of it.
  StopTimer(kTimerReConnect);
  sessionId_ = 0;
  // A new connection starts with no heartbeat outstanding, whatever the last one left unanswered.
  heartbeatAnswered_ = true;
  // Set before the test starts, so that its result meets the state that handles it.
  SetState(CHECKING_INTERNET);
  ZORV_TRACE("m_uiReCheckInternetCounter = %u", reCheckInternetCounter_);
  StartInternetTest();
}

void CKernel::HeartbeatAfterLogon(const CVoipSignalingMessageV2* reply) {
  if (IsVtp()) {
    ZORV_TRACE("Do not start the heartbeat mechanism");
    return;
  }
  SetInitialHeartbeatIntervalAndStartDetection(reply);
}

void CKernel::NotifyAccountWindow(const CVoipSignalingMessageV2* reply) {
  if (services_.bus == nullptr || accountWindow_ == kNoWindow || !services_.bus->IsWindowVisible(accountWindow_)) {
    return;
  }
  std::unique_ptr<INotificationPayload> copy;
  // The reply belongs to the caller and may be gone when the window handles the post, so the
  // window gets its own copy. Without a reply the post carries no payload.
  if (reply != nullptr) copy = MakePayload(CVoipSignalingMessageV2(*reply));
  services_.bus->Post(accountWindow_, accountMessage_, 0, 0, std::move(copy));
}

// Chooses the first heartbeat interval after a logon or registration. The server's value is taken
// if it is usable, else 20000 ms; a failed detection and then the web configuration may override
// it over UDP. An interval that did not come from the server is announced to it.
void CKernel::SetInitialHeartbeatIntervalAndStartDetection(const CVoipSignalingMessageV2* reply) {
  ZORV_TRACE("CKernel::SetInitialHeartbeatIntervalAndStartDetection");
  ZORV_TRACE_SCOPE();
  bool announce = false;
  uint32_t interval = 20000;
  if (reply != nullptr && reply->IsPresent(CVoipSignalingMessageV2::ieHeartbeatIntervalV1)) {
    const SLegacyInterval& given = reply->m_tHeartbeatIntervalV1.interval;
    // Converts the value to milliseconds by its unit: value 30 with unit 3 gives 30000, value 2
    // with unit 4 gives 120000. Any other unit keeps the 20000 ms default and has it announced.
    switch (given.unit) {
      case 2: interval = given.value; break;
      case 3: interval = given.value * 1000u; break;
      case 4: interval = given.value * 60000u; break;
      case 5: interval = given.value * 3600000u; break;
      default: announce = true; break;
    }
  } else {
    announce = true;
  }
  const bool udp = services_.p2p->GetConnectionType() == kConnectionUdp;
  // The short interval overrides even the server's own, but only over UDP. The mark is cleared on
  // every transport, so it counts for one logon.
  if (heartbeatDetectionFailed_) {
    if (udp) {
      interval = 5000;
      announce = true;
    }
    heartbeatDetectionFailed_ = false;
  }
  heartbeatIntervalMs_ = interval;
  if (announce) SendHeartBeatMessage(static_cast<int32_t>(interval));
  logonTime_ = Now();
  if (udp) {
    const int32_t webInterval = services_.webConfig->GetHeartbeatInterval();
    // A configured interval above 900 ms is final and no detection runs. Otherwise detection
    // starts from at least 20000 ms: after a failed detection heartbeats go on at 5000 ms while
    // the search begins at 20000, and its reports then replace the interval.
    if (webInterval > 900) {
      heartbeatIntervalMs_ = static_cast<uint32_t>(webInterval);
      SendHeartBeatMessage(webInterval);
    } else {
      services_.p2p->StartHeartbeatDetection(heartbeatIntervalMs_ > 20000 ? heartbeatIntervalMs_ : 20000);
    }
  }
  StartTimer(kTimerHeartbeat);
}

// Runs the handler of (state, event); false when the state does not handle
// the event.
bool CKernel::HandleInState(int32_t event, const CVoipSignalingMessageV2* message, const SLogoffReason* reason) {
  switch (state_) {
    case NULL_STATE:
      switch (event) {
        case CONNECT:
          ConnectInNull();
          return true;
        case LOGON:
          registrationMode_ = false;
          // Runs nested with the state still NULL_STATE, so LOGON and REGISTER differ from CONNECT
          // only in the mode they set first.
          StateMachine(CONNECT, nullptr, nullptr);
          return true;
        case REGISTER:
          registrationMode_ = true;
          StateMachine(CONNECT, nullptr, nullptr);
          return true;
        case LOGOFF:
          // Nothing is connected, but an attempt may be scheduled; without these stops the engine
          // would connect again after the user logged off.
          StopTimer(kTimerReConnect);
          StopTimer(kTimerReCheckInternet);
          return true;
        // Counted as handled on purpose: if refused, it would reach the fallback in StateMachine,
        // which stops every timer, a waiting reconnect included.
        case SERVER_ERROR:
          return true;
        case VTP_PROXY_WANTS_TO_STOP:
          StopVtp();
          return true;
        default:
          return false;
      }

    case CHECKING_INTERNET:
      switch (event) {
        case LOGON:
          reCheckInternetCounter_ = 0;
          // The running test is given up before a new one takes over internetTest_, since its id
          // would be lost afterwards.
          services_.internetTest->Cancel(internetTest_);
          StartInternetTest();
          return true;
        case LOGOFF:
          reCheckInternetCounter_ = 0;
          services_.internetTest->Cancel(internetTest_);
          internetTest_ = 0;
          SetState(NULL_STATE);
          return true;
        case INTERNET_OK:
          reCheckInternetCounter_ = 0;
          TryToGetTheWebconfig();
          return true;
        case INTERNET_NOT_OK:
          SetState(NULL_STATE, nullptr, kReasonNoInternet);
          // Waits on the recheck timer rather than the reconnect timer, and the failed test does
          // not count as a reconnect attempt.
          StartTimer(kTimerReCheckInternet);
          reconnectCounter_ = -1;
          return true;
        default:
          return false;
      }

    case CONNECTING:
      switch (event) {
        case LOGOFF:
          reconnectCounter_ = -1;
          SetState(NULL_STATE);
          return true;
        case CONFIG_LOADED:
        // A configuration that failed to load does not stop the connection; the server is chosen
        // either way.
        case CONFIG_FAILED:
          ConnectToChosenServer();
          return true;
        case ADDRESS_OK: {
          // Cleared before the address is handed over, because the NAT results that follow from it
          // decide on this flag whether to send the key exchange.
          natKeyExchangeSent_ = false;
          std::string proxyUser, proxyPassword;
          if (services_.settings->GetProxyAuthentication()) {
            proxyUser = services_.settings->GetProxyUsername();
            proxyPassword = services_.settings->GetProxyPassword();
          }
          if (services_.p2p->SetConnectionServerAddress(serverAddress_, UserName(), proxyUser, proxyPassword)) {
            ZORV_TRACE("SetConnectionServerAddress ok");
          } else {
            ZORV_TRACE("SetConnectionServerAddress failed");
            SetState(NULL_STATE);
            StartTimer(kTimerReConnect);
          }
          return true;
        }
        case ADDRESS_FAIL:
          SetState(NULL_STATE, nullptr, kReasonNoServerAddress);
          StartTimer(kTimerReConnect);
          return true;
        case NAT_OK:
          natDetectionSucceeded_ = true;
          KeyExchangeOnNatResult();
          return true;
        // A failed detection still leads to a key exchange; only the flag differs from NAT_OK.
        case NAT_FAIL:
          natDetectionSucceeded_ = false;
          KeyExchangeOnNatResult();
          return true;
        case NAT_SWITCH:
          // The earlier key exchange's answer would come to the socket
          // given up here: this one goes out whatever went before.
          natDetectionSucceeded_ = true;
          services_.p2p->SwitchUdpSockets();
          natKeyExchangeSent_ = true;
          SendKeyExchange();
          return true;
        case HTTPS_OK:
          SendKeyExchange();
          return true;
        case CONNECT_OK:
          ReportHeartbeatFailure();
          // If the connection lasts until this timer raises CONNECTION_IS_FINE, the reconnect
          // counter goes back to -1. Failure handlers stop the timer, so that a short-lived
          // connection keeps counting.
          StartConnectionIsFineTimer();
          LogonOrRegister();
          return true;
        case CONNECT_FAIL:
        case SERVER_ERROR:
        case MESSAGE_ERROR:
          StartTimer(kTimerReConnect);
          SetState(NULL_STATE);
          return true;
        case SERVER_TIMEOUT:
          StartTimer(kTimerReConnect);
          SetState(NULL_STATE, nullptr, kReasonCheckFirewall);
          return true;
        case HTTPS_FAIL:
        case HTTPS_CLOSED:
          SetState(NULL_STATE);
          StartTimer(kTimerReConnect);
          return true;
        case VTP_PROXY_WANTS_TO_STOP:
          // This connection does not run over VTP, so the transport is stopped and the attempt
          // goes on.
          StopVtp();
          return true;
        default:
          return false;
      }

    case CONNECTING_VTP_STEP1:
      switch (event) {
        case LOGOFF:
          reconnectCounter_ = -1;
          StopVtp();
          SetState(NULL_STATE);
          return true;
        case VTP_UP:
          if (services_.webConfig->Start(UserName())) {
            SetState(CONNECTING_VTP_STEP2);
          } else {
            StartTimer(kTimerReConnect);
            SetState(NULL_STATE);
          }
          return true;
        case VTP_DOWN:
          StartTimer(kTimerReConnect);
          SetState(NULL_STATE);
          manualGatewayAllowed_ = true;
          return true;
        default:
          return false;
      }

    case CONNECTING_VTP_STEP2:
      switch (event) {
        case LOGOFF:
          reconnectCounter_ = -1;
          SetState(NULL_STATE);
          return true;
        case CONFIG_LOADED:
        case CONFIG_FAILED:
          if (ConnectToVtpConnectionServerAndSendKeyExchange()) {
            SetState(CONNECTING_VTP_STEP3);
          } else {
            SetState(NULL_STATE);
            StartTimer(kTimerReConnect);
          }
          return true;
        case VTP_DOWN:
          StartTimer(kTimerReConnect);
          SetState(NULL_STATE);
          manualGatewayAllowed_ = true;
          return true;
        case VTP_PROXY_WANTS_TO_STOP:
          RestartVtp();
          return true;
        default:
          return false;
      }

    case CONNECTING_VTP_STEP3:
      switch (event) {
        case LOGOFF:
          reconnectCounter_ = -1;
          CancelSession();
          SetState(NULL_STATE);
          return true;
        case CONNECT_OK:
          LogonOrRegister();
          return true;
        case CONNECT_FAIL:
        case VTP_DOWN:
          Drop();
          return true;
        case VTP_CS_STOPPED:
          StartTimer(kTimerReConnect);
          SetState(NULL_STATE);
          return true;
        case VTP_PROXY_WANTS_TO_STOP:
          RestartVtp();
          return true;
        default:
          return false;
      }

    case LOGGING_ON:
    case REGISTERING: {
      // The two states share their handling of connection loss. Replies that belong to the other
      // one, such as REGISTER_OK while logging on, are refused and change nothing.
      const bool logon = state_ == LOGGING_ON;
      switch (event) {
        case LOGOFF:
          if (IsVtp()) CancelSession();
          StopConnectionIsFineTimer();
          reconnectCounter_ = -1;
          SetState(NULL_STATE);
          return true;
        case NAT_OK:
          natDetectionSucceeded_ = true;
          return true;
        case LOGON_OK:
          if (!logon) return false;
          if (message != nullptr && message->IsPresent(CVoipSignalingMessageV2::ieCountryV1)) {
            services_.settings->SetNextTimeConnectViaVtp(
                services_.webConfig->IsVtpCountry(message->m_tCountryV1.country));
            // Saved at once, so that the choice of transport for the next connection does not
            // depend on how this session ends.
            services_.settings->Save();
          }
          SetState(LOGGED_ON, message);
          HeartbeatAfterLogon(message);
          return true;
        case LOGON_FAIL:
          if (!logon) return false;
          SetState(NULL_STATE);
          if (IsVtp()) CancelSession();
          // No reconnect timer is started: the same logon would be refused again, so the engine
          // waits for a new request.
          SendUIMessage(msgLOGON_FAIL, message);
          StopConnectionIsFineTimer();
          reconnectCounter_ = -1;
          return true;
        case REGISTER_OK:
          if (logon) return false;
          // Registration is done, so the next connection logs on in the ordinary way.
          registrationMode_ = false;
          SetState(LOGGED_ON, message);
          NotifyAccountWindow(message);
          HeartbeatAfterLogon(message);
          return true;
        case REGISTER_FAIL:
          if (logon) return false;
          SetState(NULL_STATE);
          NotifyAccountWindow(message);
          registrationMode_ = false;
          StopConnectionIsFineTimer();
          reconnectCounter_ = -1;
          return true;
        case SERVER_TIMEOUT:
          SetState(NULL_STATE);
          StartTimer(kTimerReConnect);
          StopConnectionIsFineTimer();
          return true;
        case LOGGED_ON_AT_ANOTHER_PLACE:
          if (!logon) return false;
          SetState(NULL_STATE);
          SendUIMessage(msgDUPLICATE_LOGIN);
          StopConnectionIsFineTimer();
          reconnectCounter_ = -1;
          return true;
        case NAT_SWITCH:
          // The port is given up before the reconnect, and the rest is the same as for a server
          // error.
          services_.p2p->SetLocalListeningPort(-1);
          [[fallthrough]];
        case SERVER_ERROR:
          if (logon) {
            StartTimer(kTimerReConnect);
            SetState(NULL_STATE);
          } else {
            SetState(NULL_STATE);
            StartTimer(kTimerReConnect);
          }
          StopConnectionIsFineTimer();
          return true;
        case HTTPS_CLOSED:
        case UDP_STOPPED:
          SetState(NULL_STATE);
          StartTimer(kTimerReConnect);
          StopConnectionIsFineTimer();
          return true;
        case VTP_DOWN:
          Drop();
          return true;
        case VTP_CS_STOPPED:
          StartTimer(kTimerReConnect);
          SetState(NULL_STATE);
          return true;
        case VTP_PROXY_WANTS_TO_STOP:
          RestartVtp();
          return true;
        case CONNECTION_IS_FINE:
          ZORV_TRACE("The connection is valid long enough");
          reconnectCounter_ = -1;
          return true;
        default:
          return false;
      }
    }

    case LOGGED_ON:
      switch (event) {
        case LOGOFF: {
          if (!IsVtp()) StopTimer(kTimerHeartbeat);
          if (registrationMode_) SetState(LOGGING_OFF);
          // Copied because the caller's reason need not outlive this call, while LOGGING_OFF may
          // send it much later.
          lastLogoffReason_ = reason != nullptr ? *reason : SLogoffReason{};
          if (registrationMode_) {
            // In registration mode the logoff waits until no call slot is claimed. With slots in
            // use nothing is sent here; SESSION_ENDED in LOGGING_OFF sends it when the last one is
            // free.
            if (services_.p2p->GetClaimedCount() == 0) SendLogoffMessage(&lastLogoffReason_);
          } else {
            SendLogoffMessage(&lastLogoffReason_);
            // Only after the logoff message, which needs the session to travel on.
            if (IsVtp()) CancelSession();
            SetState(NULL_STATE);
          }
          reconnectCounter_ = -1;
          StopConnectionIsFineTimer();
          return true;
        }
        case NAT_OK:
          natDetectionSucceeded_ = true;
          SendUIMessage(msgLOGGED_ON_P2P);
          return true;
        case NAT_SWITCH:
          if (!IsVtp()) StopTimer(kTimerHeartbeat);
          SetState(NULL_STATE);
          StartTimer(kTimerReConnect);
          services_.p2p->SetLocalListeningPort(-1);
          return true;
        // An ordinary LOGOFF has left this state before any answer can come, so this one was not
        // asked for here and the engine reconnects.
        case LOGOFF_OK:
          if (IsVtp()) CancelSession();
          if (!IsVtp()) StopTimer(kTimerHeartbeat);
          SetState(NULL_STATE);
          StartTimer(kTimerReConnect);
          StopConnectionIsFineTimer();
          return true;
        case SERVER_TIMEOUT:
          if (!IsVtp()) StopTimer(kTimerHeartbeat);
          SetState(NULL_STATE);
          StartTimer(kTimerReConnect);
          NoteHeartbeatFailure();
          StopConnectionIsFineTimer();
          return true;
        case LOGGED_ON_AT_ANOTHER_PLACE:
          if (IsVtp()) {
            CancelSession();
          } else {
            StopTimer(kTimerHeartbeat);
          }
          SetState(NULL_STATE);
          // No reconnect timer here, so that this client does not compete with the other place for
          // the login.
          SendUIMessage(msgDUPLICATE_LOGIN);
          StopConnectionIsFineTimer();
          reconnectCounter_ = -1;
          return true;
        case SERVER_ERROR:
          StartTimer(kTimerReConnect);
          if (!IsVtp()) StopTimer(kTimerHeartbeat);
          SetState(NULL_STATE);
          StopConnectionIsFineTimer();
          return true;
        case HTTPS_CLOSED:
        case UDP_STOPPED: {
          // The close of another transport than the current one counts as
          // handled and changes nothing.
          const uint32_t own = event == HTTPS_CLOSED ? kConnectionTcp : kConnectionUdp;
          if (services_.p2p->GetConnectionType() != own) return true;
          StopTimer(kTimerHeartbeat);
          SetState(NULL_STATE);
          StartTimer(kTimerReConnect);
          StopConnectionIsFineTimer();
          return true;
        }
        case VTP_DOWN:
          // Logged on over another transport, the loss of VTP does not touch the session.
          if (!IsVtp()) return true;
          CancelSession();
          SetState(NULL_STATE);
          StartTimer(kTimerReConnect);
          NoteHeartbeatFailure();
          return true;
        case VTP_CS_STOPPED:
          StartTimer(kTimerReConnect);
          SetState(NULL_STATE);
          NoteHeartbeatFailure();
          return true;
        case VTP_PROXY_WANTS_TO_STOP:
          // No call is set up or connected while the engine holds no call
          // slot.
          if (services_.p2p->GetClaimedCount() < 1) {
            CancelSession();
            StopVtp();
            // NULL_STATE must come first, since CONNECT is refused everywhere else. The new
            // attempt then starts at once, without the reconnect timer.
            SetState(NULL_STATE);
            StateMachine(CONNECT, nullptr, nullptr);
          } else {
            // Calls are still using the connection, so the stop is put off; SetState cancels the
            // timer if the engine leaves LOGGED_ON before it fires.
            StartTimer(kTimerVtpProxyWantsToStop);
          }
          return true;
        case CONNECTION_IS_FINE:
          ZORV_TRACE("The connection is valid long enough");
          reconnectCounter_ = -1;
          return true;
        default:
          return false;
      }

    case LOGGING_OFF:
      switch (event) {
        case SESSION_ENDED:
          // Raised for sessions one by one; while others still hold slots the event is taken and
          // nothing is sent.
          if (services_.p2p->GetClaimedCount() == 0) {
            SendLogoffMessage(&lastLogoffReason_);
            StopConnectionIsFineTimer();
          }
          return true;
        case LOGOFF_OK:
          if (IsVtp()) CancelSession();
          SetState(NULL_STATE);
          // Leaving through LOGGING_OFF means connecting again, and a registrationMode_ still set
          // makes the new connection register. The nested call returns before the next lines run,
          // so the counter ends at -1 and not at the value ConnectInNull gave it.
          StateMachine(CONNECT, nullptr, nullptr);
          StopConnectionIsFineTimer();
          reconnectCounter_ = -1;
          return true;
        // A logoff that gets no answer counts as done, and the engine connects again just as after
        // LOGOFF_OK.
        case SERVER_TIMEOUT:
          SetState(NULL_STATE);
          StopConnectionIsFineTimer();
          StateMachine(CONNECT, nullptr, nullptr);
          return true;
        case NAT_SWITCH:
          services_.p2p->SetLocalListeningPort(-1);
          [[fallthrough]];
        case SERVER_ERROR:
          StopConnectionIsFineTimer();
          SetState(NULL_STATE);
          StateMachine(CONNECT, nullptr, nullptr);
          return true;
        case HTTPS_CLOSED:
        case UDP_STOPPED:
          StopConnectionIsFineTimer();
          // Unlike the errors above, a closed transport ends in NULL_STATE with neither a new
          // connection nor a reconnect timer.
          SetState(NULL_STATE);
          return true;
        case VTP_DOWN:
          CancelSession();
          SetState(NULL_STATE);
          return true;
        case VTP_CS_STOPPED:
          SetState(NULL_STATE);
          return true;
        case CONNECTION_IS_FINE:
          ZORV_TRACE("The connection is valid long enough");
          reconnectCounter_ = -1;
          return true;
        default:
          return false;
      }

    default:
      return false;
  }
}

}  // namespace Zorv::Engine
