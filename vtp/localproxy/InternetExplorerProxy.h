// The browser-proxy facade: while the client's own browser window is open,
// the desktop's proxy settings point at the local HTTP proxy (which listens
// only then, on loopback); the user's own settings are saved at VTP start
// and put back when the window closes. The saved copy survives a crash: a
// start that finds the local proxy still set puts the user's settings back,
// and so does the VTP exit.
//
//   CInternetExplorerProxy& facade = CInternetExplorerProxy::GetInstance();
//   facade.Init(Zorv::Ng::FrameworkLock(), &configuration);   // at VTP start
//   facade.EnableLocalProxy();                                // window opened
//   facade.DisableLocalProxy();                               // window closed
//   facade.Exit();                                            // at VTP exit
//
// Threads: every call is made holding the framework lock (the VTP facade's
// and the browser window's).
#pragma once

#include <cstdint>
#include <string>

#include "vtp/localproxy/HttpProxyServer.h"
#include "vtp/localproxy/InetProxySettings.h"

namespace Vtp::InternetExplorerProxy {

class CInternetExplorerProxy {
 public:
  static constexpr uint32_t kFirstPort = 5060;
  static constexpr uint32_t kPortCount = 9;  // 5060 to 5068

  static CInternetExplorerProxy& GetInstance();

  CInternetExplorerProxy() = default;
  CInternetExplorerProxy(const CInternetExplorerProxy&) = delete;
  CInternetExplorerProxy& operator=(const CInternetExplorerProxy&) = delete;

  // `store` nullptr: the GNOME desktop's settings; `tunnels` nullptr: the
  // VTP tunnels.
  void Init(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock, IOs_Configuration* configuration,
            IInetProxySettingsStore* store = nullptr, HttpProxy::IHttpProxyTunnels* tunnels = nullptr);
  void Exit();
  // Listens on the first free port of the range and points the settings at
  // it; false, changing no setting, when no port of the range is free.
  bool EnableLocalProxy();
  void DisableLocalProxy();

  // The port the local proxy listens on (0 before it first did).
  uint32_t LocalPort() const { return localPort_; }
  HttpProxy::CHttpProxyServer& Proxy() { return proxy_; }
  // Tests listen on an address of their own in place of 127.0.0.1.
  void SetListenAddress(const std::string& address) { proxy_.SetListenAddress(address); }

 private:
  // The settings name the local proxy: its address and any port of the range.
  bool IsLocalProxySet(const CInetProxySettings& settings) const;
  void RestoreSaved();

  IOs_Configuration* configuration_ = nullptr;
  Zorv::Ng::Synchronization::MeasuredCriticalSection* lock_ = nullptr;
  IInetProxySettingsStore* store_ = nullptr;
  HttpProxy::CHttpProxyServer proxy_;
  uint32_t localPort_ = 0;
};

}  // namespace Vtp::InternetExplorerProxy
