/*
 * Adapts a callback-driven TLS client to the connector interface used for reaching proxies. Init
 * has to succeed first, because it creates the TLS client and gives it the CA file. Connect then
 * stores the receiver and starts a connection, and the client reports progress through the
 * IAsyncTcp64Client methods, which pass it on to that receiver. There is one receiver for the
 * whole object, so each Connect call replaces it for all links. The caller's context travels
 * through the client as a pointer and comes back as the same integer.
 */
#include "vtp/SslConnector.h"

#include "framework/trace/Trace.h"
#include "net/tls/AsyncTLS.h"
#include "vtp/ConnectionErrorText.h"

namespace Vtp::win32 {
namespace {

using Zorv::Ng::Connections::SConnectionError;

// The TLS client checks the proxy whatever it is asked: the chain, the
// address and TLS 1.2 or newer. The values say so rather than the
// unchecked SSL 3.0 the proxies were once reached with.
constexpr bool kUseClientCertificate = false;
constexpr bool kCheckServer = true;
constexpr uint32_t kProtocolsOfTheTlsClient = 0;

// A null error is valid input here and in Detail: it yields "No Error" and 0, so the receiver gets
// a usable pair either way.
std::string ErrorText(const SConnectionError* error) { return error ? FormatConnectionErrorText(*error) : "No Error"; }
int32_t Detail(const SConnectionError* error) { return error ? static_cast<int32_t>(error->detail) : 0; }

}  // namespace

CSslConnector& CSslConnector::GetInstance() {
  static CSslConnector instance;
  return instance;
}

CSslConnector::CSslConnector(Zorv::Ng::Connections::CAsyncTcp64* engine) : engine_(engine) {}

CSslConnector::~CSslConnector() = default;

bool CSslConnector::Init(Zorv::Ng::Synchronization::MeasuredCriticalSection&, const SSslConnectorSettings& settings) {
  ZORV_TRACE("%s", "Vtp::win32::CSslConnector::Init");
  // Tested before the client is created, so a first Init without a CA file leaves tls_ null and a
  // later Connect fails with eNotInitialized.
  if (settings.caFile.empty()) {
    ZORV_TRACE("%s", "Vtp::win32::CSslConnector::Init - no trust anchor for the proxies given");
    return false;
  }
  // A repeated Init keeps the existing client and only configures it again, since handles already
  // given out belong to that object.
  if (!tls_) tls_ = std::make_unique<Zorv::Ng::Connections::CAsyncTLS>(engine_);
  Zorv::Platform::STlsClientSettings trust;
  trust.caFile = settings.caFile;
  if (!tls_->Configure(trust)) {
    ZORV_TRACE("Vtp::win32::CSslConnector::Init - the trust anchor %s cannot be loaded", settings.caFile.c_str());
    return false;
  }
  return true;
}

bool CSslConnector::IOs_SslConnector_Connect(const std::string& address, int32_t port, const std::string&,
                                             uintptr_t context, uint32_t& handle, std::string& errorText,
                                             ISslConnector* callback) {
  ZORV_TRACE("%s", "Vtp::win32::CSslConnector::IOs_SslConnector_Connect");
  // Stored before the connection starts, so that an event raised early already finds its receiver.
  callback_ = callback;
  SConnectionError error;
  if (!tls_) {
    error.Set(Zorv::Ng::Connections::eNotInitialized);
    errorText = FormatConnectionErrorText(error);
    return false;
  }
  // The range is checked while the port is still 32 bits wide. The cast to uint16_t below would
  // otherwise wrap, turning 65537 into port 1.
  if (port <= 0 || port > 0xFFFF) {
    error.Set(Zorv::Ng::Connections::eWSAConnectError, 22);  // EINVAL
    errorText = FormatConnectionErrorText(error);
    return false;
  }
  // An empty server name: the certificate must name the address connected
  // to, the proxy's IP address.
  if (!tls_->StartConnectionV2(this, reinterpret_cast<void*>(context), address, static_cast<uint16_t>(port), &handle,
                               Zorv::Ng::Connections::kConnectionTypeRaw, "", "", kUseClientCertificate, kCheckServer,
                               kProtocolsOfTheTlsClient, false, std::nullopt, &error)) {
    errorText = FormatConnectionErrorText(error);
    return false;
  }
  // True means only that the attempt was started; the outcome arrives later through the connect or
  // connect error callback.
  return true;
}

bool CSslConnector::IOs_SslConnector_SendData(uint32_t handle, const uint8_t* bytes, uint32_t length,
                                              std::string& errorText) {
  ZORV_TRACE("%s", "Vtp::win32::CSslConnector::IOs_SslConnector_SendData");
  // Without a client the result is false and errorText stays as the caller passed it.
  return tls_ && tls_->Send(handle, bytes, length, &errorText);
}

bool CSslConnector::IOs_SslConnector_Close(uint32_t handle, const std::string&) {
  ZORV_TRACE("%s", "Vtp::win32::CSslConnector::IOs_SslConnector_Close");
  return tls_ && tls_->Close(handle, nullptr);
}

void CSslConnector::IOs_SslConnector_Cancel(uint32_t handle) {
  ZORV_TRACE("%s", "Vtp::win32::CSslConnector::IOs_SslConnector_Cancel");
  // Does nothing before Init, and unlike Close it gives the caller no result.
  if (tls_) tls_->Cancel(handle, nullptr);
}

void CSslConnector::IAsyncTcp64ClientConnect(void* context, uint32_t link) {
  ZORV_TRACE("%s", "Vtp::win32::CSslConnector::IAsyncTcp64ClientConnect");
  // Undoes the cast made in Connect, so a context of 7 passed there arrives here as 7.
  if (callback_) callback_->ISslConnector_Connected(link, reinterpret_cast<uintptr_t>(context));
}

void CSslConnector::IAsyncTcp64ClientConnectError(void* context, uint32_t link, const char*, uint32_t,
                                                  const SConnectionError* error) {
  ZORV_TRACE("%s", "Vtp::win32::CSslConnector::IAsyncTcp64ClientConnectError");
  if (callback_) {
    callback_->ISslConnector_ConnectError(link, reinterpret_cast<uintptr_t>(context), Detail(error), ErrorText(error));
  }
}

void CSslConnector::IAsyncTcp64ClientClose(void* context, uint32_t link, const char*, uint32_t,
                                           const SConnectionError* error) {
  ZORV_TRACE("%s", "Vtp::win32::CSslConnector::IAsyncTcp64ClientClose");
  if (callback_) {
    // A close that comes without an error is reported as detail 0 with the text "No Error".
    callback_->ISslConnector_Disconnected(link, reinterpret_cast<uintptr_t>(context), Detail(error), ErrorText(error));
  }
}

void CSslConnector::IAsyncTcp64ClientData(void* context, uint32_t link, const uint8_t* data, uint32_t length) {
  ZORV_TRACE("%s", "Vtp::win32::CSslConnector::IAsyncTcp64ClientData");
  // The bytes are not copied here; the receiver gets the same pointer and length that the client
  // supplied.
  if (callback_) callback_->ISslConnector_Data(link, reinterpret_cast<uintptr_t>(context), data, length);
}

}  // namespace Vtp::win32
