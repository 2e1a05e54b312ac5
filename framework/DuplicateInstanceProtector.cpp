/*
 * Makes a starting instance wait until others with the same application name and instance text
 * have released a named lock. Init prepares the lock and WaitForOthers takes it, so Init comes
 * first; without a lock the wait returns at once. The lock stays a member after that, held for as
 * long as this object keeps it.
 */
#include "framework/DuplicateInstanceProtector.h"

#include "framework/FrameworkApplication.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Ng {

DuplicateInstanceProtector& DuplicateInstanceProtector::GetInstance() {
  static DuplicateInstanceProtector protector;
  return protector;
}

DuplicateInstanceProtector::DuplicateInstanceProtector(CFrameworkApplication* application)
    : application_(application) {}

DuplicateInstanceProtector::~DuplicateInstanceProtector() = default;

CFrameworkApplication& DuplicateInstanceProtector::Application() {
  return application_ ? *application_ : CFrameworkApplication::GetInstance();
}

std::string DuplicateInstanceProtector::LockName(const std::string& applicationName, const std::string& instanceText) {
  // For example, name App and instance 2 give App[2], so differently numbered instances don't wait
  // for each other.
  return Platform::Format("%s[%s]", applicationName.c_str(), instanceText.c_str());
}

bool DuplicateInstanceProtector::Init() {
  CFrameworkApplication& application = Application();
  if (application.Options().skipDuplicateInstanceGuard) return true;
  if (!lock_) {
    lock_ = std::make_unique<Platform::CNamedLock>(
        LockName(application.GetApplicationName(), application.GetInstanceText()));
  }
  if (lock_->Path().empty()) {
    ZORV_TRACE("DuplicateInstanceProtector::Init - no folder for the lock file (error %u)", Platform::GetLastError());
    // Dropped so that WaitForOthers finds no lock and a later Init tries again.
    lock_.reset();
    return false;
  }
  return true;
}

void DuplicateInstanceProtector::WaitForOthers() {
  CFrameworkApplication& application = Application();
  if (application.Options().skipDuplicateInstanceGuard || !lock_) return;
  // A free lock is taken without any splash text.
  if (lock_->TryLock(0)) return;
  {
    // Held just for the splash line, not during the wait, which has no time limit.
    CFrameworkLock lock;
    application.SplashLine("Waiting for duplicate instances to stop...");
  }
  while (!lock_->TryLock(kWaitStepMs)) {
    if (Platform::GetLastError() != Platform::kErrorTimeout) {
      // The lock file itself failed: waiting on would never end.
      ZORV_TRACE("DuplicateInstanceProtector::WaitForOthers - cannot take the lock (error %u)",
                 Platform::GetLastError());
      return;
    }
  }
  CFrameworkLock lock;
  application.SplashAppend("done.");
}

}  // namespace Zorv::Ng
