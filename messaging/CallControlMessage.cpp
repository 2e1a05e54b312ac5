/*
 * Builds the IE table in the constructor body, after the members exist.
 */
#include "messaging/CallControlMessage.h"

namespace Zorv::Ng::Messaging {

CCallControlMessage::CCallControlMessage() { BuildIETable(); }

}  // namespace Zorv::Ng::Messaging
