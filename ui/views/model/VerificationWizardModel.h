// CVerificationWizardModel: the number-verification wizard without its
// window. Five pages: the choice of method (code by SMS, by a narrator's
// call, or one already received), then the page of that method, where the
// user types the four-character code, then the closing page. The choice
// page first asks the service for the account's verified numbers: a number
// already among them goes straight to the closing page.
//
//   CVerificationWizardModel model(window, kernel, timers, {"anna", label, "+31612345678", 528});
//   model.Activate(kMethodPage);      // the window shows the first page
//   model.OnNext(); model.OnCodeEdited("4711"); model.OnNext();   // validates
//   ...  the closing page; Finish ends the wizard with kFinished
//
// SMS and call: the SMS page counts 20 seconds down (19 to 1 shown) before
// "Resend" is offered; the narrator page offers "Redial" after 20 seconds
// or at once when the call failed. Leaving a code page cancels its requests
// and its timer, so coming back sends a new SMS or places a new call.
//
// Threads: the model lives on the GUI thread. The tasks' results and the
// timers' expiries arrive on other threads with the framework lock held;
// they only forget their handle there and pass the rest to the GUI thread
// through the window's Post, tagged with the page's activation, so a late
// one for a page that has been left is dropped. The destructor cancels what
// is pending under the framework lock; no result reaches a freed model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/timers/Timers.h"
#include "ui/views/model/VerificationTasks.h"

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

namespace VerifyWizard {
enum EPage { kMethodPage = 0, kSmsPage, kNarratorPage, kHaveCodePage, kReadyPage, kPageCount };
// Methods; kVerified: the number is verified (the code pages are skipped).
enum EMethod { kBySms = 0, kByNarrator = 1, kHaveCode = 2, kVerified = 3 };
inline constexpr int kTemplates[kPageCount] = {106, 1139, 1140, 1141, 1142};
inline constexpr int kSheetTemplate = 1144;
// Method page.
inline constexpr int kSmsRadio = 1764, kNarratorRadio = 1765, kHaveCodeRadio = 1767;
inline constexpr int kSmsImage = 1766, kNarratorImage = 1288, kHaveCodeImage = 1289;
inline constexpr int kMethodErrorImage = 1793, kMethodErrorText = 1794;
// Code pages: edits, status texts and images.
inline constexpr int kCodeEdits[kPageCount] = {0, 1768, 1769, 1770, 0};
inline constexpr int kStatusTexts[kPageCount] = {0, 1777, 1778, 1779, 1780};
inline constexpr int kStatusImages[kPageCount] = {0, 1786, 1785, 1784, 1787};
inline constexpr int kCountdown = 1788, kWithin = 1789, kSeconds = 1790, kPatience = 1791, kResendHint = 1792;
inline constexpr int kResend = 1673, kRedial = 1541;
// Pictures.
inline constexpr int kSuccessIcon = 1125, kErrorIcon = 1127;
inline constexpr int kSmsPicture = 1091, kNarratorPicture = 1087, kHaveCodePicture = 1092;
// Sheet buttons.
inline constexpr int kBack = 12323, kNext = 12324, kFinish = 12325, kCancel = 2;
inline constexpr int kFinished = 12325;  // the result of Finish
inline constexpr int kCancelled = 2;
inline constexpr uint32_t kCountdownSeconds = 20;
inline constexpr uint32_t kTickMs = 1000;
inline constexpr size_t kCodeLength = 4;
}  // namespace VerifyWizard

struct SVerificationRequest {
  std::string userName;
  int label = 0;
  std::string phoneNumber;  // as given: sent as it stands
  int32_t ownCountry = 0;   // the account's country: the number compared in its international form
};

struct SVerificationWizardState {
  int page = VerifyWizard::kMethodPage;
  int method = VerifyWizard::kBySms;
  int choice = VerifyWizard::kBySms;  // the radio group
  std::string code;                   // the code edit of the page shown
  bool back = false, next = false, finish = false;
  // The status line of the page shown (the method page's error line too).
  bool statusShown = false;
  bool statusSuccess = false;
  std::string statusText;
  // SMS page: the countdown texts (1788 to 1791) or the hint 1792.
  bool countdownShown = true;
  std::string countdown = "20";
  bool resendEnabled = false;
  bool redialEnabled = false;
  int result = 0;  // the wizard ended: kFinished or kCancelled
};

class IVerificationWizardWindow {
 public:
  virtual void Refresh() = 0;
  // Runs `work` on the GUI thread later, in posting order; dropped when the
  // window is gone. Any thread.
  virtual void Post(std::function<void()> work) = 0;
  virtual void EndWizard(int result) = 0;

 protected:
  ~IVerificationWizardWindow() = default;
};

class CVerificationWizardModel final : public Task::Verification::IGetVerifiedNumbers,
                                       public Task::Verification::IVerificationSms,
                                       public Task::Verification::IVerificationNarrator,
                                       public Task::Verification::IVerificationValidate,
                                       public Ng::Timers::ITimers {
 public:
  CVerificationWizardModel(IVerificationWizardWindow& window, Engine::CKernel& kernel, Ng::Timers::CTimers& timers,
                           SVerificationRequest request);
  ~CVerificationWizardModel();
  CVerificationWizardModel(const CVerificationWizardModel&) = delete;
  CVerificationWizardModel& operator=(const CVerificationWizardModel&) = delete;

  // The number checked as the wizard takes it: digits, its country found
  // from its prefix, valid there.
  static bool IsVerifiableNumber(const std::string& number);

  const SVerificationWizardState& State() const { return state_; }
  const SVerificationRequest& Request() const { return request_; }

  // Shows the page (the wizard's first page at its start).
  void Activate(int page);
  void OnChoice(int method);
  void OnCodeEdited(const std::string& code);
  void OnNext();
  void OnBack();
  void OnFinish();
  void OnCancel();
  void OnResend();
  void OnRedial();

  // Results and timer expiries (other threads, the framework lock held).
  void IGetVerifiedNumbersSuccess(const std::vector<std::string>& numbers) override;
  void IGetVerifiedNumbersNoData() override;
  void IGetVerifiedNumbersFailed(const std::string& text) override;
  void IVerificationSmsSuccess() override;
  void IVerificationSmsFailed(const std::string& text) override;
  void IVerificationNarratorSuccess() override;
  void IVerificationNarratorFailed(const std::string& text) override;
  void IVerificationValidateSuccess() override;
  void IVerificationValidateFailed(const std::string& text) override;
  void ITimersExpiry(const void* key) override;

 private:
  // The page that `page` leads to in a direction, skipping pages of other
  // methods.
  int Following(int page, int direction) const;
  bool Enter(int page);  // false: the page is skipped
  void Leave();
  void Go(int direction);
  void SendSms();
  void StartCall();
  void Validate();
  void Status(bool success, const std::string& text);
  void Buttons(bool back, bool next, bool finish);
  void StopTimer();
  void CancelAll();
  // Hands `work` to the GUI thread for the current activation only.
  void Later(std::function<void()> work);
  void Tick();

  IVerificationWizardWindow& window_;
  Engine::CKernel& kernel_;
  Ng::Timers::CTimers& timers_;
  const SVerificationRequest request_;
  SVerificationWizardState state_;
  uint32_t countdown_ = VerifyWizard::kCountdownSeconds;
  uint64_t activation_ = 0;  // GUI thread
  // Under the framework lock.
  ICancelable* lookup_ = nullptr;
  ICancelable* request_task_ = nullptr;  // the SMS or narrator request
  ICancelable* validation_ = nullptr;
  bool timerRunning_ = false;
};

}  // namespace Zorv::Views
