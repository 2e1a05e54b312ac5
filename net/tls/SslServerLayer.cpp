#include "net/tls/SslServerLayer.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "net/tls/SslLayerInstance.h"

namespace Zorv::Ng::Connections::_Private::Ssl {

SslServerLayer& SslServerLayer::GetInstance() {
  // Never destroyed: links may still use it while the process ends.
  static SslServerLayer* layer = new SslServerLayer;
  return *layer;
}

SslServerLayer::SslServerLayer(TimersV2::Timers* timers)
    : timers_(timers ? *timers : TimersV2::_Private::TimersImplementation::GetInstance()) {}

SslServerLayer::~SslServerLayer() {
  CFrameworkLock lock;
  for (auto& [reference, instance] : instances_) instance->Destroy();
}

void SslServerLayer::Configure(const Platform::STlsServerSettings& defaults) {
  CFrameworkLock lock;
  defaults_ = defaults;
}

bool SslServerLayer::Init(const std::string& certificate, bool verifyOwnCertificate) {
  Platform::STlsServerSettings settings;
  {
    CFrameworkLock lock;
    settings = defaults_;
  }
  settings.certificate.certificateFile = certificate;
  return Init(settings, verifyOwnCertificate);
}

bool SslServerLayer::Init(const Platform::STlsServerSettings& settings, bool verifyOwnCertificate) {
  auto context = std::make_unique<Platform::CTlsServerContext>();
  bool ok = context->Init(settings);
  if (ok && verifyOwnCertificate) ok = context->VerifyOwnCertificate();
  CFrameworkLock lock;
  if (!ok) {
    ZORV_TRACE("SslServerLayer::Init - %s", context->ErrorText().c_str());
    context_.reset();
    return false;
  }
  ZORV_TRACE("SslServerLayer::Init - certificate %s", context->Subject().c_str());
  context_ = std::move(context);
  return true;
}

void SslServerLayer::Release() {
  CFrameworkLock lock;
  context_.reset();
}

bool SslServerLayer::CreateInstance(uintptr_t ownerContext, ISsl* owner, uint32_t* reference, bool useFraming) {
  CFrameworkLock lock;
  if (!context_) {
    ZORV_TRACE("SslServerLayer::CreateInstance - no server certificate");
    return false;
  }
  auto* instance = new SslServerLayerInstance(owner, ownerContext, useFraming, timers_);
  if (!instance->Start(*context_)) {
    instance->Destroy();
    return false;
  }
  instances_[instance->Reference()] = instance;
  if (reference) *reference = instance->Reference();
  return true;
}

SslServerLayerInstance* SslServerLayer::Find(uint32_t reference) {
  const auto found = instances_.find(reference);
  return found == instances_.end() ? nullptr : found->second;
}

void SslServerLayer::DestroyInstance(uint32_t reference) {
  CFrameworkLock lock;
  SslServerLayerInstance* instance = Find(reference);
  if (!instance) return;
  instances_.erase(reference);
  instance->Destroy();
}

bool SslServerLayer::Send(uint32_t reference, SConnectionError* error, const uint8_t* data, uint32_t length,
                          std::string* failureText) {
  CFrameworkLock lock;
  SslServerLayerInstance* instance = Find(reference);
  if (!instance) {
    if (failureText) *failureText = "SslServerLayer::Send - unknown instance";
    return false;
  }
  return instance->Send(error, data, length, failureText);
}

void SslServerLayer::Receive(uint32_t reference, const uint8_t* data, uint32_t length) {
  CFrameworkLock lock;
  if (SslServerLayerInstance* instance = Find(reference)) instance->Receive(data, length);
}

int SslServerLayer::InstanceCount() {
  CFrameworkLock lock;
  return static_cast<int>(instances_.size());
}

}  // namespace Zorv::Ng::Connections::_Private::Ssl
