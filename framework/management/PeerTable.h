// The management message handler's bookkeeping of its connected peers: one
// record per link (by the link's connection id), with the peer's class, the
// message version of its last message and the changes waiting to go to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "framework/management/ManagementServiceMessage.h"

namespace Zorv::Ng::Configuration {

struct SPeerRecord {
  uint32_t peerId = 0;
  std::string name;
  std::string address;
  uint64_t addedAtMs = 0;
  uint32_t peerClass = 0;
  int32_t messageVersion = 0;
  bool initialConfigurationSent = false;
  CManagementServiceMessage pending;  // changes waiting to be sent
};

class CPeerTable {
 public:
  // Creates the record when the id is unknown (true); either way `record`
  // names the id's record.
  bool AddPeer(uint32_t peerId, const std::string& name, const std::string& address, uint32_t peerClass,
               SPeerRecord*& record, uint64_t nowMs = 0);
  void RemovePeer(uint32_t peerId);
  bool FindPeer(uint32_t peerId, SPeerRecord*& record) const;
  bool IsKnownPeer(uint32_t peerId) const { return peers_.count(peerId) != 0; }
  // False when no peer of the class is connected.
  bool GetPeersOfClass(uint32_t peerClass, std::set<uint32_t>& ids) const;
  // A peer of class 3 has not yet been sent its initial configuration.
  bool HasPeerAwaitingInitialConfiguration() const;
  size_t GetCount() const { return peers_.size(); }

 private:
  std::map<uint32_t, std::unique_ptr<SPeerRecord>> peers_;
  std::set<uint32_t> ids_;
  std::map<uint32_t, std::set<uint32_t>> classes_;
};

}  // namespace Zorv::Ng::Configuration
