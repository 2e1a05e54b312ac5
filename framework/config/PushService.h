// The push service: subscriptions of framework parts to configuration keys,
// so that a change of the configuration reaches the parts that follow it.
//
// A subscriber follows one value (Register with an IPushService) or a key and
// its direct subkeys as configuration sections (RegisterKey with an
// IPushServiceSet, which creates and releases the sections of its own
// settings class). The subscriber names itself by a client reference of its
// own choice, handed back first in every notification; UnregisterAll ends
// all its subscriptions. Whoever changes the configuration hands the change
// to the subscribers it finds with GetValueSubscriptions and
// GetKeySubscriptions.
//
// Key paths are kept resolved (CConfigurationStore::ResolveKeyPath), value
// names lower-cased. Safe from any thread (its own lock); notifications are
// made by the caller, never under that lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/config/ConfigurationSection.h"
#include "framework/config/ConfigurationStore.h"

namespace Zorv::Ng::Configuration {

// Follows single values.
class IPushService {
 public:
  // One value was set or deleted.
  virtual void OnValueChanged(uintptr_t clientReference, const std::string& keyPath, const std::string& valueName,
                              const CConfigurationValue& value, bool deleted) = 0;
  // The batch of changes that touched this subscriber is complete.
  virtual void OnChangesComplete(uintptr_t clientReference) = 0;

 protected:
  ~IPushService() = default;
};

// Follows a key and its direct subkeys as sections.
class IPushServiceSet {
 public:
  // A new, empty section of the subscriber's settings class.
  virtual CConfigurationSection* CreateSection(uintptr_t clientReference, const std::string& keyPath) = 0;
  // A subkey was created (no old section) or changed.
  virtual void IPushServiceSetChange(uintptr_t clientReference, const std::string& keyPath,
                                     const CConfigurationSection* oldSection,
                                     const CConfigurationSection& newSection) = 0;
  // A subkey stopped being complete (its values were deleted).
  virtual void IPushServiceSetDelete(uintptr_t clientReference, const std::string& keyPath,
                                     const CConfigurationSection& oldSection) = 0;
  virtual void OnSetChangesComplete(uintptr_t clientReference) = 0;
  // A section made by CreateSection is no longer needed.
  virtual void ReleaseSection(uintptr_t clientReference, const std::string& keyPath,
                              CConfigurationSection* section) = 0;

 protected:
  ~IPushServiceSet() = default;
};

class CPushService {
 public:
  static CPushService& GetInstance();

  struct SValueSubscription {
    IPushService* subscriber = nullptr;
    uintptr_t clientReference = 0;
  };
  struct SKeySubscription {
    IPushServiceSet* subscriber = nullptr;
    uintptr_t clientReference = 0;
  };

  // Follows one value; an empty value name follows every value of the key.
  void Register(const std::string& keyPath, const std::string& valueName, IPushService* subscriber,
                uintptr_t clientReference);
  void RegisterKey(const std::string& keyPath, IPushServiceSet* subscriber, uintptr_t clientReference);
  void UnregisterAll(uintptr_t clientReference);

  // The subscribers of one value (and of its whole key), and of one key.
  std::vector<SValueSubscription> GetValueSubscriptions(const std::string& keyPath,
                                                        const std::string& valueName) const;
  std::vector<SKeySubscription> GetKeySubscriptions(const std::string& keyPath) const;

 private:
  struct SRegistration {
    std::string keyPath;    // resolved
    std::string valueName;  // lower-cased; empty for a whole key
    IPushService* valueSubscriber = nullptr;
    IPushServiceSet* setSubscriber = nullptr;
    uintptr_t clientReference = 0;
  };

  mutable std::mutex mutex_;  // guards registrations_
  std::vector<SRegistration> registrations_;
};

}  // namespace Zorv::Ng::Configuration
