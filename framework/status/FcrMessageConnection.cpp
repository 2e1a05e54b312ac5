/*
 * Keeps the settings of the link to the local agent and forwards start, messages and stop to the
 * registered interface. Init stores who the process is, and later calls decide from that state
 * whether to forward. The forwarding methods copy what they need under the mutex and call out
 * after releasing it. The registered objects are held as plain pointers, so they must outlive any
 * call still using them.
 */
#include "framework/status/FcrMessageConnection.h"

#include "platform/Clock.h"

namespace Zorv::Ng::Fcr {

namespace {

// The process whose stop always stops the interface.
constexpr uint32_t kFirstProcess = 1;
// The memory-trace levels that write the trace out before a status goes.
constexpr int32_t kDumpLevelFirst = 4;
constexpr int32_t kDumpLevelLast = 5;

}  // namespace

CFcrMessageConnection& CFcrMessageConnection::GetInstance() {
  static CFcrMessageConnection connection;
  return connection;
}

void CFcrMessageConnection::SetInterface(IStatusMessageInterface* statusInterface) {
  std::lock_guard lock(mutex_);
  interface_ = statusInterface;
}

void CFcrMessageConnection::SetMemoryTraceDump(IMemoryTraceDump* dump) {
  std::lock_guard lock(mutex_);
  memoryTrace_ = dump;
}

bool CFcrMessageConnection::Init(const SIdentity& identity) {
  IStatusMessageInterface* statusInterface = nullptr;
  IStatusMessageInterface::SSettings settings;
  {
    std::lock_guard lock(mutex_);
    processNumber_ = identity.processNumber;
    instanceNumber_ = identity.instanceNumber;
    connectLocalAgent_ = identity.connectLocalAgent;
    // The numbers are stored even with the agent off, because Stop tests the process number; an
    // unknown one then stays 0 instead of becoming 174.
    if (!connectLocalAgent_) return true;
    if (processNumber_ == 0) processNumber_ = kUnknownProcessNumber;
    statusInterface = interface_;
    settings.processNumber = processNumber_;
    settings.instanceNumber = instanceNumber_;
    settings.address = kAgentAddress;
    settings.port = kAgentPort;
    settings.identity = identity.applicationName;
  }
  // With the mutex released, an interface that calls back, say into GetProcessNumber, does not
  // deadlock on this non-recursive lock. Its result is not passed on.
  if (statusInterface) statusInterface->Init(settings);
  return true;
}

void CFcrMessageConnection::Stop() {
  IStatusMessageInterface* statusInterface = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (connectLocalAgent_ || processNumber_ == kFirstProcess) statusInterface = interface_;
  }
  if (statusInterface) statusInterface->Stop();
}

uint32_t CFcrMessageConnection::GetProcessNumber() const {
  std::lock_guard lock(mutex_);
  return processNumber_;
}

bool CFcrMessageConnection::SendStatusMessage(CStatusMessage& message, const std::string& concerning, int32_t valueA,
                                              int32_t valueB, uint8_t ignoreCache, uint8_t log) {
  IStatusMessageInterface* statusInterface = nullptr;
  IMemoryTraceDump* memoryTrace = nullptr;
  uint32_t instance = 0;
  {
    std::lock_guard lock(mutex_);
    if (!connectLocalAgent_) return true;
    statusInterface = interface_;
    memoryTrace = memoryTrace_;
    instance = instanceNumber_;
  }
  // Comes before the interface check, so a trace at level 4 or 5 is dumped even when the call then
  // returns false.
  if (memoryTrace) {
    const int32_t level = memoryTrace->GetMemoryTraceLevel();
    if (level >= kDumpLevelFirst && level <= kDumpLevelLast) memoryTrace->DumpMemoryTrace();
  }
  if (statusInterface == nullptr) return false;
  return statusInterface->SendStatusMessageEx(message, instance, concerning, valueA, valueB, ignoreCache, log,
                                              Platform::Clock().UnixTime());
}

}  // namespace Zorv::Ng::Fcr
