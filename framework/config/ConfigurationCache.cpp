/*
 * Remembers for each absent client which keys it keeps and the latest change of each. The relation
 * is held twice, from key to clients for recording a change and from client to keys for reading,
 * and adding or removing has to alter both maps together. Reading is a walk whose position lives
 * in the object, so starting a second walk abandons the first.
 */
#include "framework/config/ConfigurationCache.h"

namespace Zorv::Ng::Configuration {

void CConfigurationCache::AddCachedKey(const std::string& clientName, const std::string& keyPath,
                                       const std::string& valueName) {
  const TConfigurationKey key{keyPath, valueName};
  clientsByKey_[key].insert(clientName);
  // try_emplace leaves an existing entry as it is, so keeping a key twice does not lose the change
  // already recorded for it.
  keysByClient_[clientName].try_emplace(key);
}

void CConfigurationCache::UpdateCachedValue(const std::string& keyPath, const std::string& valueName,
                                            const CConfigurationValue& value, bool deleted) {
  const TConfigurationKey key{keyPath, valueName};
  const auto clients = clientsByKey_.find(key);
  if (clients == clientsByKey_.end()) return;
  for (const std::string& client : clients->second) {
    const auto keys = keysByClient_.find(client);
    if (keys == keysByClient_.end()) continue;
    const auto change = keys->second.find(key);
    // The whole entry is replaced: a value set after a deletion also clears the deleted mark.
    if (change != keys->second.end()) change->second = SCachedChange{deleted, value};
  }
}

bool CConfigurationCache::Deliver(CKeys::const_iterator at, const CKeys& keys, std::string& keyPath,
                                  std::string& valueName, CConfigurationValue& value, bool& deleted) {
  if (at == keys.end()) {
    reading_ = false;
    return false;
  }
  // The walk remembers the key rather than an iterator, so it survives entries being added or the
  // client being removed between two calls.
  readLast_ = at->first;
  keyPath = at->first.keyPath;
  valueName = at->first.valueName;
  value = at->second.value;
  deleted = at->second.deleted;
  return true;
}

bool CConfigurationCache::GetFirstCachedValue(const std::string& clientName, std::string& keyPath,
                                              std::string& valueName, CConfigurationValue& value, bool& deleted) {
  // Ends any earlier walk first, so that after an unknown client GetNextCachedValue returns false
  // instead of continuing the old one.
  reading_ = false;
  const auto keys = keysByClient_.find(clientName);
  if (keys == keysByClient_.end()) return false;
  readClient_ = clientName;
  reading_ = true;
  return Deliver(keys->second.begin(), keys->second, keyPath, valueName, value, deleted);
}

bool CConfigurationCache::GetNextCachedValue(std::string& keyPath, std::string& valueName,
                                             CConfigurationValue& value, bool& deleted) {
  if (!reading_) return false;
  const auto keys = keysByClient_.find(readClient_);
  if (keys == keysByClient_.end()) {
    reading_ = false;
    return false;
  }
  // Continues at the first key greater than the last one delivered: with keys a, b, c and b
  // delivered last, it finds c. A key added behind that position is not seen in this walk.
  return Deliver(keys->second.upper_bound(readLast_), keys->second, keyPath, valueName, value, deleted);
}

void CConfigurationCache::RemoveCachedClient(const std::string& clientName) {
  const auto keys = keysByClient_.find(clientName);
  if (keys == keysByClient_.end()) return;
  for (const auto& [key, change] : keys->second) {
    const auto clients = clientsByKey_.find(key);
    if (clients == clientsByKey_.end()) continue;
    clients->second.erase(clientName);
    // Empty sets are dropped, so the map holds no keys that nobody keeps and UpdateCachedValue
    // returns early for them.
    if (clients->second.empty()) clientsByKey_.erase(clients);
  }
  keysByClient_.erase(keys);
  if (readClient_ == clientName) reading_ = false;
}

}  // namespace Zorv::Ng::Configuration
