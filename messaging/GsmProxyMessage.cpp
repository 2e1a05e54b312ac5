/*
 * Gives the geographic-call message its constructor and the texts its enumeration fields show.
 * Tables pair the numbers with names, and the text functions, which the header hands to the
 * fields, look values up in them.
 */
#include "messaging/GsmProxyMessage.h"

#include "messaging/EnumTexts.h"
#include "messaging/LocationMessage.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr const char* kUnknown = "unknown";

constexpr SEnumText kMessageTypeTexts[] = {{1, "GeoCallRequest"}, {2, "GeoCallResponse"}};

// Numbers without an entry, such as 8 to 19 and 30, show kUnknown. A new enumerator needs a row
// here to get a name.
constexpr SEnumText kResponseErrorTexts[] = {
    {1, "DecodeError"},
    {2, "UnsupportedMessageType"},
    {3, "MissingMessageType"},
    {4, "MissingIE"},
    {5, "NoQueryServerAvailable"},
    {6, "EncodeErrorToQs"},
    {7, "DecodeErrorFromQs"},
    {20, "LowBalance"},
    {21, "NotFree"},
    {22, "Blocked"},
    {23, "InvalidNumber"},
    {24, "ConditionRed"},
    {25, "MaxFreeCallsReached"},
    {26, "DestinationNotSupported"},
    {27, "LoginFailed"},
    {28, "MaxTariffReached"},
    {29, "QueryServerTimeout"},
    {31, "GeoCallServerNotAvailable"},
    {32, "NoGeoNumberForThisArea"},
    {33, "GeoCallServerRespTimeout"},
    {34, "GeoNumberNotRecognized"},
    {35, "ServiceNotAllowdForThisLabel"},
    {36, "AllGeoNumbersInUseForThisCaller"},
    {50, "Unspecified"},
};

}  // namespace

// The member initialisers have already constructed the elements when the body runs, so
// BuildIETable finds them in place.
GsmProxyMessage::GsmProxyMessage() { BuildIETable(); }

std::string GsmProxyMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value, kUnknown);
}

std::string GsmProxyMessage::CResponseError::GetResponseErrorText(EResponseError value) {
  return EnumText(kResponseErrorTexts, value, kUnknown);
}

// Unlisted platforms show "Unknown", as in the location message.
std::string GsmProxyMessage::CDeviceAndAppInfo::GetPlatformText(CVoipCommonTypes::EPlatform value) {
  return CLocationMessage::GetDevicePlatformText(value);
}

}  // namespace Zorv::Ng::Messaging
