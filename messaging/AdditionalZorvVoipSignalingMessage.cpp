/*
 * Supplies the constructor and the enum texts of the service's signalling message. The enum fields
 * in the header use the two text functions for dumps. Both tables start at 1 like their enums, and
 * their numbers must change together with them.
 */
#include "messaging/AdditionalZorvVoipSignalingMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr SEnumText kMessageTypeTexts[] = {
    {1, "DTMF"}, {2, "TotalCharge"}, {3, "Charge"}, {4, "VoiceQualityStatistics"}};

constexpr SEnumText kEndCauseTexts[] = {
    {1, "NotFound"},         {2, "BalanceTooLow"},       {3, "InvalidNumber"},
    {4, "SIP_Unauthorized"}, {5, "SIP_PaymentRequired"}, {6, "SIP_Unspecified_Error"},
};

}  // namespace

CAdditionalZorvVoipSignalingMessage::CAdditionalZorvVoipSignalingMessage() { BuildIETable(); }

std::string CAdditionalZorvVoipSignalingMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

std::string CAdditionalZorvVoipSignalingMessage::CEndCause::GetEndCauseText(EEndCause value) {
  return EnumText(kEndCauseTexts, value);
}

}  // namespace Zorv::Ng::Messaging
