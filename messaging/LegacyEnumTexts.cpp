/*
 * Turns the numbers of the legacy enumerations into texts by looking each one up in a constant
 * table through EnumText. The tables repeat the numbers of SLegacySignalingEnums, so a value added
 * to the enumeration needs its entry here as well. The functions have no state and stand in the
 * global namespace.
 */
#include "messaging/LegacyEnumTexts.h"

#include "messaging/EnumTexts.h"

using Zorv::Ng::Messaging::EnumText;
using Zorv::Ng::Messaging::SEnumText;

namespace {

// The numbers jump from 8 to 100, so an entry's position is not its value: 100 stands at index 9.
constexpr SEnumText kUserStatusTexts[] = {
    {0, "Unknown"},   {1, "Unspecified"},   {2, "Offline"},   {3, "Online"},
    {4, "Away"},      {5, "NotAvailable"},  {6, "Busy"},      {7, "AppearOffline"},
    {8, "OnlineSIP"}, {100, "WaitingForApproval"}, {101, "ShouldBeApproved"},
};
constexpr SEnumText kGenderTexts[] = {{0, "Unspecified"}, {1, "Male"}, {2, "Female"}};
constexpr SEnumText kForwardConditionTexts[] = {
    {0, "Never"}, {1, "Always"}, {2, "WhenOffline"}, {3, "WhenOfflineOrAway"}};
// Starts at 1; 0 has no entry.
constexpr SEnumText kVerifyTypeTexts[] = {
    {1, "SmsVerified"}, {2, "FixedPhoneNrVerified"}, {3, "PhoneNrByNarratorVerified"}};
constexpr SEnumText kSipAllowedTexts[] = {{0, "Disallowed"}, {1, "Allowed"}};
constexpr SEnumText kPhoneNumberTypeTexts[] = {{0, "Unspecified"}, {1, "Home"}, {2, "Office"},
                                               {3, "Mobile"},      {4, "Voip"}, {5, "Fax"}};

}  // namespace

std::string GetUserStatusText(int32_t value) { return EnumText(kUserStatusTexts, value); }
std::string GetGenderText(int32_t value) { return EnumText(kGenderTexts, value); }
std::string GetForwardConditionText(int32_t value) { return EnumText(kForwardConditionTexts, value); }
std::string GetVerifyTypeText(int32_t value) { return EnumText(kVerifyTypeTexts, value); }
std::string GetSipAllowedText(int32_t value) { return EnumText(kSipAllowedTexts, value); }
std::string GetPhoneNumberTypeText(int32_t value) { return EnumText(kPhoneNumberTypeTexts, value); }
// Ignores the value but keeps the parameter, so that it has the same signature as the other name
// functions.
std::string UnknownEnumText(int32_t) { return "Unknown"; }
