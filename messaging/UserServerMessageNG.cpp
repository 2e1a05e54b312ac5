/*
 * Implements the construction, the top-level encoding and the enum texts of the user-server
 * message. Each text function passes its number to EnumText with the table of its own enum, and
 * none gives a fallback text, so EnumText's default applies to numbers without a row. The tables
 * affect what is displayed, not what is sent. Encode is the one function here that alters the
 * content of a message.
 */
#include "messaging/UserServerMessageNG.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

// The rows repeat the enumerators of IEMessageType as plain numbers, so the compiler does not
// notice a mismatch. A new enumerator needs a row here as well, or it shows as a number without a
// name.
constexpr SEnumText kMessageTypeTexts[] = {
    {1, "SyncDataRequest"},
    {2, "SyncData"},
    {3, "SyncDataComplete"},
    {4, "SyncDataBlockEnd"},
    {5, "SyncDataBlockEndAck"},
    {6, "PayPerCall"},
    {7, "MobileRegistration"},
    {8, "UserStatus"},
    {9, "UserValidation"},
    {10, "ChangeForgottenPassword"},
    {11, "AddPhoneNumber"},
    {12, "DeletePhoneNumber"},
    {13, "SetAccountStatus"},
    {14, "RemovePincode"},
    {15, "RelayToVerificationServer"},
    {16, "IsPincodeAvailable"},
    {17, "BanUser"},
    {18, "BanCheck"},
    {19, "StoreWanTestResults"},
    {20, "GetActiveSessions"},
    {21, "Balance"},
    {22, "GetUserInfo"},
    {23, "ClientInformation"},
    {24, "ResetHackedAccount"},
    {25, "ValidatePassword"},
    {26, "FacebookLogin"},
    {27, "FacebookGetUsername"},
    {28, "WebLogin"},
    {29, "RemoveAccount"},
    {30, "SetSipAllowed"},
    {31, "ClearCacheForUser"},
    {32, "ChangePassword"},
    {33, "ChangeEmailAddress"},
    {34, "SetNawCountry"},
};

constexpr SEnumText kEmailStatusTexts[] = {{1, "NotVerified"}, {2, "Verified"}};
// Sms and narrator have a start number each, 1 and 2, and share 3 for validation; the e-mail steps
// are 4 to 7.
constexpr SEnumText kVerificationTypeTexts[] = {
    {1, "StartSmsVerify"},       {2, "StartNarratorVerify"}, {3, "ValidateVerification"},
    {4, "StartEmailVerify"},     {5, "StartEmailRevocation"}, {6, "StartEmailChange"},
    {7, "StartEmailNewAccount"},
};
constexpr SEnumText kErrorCodeTexts[] = {{1, "UserNotFound"}};
constexpr SEnumText kVerifyTypeTexts[] = {{1, "Sms"}, {2, "Narrator"}};
// Here 0 is a named value, unlike in the tables that start at 1, so a zero shows as "SignedOut"
// and not as unknown.
constexpr SEnumText kUserStatusTexts[] = {{0, "SignedOut"}, {1, "SignedIn"}};
constexpr SEnumText kAccountStatusTexts[] = {{0, "Disabled"}, {1, "Enabled"}};
constexpr SEnumText kDisableReasonTexts[] = {{1, "Customer"}, {2, "Vello"}, {3, "Hacked"}};
constexpr SEnumText kUnitsTexts[] = {
    {1, "Milliseconds"}, {2, "Seconds"}, {3, "Minutes"}, {4, "Hours"}, {5, "Days"}};
constexpr SEnumText kValidationMethodTexts[] = {{0, "SIP"}};
constexpr SEnumText kSipMethodTexts[] = {{0, "REGISTER"}, {1, "INVITE"}, {2, "MESSAGE"}};

}  // namespace

// The engine keeps a decoded reply after the legacy relay message that
// carried it has gone, so its binary members own their bytes.
CUserServerMessageNG::CUserServerMessageNG() {
  SetCopyBinaryOnDecode(true);
  BuildIETable();
}

void CUserServerMessageNG::Encode() {
  // Clearing must come before the base class writes the bytes. A failed result keeps its
  // description, and an absent one is not touched. The number in iResult is sent as it was set,
  // even on success.
  if (m_cResult.IsPresent() && m_cResult.bSuccess.Get()) m_cResult.sDescription.Set("");
  CMessage::Encode();
}

std::string CUserServerMessageNG::IEMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

std::string CUserServerMessageNG::IEEmailAddress::GetStatusText(EStatus value) {
  return EnumText(kEmailStatusTexts, value);
}

std::string CUserServerMessageNG::IEVerificationType::GetVerificationTypeText(EVerificationType value) {
  return EnumText(kVerificationTypeTexts, value);
}

std::string CUserServerMessageNG::IEError::GetCodeText(ECode value) { return EnumText(kErrorCodeTexts, value); }

std::string CUserServerMessageNG::IEVerifyType::GetVerifyTypeText(EVerifyType value) {
  return EnumText(kVerifyTypeTexts, value);
}

std::string CUserServerMessageNG::IEUserStatus::GetUserStatusText(EUserStatus value) {
  return EnumText(kUserStatusTexts, value);
}

std::string CUserServerMessageNG::IEAccountStatus::GetAccountStatusText(EAccountStatus value) {
  return EnumText(kAccountStatusTexts, value);
}

std::string CUserServerMessageNG::IEAccountDisableReason::GetReasonText(EReason value) {
  return EnumText(kDisableReasonTexts, value);
}

std::string CUserServerMessageNG::IEDuration::GetUnitsText(EUnits value) { return EnumText(kUnitsTexts, value); }

std::string CUserServerMessageNG::IEPasswordValidation::GetValidationMethodText(EValidationMethod value) {
  return EnumText(kValidationMethodTexts, value);
}

std::string CUserServerMessageNG::IEPasswordValidation::IESipInfo::GetSipMethodText(ESipMethod value) {
  return EnumText(kSipMethodTexts, value);
}

}  // namespace Zorv::Ng::Messaging
