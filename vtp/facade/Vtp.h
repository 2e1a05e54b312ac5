// CVtp: the application's single entry to the VTP layer. The client engine
// initialises it once at start-up, starts and cancels the VTP connection and
// hears the connection's events through IVtp; the application exits it at
// shut-down. Behind it CVtp::CPrivate wires the layer together at Init (the
// trace sink, the system adaptors, the TCP server sessions, the browser-proxy
// settings and the transport) and passes the transport's events on.
//
//   Vtp::CVtp& vtp = Vtp::CVtp::GetInstance();
//   vtp.Init(Zorv::Ng::FrameworkLock(), 3, 1, 722, "Plovik", "Plovik", "3.1.722", &kernel, &settings, &trace);
//   vtp.Start();    // ... kernel.IVtp_TransportUp(delay)
//   vtp.Exit();
//
// The adaptors that later parts of the program provide (time, configuration,
// DNS, web requests, browser proxy, device information) reach the facade
// through SetParts, which the start-up code calls before Init; a part left
// empty is skipped. The proxies' trust anchor is the setting
// "Vtp\TrustAnchorFile" (VtpSettings.h, default "vtp-ca.pem" beside the
// program) unless the parts name one; without a loadable one Init fails.
//
// Threads: no thread and no lock of its own. The application calls it with
// the framework lock held; the transport's events arrive with it held and
// are passed on synchronously.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/trace/TraceInterfaceImplementer.h"
#include "vtp/OsAdaptors.h"
#include "vtp/SslConnector.h"
#include "vtp/VtpSslTransport.h"
#include "vtp/VtpStorage.h"

namespace Zorv::Ng::Synchronization {
class MeasuredCriticalSection;
}

namespace Vtp {

namespace win32 {
class CApplicationTimers;
}

class IVtp {
 public:
  virtual void IVtp_TransportUp(int32_t delayMs) = 0;
  virtual void IVtp_TransportDown() = 0;
  virtual void IVtp_TransportNotPossible(const std::string& reason) = 0;
  virtual void IVtp_StopRequest() = 0;
  virtual void IVtp_PreferredWanToUseDetermined(int32_t preferredWan) = 0;
  virtual void IVtp_Error(const std::string&) {}
  virtual ~IVtp() = default;
};

// The application-type name the VTP layer sends ("Unknown" for values
// without one); this client is type 7.
const char* GetApplicationTypeName(uint32_t type);
inline constexpr uint32_t kApplicationType = 7;

// The pieces the facade wires together; every pointer nullptr takes the
// process-wide object where the layer has one, every empty hook is skipped.
struct SVtpParts {
  win32::CApplicationTimers* timers = nullptr;
  win32::CSslConnector* connector = nullptr;
  // An empty caFile: the trust anchor of the settings.
  win32::SSslConnectorSettings connectorSettings;
  CVtpSslTransport* transport = nullptr;
  IOs_UtcTime* utcTime = nullptr;
  std::function<void()> startUtcTime;
  std::function<void()> cancelUtcTime;
  IOs_Configuration* configuration = nullptr;
  std::function<bool(Zorv::Ng::Synchronization::MeasuredCriticalSection&, IVtpStorage*)> initConfiguration;
  IOs_Dns* dns = nullptr;
  IOs_WebRequest* webRequest = nullptr;
  // Where connection control gets its emergency proxy addresses from when
  // no stored proxy works; without one it has none to try.
  AddressRetriever::IVtpEmergencyProxyAddressRetrieverFactory* retrievers = nullptr;
  std::function<void(Zorv::Ng::Synchronization::MeasuredCriticalSection&, IOs_Configuration*)> initBrowserProxy;
  std::function<void()> exitBrowserProxy;
  // The device's model and version texts.
  std::function<void(std::string&, std::string&)> deviceInfo;
};

class CVtp {
 public:
  static CVtp& GetInstance();

  CVtp();
  ~CVtp();
  CVtp(const CVtp&) = delete;
  CVtp& operator=(const CVtp&) = delete;

  void SetParts(const SVtpParts& parts);

  bool Init(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock, uint32_t majorVersion, uint32_t minorVersion,
            uint32_t build, const std::string& description, const std::string& applicationName,
            const std::string& applicationVersion, IVtp* vtp, IVtpStorage* storage, IVtpTrace* trace);
  void Start();
  void Cancel();
  // Only traced: the VTP layer is not changed.
  void SetEmergencyVtpProxyAddress(const std::string& address, const std::string& serviceName);
  void Exit();

  class CPrivate;

 private:
  CPrivate* p_;
};

}  // namespace Vtp
