// Reads the service's web DNS page for a blocking caller (the DNS worker,
// the client DNS interface): starts a framework web request for the page's
// address and waits until its last line arrived or it failed.
//
// Called without the framework lock (the request reports under it).
#pragma once

#include <string>
#include <vector>

namespace Zorv::Platform {
class CEvent;
}

namespace Zorv::Ng::Dns {

enum class EWebPage {
  Read,        // every line of the page is in `lines`
  Failed,      // the request failed: `failure` says why; `lines` holds those that came before
  NotStarted,  // no request could be started
  Stopped,     // `stop` was set first; the request was cancelled
};

// `stop` (may be null) ends the wait early; it is consumed when it does.
EWebPage FetchWebDnsPage(const std::string& url, Platform::CEvent* stop, std::vector<std::string>& lines,
                         std::string& failure);

}  // namespace Zorv::Ng::Dns
