/*
 * Builds the SMS message's IE table on construction and maps its message types and SMS results to
 * dump texts through two tables.
 */
#include "messaging/SmsMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr SEnumText kMessageTypeTexts[] = {{1, "SmsRequest"}, {2, "SmsResponse"}};

// Paired with ESmsResult by number only: a result added to the enum, say 17, also needs an entry
// here to have a text of its own.
constexpr SEnumText kSmsResultTexts[] = {
    {1, "Success"},
    {2, "ConnectionFail"},
    {3, "OperatorFail"},
    {4, "UnsupportedOperator"},
    {5, "ExtractResultError"},
    {6, "DatabaseError"},
    {7, "NoRoute"},
    {8, "MissingMandatoryParameter"},
    {9, "SystemInMaintenance"},
    {10, "InvalidTimezone"},
    {11, "MaxScheduleTimeExceeded"},
    {12, "CarrierNotSupported"},
    {13, "OperatorDeliveryReportFail"},
    {14, "ServerError"},
    {15, "BalanceTooLow"},
    {16, "ServiceNotAllowdForThisLabel"},
};

}  // namespace

CSmsMessage::CSmsMessage() { BuildIETable(); }

std::string CSmsMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

std::string CSmsMessage::CResult::GetSmsResultText(ESmsResult value) { return EnumText(kSmsResultTexts, value); }

}  // namespace Zorv::Ng::Messaging
