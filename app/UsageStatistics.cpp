/*
 * Counts usage events in memory and mirrors each counter, and the start of the current period,
 * into the profile's registry section. An event number is first turned into a slot, which selects
 * both the counter and its value name. LoadUsageStatistics has to come before the first count,
 * since a count writes the total held in memory over the stored one. When a whole period has
 * passed, SendWeeklyReportIfDue hands the counters to the callback and then starts a new period.
 */
#include "app/UsageStatistics.h"

#include "app/ProfileKeys.h"
#include "framework/trace/Trace.h"
#include "framework/util/RegistryKey.h"
#include "platform/Clock.h"
#include "platform/LastError.h"
#include "platform/Registry.h"

namespace Zorv::App {

namespace {

constexpr const char* kSection = "Stats";
constexpr const char* kStartTimeValue = "StatStartTime";
constexpr int64_t kSecondsPerDay = 86400;

// Indexed by the slot from CounterIndex, not by the event number: slot 8 is "StartClick2Call",
// while event 8 is kUsageConnPstn. A change of order here must be made in CounterIndex too, or
// counts land under the wrong name.
const char* const kCounterNames[CUsageStatistics::kCounterCount] = {
    "Starts",    "ManStops",  "Crashes",         "AutoStops", "LogonOk", "LogonFail",
    "StartPSTN", "StartP2P",  "StartClick2Call", "ConnPSTN",  "ConnP2P", "ConnClick2Call"};

// What earlier versions measured here and no longer do.
const char* const kRetiredValues[] = {"PingAvgWan0",  "PingAvgWan1",  "PingAvgWan2", "PingBestWan0", "PingBestWan1",
                                      "PingBestWan2", "PingMinWan0",  "PingMinWan1", "PingMinWan2",  "PingMaxWan0",
                                      "PingMaxWan1",  "PingMaxWan2",  "PingCountWan"};

std::string SectionPath() { return ProfileKeyPath() + "\\" + kSection; }

int64_t Now() { return Platform::Clock().UnixTime(); }

// Gives 0 when the section or the value cannot be read, and callers take 0 as "no period started
// yet".
int64_t ReadStartTime() {
  Ng::CRegistryKey key;
  if (!key.OpenReadOnlyEx(0, Platform::kRegCurrentUser, SectionPath())) return 0;
  uint64_t value = 0;
  Ng::CRegistryKey::SQuery query;
  query.number64 = &value;
  return key.QueryValue(kStartTimeValue, query) ? static_cast<int64_t>(value) : 0;
}

// A failure is traced and otherwise ignored. The value is the whole total and no increment, so the
// next successful write of the same counter makes up for a lost one.
void WriteCounter(const char* name, int32_t value) {
  Ng::CRegistryKey key;
  if (!key.Open(Platform::kRegCurrentUser, SectionPath(), true) || !key.SetDWORD(name, static_cast<uint32_t>(value))) {
    ZORV_TRACE("CUsageStatistics - %s cannot be written", name);
  }
}

}  // namespace

std::string GetUsageEventName(uint32_t event) {
  switch (event) {
    case kUsageStarts: return "Starts";
    case kUsageManStops: return "ManStops";
    case kUsageCrashes: return "Crashes";
    case kUsageAutoStops: return "AutoStops";
    case kUsageLogonOk: return "LogonOk";
    case kUsageLogonFail: return "LogonFail";
    case kUsageStartPstn: return "StartPSTN";
    case kUsageStartP2P: return "StartP2P";
    case kUsageConnPstn: return "ConnPSTN";
    case kUsageConnP2P: return "ConnP2P";
    case kUsageStartClick2Call: return "StartClick2Call";
    case kUsageConnClick2Call: return "ConnClick2Call";
    default: return "Unknown";
  }
}

// Events 0 to 7 are their own slots. The rest are shuffled: 11 goes to 8, 8 to 9, 9 to 10 and 12
// to 11. Others give -1, which callers must check before they index the arrays.
int CUsageStatistics::CounterIndex(uint32_t event) {
  if (event <= kUsageStartP2P) return static_cast<int>(event);
  switch (event) {
    case kUsageStartClick2Call: return 8;
    case kUsageConnPstn: return 9;
    case kUsageConnP2P: return 10;
    case kUsageConnClick2Call: return 11;
    default: return -1;
  }
}

// Stored as the eight raw bytes of startTime_ with a 64-bit type, which ReadStartTime reads back
// through number64.
void CUsageStatistics::WriteStartTime() {
  Ng::CRegistryKey key;
  if (!key.Open(Platform::kRegCurrentUser, SectionPath(), true) ||
      Platform::RegistrySetValue(key.Handle(), kStartTimeValue, Platform::kRegQword, &startTime_, sizeof startTime_) !=
          Platform::kErrorSuccess) {
    ZORV_TRACE("CUsageStatistics - the start time cannot be written");
  }
}

void CUsageStatistics::LoadUsageStatistics() {
  const int64_t stored = ReadStartTime();
  // Without a stored time the present one is held in memory only; writing it is left to
  // CountUsageEvent.
  startTime_ = stored != 0 ? stored : Now();
  Ng::CRegistryKey key;
  const bool open = key.Open(Platform::kRegCurrentUser, SectionPath(), true);
  for (int i = 0; i < kCounterCount; ++i) {
    // A counter that cannot be read starts at 0, as do all of them when the section does not open.
    counters_[i] = open ? ReadNumber(key, kCounterNames[i], "CUsageStatistics::LoadUsageStatistics").value_or(0) : 0;
  }
  if (!open) return;
  for (const char* name : kRetiredValues) key.DeleteValue(name);
}

void CUsageStatistics::CountUsageEvent(uint32_t event) {
  // Asks the registry and not startTime_, which is already set after a load even if nothing is
  // stored. The period thus begins with the first count rather than with the load.
  if (ReadStartTime() == 0) {
    startTime_ = Now();
    WriteStartTime();
  }
  const int index = CounterIndex(event);
  if (index < 0) return;
  ++counters_[index];
  WriteCounter(kCounterNames[index], counters_[index]);
}

void CUsageStatistics::ResetUsageStatistics() {
  startTime_ = Now();
  WriteStartTime();
  for (int i = 0; i < kCounterCount; ++i) {
    counters_[i] = 0;
    WriteCounter(kCounterNames[i], 0);
  }
}

bool CUsageStatistics::SendWeeklyReportIfDue(bool loggedOn,
                                             const std::function<void(const Engine::SUsageCounters&)>& send) {
  const int64_t now = Now();
  // Handled before the logon check, so a clock set back is put right while logged off too. Without
  // it the difference would stay negative and no report would fall due until the clock had passed
  // the old start time.
  if (now < startTime_) {
    ZORV_TRACE("CUsageStatistics - the start time %lld lies ahead of the clock (%lld): counting from now",
               static_cast<long long>(startTime_), static_cast<long long>(now));
    startTime_ = now;
    WriteStartTime();
    return false;
  }
  // The division drops the part of a day: 6 days and 23 hours are 601200 s and give 6, not yet
  // due; 604800 s give 7.
  if (!loggedOn || (now - startTime_) / kSecondsPerDay < kReportPeriodDays) return false;
  // The report has to go before the reset, which sets the counters it is made from to 0.
  send(GetReportCounters());
  ResetUsageStatistics();
  return true;
}

int32_t CUsageStatistics::GetCount(uint32_t event) const {
  const int index = CounterIndex(event);
  return index < 0 ? 0 : counters_[index];
}

// The two click-to-call counters are not copied; they are kept in the profile only and still go
// back to 0 with each new period.
Engine::SUsageCounters CUsageStatistics::GetReportCounters() const {
  Engine::SUsageCounters counters;
  counters.starts = static_cast<uint32_t>(GetCount(kUsageStarts));
  counters.manStops = static_cast<uint32_t>(GetCount(kUsageManStops));
  counters.crashes = static_cast<uint32_t>(GetCount(kUsageCrashes));
  counters.autoStops = static_cast<uint32_t>(GetCount(kUsageAutoStops));
  counters.logonOk = static_cast<uint32_t>(GetCount(kUsageLogonOk));
  counters.logonFail = static_cast<uint32_t>(GetCount(kUsageLogonFail));
  counters.startPstn = static_cast<uint32_t>(GetCount(kUsageStartPstn));
  counters.startP2P = static_cast<uint32_t>(GetCount(kUsageStartP2P));
  counters.connPstn = static_cast<uint32_t>(GetCount(kUsageConnPstn));
  counters.connP2P = static_cast<uint32_t>(GetCount(kUsageConnP2P));
  return counters;
}

}  // namespace Zorv::App
