/*
 * Runs one test call from a single button, turning presses into kernel calls and the call's UI
 * codes into view and host updates. OnButton starts a call or ends the connected one, and
 * OnCallMessage carries the state on from there through callId_, connected_ and running_. Ending
 * is only a request: EndTestCall forgets the id at once, while connected_, running_ and the button
 * wait for msgCleanup. The framework lock is taken again inside OnButton when it ends a call, so
 * it has to nest.
 */
#include "ui/options/audio/TestCallModel.h"

#include "calls/Call.h"
#include "calls/CallStates.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Options {

using namespace TestCall;

CTestCallModel::~CTestCallModel() { EndTestCall(); }

void CTestCallModel::EndTestCall() {
  Ng::CFrameworkLock lock;
  // A call no longer in progress is not ended again. The id is forgotten either way, so a second
  // EndTestCall does nothing.
  if (callId_ >= 0 && kernel_.IsCallInProgress(callId_))
    kernel_.EndCall(callId_, LoadTranslatedString(880, "Call ended by user"), 1, 0);
  callId_ = -1;
}

bool CTestCallModel::OnPageLeave(bool) {
  EndTestCall();
  return true;
}

void CTestCallModel::Stop() {
  running_ = true;
  EndTestCall();
}

void CTestCallModel::OnButton() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CTestCallDlg::OnBnClickedButtonTestCall");
  if (!kernel_.IsLoggedOn()) {
    view_.MessageBox(LoadTranslatedString(211, "The client is not logged on"));
    return;
  }
  // Each refusal below gives the button back itself; a started call leaves that to msgConnected,
  // msgCallFailed or msgCleanup.
  view_.EnableButton(false);
  if (connected_) {
    // The clean-up message gives the button back.
    OnPageLeave(false);
    return;
  }
  view_.ShowStatus(true);
  view_.SetStatus(LoadTranslatedString(882, "Starting..."));
  host_.StopWanTest();
  const std::vector<int> calls = host_.ActiveCalls();
  if (!calls.empty()) {
    uint32_t direction = 0;
    // Only the first row is asked: if that call is not being set up, the status is the general
    // "Other call in progress".
    if (kernel_.IsCallBeingSetUp(calls.front(), direction)) {
      if (direction == Engine::kCallInbound) {
        view_.SetStatus(LoadTranslatedString(
            407, "Someone is calling you, please answer or end that call before starting a new call."));
      } else if (direction == Engine::kCallOutbound) {
        view_.SetStatus(LoadTranslatedString(
            406, "You are already calling someone, please complete that callsetup before starting a new call."));
      } else {
        view_.SetStatus(LoadTranslatedString(408, "Only one callsetup at a time is allowed."));
      }
    } else {
      view_.SetStatus(LoadTranslatedString(883, "Other call in progress"));
    }
    view_.EnableButton(true);
    return;
  }
  auto* call = new Calls::CCall(env_, window_, callMessage_, false, host_.OutputDevice(), host_.InputDevice());
  int id = -1;
  // A refused call is deleted here, after its end cause is read for the status. A started one is
  // not kept by pointer; msgCleanup removes it from the kernel by id.
  if (!call->StartOutboundP2P(kEchoUser, 0, false, &id, host_.CallerId(), nullptr, 0, false, host_.LanguageId())) {
    view_.SetStatus(FormatTranslatedString(881, "Unable to start the call.\r\nError: %s",
                                           call->GetEndCauseString().c_str()));
    delete call;
    view_.EnableButton(true);
    return;
  }
  host_.CountTestCallStarted();
  running_ = true;
  callId_ = id;
  host_.PlayKeyTone();
}

void CTestCallModel::OnCallMessage(uint32_t code, int64_t value) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CTestCallDlg::OnCallMessage - %s", Calls::CallUIMessageToString(code));
  const int id = static_cast<int>(value);
  switch (code) {
    case Calls::msgAddCallToUI:
      if (!host_.IsHighPriority()) host_.SetHighPriority(true);
      break;
    case Calls::msgRemoveCallFromUI:
      if (host_.IsHighPriority()) host_.SetHighPriority(false);
      break;
    case Calls::msgConnecting:
      view_.SetStatus(LoadTranslatedString(426, "Connecting..."));
      break;
    case Calls::msgCallFailed:
      // Only the look changes here; running_ stays set until msgCleanup.
      view_.SetStatus(LoadTranslatedString(435, "Call ended"));
      view_.EnableButton(true);
      break;
    case Calls::msgCleanup: {
      int emptied = -1;
      // Takes the id from the message, because callId_ is already -1 when the page itself ended
      // the call.
      kernel_.RemoveCall(id, emptied);
      if (host_.IsHighPriority()) host_.SetHighPriority(false);
      running_ = false;
      view_.SetStatus(LoadTranslatedString(435, "Call ended"));
      connected_ = false;
      view_.SetButtonText(LoadTranslatedString(879, "Make a free test call"));
      view_.EnableButton(true);
      if (id == callId_) callId_ = -1;
      break;
    }
    case Calls::msgConnected:
      view_.SetStatus(LoadTranslatedString(430, "Connected"));
      connected_ = true;
      view_.SetButtonText(LoadTranslatedString(758, "Stop test call"));
      view_.EnableButton(true);
      break;
    case Calls::msgStartRingback: {
      int group = -1;
      if (kernel_.GetCallGroupId(id, group) && group != -1) host_.PlayRingback(true);
      break;
    }
    case Calls::msgStopRingback: {
      int group = -1;
      uint32_t direction = 0;
      // The tone goes on while the call's group still has an outbound call ringing; otherwise it
      // stops.
      if (kernel_.GetCallGroupId(id, group) && group != -1 && kernel_.IsCallRinging(group, direction) &&
          direction == Engine::kCallOutbound)
        break;
      host_.PlayRingback(false);
      break;
    }
    case Calls::msgLocalHeld:
      view_.SetStatus(LoadTranslatedString(431, "On hold"));
      break;
    case Calls::msgRemoteHeld:
      view_.SetStatus(LoadTranslatedString(432, "Other party held the call"));
      break;
    default:
      // The history record and the texts the call offers are not shown here.
      break;
  }
}

}  // namespace Zorv::Options
