// The settings every web request of the process starts from: which
// certificates it trusts, how it reaches the user's proxy, how long it waits
// and how much of an answer it keeps in memory.
//
// The networking service fills them at start-up (and whenever the user's
// configuration changes); each request takes a copy when its worker starts,
// so a change applies to the requests started after it. Until proxy
// detection is wired in, a request leaves the proxy to libcurl's own reading
// of http_proxy, https_proxy and no_proxy.
//
// SetWebSettings and GetWebSettings are safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Zorv::Ng::Web {

// How one request reaches its server.
struct SWebProxy {
  enum class EMode {
    Environment,  // libcurl reads http_proxy, https_proxy and no_proxy
    Direct,       // no proxy, whatever the environment says
    Proxy,        // through `url`
  };
  EMode mode = EMode::Environment;
  // "http://host:port", "socks5h://host:port", ... (without credentials).
  std::string url;
  // Proxy authentication; empty user: none. Never traced or logged.
  std::string user;
  std::string password;
};

// Tells a request which proxy to take for its URL. Filled by proxy
// detection; called on the request's worker thread, without the framework
// lock, and it may block (detection may read a configuration script). The
// provider must outlive every request started while it is installed.
class IWebProxyProvider {
 public:
  virtual ~IWebProxyProvider() = default;
  virtual SWebProxy ProxyForUrl(const std::string& url) = 0;
};

struct SWebSettings {
  // A PEM file of the certificate authorities to trust in place of the
  // system's store; empty: the system's store.
  std::string caFile;
  // The proxy of every request when no provider is installed.
  SWebProxy proxy;
  // When set, asked for each request's proxy in place of `proxy`.
  IWebProxyProvider* proxyProvider = nullptr;
  // Time to get connected (proxy and TLS handshake included).
  uint32_t connectTimeoutMs = 60000;
  // A transfer that moves no byte for this long is given up.
  uint32_t stallTimeoutMs = 60000;
  // The longest answer a whole-body request (WebRequest::Start) keeps in
  // memory; a longer one fails without being read further.
  size_t maxBodyBytes = 16 * 1024 * 1024;
  // The longest line a text request delivers; a longer one fails the request.
  size_t maxLineBytes = 1024 * 1024;
};

void SetWebSettings(const SWebSettings& settings);
SWebSettings GetWebSettings();

}  // namespace Zorv::Ng::Web
