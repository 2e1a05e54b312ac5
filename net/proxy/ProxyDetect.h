// CProxyDetect: finds the web proxy that the user's settings name for a URL
// and reports it, as an IPv4 address and port, to a listener.
//
// A detection runs on a framework thread named "ProxyDetect". It asks
// libproxy, which reads the desktop's proxy settings, the proxy variables
// of the environment and automatic-configuration scripts as the system has
// them set up; only when libproxy gives no answer at all are the
// http_proxy, https_proxy and no_proxy variables read directly. The first
// HTTP proxy named is resolved and reported with IProxyDetectSuccess; a
// direct connection, a proxy text without host and port, or a host that
// does not resolve is reported with IProxyDetectFailed and its text.
//
//   CProxyDetect::Start(this, 0, &detector_, "https://service.example/");
//   ... IProxyDetectSuccess(detector, data, &address): connect through it
//   CProxyDetect::Cancel(detector_);   // when no longer wanted
//
// The listener is told exactly once, on the detection's thread and with the
// framework lock held, unless Cancel came first: then nobody is told. The
// detector is gone as soon as the listener returns, so the requester
// forgets it then, and after Cancel. Cancel takes the framework lock, so a
// report and a Cancel never overlap; a Cancel of a detector that has already
// reported does nothing.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace _Private {
class CProxyDetectPriv;
}

class IProxyDetect {
 public:
  // `address`: IPv4, port in network order.
  virtual void IProxyDetectSuccess(_Private::CProxyDetectPriv* detector, uint32_t requesterData,
                                   const sockaddr_in* address) = 0;
  virtual void IProxyDetectFailed(_Private::CProxyDetectPriv* detector, uint32_t requesterData,
                                  const char* text) = 0;

 protected:
  ~IProxyDetect() = default;
};

class CProxyDetect {
 public:
  // Starts a detection for `url`; false (and *detector null) when no
  // thread could be started for it.
  static bool Start(IProxyDetect* listener, uint32_t requesterData, _Private::CProxyDetectPriv** detector,
                    const char* url);
  static void Cancel(_Private::CProxyDetectPriv* detector);
  // For tests: detections not yet finished (reported or not).
  static size_t RunningCount();
};
