/*
 * Maps the numeric end reasons of calls and direct calls to account-page action ids and stores the
 * latest request for later reading. The two end-reason entry points first turn their number into
 * an action and then go through DoModal, which overwrites the stored text and action. Nothing is
 * queued, so a second request replaces the first.
 */
#include "ui/views/model/AccountPage.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Views {

// The two kinds of call number the same reasons differently: a low balance is 18 here but 12 in
// the Click2Call switch, so a reason must go to the function of its own kind.
uint32_t AccountActionForCallEnd(uint32_t endReason) {
  switch (endReason) {
    case 17: return kActionDestinationNotFreeCall;
    case 18: return kActionBalanceTooLowCall;
    case 19: return kActionFreeTimeLimitReachedCall;
    case 20: return kActionTestTimeLimitReachedCall;
    case 22: return kActionMaxFreeTrialCallsReachedCall;
    default: return kActionNone;  // 21 too
  }
}

uint32_t AccountActionForClick2CallEnd(uint32_t endReason) {
  switch (endReason) {
    case 12: return kActionBalanceTooLowClick2Call;
    case 13: return kActionFreeTimeLimitReachedClick2Call;
    case 14: return kActionTestTimeLimitReachedClick2Call;
    case 16: return kActionMaxFreeTrialCallsReachedClick2Call;
    default: return kActionNone;  // 15 too
  }
}

const char* AccountActionName(uint32_t action) {
  // Indexed by EAccountAction, so the order must follow that enum: id 4 picks BalanceTooLowCall.
  static const char* const kNames[] = {"",
                                       "LowBalance",
                                       "MaxFreeCalls",
                                       "DestinationNotFreeCall",
                                       "BalanceTooLowCall",
                                       "FreeTimeLimitReachedCall",
                                       "TestTimeLimitReachedCall",
                                       "MaxFreeTrialCallsReachedCall",
                                       "DestinationNotFreeClick2Call",
                                       "BalanceTooLowClick2Call",
                                       "FreeTimeLimitReachedClick2Call",
                                       "TestTimeLimitReachedClick2Call",
                                       "MaxFreeTrialCallsReachedClick2Call"};
  // The division gives 13 entries, so ids 0 to 12 are looked up and a larger id yields an empty
  // string instead of a read past the table.
  return action < sizeof kNames / sizeof kNames[0] ? kNames[action] : "";
}

CAccountPageDlg& CAccountPageDlg::GetInstance() {
  static CAccountPageDlg instance;
  return instance;
}

int CAccountPageDlg::DoModal(const std::string& text, uint32_t action) {
  ZORV_TRACE("CAccountPageDlg::DoModal");
  Ng::CFrameworkUnlock unlock;
  text_ = text;
  action_ = action;
  linkNotifies_ = true;
  return 0;
}

int CAccountPageDlg::DoModalForCall(const std::string& text, uint32_t endReason) {
  ZORV_TRACE("CAccountPageDlg::DoModal");
  // End reason 19 is stored as action 5; an unmapped one such as 21 still replaces the previous
  // request, with action 0.
  return DoModal(text, AccountActionForCallEnd(endReason));
}

int CAccountPageDlg::DoModalForClick2Call(const std::string& text, uint32_t endReason) {
  ZORV_TRACE("CAccountPageDlg::DoModal");
  return DoModal(text, AccountActionForClick2CallEnd(endReason));
}

}  // namespace Zorv::Views
