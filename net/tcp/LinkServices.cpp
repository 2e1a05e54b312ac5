/*
 * Turns what the framework and a link know of a party into the records the link protocol sends.
 */
#include "net/tcp/LinkServices.h"

#include <cstdlib>

#include "framework/FrameworkApplication.h"

namespace Zorv::Ng::Connections {

void SetOnBehalfOf(const SOtherPartyInformation& other, SWatchdogStatus& status) {
  if (!other.known) {
    status.application.clear();
    status.processNumber = 0;
    status.instanceNumber = -1;
    return;
  }
  status.application = other.application;
  status.processNumber = other.processNumber;
  // strtol reads leading digits only: "12b" gives 12, and a text without a number gives 0, not -1.
  // A party that is not known at all keeps -1.
  status.instanceNumber =
      other.instanceNumber == -1 ? static_cast<int32_t>(std::strtol(other.instanceText.c_str(), nullptr, 10))
                                 : other.instanceNumber;
}

SThisPartyIdentity CFrameworkLinkIdentityServices::GetThisPartyIdentity() {
  const SFrameworkIdentity identity = CFrameworkApplication::GetInstance().GetIdentity();
  SThisPartyIdentity out;
  out.hostName = identity.computerName;
  out.process = 0;
  out.application = identity.applicationName;
  out.instanceText = identity.instanceText;
  out.instanceNumber = static_cast<int32_t>(identity.instanceNumber);
  out.version = identity.versionText;
  return out;
}

}  // namespace Zorv::Ng::Connections
