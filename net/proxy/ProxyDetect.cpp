#include "net/proxy/ProxyDetect.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <proxy.h>

#include <cctype>
#include <cstdarg>
#include <memory>
#include <set>
#include <string>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/Trace.h"
#include "net/proxy/ProxyText.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace _Private {

namespace {

constexpr const char* kThreadName = "ProxyDetect";

struct SFactoryDelete {
  void operator()(pxProxyFactory* factory) const { px_proxy_factory_free(factory); }
};
struct SProxiesDelete {
  void operator()(char** proxies) const { px_proxy_factory_free_proxies(proxies); }
};

}  // namespace

// One running detection; deletes itself after its report.
class CProxyDetectPriv {
 public:
  static bool Start(IProxyDetect* listener, uint32_t requesterData, CProxyDetectPriv** detector, const char* url);
  static void Cancel(CProxyDetectPriv* detector);
  static size_t LiveCount();

 private:
  CProxyDetectPriv(IProxyDetect* listener, uint32_t requesterData, std::string url);
  ~CProxyDetectPriv();
  static void DetectProxyFunction(void* argument);
  void Detect();
  // The proxy text libproxy gives for url_ (empty: a direct connection);
  // false when libproxy has no answer.
  bool AskLibproxy(std::string& proxyText);
  void Success(const sockaddr_in& address, const std::string& information);
  void Failed(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Cleanup();

  // Live detectors; guarded by the framework lock. Cancel looks its
  // detector up here, so that a late Cancel finds nothing to touch.
  static std::set<CProxyDetectPriv*>& Live();

  IProxyDetect* listener_;  // guarded by the framework lock
  const uint32_t requesterData_;
  const std::string url_;
};

std::set<CProxyDetectPriv*>& CProxyDetectPriv::Live() {
  static std::set<CProxyDetectPriv*> live;
  return live;
}

CProxyDetectPriv::CProxyDetectPriv(IProxyDetect* listener, uint32_t requesterData, std::string url)
    : listener_(listener), requesterData_(requesterData), url_(std::move(url)) {
  ZORV_TRACE("%s (%p)", "_Private::CProxyDetectPriv::CProxyDetectPriv", static_cast<void*>(this));
}

CProxyDetectPriv::~CProxyDetectPriv() {
  ZORV_TRACE("%s (%p)", "_Private::CProxyDetectPriv::~CProxyDetectPriv", static_cast<void*>(this));
}

bool CProxyDetectPriv::Start(IProxyDetect* listener, uint32_t requesterData, CProxyDetectPriv** detector,
                             const char* url) {
  ZORV_TRACE("%s", "_Private::CProxyDetectPriv::Start");
  Zorv::Ng::CFrameworkLock lock;
  auto* created = new CProxyDetectPriv(listener, requesterData, url ? url : "");
  Live().insert(created);
  if (detector) *detector = created;
  if (Zorv::Ng::CFrameworkThreadPool::GetInstance().StartThread(&DetectProxyFunction, created, "%s", kThreadName)) {
    return true;
  }
  Live().erase(created);
  delete created;
  if (detector) *detector = nullptr;
  return false;
}

void CProxyDetectPriv::Cancel(CProxyDetectPriv* detector) {
  ZORV_TRACE("%s", "_Private::CProxyDetectPriv::Cancel");
  Zorv::Ng::CFrameworkLock lock;
  if (Live().count(detector)) detector->listener_ = nullptr;
}

size_t CProxyDetectPriv::LiveCount() {
  Zorv::Ng::CFrameworkLock lock;
  return Live().size();
}

void CProxyDetectPriv::DetectProxyFunction(void* argument) { static_cast<CProxyDetectPriv*>(argument)->Detect(); }

bool CProxyDetectPriv::AskLibproxy(std::string& proxyText) {
  const std::unique_ptr<pxProxyFactory, SFactoryDelete> factory(px_proxy_factory_new());
  if (!factory) return false;
  const std::unique_ptr<char*, SProxiesDelete> proxies(px_proxy_factory_get_proxies(factory.get(), url_.c_str()));
  if (!proxies || !proxies.get()[0]) return false;
  // In libproxy's order of preference: the first HTTP proxy, unless a direct
  // connection comes first; other kinds of proxy cannot carry the link.
  for (char** entry = proxies.get(); *entry; ++entry) {
    const std::string text = Zorv::Platform::ToLowerAscii(*entry);
    if (text.rfind("direct://", 0) == 0) break;
    // libproxy hands on a variable's value as it is, also without a scheme.
    if (text.rfind("http://", 0) == 0 || text.find("://") == std::string::npos) {
      proxyText = *entry;
      break;
    }
  }
  return true;
}

void CProxyDetectPriv::Detect() {
  std::string proxyText;
  std::string information;
  if (AskLibproxy(proxyText)) {
    if (!proxyText.empty()) information = "Found proxy info in the system's proxy settings";
  } else {
    proxyText = Zorv::Net::Proxy::EnvironmentProxy(url_, &Zorv::Platform::GetEnv);
    if (!proxyText.empty()) information = "Found proxy info in the environment";
  }
  if (proxyText.empty()) return Failed("No proxies configured");

  std::string host;
  uint16_t port = 0;
  if (!Zorv::Net::Proxy::ExtractProxy(proxyText, host, port)) return Failed("Could not extract proxy (a)");

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (std::isalpha(static_cast<unsigned char>(host[0]))) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
      return Failed("Could not resolve proxyhostname [%s]", host.c_str());
    }
    address.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
  } else if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
    // Neither a name nor a dotted address: nothing to connect to.
    return Failed("Could not resolve proxyhostname [%s]", host.c_str());
  }
  Success(address, information);
}

void CProxyDetectPriv::Success(const sockaddr_in& address, const std::string& information) {
  ZORV_TRACE("%s (%p)", "_Private::CProxyDetectPriv::Success", static_cast<void*>(this));
  ZORV_TRACE("parameter:sDetectionInfo{%s}", information.c_str());
  Zorv::Ng::CFrameworkLock lock;
  if (listener_) listener_->IProxyDetectSuccess(this, requesterData_, &address);
  Cleanup();
  Live().erase(this);
  delete this;
}

void CProxyDetectPriv::Failed(const char* format, ...) {
  ZORV_TRACE("%s (%p)", "_Private::CProxyDetectPriv::Failed", static_cast<void*>(this));
  va_list args;
  va_start(args, format);
  const std::string text = Zorv::Platform::FormatV(format, args);
  va_end(args);
  Zorv::Ng::CFrameworkLock lock;
  if (listener_) listener_->IProxyDetectFailed(this, requesterData_, text.c_str());
  Cleanup();
  Live().erase(this);
  delete this;
}

// libproxy's objects are freed where they are used; nothing else is held.
void CProxyDetectPriv::Cleanup() {
  ZORV_TRACE("%s (%p)", "_Private::CProxyDetectPriv::Cleanup", static_cast<void*>(this));
}

}  // namespace _Private

bool CProxyDetect::Start(IProxyDetect* listener, uint32_t requesterData, _Private::CProxyDetectPriv** detector,
                         const char* url) {
  ZORV_TRACE("CProxyDetect::Start");
  return _Private::CProxyDetectPriv::Start(listener, requesterData, detector, url);
}

void CProxyDetect::Cancel(_Private::CProxyDetectPriv* detector) {
  ZORV_TRACE("CProxyDetect::Cancel");
  _Private::CProxyDetectPriv::Cancel(detector);
}

size_t CProxyDetect::RunningCount() { return _Private::CProxyDetectPriv::LiveCount(); }
