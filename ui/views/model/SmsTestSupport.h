// A recording stand-in for the main window as the SMS pane sees it
// (ISmsPaneHost): the message boxes answer from a script (Cancel when it
// runs out), the lookup, wizard and add-number request answer as set.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/SmsPaneModel.h"

namespace Zorv::Views::Testing {

// The main window as the pane sees it: answers scripted, calls recorded.
class CFakeSmsHost : public ISmsPaneHost {
 public:
  std::string UserName() override { return userName; }
  CContactRecord OwnContact() override { return own; }
  std::string ListSeparator() override { return ";"; }
  // The text is recorded before an answer is picked, so a box shows up in `boxes` even after the
  // script has run out. Answers are used up from the front: with {6, 7} the first box returns 6,
  // the second 7 and the third Sms::kIdCancel.
  int MessageBox(const std::string& text, uint32_t /*style*/) override {
    boxes.push_back(text);
    if (answers.empty()) return Sms::kIdCancel;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool IsFreeTrialSmsAllowed() override { return freeTrialAllowed; }
  std::string WwwBaseUrl() override { return "www.example.test"; }
  // The message is recorded even when `sendResult` is false, so a test can still inspect what a
  // refused send carried.
  bool SendSms(const SSmsHandOver& sms) override {
    sent.push_back(sms);
    return sendResult;
  }
  void ShowTab(int tab) override { tabs.push_back(tab); }
  void SaveSettings() override { ++saves; }
  bool StartGetVerifiedNumbers() override {
    ++lookups;
    return lookupStarts;
  }
  void CancelGetVerifiedNumbers() override { ++lookupCancels; }
  bool RunNumberVerification(const std::string& number) override {
    wizardNumbers.push_back(number);
    return wizardFinishes;
  }
  bool StartAddPhoneNumber(const std::string& number) override {
    addedNumbers.push_back(number);
    return addStarts;
  }
  void CancelAddPhoneNumber() override { ++addCancels; }
  // Overwrites the previous call instead of appending, so a test sees only the latest destinations
  // and kind.
  void RecordSmsDestinations(const std::vector<std::string>& names, const std::vector<std::string>& numbers,
                             uint32_t kind) override {
    destinationNames = names;
    destinationNumbers = numbers;
    destinationKind = kind;
  }
  void OfferAddContact(const std::string& number) override { offered.push_back(number); }
  // The count goes up before the callback runs, so the callback already sees this request counted.
  // The check is needed because calling an empty std::function throws.
  void AddMobileContact() override {
    ++mobileContactsAsked;
    if (onAddMobileContact) onAddMobileContact();
  }
  void ForwardAddContactReplies(AddReplyTarget target) override { addReplyTarget = std::move(target); }
  // The reply is owned here and destroyed on return, so its result is copied out first. A null
  // reply, or one without ieResultV1, adds to `contactsAdded` but not to `addResults`; the two
  // lists can differ in length and their indexes need not match.
  void OnContactAdded(uint32_t wParam, std::unique_ptr<CVoipSignalingMessageV2> reply) override {
    contactsAdded.push_back(wParam);
    if (reply != nullptr && reply->IsPresent(CVoipSignalingMessageV2::ieResultV1)) {
      addResults.push_back(reply->m_tResultV1.result);
    }
  }

  int mobileContactsAsked = 0;
  std::function<void()> onAddMobileContact;  // what "Add (mobile) Contact" opens
  AddReplyTarget addReplyTarget;
  std::vector<uint32_t> contactsAdded;  // wParams the main window answered
  std::vector<uint32_t> addResults;
  std::string userName = "ann";
  CContactRecord own;
  std::deque<int> answers;
  std::vector<std::string> boxes;
  // Starts as refused, unlike the send, lookup, wizard and add-number answers, which start as
  // success; a test of the free trial has to switch it on.
  bool freeTrialAllowed = false;
  bool sendResult = true;
  std::vector<SSmsHandOver> sent;
  std::vector<int> tabs;
  int saves = 0;
  int lookups = 0;
  bool lookupStarts = true;
  int lookupCancels = 0;
  std::vector<std::string> wizardNumbers;
  bool wizardFinishes = true;
  std::vector<std::string> addedNumbers;
  bool addStarts = true;
  int addCancels = 0;
  std::vector<std::string> destinationNames, destinationNumbers;
  // Starts away from 0, so a recorded kind of 0 can be told from no call at all.
  uint32_t destinationKind = 99;
  std::vector<std::string> offered;
};

}  // namespace Zorv::Views::Testing
