/*
 * Builds the simple call-control message's IE table on construction and maps its message types and
 * end causes to dump texts through two tables.
 */
#include "messaging/SimpleCallControlMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr SEnumText kMessageTypeTexts[] = {{1, "Start"}, {2, "Ringing"}, {3, "Connected"}, {4, "End"}};

// Texts 6 and 7 put the instruction to senders into the dump itself and keep the plain cause in
// brackets at the end, so value 6 still shows "(NotFound)".
constexpr SEnumText kEndCauseTexts[] = {
    {1, "Normal"},
    {2, "Busy"},
    {3, "NoAnswer"},
    {4, "SystemFailure"},
    {5, "ExternalProtocolCause"},
    {6, "MOVE CAUSE TO \"AdditionalZorvVoipSignalingMessage\" AND USE VALUE \"ExternalProtocolCause\"!!! (NotFound)"},
    {7, "MOVE CAUSE TO \"AdditionalZorvVoipSignalingMessage\" AND USE VALUE \"ExternalProtocolCause\"!!! "
        "(BalanceTooLow)"},
};

}  // namespace

CSimpleCallControlMessage::CSimpleCallControlMessage() { BuildIETable(); }

std::string CSimpleCallControlMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

std::string CSimpleCallControlMessage::CEndCause::GetEndCauseText(EEndCause value) {
  return EnumText(kEndCauseTexts, value);
}

}  // namespace Zorv::Ng::Messaging
