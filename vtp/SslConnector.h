// CSslConnector: the VTP core's TLS links to the VTP proxies
// (IOs_SslConnector), over the framework's TLS client on the framework TCP
// engine's links. It turns the engine's link events into the core's
// ISslConnector callbacks.
//
//   CSslConnector& connector = CSslConnector::GetInstance();
//   connector.Init(Zorv::Ng::FrameworkLock(), {caFile});    // the facade's Init
//   connector.IOs_SslConnector_Connect("192.0.2.10", 443, "proxy1", 0, handle, error, &control);
//   ... ISslConnector_Connected(handle, 0) -> IOs_SslConnector_SendData(handle, bytes, n, error)
//
// The proxy is verified: TLS 1.2 at least, its chain against the service's
// trust anchor (the CA file of the settings), and its address (proxies are
// addressed by IP) against the certificate's addresses. A proxy that fails
// any of these ends as ISslConnector_ConnectError with the record the TLS
// client gives (it closes the link: "Closed by local party: 0"; the TLS
// error's own text is in the framework trace). The connector has a TLS
// client of its own so that this trust anchor serves the VTP links only.
//
// Every event of every link goes to the callback of the latest Connect.
// Threads: the operations are called with the framework lock held; the
// events come on the engine's workers, which hold it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/lock/FrameworkLock.h"
#include "net/tcp/AsyncTcp64.h"
#include "vtp/OsAdaptors.h"

namespace Zorv::Ng::Connections {
class CAsyncTLS;
}

namespace Vtp::win32 {

struct SSslConnectorSettings {
  // PEM file of the authorities that sign the proxies' certificates. It is
  // required: a publicly trusted certificate for a proxy's address proves
  // nothing about the service, so the system's store is never used here.
  std::string caFile;
};

class CSslConnector final : public IOs_SslConnector, public Zorv::Ng::Connections::IAsyncTcp64ClientOutbound {
 public:
  static CSslConnector& GetInstance();

  // `engine` nullptr: the framework's TCP engine (tests give their own).
  explicit CSslConnector(Zorv::Ng::Connections::CAsyncTcp64* engine = nullptr);
  ~CSslConnector();
  CSslConnector(const CSslConnector&) = delete;
  CSslConnector& operator=(const CSslConnector&) = delete;

  // Sets up the TLS client with the trust anchor; false when none is given
  // or it cannot be loaded. The lock is the framework's (the engine
  // serialises with it).
  bool Init(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock, const SSslConnectorSettings& settings = {});
  void Exit() {}

  bool IOs_SslConnector_Connect(const std::string& address, int32_t port, const std::string& serviceName,
                                uintptr_t context, uint32_t& handle, std::string& errorText,
                                ISslConnector* callback) override;
  bool IOs_SslConnector_SendData(uint32_t handle, const uint8_t* bytes, uint32_t length,
                                 std::string& errorText) override;
  bool IOs_SslConnector_Close(uint32_t handle, const std::string& reason) override;
  void IOs_SslConnector_Cancel(uint32_t handle) override;

  // The engine's events.
  void IAsyncTcp64ClientClose(void* context, uint32_t link, const char* text, uint32_t textLength,
                              const Zorv::Ng::Connections::SConnectionError* error) override;
  void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
  void IAsyncTcp64ClientData(void* context, uint32_t link, const uint8_t* data, uint32_t length) override;
  void IAsyncTcp64ClientConnect(void* context, uint32_t link) override;
  void IAsyncTcp64ClientConnectError(void* context, uint32_t link, const char* text, uint32_t textLength,
                                     const Zorv::Ng::Connections::SConnectionError* error) override;

 private:
  Zorv::Ng::Connections::CAsyncTcp64* const engine_;
  std::unique_ptr<Zorv::Ng::Connections::CAsyncTLS> tls_;
  ISslConnector* callback_ = nullptr;
};

}  // namespace Vtp::win32
