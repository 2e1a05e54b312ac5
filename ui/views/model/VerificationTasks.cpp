/*
 * Sends phone-number verification requests through the kernel and turns each outcome into one call
 * on the caller's listener. A Start function creates a heap task, fills a message and lets the
 * task send it; the task itself is the kernel's callback target and the caller's cancel handle.
 * Tasks own themselves: they are deleted after a reply, a failure, a cancel or a send that could
 * not go, and the handle must not be used after that. While alive, each task is also registered in
 * one shared list that serves tracing and lookup.
 */
#include "ui/views/model/VerificationTasks.h"

#include <algorithm>

#include "app/MachineIdentity.h"
#include "engine/Kernel.h"
#include "engine/KernelNotifications.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "messaging/VerificationServerV2Message.h"
#include "platform/Clock.h"

using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::Messaging::CMessage;
using Zorv::Ng::Messaging::CVerificationServerV2Message;
using M = CVerificationServerV2Message;

namespace Task {

// Registration happens while the derived part of the object is not yet built, so Add may store the
// pointer but must not call virtual methods on it.
CTaskBase::CTaskBase() : started_(Zorv::Platform::Clock().TickCount()) {
  ZORV_TRACE("%s (%p)", "Task::CTaskBase::CTaskBase", static_cast<void*>(this));
  TaskList().Add(this);
}

CTaskBase::~CTaskBase() {
  ZORV_TRACE("%s (%p)", "Task::CTaskBase::~CTaskBase", static_cast<void*>(this));
  // The logged time runs from construction to deletion, so for a request it includes the wait for
  // the server's reply.
  ZORV_TRACE("Task took %u ms", Zorv::Platform::Clock().TickCount() - started_);
  // Leaving the list here keeps CTaskList::Trace, which dereferences every entry, from reaching a
  // task that no longer exists.
  TaskList().Remove(this);
}

void CTaskBase::Trace() const { ZORV_TRACE("%s (%p)", "Task::CTaskBase::Trace", static_cast<const void*>(this)); }

void CTaskList::Add(CTaskBase* task) {
  ZORV_TRACE("Task::CTaskList::Add");
  tasks_.push_back(task);
}

// Removing a task that is not listed does nothing, and only the first match is erased; that is
// enough because the constructor adds each task once.
void CTaskList::Remove(CTaskBase* task) {
  ZORV_TRACE("Task::CTaskList::Remove");
  auto found = std::find(tasks_.begin(), tasks_.end(), task);
  if (found != tasks_.end()) tasks_.erase(found);
}

void CTaskList::Trace() const {
  ZORV_TRACE("Task::CTaskList::Trace");
  // The cast makes the argument match %lld whether size_t is 32 or 64 bits wide.
  ZORV_TRACE("%lld pending tasks", static_cast<long long>(tasks_.size()));
  for (const CTaskBase* task : tasks_) task->Trace();
}

// Compares addresses and never looks inside the task, so it also answers for a pointer whose task
// is already gone. A newer task allocated at the same address would match as well.
bool CTaskList::Contains(const CTaskBase* task) const {
  return std::find(tasks_.begin(), tasks_.end(), task) != tasks_.end();
}

// Built on first use, so a task created during static initialisation of another source file still
// finds a constructed list.
CTaskList& TaskList() {
  static CTaskList list;
  return list;
}

namespace Verification {

// Used for codes missing from the table, and for code 0, which callers pass when there is no
// result to read. Code 0 must therefore stay out of ResultTexts().
const SResultText kUnknownResult{
    0, 1156,
    "An unknown error occured while trying to validate your phone number. Please try again later. If this problem "
    "persists, contact customer service via the Contact option on the website and mention the following error code "
    "(Error 0)."};

// Each entry pairs a server result code with a string id and its English text. Codes must be
// unique, since the lookup stops at the first match, but their order is free. Only code 1 may hold
// a %s: ResultText formats that entry alone and loads the others without arguments.
const std::vector<SResultText>& ResultTexts() {
  static const std::vector<SResultText> texts = {
      {1, 1138, "The phone number %s was successfully verified! Press FINISH to proceed."},
      {2, 1139,
       "An unknown server error occured while trying to validate your phone number. Please try again later. If this "
       "problem persists, contact customer service via the Contact option on the website and mention the following "
       "error code (Error 2)."},
      {100, 1140,
       "An error occured while trying to verify your phone number. Please try again using a different phone number "
       "(Error 100)."},
      {101, 1141,
       "An error occured while trying to verify your phone number. Please try again using a different phone number "
       "(Error 101)."},
      {102, 1142,
       "The number you tried to verify is not allowed because this is not a normal fixed or mobile phone number but a "
       "special tariff number. Please try again using a different phone number (Error 102)."},
      {103, 1143,
       "The number you tried to verify is not valid. Check the length of the number and the make sure you use the "
       "international format when you enter it (Error 103)."},
      {104, 1144,
       "You have exceeded the maximum number of verification requests. Please wait for 24 hours and try again. We are "
       "sorry for the inconvenience (Error 104)."},
      {105, 1145,
       "You have exceeded the maximum number of verification requests. Please wait for 24 hours and try again. We are "
       "sorry for the inconvenience (Error 105)."},
      {106, 1146,
       "The phone number you are trying to verify is already being verified at this moment. Please try again in a few "
       "minutes. If this problem persists, contact customer service via the Contact option on the website and mention "
       "the following error code (Error 106)."},
      {107, 1147,
       "An error occured while trying to verify your phone number. Please try again using a different phone number "
       "(Error 107)."},
      {108, 1148,
       "An error occured while trying to verify your phone number. Please try again using a different phone number "
       "(Error 108)."},
      {1000, 1149,
       "The phone number you tried to verify is not valid. Check the length of the number and the make sure you use "
       "the international format when you enter it. If this problem persists, contact customer service via the "
       "Contact option on the website and mention the following error code (Error 1000)."},
      {1002, 1150,
       "The verification service called the number you entered. After establishing a connection, the call was "
       "disconnected before entering the verification code. Please try again by clicking the redial button. If this "
       "problem persists, contact customer service via the Contact option on the website and mention the following "
       "error code (Error 1002)."},
      {1003, 1151,
       "The verification service called the number you entered. There was no answer. Please try again by clicking the "
       "redial button . If this problem persists, contact customer service via the Contact option on the website and "
       "mention the following error code (Error 1003)."},
      {1004, 1152,
       "The verification service called the number you entered. The phone was busy. Please try again by clicking the "
       "redial button . If this problem persists, contact customer service via the Contact option on the website and "
       "mention the following error code (Error 1004)."},
      {10000, 1153,
       "The number you are trying to verify is not a mobile number according to our information. Please check the "
       "number and try again. If you are sure the number is a valid mobile phone number contact customer service via "
       "the Contact option on the website and mention the following error code (Error 10000)."},
      {10001, 1154,
       "We are very sorry but this phone number can not be verified at the moment. Please try another phone number "
       "(Error 100001)."},
      {100000, 1155,
       "Sorry the verificaton code entered is not valid. Please check the code and try again. If this problem persists "
       "please contact customer service via the Contact option on the website and mention the following error code "
       "(Error 100000)."},
  };
  return texts;
}

namespace {

// Returning a reference works because both the table and kUnknownResult have static lifetime. For
// example, 105 gives the entry with string id 1145, while 42 is not listed and gives id 1156,
// whose text says "Error 0" and not 42.
const SResultText& ResultTextOf(int32_t code) {
  for (const SResultText& entry : ResultTexts())
    if (entry.code == code) return entry;
  return kUnknownResult;
}

// The text of a code for a request about `number` (the success text names
// the number; a request without one names none).
std::string ResultText(int32_t code, const std::string& number) {
  const SResultText& entry = ResultTextOf(code);
  if (entry.code == 1) {
    // The only text with a placeholder: the number the request was about.
    return FormatTranslatedString(1138, "The phone number %s was successfully verified! Press FINISH to proceed.",
                                  number.c_str());
  }
  return LoadTranslatedString(entry.stringId, entry.english);
}

// What the four tasks share: the query id, the relay callbacks and the
// cancel handle. `TResult` maps a reply to the caller's interface.
class CVerificationTask : public ICancelable, public CTaskBase, public Zorv::Engine::Kernel::IVerificationServer {
 public:
  // `name` is kept as a bare pointer, so it has to outlive the task; the derived classes pass
  // string literals. The kernel is held by reference and must outlive the task too.
  CVerificationTask(Zorv::Engine::CKernel& kernel, const char* name, std::string number)
      : kernel_(kernel), name_(name), number_(std::move(number)) {}

  // Ends the request without any call to the listener. The kernel is told first because it was
  // given `this` as its callback target, and the object goes afterwards. The lock is a local and
  // not a member, so it can still be released once the task is deleted.
  void Cancel() override {
    CFrameworkLock lock;
    ZORV_TRACE("%s::Cancel (%p)", name_, static_cast<void*>(this));
    kernel_.CancelRequestV2(queryId_);
    delete this;
  }

  // Runs when a reply arrived, which may still carry a refusal. The cast relies on the kernel
  // delivering the message type this task sent. One listener method is called before the deletion,
  // so a listener must not call Cancel on the handle from inside that call: the task would be
  // deleted twice.
  void IRequestSuccess(CMessage& message) override {
    ZORV_TRACE("%s::IRequestSuccess (%p)", name_, static_cast<void*>(this));
    auto& reply = static_cast<M&>(message);
    // Without a result element there is no success flag or code to trust, so the reply counts as a
    // failure with the code 0 text.
    if (!reply.m_cResult.IsPresent()) {
      Failed(ResultText(0, number_));
    } else if (reply.m_cResult.bSuccess.Get()) {
      Succeeded(reply);
    } else {
      // The code matters only when the success flag is false: false with 106, for instance,
      // reports the text with string id 1146.
      Failed(ResultText(static_cast<int32_t>(reply.m_cResult.eResultCode.Get()), number_));
    }
    delete this;
  }

  // No reply exists on this path, so the listener gets the general code 0 text.
  void IRequestFailed() override {
    ZORV_TRACE("%s::IRequestFailed (%p)", name_, static_cast<void*>(this));
    Failed(ResultText(0, number_));
    delete this;
  }

  // Sends the message; false (and the task deleted) when it cannot go.
  bool Send(M& message, ICancelable*& handle) {
    // On failure the task is gone, so nothing after the deletion may touch a member. `handle`
    // keeps its old value and the listener is not called; the false return is the only signal.
    if (!kernel_.SendVerificationRequest(message, queryId_, this)) {
      delete this;
      return false;
    }
    handle = this;
    return true;
  }

 protected:
  // The task is still alive during either hook but is deleted as soon as the hook returns, so an
  // implementation must not pass `this` on for later use.
  virtual void Succeeded(const M& reply) = 0;
  virtual void Failed(const std::string& text) = 0;

 private:
  Zorv::Engine::CKernel& kernel_;
  const char* name_;
  std::string number_;
  // Handed to SendVerificationRequest and later used by Cancel to name the request.
  uint16_t queryId_ = 0;
};

}  // namespace

namespace _Private {

// Asks for a list and not about one number, so the base class gets an empty number.
class GetVerifiedNumbers final : public CVerificationTask {
 public:
  GetVerifiedNumbers(Zorv::Engine::CKernel& kernel, IGetVerifiedNumbers* listener)
      : CVerificationTask(kernel, "Task::Verification::_Private::GetVerifiedNumbers", {}), listener_(listener) {}

 private:
  void Succeeded(const M& reply) override {
    // A missing list and an empty one are different outcomes: missing gives NoData, while a list
    // with zero elements gives Success with an empty vector.
    if (!reply.m_aVerificationInfo.IsPresent()) {
      listener_->IGetVerifiedNumbersNoData();
      return;
    }
    std::vector<std::string> numbers;
    for (uint32_t i = 0; i < reply.m_aVerificationInfo.GetCount(); ++i)
      numbers.push_back(reply.m_aVerificationInfo.GetElement(i).sPhonenumber.Get());
    // The vector is local to this call, so a listener that wants the numbers later needs its own
    // copy.
    listener_->IGetVerifiedNumbersSuccess(numbers);
  }
  void Failed(const std::string& text) override { listener_->IGetVerifiedNumbersFailed(text); }

  // Not owned and not checked for null. The listener must outlive the task, or cancel it before
  // going away; the same holds for the three tasks below.
  IGetVerifiedNumbers* listener_;
};

class CSmsRequest final : public CVerificationTask {
 public:
  CSmsRequest(Zorv::Engine::CKernel& kernel, const std::string& number, IVerificationSms* listener)
      : CVerificationTask(kernel, "Task::Verification::_Private::CSmsRequest", number), listener_(listener) {}

 private:
  // The reply's contents are dropped: the listener learns only that the server reported success.
  void Succeeded(const M&) override { listener_->IVerificationSmsSuccess(); }
  void Failed(const std::string& text) override { listener_->IVerificationSmsFailed(text); }

  IVerificationSms* listener_;
};

// Works like CSmsRequest but reports through its own listener interface; the number is kept in the
// base for the result texts.
class CNarratorRequest final : public CVerificationTask {
 public:
  CNarratorRequest(Zorv::Engine::CKernel& kernel, const std::string& number, IVerificationNarrator* listener)
      : CVerificationTask(kernel, "Task::Verification::_Private::CNarratorRequest", number), listener_(listener) {}

 private:
  void Succeeded(const M&) override { listener_->IVerificationNarratorSuccess(); }
  void Failed(const std::string& text) override { listener_->IVerificationNarratorFailed(text); }

  IVerificationNarrator* listener_;
};

// The entered code travels only in the message and is not kept here. A refused one arrives through
// Failed: a reply with code 100000, for example, yields the text with string id 1155.
class CValidateRequest final : public CVerificationTask {
 public:
  CValidateRequest(Zorv::Engine::CKernel& kernel, const std::string& number, IVerificationValidate* listener)
      : CVerificationTask(kernel, "Task::Verification::_Private::CValidateRequest", number), listener_(listener) {}

 private:
  void Succeeded(const M&) override { listener_->IVerificationValidateSuccess(); }
  void Failed(const std::string& text) override { listener_->IVerificationValidateFailed(text); }

  IVerificationValidate* listener_;
};

}  // namespace _Private

namespace {

// The elements every request carries after its own: the client's version
// and platform.
void FillCommon(M& message, M::IEMessageType::EMessageType type, const std::string& userName) {
  // Must run before any other element is set. The Start functions reuse a static message, and
  // Clear drops what the previous request left in it. This function then sets only type and user;
  // version and platform come from FillVersion.
  message.Clear();
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.eType.Set(type);
  message.m_cUserName.SetPresent(true);
  message.m_cUserName.sUserName.Set(userName);
}

// Called last by each request. Only the version numbers are looked up; process type and platform
// are fixed to the desktop client.
void FillVersion(M& message) {
  const Zorv::App::SProductVersionInfo& version = Zorv::App::GetProductVersionInfo();
  message.m_cProcessVersion.SetPresent(true);
  message.m_cProcessVersion.eProcess.Set(M::IEProcessVersion::ptClient);
  message.m_cProcessVersion.uiMajorVersion.Set(version.major);
  message.m_cProcessVersion.uiMinorVersion.Set(version.minor);
  message.m_cProcessVersion.uiBuildNumber.Set(version.build);
  message.m_cPlatform.SetPresent(true);
  message.m_cPlatform.ePlatform.Set(CVoipCommonTypes::kWindowsDesktop);
}

// The three requests about one number: type, user, number, [code], label.
void FillNumberRequest(M& message, M::IEMessageType::EMessageType type, const std::string& userName,
                       const std::string& number, const std::string* code, int label) {
  FillCommon(message, type, userName);
  message.m_cPhoneNumber.SetPresent(true);
  message.m_cPhoneNumber.sNumber.Set(number);
  // A null pointer leaves the element out altogether, while a pointer to an empty string sends it
  // present but empty.
  if (code != nullptr) {
    message.m_cVerificationCode.SetPresent(true);
    message.m_cVerificationCode.sCode.Set(*code);
  }
  message.m_cLabel.SetPresent(true);
  message.m_cLabel.iLabel.Set(label);
  FillVersion(message);
}

}  // namespace

// Returns true once the request is on its way; the outcome then reaches `listener`. On false the
// task no longer exists, `handle` is unchanged and the listener hears nothing, so the caller has
// to deal with the failure itself.
bool StartGetVerifiedNumbers(Zorv::Engine::CKernel& kernel, const std::string& userName, int productNumber,
                             IGetVerifiedNumbers* listener, ICancelable*& handle) {
  CFrameworkLock lock;
  ZORV_TRACE("Task::Verification::StartGetVerifiedNumbers");
  // One message is shared by all calls of this function, so the lock above has to be held from
  // filling it until Send returns. The other Start functions follow the same pattern, each with
  // its own message.
  static M message;
  auto* task = new _Private::GetVerifiedNumbers(kernel, listener);
  FillCommon(message, M::IEMessageType::kGetVerificationInfo, userName);
  message.m_cQoxInfo.SetPresent(true);
  // The customer number is always sent as 0; only the product number comes from the caller. It is
  // cast to unsigned, so a product number of -1 would go out as 4294967295.
  message.m_cQoxInfo.uiQoxCustomerNumber.Set(0);
  message.m_cQoxInfo.uiQoxProductNumber.Set(static_cast<uint32_t>(productNumber));
  FillVersion(message);
  // The task may already be deleted when Send returns, so `task` must not be used after this call.
  return task->Send(message, handle);
}

bool StartSmsRequest(Zorv::Engine::CKernel& kernel, const std::string& userName, const std::string& phoneNumber,
                     int label, IVerificationSms* listener, ICancelable*& handle) {
  CFrameworkLock lock;
  ZORV_TRACE("Task::Verification::StartSmsRequest");
  static M message;
  auto* task = new _Private::CSmsRequest(kernel, phoneNumber, listener);
  // The number goes into the message for the server and into the task for its result text. The
  // null argument means no verification code is sent.
  FillNumberRequest(message, M::IEMessageType::kStartSmsVerify, userName, phoneNumber, nullptr, label);
  return task->Send(message, handle);
}

bool StartNarratorRequest(Zorv::Engine::CKernel& kernel, const std::string& userName, const std::string& phoneNumber,
                          int label, IVerificationNarrator* listener, ICancelable*& handle) {
  CFrameworkLock lock;
  ZORV_TRACE("Task::Verification::StartNarratorRequest");
  static M message;
  auto* task = new _Private::CNarratorRequest(kernel, phoneNumber, listener);
  // Differs from the SMS request only in message type and listener; the label is passed through
  // unchanged.
  FillNumberRequest(message, M::IEMessageType::kStartNarratorVerify, userName, phoneNumber, nullptr, label);
  return task->Send(message, handle);
}

bool StartValidateRequest(Zorv::Engine::CKernel& kernel, const std::string& userName, const std::string& phoneNumber,
                          const std::string& code, int label, IVerificationValidate* listener,
                          ICancelable*& handle) {
  CFrameworkLock lock;
  ZORV_TRACE("Task::Verification::StartValidateRequest");
  static M message;
  auto* task = new _Private::CValidateRequest(kernel, phoneNumber, listener);
  // The address of `code` is never null, so the code element is present even when the user entered
  // nothing. The pointer is used only while filling, and the message gets the value.
  FillNumberRequest(message, M::IEMessageType::kValidateVerification, userName, phoneNumber, &code, label);
  return task->Send(message, handle);
}

// Gives the text for a code outside any running request. No number is known here, so code 1
// produces the success sentence with nothing where the number would stand; an unlisted code gives
// the code 0 text.
std::string GetVerificationResultText(int32_t code) { return ResultText(code, {}); }

}  // namespace Verification
}  // namespace Task
