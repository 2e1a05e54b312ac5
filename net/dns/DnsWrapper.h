// The DNS wrapper: resolves one name for one requester through a chain of
// fallbacks, for networks that block or break DNS:
//   0. framework DNS over UDP at the system's servers,
//   1. over UDP at the public resolver,
//   2. over TCP at the system's servers (the first step of a text lookup),
//   3. over TCP at the public resolver,
//   4. for addresses and reverse lookups only: the service's web DNS page.
// Each failure moves one step on; only the last step's reason reaches the
// requester. The WAN quality test finds its test servers through it.
//
//   Dns::DnsWrapperHandle handle_ = nullptr;
//   CFrameworkLock lock;
//   Dns::DnsWrapper::Start("ts.example.test", Zorv::Ng::Dns::kTypeAddress, this, userData, handle_);
//   ...  void IDnsWrapperSuccess(Dns::DnsWrapperHandle, void*, const std::vector<std::string>& results) override {
//          handle_ = nullptr;  // the wrapper is gone after the report
//        }
//
// Settings (key "Dns"): "PublicResolver", a dotted address (a public one by
// default); "WebDnsPage", the address of the web DNS page
// ("https://<the service's web host>/dnsserver.aspx"); without it the chain
// ends after the DNS steps. The page is asked as "<page>?dnsrequest=<name>"
// with the name percent-encoded; a page given without a scheme is asked
// over https, with the certificate checked as for every web request.
//
// Threading: Start and Cancel are called with the framework lock held; the
// report arrives on a framework thread holding it, never inside Start.
// Cancel must not be called from inside the wrapper's own report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Dns {

namespace _Private {
class CDnsWrapper;
}
using DnsWrapperHandle = _Private::CDnsWrapper*;

class IDnsWrapper {
 public:
  // One string per answer: a dotted address, a name or a text, by kind.
  virtual void IDnsWrapperSuccess(DnsWrapperHandle wrapper, void* userData,
                                  const std::vector<std::string>& results) = 0;
  virtual void IDnsWrapperFailed(DnsWrapperHandle wrapper, void* userData, const std::string& reason) = 0;

 protected:
  ~IDnsWrapper() = default;
};

inline constexpr const char* kDnsSettingsKey = "Dns";
inline constexpr const char* kPublicResolverValue = "PublicResolver";
inline constexpr const char* kWebDnsPageValue = "WebDnsPage";
inline constexpr const char* kDefaultPublicResolver = "8.8.8.8";
// A web page that answered without a line of the kind asked for.
inline constexpr const char* kTextNoWebAnswer = "The web DNS page holds no answer";

namespace DnsWrapper {
// `kind` is a record type of the framework DNS (Zorv::Ng::Dns::kType...).
// Writes the wrapper to `handle`, then starts the first step.
void Start(const std::string& name, uint32_t kind, IDnsWrapper* requester, void* userData, DnsWrapperHandle& handle);
// Stops the step in progress and releases the wrapper without a report;
// `handle` becomes null.
void Cancel(DnsWrapperHandle& handle);
}  // namespace DnsWrapper

// The settings as the next lookup will take them.
std::string PublicResolver();
std::string WebDnsPage();

}  // namespace Dns
