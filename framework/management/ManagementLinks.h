// What the management message handler and its send queue need of the links
// to their peers (the configuration-server connection provides them), and
// the optional observer of the handler's peers and messages.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng::Configuration {

class IManagementLinks {
 public:
  // Writes the bytes on the peer's link; false when it could not.
  virtual bool WriteToPeer(uint32_t peerId, const uint8_t* data, uint32_t length) = 0;
  // The initial configuration from upstream was applied (or could not be).
  virtual void OnInitialConfigurationLoaded(bool success) = 0;

 protected:
  ~IManagementLinks() = default;
};

class IManagementObserver {
 public:
  virtual void OnPeerAccepted(uint32_t peerId) = 0;
  virtual void OnOutboundPeerConnected(uint32_t peerId) = 0;
  virtual void OnPeerInformation(uint32_t peerId, const std::string& name, const std::string& version) = 0;
  virtual void OnMessagePassed(uint32_t peerId, bool received, bool sent) = 0;
  virtual void OnPeerGone(uint32_t peerId) = 0;

 protected:
  ~IManagementObserver() = default;
};

}  // namespace Zorv::Ng::Configuration
