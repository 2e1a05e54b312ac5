// What proxy detection makes of the texts that name a proxy: the entry for
// secure web traffic out of a proxy list, the host and port out of an entry,
// and the proxy the environment variables name for a URL.
//
//   ExtractProxy("http=a:80;https=b:443", host, port)   -> "b", 443
//   ExtractProxy("http://user:pw@proxy:3128/", ...)     -> "proxy", 3128
//   EnvironmentProxy("https://x.example/", GetEnv)      -> https_proxy's value,
//                                                          unless no_proxy names x.example
//
// Plain functions without state; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Zorv::Net::Proxy {

// The host name or address and the port of the proxy that `proxyText`
// names: a proxy list ("http=a:80;https=b:443" — the https entry wins), a
// URL ("http://host:port/", with or without user information) or
// "host:port"; case does not matter. False when no host and port in 1 to
// 65535 can be read.
bool ExtractProxy(const std::string& proxyText, std::string& host, uint16_t& port);

// The host of a URL ("https://user@Host.Example:8443/x" -> "host.example").
std::string UrlHost(const std::string& url);

// True when `noProxy` (no_proxy's comma-separated list: "*", host names,
// ".domain" or "domain" for the domain and its subdomains) exempts `host`.
bool BypassesProxy(const std::string& host, const std::string& noProxy);

// The proxy that the environment names for `url`: https_proxy (or
// HTTPS_PROXY) for an https URL, then http_proxy (or HTTP_PROXY); empty when
// none is set or no_proxy (NO_PROXY) exempts the URL's host.
using GetEnvFunction = std::function<std::optional<std::string>(const std::string&)>;
std::string EnvironmentProxy(const std::string& url, const GetEnvFunction& getEnv);

}  // namespace Zorv::Net::Proxy
