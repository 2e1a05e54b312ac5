/*
 * Finds replacement proxy addresses from three kinds of source: a stored list, DNS answers and
 * downloaded documents. The owner calls Start; an address comes back at once or, after an
 * asynchronous lookup or download, through the result interface, and a further Start moves on to
 * the next candidate. The DNS and web retrievers try their remaining entries by themselves and
 * report failure only when none is left. They pass themselves as callback to the adaptor, so their
 * destructors cancel what still runs. Since a result call may delete the retriever, it comes last
 * in each path.
 */
#include "vtp/EmergencyProxyAddressRetrievers.h"

#include <arpa/inet.h>

#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "vtp/Descramble.h"
#include "vtp/EmergencyRetrieverData.h"
#include "vtp/ProxyDocumentParsers.h"
#include "vtp/ProxyStatistics.h"

namespace Vtp::AddressRetriever {

namespace {

// Reads four bytes without a check; the callers make sure of the length.
std::string DottedAddress(const std::vector<uint8_t>& bytes) {
  return Zorv::Platform::Format("%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
}

CAddressRetrieverStatistics& Statistics() { return CAddressRetrieverStatistics::GetInstance(); }

}  // namespace

SProxyAddress SplitProxyText(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return {text, ""};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

// ---- Fixed

VtpEmergencyProxyAddressRetrieverFixed::VtpEmergencyProxyAddressRetrieverFixed(
    IVtpEmergencyProxyAddressRetrieverResult* result)
    : VtpEmergencyProxyAddressRetriever(result) {
  // The settings are read here once; a later change to them reaches only a retriever made
  // afterwards.
  CreateProxyList();
}

// Pairs address i with name i modulo the number of names: with the names a and b, three addresses
// get a, b, a. An address that is skipped still uses up its turn, because i counts the stored
// entries and not those in list_.
void VtpEmergencyProxyAddressRetrieverFixed::CreateProxyList() {
  const std::vector<std::vector<uint8_t>> addresses = ScrambledValues(kFixedAddressesValue);
  const std::vector<std::vector<uint8_t>> names = ScrambledValues(kFixedServiceNamesValue);
  for (size_t i = 0; i < addresses.size(); ++i) {
    const std::vector<uint8_t> bytes =
        Descramble(kHostKey, addresses[i].data(), addresses[i].size(), true, false);
    // With fillers on, five stored bytes yield the four needed. The test must stay ahead of
    // DottedAddress, which reads all four.
    if (bytes.size() != 4) continue;  // not an address
    list_.push_back({DottedAddress(bytes), names.empty() ? "" : DescrambleText(kHostKey, names[i % names.size()])});
  }
}

// Walks the list one entry per call. After the last entry one call answers kNothing and rewinds,
// so the call after that hands out the first entry again. The caller's texts are written only with
// kAddressAvailable.
int32_t VtpEmergencyProxyAddressRetrieverFixed::Start(std::string& address, std::string& serviceName, uint32_t&) {
  ZORV_TRACE("%s", "Vtp::AddressRetriever::VtpEmergencyProxyAddressRetrieverFixed::Start");
  if (list_.empty()) {
    ZORV_TRACE("The proxylist is empty:%d", 0);
    return kNothing;
  }
  if (position_ < list_.size()) {
    address = list_[position_].address;
    serviceName = list_[position_].serviceName;
    ZORV_TRACE("Selected Emergency Proxy [%s] with servicename [%s]", address.c_str(), serviceName.c_str());
    ++position_;
    return kAddressAvailable;
  }
  ZORV_TRACE("We are at the end of the emergency proxylist and none of them appears working:%u",
             static_cast<unsigned>(list_.size()));
  position_ = 0;
  return kNothing;
}

// ---- Dns

VtpEmergencyProxyAddressRetrieverDns::VtpEmergencyProxyAddressRetrieverDns(
    IVtpEmergencyProxyAddressRetrieverResult* result, IOs_Dns* dns)
    : VtpEmergencyProxyAddressRetriever(result), dns_(dns), hostNames_(ScrambledValues(kDnsHostNamesValue)) {}

VtpEmergencyProxyAddressRetrieverDns::~VtpEmergencyProxyAddressRetrieverDns() {
  // The adaptor holds this object as its callback, so a lookup must not outlive it.
  if (queryRunning_ && dns_ != nullptr) dns_->IOs_Dns_Cancel(query_);
}

// position_ stays on the name handed out last, and firstUse_ keeps the first call from stepping
// past entry 0. With four names the calls give 0, 1, 2, 3 and then false; position_ rests at 4, so
// further calls fail as well and the list does not start over.
bool VtpEmergencyProxyAddressRetrieverDns::tryGetDomainName(std::string& hostName) {
  if (firstUse_) {
    firstUse_ = false;
    position_ = 0;
  } else if (position_ < hostNames_.size()) {
    ++position_;
  }
  if (position_ >= hostNames_.size()) return false;
  hostName = DescrambleText(kHostKey, hostNames_[position_]);
  return true;
}

// Moves past names whose lookup cannot be started, recording each, until one runs or none is left.
// A missing adaptor counts as a refusal for every name.
bool VtpEmergencyProxyAddressRetrieverDns::StartDnsQueryForRemainingHostNames() {
  std::string hostName;
  while (tryGetDomainName(hostName)) {
    // Kept for the result callbacks, which need the name for their statistics.
    hostName_ = hostName;
    if (dns_ != nullptr && dns_->IOs_Dns_Start(0, query_, hostName, this)) {
      queryRunning_ = true;
      return true;
    }
    Statistics().ReportFailed(kEmergencyDns, hostName, "Unable to start the dns query");
  }
  queryRunning_ = false;
  return false;
}

int32_t VtpEmergencyProxyAddressRetrieverDns::Start(std::string&, std::string&, uint32_t&) {
  ZORV_TRACE("%s", "Vtp::AddressRetriever::VtpEmergencyProxyAddressRetrieverDns::Start");
  // Called again after a success, this goes on with the name after the one that gave the address.
  return StartDnsQueryForRemainingHostNames() ? kSearching : kNothing;
}

void VtpEmergencyProxyAddressRetrieverDns::IDnsResultSuccess(uintptr_t, uintptr_t,
                                                            const std::vector<std::string>& addresses) {
  ZORV_TRACE("%s", "Vtp::AddressRetriever::VtpEmergencyProxyAddressRetrieverDns::IDnsResultSuccess");
  // The lookup is over; were the flag left set, the destructor would cancel a finished query.
  queryRunning_ = false;
  in_addr parsed{};
  // Only the first address counts, and it must be dotted IPv4: inet_pton answers 1 for nothing
  // else.
  if (addresses.empty() || inet_pton(AF_INET, addresses.front().c_str(), &parsed) != 1) {
    Statistics().ReportFailed(kEmergencyDns, hostName_, "no proper result received");
    dnsFailed();
    return;
  }
  // In network order the first byte is the first number of the dotted text, so no swapping is
  // needed on any machine.
  const auto* bytes = reinterpret_cast<const uint8_t*>(&parsed.s_addr);  // network order
  // An IPv4 answer has room for just four bytes, so here all of them are data and fillers are off.
  const std::string address = DottedAddress(Descramble(kHostKey, bytes, 4, false, false));
  // Recorded before the result call, after which this object and hostName_ may be gone.
  Statistics().ReportSuccess(kEmergencyDns, hostName_);
  Result()->IVtpEmergencyProxyAddressRetrieverResultSuccess(address, "");
}

void VtpEmergencyProxyAddressRetrieverDns::IDnsResultFailed(uintptr_t, uintptr_t) {
  ZORV_TRACE("%s", "Vtp::AddressRetriever::VtpEmergencyProxyAddressRetrieverDns::IDnsResultFailed");
  // Must come before dnsFailed, which puts the next name into hostName_.
  Statistics().ReportFailed(kEmergencyDns, hostName_, "the dns request failed");
  queryRunning_ = false;
  dnsFailed();
}

// The failure of a single name appears only in the statistics; the owner hears of it when no
// further lookup could be started.
void VtpEmergencyProxyAddressRetrieverDns::dnsFailed() {
  // The result interface may delete this retriever: it is the last step.
  if (!StartDnsQueryForRemainingHostNames()) Result()->IVtpEmergencyProxyAddressRetrieverResultFailed();
}

// ---- Web documents

CWebRequestRetrieverBase::CWebRequestRetrieverBase(int32_t kind, const char* name,
                                                   IVtpEmergencyProxyAddressRetrieverResult* result,
                                                   IOs_WebRequest* webRequest, const Parsers::CParser& parser,
                                                   const char* linksValue, const char* linkKey)
    : VtpEmergencyProxyAddressRetriever(result), kind_(kind), name_(name), webRequest_(webRequest), parser_(parser) {
  for (const std::vector<uint8_t>& link : ScrambledValues(linksValue)) {
    std::string url = DescrambleText(linkKey, link);
    // A link listed twice is queued once. The set receives a copy, so the text can then be moved
    // into the queue.
    if (seen_.insert(url).second) urls_.push_back(std::move(url));
  }
}

CWebRequestRetrieverBase::~CWebRequestRetrieverBase() {
  // A request_ of 0 means that no download is running.
  if (request_ != 0 && webRequest_ != nullptr) webRequest_->IOs_WebRequest_CancelWebRequest(request_);
}

// Hands out the proxies in the order the documents listed them; when there are none the argument
// is left alone.
bool CWebRequestRetrieverBase::GetRetrievedProxy(SProxyAddress& proxy) {
  if (proxies_.empty()) return false;
  proxy = std::move(proxies_.front());
  proxies_.pop_front();
  return true;
}

// Starts one download, passing over links that the adaptor refuses. False means that the queue is
// used up or the cap is reached.
bool CWebRequestRetrieverBase::StartNextWebRequest() {
  while (!urls_.empty()) {
    if (fetched_ >= kMaxDocuments) {
      ZORV_TRACE("Vtp::AddressRetriever::%s - %zu documents fetched, %zu links left out", name_, fetched_,
                 urls_.size());
      // Dropping the rest makes the next call end at once, without tracing the same links again.
      urls_.clear();
      return false;
    }
    url_ = std::move(urls_.front());
    urls_.pop_front();
    // Counted before the attempt, so refused links use up the cap too.
    ++fetched_;
    uintptr_t handle = 0;
    if (webRequest_ != nullptr && webRequest_->IOs_WebRequest_StartWebRequest(0, this, url_, handle)) {
      request_ = handle;
      return true;
    }
    Statistics().ReportFailed(kind_, url_, "Unable to start the webrequest");
  }
  return false;
}

int32_t CWebRequestRetrieverBase::Start(std::string& address, std::string& serviceName, uint32_t&) {
  ZORV_TRACE("Vtp::AddressRetriever::%s::Start", name_);
  SProxyAddress proxy;
  // Proxies left over from an earlier document go first; a new download starts only when they are
  // used up.
  if (GetRetrievedProxy(proxy)) {
    address = proxy.address;
    serviceName = proxy.serviceName;
    return kAddressAvailable;
  }
  return StartNextWebRequest() ? kSearching : kNothing;
}

// Takes in one finished download and then either passes on a proxy, starts the next download or
// reports the failure. The checks on the outcome only record what was wrong and do not return: the
// parser runs in every case, so one download can leave two records. A 404 page that still lists a
// proxy is recorded as a failure and then as a success.
void CWebRequestRetrieverBase::IOs_WebRequestResult(uintptr_t, uintptr_t, bool success, int32_t statusCode,
                                                    const uint8_t* data, uint32_t size, const std::string&) {
  ZORV_TRACE("HTTP Result: %d", statusCode);
  ZORV_TRACE("Data Size:   %u", size);
  // Cleared first, because both a new download and the destructor rely on it naming a running
  // request.
  request_ = 0;
  if (!success) {
    Statistics().ReportFailed(kind_, url_, "Result of webrequest is not OK");
  } else if (statusCode < 200 || statusCode > 299) {
    Statistics().ReportFailed(kind_, url_, Zorv::Platform::Format("Http resultcode is not OK (%d)", statusCode));
  } else if (data == nullptr) {
    Statistics().ReportFailed(kind_, url_, "Data pointer is NULL");
  } else if (size == 0) {
    Statistics().ReportFailed(kind_, url_, "Datasize is 0");
  }
  std::vector<std::string> urls, proxies;
  // Null data goes to the parser with size 0, whatever size was reported.
  parser_.Parse(data, data == nullptr ? 0 : size, urls, proxies);
  if (!proxies.empty()) {
    Statistics().ReportSuccess(kind_, url_);
    // All proxies are queued; one is passed on below and later calls of Start give out the others.
    for (const std::string& text : proxies) proxies_.push_back(SplitProxyText(text));
  } else {
    Statistics().ReportFailed(kind_, url_, "No proxies could be parsed");
  }
  // Has to happen before the next download is chosen, or links found in the last queued document
  // would come too late. They join the end of the queue, behind the links already waiting.
  AddFoundLinks(urls);
  // The result interface may delete this retriever: it is the last step.
  SProxyAddress proxy;
  if (GetRetrievedProxy(proxy)) {
    Result()->IVtpEmergencyProxyAddressRetrieverResultSuccess(proxy.address, proxy.serviceName);
  } else if (!StartNextWebRequest()) {
    Result()->IVtpEmergencyProxyAddressRetrieverResultFailed();
  }
}

void CWebRequestRetrieverBase::AddFoundLinks(const std::vector<std::string>& links) {
  static constexpr std::string_view kHttps = "https://";
  for (const std::string& link : links) {
    // Found in a document that anyone on the way could have changed: only a
    // link whose server proves who it is can lead to proxy addresses.
    if (link.size() <= kHttps.size() || !Zorv::Platform::EqualsNoCase(link.substr(0, kHttps.size()), kHttps)) {
      ZORV_TRACE("Vtp::AddressRetriever::%s - link %s is not https, not followed", name_, link.c_str());
      continue;
    }
    if (seen_.insert(link).second) urls_.push_back(link);
  }
}

VtpEmergencyProxyAddressRetrieverGoogleDocs::VtpEmergencyProxyAddressRetrieverGoogleDocs(
    IVtpEmergencyProxyAddressRetrieverResult* result, IOs_WebRequest* webRequest)
    : CWebRequestRetrieverBase(kEmergencyGoogleDocs, "VtpEmergencyProxyAddressRetrieverGoogleDocs", result, webRequest,
                               Parsers::Google::Parser::GetInstance(), kGoogleDocsLinksValue, kGoogleDocsKey) {}

VtpEmergencyProxyAddressRetrieverDropbox::VtpEmergencyProxyAddressRetrieverDropbox(
    IVtpEmergencyProxyAddressRetrieverResult* result, IOs_WebRequest* webRequest)
    : CWebRequestRetrieverBase(kEmergencyDropbox, "VtpEmergencyProxyAddressRetrieverDropbox", result, webRequest,
                               Parsers::DropBox::Parser::GetInstance(), kDropboxLinksValue, kDropboxKey) {}

// ---- Factory

std::unique_ptr<VtpEmergencyProxyAddressRetriever> CVtpEmergencyProxyAddressRetrieverFactory::CreateRetriever(
    int32_t kind, IVtpEmergencyProxyAddressRetrieverResult* result, IOs_Dns* dns, IOs_WebRequest* webRequest) {
  // The retrievers keep plain pointers to the result interface and the adaptors, so these must
  // outlive them. A null adaptor is allowed and acts like one that refuses every start; an unknown
  // kind gives null.
  switch (kind) {
    case kEmergencyFixed: return std::make_unique<VtpEmergencyProxyAddressRetrieverFixed>(result);
    case kEmergencyDns: return std::make_unique<VtpEmergencyProxyAddressRetrieverDns>(result, dns);
    case kEmergencyGoogleDocs: return std::make_unique<VtpEmergencyProxyAddressRetrieverGoogleDocs>(result, webRequest);
    case kEmergencyDropbox: return std::make_unique<VtpEmergencyProxyAddressRetrieverDropbox>(result, webRequest);
    default: return nullptr;
  }
}

}  // namespace Vtp::AddressRetriever
