/*
 * Decides whether a start becomes the client, runs beside another one or ends, and supplies the
 * real locks, channel and process calls for that decision. ClaimInstance reaches the outside
 * through IInstanceSystem alone and goes from the mildest step to the harshest: try the lock, hand
 * over, signal and wait, end the other process. CInstanceSystem keeps both locks as members, so a
 * lock taken during the claim stays with the object after ClaimInstance returns.
 */
#include "app/InstanceGuard.h"

#include "app/InstanceChannel.h"
#include "app/ProblemReport.h"
#include "app/SecondStartDetector.h"
#include "engine/brand/CommandLine.h"
#include "framework/trace/Trace.h"
#include "platform/LastError.h"
#include "platform/NamedLock.h"
#include "platform/ProcessControl.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace Zorv::App {

namespace {

// Sleeps between tries but not after the last, so 27 tries cost at most 26 seconds of sleep.
// Failure is reported and not returned: the claim goes on to try the lock in either case.
void TestInstanceLockName(IInstanceSystem& system) {
  for (uint32_t attempt = 1; attempt <= kInstanceLockTries; ++attempt) {
    if (system.OpenInstanceLock()) return;
    if (attempt < kInstanceLockTries) system.Sleep(kInstanceLockRetryMs);
  }
  system.ReportProblem("Unable to create testmutex", Platform::Format("Error:%u", system.LastError()));
}

}  // namespace

EInstance ClaimInstance(IInstanceSystem& system, const Engine::CCommandLine& line) {
  ZORV_TRACE("CCalvanetApp::InitInstance - claiming the instance");
  system.LockStartup(kStartupLockWaitMs);
  TestInstanceLockName(system);
  if (system.TakeInstanceLock(0)) return EInstance::kFirst;

  // Looked at before "multistart", so a start that carries both a valid number and that switch
  // hands over and does not run beside the other client.
  if (const std::optional<SHandOver> handOver = HandOverFromCommandLine(line)) {
    const bool handed = system.HandOver(*handOver);
    ZORV_TRACE("CCalvanetApp::InitInstance - another client runs; hand-over %s", handed ? "sent" : "failed");
    return EInstance::kHandedOver;
  }
  if (line.HasSwitch("multistart")) {
    ZORV_TRACE("CCalvanetApp::InitInstance - another client runs; this one starts beside it");
    return EInstance::kBeside;
  }
  // The signal goes out before the wait, so the running client hears of this start while there is
  // still time for it to let the lock go.
  system.SignalSecondStart();
  if (system.TakeInstanceLock(kSecondStartWaitMs)) return EInstance::kFirst;
  uint32_t processId = 0;
  // A missing or unreadable process id ends the start here; a running process is not touched
  // without a number to name it.
  if (!line.GetSwitchUnsigned("pid", processId)) {
    ZORV_TRACE("CCalvanetApp::InitInstance - another client runs; this start ends");
    return EInstance::kEnd;
  }
  const bool ended = system.TerminateRunningClient(processId);
  ZORV_TRACE("CCalvanetApp::InitInstance - the client of process %u %s", processId,
             ended ? "was ended" : "was not ended");
  // The lock decides, not the result of the termination. Even when nothing was ended, the other
  // client may still leave within these 2000 ms.
  return system.TakeInstanceLock(kAfterTerminateWaitMs) ? EInstance::kFirst : EInstance::kEnd;
}

// ---- The real system ----

class CInstanceSystem::CLocks {
 public:
  CLocks(const std::string& startupName, const std::string& instanceName)
      : startup(startupName), instance(instanceName), instanceName_(instanceName) {}
  Platform::CNamedLock startup;
  Platform::CNamedLock instance;
  std::string instanceName_;
  // Kept from the last failed open, because later system calls could overwrite the system's own
  // value before the report is written.
  uint32_t lastError = 0;
};

// `instanceLockName_` is declared before `locks_` and is therefore ready when CLocks is built from
// it.
CInstanceSystem::CInstanceSystem(const std::string& productName, const std::string& productTitle)
    : instanceLockName_(productName + " Running"),
      productTitle_(productTitle),
      locks_(std::make_unique<CLocks>(kStartupLockName, instanceLockName_)) {}

// Defined here because the unique_ptr can delete CLocks only where that class is complete.
CInstanceSystem::~CInstanceSystem() = default;

bool CInstanceSystem::LockStartup(uint32_t timeoutMs) { return locks_->startup.TryLock(timeoutMs); }

void CInstanceSystem::ReleaseStartupLock() { locks_->startup.Unlock(); }

bool CInstanceSystem::OpenInstanceLock() {
  if (locks_->instance.Open()) return true;
  locks_->lastError = Platform::GetLastError();
  return false;
}

bool CInstanceSystem::TakeInstanceLock(uint32_t timeoutMs) { return locks_->instance.TryLock(timeoutMs); }

bool CInstanceSystem::HoldsInstanceLock() const { return locks_->instance.IsHeld(); }

bool CInstanceSystem::HandOver(const SHandOver& handOver) {
  // The channel is found by the title, whereas the instance lock goes by the product name; the
  // listener has to use the same title.
  return SendHandOver(InstanceChannelPath(productTitle_), handOver, kHandOverConnectWaitMs);
}

void CInstanceSystem::SignalSecondStart() { SecondApplicationStartDetector::SecondApplicationStarted(productTitle_); }

bool CInstanceSystem::TerminateRunningClient(uint32_t processId) {
  const std::string& name = instanceLockName_;
  // Only the running client: the process the kernel records as the holder
  // of the instance lock, running this very program.
  return Platform::TerminateProcessIf(processId, [&name](uint32_t candidate) {
    // Both tests must pass before the process is ended. An id that belongs to a bystander, or to
    // this start itself, fails here because the lock names another holder.
    const uint32_t holder = Platform::CNamedLock::HolderOf(name);
    if (holder != candidate) {
      ZORV_TRACE("CCalvanetApp::InitInstance - process %u does not hold the instance (%u does)", candidate, holder);
      return false;
    }
    if (!Platform::RunsThisProgram(candidate)) {
      ZORV_TRACE("CCalvanetApp::InitInstance - process %u runs another program", candidate);
      return false;
    }
    return true;
  });
}

void CInstanceSystem::Sleep(uint32_t ms) { Platform::SleepMs(ms); }

void CInstanceSystem::ReportProblem(const std::string& subject, const std::string& text) {
  // The text travels as an argument of "%s", so a percent sign in it is not read as a format.
  SendMailText(true, false, "", subject, "%s", text.c_str());
}

uint32_t CInstanceSystem::LastError() { return locks_->lastError; }

}  // namespace Zorv::App
