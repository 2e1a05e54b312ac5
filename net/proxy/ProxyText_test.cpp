#include "net/proxy/ProxyText.h"

#include <gtest/gtest.h>

#include <map>

namespace Zorv::Net::Proxy {
namespace {

TEST(ProxyText, ExtractsHostAndPort) {
  const struct {
    const char* text;
    const char* host;  // nullptr: nothing to extract
    uint16_t port;
  } cases[] = {
      {"proxy.example:8080", "proxy.example", 8080},
      {"http=a:80;https=b:443", "b", 443},
      {"http=a:80", "a", 80},
      {"http://a:3128", "a", 3128},
      {"HTTP://Proxy.Example:3128/", "proxy.example", 3128},
      {"http://user:pass@10.0.0.1:8080/", "10.0.0.1", 8080},
      {"10.1.2.3:8080 10.1.2.4:8081", "10.1.2.3", 8080},
      {"proxy.example", nullptr, 0},
      {"proxy.example:", nullptr, 0},
      {":8080", nullptr, 0},
      {"proxy.example:0", nullptr, 0},
      {"proxy.example:65536", nullptr, 0},
      {"proxy.example:99999999999", nullptr, 0},
      {"", nullptr, 0},
  };
  for (const auto& c : cases) {
    std::string host;
    uint16_t port = 0;
    EXPECT_EQ(ExtractProxy(c.text, host, port), c.host != nullptr) << c.text;
    if (!c.host) continue;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

TEST(ProxyText, EnvironmentVariablesForAUrl) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Env env;
    const char* url;
    const char* proxy;
  } cases[] = {
      {"nothing set", {}, "https://s.example/", ""},
      {"https first", {{"https_proxy", "h:1"}, {"http_proxy", "p:2"}}, "https://s.example/", "h:1"},
      {"http for http", {{"https_proxy", "h:1"}, {"http_proxy", "p:2"}}, "http://s.example/", "p:2"},
      {"http when no https", {{"HTTP_PROXY", "p:2"}}, "https://s.example/", "p:2"},
      {"upper case", {{"HTTPS_PROXY", "h:1"}}, "https://s.example/", "h:1"},
      {"blank ignored", {{"https_proxy", " "}, {"http_proxy", "p:2"}}, "https://s.example/", "p:2"},
      {"exempt host", {{"https_proxy", "h:1"}, {"no_proxy", "other, s.example"}}, "https://S.example:8443/", ""},
      {"exempt domain", {{"https_proxy", "h:1"}, {"NO_PROXY", ".example"}}, "https://s.example/", ""},
      {"exempt all", {{"https_proxy", "h:1"}, {"no_proxy", "*"}}, "https://s.example/", ""},
      {"suffix is not a domain", {{"https_proxy", "h:1"}, {"no_proxy", "example"}}, "https://s.myexample/", "h:1"},
      {"user in url", {{"https_proxy", "h:1"}, {"no_proxy", "s.example"}}, "https://u:p@s.example/x", ""},
  };
  for (const auto& c : cases) {
    const auto getEnv = [&](const std::string& name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(EnvironmentProxy(c.url, getEnv), c.proxy) << c.name;
  }
}

}  // namespace
}  // namespace Zorv::Net::Proxy
