/*
 * Decides which trace lines are written and passes those on to the base class. A line goes first
 * to the memory trace hook, then has to pass the switch and, on the filtered path, the
 * application-part flags or the activity set. StartActivities fills both selections from the
 * configuration store and registers with the push service, whose callbacks then adjust them
 * through the nested set classes.
 */
#include "framework/trace/Trace.h"

#include "framework/config/ConfigurationSection.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"

namespace Zorv::Ng::LogTrace {

using Configuration::CConfigurationSection;
using Configuration::CConfigurationStore;
using Configuration::CPushService;
using Configuration::IPushServiceSet;

namespace {

constexpr const char* kActivityKeyPath = "storage\\trace\\activities\\activity";
constexpr const char* kApplicationPartKeyPath = "storage\\trace\\activities\\applicationpart";

// The step through uint32_t keeps a negative setting from being sign-extended where uintptr_t has
// 64 bits: -1 becomes 4294967295. Loading, changing and deleting all convert this way, so a stored
// pair is found again when it has to be removed.
uintptr_t ActivityOf(int32_t configured) { return static_cast<uintptr_t>(static_cast<uint32_t>(configured)); }

}  // namespace

// The two configuration sets that select what the trace writes beyond the
// application-part flags: per application part a switch, and single
// (part, activity) pairs. Their changes arrive from the push service.
class CTrace::CPrivate {
 public:
  class CApplicationPartSection : public CConfigurationSection {
   public:
    CApplicationPartSection() {
      BindInt(applicationPart, "applicationpart");
      BindInt(enable, "enable");
    }
    int32_t applicationPart = 0;
    // Only 1 switches the part on; the initial 0 and any other number, such as 2, switch it off.
    int32_t enable = 0;
  };

  class CActivitySection : public CConfigurationSection {
   public:
    CActivitySection() {
      BindInt(applicationPart, "applicationpart");
      BindInt(activity, "activity");
      BindInt(enable, "enable");
    }
    int32_t applicationPart = 0;
    int32_t activity = 0;
    int32_t enable = 0;
  };

  class CApplicationPart final : public IPushServiceSet {
   public:
    explicit CApplicationPart(CTrace& trace) : trace_(trace) {}
    // The callbacks cast their sections to this type without a check, so the type made here must
    // match theirs. ReleaseSection is the counterpart that deletes it.
    CConfigurationSection* CreateSection(uintptr_t, const std::string&) override {
      return new CApplicationPartSection;
    }
    void IPushServiceSetChange(uintptr_t, const std::string& keyPath, const CConfigurationSection* oldSection,
                               const CConfigurationSection& newSection) override {
      // The facade's Trace skips the selection, so a change of the settings shows in the trace
      // even while every part is switched off.
      CLogTraceFacade::GetInstance().Trace(
          "CTrace::CPrivate::CActivities::CApplicationPart::IPushServiceSetChange - [CHANGE] Key=%s", keyPath.c_str());
      // The old part goes off before the new value is applied. If the number stays the same, say
      // part 2 going from enable 0 to 1, the reverse order would leave the part off.
      if (oldSection) {
        trace_.SetApplicationPartEnabled(
            static_cast<uint32_t>(static_cast<const CApplicationPartSection*>(oldSection)->applicationPart), false);
      }
      const auto& section = static_cast<const CApplicationPartSection&>(newSection);
      trace_.SetApplicationPartEnabled(static_cast<uint32_t>(section.applicationPart), section.enable == 1);
    }
    void IPushServiceSetDelete(uintptr_t, const std::string& keyPath, const CConfigurationSection& oldSection) override {
      CLogTraceFacade::GetInstance().Trace(
          "CTrace::CPrivate::CActivities::CApplicationPart::IPushServiceSetDelete - [DELETE] Key=%s", keyPath.c_str());
      // Without an entry a part is on, as partEnabled_ starts out, so deleting the entry restores
      // that state.
      trace_.SetApplicationPartEnabled(
          static_cast<uint32_t>(static_cast<const CApplicationPartSection&>(oldSection).applicationPart), true);
    }
    void OnSetChangesComplete(uintptr_t) override {}
    void ReleaseSection(uintptr_t, const std::string&, CConfigurationSection* section) override { delete section; }

    CApplicationPartSection element;

   private:
    CTrace& trace_;
  };

  class CActivity final : public IPushServiceSet {
   public:
    explicit CActivity(CTrace& trace) : trace_(trace) {}
    CConfigurationSection* CreateSection(uintptr_t, const std::string&) override { return new CActivitySection; }
    void IPushServiceSetChange(uintptr_t, const std::string& keyPath, const CConfigurationSection* oldSection,
                               const CConfigurationSection& newSection) override {
      CLogTraceFacade::GetInstance().Trace(
          "CTrace::CPrivate::CActivities::CActivity::IPushServiceSetChange - [CHANGE] Key=%s", keyPath.c_str());
      // Removing the old pair first lets an entry move: a change from (1, 5) to (1, 7) erases the
      // first pair and inserts the second. If enable is no longer 1, nothing is inserted.
      if (oldSection) {
        const auto& old = static_cast<const CActivitySection&>(*oldSection);
        trace_.RemoveActivity(static_cast<uint32_t>(old.applicationPart), ActivityOf(old.activity));
      }
      const auto& section = static_cast<const CActivitySection&>(newSection);
      if (section.enable == 1) {
        trace_.AddActivity(static_cast<uint32_t>(section.applicationPart), ActivityOf(section.activity));
      }
    }
    void IPushServiceSetDelete(uintptr_t, const std::string& keyPath, const CConfigurationSection& oldSection) override {
      CLogTraceFacade::GetInstance().Trace(
          "CTrace::CPrivate::CActivities::CActivity::IPushServiceSetDelete - [DELETE] Key=%s", keyPath.c_str());
      const auto& old = static_cast<const CActivitySection&>(oldSection);
      trace_.RemoveActivity(static_cast<uint32_t>(old.applicationPart), ActivityOf(old.activity));
    }
    void OnSetChangesComplete(uintptr_t) override {}
    void ReleaseSection(uintptr_t, const std::string&, CConfigurationSection* section) override { delete section; }

    CActivitySection element;

   private:
    CTrace& trace_;
  };

  explicit CPrivate(CTrace& trace) : applicationPart(trace), activity(trace) {}

  // The address of a set's element identifies its registration, so StartActivities and
  // StopActivities must pass the same objects. They stay in place as long as private_ lives.
  static uintptr_t Reference(const CConfigurationSection& section) { return reinterpret_cast<uintptr_t>(&section); }

  CApplicationPart applicationPart;
  CActivity activity;
};

CTrace& CTrace::GetInstance() {
  static CTrace trace;
  return trace;
}

// The private part gets *this while the trace is still being constructed, which works because its
// constructors only store the reference.
CTrace::CTrace() : CLogTraceBase(Storage::IStorageInterface::Trace, sSwitch_), private_(std::make_unique<CPrivate>(*this)) {}

// Defined here because the unique_ptr needs the complete CPrivate to destroy it, and the header
// only declares that class.
CTrace::~CTrace() = default;

void CTrace::Offer(const char* format, va_list args) {
  // Loaded once, so the null test and the call use the same pointer even if another thread removes
  // the hook in between.
  const MemoryTraceHook hook = sMemoryTraceHook_.load(std::memory_order_acquire);
  if (hook == nullptr) return;
  va_list copy;
  // The hook gets its own copy because reading a va_list uses it up, and the callers still hand
  // args to Write afterwards.
  va_copy(copy, args);
  hook(format, copy);
  va_end(copy);
}

void CTrace::Trace(CTrace& trace, uint32_t applicationPart, uintptr_t activity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  trace.TraceV(applicationPart, activity, format, args);
  va_end(args);
}

void CTrace::TraceV(uint32_t applicationPart, uintptr_t activity, const char* format, va_list args) {
  Offer(format, args);
  if (!IsOn() || !IsSelected(applicationPart, activity)) return;
  // Counted before Write, so a line that Write drops because the output is not yet named counts
  // too.
  lineCounter_.fetch_add(1, std::memory_order_relaxed);
  Write(format, args);
}

void CTrace::TraceUnfiltered(const char* format, ...) {
  va_list args;
  va_start(args, format);
  TraceUnfilteredV(format, args);
  va_end(args);
}

void CTrace::TraceUnfilteredV(const char* format, va_list args) {
  Offer(format, args);
  if (!IsOn()) return;
  lineCounter_.fetch_add(1, std::memory_order_relaxed);
  Write(format, args);
}

bool CTrace::IsEnabled(uint32_t applicationPart, uintptr_t activity) const {
  return IsOn() && IsSelected(applicationPart, activity);
}

// Parts count from 1 and the array from 0, so part 4 reads index 3. The range test has to come
// first, as part 0 would otherwise wrap to a huge index.
bool CTrace::IsApplicationPartEnabled(uint32_t applicationPart) const {
  return applicationPart >= 1 && applicationPart <= kApplicationParts &&
         partEnabled_[applicationPart - 1].load(std::memory_order_relaxed);
}

void CTrace::SetApplicationPartEnabled(uint32_t applicationPart, bool enabled) {
  if (applicationPart >= 1 && applicationPart <= kApplicationParts) {
    partEnabled_[applicationPart - 1].store(enabled, std::memory_order_relaxed);
  }
}

bool CTrace::IsActivitySelected(uint32_t applicationPart, uintptr_t activity) const {
  std::lock_guard lock(activityLock_);
  return activities_.count({applicationPart, activity}) != 0;
}

// The atomic flag is asked first, so the lock and the set search are needed only when the part is
// off or out of range. A pair such as (7, 3) can therefore be selected through the set alone.
bool CTrace::IsSelected(uint32_t applicationPart, uintptr_t activity) const {
  return IsApplicationPartEnabled(applicationPart) || IsActivitySelected(applicationPart, activity);
}

void CTrace::AddActivity(uint32_t applicationPart, uintptr_t activity) {
  std::lock_guard lock(activityLock_);
  activities_.insert({applicationPart, activity});
}

// Erasing a pair that is not in the set does nothing, so the callbacks need not check whether the
// old entry was enabled.
void CTrace::RemoveActivity(uint32_t applicationPart, uintptr_t activity) {
  std::lock_guard lock(activityLock_);
  activities_.erase({applicationPart, activity});
}

void CTrace::StartActivities() {
  // The exchange lets one caller through even when several arrive at once. The flag is not cleared
  // again, so a call after StopActivities neither loads nor registers.
  if (activitiesLoaded_.exchange(true)) return;
  CConfigurationStore& store = CConfigurationStore::GetInstance();
  CPushService& push = CPushService::GetInstance();

  CPrivate::CActivitySection& activity = private_->activity.element;
  // The section serves as both the search cursor and the place where each entry is read, so it
  // must not be changed between the calls.
  for (bool found = store.FindFirst(kActivityKeyPath, activity); found; found = store.FindNext(activity)) {
    if (activity.enable == 1) AddActivity(static_cast<uint32_t>(activity.applicationPart), ActivityOf(activity.activity));
  }
  push.RegisterKey(kActivityKeyPath, &private_->activity, CPrivate::Reference(activity));

  CPrivate::CApplicationPartSection& part = private_->applicationPart.element;
  for (bool found = store.FindFirst(kApplicationPartKeyPath, part); found; found = store.FindNext(part)) {
    // Entries that are not enabled matter here, unlike for activities, because the parts start
    // switched on: part 3 with enable 0 has to be switched off.
    SetApplicationPartEnabled(static_cast<uint32_t>(part.applicationPart), part.enable == 1);
  }
  push.RegisterKey(kApplicationPartKeyPath, &private_->applicationPart, CPrivate::Reference(part));
}

// Leaves the part flags and the activity set as they are, so the last selection stays in force.
void CTrace::StopActivities() {
  CPushService::GetInstance().UnregisterAll(CPrivate::Reference(private_->activity.element));
  CPushService::GetInstance().UnregisterAll(CPrivate::Reference(private_->applicationPart.element));
}

bool CTrace::ShowOutputFile() { return ShowFileWindow(GetFilePath()); }

}  // namespace Zorv::Ng::LogTrace
