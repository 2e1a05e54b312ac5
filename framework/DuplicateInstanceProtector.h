// The duplicate-instance guard: a second instance of the same application
// with the same instance number waits at the framework start until the first
// has stopped. The guard is the platform's named lock "<application>[<instance
// text>]" (platform/NamedLock.h: a lock file in the user's runtime folder,
// freed by the kernel when the holder dies; the name is sanitised there, so
// an instance text from the command line cannot choose the path). Once
// taken it stays held until the process ends.
//
// The client starts the framework with skipDuplicateInstanceGuard set: the
// guard then neither takes the lock nor waits (the client has its own
// single-instance locks).
//
// Init and WaitForOthers run on the thread of the framework start;
// WaitForOthers is called without the framework lock, which it takes only
// around its splash lines.
#pragma once

#include <memory>
#include <string>

#include "framework/FrameworkServices.h"
#include "platform/NamedLock.h"

namespace Zorv::Ng {

class CFrameworkApplication;

class DuplicateInstanceProtector final : public IDuplicateInstanceGuard {
 public:
  static DuplicateInstanceProtector& GetInstance();

  // `application` gives the options and the identity (null: the
  // process-wide framework application). Tests build their own.
  explicit DuplicateInstanceProtector(CFrameworkApplication* application = nullptr);
  ~DuplicateInstanceProtector() override;

  // Creates the named lock, not taken; false when it cannot exist (no
  // private runtime folder).
  bool Init() override;
  // Takes the lock; when another instance holds it, shows "Waiting for
  // duplicate instances to stop..." and waits without limit.
  void WaitForOthers() override;

  bool IsHeld() const { return lock_ && lock_->IsHeld(); }
  // "<application>[<instance text>]".
  static std::string LockName(const std::string& applicationName, const std::string& instanceText);

  // How long each try of the wait lasts before the next.
  static constexpr uint32_t kWaitStepMs = 200;

 private:
  CFrameworkApplication& Application();

  CFrameworkApplication* application_;
  std::unique_ptr<Platform::CNamedLock> lock_;
};

}  // namespace Zorv::Ng
