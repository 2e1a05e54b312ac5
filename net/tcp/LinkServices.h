// What the link protocol of the TCP engines needs from services above the
// networking layer: the watchdog status message to the local agent, and
// (framework engine only) this process's identity, the process-name table
// and the portal's knowledge of a link.
//
// The services that provide them (the local-agent connection, the status
// messages, the portal) live in later subsystems; they fill these
// interfaces in when they start. Until then the watchdog status goes nowhere
// (as with the client's options, where the local-agent link is off) and
// the identity comes from the framework application.
//
// Every call is made with the engine's lock held (for the framework engine
// the framework lock); the client engine calls IWatchdogStatus with its own
// locks released.
#pragma once

#include <cstdint>
#include <string>

#include "net/tcp/AsyncTcp64LinkIdentificationMessage.h"

namespace Zorv::Ng::Connections {

// Status message 1082 "Watchdog Timeout": raised (type "Error") when a
// link's watchdog answer is late, cleared (type "Ok") by the first timely
// answer after it or when the link goes.
struct SWatchdogStatus {
  static constexpr uint32_t kStatusNumber = 1082;
  static constexpr uint32_t kTypeOk = 1;
  static constexpr uint32_t kTypeError = 2;
  static constexpr uint32_t kHandleField = 1336;     // stored with the field flag
  static constexpr uint32_t kIpAddressField = 1003;

  uint32_t type = kTypeOk;
  std::string handle;     // the link, "%p"
  std::string ipAddress;  // the link's remote address text
  // Sent on behalf of the other party when it is known; otherwise no
  // application, process number 0 and instance -1.
  std::string application;
  uint32_t processNumber = 0;
  int32_t instanceNumber = -1;
};

// Fills the on-behalf fields of `status` from what a link knows of the other
// party: an instance number of -1 is replaced by the instance text read as
// a number.
void SetOnBehalfOf(const SOtherPartyInformation& other, SWatchdogStatus& status);

class IWatchdogStatus {
 public:
  virtual void SendWatchdogStatus(const SWatchdogStatus& status) = 0;

 protected:
  ~IWatchdogStatus() = default;
};

// The framework engine's view of this process and of the portal.
class ILinkIdentityServices {
 public:
  // What this process sends in its identification record.
  virtual SThisPartyIdentity GetThisPartyIdentity() = 0;
  // The framework's process number of an application name (any case).
  virtual uint32_t ProcessNameToNumber(const std::string& application) = 0;
  // What the portal knows of the other party of `link`; false when the
  // link is not one of the portal's.
  virtual bool GetPortalLinkInformation(uint32_t link, SOtherPartyInformation& out) = 0;

 protected:
  ~ILinkIdentityServices() = default;
};

// The default: the identity from the framework application (process kind
// 0 until the local-agent connection sets one), process number 0, no portal.
class CFrameworkLinkIdentityServices final : public ILinkIdentityServices {
 public:
  SThisPartyIdentity GetThisPartyIdentity() override;
  uint32_t ProcessNameToNumber(const std::string&) override { return 0; }
  bool GetPortalLinkInformation(uint32_t, SOtherPartyInformation&) override { return false; }
};

}  // namespace Zorv::Ng::Connections
