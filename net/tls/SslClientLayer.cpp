/*
 * Keeps a table of TLS client sessions by reference and routes each call to its session.
 * CreateInstance starts a session from the current shared context, enters it in the table and
 * sends the hello; Receive and Send then look it up, and DestroyInstance removes it. lock_ guards
 * only the table and the context pointer, and is released before a session runs, because a session
 * calls its owner, who may call back into this layer.
 */
#include "net/tls/SslClientLayer.h"

#include <mutex>

#include "framework/trace/Trace.h"
#include "net/tls/SslLayerInstance.h"

namespace Zorv::Ng::Connections::_Private::Ssl {

SslClientLayer& SslClientLayer::GetInstance() {
  // Never destroyed: links may still use it while the process ends.
  static SslClientLayer* layer = new SslClientLayer;
  return *layer;
}

SslClientLayer::SslClientLayer() : context_(std::make_shared<Platform::CTlsClientContext>()) {
  // A failure here is only traced: CreateInstance then refuses every link until Configure
  // succeeds.
  if (!context_->Init()) ZORV_TRACE("SslClientLayer::SslClientLayer - %s", context_->ErrorText().c_str());
}

SslClientLayer::~SslClientLayer() {
  for (auto& [reference, instance] : instances_) instance->Destroy();
}

bool SslClientLayer::Configure(const Platform::STlsClientSettings& settings) {
  auto context = std::make_shared<Platform::CTlsClientContext>();
  if (!context->Init(settings)) {
    ZORV_TRACE("SslClientLayer::Configure - %s", context->ErrorText().c_str());
    return false;
  }
  // Sessions already running keep what they were started with.
  std::lock_guard<Platform::CMutex> hold(lock_);
  // Swapped in only after a successful load, so a failed one leaves the earlier context in use.
  context_ = std::move(context);
  return true;
}

bool SslClientLayer::CreateInstance(uintptr_t ownerContext, ISsl* owner, bool useClientCertificate,
                                    const std::string& serverName, uint32_t protocolChoice, bool /*checkServer*/,
                                    uint32_t* reference, bool useFraming, const std::string& remoteAddress) {
  std::shared_ptr<Platform::CTlsClientContext> context;
  {
    std::lock_guard<Platform::CMutex> hold(lock_);
    context = context_;
  }
  if (!context->IsInitialised()) {
    ZORV_TRACE("SslClientLayer::CreateInstance - no TLS context");
    return false;
  }
  if (protocolChoice > 2) ZORV_TRACE("SslClientLayer::CreateInstance - protocol choice %u taken as 0", protocolChoice);
  const std::string& peer = serverName.empty() ? remoteAddress : serverName;
  auto* instance = new SslClientLayerInstance(owner, ownerContext, useFraming);
  if (!instance->Start(*context, peer, useClientCertificate)) {
    // Not in the table yet, so DestroyInstance would not find it.
    instance->Destroy();
    return false;
  }
  const uint32_t created = instance->Reference();
  {
    std::lock_guard<Platform::CMutex> hold(lock_);
    // Entered before the hello goes out, so that an owner called from ISslWrite can already use
    // the reference.
    instances_[created] = instance;
  }
  if (reference) *reference = created;
  if (!instance->SendHello()) {
    // Goes by reference, not pointer: if the owner already destroyed the instance during the
    // write, this finds nothing and returns.
    DestroyInstance(created);
    return false;
  }
  return true;
}

SslClientLayerInstance* SslClientLayer::Find(uint32_t reference) {
  std::lock_guard<Platform::CMutex> hold(lock_);
  const auto found = instances_.find(reference);
  // The pointer outlives lock_, so callers rely on the framework lock to keep the instance from
  // being destroyed by another thread meanwhile.
  return found == instances_.end() ? nullptr : found->second;
}

void SslClientLayer::DestroyInstance(uint32_t reference) {
  SslClientLayerInstance* instance = nullptr;
  {
    std::lock_guard<Platform::CMutex> hold(lock_);
    const auto found = instances_.find(reference);
    if (found == instances_.end()) return;
    instance = found->second;
    instances_.erase(found);
  }
  instance->Destroy();
}

bool SslClientLayer::Send(uint32_t reference, SConnectionError* error, const uint8_t* data, uint32_t length,
                          std::string* failureText) {
  SslClientLayerInstance* instance = Find(reference);
  if (!instance) {
    if (failureText) *failureText = "SslClientLayer::Send - unknown instance";
    return false;
  }
  return instance->Send(error, data, length, failureText);
}

void SslClientLayer::Receive(uint32_t reference, const uint8_t* data, uint32_t length) {
  if (SslClientLayerInstance* instance = Find(reference)) instance->Receive(data, length);
}

int SslClientLayer::InstanceCount() {
  std::lock_guard<Platform::CMutex> hold(lock_);
  return static_cast<int>(instances_.size());
}

}  // namespace Zorv::Ng::Connections::_Private::Ssl
