/*
 * Switches the desktop between the user's proxy settings and the local proxy. Init either saves
 * the user's settings or, when it finds the local proxy still set, restores the earlier copy;
 * enabling opens a port before it applies settings that name it, and disabling restores before it
 * closes. The saved copy outlives each window and is cleared only by an Exit that restores it.
 */
#include "vtp/localproxy/InternetExplorerProxy.h"

#include "vtp/VtpTrace.h"
#include "vtp/localproxy/GnomeProxySettings.h"

namespace Vtp::InternetExplorerProxy {

CInternetExplorerProxy& CInternetExplorerProxy::GetInstance() {
  static CInternetExplorerProxy instance;
  return instance;
}

void CInternetExplorerProxy::Init(Zorv::Ng::Synchronization::MeasuredCriticalSection& lock,
                                  IOs_Configuration* configuration, IInetProxySettingsStore* store,
                                  HttpProxy::IHttpProxyTunnels* tunnels) {
  CVtpTraceOperation operation("Vtp::InternetExplorerProxy::CInternetExplorerProxy::Init");
  // Static because store_ keeps a pointer to it after Init returns.
  static CGnomeProxySettings gnome;
  proxy_.Init(lock, tunnels);
  configuration_ = configuration;
  lock_ = &lock;
  store_ = store ? store : &gnome;

  CInetProxySettings current;
  if (!store_->QueryInetProxySettings(current)) return;
  // Saving in this state would replace the user's copy with the local proxy's own address.
  if (IsLocalProxySet(current)) {
    // Left behind by a run that ended without restoring them.
    RestoreSaved();
    return;
  }
  CSavedInetProxySettings(configuration_).Save(current);
}

void CInternetExplorerProxy::Exit() {
  CVtpTraceOperation operation("Vtp::InternetExplorerProxy::CInternetExplorerProxy::Exit");
  CInetProxySettings current;
  CInetProxySettings saved;
  CSavedInetProxySettings savedCopy(configuration_);
  // Settings that no longer name the local proxy were changed by someone else and are left as they
  // are.
  if (store_ && store_->QueryInetProxySettings(current) && IsLocalProxySet(current) && savedCopy.Load(saved)) {
    store_->ApplyInetProxySettings(saved);
    savedCopy.Clear();
  }
  proxy_.Shutdown();
}

bool CInternetExplorerProxy::EnableLocalProxy() {
  CVtpTraceOperation operation("Vtp::InternetExplorerProxy::CInternetExplorerProxy::EnableLocalProxy");
  if (!store_) return false;
  // When already listening, the port is kept and the settings are applied again.
  if (!proxy_.IsListening()) {
    uint32_t port = kFirstPort;
    while (port < kFirstPort + kPortCount && !proxy_.Listen(port)) ++port;
    // The loop ends at 5069, one past the range, when all nine ports refused.
    if (port == kFirstPort + kPortCount) {
      // Pointing the settings at a port nobody serves would cut the
      // browser off the web.
      CVtpTrace::GetInstance().Trace("* no port from %u to %u could be opened", kFirstPort,
                                     kFirstPort + kPortCount - 1);
      return false;
    }
    // Kept for a later call that finds the proxy already listening and skips the search.
    localPort_ = port;
  }
  CInetProxySettings local;
  local.flags = CInetProxySettings::kDirect | CInetProxySettings::kProxy;
  local.proxyAddress = proxy_.ListenAddress();
  local.port = localPort_;
  return store_->ApplyInetProxySettings(local);
}

void CInternetExplorerProxy::DisableLocalProxy() {
  CVtpTraceOperation operation("Vtp::InternetExplorerProxy::CInternetExplorerProxy::DisableLocalProxy");
  RestoreSaved();
  proxy_.CloseAll();
}

// Accepts the whole range because an earlier run may have had to take a later port than 5060. The
// address is compared too, so a test must set its listen address before Init.
bool CInternetExplorerProxy::IsLocalProxySet(const CInetProxySettings& settings) const {
  return settings.proxyAddress == proxy_.ListenAddress() && settings.port >= kFirstPort &&
         settings.port < kFirstPort + kPortCount;
}

// Without a usable copy the current settings stay.
void CInternetExplorerProxy::RestoreSaved() {
  CInetProxySettings saved;
  if (store_ && CSavedInetProxySettings(configuration_).Load(saved)) store_->ApplyInetProxySettings(saved);
}

}  // namespace Vtp::InternetExplorerProxy
