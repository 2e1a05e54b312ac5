#include "messaging/LocationMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr SEnumText kPlatformTexts[] = {
    {-1, "Error"},     {1, "Windows"},       {2, "iOS"},           {3, "Android"},
    {4, "Symbian"},    {5, "BlackBerry"},    {6, "WindowsPhone7"}, {7, "Calvanet-Mac"},
    {8, "WindowsMobile"}, {9, "WindowsPhone8"}, {10, "WindowsRT"},
};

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

CLocationMessage::CLocationMessage() { BuildIETable(); }

std::string CLocationMessage::GetDevicePlatformText(int32_t value) { return EnumText(kPlatformTexts, value); }

std::string CLocationMessage::CDetails::GetPlatformText(EPlatform value) { return GetDevicePlatformText(value); }

std::string CLocationMessage::CDetails::GetResultText(EResult value) { return EnumText(kResultTexts, value); }

std::string CLocationMessage::CDetails::GetConnectionTypeText(EConnectionType value) {
  return EnumText(kConnectionTypeTexts, value);
}

}  // namespace Zorv::Ng::Messaging
