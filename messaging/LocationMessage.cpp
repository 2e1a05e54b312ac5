/*
 * Supplies the constructor of the location message and the texts its enumeration fields show in a
 * dump. Platform texts come from a function shared with other messages, the other two from the
 * tables here.
 */
#include "messaging/LocationMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr SEnumText kResultTexts[] = {
    {0, "locationSuccess"},
    {1, "locationNoProvider"},
    {2, "locationProviderDisabled"},
    {3, "locationProviderTemporarlyUnavailable"},
    {4, "locationProviderOutOfService"},
    {5, "locationNotImplemented"},
};

constexpr SEnumText kConnectionTypeTexts[] = {{0, "TCP"}, {1, "VTP"}};

}  // namespace

// The members are initialised before this body runs, so the table is built with the elements
// already in place.
CLocationMessage::CLocationMessage() { BuildIETable(); }

std::string CLocationMessage::GetDevicePlatformText(int32_t value) {
  // The leading :: selects the global function; without it the name would find this member.
  return ::GetDevicePlatformText(value, CVoipCommonTypes::kWindowsRT);
}

std::string CLocationMessage::CDetails::GetPlatformText(CVoipCommonTypes::EPlatform value) {
  return GetDevicePlatformText(value);
}

std::string CLocationMessage::CDetails::GetResultText(EResult value) { return EnumText(kResultTexts, value); }

std::string CLocationMessage::CDetails::GetConnectionTypeText(EConnectionType value) {
  return EnumText(kConnectionTypeTexts, value);
}

}  // namespace Zorv::Ng::Messaging
