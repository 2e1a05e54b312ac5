/*
 * Adds to the plain IE codec the special cases of account messages and supplies the texts of their
 * enums. Before encoding, the names of the general in-app product list are copied into the iPhone
 * list; after a successful decode they are copied the other way. Either copy is made only when its
 * source list is present and its target list is absent. EncodeAt also clears the error details of
 * a successful result. The remaining functions look numbers up in the tables below.
 */
#include "messaging/UserAccountMessage.h"

#include "messaging/EnumTexts.h"
#include "platform/Text.h"

namespace Zorv::Ng::Messaging {
namespace {

// The numbers have gaps (6, 19, 20, and everything between 45 and 1000), so an entry is tied to
// its number and not to its position in the table.
constexpr SEnumText kMessageTypeTexts[] = {
    {1, "LogonRequest"},
    {2, "LogonRequestAnswer"},
    {3, "UserLogon"},
    {4, "UserLogonResponse"},
    {5, "CreateAccount"},
    {7, "Disconnect"},
    {8, "Balance"},
    {9, "Alive"},
    {10, "ValidateVerificationCode"},
    {11, "SetPushToken"},
    {12, "SetContactList"},
    {13, "VerificationStatusUpdate"},
    {14, "SendInvitation"},
    {15, "ContactRegistered"},
    {16, "ForgotPassword"},
    {17, "RequestNewVerficationCode"},
    {18, "SubscriptionInfo"},
    {21, "CalvanetContact"},
    {22, "Logoff"},
    {23, "LabelQuery"},
    {24, "SetPhoneNumbers"},
    {25, "CreateAccountResult"},
    {26, "VerifyPhoneNumber"},
    {27, "VerifyPhoneNumberResult"},
    {28, "VerifyPhoneNumberCode"},
    {29, "VerifyPhoneNumberProgress"},
    {30, "ExportContact"},
    {31, "PaymentData"},
    {32, "PaymentResult"},
    {33, "IsPaymentAllowed"},
    {34, "IsPaymentAllowedResult"},
    {35, "AllowedInAppProducts"},
    {36, "NotificationConfirmation"},
    {37, "PurchaseStateChanged"},
    {38, "SendFeedBack"},
    {39, "ProviderQuery"},
    {40, "ProviderNameQuery"},
    {41, "OwnIpQuery"},
    {42, "LastContact"},
    {43, "RequestAutoLoginCode"},
    {44, "RequestAutoLoginCodeResponse"},
    {45, "FacebookLogin"},
    {1000, "Test1"},
};

// Some texts also occur in kErrorTexts under other numbers: "InvalidPasswordTooShort" is 9 here
// and 20 there. A number therefore means something only together with the enum it came from.
constexpr SEnumText kResponseTexts[] = {
    {1, "Success"},
    {2, "InvalidUserNamePassword"},
    {3, "LogonRequestRateBlocked"},
    {4, "SystemError"},
    {5, "NotAPellaroLabel"},
    {6, "InvalidUsername"},
    {7, "InvalidPassword"},
    {8, "EmailAddressNotValid"},
    {9, "InvalidPasswordTooShort"},
    {10, "InvalidPasswordSameAsAccountName"},
    {11, "InvalidPasswordAllTheSameCharacters"},
    {12, "InvalidPasswordReservedWord"},
    {13, "UsernameAlreadyExists"},
    {14, "RegisterRequestRateBlocked"},
    {15, "PasswordIncreaseDecrease"},
    {16, "AccountDisabled"},
    {17, "InvalidClientVersion"},
};

constexpr SEnumText kClientStatusTexts[] = {
    {0, "Offline"}, {1, "Disconnected"}, {2, "Online"}, {3, "Busy"}, {4, "Away"}, {20, ""},
};

constexpr SEnumText kApplicationTypeTexts[] = {
    {1, "applicationTypePellaro"},   {2, "applicationTypeQuintaro"},  {3, "applicationTypeBrevant"},
    {4, "applicationTypeLumaro"},    {5, "applicationTypeCostiva"},   {6, "applicationTypeFerranu"},
    {7, "applicationTypeWebClient"}, {100, "applicationTypeQuintaroTest"},
};

constexpr SEnumText kErrorTexts[] = {
    {0, "Unspecified"},
    {1, "SystemError"},
    {2, "AccountDoesntExist"},
    {3, "InvalidUsername"},
    {4, "UserAlreadyRegistered"},
    {5, "EmptyVerificationCode"},
    {6, "RegistrationInProgressOnAnotherDevice"},
    {7, "WrongVerificationCode"},
    {8, "TooManyVerificationAttempts"},
    {9, "PhoneBusy"},
    {10, "DialingFailed"},
    {11, "PhoneNotAnswered"},
    {12, "VerificationCallInProgress"},
    {13, "QoxProductNotConfigured"},
    {14, "NotMobileNumber"},
    {15, "SmsFailed"},
    {16, "HangupBeforeAnnounceCode"},
    {20, "InvalidPasswordTooShort"},
    {21, "InvalidPasswordTooLong"},
    {22, "InvalidPasswordInvalidCharacter"},
    {23, "InvalidPasswordSameAsAccountName"},
    {24, "InvalidPasswordAllTheSameCharacters"},
    {25, "InvalidPasswordIncreasingOrDecreasing"},
    {26, "InvalidPasswordReservedWord"},
    {27, "EmailAddressNotValid"},
    {28, "RegistrationDenied"},
    {29, "InvalidPassword"},
    {30, "InvalidVerificationCode"},
    {31, "ServiceNotAllowdForThisLabel"},
    {201, "eVelocityHitCustomerDayTrx"},
    {202, "eVelocityHitCustomerWeekTrx"},
    {203, "eVelocityHitCustomerMonthTrx"},
    {204, "eVelocityHitDeviceDayTrx"},
    {205, "eVelocityHitDeviceWeekTrx"},
    {206, "eVelocityHitDeviceMonthTrx"},
};

constexpr SEnumText kVerificationTypeTexts[] = {{1, "Sms"}, {2, "Narrator"}};

constexpr SEnumText kConnectionTypeTexts[] = {
    {1, "WiFi"}, {2, "Cellular"}, {3, "NoInternet"}, {4, "Cdma"},
    {5, "Ethernet"}, {6, "BlackBerryBis"}, {7, "BlackBerryMds"},
};

// Numbering starts at 0, so a zero stands for "Audio" and cannot serve as a mark for no issue
// type.
constexpr SEnumText kIssueTypeTexts[] = {
    {0, "Audio"},      {1, "Connectivity"}, {2, "Stability"}, {3, "UserInterface"},
    {4, "Account"},    {5, "Suggestion"},   {6, "NotListed"}, {7, "ForgotPassword"},
};

// Zero is the accepted case here, whereas success in kResponseTexts is 1.
constexpr SEnumText kThirdPartyResultTexts[] = {
    {0, "resultAccepted"}, {1, "resultUnknown"}, {2, "resultInvalidProxyAddress"}};

constexpr SEnumText kPhoneNrTypeTexts[] = {
    {0, "Unspecified"}, {1, "Home"}, {2, "Office"}, {3, "Mobile"}, {4, "Voip"}, {5, "Fax"}};

constexpr SEnumText kProviderTypeTexts[] = {{1, "providerTypeOwn"}, {2, "providerTypeThirdParty"}};

}  // namespace

// Runs after the members are constructed, so the table covers the IEs and IE arrays declared in
// the class.
CUserAccountMessage::CUserAccountMessage() { BuildIETable(); }

// The number type's texts serve CPhoneNrInfo and CPhoneNumber too, which
// register none of their own.
CUserAccountMessage::CCalvanetContact::CCalvanetContact() : CIEArrayElement("CalvanetContact") {
  // The function is set on the field type for EPhoneNrType, not on one field object, which is how
  // it reaches the other classes that use this enum. It is set again with the same pointer
  // whenever a contact record is constructed.
  CEnumFieldElement<EPhoneNrType>::SetNameFunction(&GetPhoneNrTypeText);
}

void CUserAccountMessage::FillIPhoneProductsFromInAppProducts() {
  // Leaves an iPhone list that is already present as it is, so a list the caller filled is not
  // overwritten. For the same reason, names changed in the general list after the iPhone list
  // exists are not carried over. A general list with no records adds nothing.
  if (!m_aInAppPurchaseProduct.IsPresent() || m_aIPhoneInAppPurchaseProduct.IsPresent()) return;
  for (uint32_t i = 0; i < m_aInAppPurchaseProduct.GetCount(); ++i) {
    // A reused record object starts over, so that nothing of an earlier
    // record goes out with it.
    CIPhoneInAppPurchaseProduct& product = m_aIPhoneInAppPurchaseProduct.GetElement(i);
    product = CIPhoneInAppPurchaseProduct();
    // Only the name is copied. General products "a" and "b" become iPhone records 0 and 1 with
    // those names, and the credit amount stays behind.
    product.sProductName.Set(m_aInAppPurchaseProduct.GetElement(i).sProductName.Get());
  }
}

void CUserAccountMessage::FillInAppProductsFromIPhoneProducts() {
  // Mirrors the test in the other direction: the copy is made only when the iPhone list came
  // alone, so a general list that was received keeps its own credit amounts.
  if (m_aInAppPurchaseProduct.IsPresent() || !m_aIPhoneInAppPurchaseProduct.IsPresent()) return;
  for (uint32_t i = 0; i < m_aIPhoneInAppPurchaseProduct.GetCount(); ++i) {
    CInAppPurchaseProduct& product = m_aInAppPurchaseProduct.GetElement(i);
    // Blanks the record first, as in the other direction, so that fields not set below hold no
    // values from an earlier use.
    product = CInAppPurchaseProduct();
    product.sProductName.Set(m_aIPhoneInAppPurchaseProduct.GetElement(i).sProductName.Get());
    // No amount is taken from the iPhone record, so 0 here says nothing about what the product is
    // worth.
    product.uiCreditCents.Set(0);
  }
}

void CUserAccountMessage::EncodeAt(uint32_t offset) {
  // Has to come before the base class encodes, or the copied records would miss the bytes being
  // written.
  FillIPhoneProductsFromInAppProducts();
  // Carried inside another message, a successful result goes without its
  // error code and text.
  if (m_cResult.IsPresent() && m_cResult.bSuccess.Get()) {
    // These calls change the message object and not just its bytes: after encoding, the code and
    // text of a successful result are gone for the caller too. A failed result keeps both.
    m_cResult.eErrorCode.Set(CResult::kUnspecified);
    m_cResult.sErrorString.Set("");
  }
  CMessage::EncodeAt(offset);
}

void CUserAccountMessage::Encode() {
  // Done here as well as in EncodeAt, so the iPhone list is filled whichever of the two the caller
  // enters by. Running it twice does no harm, because a list that is already present ends the call
  // at once.
  FillIPhoneProductsFromInAppProducts();
  CMessage::Encode();
}

bool CUserAccountMessage::Decode(const uint8_t* bytes, uint32_t length) {
  // Which lists are present is known only once the base class has decoded the bytes, so the copy
  // has to wait for it. On failure the method returns before any product is copied.
  if (!CMessage::Decode(bytes, length)) return false;
  FillInAppProductsFromIPhoneProducts();
  return true;
}

// Takes a plain int32_t where the other text functions here take an enum, so the caller passes the
// application type as a bare number.
std::string CUserAccountMessage::GetApplicationTypeText(int32_t value) {
  return EnumText(kApplicationTypeTexts, value);
}

std::string CUserAccountMessage::CCalvanetContact::GetPhoneNrTypeText(EPhoneNrType value) {
  return EnumText(kPhoneNrTypeTexts, value);
}

std::string CUserAccountMessage::CProviderInfo::GetProviderTypeText(EProviderType value) {
  return EnumText(kProviderTypeTexts, value);
}

std::string CUserAccountMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

std::string CUserAccountMessage::CUserResponse::GetResponseText(EResponse value) {
  return EnumText(kResponseTexts, value);
}

std::string CUserAccountMessage::CClientStatus::GetClientStatusText(EClientStatus value) {
  return EnumText(kClientStatusTexts, value);
}

// The platform enum comes from CVoipCommonTypes and its texts from GetDevicePlatformText, so there
// is no platform table here to keep up to date.
std::string CUserAccountMessage::CVersionInformation::GetPlatformText(CVoipCommonTypes::EPlatform value) {
  return GetDevicePlatformText(value);
}

// Searches the table itself instead of calling EnumText, in order to give an unlisted number its
// own wording: 16 returns "HangupBeforeAnnounceCode", while 17, which has no entry, returns
// "Unknown error 17". The first match wins, so a second entry with the same number would have no
// effect.
std::string CUserAccountMessage::CResult::GetErrorText(EError value) {
  for (const SEnumText& entry : kErrorTexts) {
    if (entry.value == value) return entry.text;
  }
  return Platform::Format("Unknown error %u", static_cast<uint32_t>(value));
}

std::string CUserAccountMessage::CVerificationType::GetTypeText(EType value) {
  return EnumText(kVerificationTypeTexts, value);
}

std::string CUserAccountMessage::CConnectionType::GetConnectionTypeText(EConnectionType value) {
  return EnumText(kConnectionTypeTexts, value);
}

std::string CUserAccountMessage::CFeedback::GetIssueTypeText(EIssueType value) {
  return EnumText(kIssueTypeTexts, value);
}

std::string CUserAccountMessage::CThirdPartySIPProviderProcedureResult::GetResultText(Result value) {
  return EnumText(kThirdPartyResultTexts, value);
}

}  // namespace Zorv::Ng::Messaging
