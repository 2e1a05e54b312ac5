// CAccountPageDlg: the holder of the last "go to your account page" request
// that the main window raises when a call, a direct call or an engine event
// ends for a reason the user can fix on the account's web page (not enough
// credit, a destination that is not free, a free-time limit). It keeps the
// text and the page's action id and returns at once: it opens no window,
// the start page opens the account page with the same action ids.
//
//   CAccountPageDlg::GetInstance().DoModalForCall(text, 18);   // action 4
//
// Every request returns 0, so a caller that waits for the user's answer
// always gets 0.
//
// Threads: the GUI thread; the store runs with the framework lock released.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Views {

// The account page's action ids.
enum EAccountAction : uint32_t {
  kActionNone = 0,
  kActionLowBalance = 1,
  kActionMaxFreeCalls = 2,
  kActionDestinationNotFreeCall = 3,
  kActionBalanceTooLowCall = 4,
  kActionFreeTimeLimitReachedCall = 5,
  kActionTestTimeLimitReachedCall = 6,
  kActionMaxFreeTrialCallsReachedCall = 7,
  kActionDestinationNotFreeClick2Call = 8,
  kActionBalanceTooLowClick2Call = 9,
  kActionFreeTimeLimitReachedClick2Call = 10,
  kActionTestTimeLimitReachedClick2Call = 11,
  kActionMaxFreeTrialCallsReachedClick2Call = 12,
};

// The action of a call's and of a direct call's end reason (0: none).
uint32_t AccountActionForCallEnd(uint32_t endReason);
uint32_t AccountActionForClick2CallEnd(uint32_t endReason);
// The action's name as the web pages know it ("BalanceTooLowCall"); empty for none.
const char* AccountActionName(uint32_t action);

class CAccountPageDlg {
 public:
  static CAccountPageDlg& GetInstance();
  CAccountPageDlg() = default;
  CAccountPageDlg(const CAccountPageDlg&) = delete;
  CAccountPageDlg& operator=(const CAccountPageDlg&) = delete;

  int DoModal(const std::string& text, uint32_t action);
  int DoModalForCall(const std::string& text, uint32_t endReason);
  int DoModalForClick2Call(const std::string& text, uint32_t endReason);

  const std::string& Text() const { return text_; }
  uint32_t Action() const { return action_; }
  // The account link tells its owner of a click rather than opening itself.
  bool LinkNotifies() const { return linkNotifies_; }

 private:
  std::string text_;
  uint32_t action_ = kActionNone;
  bool linkNotifies_ = false;
};

}  // namespace Zorv::Views
