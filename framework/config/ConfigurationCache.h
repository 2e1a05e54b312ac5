// The configuration cache: for subscribers that went away, the keys they
// had subscribed and the latest change of each, so that the management side
// can hand a returning subscriber everything it missed.
//
// A subscriber leaves with the push service's UnregisterAll and its keep
// flag (PushService.h), which keeps each of its keys here under the
// subscriber's client name (AddCachedKey); from then on every change the
// push service delivers is recorded for the clients that keep its key
// (UpdateCachedValue), each key holding only its latest change, until the
// management side reads the client's changes (GetFirstCachedValue,
// GetNextCachedValue) and drops the client (RemoveCachedClient).
//
// Keys are taken as given (no lower-casing, no resolution) and ordered as
// the store orders them. Part of the push service, which guards it by the
// framework lock; one read walk at a time.
#pragma once

#include <map>
#include <set>
#include <string>

#include "framework/config/ConfigurationStore.h"
#include "framework/config/ConfigurationValue.h"

namespace Zorv::Ng::Configuration {

class CConfigurationCache {
 public:
  // The client keeps the key; a key it keeps already keeps its change.
  void AddCachedKey(const std::string& clientName, const std::string& keyPath, const std::string& valueName);
  // A change happened; recorded for every client that keeps the key.
  void UpdateCachedValue(const std::string& keyPath, const std::string& valueName, const CConfigurationValue& value,
                         bool deleted);
  // The client's kept keys in key order with their latest change (a key
  // never changed reads as a value of type none, not deleted); false for an
  // unknown client or at the end.
  bool GetFirstCachedValue(const std::string& clientName, std::string& keyPath, std::string& valueName,
                           CConfigurationValue& value, bool& deleted);
  bool GetNextCachedValue(std::string& keyPath, std::string& valueName, CConfigurationValue& value, bool& deleted);
  void RemoveCachedClient(const std::string& clientName);

 private:
  struct SCachedChange {
    bool deleted = false;
    CConfigurationValue value;
  };
  using CKeys = std::map<TConfigurationKey, SCachedChange, CConfigurationKeyLess>;

  bool Deliver(CKeys::const_iterator at, const CKeys& keys, std::string& keyPath, std::string& valueName,
               CConfigurationValue& value, bool& deleted);

  std::map<TConfigurationKey, std::set<std::string>, CConfigurationKeyLess> clientsByKey_;
  std::map<std::string, CKeys> keysByClient_;
  // The running read walk: its client and the key it delivered last.
  std::string readClient_;
  TConfigurationKey readLast_;
  bool reading_ = false;
};

}  // namespace Zorv::Ng::Configuration
