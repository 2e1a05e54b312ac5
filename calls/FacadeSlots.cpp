// The peer-to-peer facade's slots for the calls. Its records share names
// with the signalling message's, so only this file includes it.
#include "p2p/facade/P2PInterface.h"

namespace Zorv::Calls {

bool StartClick2CallSessionOnFacade(CP2PReference* owner, int& id) {
  return CP2PInterface::GetInstance().StartClick2CallSession(owner, id);
}

}  // namespace Zorv::Calls
