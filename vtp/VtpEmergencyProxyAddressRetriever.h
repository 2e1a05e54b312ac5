// The emergency proxy address retrievers: when the stored proxy list offers
// nothing, connection control asks them, one kind at a time, for proxy
// addresses found outside the service's own infrastructure (a built-in
// list, DNS names, shared documents).
//
// Connection control owns at most one retriever and creates it through an
// IVtpEmergencyProxyAddressRetrieverFactory, so that the concrete kinds and
// the fakes of the tests are interchangeable. A retriever answers Start at
// once or later through IVtpEmergencyProxyAddressRetrieverResult, always
// under the framework lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Vtp {

class IOs_Dns;
class IOs_WebRequest;

namespace AddressRetriever {

// The kinds, in the order connection control cycles through them.
enum EEmergencyProxyMethod : int32_t {
  kEmergencyNone = 0,
  kEmergencyFixed = 1,
  kEmergencyDns = 2,
  kEmergencyGoogleDocs = 3,
  kEmergencyDropbox = 4,
};

// "None", "Fixed", "Dns", "GoogleDocs", "Dropbox"; "Unknown" otherwise.
inline const char* EmergencyProxyMethodName(int32_t kind) {
  switch (kind) {
    case kEmergencyNone: return "None";
    case kEmergencyFixed: return "Fixed";
    case kEmergencyDns: return "Dns";
    case kEmergencyGoogleDocs: return "GoogleDocs";
    case kEmergencyDropbox: return "Dropbox";
    default: return "Unknown";
  }
}

// The later answer of a retriever whose Start returned kSearching.
class IVtpEmergencyProxyAddressRetrieverResult {
 public:
  virtual void IVtpEmergencyProxyAddressRetrieverResultSuccess(const std::string& address,
                                                               const std::string& serviceName) = 0;
  virtual void IVtpEmergencyProxyAddressRetrieverResultFailed() = 0;
  virtual ~IVtpEmergencyProxyAddressRetrieverResult() = default;
};

class VtpEmergencyProxyAddressRetriever {
 public:
  // The answers of Start.
  enum EStartResult : int32_t {
    kAddressAvailable = 0,  // address and service name are written
    kSearching = 1,         // the answer comes through the result interface
    kNothing = 2,           // this retriever has nothing (more) to give
  };

  explicit VtpEmergencyProxyAddressRetriever(IVtpEmergencyProxyAddressRetrieverResult* result) : result_(result) {}
  virtual ~VtpEmergencyProxyAddressRetriever() = default;
  VtpEmergencyProxyAddressRetriever(const VtpEmergencyProxyAddressRetriever&) = delete;
  VtpEmergencyProxyAddressRetriever& operator=(const VtpEmergencyProxyAddressRetriever&) = delete;

  // `extra` is a value the caller does not read; a retriever need not set it.
  virtual int32_t Start(std::string& address, std::string& serviceName, uint32_t& extra) = 0;

 protected:
  IVtpEmergencyProxyAddressRetrieverResult* Result() const { return result_; }

 private:
  IVtpEmergencyProxyAddressRetrieverResult* result_;
};

// Creates the retriever of one kind (1 to 4); null for a kind it does not
// know. Fixed takes no adaptor, Dns the DNS adaptor, the two web kinds the
// web-request adaptor.
class IVtpEmergencyProxyAddressRetrieverFactory {
 public:
  virtual std::unique_ptr<VtpEmergencyProxyAddressRetriever> CreateRetriever(
      int32_t kind, IVtpEmergencyProxyAddressRetrieverResult* result, IOs_Dns* dns, IOs_WebRequest* webRequest) = 0;
  virtual ~IVtpEmergencyProxyAddressRetrieverFactory() = default;
};

}  // namespace AddressRetriever
}  // namespace Vtp
