// One client per user: the start-up's claim of the instance, and what a
// start does when another client runs.
//
//   CInstanceSystem system(productName, productTitle);
//   const EInstance outcome = ClaimInstance(system, CCommandLine::Process());
//   if (outcome == EInstance::kEnd) return false;            // handed over or gave up
//
// In order: the start-up lock "CalvanetRunning" (waited for at most
// 3000 ms; the outcome does not matter); the instance lock's file made,
// tried once a second, at most 27 times (a problem report when it never
// could be); the instance lock taken at once when no other client holds it.
// Otherwise a number or an SMS of the command line is handed to the running
// client and this start ends; without one (and without "multistart") the
// running client is told of the second start, this start waits up to
// 18000 ms for the instance lock, and with "pid" it ends that process (only
// when it is the running client: the lock's holder, running this program)
// and waits 2000 ms more. With "multistart" it runs beside the other.
//
// Everything that waits or reaches outside goes through IInstanceSystem, so
// a test plays the other client and the clock. The real system keeps the
// two locks for the process's life (the start-up lock until
// ReleaseStartupLock).
//
// Threads: the start-up's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/HandOver.h"

namespace Zorv::Engine {
class CCommandLine;
}

namespace Zorv::App {

inline constexpr const char* kStartupLockName = "CalvanetRunning";
inline constexpr uint32_t kStartupLockWaitMs = 3000;
inline constexpr uint32_t kInstanceLockTries = 27;
inline constexpr uint32_t kInstanceLockRetryMs = 1000;
inline constexpr uint32_t kSecondStartWaitMs = 18000;
inline constexpr uint32_t kAfterTerminateWaitMs = 2000;

class IInstanceSystem {
 public:
  virtual ~IInstanceSystem() = default;
  // Waits up to `timeoutMs` for the start-up lock; the answer is not used.
  virtual bool LockStartup(uint32_t timeoutMs) = 0;
  // Makes (or opens) the instance lock's file; false when it cannot be had now.
  virtual bool OpenInstanceLock() = 0;
  // Takes the instance lock, waiting up to `timeoutMs` (0: once).
  virtual bool TakeInstanceLock(uint32_t timeoutMs) = 0;
  // Gives the running client the number or SMS.
  virtual bool HandOver(const SHandOver& handOver) = 0;
  // Tells the running client that it was started again.
  virtual void SignalSecondStart() = 0;
  // Ends process `processId` when it is the running client; true when ended.
  virtual bool TerminateRunningClient(uint32_t processId) = 0;
  virtual void Sleep(uint32_t ms) = 0;
  // A silent report to the service.
  virtual void ReportProblem(const std::string& subject, const std::string& text) = 0;
  // The system's last error, for the report.
  virtual uint32_t LastError() = 0;
};

enum class EInstance {
  kFirst,    // this start holds the instance lock: it is the client
  kBeside,   // "multistart": it runs beside the other without the lock
  kHandedOver,  // the number or SMS went to the running client: end
  kEnd,      // another client runs (or could not be told): end
};

EInstance ClaimInstance(IInstanceSystem& system, const Engine::CCommandLine& line);

// The real system: named locks, the instance channel and the process's
// end, for the program named `productName` (the locks) and titled
// `productTitle` (the channel).
class CInstanceSystem final : public IInstanceSystem {
 public:
  CInstanceSystem(const std::string& productName, const std::string& productTitle);
  ~CInstanceSystem() override;

  bool LockStartup(uint32_t timeoutMs) override;
  bool OpenInstanceLock() override;
  bool TakeInstanceLock(uint32_t timeoutMs) override;
  bool HandOver(const SHandOver& handOver) override;
  void SignalSecondStart() override;
  bool TerminateRunningClient(uint32_t processId) override;
  void Sleep(uint32_t ms) override;
  void ReportProblem(const std::string& subject, const std::string& text) override;
  uint32_t LastError() override;

  // The start-up is over: the next start need not wait.
  void ReleaseStartupLock();
  bool HoldsInstanceLock() const;
  // The instance lock's name: the product name and " Running".
  const std::string& InstanceLockName() const { return instanceLockName_; }

 private:
  class CLocks;
  std::string instanceLockName_;
  std::string productTitle_;
  std::unique_ptr<CLocks> locks_;
};

}  // namespace Zorv::App
