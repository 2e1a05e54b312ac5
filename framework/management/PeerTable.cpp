/*
 * Keeps one owned record per peer id plus an index from class to ids, and AddPeer and RemovePeer
 * change both together. Callers get raw pointers into the table, valid until RemovePeer drops that
 * id. A second AddPeer for a known id hands back the old record unchanged.
 */
#include "framework/management/PeerTable.h"

namespace Zorv::Ng::Configuration {

bool CPeerTable::AddPeer(uint32_t peerId, const std::string& name, const std::string& address, uint32_t peerClass,
                         SPeerRecord*& record, uint64_t nowMs) {
  auto found = peers_.find(peerId);
  if (found != peers_.end()) {
    record = found->second.get();
    return false;
  }
  auto created = std::make_unique<SPeerRecord>();
  created->peerId = peerId;
  created->name = name;
  created->address = address;
  created->addedAtMs = nowMs;
  created->peerClass = peerClass;
  record = created.get();
  peers_.emplace(peerId, std::move(created));
  ids_.insert(peerId);
  classes_[peerClass].insert(peerId);
  return true;
}

void CPeerTable::RemovePeer(uint32_t peerId) {
  auto found = peers_.find(peerId);
  if (found == peers_.end()) return;
  // The class comes from the record, so it must still be the one AddPeer indexed, and the record
  // must outlive this lookup.
  auto ofClass = classes_.find(found->second->peerClass);
  if (ofClass != classes_.end()) {
    ofClass->second.erase(peerId);
    // Empty sets are dropped so that GetPeersOfClass can answer false by key alone.
    if (ofClass->second.empty()) classes_.erase(ofClass);
  }
  ids_.erase(peerId);
  peers_.erase(found);
}

bool CPeerTable::FindPeer(uint32_t peerId, SPeerRecord*& record) const {
  auto found = peers_.find(peerId);
  if (found == peers_.end()) return false;
  record = found->second.get();
  return true;
}

bool CPeerTable::GetPeersOfClass(uint32_t peerClass, std::set<uint32_t>& ids) const {
  auto found = classes_.find(peerClass);
  if (found == classes_.end()) return false;
  ids = found->second;
  return true;
}

bool CPeerTable::HasPeerAwaitingInitialConfiguration() const {
  auto found = classes_.find(3);
  if (found == classes_.end()) return false;
  for (uint32_t id : found->second) {
    // at() relies on each indexed id having a record.
    if (!peers_.at(id)->initialConfigurationSent) return true;
  }
  return false;
}

}  // namespace Zorv::Ng::Configuration
