/*
 * Keeps the subscriptions to configuration keys and carries changes to their subscribers. byKey_
 * and byClient_ hold the same subscriptions seen from two sides, so adding and ending one has to
 * update both. NotifyChange searches byKey_ from the changed value up to the root: value
 * subscribers are called on the spot, while TouchSet collects old and new values in a pair of
 * sections that FinishBatch fills up from the store, compares and reports. Subscribers may call
 * back in while this runs, so Retire parks ended registrations until the outermost EndDelivery.
 * Status subscriptions use maps of their own, without batches or sections.
 */
#include "framework/config/PushService.h"

#include "framework/lock/FrameworkLock.h"
#include "platform/Text.h"

namespace Zorv::Ng::Configuration {

using Platform::ToLowerAscii;

namespace {

constexpr char kSeparator = '\\';
constexpr const char* kRoot = "\\";
// Keys below these are never announced to the management service.
constexpr const char* kUnannouncedRoots[] = {"\\zorv.ng.framework", "\\applications", "\\tooling"};

// The kinds whose configuration lives in a physical store.
bool IsPhysicalStoreKind(int32_t kind) { return kind == 2 || kind == 3 || kind == 4; }

// "\a\b" gives "\a"; "\a" gives the root, and so does a path without any backslash, such as "a" or
// the empty one. The root is its own parent, so a walk upwards must test for it to stop.
std::string ParentOf(const std::string& keyPath) {
  const size_t last = keyPath.rfind(kSeparator);
  if (last == std::string::npos || last == 0) return kRoot;
  return keyPath.substr(0, last);
}

// A key path without its trailing backslashes, unless that would empty it.
std::string WithoutTrailingSeparators(std::string keyPath) {
  while (keyPath.size() > 1 && keyPath.back() == kSeparator) keyPath.pop_back();
  return keyPath;
}

// Compares characters, not path components. An empty prefix matches every text; a text shorter
// than the prefix does not match.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

// Picks the setter by the type the value itself carries. A value of any other type leaves the
// section as it was.
void Apply(CConfigurationSection& section, const std::string& name, const CConfigurationValue& value) {
  if (value.GetType() == CConfigurationValue::kTypeInt) {
    section.ApplyInt(name, value.GetInt());
  } else if (value.GetType() == CConfigurationValue::kTypeString) {
    section.ApplyString(name, value.GetString());
  }
}

// The search keys of a change, from the value itself up to the root, with
// their levels: (path, name) and (path, "") at 0, the parent at 1, ...
std::vector<std::pair<TConfigurationKey, int>> SearchKeys(const std::string& keyPath, const std::string& valueName) {
  // For "\a\b" and "v" the result is ("\a\b", "v") at 0, ("\a\b", "") at 0, ("\a", "") at 1 and
  // ("\", "") at 2. The order is also the order in which subscribers are called, the closest key
  // first.
  std::vector<std::pair<TConfigurationKey, int>> keys;
  keys.push_back({{keyPath, valueName}, 0});
  keys.push_back({{keyPath, ""}, 0});
  std::string path = keyPath;
  // Ends for relative and empty paths too, because ParentOf turns a path without a backslash into
  // the root.
  for (int level = 1; path != kRoot; ++level) {
    path = ParentOf(path);
    keys.push_back({{path, ""}, level});
  }
  return keys;
}

}  // namespace

CPushService& CPushService::GetInstance() {
  static CPushService service;
  return service;
}

// The store is not owned and has to outlive the service. Null is kept as null, and Store() then
// asks for the process-wide store at each use.
CPushService::CPushService(CConfigurationStore* store) : store_(store) {}

CPushService::~CPushService() = default;

CConfigurationStore& CPushService::Store() const { return store_ ? *store_ : CConfigurationStore::GetInstance(); }

// Affects later calls; subscriptions already made stay as they are.
void CPushService::SetConfigurationKind(int32_t kind) {
  CFrameworkLock lock;
  kind_ = kind;
}

// Sends nothing by itself: announcements that failed earlier stay in pending_ for the management
// side to fetch. The pointer is not owned, so it has to be set to null before its object goes
// away.
void CPushService::SetManagementRegistrations(IManagementRegistrations* management) {
  CFrameworkLock lock;
  management_ = management;
}

bool CPushService::PlainFormsOff() const { return IsPhysicalStoreKind(kind_); }

// Expects a path as the store resolved it, because it is compared as it stands with the lower-case
// roots.
bool CPushService::NeedsManagementRegistration(const std::string& resolvedKeyPath) const {
  if (StartsWith(resolvedKeyPath, Store().GetBasePath())) return false;
  for (const char* root : kUnannouncedRoots) {
    if (StartsWith(resolvedKeyPath, root)) return false;
  }
  return true;
}

// ---- announcements ----

void CPushService::AddPending(const TConfigurationKey& key, bool unregister) {
  // The flag kept with a key is the direction still to be sent, true for an unregistration. A key
  // subscribed and then dropped while nothing can be sent goes from absent to false and back to
  // absent, leaving nothing to send. The same direction twice keeps the one entry.
  const auto found = pending_.find(key);
  if (found == pending_.end()) {
    pending_.emplace(key, unregister);
  } else if (found->second != unregister) {
    // A registration and an unregistration that both stayed unsent cancel out.
    pending_.erase(found);
  }
}

void CPushService::Announce(const TConfigurationKey& key, bool unregister) {
  // Keys that are not announced must not become pending either, so this test comes before the
  // send.
  if (!NeedsManagementRegistration(key.keyPath)) return;
  const std::vector<IManagementRegistrations::SElement> elements{{key.keyPath, key.valueName, unregister}};
  // No management side counts as a failed send, so subscriptions made before one is set end up in
  // pending_.
  const bool sent =
      management_ != nullptr && management_->SendRegistrations(IManagementRegistrations::EKind::kConfiguration, elements);
  if (!sent) AddPending(key, unregister);
}

// ---- subscribing ----

void CPushService::AddRegistration(int32_t scope, const std::string& keyPath, const std::string& valueName,
                                   IPushService* valueSubscriber, IPushServiceSet* setSubscriber,
                                   uintptr_t clientReference) {
  // Changes are looked up by lower-cased value name, so the name has to be stored that way to be
  // found.
  const TConfigurationKey key{Store().ResolveKeyPath(keyPath, scope), ToLowerAscii(valueName)};
  // The callers fill one of the two subscriber pointers and pass null for the other; NotifyChange
  // tells the two sorts of subscription apart by that.
  auto registration = std::make_unique<SRegistration>();
  registration->keyPath = key.keyPath;
  registration->valueSubscriber = valueSubscriber;
  registration->setSubscriber = setSubscriber;
  const auto found = byKey_.find(key);
  if (found != byKey_.end()) {
    // A client already present keeps its first registration.
    found->second.try_emplace(clientReference, std::move(registration));
  } else {
    byKey_[key].emplace(clientReference, std::move(registration));
    // Announced for the first client of a key alone; further clients share that announcement, and
    // RemoveKeyOfClient withdraws it when the last of them has gone.
    Announce(key, false);
  }
  // A set, so a repeated registration adds nothing. EndAll finds a client's keys through this map
  // alone: a key missing here would outlive UnregisterAll.
  byClient_[clientReference].insert(key);
}

void CPushService::Register(const std::string& keyPath, const std::string& valueName, IPushService* subscriber,
                            uintptr_t clientReference) {
  CFrameworkLock lock;
  if (PlainFormsOff()) return;
  AddRegistration(CConfigurationStore::kScopeSystem, keyPath, valueName, subscriber, nullptr, clientReference);
}

// Registers under an empty value name, which is what SearchKeys yields for the changed key itself
// (level 0) and its parent (level 1). That is how changes directly below the key and in its direct
// sub-keys reach the set subscriber.
void CPushService::RegisterKey(const std::string& keyPath, IPushServiceSet* subscriber, uintptr_t clientReference) {
  CFrameworkLock lock;
  if (PlainFormsOff()) return;
  AddRegistration(CConfigurationStore::kScopeSystem, keyPath, "", nullptr, subscriber, clientReference);
}

void CPushService::RegisterAtBase(const std::string& keyPath, const std::string& valueName, IPushService* subscriber,
                                  uintptr_t clientReference) {
  CFrameworkLock lock;
  AddRegistration(CConfigurationStore::kScopeBase, keyPath, valueName, subscriber, nullptr, clientReference);
}

// Gives both sections of every sub-key back to the subscriber that created them. The map is
// emptied before the first call, so a subscriber that calls back in finds no section here that is
// already being released.
void CPushService::ReleaseSections(uintptr_t clientReference, SRegistration& registration) {
  auto sections = std::move(registration.sections);
  registration.sections.clear();
  for (auto& [subKey, entry] : sections) {
    if (!registration.setSubscriber) continue;
    registration.setSubscriber->ReleaseSection(clientReference, subKey, entry.newSection);
    registration.setSubscriber->ReleaseSection(clientReference, subKey, entry.oldSection);
  }
}

// Takes over a registration that has already left byKey_. It has to leave touchedSetRegistrations_
// first, since that set holds bare pointers and FinishBatch would otherwise follow one to a
// destroyed registration.
void CPushService::Retire(uintptr_t clientReference, std::unique_ptr<SRegistration> registration) {
  std::erase_if(touchedSetRegistrations_,
                [&](const auto& touched) { return touched.second == registration.get(); });
  // NotifyChange and FinishBatch hold bare pointers to registrations while they call subscribers.
  // Moving the registration to retired_ keeps these pointers valid, and the ended flag makes both
  // loops skip it.
  if (delivering_ > 0) {
    // A delivery may still hold it: released when the delivery ends.
    registration->ended = true;
    retired_.emplace_back(clientReference, std::move(registration));
    return;
  }
  ReleaseSections(clientReference, *registration);
}

// Ends one client's subscription to a resolved key. `key` must not refer into byKey_, because it
// is still used after the entry there is erased. EndAll passes false for removeFromClient, having
// already taken the client's key list out of byClient_.
void CPushService::RemoveKeyOfClient(const TConfigurationKey& key, uintptr_t clientReference, bool removeFromClient) {
  const auto found = byKey_.find(key);
  if (found == byKey_.end()) return;
  const auto client = found->second.find(clientReference);
  if (client != found->second.end()) {
    // Taken out of the map before Retire, which may call the subscriber's ReleaseSection at once.
    std::unique_ptr<SRegistration> registration = std::move(client->second);
    found->second.erase(client);
    Retire(clientReference, std::move(registration));
  }
  if (found->second.empty()) {
    byKey_.erase(found);
    Announce(key, true);
  }
  if (removeFromClient) {
    const auto keys = byClient_.find(clientReference);
    if (keys != byClient_.end()) {
      keys->second.erase(key);
      // A client with other keys left stays in the touched maps and still hears that the batch is
      // complete.
      if (keys->second.empty()) {
        byClient_.erase(keys);
        ForgetTouched(clientReference);
      }
    }
  }
}

void CPushService::ForgetTouched(uintptr_t clientReference) {
  // A client without subscriptions hears nothing more of the running batch.
  touchedSetSubscribers_.erase(clientReference);
  touchedValueSubscribers_.erase(clientReference);
}

void CPushService::RemoveRegistration(int32_t scope, const std::string& keyPath, const std::string& valueName,
                                      uintptr_t clientReference, bool removeFromClient) {
  const TConfigurationKey key{Store().ResolveKeyPath(keyPath, scope), ToLowerAscii(valueName)};
  RemoveKeyOfClient(key, clientReference, removeFromClient);
}

void CPushService::Unregister(const std::string& keyPath, const std::string& valueName, uintptr_t clientReference) {
  CFrameworkLock lock;
  if (PlainFormsOff()) return;
  RemoveRegistration(CConfigurationStore::kScopeSystem, keyPath, valueName, clientReference, true);
}

void CPushService::UnregisterAtBase(const std::string& keyPath, const std::string& valueName,
                                    uintptr_t clientReference) {
  CFrameworkLock lock;
  RemoveRegistration(CConfigurationStore::kScopeBase, keyPath, valueName, clientReference, true);
}

// The scope is not used: byClient_ does not record it, so both UnregisterAll forms end the
// client's subscriptions of either scope. A client without subscriptions leaves here early, and
// nothing is cached for it.
void CPushService::EndAll(int32_t, uintptr_t clientReference, bool keep, const std::string& clientName) {
  const auto keys = byClient_.find(clientReference);
  if (keys == byClient_.end()) return;
  // The key list is moved out and its entry erased before the walk, so removing keys, or a
  // subscriber calling back in, cannot change the set being walked.
  const CKeySet subscribed = std::move(keys->second);
  byClient_.erase(keys);
  // The client's keys are kept resolved: each is ended as it was registered.
  for (const TConfigurationKey& key : subscribed) {
    RemoveKeyOfClient(key, clientReference, false);
    if (keep) cache_.AddCachedKey(clientName, key.keyPath, key.valueName);
  }
  // Needed here because RemoveKeyOfClient skips it when removeFromClient is false.
  ForgetTouched(clientReference);
}

void CPushService::UnregisterAll(uintptr_t clientReference, bool keep, const std::string& clientName) {
  CFrameworkLock lock;
  if (PlainFormsOff()) return;
  EndAll(CConfigurationStore::kScopeSystem, clientReference, keep, clientName);
}

void CPushService::UnregisterAllAtBase(uintptr_t clientReference, bool keep, const std::string& clientName) {
  CFrameworkLock lock;
  EndAll(CConfigurationStore::kScopeBase, clientReference, keep, clientName);
}

// ---- delivering ----

void CPushService::TouchSet(uintptr_t clientReference, SRegistration& registration, const std::string& valueKeyPath,
                            const std::string& valueName, bool oldValueExists, const CConfigurationValue& oldValue,
                            const CConfigurationValue& newValue, bool deleted) {
  // Records one changed value for a set subscriber without telling it yet. The registration is
  // noted for FinishBatch and the subscriber for its completion call; further values of the same
  // batch find both already there.
  touchedSetRegistrations_.insert({clientReference, &registration});
  touchedSetSubscribers_[clientReference] = registration.setSubscriber;
  // Sections are kept per key path of the changed value, which is the registered key or one of its
  // direct sub-keys. The pair is created at the first change and reused by later batches.
  auto found = registration.sections.find(valueKeyPath);
  if (found == registration.sections.end()) {
    SSectionEntry entry;
    entry.newSection = registration.setSubscriber->CreateSection(clientReference, valueKeyPath);
    entry.oldSection = registration.setSubscriber->CreateSection(clientReference, valueKeyPath);
    if (entry.newSection == nullptr || entry.oldSection == nullptr) {
      // A subscriber that makes no section cannot follow the key.
      if (entry.newSection) registration.setSubscriber->ReleaseSection(clientReference, valueKeyPath, entry.newSection);
      if (entry.oldSection) registration.setSubscriber->ReleaseSection(clientReference, valueKeyPath, entry.oldSection);
      // No entry is stored, so the next changed value under this path asks for sections again.
      return;
    }
    entry.newSection->ResetBindings();
    entry.oldSection->ResetBindings();
    found = registration.sections.emplace(valueKeyPath, entry).first;
  }
  // Each record by its own type: a deleted value's old record still fills
  // the old section.
  if (oldValueExists) Apply(*found->second.oldSection, valueName, oldValue);
  if (!deleted) Apply(*found->second.newSection, valueName, newValue);
  found->second.changed = true;
}

void CPushService::NotifyChange(const std::string& keyPath, const std::string& valueName, bool oldValueExists,
                                const CConfigurationValue& oldValue, const CConfigurationValue& newValue,
                                bool deleted, bool firstOfBatch, bool lastOfBatch) {
  CFrameworkLock lock;
  // Comes before the early return, so the cache follows changes even when nobody is subscribed.
  cache_.UpdateCachedValue(keyPath, valueName, newValue, deleted);
  if (byKey_.empty()) return;
  // From here to EndDelivery, registrations that end are parked instead of destroyed. A return
  // added in between would have to call EndDelivery, or parked sections would not be released any
  // more.
  ++delivering_;
  // Drops what an earlier batch left behind if its last value did not arrive.
  if (firstOfBatch) {
    touchedSetRegistrations_.clear();
    touchedSetSubscribers_.clear();
    touchedValueSubscribers_.clear();
  }
  // The lower-cased forms serve the lookup and the sections; value subscribers get path and name
  // in the caller's spelling.
  const std::string path = ToLowerAscii(keyPath);
  const std::string name = ToLowerAscii(valueName);
  for (const auto& [key, level] : SearchKeys(path, name)) {
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) continue;
    // Notifications may change the subscriptions: walk a copy.
    std::vector<std::pair<uintptr_t, SRegistration*>> registrations;
    for (const auto& [client, registration] : found->second) registrations.emplace_back(client, registration.get());
    for (const auto& [client, registration] : registrations) {
      // An earlier call in this walk may have ended this registration; it is still in the copy.
      if (registration->ended) continue;
      // With a set subscription on "\a", a value in "\a" (level 0) or "\a\b" (level 1) is taken
      // into a section, and one in "\a\b\c" (level 2) is passed over. Value subscribers are called
      // at every level.
      if (level < 2 && registration->setSubscriber) {
        TouchSet(client, *registration, path, name, oldValueExists, oldValue, newValue, deleted);
      } else if (registration->valueSubscriber) {
        // Noted before the call: if the subscriber drops its last subscription inside
        // OnValueChanged, ForgetTouched removes this entry again. Noted afterwards, it would bring
        // back a client that has left.
        touchedValueSubscribers_[client] = registration->valueSubscriber;
        registration->valueSubscriber->OnValueChanged(client, keyPath, valueName, newValue, deleted);
      }
    }
  }
  // Must run before EndDelivery, while ended registrations are still kept alive.
  if (lastOfBatch) FinishBatch();
  EndDelivery();
}

// Turns the collected values of one sub-key into at most one notification. Suppose the sections
// bind "enable" and "size", and the batch changed "enable" from 0 to 1 while the store holds 10
// for "size". Both sections get "size" 10, they differ in "enable", and the subscriber receives
// the change with both.
void CPushService::FinishSection(uintptr_t clientReference, SRegistration& registration, const std::string& subKey,
                                 SSectionEntry& entry) {
  CConfigurationSection& fresh = *entry.newSection;
  CConfigurationSection& old = *entry.oldSection;
  // What the batch did not touch is as the store holds it, before and after.
  std::vector<std::string> names;
  std::vector<uint8_t> hasDefault;
  // The new section alone is asked. A value created by the batch is set there and so is not looked
  // up, which leaves it unset in the old section as it should be.
  fresh.GetUnsetBindings(names, hasDefault);
  for (const std::string& name : names) {
    CConfigurationValue value;
    // The sub-key is resolved already: before the base path is set it is
    // still relative, and the system scope would resolve it a second time.
    if (!Store().GetValue(subKey, name, value, CConfigurationStore::kScopeBase)) continue;
    Apply(fresh, name, value);
    Apply(old, name, value);
  }
  const bool freshComplete = fresh.CompleteKey(subKey);
  const bool oldComplete = old.CompleteKey(subKey);
  // New complete, old not: created, reported without an old section. Both complete: reported if
  // they differ, silent if equal. Old alone complete: deleted. Neither: nothing is reported.
  if (freshComplete) {
    if (!oldComplete || old != fresh) {
      registration.setSubscriber->IPushServiceSetChange(clientReference, subKey, oldComplete ? &old : nullptr, fresh);
    }
  } else if (oldComplete) {
    registration.setSubscriber->IPushServiceSetDelete(clientReference, subKey, old);
  }
  if (registration.ended) return;  // its sections go when the delivery ends
  // The sections stay for the next batch, so they have to be emptied here; values left over would
  // count as set and would not be read from the store again.
  entry.changed = false;
  fresh.ResetBindings();
  old.ResetBindings();
}

void CPushService::FinishBatch() {
  // A copy, because Retire erases from the member when a subscriber unregisters during the calls
  // below.
  const auto touched = touchedSetRegistrations_;
  for (const auto& [client, registration] : touched) {
    if (registration->ended) continue;
    // The names are collected first and each is looked up again before use, so the loop that calls
    // the subscriber holds no iterator into a map that a nested change may extend.
    std::vector<std::string> changed;
    for (const auto& [subKey, entry] : registration->sections) {
      if (entry.changed) changed.push_back(subKey);
    }
    for (const std::string& subKey : changed) {
      if (registration->ended) break;
      const auto entry = registration->sections.find(subKey);
      if (entry != registration->sections.end()) FinishSection(client, *registration, subKey, entry->second);
    }
  }
  // Copied after the section notifications, so clients that left during them have already been
  // removed by ForgetTouched. The members are cleared before the completion calls, so a batch
  // started from inside one begins empty.
  const auto setSubscribers = touchedSetSubscribers_;
  const auto valueSubscribers = touchedValueSubscribers_;
  touchedSetRegistrations_.clear();
  touchedSetSubscribers_.clear();
  touchedValueSubscribers_.clear();
  for (const auto& [client, subscriber] : setSubscribers) subscriber->OnSetChangesComplete(client);
  for (const auto& [client, subscriber] : valueSubscribers) subscriber->OnChangesComplete(client);
}

void CPushService::EndDelivery() {
  // In a nested delivery the count goes from 2 to 1 and nothing is released, since the outer one
  // may still hold the registrations. The step from 1 to 0 releases them.
  if (--delivering_ > 0) return;
  // Moved to a local first: a ReleaseSection call may end further subscriptions, and the loop must
  // not walk a vector that changes. With the count at 0, Retire releases those at once.
  auto retired = std::move(retired_);
  retired_.clear();
  for (auto& [client, registration] : retired) ReleaseSections(client, *registration);
}

void CPushService::NotifyStatus(const std::string& keyPath, const std::string& valueName,
                                const CConfigurationValue& value) {
  CFrameworkLock lock;
  if (statusByKey_.empty()) return;
  const std::string path = ToLowerAscii(keyPath);
  const std::string name = ToLowerAscii(valueName);
  // The lookup uses the path as given, in lower case, because RegisterStatus stores keys that way;
  // subscribers are handed the absolute form.
  const std::string absolute = AbsoluteStatusKeyPath(keyPath);
  for (const auto& [key, level] : SearchKeys(path, name)) {
    const auto found = statusByKey_.find(key);
    if (found == statusByKey_.end()) continue;
    // A copy of the clients, so a subscriber may change the status subscriptions while they are
    // walked.
    const auto registrations = found->second;
    for (const auto& [client, registration] : registrations) {
      if (registration.subscriber) registration.subscriber->OnValueChanged(client, absolute, valueName, value, false);
    }
  }
}

// ---- status subscriptions ----

std::string CPushService::AbsoluteStatusKeyPath(const std::string& keyPath) const {
  // A leading backslash is what makes a path absolute. Otherwise the base path and the key are
  // joined as they stand, with no separator put between them.
  if (!keyPath.empty() && keyPath.front() == kSeparator) return ToLowerAscii(keyPath);
  if (kind_ == 0 || kind_ == 2) return ToLowerAscii(Store().GetBasePath() + keyPath);
  return ToLowerAscii(keyPath);
}

std::string CPushService::RelativeStatusKeyPath(const std::string& keyPath) const {
  std::string path = ToLowerAscii(keyPath);
  const std::string base = Store().GetBasePath();
  // With a base path of "\x\", "\X\Log" becomes "log". A path outside the base path comes back
  // whole, merely lower-cased.
  if ((kind_ == 0 || kind_ == 2) && !base.empty() && StartsWith(path, base)) path.erase(0, base.size());
  return path;
}

void CPushService::SendStatusRegistration(IManagementRegistrations::EKind kind, const TConfigurationKey& key) {
  if (management_ == nullptr) return;  // status registrations are not kept
  // The unregister flag stays false even when a subscription ends: for status, the message kind
  // carries the direction. Trailing backslashes are cut for the message alone, while the key in
  // statusByKey_ keeps them.
  management_->SendRegistrations(kind, {{WithoutTrailingSeparators(key.keyPath), key.valueName, false}});
}

void CPushService::RegisterStatus(const std::string& keyPath, const std::string& valueName, IPushService* subscriber,
                                  uintptr_t clientReference) {
  CFrameworkLock lock;
  // Status keys are lower-cased but not resolved by the store, so the same key written relative
  // and absolute makes two subscriptions. The configuration kind does not switch this form off.
  const TConfigurationKey key{ToLowerAscii(keyPath), ToLowerAscii(valueName)};
  auto& clients = statusByKey_[key];
  // Has to be read before the client is added, since it decides whether the management service
  // hears of the key. A client already present keeps its first subscriber.
  const bool first = clients.empty();
  clients.try_emplace(clientReference, SStatusRegistration{key.keyPath, subscriber});
  if (first) SendStatusRegistration(IManagementRegistrations::EKind::kStatus, key);
  statusByClient_[clientReference].insert(key);
}

void CPushService::UnregisterStatus(const std::string& keyPath, const std::string& valueName,
                                    uintptr_t clientReference) {
  CFrameworkLock lock;
  const TConfigurationKey key{ToLowerAscii(keyPath), ToLowerAscii(valueName)};
  const auto found = statusByKey_.find(key);
  if (found != statusByKey_.end()) {
    found->second.erase(clientReference);
    // With two clients on a key, the first to leave sends nothing; the second removes the entry
    // and sends the end.
    if (found->second.empty()) {
      statusByKey_.erase(found);
      SendStatusRegistration(IManagementRegistrations::EKind::kStatusEnd, key);
    }
  }
  const auto keys = statusByClient_.find(clientReference);
  if (keys != statusByClient_.end()) {
    keys->second.erase(key);
    if (keys->second.empty()) statusByClient_.erase(keys);
  }
}

// ---- for the management side ----

void CPushService::ResendRegistrations(uintptr_t connection) {
  CFrameworkLock lock;
  // All keys go out in a single message, and none is sent when there is nothing to tell. pending_
  // is neither read nor cleared here.
  std::vector<IManagementRegistrations::SElement> elements;
  for (const auto& [key, clients] : byKey_) {
    if (NeedsManagementRegistration(key.keyPath)) elements.push_back({key.keyPath, key.valueName, false});
  }
  if (!elements.empty() && management_) {
    management_->SendRegistrationsOn(connection, IManagementRegistrations::EKind::kConfiguration, elements);
  }
}

void CPushService::ResendStatusRegistrations(uintptr_t connection, int32_t filterKind, const std::string& keyPrefix) {
  CFrameworkLock lock;
  std::vector<IManagementRegistrations::SElement> elements;
  for (const auto& [key, clients] : statusByKey_) {
    const bool all = filterKind == 1 || filterKind == 4;
    // The stored keys are lower-case and the prefix is compared as given, so it has to arrive in
    // lower case to match. An empty prefix selects every key.
    const bool byPrefix = (filterKind == 2 || filterKind == 3) && StartsWith(key.keyPath, keyPrefix);
    if (all || byPrefix) elements.push_back({WithoutTrailingSeparators(key.keyPath), key.valueName, false});
  }
  if (!elements.empty() && management_) {
    management_->SendRegistrationsOn(connection, IManagementRegistrations::EKind::kStatus, elements);
  }
}

bool CPushService::GetFirstRegisteredKey(TConfigurationKey& key) {
  CFrameworkLock lock;
  if (byKey_.empty()) return false;
  key = byKey_.begin()->first;
  return true;
}

bool CPushService::GetNextRegisteredKey(TConfigurationKey& key) {
  CFrameworkLock lock;
  // Searches for the first key after the given one, which need not exist any more. The lock is
  // held per call, so subscriptions may come and go during a walk.
  const auto next = byKey_.upper_bound(key);
  if (next == byKey_.end()) return false;
  key = next->first;
  return true;
}

// Starts the walk over pending_ and remembers its place in pendingLast_. There is one such place
// for the whole service, so a second walk started meanwhile takes over the position of the first.
bool CPushService::GetFirstPendingRegistration(std::string& keyPath, std::string& valueName, bool& unregister) {
  CFrameworkLock lock;
  pendingLast_.reset();
  if (pending_.empty()) return false;
  const auto first = pending_.begin();
  pendingLast_ = first->first;
  keyPath = first->first.keyPath;
  valueName = first->first.valueName;
  unregister = first->second;
  return true;
}

bool CPushService::GetNextPendingRegistration(std::string& keyPath, std::string& valueName, bool& unregister) {
  CFrameworkLock lock;
  if (!pendingLast_) return false;
  // The place is a copied key, not an iterator, so the walk goes on even if AddPending has erased
  // that entry in between.
  const auto next = pending_.upper_bound(*pendingLast_);
  if (next == pending_.end()) {
    // After the end, further calls return false until GetFirstPendingRegistration starts again.
    // The output parameters are left untouched then.
    pendingLast_.reset();
    return false;
  }
  pendingLast_ = next->first;
  keyPath = next->first.keyPath;
  valueName = next->first.valueName;
  unregister = next->second;
  return true;
}

void CPushService::ClearPendingRegistrations() {
  CFrameworkLock lock;
  pending_.clear();
  pendingLast_.reset();
}

bool CPushService::GetFirstCachedValue(const std::string& clientName, std::string& keyPath, std::string& valueName,
                                       CConfigurationValue& value, bool& deleted) {
  CFrameworkLock lock;
  return cache_.GetFirstCachedValue(clientName, keyPath, valueName, value, deleted);
}

bool CPushService::GetNextCachedValue(std::string& keyPath, std::string& valueName, CConfigurationValue& value,
                                      bool& deleted) {
  CFrameworkLock lock;
  return cache_.GetNextCachedValue(keyPath, valueName, value, deleted);
}

void CPushService::RemoveCachedClient(const std::string& clientName) {
  CFrameworkLock lock;
  cache_.RemoveCachedClient(clientName);
}

void CPushService::SetValueOnManagementService(const std::string& keyPath, const std::string& valueName,
                                               const CConfigurationValue& value, ISetValueRequester* requester,
                                               uintptr_t cookie) {
  CFrameworkLock lock;
  // Without a management side the request is dropped, and the requester gets no call from here.
  if (management_) management_->SetValueOnManagementService(keyPath, valueName, value, requester, cookie);
}

void CPushService::Shutdown() {
  CFrameworkLock lock;
  if (management_) management_->StopSender();
  // Taken out of the member first, so a subscriber that unregisters from inside ReleaseSection
  // finds no key left and nothing is released twice. Announce is not called, so no withdrawals are
  // sent.
  auto keys = std::move(byKey_);
  byKey_.clear();
  touchedSetRegistrations_.clear();
  for (auto& [key, clients] : keys) {
    // During a running delivery Retire parks the registrations, and their sections go when that
    // delivery ends.
    for (auto& [client, registration] : clients) Retire(client, std::move(registration));
  }
  byClient_.clear();
}

}  // namespace Zorv::Ng::Configuration
