/*
 * Turns call type and NAT type numbers into the texts shown in dumps. Each of the two functions
 * hands its number to the shared EnumText lookup together with its own constant table of number
 * and text pairs. Nothing is kept between calls, so a new text needs only a new table entry.
 */
#include "signalling/NeighbourTexts.h"

#include <limits>

#include "messaging/EnumTexts.h"

using Zorv::Ng::Messaging::EnumText;
using Zorv::Ng::Messaging::SEnumText;

namespace {

// Every entry carries its own number, because the numbering has gaps (32, 33, 43 to 47, 49 to 52,
// 54 to 57): 34 stands right after 31. Position in the table therefore says nothing about the call
// type, and since 10 and 11 share a text, a name cannot always be turned back into its number.
constexpr SEnumText kCallTypeNames[] = {
    {1, "PSTNIn"}, {2, "PSTNOut"}, {3, "P2PIn"}, {4, "P2POut"}, {5, "PSTNOutForwarded"},
    {6, "PSTNInForwarded"}, {7, "SipP2POut"}, {8, "ClickToCallASide"}, {9, "ClickToCallBSide"},
    {10, "Click2Call"}, {11, "Click2Call"}, {12, "SipP2PIn"}, {13, "CarrierOut"}, {14, "SMSCost"},
    {15, "PSTNInSip"}, {16, "PSTNOutSip"}, {17, "PSTNInForwardedSip"}, {18, "PSTNOutForwardedSip"},
    {19, "WebCallASide"}, {20, "WebCallBSide"}, {21, "PhoneNumberVerificationCall"}, {22, "WebSMSCost"},
    {23, "UrlSMSCost"}, {24, "SMSCallBackASide"}, {25, "SMSCallBackBSide"}, {26, "MobileSmsCost"},
    {27, "MobileCallASide"}, {28, "MobileCallBSide"}, {29, "MobileGeoCall"}, {30, "PSTNOutH323"},
    {31, "PSTNOutPlugin"}, {34, "PhoneNrVerificationByNarrator"}, {35, "GeoCall"}, {36, "CallingCard"},
    {37, "GeoCallMyGeoNumber"}, {38, "CallingCardMyGeoNumber"}, {39, "GeoCallCallbackASide"},
    {40, "GeoCallCallbackBSide"}, {41, "CallingCardCallbackASide"}, {42, "CallingCardCallbackBSide"},
    {48, "CarrierIn"}, {53, "MobileP2POut"}, {58, "MultipartSMS"}, {59, "MultipartSMSCost"},
    {60, "MultipartWebSMSCost"}, {61, "MultipartUrlSMSCost"}, {62, "MultipartMobileSmsCost"},
    {63, "ThirdPartySIPProviderASide"}, {64, "ThirdPartySIPProviderBSide"}, {65, "OnNet"},
};

// The fifth entry is number 6, as 5 has no text.
constexpr SEnumText kNatTypeTexts[] = {
    {1, "Open internet"}, {2, "Full or address restricted cone NAT"}, {3, "Port restricted cone NAT"},
    {4, "Symmetric NAT, SIP aware, full or address restricted cone"},
    {6, "Symmetric NAT, SIP aware, port restricted cone"}, {7, "Symmetric NAT, SIP aware, no cone"},
    {8, "Symmetric NAT, SIP unaware, predictable"}, {9, "Symmetric NAT, SIP unaware, unpredictable"},
    {10, "Symmetric NAT, Multi-IP, unpredictable"}, {11, "Symmetric NAT, SIP unaware, port preservation"},
};

}  // namespace

std::string CallTypeToString(uint32_t callType) {
  // The table's keys are signed. Without this test a number above 2147483647 would turn negative
  // in the cast below, 4294967295 becoming -1, and would be looked up under a key that the caller
  // never passed.
  if (callType > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return "Unknown";
  return EnumText(kCallTypeNames, static_cast<int32_t>(callType));
}

std::string GetNatTypeText(int32_t natType) { return EnumText(kNatTypeTexts, natType); }
