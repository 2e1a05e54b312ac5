/*
 * Moves posted messages from per-group memory queues to remote queues. CMQSender turns
 * configuration entries into named configurations, which own the groups; Post copies a message
 * into those groups. Until it finishes, a group is driven by one thing at a time: an asynchronous
 * read, a store thread or a retry timer. The framework lock guards groups and configurations, and
 * the store thread gives it up just around the open and send. A stopped and drained group passes
 * through its configuration to the sender, which keeps it until ReapFinished. Stopping takes
 * StopBegin, StopWait and StopEnd, in that order.
 */
#include "framework/queue/MQSender.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "framework/config/ConfigurationSection.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/queue/MemQueue.h"
#include "framework/status/FcrMessageConnection.h"
#include "framework/status/StatusMessage.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimersImplementation.h"

namespace Zorv::Ng::Connections::MQ::_Private {
namespace {

using TItem = std::unique_ptr<CMQMessage>;

// Two references, so that the registration for the key's entries and the one for its "flushall"
// value can each be withdrawn with UnregisterAll.
constexpr uintptr_t kSetReference = 1;
constexpr uintptr_t kValueReference = 2;

constexpr int32_t kFieldConfiguration = 1602;
constexpr int32_t kFieldQueue = 1489;
constexpr int32_t kFieldAddress = 1441;
constexpr int32_t kFieldText = 1490;

std::string Key(const std::string& queue, const std::string& address) { return queue + "@" + address; }

}  // namespace

// One destination: a remote queue on a remote machine.
struct SMQDestination {
  std::string queue;
  std::string address;
  std::string configurationName;
  std::string formatName;
  // Null until the first send opens the queue, and null again after a failed send, which makes the
  // next attempt open it anew.
  void* handle = nullptr;
  bool retire = false;  // removed while the store thread used it
};

// One configuration entry, its fields bound to value names in the constructor. An entry without
// "loadbalancegroup" gets an empty group name, which CMQNamedConfiguration takes as a group of its
// own.
class CMQSender::CDestinationSection final : public Configuration::CConfigurationSection {
 public:
  CDestinationSection() {
    BindString(name, "name");
    BindStringWithDefault(loadBalanceGroup, "loadbalancegroup", "");
    BindString(remoteAddress, "remoteaddress");
    BindString(remoteQueue, "remotequeue");
    BindInt(disable, "disable", 0);
  }
  CDestinationSection(const CDestinationSection&) = default;
  // Only the value 1 switches an entry off; 0 and 2 both leave it on.
  bool Enabled() const { return disable != 1; }

  std::string name;
  std::string loadBalanceGroup;
  std::string remoteAddress;
  std::string remoteQueue;
  int32_t disable = 0;
};

// A group of destinations that share its messages (one destination for a
// single group), with its memory queue and store thread.
class CMQLoadbalanceGroup final : public MemQueue::IReader<TItem>, public TimersV2::ITimers {
 public:
  CMQLoadbalanceGroup(CMQSender& sender, CMQNamedConfiguration& owner, std::string configurationName,
                      std::string balanceName)
      : sender_(sender), owner_(owner), configurationName_(std::move(configurationName)),
        balanceName_(std::move(balanceName)) {
    sender_.Report(CMQSender::kMissingConfiguration, false, configurationName_);
    // The read can start here because queue_, though declared last, is already built when the
    // constructor body runs.
    reader_ = queue_.AsyncRead(this, 0);
  }
  // Stops the timer first, so that it cannot expire into a group being destroyed, then closes the
  // handles, since freeing a destination does not close its queue.
  ~CMQLoadbalanceGroup() {
    if (timer_ != TimersV2::kNoTimer) sender_.Timers().StopTimer(timer_);
    for (auto& destination : destinations_) Close(*destination);
    for (auto& destination : retired_) Close(*destination);
  }

  const std::string& BalanceName() const { return balanceName_; }
  bool Stopping() const { return stopping_; }
  size_t DestinationCount() const { return destinations_.size(); }
  // The message held by the store thread is no longer in the queue, so it is added: 4 queued and 1
  // being sent give 5.
  size_t WaitingCount() const { return queue_.Count() + (storing_ ? 1 : 0); }
  std::vector<std::string> Queues() const {
    std::vector<std::string> queues;
    for (const auto& destination : destinations_) queues.push_back(destination->queue);
    return queues;
  }

  // A single group (empty balance name) keeps its first destination and ignores further ones. If
  // messages are already waiting for a destination, the new one is used when the retry timer next
  // expires, not at once.
  void AddDestination(const std::string& queue, const std::string& address) {
    if (!destinations_.empty() && balanceName_.empty()) return;
    auto destination = std::make_unique<SMQDestination>();
    destination->queue = queue;
    destination->address = address;
    destination->configurationName = configurationName_;
    destination->formatName = CMQSender::FormatName(address, queue);
    destinations_.push_back(std::move(destination));
    ResetLoads();
  }
  void RemoveDestination(const std::string& queue, const std::string& address) {
    auto found = std::find_if(destinations_.begin(), destinations_.end(), [&](const auto& destination) {
      return destination->queue == queue && destination->address == address;
    });
    if (found == destinations_.end()) return;
    std::unique_ptr<SMQDestination> removed = std::move(*found);
    destinations_.erase(found);
    ResetLoads();
    // The store thread may be inside OpenQueue or SendMessage with this destination, without the
    // lock. Freeing it now would take the handle away in mid-send, so it moves to retired_ and
    // DropCurrent closes it afterwards.
    if (removed.get() == current_) {
      removed->retire = true;
      retired_.push_back(std::move(removed));
    } else {
      Close(*removed);
    }
  }

  // Each group gets a copy of its own, because groups send, retry and free their messages
  // independently.
  void Put(const CMQMessage& message) { queue_.Put(std::make_unique<CMQMessage>(message)); }
  void Flush() { queue_.Flush(); }
  // Closes the queue; the group finishes once what it holds is sent.
  void Stop() {
    stopping_ = true;
    queue_.Close();
  }

  // Under the framework lock: the message goes to the store thread, or back
  // into the queue to wait for a destination.
  void Store(TItem message) {
    if (destinations_.empty()) {
      sender_.Report(CMQSender::kMissingConfiguration, true, configurationName_);
      queue_.Put(std::move(message));
      StartTimer("Zorv::Ng::Connections::MQ::_Private::CMQLoadbalanceGroup::CreateThread");
      return;
    }
    sender_.Report(CMQSender::kMissingConfiguration, false, configurationName_);
    // Set before the thread starts, so that WaitingCount includes the message on its way.
    // Otherwise removing the last destination during a send could find a count of 0 and stop the
    // group although the message may still come back.
    storing_ = true;
    auto* job = new SJob{this, std::move(message)};
    // A started thread owns the job and frees it. If none starts, the job is still owned here: the
    // message is taken back, the job deleted, and the timer makes the next attempt.
    if (!CFrameworkThreadPool::GetInstance().StartThread(&StoreThread, job, "Store thread MQ")) {
      storing_ = false;
      queue_.Put(std::move(job->message));
      delete job;
      StartTimer("Zorv::Ng::Connections::MQ::_Private::CMQLoadbalanceGroup::StoreThread");
    }
  }

 private:
  struct SJob {
    CMQLoadbalanceGroup* group;
    TItem message;
  };

  static void StoreThread(void* argument) {
    std::unique_ptr<SJob> job(static_cast<SJob*>(argument));
    job->group->StoreLoop(std::move(job->message));
  }

  // Sends one message after another on the same pool thread until the queue has none left, a send
  // fails or no destination remains. storing_ stays true for the whole run and is cleared on each
  // way out.
  void StoreLoop(TItem message) {
    CFrameworkLock lock;
    for (;;) {
      SMQDestination* destination = Choose();
      if (destination == nullptr) {
        // The last destination went while the previous message was sent.
        storing_ = false;
        Store(std::move(message));
        return;
      }
      current_ = destination;
      sender_.Report(CMQSender::kSend, false, configurationName_, destination->queue, destination->address);
      // Fetched under the lock, so the open, the send and the close after a failure use the same
      // run time even if SetRuntime changes the pointer meanwhile.
      IMQRuntime& runtime = sender_.Runtime();
      uint32_t openResult = IMQRuntime::kOk;
      uint32_t sendResult = IMQRuntime::kOk;
      // Noted before the open changes the handle: the open status is reported only for a round
      // that really tried to open, not for one reusing an open queue.
      const bool wasOpen = destination->handle != nullptr;
      {
        // Without the lock: the queue is this thread's alone while it is
        // the group's current destination.
        CFrameworkUnlock unlock;
        if (!wasOpen) openResult = runtime.OpenQueue(destination->address, destination->queue, destination->handle);
        if (openResult == IMQRuntime::kOk) {
          IMQRuntime::ESendStep step;
          sendResult = runtime.SendMessage(destination->handle, *message, step);
          // The run time keeps a queue usable only after kOk, so a handle that failed is closed
          // here instead of being kept for the retry.
          if (sendResult != IMQRuntime::kOk) {
            runtime.CloseQueue(destination->handle);
            destination->handle = nullptr;
          }
        }
      }
      if (!wasOpen) {
        sender_.Report(CMQSender::kQueueOpen, openResult != IMQRuntime::kOk, configurationName_, destination->queue,
                       destination->address);
      }
      // Both failures end the thread rather than let it sleep through the delay, which would hold
      // a pool thread. The timer is set before the lock is released, so the returned message is
      // sure to be looked at again.
      if (openResult != IMQRuntime::kOk || sendResult != IMQRuntime::kOk) {
        queue_.Put(std::move(message));
        sender_.Report(CMQSender::kSend, true, configurationName_, destination->queue, destination->address);
        StartTimer("Zorv::Ng::Connections::MQ::_Private::CMQLoadbalanceGroup::StoreThread");
        DropCurrent();
        storing_ = false;
        return;
      }
      message.reset();
      DropCurrent();
      // An item keeps this thread going. With an empty queue the group returns to waiting on an
      // asynchronous read; the remaining result means closed and drained, so the group is
      // finished.
      const int next = queue_.TryGet(message);
      if (next == MemQueue::_Private::kItem) continue;
      storing_ = false;
      if (next == MemQueue::_Private::kEmpty) {
        reader_ = queue_.AsyncRead(this, 0);
      } else {
        Finished();
      }
      return;
    }
  }

  // Picks the destination with the lowest load and adds 1 to it, so the load is an estimate
  // between refreshes. On a tie the first wins: loads 3, 1, 1 choose index 1 and become 3, 2, 1;
  // the next choice is index 2. A lone destination needs no counting.
  SMQDestination* Choose() {
    if (destinations_.empty()) return nullptr;
    if (destinations_.size() == 1) return destinations_.front().get();
    // The counter is raised before the test, so after a reset 1000 choices use the estimates and
    // the 1001st asks the remote queues first.
    if (++choices_ > CMQSender::kRefreshAfterChoices) {
      choices_ = 0;
      for (size_t i = 0; i < destinations_.size(); ++i) {
        loads_[i] = sender_.Runtime().QueueLength(destinations_[i]->handle);
      }
    }
    size_t best = 0;
    for (size_t i = 1; i < destinations_.size(); ++i) {
      if (loads_[i] < loads_[best]) best = i;
    }
    ++loads_[best];
    return destinations_[best].get();
  }

  // Must follow each change to destinations_: Choose indexes loads_ by the same positions, so a
  // stale size would read past the end or charge the wrong destination. All loads start again from
  // 0.
  void ResetLoads() {
    loads_.assign(destinations_.size(), 0);
    choices_ = 0;
  }

  // Ends the use of the current destination. If it was removed during the send, this is where its
  // handle is closed and the object freed; otherwise its handle stays open for the next message.
  void DropCurrent() {
    if (current_ != nullptr && current_->retire) {
      auto found = std::find_if(retired_.begin(), retired_.end(),
                                [&](const auto& destination) { return destination.get() == current_; });
      if (found != retired_.end()) {
        Close(**found);
        retired_.erase(found);
      }
    }
    current_ = nullptr;
  }

  // Skips a null handle and clears it after closing, so a second call for the same destination
  // does nothing.
  void Close(SMQDestination& destination) {
    if (destination.handle != nullptr) sender_.Runtime().CloseQueue(destination.handle);
    destination.handle = nullptr;
  }

  // Stops a timer still pending before starting another, so the group has one retry timer at most
  // and timer_ refers to it.
  void StartTimer(const char* name) {
    if (timer_ != TimersV2::kNoTimer) sender_.Timers().StopTimer(timer_);
    sender_.Timers().StartTimer(CMQSender::kRetryMs, this, nullptr, &timer_, name);
  }

  void Finished();

  // One read delivers one item. No new read is started here, because the store thread takes
  // further items itself and reads again only once the queue is empty; this keeps sends in a group
  // one at a time.
  void OnItem(MemQueue::TAsyncReader<TItem>*, uintptr_t, TItem item) override {
    reader_ = nullptr;
    Store(std::move(item));
  }
  void OnClosed(MemQueue::TAsyncReader<TItem>*, uintptr_t) override {
    reader_ = nullptr;
    Finished();
  }
  void ITimersTimerExpired(TimersV2::TimerHandle, void*) override {
    timer_ = TimersV2::kNoTimer;  // a one-shot timer's record is gone
    // Without a destination the message is left in the queue and only the timer is renewed, which
    // avoids taking it out and putting it back every 3000 ms.
    if (destinations_.empty()) {
      StartTimer("Zorv::Ng::Connections::MQ::_Private::CMQLoadbalanceGroup::ITimersTimerExpired");
      return;
    }
    TItem message;
    const int next = queue_.TryGet(message);
    if (next == MemQueue::_Private::kItem) {
      Store(std::move(message));
    } else if (next == MemQueue::_Private::kEmpty) {
      reader_ = queue_.AsyncRead(this, 0);
    } else {
      Finished();
    }
  }

  CMQSender& sender_;
  CMQNamedConfiguration& owner_;
  std::string configurationName_;
  std::string balanceName_;
  // Held by pointer so that a destination keeps its address when the vector grows or shrinks: the
  // store thread uses it without the lock while others may add or remove entries.
  std::vector<std::unique_ptr<SMQDestination>> destinations_;
  std::vector<std::unique_ptr<SMQDestination>> retired_;
  std::vector<int32_t> loads_;
  uint32_t choices_ = 0;
  SMQDestination* current_ = nullptr;
  bool stopping_ = false;
  bool storing_ = false;
  bool finished_ = false;
  TimersV2::TimerHandle timer_ = TimersV2::kNoTimer;
  MemQueue::TAsyncReader<TItem>* reader_ = nullptr;
  // Last: destroyed first, so its worker has ended before the rest goes.
  MemQueue::CMemQueueInstance<TItem> queue_;
};

// The destinations of one name: single groups by "<queue>@<address>",
// load-balance groups by their name.
class CMQNamedConfiguration {
 public:
  CMQNamedConfiguration(CMQSender& sender, std::string name) : sender_(sender), name_(std::move(name)) {}

  const std::string& Name() const { return name_; }

  void Add(const std::string& group, const std::string& queue, const std::string& address) {
    const std::string key = Key(queue, address);
    if (group.empty()) {
      auto found = singles_.find(key);
      // The same queue and address configured twice would deliver each message twice, so the
      // second entry is only recorded and reported. A stopping group does not count as a
      // duplicate.
      if (found != singles_.end() && !found->second->Stopping()) {
        sender_.Report(CMQSender::kDuplicate, true, name_, "", "", key);
        duplicates_.push_back(key);
        return;
      }
      // The stopping group still has messages to send, so it is moved aside; assigning over its
      // map entry would destroy it together with them.
      if (found != singles_.end()) Retire(singles_, found);
      auto created = std::make_unique<CMQLoadbalanceGroup>(sender_, *this, name_, "");
      created->AddDestination(queue, address);
      singles_[key] = std::move(created);
      return;
    }
    auto found = balanced_.find(group);
    if (found != balanced_.end() && found->second->Stopping()) {
      Retire(balanced_, found);
      // Retire erased the entry, so the iterator is no longer valid; setting it to the end makes
      // the next test create a new group.
      found = balanced_.end();
    }
    if (found == balanced_.end()) {
      found = balanced_.emplace(group, std::make_unique<CMQLoadbalanceGroup>(sender_, *this, name_, group)).first;
    }
    found->second->AddDestination(queue, address);
  }

  void Remove(const std::string& group, const std::string& queue, const std::string& address) {
    const std::string key = Key(queue, address);
    if (group.empty()) {
      // Surplus entries go first, and the live group keeps running. With three equal entries there
      // is one group and two keys in duplicates_: the first two removals each erase a key, the
      // third stops the group.
      auto duplicate = std::find(duplicates_.begin(), duplicates_.end(), key);
      if (duplicate != duplicates_.end()) {
        duplicates_.erase(duplicate);
        if (duplicates_.empty()) sender_.Report(CMQSender::kDuplicate, false, name_, "", "", key);
        return;
      }
      auto found = singles_.find(key);
      if (found != singles_.end()) found->second->Stop();
      return;
    }
    auto found = balanced_.find(group);
    if (found == balanced_.end()) return;
    found->second->RemoveDestination(queue, address);
    // A group that lost its last destination but still holds messages is not stopped here; it
    // keeps them and its retry timer, and sends them once a destination is added again.
    if (found->second->DestinationCount() == 0 && found->second->WaitingCount() == 0) found->second->Stop();
  }

  void StopAll() {
    for (auto& [key, group] : singles_) group->Stop();
    for (auto& [key, group] : balanced_) group->Stop();
    for (auto& group : stopping_) group->Stop();
  }
  void Post(const CMQMessage& message) {
    for (auto& [key, group] : singles_) {
      // A stopping group has closed its queue and only sends what it already holds.
      if (!group->Stopping()) group->Put(message);
    }
    for (auto& [key, group] : balanced_) {
      if (!group->Stopping()) group->Put(message);
    }
  }
  void Flush() {
    for (auto& [key, group] : singles_) group->Flush();
    for (auto& [key, group] : balanced_) group->Flush();
  }
  size_t WaitingCount() const {
    size_t count = 0;
    for (const auto& [key, group] : singles_) count += group->WaitingCount();
    for (const auto& [key, group] : balanced_) count += group->WaitingCount();
    return count;
  }
  std::map<std::string, std::vector<std::string>> Groups() const {
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& [key, group] : singles_) {
      if (!group->Stopping()) groups[key] = group->Queues();
    }
    for (const auto& [key, group] : balanced_) {
      if (!group->Stopping()) groups[key] = group->Queues();
    }
    return groups;
  }

  // Called from inside the finished group, so the group must not be destroyed here. It is handed
  // to Bury before its entry is erased, since erasing an entry that still owned it would delete it
  // while its own method is running.
  void OnGroupFinished(CMQLoadbalanceGroup* finished) {
    for (auto* map : {&singles_, &balanced_}) {
      for (auto it = map->begin(); it != map->end(); ++it) {
        if (it->second.get() == finished) {
          sender_.Bury(std::move(it->second));
          map->erase(it);
          break;
        }
      }
    }
    auto stopping = std::find_if(stopping_.begin(), stopping_.end(),
                                 [&](const auto& group) { return group.get() == finished; });
    if (stopping != stopping_.end()) {
      sender_.Bury(std::move(*stopping));
      stopping_.erase(stopping);
    }
    // Groups set aside in stopping_ count too: the configuration is finished only when they have
    // sent their messages as well.
    if (singles_.empty() && balanced_.empty() && stopping_.empty()) sender_.OnConfigurationFinished(this);
  }

 private:
  using TGroups = std::map<std::string, std::unique_ptr<CMQLoadbalanceGroup>>;
  // A stopping group whose key is configured again: it finishes aside.
  void Retire(TGroups& groups, TGroups::iterator found) {
    stopping_.push_back(std::move(found->second));
    groups.erase(found);
  }

  CMQSender& sender_;
  std::string name_;
  TGroups singles_;
  TGroups balanced_;
  std::vector<std::unique_ptr<CMQLoadbalanceGroup>> stopping_;
  std::vector<std::string> duplicates_;
};

// Defined here because it needs the complete CMQNamedConfiguration. finished_ makes sure the owner
// is told once. The owner gives the group away but does not delete it, so the caller can still
// return through it.
void CMQLoadbalanceGroup::Finished() {
  if (finished_) return;
  finished_ = true;
  owner_.OnGroupFinished(this);
}

// ---- the sender ----

CMQSender& CMQSender::Instance() {
  static CMQSender instance{SServices{}};
  return instance;
}

// Each service left null falls back to the process-wide instance, or to the unavailable run time,
// so a caller can replace just some of them.
CMQSender::CMQSender(SServices services)
    : services_(services),
      runtime_(services.runtime ? services.runtime : &UnavailableRuntime()),
      timers_(services.timers ? *services.timers : TimersV2::_Private::TimersImplementation::GetInstance()),
      statusConnection_(services.statusConnection ? *services.statusConnection
                                                  : Fcr::CFcrMessageConnection::GetInstance()),
      store_(services.store ? *services.store : Configuration::CConfigurationStore::GetInstance()),
      push_(services.push ? *services.push : Configuration::CPushService::GetInstance()) {}

// Withdraws the push registrations before the groups go, so that no change is delivered to a
// sender being destroyed. After StopEnd they are already withdrawn and started_ is false. Messages
// still held by groups are not waited for.
CMQSender::~CMQSender() {
  CFrameworkLock lock;
  if (started_) {
    push_.UnregisterAll(kSetReference);
    push_.UnregisterAll(kValueReference);
  }
  configurations_.clear();
  ReapFinished();
}

void CMQSender::SetRuntime(IMQRuntime* runtime) {
  CFrameworkLock lock;
  runtime_ = runtime ? runtime : &UnavailableRuntime();
}

std::string CMQSender::FormatName(const std::string& address, const std::string& queue) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  const bool dotted = std::sscanf(address.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4;
  return std::string(dotted ? "DIRECT=TCP:" : "DIRECT=OS:") + address + "\\Private$\\" + queue;
}

// Reads the entries present now, then registers for later changes. A second call while started
// returns true without adding the entries again, which would make each single one a duplicate.
bool CMQSender::Start() {
  CFrameworkLock lock;
  if (started_) return true;
  started_ = true;
  // The result is not needed: without a working run time the opens fail, and the groups keep their
  // messages and retry.
  runtime_->Load();
  CDestinationSection section;
  for (bool found = store_.FindFirst(kKey, section); found; found = store_.FindNext(section)) {
    if (section.Enabled()) Add(section);
  }
  Configuration::CConfigurationValue value;
  if (store_.GetValue(kKey, "flushall", value) && value.GetType() == Configuration::CConfigurationValue::kTypeInt) {
    // Only records the starting state. Nothing is dropped here; OnValueChanged compares later
    // values with it.
    flushAll_ = value.GetInt() != 0;
  }
  push_.RegisterKey(kKey, this, kSetReference);
  push_.Register(kKey, "flushall", this, kValueReference);
  return true;
}

void CMQSender::StopBegin() {
  CFrameworkLock lock;
  {
    std::lock_guard guard(stopMutex_);
    // Cleared first, so that the signal of an earlier stop does not end the coming wait.
    stopped_ = false;
  }
  // With no configuration there is nothing that could finish and signal later, so the wait is
  // released here.
  if (configurations_.empty()) {
    SignalStopped();
    return;
  }
  // Each name stays in pending_ until its configuration reports itself finished; the last one to
  // go raises the signal.
  for (auto& [name, configuration] : configurations_) {
    pending_.push_back(name);
    configuration->StopAll();
  }
}

// Waits without the framework lock, because the groups need it to send and finish. stopMutex_ is
// released before the framework lock is taken: SignalStopped takes them in the opposite order, and
// holding both here could deadlock.
bool CMQSender::StopWait(uint32_t limitMs) {
  bool stopped;
  {
    std::unique_lock guard(stopMutex_);
    // The largest value means no limit and is not passed on as a time.
    if (limitMs == UINT32_MAX) {
      stopSignal_.wait(guard, [&] { return stopped_; });
      stopped = true;
    } else {
      stopped = stopSignal_.wait_for(guard, std::chrono::milliseconds(limitMs), [&] { return stopped_; });
    }
  }
  CFrameworkLock lock;
  ReapFinished();
  return stopped;
}

// Comes after the wait; withdrawing both registrations and clearing started_ lets a later Start
// read the configuration again.
void CMQSender::StopEnd() {
  CFrameworkLock lock;
  if (!started_) return;
  push_.UnregisterAll(kSetReference);
  push_.UnregisterAll(kValueReference);
  started_ = false;
  ReapFinished();
}

bool CMQSender::Post(const std::string& name, const CMQMessage& message) {
  CFrameworkLock lock;
  // Groups that finished through configuration changes are freed here during normal running, so
  // they do not pile up until the stop.
  ReapFinished();
  auto found = configurations_.find(name);
  if (found == configurations_.end()) return false;
  found->second->Post(message);
  return true;
}

size_t CMQSender::WaitingCount(const std::string& name) {
  CFrameworkLock lock;
  auto found = configurations_.find(name);
  return found == configurations_.end() ? 0 : found->second->WaitingCount();
}

std::map<std::string, std::vector<std::string>> CMQSender::Groups(const std::string& name) {
  CFrameworkLock lock;
  auto found = configurations_.find(name);
  return found == configurations_.end() ? std::map<std::string, std::vector<std::string>>{} : found->second->Groups();
}

bool CMQSender::FlushAllSet() {
  CFrameworkLock lock;
  return flushAll_;
}

void CMQSender::Add(const CDestinationSection& section) {
  auto found = configurations_.find(section.name);
  if (found == configurations_.end()) {
    found = configurations_.emplace(section.name, std::make_unique<CMQNamedConfiguration>(*this, section.name)).first;
  }
  found->second->Add(section.loadBalanceGroup, section.remoteQueue, section.remoteAddress);
}

// Does not erase the configuration itself: its groups may still be sending, and it leaves the map
// through OnConfigurationFinished when the last one ends.
void CMQSender::Remove(const CDestinationSection& section) {
  auto found = configurations_.find(section.name);
  if (found != configurations_.end()) {
    found->second->Remove(section.loadBalanceGroup, section.remoteQueue, section.remoteAddress);
  }
}

// The push service fills the section and gives it back through ReleaseSection, which deletes it.
// The change callbacks rely on this type when they cast.
Configuration::CConfigurationSection* CMQSender::CreateSection(uintptr_t, const std::string&) {
  return new CDestinationSection;
}

// Handles a change as removal of the old entry and addition of the new one; a null old section
// means a new entry. The removal must come first, or an entry with the same queue and address
// would be taken for a duplicate. Changing "disable" from 0 to 1 only removes.
void CMQSender::IPushServiceSetChange(uintptr_t, const std::string&, const Configuration::CConfigurationSection* oldSection,
                                      const Configuration::CConfigurationSection& newSection) {
  CFrameworkLock lock;
  if (oldSection != nullptr) {
    const auto& old = static_cast<const CDestinationSection&>(*oldSection);
    if (old.Enabled()) Remove(old);
  }
  const auto& next = static_cast<const CDestinationSection&>(newSection);
  if (next.Enabled()) Add(next);
}

void CMQSender::IPushServiceSetDelete(uintptr_t, const std::string&, const Configuration::CConfigurationSection& oldSection) {
  CFrameworkLock lock;
  const auto& old = static_cast<const CDestinationSection&>(oldSection);
  if (old.Enabled()) Remove(old);
}

void CMQSender::ReleaseSection(uintptr_t, const std::string&, Configuration::CConfigurationSection* section) {
  delete section;
}

void CMQSender::OnValueChanged(uintptr_t, const std::string&, const std::string& valueName,
                               const Configuration::CConfigurationValue& value, bool deleted) {
  CFrameworkLock lock;
  if (valueName != "flushall") return;
  // A deleted value or one that is not an integer counts as zero.
  const bool set = !deleted && value.GetType() == Configuration::CConfigurationValue::kTypeInt && value.GetInt() != 0;
  if (flushAll_ && !set) {
    flushAll_ = false;
  } else if (!flushAll_ && set) {
    // Only the step from unset to set drops messages: 0 to 1 flushes, 1 to 5 does nothing, and a
    // new flush needs a zero or a deletion in between. Messages posted while it is set are kept.
    flushAll_ = true;
    for (auto& [name, configuration] : configurations_) configuration->Flush();
  }
}

void CMQSender::Report(EStatus kind, bool raised, const std::string& configuration, const std::string& queue,
                       const std::string& address, const std::string& duplicateKey) {
  std::string key = configuration;
  if (kind == kQueueOpen || kind == kSend) key += "\\" + queue + "\\" + address;
  if (kind == kDuplicate) key += "\\" + duplicateKey;
  const uint8_t state = raised ? 1 : 0;
  // A key not seen before is sent whatever its state, so the first report goes out even when it is
  // Ok.
  auto found = status_[kind].find(key);
  if (found != status_[kind].end() && found->second == state) return;
  status_[kind][key] = state;

  Fcr::CStatusMessage status(kStatusNumber, raised ? Fcr::CStatusMessage::kError : Fcr::CStatusMessage::kOk);
  status.AddStringFieldFlagged(kFieldConfiguration, configuration);
  switch (kind) {
    case kMissingConfiguration:
      status.AddStringField(kFieldText, "Missing configuration for MQ destination for this process");
      break;
    case kQueueOpen:
    case kSend:
      status.AddStringFieldFlagged(kFieldQueue, queue);
      status.AddStringFieldFlagged(kFieldAddress, address);
      status.AddStringField(kFieldText, kind == kQueueOpen ? "Unable to open the MQ" : "Unable to send message");
      break;
    case kDuplicate:
      status.AddStringField(kFieldText, raised ? "Duplicate configuration for MQ " + duplicateKey +
                                                     " destination for this process"
                                               : std::string("Duplicate configuration resolved"));
      break;
    default:
      break;
  }
  statusConnection_.SendStatusMessage(status);
}

void CMQSender::OnConfigurationFinished(CMQNamedConfiguration* configuration) {
  const std::string name = configuration->Name();
  auto found = configurations_.find(name);
  if (found != configurations_.end() && found->second.get() == configuration) {
    // Kept rather than destroyed, because the call comes from a method of this configuration that
    // has not returned yet.
    finishedConfigurations_.push_back(std::move(found->second));
    configurations_.erase(found);
  }
  // Outside a stop pending_ is empty, so a configuration that ends through a change raises no
  // signal.
  auto pending = std::find(pending_.begin(), pending_.end(), name);
  if (pending != pending_.end()) {
    pending_.erase(pending);
    if (pending_.empty()) SignalStopped();
  }
}

void CMQSender::Bury(std::unique_ptr<CMQLoadbalanceGroup> group) { finishedGroups_.push_back(std::move(group)); }

// Finished groups and configurations are destroyed here, outside their own
// callbacks (a group's queue waits for its worker, which may be the caller).
void CMQSender::ReapFinished() {
  // Moved into a local list first, so that a group buried during the destruction goes into the
  // member list and not into the one being cleared. Groups go before configurations because they
  // hold a reference to their owner.
  auto groups = std::move(finishedGroups_);
  finishedGroups_.clear();
  groups.clear();
  finishedConfigurations_.clear();
}

// Sets the flag under the mutex, so a waiter cannot miss the change between testing it and going
// to sleep.
void CMQSender::SignalStopped() {
  std::lock_guard guard(stopMutex_);
  stopped_ = true;
  stopSignal_.notify_all();
}

}  // namespace Zorv::Ng::Connections::MQ::_Private
