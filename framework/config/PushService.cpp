#include "framework/config/PushService.h"

#include <algorithm>

#include "platform/Text.h"

namespace Zorv::Ng::Configuration {

CPushService& CPushService::GetInstance() {
  static CPushService service;
  return service;
}

void CPushService::Register(const std::string& keyPath, const std::string& valueName, IPushService* subscriber,
                            uintptr_t clientReference) {
  SRegistration registration;
  registration.keyPath = CConfigurationStore::ResolveKeyPath(keyPath);
  registration.valueName = Platform::ToLowerAscii(valueName);
  registration.valueSubscriber = subscriber;
  registration.clientReference = clientReference;
  std::lock_guard lock(mutex_);
  registrations_.push_back(std::move(registration));
}

void CPushService::RegisterKey(const std::string& keyPath, IPushServiceSet* subscriber, uintptr_t clientReference) {
  SRegistration registration;
  registration.keyPath = CConfigurationStore::ResolveKeyPath(keyPath);
  registration.setSubscriber = subscriber;
  registration.clientReference = clientReference;
  std::lock_guard lock(mutex_);
  registrations_.push_back(std::move(registration));
}

void CPushService::UnregisterAll(uintptr_t clientReference) {
  std::lock_guard lock(mutex_);
  std::erase_if(registrations_,
                [&](const SRegistration& registration) { return registration.clientReference == clientReference; });
}

std::vector<CPushService::SValueSubscription> CPushService::GetValueSubscriptions(
    const std::string& keyPath, const std::string& valueName) const {
  const std::string resolved = CConfigurationStore::ResolveKeyPath(keyPath);
  const std::string name = Platform::ToLowerAscii(valueName);
  std::vector<SValueSubscription> found;
  std::lock_guard lock(mutex_);
  for (const SRegistration& registration : registrations_) {
    if (registration.valueSubscriber == nullptr || registration.keyPath != resolved) continue;
    if (!registration.valueName.empty() && registration.valueName != name) continue;
    found.push_back({registration.valueSubscriber, registration.clientReference});
  }
  return found;
}

std::vector<CPushService::SKeySubscription> CPushService::GetKeySubscriptions(const std::string& keyPath) const {
  const std::string resolved = CConfigurationStore::ResolveKeyPath(keyPath);
  std::vector<SKeySubscription> found;
  std::lock_guard lock(mutex_);
  for (const SRegistration& registration : registrations_) {
    if (registration.setSubscriber != nullptr && registration.keyPath == resolved) {
      found.push_back({registration.setSubscriber, registration.clientReference});
    }
  }
  return found;
}

}  // namespace Zorv::Ng::Configuration
