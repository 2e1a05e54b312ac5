/*
 * Runs one lookup as a state machine: each DNS failure comes back to IDns_Failed, which asks the
 * next step, and the last one may lead to a web page that is read line by line. state_ records the
 * step in progress, so it decides both where a failure leads and what Cancel has to stop. Succeed
 * and Fail make the report and then delete the object, so no member may be touched after either of
 * them.
 */
#include "net/dns/DnsWrapper.h"

#include "framework/config/ConfigurationStore.h"
#include "framework/trace/Trace.h"
#include "net/dns/Dns.h"
#include "net/dns/DnsServiceTexts.h"
#include "net/web/WebRequest.h"

namespace Dns {

namespace {

namespace Framework = Zorv::Ng::Dns;
using Zorv::CWebRequest;

// A missing value, one of another type and an empty string all give the fallback, so an empty
// setting counts as an absent one.
std::string Setting(const char* value, const char* fallback) {
  Zorv::Ng::Configuration::CConfigurationValue read;
  if (Zorv::Ng::Configuration::CConfigurationStore::GetInstance().GetValue(kDnsSettingsKey, value, read) &&
      read.GetType() == Zorv::Ng::Configuration::CConfigurationValue::kTypeString && !read.GetString().empty()) {
    return read.GetString();
  }
  return fallback;
}

// The steps of the chain.
enum EState : uint32_t {
  // The numbers are the order of the chain: IDns_Failed moves on with state_ + 1, so renumbering
  // or inserting a step changes which fallback follows.
  kUdpAtSystem = 0,
  kUdpAtPublic = 1,
  kTcpAtSystem = 2,
  kTcpAtPublic = 3,
  kWebPage = 4,
};

}  // namespace

// Asks the store at each call, so a lookup already under way can take up a changed resolver at its
// next public step.
std::string PublicResolver() { return Setting(kPublicResolverValue, kDefaultPublicResolver); }
std::string WebDnsPage() { return Setting(kWebDnsPageValue, ""); }

namespace _Private {

// One lookup; guarded by the framework lock (every step starts and reports
// with it held). Releases itself after its report.
class CDnsWrapper final : public Framework::IDns, public Zorv::IWebRequestText {
 public:
  CDnsWrapper(const std::string& name, uint32_t kind, IDnsWrapper* requester, void* userData)
      : requester_(requester), kind_(kind), name_(name), userData_(userData) {}

  void Start() {
    ZORV_TRACE("Dns::_Private::CDnsWrapper::Start - %s, kind %u", name_.c_str(), kind_);
    if (kind_ == Framework::kTypeText) return Ask(kTcpAtSystem);
    Ask(kUdpAtSystem);
  }

  // Stops only the request in progress; DnsWrapper::Cancel deletes the object afterwards.
  void Cancel() {
    if (state_ == kWebPage) {
      if (session_) CWebRequest::GetInstance().Cancel(session_);
      session_ = nullptr;
    } else {
      Framework::CancelQuery(&reference_);
    }
  }

  void IDns_Success(uint32_t, uint32_t, const std::vector<std::string>& results) override {
    reference_ = 0;
    Succeed(results);
  }

  void IDns_Failed(uint32_t, uint32_t, const std::string& text, int32_t) override {
    // Cleared before the next Ask, because StartQuery writes the new query's reference into the
    // same field.
    reference_ = 0;
    ZORV_TRACE("Dns::_Private::CDnsWrapper::IDns_Failed - %s, step %u: %s", name_.c_str(), state_, text.c_str());
    switch (state_) {
      case kUdpAtSystem:
      case kUdpAtPublic:
      case kTcpAtSystem:
        // A failure at kUdpAtPublic (1), for example, asks kTcpAtSystem (2) with the same name and
        // kind.
        return Ask(state_ + 1);
      case kTcpAtPublic:
        // Other kinds end here, since IWebRequestText_Line collects nothing for them.
        if (kind_ == Framework::kTypeAddress || kind_ == Framework::kTypePointer) return AskWebPage(text);
        return Fail(text);
      default:
        return Fail(text);
    }
  }

  void IWebRequest_Failed(void*, CWebRequest::CWebRequestSession*, const std::string& reason) override {
    if (state_ != kWebPage) return;
    session_ = nullptr;
    Fail(reason);
  }

  void IWebRequestText_Line(void*, CWebRequest::CWebRequestSession*, const std::string& text) override {
    const Framework::SWebDnsLine line = Framework::ReadWebDnsLine(text);
    using EKind = Framework::SWebDnsLine::EKind;
    if (kind_ == Framework::kTypeAddress && line.kind == EKind::Address) {
      // Only what is an address is handed on as one.
      if (Framework::IsDottedAddress(line.value)) results_.push_back(line.value);
    } else if (kind_ == Framework::kTypePointer && line.kind == EKind::Name && !line.value.empty()) {
      results_.push_back(line.value);
    }
  }

  void IWebRequestText_Done(void*, CWebRequest::CWebRequestSession*) override {
    session_ = nullptr;
    // A page that loads but gives no usable line is a failure with its own text, not with the last
    // DNS reason.
    if (results_.empty()) return Fail(kTextNoWebAnswer);
    Succeed(results_);
  }

 private:
  void Ask(uint32_t state) {
    state_ = state;
    const uint32_t transport = state == kUdpAtSystem || state == kUdpAtPublic ? Framework::kTransportUdp
                                                                              : Framework::kTransportTcp;
    if (state == kUdpAtSystem || state == kTcpAtSystem) {
      Framework::StartQuery(transport, kind_, name_, this, 0, &reference_);
    } else {
      Framework::StartQuery(transport, kind_, name_, PublicResolver(), this, 0, &reference_);
    }
  }

  // Without a page the chain ends with the last DNS reason.
  void AskWebPage(const std::string& lastReason) {
    const std::string page = WebDnsPage();
    if (page.empty()) return Fail(lastReason);
    // Set before the request starts, so that Cancel and IWebRequest_Failed already take the web
    // branch for it.
    state_ = kWebPage;
    const std::string url = Framework::WebDnsUrl(page, name_);
    ZORV_TRACE("Dns::_Private::CDnsWrapper::AskWebPage - %s", url.c_str());
    if (!CWebRequest::GetInstance().RequestText(url.c_str(), this, userData_, session_)) {
      // A request that cannot even start reports the last DNS reason; one that fails later reports
      // its own through IWebRequest_Failed.
      session_ = nullptr;
      Fail(lastReason);
    }
  }

  void Succeed(const std::vector<std::string>& results) {
    requester_->IDnsWrapperSuccess(this, userData_, results);
    delete this;
  }
  void Fail(const std::string& reason) {
    requester_->IDnsWrapperFailed(this, userData_, reason);
    delete this;
  }

  IDnsWrapper* const requester_;
  uint32_t reference_ = 0;
  CWebRequest::CWebRequestSession* session_ = nullptr;
  const uint32_t kind_;
  const std::string name_;
  void* const userData_;
  uint32_t state_ = kUdpAtSystem;
  std::vector<std::string> results_;
};

}  // namespace _Private

namespace DnsWrapper {

void Start(const std::string& name, uint32_t kind, IDnsWrapper* requester, void* userData, DnsWrapperHandle& handle) {
  ZORV_TRACE_SCOPE();
  handle = new _Private::CDnsWrapper(name, kind, requester, userData);
  handle->Start();
}

void Cancel(DnsWrapperHandle& handle) {
  ZORV_TRACE_SCOPE();
  // A requester that clears its handle in the report can therefore call Cancel later without
  // checking whether the lookup is still running.
  if (!handle) return;
  handle->Cancel();
  delete handle;
  handle = nullptr;
}

}  // namespace DnsWrapper

}  // namespace Dns
