// The verification tasks: one request-reply exchange each with the
// service's verification server, through the engine's relay
// (CKernel::SendVerificationRequest). A start operation fills its message,
// sends it and hands the caller a cancel handle; the reply becomes one call
// of the caller's result interface, after which the task deletes itself.
//
//   ICancelable* sms = nullptr;
//   if (!Task::Verification::StartSmsRequest(kernel, user, "+31612345678", GetLabelNumber(), this, sms))
//     ShowError(Task::Verification::GetVerificationResultText(0));
//   ...  IVerificationSmsSuccess() or IVerificationSmsFailed(text): forget `sms`
//   ...  or sms->Cancel(): no callback follows
//
// Every live task is in the process-wide task list (Task::TaskList()).
//
// Threads: the results come on the engine's thread that received the reply,
// with the framework lock held. The start operations and Cancel take the
// framework lock themselves, so a Cancel never overlaps a reply: once a
// reply is being delivered the engine has forgotten the request and Cancel
// on that thread's behalf cannot run; the owner must forget the handle in
// every result call before it could cancel again.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

namespace Zorv::Engine {
class CKernel;
}

class ICancelable {
 public:
  // Withdraws the pending request and destroys the task; the handle is
  // invalid afterwards and no result follows.
  virtual void Cancel() = 0;

 protected:
  ~ICancelable() = default;
};

namespace Task {

class CTaskBase {
 public:
  CTaskBase();
  virtual ~CTaskBase();
  CTaskBase(const CTaskBase&) = delete;
  CTaskBase& operator=(const CTaskBase&) = delete;
  void Trace() const;

 private:
  uint32_t started_;
};

// The live tasks, oldest first. Its users hold the framework lock.
class CTaskList {
 public:
  void Add(CTaskBase* task);
  void Remove(CTaskBase* task);
  void Trace() const;
  size_t Count() const { return tasks_.size(); }
  bool Contains(const CTaskBase* task) const;

 private:
  std::list<CTaskBase*> tasks_;
};

CTaskList& TaskList();

namespace Verification {

// Results; a text is a translated message for the user.
class IGetVerifiedNumbers {
 public:
  virtual void IGetVerifiedNumbersSuccess(const std::vector<std::string>& numbers) = 0;
  virtual void IGetVerifiedNumbersNoData() = 0;
  virtual void IGetVerifiedNumbersFailed(const std::string& text) = 0;

 protected:
  ~IGetVerifiedNumbers() = default;
};

class IVerificationSms {
 public:
  virtual void IVerificationSmsSuccess() = 0;
  virtual void IVerificationSmsFailed(const std::string& text) = 0;

 protected:
  ~IVerificationSms() = default;
};

class IVerificationNarrator {
 public:
  virtual void IVerificationNarratorSuccess() = 0;
  virtual void IVerificationNarratorFailed(const std::string& text) = 0;

 protected:
  ~IVerificationNarrator() = default;
};

class IVerificationValidate {
 public:
  virtual void IVerificationValidateSuccess() = 0;
  virtual void IVerificationValidateFailed(const std::string& text) = 0;

 protected:
  ~IVerificationValidate() = default;
};

// True when the request went out (the handle written); false when the
// engine is not logged on (the handle untouched, no task left behind).
bool StartGetVerifiedNumbers(Zorv::Engine::CKernel& kernel, const std::string& userName, int productNumber,
                             IGetVerifiedNumbers* listener, ICancelable*& handle);
bool StartSmsRequest(Zorv::Engine::CKernel& kernel, const std::string& userName, const std::string& phoneNumber,
                     int label, IVerificationSms* listener, ICancelable*& handle);
bool StartNarratorRequest(Zorv::Engine::CKernel& kernel, const std::string& userName, const std::string& phoneNumber,
                          int label, IVerificationNarrator* listener, ICancelable*& handle);
bool StartValidateRequest(Zorv::Engine::CKernel& kernel, const std::string& userName, const std::string& phoneNumber,
                          const std::string& code, int label, IVerificationValidate* listener,
                          ICancelable*& handle);

// The server's result codes and the strings that tell the user about them.
struct SResultText {
  int32_t code;
  uint32_t stringId;
  const char* english;
};
// Every code the client knows, in code order; any other code (0 among
// them) takes kUnknownResult.
const std::vector<SResultText>& ResultTexts();
extern const SResultText kUnknownResult;
// The translated text of a result code.
std::string GetVerificationResultText(int32_t code);

}  // namespace Verification
}  // namespace Task
