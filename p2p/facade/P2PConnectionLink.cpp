/*
 * Ties the connection object's plain function callbacks to the facade's owner interface. Init
 * hands the connection this link as the context pointer; the connection passes it back to the
 * static callbacks, which call the owner. The remaining functions here reach through to the
 * connection's UDP part for its ports.
 */
#include "p2p/facade/P2PConnectionLink.h"

#include "p2p/P2PUdp.h"

bool CP2PConnectionLink::Init(const std::string& domain, IP2PLinkOwner* owner, IP2PLinkSlots* slots,
                              uint32_t connectionType) {
  // The owner and the slots are set before the connection starts, so a callback during its Init
  // already finds them.
  owner_ = owner;
  connection_.SetSlots(slots);
  return connection_.Init(domain, this, &OnData, &OnResult, connectionType);
}

bool CP2PConnectionLink::GetLocalListeningPort(uint16_t& port) {
  // Without a main socket there is no port to report, and the output is left untouched.
  if (connection_.Udp().MainSocket() == CP2PUdp::kNoSocket) return false;
  port = connection_.Udp().MainPort();
  return true;
}

void CP2PConnectionLink::SetPreferredPort(int port) { connection_.Udp().SetPreferredPort(port); }

bool CP2PConnectionLink::ClaimInternalSourcePort(uint64_t& socket, uint16_t& port, std::string& error) {
  return connection_.Udp().ClaimInternalSourcePort(socket, port, error);
}

void CP2PConnectionLink::OnData(void* self, CP2PConnection*, uint64_t link, int tag, const sockaddr_in& from,
                                const uint8_t* data, uint32_t length, int reassembled, uint32_t transport,
                                CP2PConnection::ESocketKind) {
  if (auto* owner = static_cast<CP2PConnectionLink*>(self)->owner_)
    owner->P2PLink_Data(link, tag, from, data, length, reassembled, transport);
}

void CP2PConnectionLink::OnResult(void* self, CP2PConnection*, P2PResult result) {
  if (auto* owner = static_cast<CP2PConnectionLink*>(self)->owner_) owner->P2PLink_Result(result);
}
