// The message-queue sender: delivers the process's messages to remote
// queues named by its configuration, through the message-queue run time
// (MQRuntime.h: by default none, "unavailable"; AmqpRuntime.h: a broker).
//
// Configuration: one sub-key of "connections\msmq" per destination, with
//   "name"              the destination name: destinations of one name form a named configuration
//   "loadbalancegroup"  destinations of one name and group share its messages; empty: a group of its own
//   "remoteaddress"     the remote machine ("host" or "host:port")
//   "remotequeue"       the remote queue
//   "disable"           1 leaves the destination out
// and "connections\msmq" "flushall": set to non-zero, every group's waiting
// messages are dropped. Changes arrive through the push service.
//
// Each group keeps its messages in a memory queue (MemQueue.h) and sends
// them one at a time from a framework pool thread ("Store thread MQ"),
// choosing the destination with the least load in a load-balance group
// (refreshed from the remote queues' lengths every 1000 choices). A
// message that could not be sent goes back to the end of the group's queue
// and the group tries again 3000 ms later, so a broker that goes away and
// comes back loses nothing. Problems and their end are reported to the
// local agent as status 1482 (Error, then Ok).
//
//   CMQSender& sender = CMQSender::Instance();
//   sender.SetRuntime(amqp.get());
//   sender.Start();
//   sender.Post("orders", message);   // a copy to every group of "orders"
//   ...
//   sender.StopBegin();               // every group closes its queue
//   sender.StopWait(limitMs);         // until every group has sent what it held
//   sender.StopEnd();
//
// Threads: every entry point takes the framework lock, the timer, push and
// memory-queue callbacks arrive with it held; the store thread holds it
// except while it sends. StopWait is called without it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/config/PushService.h"
#include "framework/queue/MQRuntime.h"

namespace Zorv::Ng {
namespace TimersV2 {
class Timers;
}
namespace Fcr {
class CFcrMessageConnection;
}
}  // namespace Zorv::Ng

namespace Zorv::Ng::Connections::MQ::_Private {

class CMQNamedConfiguration;
class CMQLoadbalanceGroup;

class CMQSender final : public Configuration::IPushServiceSet, public Configuration::IPushService {
 public:
  static constexpr uint32_t kStatusNumber = 1482;
  static constexpr uint32_t kRetryMs = 3000;
  static constexpr uint32_t kRefreshAfterChoices = 1000;
  static constexpr const char* kKey = "connections\\msmq";

  struct SServices {
    IMQRuntime* runtime = nullptr;  // null: UnavailableRuntime()
    TimersV2::Timers* timers = nullptr;
    Fcr::CFcrMessageConnection* statusConnection = nullptr;
    Configuration::CConfigurationStore* store = nullptr;
    Configuration::CPushService* push = nullptr;
  };

  // Status kinds (each kept per key, reported when it changes).
  enum EStatus { kMissingConfiguration, kQueueOpen, kDuplicate, kSend, kStatusKinds };

  static CMQSender& Instance();
  explicit CMQSender(SServices services);
  ~CMQSender();
  CMQSender(const CMQSender&) = delete;
  CMQSender& operator=(const CMQSender&) = delete;

  // The run time from now on (queues opened later use it).
  void SetRuntime(IMQRuntime* runtime);
  bool Start();
  // The three stop steps.
  void StopBegin();
  // Waits until every group has finished; false when `limitMs` passed first.
  bool StopWait(uint32_t limitMs = UINT32_MAX);
  void StopEnd();

  // Puts a copy of the message into every group of the named configuration;
  // false when no configuration has that name.
  bool Post(const std::string& name, const CMQMessage& message);

  // "DIRECT=TCP:<address>\Private$\<queue>" for an address of four dotted
  // numbers, else "DIRECT=OS:<address>\Private$\<queue>".
  static std::string FormatName(const std::string& address, const std::string& queue);

  // For tests and diagnostics, under the framework lock.
  // Messages waiting in the configuration's groups.
  size_t WaitingCount(const std::string& name);
  // The configuration's groups: "<queue>@<address>" for single ones, the
  // group name for load-balance groups, each with its destinations' queues.
  std::map<std::string, std::vector<std::string>> Groups(const std::string& name);
  bool FlushAllSet();

  // ---- for the groups and configurations ----
  IMQRuntime& Runtime() { return *runtime_; }
  TimersV2::Timers& Timers() { return timers_; }
  void Report(EStatus kind, bool raised, const std::string& configuration, const std::string& queue = "",
              const std::string& address = "", const std::string& duplicateKey = "");
  void OnConfigurationFinished(CMQNamedConfiguration* configuration);
  void Bury(std::unique_ptr<CMQLoadbalanceGroup> group);

 private:
  class CDestinationSection;

  Configuration::CConfigurationSection* CreateSection(uintptr_t clientReference, const std::string& keyPath) override;
  void IPushServiceSetChange(uintptr_t clientReference, const std::string& keyPath,
                             const Configuration::CConfigurationSection* oldSection,
                             const Configuration::CConfigurationSection& newSection) override;
  void IPushServiceSetDelete(uintptr_t clientReference, const std::string& keyPath,
                             const Configuration::CConfigurationSection& oldSection) override;
  void OnSetChangesComplete(uintptr_t) override {}
  void ReleaseSection(uintptr_t clientReference, const std::string& keyPath,
                      Configuration::CConfigurationSection* section) override;
  void OnValueChanged(uintptr_t clientReference, const std::string& keyPath, const std::string& valueName,
                      const Configuration::CConfigurationValue& value, bool deleted) override;
  void OnChangesComplete(uintptr_t) override {}

  void Add(const CDestinationSection& section);
  void Remove(const CDestinationSection& section);
  void ReapFinished();
  void SignalStopped();

  SServices services_;
  IMQRuntime* runtime_;
  TimersV2::Timers& timers_;
  Fcr::CFcrMessageConnection& statusConnection_;
  Configuration::CConfigurationStore& store_;
  Configuration::CPushService& push_;

  // Guarded by the framework lock.
  bool started_ = false;
  bool flushAll_ = false;
  std::map<std::string, std::unique_ptr<CMQNamedConfiguration>> configurations_;
  std::vector<std::string> pending_;
  std::vector<std::unique_ptr<CMQLoadbalanceGroup>> finishedGroups_;
  std::vector<std::unique_ptr<CMQNamedConfiguration>> finishedConfigurations_;
  std::map<std::string, uint8_t> status_[kStatusKinds];
  // The stop event.
  std::mutex stopMutex_;
  std::condition_variable stopSignal_;
  bool stopped_ = false;
};

}  // namespace Zorv::Ng::Connections::MQ::_Private

namespace Zorv::Ng::Connections::MQ {
using _Private::CMQSender;
}
