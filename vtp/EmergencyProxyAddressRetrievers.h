// The four emergency proxy address retrievers and the factory through
// which connection control makes them:
//
//   Fixed       hands out the built-in proxies one by one
//   Dns         resolves built-in host names; each name's first address,
//               descrambled, is a proxy (without a service name)
//   GoogleDocs  fetch built-in documents (a published page, a shared file)
//   Dropbox     that list proxies ("address:service") and further links
//
// Start answers kAddressAvailable with an address at once, kSearching when
// a lookup or download runs (its answer follows through the result
// interface), or kNothing. Every success and failure of a host name or
// link goes to the retriever statistics, which the next proxy-information
// request carries to the service. A retriever's progress dies with it; one
// made again starts from its first built-in entry.
//
// Threads: no lock of their own; connection control calls them, and the
// adaptors' results arrive, under the framework lock.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "vtp/OsAdaptors.h"
#include "vtp/VtpEmergencyProxyAddressRetriever.h"

namespace Vtp::AddressRetriever {

namespace Parsers {
class CParser;
}

class VtpEmergencyProxyAddressRetrieverFixed final : public VtpEmergencyProxyAddressRetriever {
 public:
  explicit VtpEmergencyProxyAddressRetrieverFixed(IVtpEmergencyProxyAddressRetrieverResult* result);
  int32_t Start(std::string& address, std::string& serviceName, uint32_t& extra) override;

 private:
  void CreateProxyList();

  std::vector<SProxyAddress> list_;
  size_t position_ = 0;
};

class VtpEmergencyProxyAddressRetrieverDns final : public VtpEmergencyProxyAddressRetriever, public IDnsResult {
 public:
  VtpEmergencyProxyAddressRetrieverDns(IVtpEmergencyProxyAddressRetrieverResult* result, IOs_Dns* dns);
  ~VtpEmergencyProxyAddressRetrieverDns() override;
  int32_t Start(std::string& address, std::string& serviceName, uint32_t& extra) override;

  void IDnsResultSuccess(uintptr_t handle, uintptr_t context, const std::vector<std::string>& addresses) override;
  void IDnsResultFailed(uintptr_t handle, uintptr_t context) override;

 private:
  bool tryGetDomainName(std::string& hostName);
  bool StartDnsQueryForRemainingHostNames();
  void dnsFailed();

  IOs_Dns* dns_;
  bool queryRunning_ = false;
  uintptr_t query_ = 0;
  std::vector<std::vector<uint8_t>> hostNames_;  // scrambled
  bool firstUse_ = true;
  size_t position_ = 0;
  std::string hostName_;  // of the running query
};

// A web retriever fetches each link once and at most kMaxDocuments in all,
// so that documents linking to each other (or to themselves) end; a link
// found in a document is followed only over https.
class CWebRequestRetrieverBase : public VtpEmergencyProxyAddressRetriever, public IOs_WebRequest::IResult {
 public:
  static constexpr size_t kMaxDocuments = 16;

  ~CWebRequestRetrieverBase() override;
  int32_t Start(std::string& address, std::string& serviceName, uint32_t& extra) override;

  void IOs_WebRequestResult(uintptr_t handle, uintptr_t context, bool success, int32_t statusCode,
                            const uint8_t* data, uint32_t size, const std::string& text) override;

 protected:
  // The links are the setting `linksValue`, scrambled with `linkKey`.
  CWebRequestRetrieverBase(int32_t kind, const char* name, IVtpEmergencyProxyAddressRetrieverResult* result,
                           IOs_WebRequest* webRequest, const Parsers::CParser& parser, const char* linksValue,
                           const char* linkKey);

 private:
  bool GetRetrievedProxy(SProxyAddress& proxy);
  bool StartNextWebRequest();
  // Queues the links a document named that may be followed.
  void AddFoundLinks(const std::vector<std::string>& links);

  const int32_t kind_;
  const char* const name_;
  IOs_WebRequest* webRequest_;
  uintptr_t request_ = 0;
  std::string url_;
  const Parsers::CParser& parser_;
  std::deque<std::string> urls_;
  std::set<std::string> seen_;  // every link queued or fetched
  size_t fetched_ = 0;          // downloads started
  std::deque<SProxyAddress> proxies_;
};

class VtpEmergencyProxyAddressRetrieverGoogleDocs final : public CWebRequestRetrieverBase {
 public:
  VtpEmergencyProxyAddressRetrieverGoogleDocs(IVtpEmergencyProxyAddressRetrieverResult* result,
                                              IOs_WebRequest* webRequest);
};

class VtpEmergencyProxyAddressRetrieverDropbox final : public CWebRequestRetrieverBase {
 public:
  VtpEmergencyProxyAddressRetrieverDropbox(IVtpEmergencyProxyAddressRetrieverResult* result,
                                           IOs_WebRequest* webRequest);
};

// "address:service" split at the first colon; no colon: all address.
SProxyAddress SplitProxyText(const std::string& text);

class CVtpEmergencyProxyAddressRetrieverFactory final : public IVtpEmergencyProxyAddressRetrieverFactory {
 public:
  std::unique_ptr<VtpEmergencyProxyAddressRetriever> CreateRetriever(
      int32_t kind, IVtpEmergencyProxyAddressRetrieverResult* result, IOs_Dns* dns,
      IOs_WebRequest* webRequest) override;
};

}  // namespace Vtp::AddressRetriever
