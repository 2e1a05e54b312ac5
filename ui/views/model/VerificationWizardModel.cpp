/*
 * Drives the wizard as a set of pages whose visible state sits in state_, which the window reads
 * again at every Refresh. User actions that change the page go through Go: Leave cancels what is
 * pending, Following picks the page, and Enter sets it up and starts its request. Results and
 * timer expiries come in on other threads, clear their handle under the framework lock and pass
 * the remaining work through Later to the GUI thread, where it changes state_ or calls Go itself.
 * The activation number ties such work to the page it was meant for.
 */
#include "ui/views/model/VerificationWizardModel.h"

#include "engine/Kernel.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "phone/numbers/CountryOfNumber.h"
#include "phone/numbers/PhoneNumber.h"

namespace Zorv::Views {

using namespace VerifyWizard;
using Ng::CFrameworkLock;
namespace V = Task::Verification;

namespace {

// Code 0 is not in the result table, so this gives the unknown-result text; it serves where a
// request could not be started and there is no server code.
std::string UnknownError() { return V::GetVerificationResultText(0); }

}  // namespace

CVerificationWizardModel::CVerificationWizardModel(IVerificationWizardWindow& window, Engine::CKernel& kernel,
                                                   Ng::Timers::CTimers& timers, SVerificationRequest request)
    : window_(window), kernel_(kernel), timers_(timers), request_(std::move(request)) {}

CVerificationWizardModel::~CVerificationWizardModel() { CancelAll(); }

// Stops at the first step that fails: without a country for the stripped digits there are no rules
// to check the number against.
bool CVerificationWizardModel::IsVerifiableNumber(const std::string& number) {
  std::string digits;
  StripPhoneNumber(number, &digits, nullptr, false);
  int32_t country = 0;
  if (!FindCountryOfNumber(digits, country)) return false;
  return IsValidPhoneNumber(digits, country, false);
}

// Cancel destroys the task, so each handle is cleared straight after it. One hold of the lock
// covers all three handles and the timer, so no result can slip in between; StopTimer takes the
// same lock again on this thread.
void CVerificationWizardModel::CancelAll() {
  CFrameworkLock lock;
  for (ICancelable** task : {&lookup_, &request_task_, &validation_}) {
    if (*task != nullptr) (*task)->Cancel();
    *task = nullptr;
  }
  StopTimer();
}

void CVerificationWizardModel::StopTimer() {
  CFrameworkLock lock;
  if (timerRunning_) timers_.StopTimer(this);
  timerRunning_ = false;
}

void CVerificationWizardModel::Later(std::function<void()> work) {
  // Called on other threads: the activation is read there under the
  // framework lock, which Activate and Leave hold while they change it.
  const uint64_t activation = activation_;
  // The number is captured now and compared when the work runs. If a result is posted at
  // activation 3 and the user leaves the page, activation_ is 4 by then and the work is dropped,
  // so an old reply cannot write its status on a new page.
  window_.Post([this, activation, work = std::move(work)] {
    if (activation != activation_) return;
    work();
    window_.Refresh();
  });
}

void CVerificationWizardModel::Buttons(bool back, bool next, bool finish) {
  state_.back = back;
  state_.next = next;
  state_.finish = finish;
}

void CVerificationWizardModel::Status(bool success, const std::string& text) {
  state_.statusShown = true;
  state_.statusSuccess = success;
  state_.statusText = text;
}

// From the method page the method gives the page directly: kSmsPage is 1, so methods 0, 1 and 2
// lead to pages 1, 2 and 3. A verified number, or any later page, leads to the closing page.
int CVerificationWizardModel::Following(int page, int direction) const {
  if (direction < 0) return kMethodPage;  // Back always returns to the choice
  if (page == kMethodPage && state_.method != kVerified) return kSmsPage + state_.method;
  return kReadyPage;
}

void CVerificationWizardModel::Activate(int page) {
  {
    CFrameworkLock lock;
    ++activation_;
  }
  if (!Enter(page)) Enter(Following(page, 1));
  window_.Refresh();
}

// Sets the page and clears its status and code before it knows whether the page applies. On false
// the state already names the skipped page, so the caller must enter another one, as Activate and
// Go do.
bool CVerificationWizardModel::Enter(int page) {
  ZORV_TRACE("CVerificationWizardModel::Enter - page %d", page);
  state_.page = page;
  state_.statusShown = false;
  state_.statusText.clear();
  state_.code.clear();
  switch (page) {
    case kMethodPage: {
      Buttons(false, false, false);  // Next waits for the verified numbers
      // Held over the start so that a fast reply cannot clear lookup_ before the start has written
      // it, which would leave a handle to a task already gone.
      CFrameworkLock lock;
      if (!V::StartGetVerifiedNumbers(kernel_, request_.userName, request_.label, this, lookup_))
        Status(false, UnknownError());
      return true;
    }
    case kSmsPage:
      // A code page belongs to one method only. The check comes before the request, so a skipped
      // page sends no message and places no call.
      if (state_.method != kBySms) return false;
      Buttons(true, false, false);
      SendSms();
      return true;
    case kNarratorPage:
      if (state_.method != kByNarrator) return false;
      Buttons(true, false, false);
      StartCall();
      return true;
    case kHaveCodePage:
      if (state_.method != kHaveCode) return false;
      Buttons(true, false, false);
      return true;
    default:
      Buttons(false, false, true);
      Status(true, FormatTranslatedString(1138,
                                          "The phone number %s was successfully verified! Press FINISH to proceed.",
                                          request_.phoneNumber.c_str()));
      return true;
  }
}

void CVerificationWizardModel::Leave() {
  ZORV_TRACE("CVerificationWizardModel::Leave - page %d", state_.page);
  CFrameworkLock lock;
  ++activation_;
  // The radio choice becomes the method only on leaving the method page. A verified number keeps
  // kVerified, otherwise Following would send it to a code page.
  if (state_.page == kMethodPage && state_.method != kVerified) state_.method = state_.choice;
  CancelAll();
}

void CVerificationWizardModel::Go(int direction) {
  // The old page is remembered first, and Leave must run before Following because it settles the
  // method that Following reads.
  const int from = state_.page;
  Leave();
  int page = Following(from, direction);
  if (!Enter(page)) Enter(Following(page, direction));
  window_.Refresh();
}

void CVerificationWizardModel::OnChoice(int method) {
  // Values outside the three radio methods are ignored, so kVerified cannot be set from the
  // window.
  if (method >= kBySms && method <= kHaveCode) state_.choice = method;
}

void CVerificationWizardModel::OnCodeEdited(const std::string& code) {
  state_.code = code;
  if (state_.page < kSmsPage || state_.page > kHaveCodePage) return;
  // Characters, not bytes: a letter typed counts as one.
  size_t characters = 0;
  // In UTF-8 the bytes after the first one of a character have the form 10xxxxxx and are not
  // counted. "é471" has five bytes but four characters, so it enables Next.
  for (unsigned char c : code) characters += (c & 0xC0) != 0x80;
  Buttons(true, characters == kCodeLength, false);
  window_.Refresh();
}

void CVerificationWizardModel::OnNext() {
  if (!state_.next) return;
  if (state_.page == kMethodPage) {
    Go(1);
    return;
  }
  if (state_.page >= kSmsPage && state_.page <= kHaveCodePage) Validate();
}

void CVerificationWizardModel::OnBack() {
  if (!state_.back) return;
  Go(-1);
}

void CVerificationWizardModel::OnFinish() {
  if (!state_.finish) return;
  // Raises the activation before the wizard ends, so work still queued for the closing page is
  // dropped.
  Leave();
  state_.result = kFinished;
  window_.EndWizard(kFinished);
}

void CVerificationWizardModel::OnCancel() {
  // Unlike the other buttons this one has no state flag to check: the wizard can be cancelled on
  // any page and with requests pending.
  Leave();
  state_.result = kCancelled;
  window_.EndWizard(kCancelled);
}

void CVerificationWizardModel::Validate() {
  ZORV_TRACE("CVerificationWizardModel::Validate");
  CFrameworkLock lock;
  // Next stays enabled while a validation runs, so it can be pressed again. The earlier request is
  // withdrawn first, which leaves one handle and one result to expect.
  if (validation_ != nullptr) validation_->Cancel();
  validation_ = nullptr;
  if (V::StartValidateRequest(kernel_, request_.userName, request_.phoneNumber, state_.code, request_.label, this,
                              validation_)) {
    Status(true, LoadTranslatedString(1157, "Validating code..."));
  } else {
    Status(false, UnknownError());
  }
  window_.Refresh();
}

void CVerificationWizardModel::SendSms() {
  ZORV_TRACE("CVerificationWizardModel::SendSms");
  // The lock covers the start, the handle and timerRunning_ together, so neither the reply nor the
  // first expiry sees them half set.
  CFrameworkLock lock;
  state_.code.clear();
  countdown_ = kCountdownSeconds;
  state_.countdown = std::to_string(countdown_);
  state_.countdownShown = true;
  state_.resendEnabled = false;
  if (V::StartSmsRequest(kernel_, request_.userName, request_.phoneNumber, request_.label, this, request_task_)) {
    // The model is both the key and the receiver of the timer; StopTimer passes the same key. The
    // timer runs only if the request went out.
    timers_.StartTimer(this, this, kTickMs, true);
    timerRunning_ = true;
    Status(true, FormatTranslatedString(1160, "Sending text message (SMS)... to phone number %s",
                                        request_.phoneNumber.c_str()));
  } else {
    Status(false, UnknownError());
  }
}

void CVerificationWizardModel::StartCall() {
  ZORV_TRACE("CVerificationWizardModel::StartCall");
  CFrameworkLock lock;
  state_.code.clear();
  // Counts the same 20 seconds as the SMS page, but does not put the number into state_; only the
  // redial button shows that they are over.
  countdown_ = kCountdownSeconds;
  state_.redialEnabled = false;
  if (V::StartNarratorRequest(kernel_, request_.userName, request_.phoneNumber, request_.label, this,
                              request_task_)) {
    timers_.StartTimer(this, this, kTickMs, true);
    timerRunning_ = true;
    Status(true, FormatTranslatedString(1158, "Calling... phone number %s", request_.phoneNumber.c_str()));
  } else {
    Status(false, FormatTranslatedString(1159, "Couldn't call phone number %s", request_.phoneNumber.c_str()));
  }
}

void CVerificationWizardModel::OnResend() {
  if (state_.page != kSmsPage || !state_.resendEnabled) return;
  ZORV_TRACE("CVerificationWizardModel::OnResend");
  // Leave does not change the method here, as the page is not the method page, so the same page
  // simply starts over.
  Leave();  // the pending request, validation and timer
  ++activation_;
  state_.statusShown = false;
  SendSms();
  Buttons(true, false, false);
  window_.Refresh();
}

void CVerificationWizardModel::OnRedial() {
  if (state_.page != kNarratorPage || !state_.redialEnabled) return;
  ZORV_TRACE("CVerificationWizardModel::OnRedial (%p)", static_cast<void*>(this));
  Leave();
  ++activation_;
  state_.statusShown = false;
  StartCall();
  // The code was cleared by StartCall, so Next has to be off again until four characters are
  // typed.
  Buttons(true, false, false);
  window_.Refresh();
}

// ---- From other threads (the framework lock held) ----

void CVerificationWizardModel::IGetVerifiedNumbersSuccess(const std::vector<std::string>& numbers) {
  lookup_ = nullptr;
  std::string own = request_.phoneNumber;
  // The account's own number is brought into the form used for comparing, with its country as the
  // default. If that fails nothing counts as verified, and the user goes through a code page.
  const bool normalized = NormalizePhoneNumber(own, request_.ownCountry, false);
  bool verified = false;
  for (std::string entry : numbers) {
    // The service may list a number in its '+' form.
    if (!entry.empty() && entry[0] == '+') entry.erase(0, 1);
    if (normalized && !entry.empty() && entry == own) verified = true;
  }
  Later([this, verified] {
    if (!verified) {
      Buttons(false, true, false);
      return;
    }
    // Set before Go, so that Leave does not replace it with the radio choice and Following leads
    // to the closing page.
    state_.method = kVerified;
    Go(1);
  });
}

void CVerificationWizardModel::IGetVerifiedNumbersNoData() {
  lookup_ = nullptr;
  Later([this] { Buttons(false, true, false); });
}

void CVerificationWizardModel::IGetVerifiedNumbersFailed(const std::string& text) {
  ZORV_TRACE("GetVerificationInfo failed with error: %s", text.c_str());
  lookup_ = nullptr;
}

void CVerificationWizardModel::IVerificationSmsSuccess() {
  request_task_ = nullptr;
  Later([this] { Status(true, LoadTranslatedString(1162, "Verification code successfully sent!")); });
}

void CVerificationWizardModel::IVerificationSmsFailed(const std::string& text) {
  request_task_ = nullptr;
  Later([this, text] { Status(false, text); });
}

void CVerificationWizardModel::IVerificationNarratorSuccess() {
  request_task_ = nullptr;
  Later([this] { Status(true, LoadTranslatedString(1163, "Call ended.")); });
}

void CVerificationWizardModel::IVerificationNarratorFailed(const std::string& text) {
  request_task_ = nullptr;
  // Redial at once: the call will not come.
  StopTimer();
  Later([this, text] {
    Status(false, text);
    state_.redialEnabled = true;
  });
}

void CVerificationWizardModel::IVerificationValidateSuccess() {
  validation_ = nullptr;
  Later([this] {
    // From a code page Go(1) leads to the closing page. Its Leave also cancels an SMS or call
    // request still open and stops the countdown.
    state_.method = kVerified;
    Go(1);
  });
}

void CVerificationWizardModel::IVerificationValidateFailed(const std::string& text) {
  validation_ = nullptr;
  Later([this, text] { Status(false, text); });
}

void CVerificationWizardModel::ITimersExpiry(const void*) {
  Later([this] { Tick(); });
}

void CVerificationWizardModel::Tick() {
  // An expiry may have been posted just before the timer was stopped; counting it would take the
  // unsigned countdown_ below zero.
  if (!timerRunning_) return;
  if (state_.page == kSmsPage) {
    // Tested before the decrement: the ticks show 19 down to 1, and the twentieth finds 1, stops
    // the timer and replaces the countdown with the resend button.
    const bool finished = countdown_ <= 1;
    if (finished) StopTimer();
    --countdown_;
    state_.countdown = std::to_string(countdown_);
    if (finished) {
      state_.countdownShown = false;
      state_.resendEnabled = true;
    }
  } else if (state_.page == kNarratorPage) {
    if (--countdown_ == 0) {
      StopTimer();
      state_.redialEnabled = true;
    }
  }
}

}  // namespace Zorv::Views
