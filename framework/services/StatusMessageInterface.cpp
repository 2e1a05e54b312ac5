/*
 * Takes in statuses from the process and from the agent link, caches them, and sends them to the
 * agent. SendStatusMessageEx and agent packets pass through SubmitStatus, which fills in defaults,
 * to HandleMessage, which merges the status with a cached one and writes it unless a resend is
 * under way. After connecting, Logon goes out first, then SendCache walks the cache one
 * acknowledged packet at a time; cacheIdle_ decides which path sends. Timers retire Ok entries and
 * send gathered repeats of unattended ones. SubmitStatus refuses everything until Init has set
 * initialised_.
 */
#include "framework/services/StatusMessageInterface.h"

#include <cstring>
#include <utility>

#include "framework/FrameworkApplication.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace Zorv::Ng::Fcr {

namespace {

// The process number that reports for every process: its statuses keep
// the process number they came with.
constexpr uint32_t kReportingProcess = 1;
// Logon sends these unchanged as its first four numbers and puts the process number behind them as
// the fifth.
constexpr uint32_t kLogonNumbers[4] = {1, 1, 2, 0};
// Names are cut to this length before a key is made from them, so that KeyOf, reading the stored
// texts of an entry, arrives at the same key.
constexpr size_t kNameLength = TStatusMessageEntry::kNameSize - 1;
constexpr size_t kIdentityLength = TCachedStatusMessage::kHeaderTextSize - 1;

const CStatusMessage::SDumpOptions kDumpOptions{",", false};

std::string Cut(const std::string& text, size_t length) { return text.substr(0, std::min(text.size(), length)); }

// HandleMessage and KeyOf both build their keys here, so the order of words and texts must stay
// common to them. Signed values go in by their bits: a valueB of -1 becomes 0xFFFFFFFF.
CStatusMessageCache::TKey MakeKey(int32_t type, uint32_t process, uint32_t instance, uint32_t number, int32_t valueA,
                                  int32_t valueB, const std::string& host, const std::string& concerning,
                                  const std::string& keyText) {
  CMemDbsMWData<6> words{{static_cast<uint32_t>(type), process, instance, number, static_cast<uint32_t>(valueA),
                          static_cast<uint32_t>(valueB)}};
  return {words, {host + concerning, keyText}};
}

// Rebuilds the key of an entry with `type` in place of the entry's own. That is how HandleMessage
// finds the Error that a new Ok ends, or the Ok that a new Error replaces.
CStatusMessageCache::TKey KeyOf(const TCachedStatusMessage& entry, int32_t type) {
  return MakeKey(type, entry.process, entry.instance, entry.message.GetNumber(),
                 static_cast<int32_t>(entry.headerNumber1), static_cast<int32_t>(entry.headerNumber2),
                 entry.hostName.Get(), entry.concerning.Get(), entry.message.GetKeyText());
}

void FillStatus(CFcrMessage::SStatus& status, uint32_t process, uint32_t instance, uint32_t repeatCount,
                const std::string& host, const std::string& concerning, int32_t valueA, int32_t valueB, int64_t time,
                const CStatusMessage& message) {
  status.present = true;
  status.process = process;
  status.instance = instance;
  status.repeatCount = repeatCount;
  status.host = host;
  status.concerning = concerning;
  status.valueA = static_cast<uint32_t>(valueA);
  status.valueB = static_cast<uint32_t>(valueB);
  status.time = static_cast<uint64_t>(time);
  status.message.CopyFrom(message);
}

// A status report of the entry (elements 7 and 21, 29 with an identity).
CFcrMessage EntryPacket(const TCachedStatusMessage& entry, uint32_t repeatCount) {
  // The position element is left to the caller: SendCache adds it to get an acknowledgement for
  // the entry, HandleRepeatingTimeout sends without it.
  CFcrMessage packet;
  packet.type = CFcrMessage::kStatus;
  const int32_t valueA = static_cast<int32_t>(entry.headerNumber1);
  const int32_t valueB = static_cast<int32_t>(entry.headerNumber2);
  FillStatus(packet.statusV4, entry.process, entry.instance, repeatCount, entry.hostName.Get(), entry.concerning.Get(),
             valueA, valueB, entry.time, entry.message);
  FillStatus(packet.statusV5, entry.process, entry.instance, repeatCount, entry.hostName.Get(), entry.concerning.Get(),
             valueA, valueB, entry.time, entry.message);
  const std::string identity = entry.headerText.Get();
  if (!identity.empty()) {
    packet.identity.present = true;
    packet.identity.text = identity;
  }
  return packet;
}

// These types stay cached after a write, because later messages are compared with them and the
// acknowledgement is marked on them. Others, such as kInfo, leave the cache once the write has
// succeeded.
bool KeptWhenWritten(int32_t type) {
  return type == CStatusMessage::kOk || type == CStatusMessage::kError || type == CStatusMessage::kUnattended;
}

// The message with its number, type and key fields only.
CStatusMessage KeyFieldsOf(const CStatusMessage& message) {
  CStatusMessage copy(message.GetNumber(), message.GetType());
  for (const CStatusMessage::TField& field : message.Fields()) {
    if (field.keyFlag) copy.InsertField(field);
  }
  return copy;
}

}  // namespace

// What SubmitStatus hands to HandleMessage.
struct CStatusMessageInterface::SStatusItem {
  CStatusMessage message;
  std::string host;
  uint32_t process = 0;
  uint32_t instance = 0;
  std::string concerning;
  int32_t valueA = 0;
  // -1 stands for not given, as 0 does for valueA; SubmitStatus then takes the value from the
  // message.
  int32_t valueB = -1;
  uint32_t repeatCount = 0;
  // Set for statuses from the agent and from ClearProcessErrors: a cached Ok with the same key is
  // then replaced and sent again.
  uint8_t clear = 0;
  // Set, it takes the acknowledged mark off a cached Ok or Error, so the status goes out again
  // even if nothing in it changed.
  uint8_t ignoreCache = 0;
  uint8_t log = 0;
  int64_t time = 0;
  std::string identity;
};

// A timer service or clock that is null in `services` is replaced by the process-wide one. The
// cache gets the same timer service as this object, since it stops timers that were started here.
CStatusMessageInterface::CStatusMessageInterface(const SServices& services)
    : CFcrMessageInterfaceBase(services.tcp, services.timers),
      timersV2_(services.timersV2 ? *services.timersV2 : TimersV2::_Private::TimersImplementation::GetInstance()),
      clock_(services.clock ? *services.clock : Platform::Clock()),
      computerName_(services.computerName),
      cache_(&timersV2_),
      buffer_(CFcrMessage::kBufferSize) {
  if (computerName_.empty()) computerName_ = Platform::ComputerName();
  // HandleMessage puts this name in for an empty host, so it must not be empty itself.
  if (computerName_.empty()) computerName_ = "?";
  computerName_ = Cut(computerName_, kNameLength);
}

// Stop comes first so that no new status is accepted during the walk. Running timers have this
// object as their target and would otherwise expire into a destroyed one.
CStatusMessageInterface::~CStatusMessageInterface() {
  Stop();
  CFrameworkLock lock;
  uint64_t position = 0;
  TCachedStatusMessage* entry = nullptr;
  while (cache_.GetNext(position, entry)) {
    if (entry->timer != TimersV2::kNoTimer) timersV2_.StopTimer(entry->timer);
    entry->timer = TimersV2::kNoTimer;
  }
}

// Uses the framework lock for the link as well, and sets no callbacks.
bool CStatusMessageInterface::Init(const SSettings& settings) { return Init(settings, {}, &FrameworkLock()); }

// A second call while initialised returns true and ignores its arguments. A null `lock` gives the
// link a lock of its own, which ownLock_ keeps alive.
bool CStatusMessageInterface::Init(const SSettings& settings, SCallbacks callbacks,
                                   Synchronization::MeasuredCriticalSection* lock) {
  Synchronization::MeasuredCriticalSection* linkLock = nullptr;
  {
    CFrameworkLock frameworkLock;
    if (initialised_) return true;
    uint32_t process = settings.processNumber;
    if (process == 0) {
      std::string name = Platform::FileNameOf(Platform::ExecutablePath());
      // "agent.exe" gives "agent". A name whose last dot is its first character stays whole, as
      // cutting there would leave nothing to look up.
      const size_t dot = name.rfind('.');
      if (dot != std::string::npos && dot > 0) name.resize(dot);
      process = ProcessNameToNumber(name);
    }
    // An unknown process cannot report: the start is refused (the caller
    // decides whether the process ends).
    if (process == 0) return false;
    verbose_ = process == kReportingProcess ? 1 : 0;
    processNumber_ = process;
    instanceNumber_ = settings.instanceNumber;
    logonOptionA_ = settings.logonOptionA;
    logonOptionB_ = settings.logonOptionB;
    identity_ = Cut(settings.identity, kIdentityLength);
    callbacks_ = std::move(callbacks);
    if (lock == nullptr) {
      ownLock_ = std::make_unique<Synchronization::MeasuredCriticalSection>();
      lock = ownLock_.get();
    }
    linkLock = lock;
    initialised_ = 1;
  }
  // The framework lock has been released by now, hence the copy of the lock pointer. initialised_
  // is already set, so a status submitted before the link is up is accepted and waits in the
  // cache.
  Start(*linkLock, settings.address, settings.port);
  return true;
}

void CStatusMessageInterface::Stop() {
  CFrameworkLock lock;
  if (!initialised_) return;
  // Cleared before the link stops, so that SubmitStatus refuses from here on and a second Stop
  // returns early. The cached entries are left alone.
  initialised_ = 0;
  CFcrMessageInterfaceBase::Stop();
}

// False from the start of a resend until SendCache finds no further entry; during that time
// HandleMessage caches statuses without writing them.
bool CStatusMessageInterface::IsCacheIdle() {
  CFrameworkLock lock;
  return cacheIdle_ != 0;
}

int64_t CStatusMessageInterface::Now() { return clock_.UnixTime(); }

// The message is emptied on return even if the status was refused, so a caller who needs it
// afterwards must keep a copy. Instance 0 means the one given to Init; the empty host and process
// 0 passed on are filled in by HandleMessage.
bool CStatusMessageInterface::SendStatusMessageEx(CStatusMessage& message, uint32_t instanceNumber,
                                                  const std::string& concerning, int32_t valueA, int32_t valueB,
                                                  uint8_t ignoreCache, uint8_t log, int64_t unixTime) {
  std::string identity;
  {
    CFrameworkLock lock;
    if (instanceNumber == 0) instanceNumber = instanceNumber_;
    identity = identity_;
  }
  const bool submitted = SubmitStatus(message, "", 0, instanceNumber, concerning, valueA, valueB, 0, 0, ignoreCache,
                                      log, unixTime, identity);
  message.Clear();
  return submitted;
}

// True means that the status was accepted, not that it was written or has reached the agent. An
// empty `concerning` and a time of 0 are replaced by the message's own text and the current time.
bool CStatusMessageInterface::SubmitStatus(const CStatusMessage& message, const std::string& host, uint32_t process,
                                           uint32_t instance, const std::string& concerning, int32_t valueA,
                                           int32_t valueB, uint32_t repeatCount, uint8_t clear, uint8_t ignoreCache,
                                           uint8_t log, int64_t time, const std::string& identity) {
  CFrameworkLock lock;
  if (!initialised_) return false;
  SStatusItem item;
  // An Ok is matched by its key, so its other fields are dropped before it is compared, cached or
  // sent.
  item.message = message.GetType() == CStatusMessage::kOk ? KeyFieldsOf(message) : message;
  item.host = Cut(host, kNameLength);
  item.process = process;
  item.instance = instance;
  item.concerning = Cut(concerning.empty() ? message.GetConcerningText() : concerning, kNameLength);
  // A call with valueA 7 keeps the 7; one with 0 gets whatever the message carries.
  item.valueA = valueA != 0 ? valueA : message.GetValueA();
  item.valueB = valueB != -1 ? valueB : message.GetValueB();
  item.repeatCount = repeatCount;
  item.clear = clear;
  item.ignoreCache = ignoreCache;
  item.log = log;
  item.time = time != 0 ? time : Now();
  item.identity = Cut(identity, kIdentityLength);
  HandleMessage(item);
  return true;
}

// Overwrites entry.timer without stopping what it held, so the entry must have no running timer:
// it is either fresh or its one-shot timer has just expired.
void CStatusMessageInterface::StartEntryTimer(TCachedStatusMessage& entry, uint32_t ms) {
  // The context is the entry's position, which stays valid whatever
  // happens to the entry; the expiry looks the entry up by it.
  TimersV2::TimerHandle handle = TimersV2::kNoTimer;
  timersV2_.StartTimer(ms, false, this, reinterpret_cast<void*>(static_cast<uintptr_t>(entry.cachePosition)), &handle,
                       "CStatusMessageInterface");
  entry.timer = handle;
}

// Returns 0 on failure, which callers treat as nothing to send. The bytes lie in the shared
// buffer_, so they must be sent before the next Encode and under the lock.
uint32_t CStatusMessageInterface::Encode(CFcrMessage& packet) {
  uint32_t length = 0;
  if (!packet.Encode(buffer_.data(), static_cast<uint32_t>(buffer_.size()), length)) return 0;
  return length;
}

std::string CStatusMessageInterface::LogLine(const char* leading, uint32_t process, uint32_t instance,
                                             const CStatusMessage& message) {
  // A part that is switched off becomes an empty string, so the nine placeholders below always get
  // nine arguments. The temporary strings live until the whole return expression is done, which
  // keeps their c_str() pointers valid.
  const auto part = [](uint8_t option, const std::string& text) { return option ? text : std::string(); };
  return Platform::Format(
      "%s%s%s%s%s%s%s%s%s", part(logOptions_[0], leading).c_str(), part(logOptions_[1], "{").c_str(),
      part(logOptions_[1], Address()).c_str(), part(logOptions_[1], "} - ").c_str(),
      part(logOptions_[2],
           Platform::Format("Process %d{%s}", static_cast<int>(process), GetProcessName(process).c_str()))
          .c_str(),
      part(logOptions_[2], ", ").c_str(),
      part(logOptions_[3], Platform::Format("Instance %d", static_cast<int>(instance))).c_str(),
      part(logOptions_[3], ", ").c_str(), message.Dump(kDumpOptions).c_str());
}

// Works in three steps: find or insert the cache entry, log if asked, then send if the entry is
// not acknowledged and no resend is running. Merging decides about sending through the
// acknowledged mark: a branch that clears it causes a write below.
void CStatusMessageInterface::HandleMessage(SStatusItem& item) {
  CFrameworkLock lock;
  // Counts every message, including those that merge into an existing entry, so cache positions
  // rise but can have gaps.
  ++messageCounter_;
  if (item.host.empty()) item.host = computerName_;
  // The reporting process leaves 0 in place, since it passes on statuses that are not its own.
  if (item.process == 0 && processNumber_ != kReportingProcess) item.process = processNumber_;
  CStatusMessage& message = item.message;
  const int32_t type = message.GetType();
  // A clear-all is not cached or sent itself; it turns into one Ok for each matching cached Error.
  if (type == CStatusMessage::kClearAll) {
    ClearProcessErrors(item.host, item.process, item.instance);
    return;
  }

  const CStatusMessageCache::TKey key = MakeKey(type, item.process, item.instance, message.GetNumber(), item.valueA,
                                                item.valueB, item.host, item.concerning, message.GetKeyText());
  TCachedStatusMessage* entry = nullptr;
  uint64_t position = 0;
  const int64_t now = Now();
  // The type is part of the key, so a hit is an entry of the same type. An Ok following an Error
  // is therefore a miss and takes the insert path.
  if (cache_.Find(key, entry, position)) {
    CStatusMessage& stored = entry->message;
    switch (type) {
      case CStatusMessage::kOk:
        if (item.clear && stored.SameKey(message)) {
          stored = message;
          entry->setTime = now;
          entry->acknowledged = 0;
        } else if (item.ignoreCache) {
          entry->acknowledged = 0;
        } else if (stored.Equals(message)) {
          entry->setTime = now;
          // An acknowledged Ok is kept for a full kOkKeepMs after its latest report. Without the
          // acknowledgement the timer may run out, as HandleOkTimeout then starts it again.
          if (entry->timer != TimersV2::kNoTimer && entry->acknowledged)
            timersV2_.RestartTimer(entry->timer, kOkKeepMs);
        } else if (stored.SameKey(message)) {
          stored = message;
          entry->setTime = now;
        }
        break;
      case CStatusMessage::kError:
        if (item.ignoreCache) {
          entry->acknowledged = 0;
        } else if (stored.Equals(message)) {
          // An identical Error keeps its acknowledged mark, so once the agent has confirmed it,
          // repeating it causes no further write.
          entry->setTime = now;
        } else if (stored.GetType() == CStatusMessage::kError && stored.SameKey(message)) {
          stored = message;
          entry->setTime = now;
          // The content changed under the same key, so the agent has to be told again.
          entry->acknowledged = 0;
        }
        break;
      case CStatusMessage::kUnattended:
        if (stored.GetType() == CStatusMessage::kUnattended && stored.SameKey(message)) {
          // A count that came with the status is taken as it is; otherwise this is one more
          // occurrence, so 2 becomes 3.
          entry->repeats = item.repeatCount != 0 ? item.repeatCount : entry->repeats + 1;
          if (now - entry->setTime < kRepeatWindowSeconds) {
            stored = message;
          } else {
            // After the window the status about to be sent carries the total gathered in the
            // entry.
            item.repeatCount = entry->repeats;
          }
        }
        break;
      default:
        break;
    }
  } else {
    TCachedStatusMessage fresh;
    fresh.process = item.process;
    fresh.instance = item.instance;
    fresh.hostName.Set(item.host);
    fresh.concerning.Set(item.concerning);
    fresh.headerNumber1 = static_cast<uint32_t>(item.valueA);
    fresh.headerNumber2 = static_cast<uint32_t>(item.valueB);
    fresh.time = item.time;
    fresh.message = message;
    fresh.setTime = now;
    fresh.headerText.Set(item.identity);
    // The newest position is the highest, so a resend already under way reaches this entry after
    // the older ones.
    fresh.cachePosition = messageCounter_;
    cache_.Add(key, fresh);
    // `fresh` was handed over as a value to insert; the lookup gives the table's own entry and its
    // position, which the steps below change and send.
    if (!cache_.Find(key, entry, position)) return;
    if (type == CStatusMessage::kOk || type == CStatusMessage::kError) {
      // The other half of the pair goes; the table may move the entry.
      cache_.RemoveByKey(KeyOf(*entry, type == CStatusMessage::kOk ? CStatusMessage::kError : CStatusMessage::kOk),
                         true);
      if (!cache_.Find(key, entry, position)) return;
    }
    // Error entries get no timer; they stay until an Ok replaces them or they are removed.
    if (type == CStatusMessage::kOk) {
      StartEntryTimer(*entry, kOkKeepMs);
    } else if (type == CStatusMessage::kUnattended) {
      StartEntryTimer(*entry, kRepeatCheckMs);
    }
  }

  if (item.log) {
    if (item.process == processNumber_) {
      // Acknowledged repeats are not logged, which keeps a status reported over and over from
      // filling the log.
      if (type != CStatusMessage::kInfo && !entry->acknowledged) {
        Log("%s", LogLine("SendStatusMessage", item.process, item.instance, message).c_str());
      }
    } else if (item.process == 0) {
      Log("%s", message.Dump(kDumpOptions).c_str());
    }
  }

  if (!cacheIdle_) return;  // the resend sends it when its turn comes
  const auto logKey = [&](const char* what) {
    Log("%s - %s - {%d} - [%lld] - %swith key:%d,%d,%d,%d,%d,%d,%s,%s", "CStatusMessageInterface::HandleMessage",
        Address().c_str(), static_cast<int>(messageCounter_), static_cast<long long>(position), what, type,
        static_cast<int>(item.process), static_cast<int>(item.instance), static_cast<int>(message.GetNumber()),
        item.valueA, item.valueB, (item.host + item.concerning).c_str(), message.GetKeyText().c_str());
  };
  if (entry->acknowledged) {
    // For kept types an acknowledged entry just stays, and nothing is written.
    if (!KeptWhenWritten(type)) cache_.RemoveByPosition(position, true);
  } else if (IsConnected()) {
    CFcrMessage packet;
    packet.type = CFcrMessage::kStatus;
    FillStatus(packet.statusV4, item.process, item.instance, item.repeatCount, item.host, item.concerning, item.valueA,
               item.valueB, item.time, message);
    FillStatus(packet.statusV5, item.process, item.instance, item.repeatCount, item.host, item.concerning, item.valueA,
               item.valueB, item.time, message);
    const std::string identity = item.identity.empty() ? identity_ : item.identity;
    if (!identity.empty()) {
      packet.identity.present = true;
      packet.identity.text = identity;
    }
    packet.position.present = true;
    // The agent's acknowledgement carries this position back, and HandleDataPacket marks the entry
    // by it.
    packet.position.position = position;
    const uint32_t length = Encode(packet);
    if (length == 0) {
      if (item.log) logKey("Error encoding message");
    } else if (SendPacket(buffer_.data(), length)) {
      if (KeptWhenWritten(type)) {
        // Looked up again by position, so that nothing depends on the old pointer still being good
        // after the write.
        if (cache_.FindByPosition(position, entry)) {
          // The repeat window starts anew with the write, and lastRepeat records how many
          // occurrences were known by then. HandleRepeatingTimeout sends again when repeats has
          // grown beyond it.
          entry->setTime = Now();
          entry->lastRepeat = entry->repeats;
        }
      } else {
        cache_.RemoveByPosition(position, true);
      }
    } else if (item.log) {
      logKey("Write failed  ");
    }
  } else if (item.log) {
    Log("%s - %s - {%d} - [%lld] - Not transmitting message, reason not connected",
        "CStatusMessageInterface::HandleMessage", Address().c_str(), static_cast<int>(messageCounter_),
        static_cast<long long>(position));
  }
}

// Sends the computer name, process and instance. A failed encode or write is not reported to the
// caller, which goes on to the resend.
void CStatusMessageInterface::Logon() {
  CFrameworkLock lock;
  CFcrMessage packet;
  packet.type = CFcrMessage::kLogon;
  packet.logon.present = true;
  packet.logon.host = computerName_;
  for (size_t i = 0; i < 4; ++i) packet.logon.numbers[i] = kLogonNumbers[i];
  packet.logon.numbers[4] = processNumber_;
  packet.logon.options = {static_cast<uint8_t>(logonOptionA_), static_cast<uint8_t>(logonOptionB_)};
  packet.logon.instance = instanceNumber_;
  if (!identity_.empty()) {
    packet.identity.present = true;
    packet.identity.text = identity_;
  }
  const uint32_t length = Encode(packet);
  if (length == 0) {
    if (verbose_) Log("CStatusMessageInterface::Logon{%s} - Error encoding message", Address().c_str());
    return;
  }
  SendPacket(buffer_.data(), length);
}

// The logon must precede the cached statuses. cacheIdle_ is cleared before SendCache, which sets
// it again at once if the cache is empty.
void CStatusMessageInterface::SignalConnected() {
  CFrameworkLock lock;
  Logon();
  cachePosition_ = 0;
  cacheIdle_ = 0;
  SendCache(0);
}

void CStatusMessageInterface::ConnectionStateChanged(uint32_t state) {
  if (callbacks_.connectionState) callbacks_.connectionState(state);
}

// Sends the first entry above `position` and returns; the acknowledgement calls it again for the
// next. With positions 3 and 7 cached, 0 sends 3, the acknowledgement of 3 sends 7, and that of 7
// ends the walk. Acknowledged entries are sent too, since the walk does not look at the mark.
void CStatusMessageInterface::SendCache(uint64_t position) {
  CLinkLock lock(*this);
  TCachedStatusMessage* entry = nullptr;
  if (!cache_.GetNext(position, entry)) {
    cacheIdle_ = 1;  // all items done
    return;
  }
  cachePosition_ = position;
  CFcrMessage packet = EntryPacket(*entry, entry->repeats);
  packet.position.present = true;
  packet.position.position = position;
  const uint32_t length = Encode(packet);
  if (length == 0) {
    if (verbose_)
      Log("%s - %s - {Cache} - Error encoding message", "CStatusMessageInterface::SendCache", Address().c_str());
    return;
  }
  if (!SendPacket(buffer_.data(), length)) {
    // cacheIdle_ stays 0 here, so new statuses are just cached until SignalConnected starts the
    // walk over from 0.
    if (verbose_) Log("%s - %s - {Cache} - Write failed", "CStatusMessageInterface::SendCache", Address().c_str());
    return;
  }
  if (!cache_.FindByPosition(position, entry)) return;
  if (verbose_) {
    Log("%s - %s - {Cache} - [%lld] Repeating : {%d} - Transmitted : %s", "CStatusMessageInterface::SendCache",
        Address().c_str(), static_cast<long long>(position), static_cast<int>(entry->repeats),
        entry->message.DumpNumbers(kDumpOptions).c_str());
  }
  const int32_t type = entry->message.GetType();
  if (type == CStatusMessage::kUnattended) {
    // The packet has carried the count gathered so far, so counting begins again.
    entry->repeats = 1;
  } else if (!KeptWhenWritten(type)) {
    // The walk survives this removal: GetNext looks for the first position above the acknowledged
    // one, whether or not that one is still present.
    cache_.RemoveByPosition(position, true);
  }
}

// Runs under the framework lock throughout, callbacks included, so a callback must not wait for
// another thread that needs this lock.
void CStatusMessageInterface::HandleDataPacket(const uint8_t* bytes, uint32_t length) {
  CFrameworkLock lock;
  CFcrMessage packet;
  if (!packet.Decode(bytes, length)) {
    if (verbose_) {
      Log("%s - %s - Error decoding packet of length %d", "CStatusMessageInterface::HandleDataPacket",
          Address().c_str(), static_cast<int>(length));
    }
    return;
  }
  const char* const where = "CStatusMessageInterface::HandleDataPacket";
  switch (packet.type) {
    case CFcrMessage::kAgentStatus: {
      const bool v5 = packet.statusV5.present;
      if (!v5 && !packet.statusV4.present) {
        if (verbose_) Log("%s - %s - No V3/V4/V5 packet", where, Address().c_str());
        return;
      }
      const CFcrMessage::SStatus& status = v5 ? packet.statusV5 : packet.statusV4;
      // The four numbers are repeatCount 0, then clear, ignoreCache and log set, so the status is
      // sent back to the agent even if an equal one is cached. A V4 status gets the current time
      // in place of its own.
      SubmitStatus(status.message, status.host, status.process, status.instance, status.concerning,
                   static_cast<int32_t>(status.valueA), static_cast<int32_t>(status.valueB), 0, 1, 1, 1,
                   v5 ? static_cast<int64_t>(status.time) : Now(), "");
      if (verbose_) {
        if (status.process == processNumber_) {
          Log("%s", LogLine("ClearStatusMessage", status.process, status.instance, status.message).c_str());
        } else {
          Log(v5 ? "%s - %s - ClearMessage V5 Process %d, Instance %d, %s"
                 : "%s - %s - ClearMessage V4 Process %d, Instance %d, %s",
              where, Address().c_str(), static_cast<int>(status.process), static_cast<int>(status.instance),
              status.message.DumpNumbers(kDumpOptions).c_str());
        }
      }
      if (callbacks_.status) callbacks_.status(status.message);
      break;
    }
    case CFcrMessage::kAction: {
      const uint8_t action = packet.action.action;
      if (packet.action.present && (action == 1 || action == 2 || action == 3 || action == 6)) {
        if (callbacks_.packet) callbacks_.packet(packet);
      } else if (verbose_) {
        Log("%s - %s - No GeneralV1 message information element or action not supported", where, Address().c_str());
      }
      break;
    }
    case CFcrMessage::kMessageRequest: {
      const uint8_t kind = packet.messageType.byte;
      if (packet.messageType.present && (kind == 1 || kind == 2)) {
        if (callbacks_.packet) callbacks_.packet(packet);
      } else if (verbose_) {
        Log("%s - %s - No GeneralV1 message information element or message type not supported", where,
            Address().c_str());
      }
      break;
    }
    case CFcrMessage::kSendCache:
      // A request during a running resend starts the walk over from the first entry.
      cachePosition_ = 0;
      cacheIdle_ = 0;
      SendCache(0);
      break;
    case CFcrMessage::kAcknowledge: {
      const uint64_t position = packet.position.position;
      // Marked before the next entry is sent. If the entry has already left the cache, this does
      // nothing and the walk still goes on from its position.
      cache_.MarkTransmitted(position);
      if (!cacheIdle_) {
        cachePosition_ = position;
        SendCache(position);
      }
      break;
    }
    default:
      if (verbose_) {
        Log("%s - %s - Unexpected packet type %d", where, Address().c_str(), static_cast<int>(packet.type));
      }
      break;
  }
}

// Submits an Ok for each cached Error of the given host, process and instance. The Ok entries get
// positions above the current one, so the walk meets them later and skips them by type, which lets
// it end.
void CStatusMessageInterface::ClearProcessErrors(const std::string& host, uint32_t process, uint32_t instance) {
  CLinkLock lock(*this);
  const std::string clearedHost = Cut(host.empty() ? computerName_ : host, kNameLength);
  uint64_t position = 0;
  TCachedStatusMessage* entry = nullptr;
  while (cache_.GetNext(position, entry)) {
    if (entry->message.GetType() != CStatusMessage::kError || entry->process != process ||
        entry->instance != instance || entry->hostName.Get() != clearedHost) {
      continue;
    }
    // Copied out: the submit below removes the entry.
    CStatusMessage ok = entry->message;
    ok.SetType(CStatusMessage::kOk);
    const std::string entryHost = entry->hostName.Get();
    const std::string concerning = entry->concerning.Get();
    const int32_t valueA = static_cast<int32_t>(entry->headerNumber1);
    const int32_t valueB = static_cast<int32_t>(entry->headerNumber2);
    const int64_t time = entry->time;
    SubmitStatus(ok, entryHost, process, instance, concerning, valueA, valueB, 0, 1, 1, 1, time, "");
    // Does nothing if the new Ok has already displaced the Error. No timer has to be stopped
    // because Error entries are never given one.
    cache_.RemoveByPosition(position, false);
  }
}

void CStatusMessageInterface::ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) {
  CFrameworkLock lock;
  const uint64_t position = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context));
  TCachedStatusMessage* entry = nullptr;
  // The entry may be gone or may hold a newer timer by the time the expiry gets the lock; the
  // handle tells a late expiry from the current one.
  if (!cache_.FindByPosition(position, entry) || entry->timer != handle) return;
  // A one-shot timer's record goes when this call returns.
  entry->timer = TimersV2::kNoTimer;
  switch (entry->message.GetType()) {
    case CStatusMessage::kOk:
      HandleOkTimeout(position, *entry);
      break;
    case CStatusMessage::kUnattended:
      HandleRepeatingTimeout(position, *entry);
      break;
    default:
      break;
  }
}

// An acknowledged Ok has served its time and goes. Otherwise it waits another kOkKeepMs, so that a
// later resend can still deliver it.
void CStatusMessageInterface::HandleOkTimeout(uint64_t position, TCachedStatusMessage& entry) {
  if (entry.acknowledged) {
    cache_.RemoveByPosition(position, false);
  } else {
    StartEntryTimer(entry, kOkKeepMs);
  }
}

// Sends the repeats gathered since the last write as one status. If lastRepeat is 1 and two more
// occurrences came in, repeats is 3 and a packet with count 3 goes out, after which the entry is
// dropped and the next occurrence starts a new one.
void CStatusMessageInterface::HandleRepeatingTimeout(uint64_t position, TCachedStatusMessage& entry) {
  const char* const where = "CStatusMessageInterface::HandleRepeatingTimeout";
  // Nothing new since the last write: the entry is kept until the agent has acknowledged it.
  if (entry.lastRepeat >= entry.repeats) {
    if (entry.acknowledged) {
      cache_.RemoveByPosition(position, false);
    } else {
      StartEntryTimer(entry, kRepeatCheckMs);
    }
    return;
  }
  const int seconds = static_cast<int>(kRepeatCheckMs / 1000);
  if (!IsConnected()) {
    // The mark is cleared so that the status counts as unsent. repeats is untouched and goes on
    // growing until a later check finds the link up.
    entry.acknowledged = 0;
    StartEntryTimer(entry, kRepeatCheckMs);
    if (verbose_) {
      Log("%s - %s - {%lld} - In {%d} seconds check Not connected - Repeat's : {%d}, with CachePos %lld SendOnce {%s} ",
          where, Address().c_str(), static_cast<long long>(position), seconds, static_cast<int>(entry.repeats),
          static_cast<long long>(position), entry.message.DumpNumbers(kDumpOptions).c_str());
    }
    return;
  }
  CFcrMessage packet = EntryPacket(entry, entry.repeats);
  // Texts and count are taken before SendPacket, because the code below no longer relies on
  // `entry`.
  const std::string numbers = entry.message.DumpNumbers(kDumpOptions);
  const int repeats = static_cast<int>(entry.repeats);
  const uint32_t length = Encode(packet);
  const char* failure = nullptr;
  if (length == 0) {
    failure = "Encoding failed";
  } else if (!SendPacket(buffer_.data(), length)) {
    failure = "Write failed";
  }
  if (failure == nullptr) {
    if (verbose_) {
      Log("%s - %s - {%lld} - In {%d} seconds check sended - Repeat's : {%d} - Transmitted : %s", where,
          Address().c_str(), static_cast<long long>(position), seconds, repeats, numbers.c_str());
    }
    // Removed on the write alone, without waiting for an acknowledgement, since the packet has no
    // position to be acknowledged by. The timer has just expired, so there is none to stop.
    cache_.RemoveByPosition(position, false);
    return;
  }
  TCachedStatusMessage* still = nullptr;
  // After a failure the entry is looked up afresh, and a new check is started if it is still
  // cached.
  if (cache_.FindByPosition(position, still)) {
    still->acknowledged = 0;
    StartEntryTimer(*still, kRepeatCheckMs);
  }
  if (verbose_) {
    Log("%s - %s - {%lld} - In {%d} seconds check %s - Repeat's : {%d} - Transmitted : %s", where, Address().c_str(),
        static_cast<long long>(position), seconds, failure, repeats, numbers.c_str());
  }
}

// A number without a known name, say 77, gives "Unknown (77)", so log lines always show something.
std::string CStatusMessageInterface::GetProcessName(uint32_t number) {
  const std::string name = ProcessNumberToName(number);
  return name.empty() ? Platform::Format("Unknown (%d)", static_cast<int>(number)) : name;
}

}  // namespace Zorv::Ng::Fcr
