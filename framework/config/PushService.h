// The push service: subscriptions of framework parts to configuration keys,
// and the delivery of configuration changes to them.
//
// A subscriber follows values (Register with an IPushService: one call per
// changed value at or below the key) or a key and its direct sub-keys as
// configuration sections (RegisterKey with an IPushServiceSet, which creates
// and releases sections of its own settings class). It names itself by a
// client reference of its own choice, handed back first in every
// notification (for RegisterKey by convention its template section);
// UnregisterAll ends all its subscriptions.
//
// Whoever changes the configuration store (the management side) hands each
// changed value to NotifyChange, in batches marked by their first and last
// value. A value subscriber hears of each value at once; a set subscriber
// hears at the end of the batch, per sub-key, whether it was created or
// changed (old and new section, compared as a whole) or stopped being
// complete (deleted):
//
//   CPushService& push = CPushService::GetInstance();
//   push.RegisterKey("Storage\\Log\\local", &subscriber, reference);
//   ... store.SetValue(path, "enable", value);
//   push.NotifyChange(path, "enable", oldExists, oldValue, value, false, true, true);
//
// Keys are resolved by the store (ResolveKeyPath: the system scope for the
// plain forms, the base scope for the at-base forms), value names
// lower-cased. A key that gets its first subscriber is announced to the
// management service (IManagementRegistrations), and withdrawn when its last
// one goes, unless it lies below the base path or below "\zorv.ng.framework",
// "\applications" or "\tooling"; announcements that could not be sent wait
// as pending registrations until the management side sends them.
//
// Threads: every operation takes the framework lock (recursive; the
// management side calls in holding it), so notifications arrive with it
// held, on the caller's thread, inside NotifyChange or NotifyStatus. A
// subscriber may end subscriptions, its own included, from inside a
// notification; their sections are released when the delivery ends.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/config/ConfigurationCache.h"
#include "framework/config/ConfigurationSection.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/config/ConfigurationValue.h"

namespace Zorv::Ng::Configuration {

// Follows values.
class IPushService {
 public:
  // One value was set or deleted: the key path, value name and value the
  // change was delivered with.
  virtual void OnValueChanged(uintptr_t clientReference, const std::string& keyPath, const std::string& valueName,
                              const CConfigurationValue& value, bool deleted) = 0;
  // The batch of changes that touched this subscriber is complete.
  virtual void OnChangesComplete(uintptr_t clientReference) = 0;

 protected:
  ~IPushService() = default;
};

// Follows a key and its direct sub-keys as sections.
class IPushServiceSet {
 public:
  // A new section of the subscriber's settings class (the push service
  // resets it before use); released with ReleaseSection.
  virtual CConfigurationSection* CreateSection(uintptr_t clientReference, const std::string& keyPath) = 0;
  // A sub-key was created (no old section) or changed.
  virtual void IPushServiceSetChange(uintptr_t clientReference, const std::string& keyPath,
                                     const CConfigurationSection* oldSection,
                                     const CConfigurationSection& newSection) = 0;
  // A sub-key stopped being complete (its values were deleted).
  virtual void IPushServiceSetDelete(uintptr_t clientReference, const std::string& keyPath,
                                     const CConfigurationSection& oldSection) = 0;
  virtual void OnSetChangesComplete(uintptr_t clientReference) = 0;
  // A section made by CreateSection is no longer needed: the subscriber
  // destroys it.
  virtual void ReleaseSection(uintptr_t clientReference, const std::string& keyPath,
                              CConfigurationSection* section) = 0;

 protected:
  ~IPushServiceSet() = default;
};

// The party that asked the management service to set a value, told the
// outcome.
class ISetValueRequester {
 public:
  virtual void OnSetValueResult(uintptr_t cookie, bool success, const std::string& text) = 0;

 protected:
  ~ISetValueRequester() = default;
};

// What the push service needs of the management side: the management
// message handler sends its registrations upstream, and its sender sets
// values on the management service. Without one nothing is announced and
// every announcement stays pending.
class IManagementRegistrations {
 public:
  enum class EKind {
    kConfiguration,  // register (or, per element, unregister) for configuration
    kStatus,         // register for status
    kStatusEnd,      // unregister for status
  };
  struct SElement {
    std::string key;
    std::string valueName;
    bool unregister = false;
    bool operator==(const SElement& other) const = default;
  };

  // One message of `kind` with `elements` to the management service; false
  // when it could not be sent.
  virtual bool SendRegistrations(EKind kind, const std::vector<SElement>& elements) = 0;
  // The same on one connection (sent again when it came up).
  virtual bool SendRegistrationsOn(uintptr_t connection, EKind kind, const std::vector<SElement>& elements) = 0;
  virtual void SetValueOnManagementService(const std::string& keyPath, const std::string& valueName,
                                           const CConfigurationValue& value, ISetValueRequester* requester,
                                           uintptr_t cookie) = 0;
  // The push service shuts down: the sender stops.
  virtual void StopSender() = 0;

 protected:
  ~IManagementRegistrations() = default;
};

class CPushService {
 public:
  static CPushService& GetInstance();
  // Tests build their own, on a store of their own (null: the process-wide one).
  explicit CPushService(CConfigurationStore* store = nullptr);
  ~CPushService();
  CPushService(const CPushService&) = delete;
  CPushService& operator=(const CPushService&) = delete;

  // The configuration kind (Configuration.h); in kinds 2, 3 and 4 the plain
  // forms of (un)registration do nothing.
  void SetConfigurationKind(int32_t kind);
  // The management side (null: none).
  void SetManagementRegistrations(IManagementRegistrations* management);

  // ---- subscribing ----
  // Follows one value; an empty value name follows every value at or below the key.
  void Register(const std::string& keyPath, const std::string& valueName, IPushService* subscriber,
                uintptr_t clientReference);
  // Follows a key and its direct sub-keys as sections.
  void RegisterKey(const std::string& keyPath, IPushServiceSet* subscriber, uintptr_t clientReference);
  void Unregister(const std::string& keyPath, const std::string& valueName, uintptr_t clientReference);
  // Ends every subscription of the client; with `keep`, its keys are kept
  // in the configuration cache under `clientName`.
  void UnregisterAll(uintptr_t clientReference, bool keep = false, const std::string& clientName = "");
  // The same in the base scope, in every configuration kind.
  void RegisterAtBase(const std::string& keyPath, const std::string& valueName, IPushService* subscriber,
                      uintptr_t clientReference);
  void UnregisterAtBase(const std::string& keyPath, const std::string& valueName, uintptr_t clientReference);
  void UnregisterAllAtBase(uintptr_t clientReference, bool keep = false, const std::string& clientName = "");

  // ---- delivering (the management side) ----
  void NotifyChange(const std::string& keyPath, const std::string& valueName, bool oldValueExists,
                    const CConfigurationValue& oldValue, const CConfigurationValue& newValue, bool deleted,
                    bool firstOfBatch, bool lastOfBatch);
  void NotifyStatus(const std::string& keyPath, const std::string& valueName, const CConfigurationValue& value);

  // ---- status subscriptions (the management side's remote clients) ----
  void RegisterStatus(const std::string& keyPath, const std::string& valueName, IPushService* subscriber,
                      uintptr_t clientReference);
  void UnregisterStatus(const std::string& keyPath, const std::string& valueName, uintptr_t clientReference);
  // A status key path as delivered: absolute as it stands, else (in kinds 0
  // and 2) below the base path; lower-cased.
  std::string AbsoluteStatusKeyPath(const std::string& keyPath) const;
  // Without a leading base path (kinds 0 and 2); lower-cased.
  std::string RelativeStatusKeyPath(const std::string& keyPath) const;

  // ---- for the management side ----
  // Every current registration again, on a connection that came up.
  void ResendRegistrations(uintptr_t connection);
  // The status registrations: filter 1 or 4 every key, 2 or 3 those below
  // `keyPrefix`, any other none.
  void ResendStatusRegistrations(uintptr_t connection, int32_t filterKind, const std::string& keyPrefix);
  // The subscribed keys in key order; the next is the first after `key`.
  bool GetFirstRegisteredKey(TConfigurationKey& key);
  bool GetNextRegisteredKey(TConfigurationKey& key);
  // Announcements that could not be sent.
  bool GetFirstPendingRegistration(std::string& keyPath, std::string& valueName, bool& unregister);
  bool GetNextPendingRegistration(std::string& keyPath, std::string& valueName, bool& unregister);
  void ClearPendingRegistrations();
  // The configuration cache (ConfigurationCache.h).
  bool GetFirstCachedValue(const std::string& clientName, std::string& keyPath, std::string& valueName,
                           CConfigurationValue& value, bool& deleted);
  bool GetNextCachedValue(std::string& keyPath, std::string& valueName, CConfigurationValue& value, bool& deleted);
  void RemoveCachedClient(const std::string& clientName);
  void SetValueOnManagementService(const std::string& keyPath, const std::string& valueName,
                                   const CConfigurationValue& value, ISetValueRequester* requester,
                                   uintptr_t cookie);

  // Releases every section and subscription (the configuration's stop);
  // subscribers are told nothing but ReleaseSection.
  void Shutdown();

  // Whether a key announcement goes to the management service.
  bool NeedsManagementRegistration(const std::string& resolvedKeyPath) const;

 private:
  struct SSectionEntry {
    bool changed = false;
    CConfigurationSection* oldSection = nullptr;
    CConfigurationSection* newSection = nullptr;
  };
  struct CKeyPathLess {
    bool operator()(const std::string& a, const std::string& b) const { return CompareKeyPaths(a, b) < 0; }
  };
  struct SRegistration {
    std::string keyPath;
    IPushService* valueSubscriber = nullptr;
    IPushServiceSet* setSubscriber = nullptr;
    std::map<std::string, SSectionEntry, CKeyPathLess> sections;
    bool ended = false;  // unregistered during a delivery; released after it
  };
  using CClients = std::map<uintptr_t, std::unique_ptr<SRegistration>>;
  using CKeySet = std::set<TConfigurationKey, CConfigurationKeyLess>;
  struct SStatusRegistration {
    std::string keyPath;
    IPushService* subscriber = nullptr;
  };

  CConfigurationStore& Store() const;
  bool PlainFormsOff() const;
  void AddRegistration(int32_t scope, const std::string& keyPath, const std::string& valueName,
                       IPushService* valueSubscriber, IPushServiceSet* setSubscriber, uintptr_t clientReference);
  void RemoveRegistration(int32_t scope, const std::string& keyPath, const std::string& valueName,
                          uintptr_t clientReference, bool removeFromClient);
  void RemoveKeyOfClient(const TConfigurationKey& key, uintptr_t clientReference, bool removeFromClient);
  void ForgetTouched(uintptr_t clientReference);
  void EndAll(int32_t scope, uintptr_t clientReference, bool keep, const std::string& clientName);
  void Announce(const TConfigurationKey& key, bool unregister);
  void AddPending(const TConfigurationKey& key, bool unregister);
  void ReleaseSections(uintptr_t clientReference, SRegistration& registration);
  void Retire(uintptr_t clientReference, std::unique_ptr<SRegistration> registration);
  void TouchSet(uintptr_t clientReference, SRegistration& registration, const std::string& valueKeyPath,
                const std::string& valueName, bool oldValueExists, const CConfigurationValue& oldValue,
                const CConfigurationValue& newValue, bool deleted);
  void FinishBatch();
  void FinishSection(uintptr_t clientReference, SRegistration& registration, const std::string& subKey,
                     SSectionEntry& entry);
  void EndDelivery();
  void SendStatusRegistration(IManagementRegistrations::EKind kind, const TConfigurationKey& key);

  CConfigurationStore* const store_;
  // Guarded by the framework lock.
  int32_t kind_ = 0;
  IManagementRegistrations* management_ = nullptr;
  CConfigurationCache cache_;
  std::map<TConfigurationKey, bool, CConfigurationKeyLess> pending_;
  std::optional<TConfigurationKey> pendingLast_;
  std::map<TConfigurationKey, CClients, CConfigurationKeyLess> byKey_;
  std::map<uintptr_t, CKeySet> byClient_;
  // The batch: what it touched, in client-reference order.
  std::set<std::pair<uintptr_t, SRegistration*>> touchedSetRegistrations_;
  std::map<uintptr_t, IPushServiceSet*> touchedSetSubscribers_;
  std::map<uintptr_t, IPushService*> touchedValueSubscribers_;
  std::map<TConfigurationKey, std::map<uintptr_t, SStatusRegistration>, CConfigurationKeyLess> statusByKey_;
  std::map<uintptr_t, CKeySet> statusByClient_;
  // Deliveries running (nested when a notification changes the configuration).
  int delivering_ = 0;
  std::vector<std::pair<uintptr_t, std::unique_ptr<SRegistration>>> retired_;
};

}  // namespace Zorv::Ng::Configuration
