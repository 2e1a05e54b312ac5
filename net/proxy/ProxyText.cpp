#include "net/proxy/ProxyText.h"

#include <cctype>

#include "platform/Text.h"

namespace Zorv::Net::Proxy {

namespace {

// What follows the first occurrence of `marker`, or the text itself.
std::string After(const std::string& text, const std::string& marker) {
  const size_t at = text.find(marker);
  return at == std::string::npos ? text : text.substr(at + marker.size());
}

std::optional<std::string> FirstSet(const GetEnvFunction& getEnv, const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    std::optional<std::string> value = getEnv(name);
    if (value && !Platform::TrimBlanks(*value).empty()) return Platform::TrimBlanks(*value);
  }
  return std::nullopt;
}

}  // namespace

bool ExtractProxy(const std::string& proxyText, std::string& host, uint16_t& port) {
  std::string entry = Platform::ToLowerAscii(proxyText);
  // A list names a proxy per scheme: secure web traffic is what is tunnelled.
  if (entry.find("https=") != std::string::npos) {
    entry = After(entry, "https=");
  } else if (entry.find("http=") != std::string::npos) {
    entry = After(entry, "http=");
  }
  entry = After(entry, "http://");
  entry = entry.substr(0, entry.find_first_of("; \t/"));
  // User information ("user:password@") is not part of the address.
  const size_t at = entry.rfind('@');
  if (at != std::string::npos) entry = entry.substr(at + 1);

  const size_t colon = entry.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  uint32_t value = 0;
  size_t digits = 0;
  for (size_t i = colon + 1; i < entry.size() && std::isdigit(static_cast<unsigned char>(entry[i])); ++i) {
    value = value * 10 + static_cast<uint32_t>(entry[i] - '0');
    if (value > 0xffff) return false;
    ++digits;
  }
  if (digits == 0 || value == 0) return false;
  host = entry.substr(0, colon);
  port = static_cast<uint16_t>(value);
  return true;
}

std::string UrlHost(const std::string& url) {
  std::string rest = After(url, "://");
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') return Platform::ToLowerAscii(rest.substr(1, rest.find(']') - 1));
  return Platform::ToLowerAscii(rest.substr(0, rest.find(':')));
}

bool BypassesProxy(const std::string& host, const std::string& noProxy) {
  size_t start = 0;
  while (start <= noProxy.size()) {
    const size_t comma = std::min(noProxy.find(',', start), noProxy.size());
    std::string entry = Platform::ToLowerAscii(Platform::TrimBlanks(noProxy.substr(start, comma - start)));
    start = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;
    if (entry[0] == '.') entry.erase(0, 1);
    entry = entry.substr(0, entry.find(':'));
    if (host == entry) return true;
    if (host.size() > entry.size() && host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
        host[host.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string EnvironmentProxy(const std::string& url, const GetEnvFunction& getEnv) {
  const std::optional<std::string> noProxy = FirstSet(getEnv, "no_proxy", "NO_PROXY");
  if (noProxy && BypassesProxy(UrlHost(url), *noProxy)) return {};
  if (Platform::ToLowerAscii(url).rfind("https:", 0) == 0) {
    if (auto secure = FirstSet(getEnv, "https_proxy", "HTTPS_PROXY")) return *secure;
  }
  return FirstSet(getEnv, "http_proxy", "HTTP_PROXY").value_or("");
}

}  // namespace Zorv::Net::Proxy
