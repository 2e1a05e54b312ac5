// CUserAccountMessage: the service's account operations (logon, account
// creation, password recovery, telephone-number verification, push tokens,
// contacts, labels and subscriptions, in-app purchases and payments,
// feedback, SIP providers, the client's public address). "MessageType"
// names the operation; the other IEs are present as it needs.
//
// It never travels alone: it is carried whole in the "UserAccountMessage"
// IE of the envelope and of the user-server message, so it is encoded on
// the nested path (EncodeAt). Around encoding and decoding it keeps its two
// in-app product lists in step (see EncodeAt and Decode). The client only
// decodes, copies, dumps and re-encodes it with its carriers. An instance
// is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/EnumTexts.h"
#include "messaging/ErrorServerMessage.h"
#include "messaging/Fields.h"
#include "messaging/Messaging.h"

namespace Zorv::Ng::Messaging {

// Each IE is a nested class that takes its parent and has one member at the end of the class. A
// repeated record is instead a CIEArrayElement without a parent, held in a CIEArray member. A new
// IE needs both the nested class and the member, and the place of that member matters.
class CUserAccountMessage : public CMessage {
 public:
  // By the time the body runs, the member initialisers below have already built every IE and
  // handed it *this. At that point only the CMessage base is complete, so an IE's constructor must
  // not reach for its sibling IEs.
  CUserAccountMessage();
  // Assigns the base first and then each member in declaration order, so a newly added IE is
  // copied without any change here. What happens to the parent link inside a member is decided by
  // that member's own assignment operator.
  CUserAccountMessage& operator=(const CUserAccountMessage&) = default;

  // Both paths first fill "IPhoneInAppPurchaseProduct" from
  // "InAppPurchaseProduct" when only the latter holds records. The nested
  // path (EncodeAt) also blanks the error code and text of a successful
  // "Result". The message object keeps these changes.
  void EncodeAt(uint32_t offset) override;
  // Unlike EncodeAt, this path leaves "Result" as the caller set it. A message with bSuccess true
  // and a stale error code therefore encodes differently here than when it is nested in a carrier.
  void Encode() override;
  // After a successful decode, fills "InAppPurchaseProduct" (credit 0) from
  // "IPhoneInAppPurchaseProduct" when only the latter holds records.
  // DecodeBuffer and DecodeByteArray come here too.
  bool Decode(const uint8_t* bytes, uint32_t length) override;

  // The two application-type enumerations share these texts.
  static std::string GetApplicationTypeText(int32_t value);

  // ---- The records of the arrays, in the order of their arrays ----

  class CSubscriptionInformation : public CIEArrayElement {
   public:
    // The record name is fixed here and no parent is passed, which lets a record be
    // default-constructed on its own before it belongs to an array.
    CSubscriptionInformation() : CIEArrayElement("SubscriptionInformation") {}
    CStringField sSubscriptionDescription{*this, "sSubscriptionDescription"};
  };

  class CContact : public CIEArrayElement {
   public:
    CContact() : CIEArrayElement("Contact") {}
    CStringField sPhoneNumber{*this, "sPhoneNumber"};
    // The trailing blanks are part of the name handed to the field. They bring it to the 12
    // characters of "sPhoneNumber", so names of one record line up when printed. Code that
    // compares names has to allow for them, here and in the other padded names below.
    CStringField sName{*this, "sName       "};
  };

  class CRegisteredContact : public CIEArrayElement {
   public:
    CRegisteredContact() : CIEArrayElement("RegisteredContact") {}
    CStringField sPhoneNumberOriginal{*this, "sPhoneNumberOriginal"};
    // Carried separately from the original spelling, so a receiver can match the answer to the
    // number it sent without having to redo the cleaning itself.
    CStringField sPhoneNumberClean{*this, "sPhoneNumberClean   "};
  };

  // A contact card. Its number types and numbers are two independent lists.
  class CCalvanetContact : public CIEArrayElement {
   public:
    // Also the number type of CPhoneNrInfo and CPhoneNumber, whose texts
    // this record registers.
    enum EPhoneNrType : int32_t {
      // Zero is a named value here, so a zero type means "unspecified" and is not an unknown
      // number.
      kUnspecified = 0,
      kHome = 1,
      kOffice = 2,
      kMobile = 3,
      kVoip = 4,
      kFax = 5,
    };
    // The number type fields of this record, CPhoneNrInfo and CPhoneNumber pass no text function
    // of their own, so a type added to the enumeration needs its text here to be named in all
    // three.
    static std::string GetPhoneNrTypeText(EPhoneNrType value);

    // Defined out of line, while the other records have inline constructors, because it has the
    // extra work of registering the number type texts.
    CCalvanetContact();
    CStringField sFirstName{*this, "sFirstName"};
    CStringField sMiddleName{*this, "sMiddleName"};
    CStringField sLastName{*this, "sLastName"};
    CStringField sCompanyName{*this, "sCompanyName"};
    // Nothing ties the length of this list to asPhoneNumber. With three numbers and two types, the
    // number at index 2 has no type, so check an index against both lists before pairing them.
    CFieldArray<CEnumField<EPhoneNrType>> aePhoneNumberType{*this, "aePhoneNumberType"};
    CFieldArray<CStringField> asPhoneNumber{*this, "asPhoneNumber"};
    CStringField sEmailAddress{*this, "sEmailAddress"};
    CStringField sAddressStreet{*this, "sAddressStreet"};
    CStringField sAddressZIP{*this, "sAddressZIP"};
    CStringField sAddressCity{*this, "sAddressCity"};
    CStringField sAddressState{*this, "sAddressState"};
    // An unsigned number, while CCountry and CIpCountry hold signed ones. A negative marker such
    // as -1 taken over from those would turn into 4294967295 as a 32-bit unsigned value.
    CUnsignedIntField uiIsoCountryCode{*this, "uiIsoCountryCode"};
  };

  class CLabelInfo : public CIEArrayElement {
   public:
    CLabelInfo() : CIEArrayElement("LabelInfo") {}
    CUnsignedIntField uiProduct{*this, "uiProduct   "};
    CUnsignedIntField uiBrand{*this, "uiBrand     "};
    // A product number next to uiProduct and uiBrand, not a replacement for them. CProductInfo
    // carries only the product and brand pair, and CQoxProductInformation only this kind of
    // number.
    CUnsignedIntField uiQoxProduct{*this, "uiQoxProduct"};
    CStringField sDescription{*this, "sDescription"};
  };

  // The user-account message's own record; the user-server message has one
  // of the same names.
  class CPhoneNrInfo : public CIEArrayElement {
   public:
    CPhoneNrInfo() : CIEArrayElement("PhoneNrInfo") {}
    // Uses the enumeration nested in CCalvanetContact, so that class has to stay declared above
    // this one.
    CEnumField<CCalvanetContact::EPhoneNrType> ePhoneNrType{*this, "ePhoneNrType"};
    CStringField sPhoneNumber{*this, "sPhoneNumber"};
    // The one field that CPhoneNumber lacks. Copying a record from this array to that one loses
    // whether the number was verified.
    CBoolField bVerified{*this, "bVerified"};
  };

  class CPhoneNumber : public CIEArrayElement {
   public:
    CPhoneNumber() : CIEArrayElement("PhoneNumber") {}
    CEnumField<CCalvanetContact::EPhoneNrType> ePhoneNrType{*this, "ePhoneNrType"};
    CStringField sPhoneNumber{*this, "sPhoneNumber"};
  };

  class CIPhoneInAppPurchaseProduct : public CIEArrayElement {
   public:
    // Holds a name and no credit, so the list made of these records cannot give back the amounts
    // held in CInAppPurchaseProduct.
    CIPhoneInAppPurchaseProduct() : CIEArrayElement("IPhoneInAppPurchaseProduct") {}
    CStringField sProductName{*this, "sProductName"};
  };

  class CInAppPurchaseProduct : public CIEArrayElement {
   public:
    CInAppPurchaseProduct() : CIEArrayElement("InAppPurchaseProduct") {}
    CStringField sProductName{*this, "sProductName"};
    // A zero is ambiguous after a decode: it can be the value that was sent, or the filler used
    // when the list was built from the iPhone products. Don't read it as "this product is free".
    CUnsignedIntField uiCreditCents{*this, "uiCreditCents"};
  };

  // A SIP provider.
  class CProviderInfo : public CIEArrayElement {
   public:
    // Numbering starts at 1, so a zero matches neither provider type.
    enum EProviderType : int32_t {
      kProviderTypeOwn = 1,
      kProviderTypeThirdParty = 2,
    };
    static std::string GetProviderTypeText(EProviderType value);

    CProviderInfo() : CIEArrayElement("ProviderInfo") {}
    CEnumField<EProviderType> eProviderType{*this, "eProviderType", &GetProviderTypeText};
    CStringField sName{*this, "sName"};
    CStringField sRegistrar{*this, "sRegistrar"};
    // The registrar comes before the proxy here, while CSIPProviderDetails declares the proxy
    // first. Copy between the two by name and not by position.
    CUnsignedIntField uiRegistrarPort{*this, "uiRegistrarPort"};
    CStringField sProxy{*this, "sProxy"};
    CUnsignedIntField uiProxyPort{*this, "uiProxyPort"};
  };

  class CSIPProviderNameArrayElement : public CIEArrayElement {
   public:
    // Named differently from the single "SIPProviderName" IE, so a message can hold one chosen
    // name and a list of names side by side.
    CSIPProviderNameArrayElement() : CIEArrayElement("SIPProviderNameArrayElement") {}
    CStringField sName{*this, "Name"};
  };

  // An address range of the client's own.
  class COwnIp : public CIEArrayElement {
   public:
    COwnIp() : CIEArrayElement("OwnIp") {}
    // The ends of the range are plain unsigned numbers, not the CIPAddressField that
    // CPublicAddress uses. An address has to be converted, with its byte order settled, before it
    // is compared with them.
    CUnsignedIntField uiIpFrom{*this, "IpFrom"};
    CUnsignedIntField uiIpTo{*this, "IpTo"};
  };

  // ---- The IEs, in wire order ----

  class CMessageType : public CIE {
   public:
    // The numbers are the protocol, so keep them when adding or sorting entries. The gaps at 6, 19
    // and 20 have no name here. An answer is not reliably its request plus one: kLogonRequest is 1
    // and its answer 2, but kCreateAccount is 5 and kCreateAccountResult 25.
    enum EMessageType : int32_t {
      kLogonRequest = 1,
      kLogonRequestAnswer = 2,
      kUserLogon = 3,
      kUserLogonResponse = 4,
      kCreateAccount = 5,
      kDisconnect = 7,
      kBalance = 8,
      kAlive = 9,
      kValidateVerificationCode = 10,
      kSetPushToken = 11,
      kSetContactList = 12,
      kVerificationStatusUpdate = 13,
      kSendInvitation = 14,
      kContactRegistered = 15,
      kForgotPassword = 16,
      kRequestNewVerificationCode = 17,
      kSubscriptionInfo = 18,
      kCalvanetContact = 21,
      kLogoff = 22,
      kLabelQuery = 23,
      kSetPhoneNumbers = 24,
      kCreateAccountResult = 25,
      kVerifyPhoneNumber = 26,
      kVerifyPhoneNumberResult = 27,
      kVerifyPhoneNumberCode = 28,
      kVerifyPhoneNumberProgress = 29,
      kExportContact = 30,
      kPaymentData = 31,
      kPaymentResult = 32,
      kIsPaymentAllowed = 33,
      kIsPaymentAllowedResult = 34,
      kAllowedInAppProducts = 35,
      kNotificationConfirmation = 36,
      kPurchaseStateChanged = 37,
      kSendFeedBack = 38,
      kProviderQuery = 39,
      kProviderNameQuery = 40,
      kOwnIpQuery = 41,
      kLastContact = 42,
      kRequestAutoLoginCode = 43,
      kRequestAutoLoginCodeResponse = 44,
      kFacebookLogin = 45,
      kTest1 = 1000,
    };
    // The fixed int32_t type lets the enumeration hold any received number, so the value passed in
    // may be one without an enumerator, for instance 6. The same goes for the other text functions
    // below.
    static std::string GetMessageTypeText(EMessageType value);

    explicit CMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eMessageType{*this, "eMessageType", &GetMessageTypeText};
  };

  class CPasswordNonce : public CIE {
   public:
    explicit CPasswordNonce(CIEParent parent) : CIE(parent, "PasswordNonce") {}
    // An unsigned 64-bit tick. Storing it in 32 bits would drop the upper half and change the
    // value.
    CUnsignedInt64Field uc64TimerTick{*this, "uc64TimerTick"};
    CStringField cNonceValue{*this, "cNonceValue"};
  };

  class CAutoLoginInfo : public CIE {
   public:
    explicit CAutoLoginInfo(CIEParent parent) : CIE(parent, "AutoLoginInfo") {}
    CInt64Field i64UserHash{*this, "i64UserHash"};
    CInt64Field i64Nonce{*this, "i64Nonce"};
    // Of the three numbers only this one carries kSecret. Keep the flag if the declaration is
    // rewritten, because it is set per field and not for the whole IE.
    CInt64Field i64LoginHash{*this, "i64LoginHash", kSecret};
  };

  class CAutoLoginProperties : public CIE {
   public:
    // The two limits are IEs of their own inside this IE and not plain fields, so each has its own
    // name and can be present or absent without the other.
    class CMaxLoginCount : public CIE {
     public:
      explicit CMaxLoginCount(CIEParent parent) : CIE(parent, "MaxLoginCount") {}
      CUnsignedIntField uiCount{*this, "uiCount"};
    };
    class CExpirationTime : public CIE {
     public:
      explicit CExpirationTime(CIEParent parent) : CIE(parent, "ExpirationTime") {}
      CUnsignedIntField uiSeconds{*this, "uiSeconds"};
    };

    explicit CAutoLoginProperties(CIEParent parent) : CIE(parent, "AutoLoginProperties") {}
    // Here *this is a CIE, while at the end of the class it is the message. CIEParent accepts
    // either, which is what makes nesting an IE in an IE possible.
    CMaxLoginCount cMaxLoginCount{*this};
    CExpirationTime cExpirationTime{*this};
  };

  class CUserInfo : public CIE {
   public:
    explicit CUserInfo(CIEParent parent) : CIE(parent, "UserInfo") {}
    CStringField cUserName{*this, "cUserName"};
    // Marked kSecret while the user name next to it is not, so handle the two fields separately
    // and don't build one from the other.
    CStringField cPassword{*this, "cPassword", kSecret};
  };

  class CUserResponse : public CIE {
   public:
    // Shares names with CResult::EError but not numbers: kSystemError is 4 here and 1 there, and
    // kInvalidPasswordTooShort is 9 here and 20 there. Never cast one to the other; map by name.
    // Success is 1, so a zero is not a success.
    enum EResponse : int32_t {
      kSuccess = 1,
      kInvalidUserNamePassword = 2,
      kLogonRequestRateBlocked = 3,
      kSystemError = 4,
      kNotAPellaroLabel = 5,
      kInvalidUsername = 6,
      kInvalidPassword = 7,
      kEmailAddressNotValid = 8,
      kInvalidPasswordTooShort = 9,
      kInvalidPasswordSameAsAccountName = 10,
      kInvalidPasswordAllTheSameCharacters = 11,
      kInvalidPasswordReservedWord = 12,
      kUsernameAlreadyExists = 13,
      kRegisterRequestRateBlocked = 14,
      kPasswordIncreaseDecrease = 15,
      kAccountDisabled = 16,
      kInvalidClientVersion = 17,
    };
    static std::string GetResponseText(EResponse value);

    explicit CUserResponse(CIEParent parent) : CIE(parent, "UserResponse") {}
    CEnumField<EResponse> eResponse{*this, "Response   ", &GetResponseText};
    CStringField sDescription{*this, "Description"};
  };

  class CClientStatus : public CIE {
   public:
    enum EClientStatus : int32_t {
      kOffline = 0,
      kDisconnected = 1,
      kOnline = 2,
      kBusy = 3,
      kAway = 4,
      // Stands apart from the run 0 to 4. Since its text is empty, a display has to take the
      // wording from sCustomClientStatus.
      kCustom = 20,  // named by the empty text
    };
    static std::string GetClientStatusText(EClientStatus value);

    explicit CClientStatus(CIEParent parent) : CIE(parent, "ClientStatus") {}
    CEnumField<EClientStatus> eClientStatus{*this, "eClientStatus", &GetClientStatusText};
    CStringField sCustomClientStatus{*this, "sCustomClientStatus"};
  };

  class CVersionInformation : public CIE {
   public:
    // CFeedback has an enumeration with the same names and numbers, but the two are separate C++
    // types. A new application has to be added to both, and to the text function they share.
    enum EApplicationType : int32_t {
      kApplicationTypePellaro = 1,
      kApplicationTypeQuintaro = 2,
      kApplicationTypeBrevant = 3,
      kApplicationTypeLumaro = 4,
      kApplicationTypeCostiva = 5,
      kApplicationTypeFerranu = 6,
      kApplicationTypeWebClient = 7,
      kApplicationTypeQuintaroTest = 100,
    };
    // -1 "Error", 1 "Windows" ... 15 "Asha".
    static std::string GetPlatformText(CVoipCommonTypes::EPlatform value);

    explicit CVersionInformation(CIEParent parent) : CIE(parent, "VersionInformation") {}
    CStringField sApplicationName{*this, "sApplicationName"};
    CUnsignedIntField uiMajor{*this, "uiMajor         "};
    CUnsignedIntField uiMinor{*this, "uiMinor         "};
    CUnsignedIntField uiBuild{*this, "uiBuild         "};
    // The second template argument names this class, which no other enumeration field here does.
    // It makes this a field type specific to this IE, so it is not interchangeable with a platform
    // field declared with other arguments.
    CEnumField<CVoipCommonTypes::EPlatform, CVersionInformation> ePlatform{*this, "ePlatform       ",
                                                                          &GetPlatformText};
    // GetApplicationTypeText takes an int32_t, whereas the field wants a function taking its own
    // enumeration. EnumTextOf supplies that function, so both application type fields can use one
    // set of texts without casting function pointers.
    CEnumField<EApplicationType> eApplicationType{
        *this, "eApplicationType", &EnumTextOf<EApplicationType, &GetApplicationTypeText>};
  };

  class CQoxProductInformation : public CIE {
   public:
    explicit CQoxProductInformation(CIEParent parent) : CIE(parent, "QoxProductInformation") {}
    CUnsignedIntField uiQoxProductNr{*this, "uiQoxProductNr"};
  };

  class CUsedLabelName : public CIE {
   public:
    explicit CUsedLabelName(CIEParent parent) : CIE(parent, "UsedLabelName") {}
    CStringField sLabelName{*this, "sLabelName"};
  };

  class CBalanceInformation : public CIE {
   public:
    explicit CBalanceInformation(CIEParent parent) : CIE(parent, "BalanceInformation") {}
    // Signed, so a balance below zero can be carried. The currency is a separate text, and
    // balances with different currency texts cannot be added or compared directly.
    CInt64Field i64Balance{*this, "i64Balance"};
    CStringField sCurrency{*this, "sCurrency"};
  };

  class CCountry : public CIE {
   public:
    explicit CCountry(CIEParent parent) : CIE(parent, "Country") {}
    CIntField iCountryCode{*this, "iCountryCode"};
  };

  class CIpCountry : public CIE {
   public:
    // Kept apart from CCountry so that both country codes can be in one message and disagree.
    // Don't let one overwrite the other.
    explicit CIpCountry(CIEParent parent) : CIE(parent, "IpCountry") {}
    CIntField iIpCountryCode{*this, "iIpCountryCode"};
  };

  class CResult : public CIE {
   public:
    // The numbering has gaps: 17 to 19 and 32 to 200 have no names. The 201 to 206 block runs day,
    // week, month for the customer and then the same for the device, so the device code is the
    // customer code plus 3, as in 202 and 205.
    enum EError : int32_t {
      kUnspecified = 0,
      kSystemError = 1,
      kAccountDoesntExist = 2,
      kInvalidUsername = 3,
      kUserAlreadyRegistered = 4,
      kEmptyVerificationCode = 5,
      kRegistrationInProgressOnAnotherDevice = 6,
      kWrongVerificationCode = 7,
      kTooManyVerificationAttempts = 8,
      kPhoneBusy = 9,
      kDialingFailed = 10,
      kPhoneNotAnswered = 11,
      kVerificationCallInProgress = 12,
      kQoxProductNotConfigured = 13,
      kNotMobileNumber = 14,
      kSmsFailed = 15,
      kHangupBeforeAnnounceCode = 16,
      kInvalidPasswordTooShort = 20,
      kInvalidPasswordTooLong = 21,
      kInvalidPasswordInvalidCharacter = 22,
      kInvalidPasswordSameAsAccountName = 23,
      kInvalidPasswordAllTheSameCharacters = 24,
      kInvalidPasswordIncreasingOrDecreasing = 25,
      kInvalidPasswordReservedWord = 26,
      kEmailAddressNotValid = 27,
      kRegistrationDenied = 28,
      kInvalidPassword = 29,
      kInvalidVerificationCode = 30,
      kServiceNotAllowedForThisLabel = 31,
      eVelocityHitCustomerDayTrx = 201,
      eVelocityHitCustomerWeekTrx = 202,
      eVelocityHitCustomerMonthTrx = 203,
      eVelocityHitDeviceDayTrx = 204,
      eVelocityHitDeviceWeekTrx = 205,
      eVelocityHitDeviceMonthTrx = 206,
    };
    // "Unknown error %u" with the value for a value without a name.
    static std::string GetErrorText(EError value);

    explicit CResult(CIEParent parent) : CIE(parent, "Result") {}
    // This flag decides, not the code: kUnspecified is 0, so an error code of zero can go with a
    // failure. Check it before reading the two fields below.
    CBoolField bSuccess{*this, "Success    "};
    CEnumField<EError> eErrorCode{*this, "ErrorCode  ", &GetErrorText};
    CStringField sErrorString{*this, "ErrorString"};
  };

  class CAuthenticationToken : public CIE {
   public:
    explicit CAuthenticationToken(CIEParent parent) : CIE(parent, "AuthenticationToken") {}
    // A signed 64-bit number marked kSecret. The printed name has no type prefix, unlike the
    // member, so searching for the member name will not find it in output.
    CInt64Field i64AuthenticationToken{*this, "AuthenticationToken", kSecret};
  };

  class CUrl : public CIE {
   public:
    explicit CUrl(CIEParent parent) : CIE(parent, "Url") {}
    CStringField sUrl{*this, "Url"};
  };

  class CUserName : public CIE {
   public:
    explicit CUserName(CIEParent parent) : CIE(parent, "UserName") {}
    CStringField sUserName{*this, "sUserName"};
  };

  class CDisplayName : public CIE {
   public:
    explicit CDisplayName(CIEParent parent) : CIE(parent, "DisplayName") {}
    CStringField sDisplayName{*this, "sDisplayName"};
  };

  class CVerificationType : public CIE {
   public:
    // Has no zero value, so a field left at zero names neither way of verifying.
    enum EType : int32_t {
      kSms = 1,
      kNarrator = 2,
    };
    static std::string GetTypeText(EType value);

    explicit CVerificationType(CIEParent parent) : CIE(parent, "VerificationType") {}
    CEnumField<EType> eType{*this, "Type", &GetTypeText};
  };

  class CVerificationCode : public CIE {
   public:
    explicit CVerificationCode(CIEParent parent) : CIE(parent, "VerificationCode") {}
    // Text and not a number, so leading zeros survive: "0123" stays four characters long.
    CStringField sVerificationCode{*this, "sVerificationCode", kSecret};
  };

  class CDeviceIdentifier : public CIE {
   public:
    explicit CDeviceIdentifier(CIEParent parent) : CIE(parent, "DeviceIdentifier") {}
    CStringField sDeviceIdentifier{*this, "sDeviceIdentifier"};
  };

  class CPushToken : public CIE {
   public:
    explicit CPushToken(CIEParent parent) : CIE(parent, "PushToken") {}
    CStringField sPushToken{*this, "sPushToken", kSecret};
  };

  class CConnectionType : public CIE {
   public:
    enum EConnectionType : int32_t {
      kWiFi = 1,
      kCellular = 2,
      kNoInternet = 3,
      kCdma = 4,
      kEthernet = 5,
      kBlackBerryBis = 6,
      kBlackBerryMds = 7,
    };
    static std::string GetConnectionTypeText(EConnectionType value);

    explicit CConnectionType(CIEParent parent) : CIE(parent, "ConnectionType") {}
    // Both names in this IE are padded to 17 characters, although the longer of them needs only
    // 14. The width of the columns is therefore not the length of the longest name.
    CEnumField<EConnectionType> eConnectionType{*this, "ConnectionType   ", &GetConnectionTypeText};
    CStringField sDescription{*this, "Description      "};
  };

  class CNativeCellularNetworkType : public CIE {
   public:
    explicit CNativeCellularNetworkType(CIEParent parent) : CIE(parent, "NativeCellularNetworkType") {}
    CStringField sNativeCellularNetworkType{*this, "NativeCellularNetworkType"};
  };

  class CInvitationInformation : public CIE {
   public:
    // The message names no values: carried and dumped as bare numbers.
    enum EInvitationType : int32_t {};

    explicit CInvitationInformation(CIEParent parent) : CIE(parent, "InvitationInformation") {}
    CStringField sDestination{*this, "sDestination   "};
    CStringField sSender{*this, "sSender        "};
    CEnumField<EInvitationType> eInvitationType{*this, "eInvitationType"};
  };

  class CDeviceModelInformation : public CIE {
   public:
    explicit CDeviceModelInformation(CIEParent parent) : CIE(parent, "DeviceModelInformation") {}
    CStringField sModel{*this, "sModel"};
  };

  class CDevicePlatformInformation : public CIE {
   public:
    explicit CDevicePlatformInformation(CIEParent parent) : CIE(parent, "DevicePlatformInformation") {}
    CStringField sVersion{*this, "sVersion"};
  };

  // Has no fields, so its presence is the whole content. CReconnectRequest and CDontSendContacts
  // work the same way: test whether the IE is there, as there is no value to read.
  class CAliveResponseRequest : public CIE {
   public:
    explicit CAliveResponseRequest(CIEParent parent) : CIE(parent, "AliveResponseRequest") {}
  };

  class CReconnectRequest : public CIE {
   public:
    explicit CReconnectRequest(CIEParent parent) : CIE(parent, "ReconnectRequest") {}
  };

  class CVoipInNr : public CIE {
   public:
    explicit CVoipInNr(CIEParent parent) : CIE(parent, "VoipInNr") {}
    CStringField sVoipInPhoneNr{*this, "sVoipInPhoneNr"};
  };

  class CQueryId : public CIE {
   public:
    explicit CQueryId(CIEParent parent) : CIE(parent, "QueryId") {}
    // An identifier separate from CClientReference::uiRequestNr. Both IEs can be in one message,
    // so don't use one in place of the other when matching an answer to a request.
    CUnsignedIntField uiId{*this, "uiId"};
  };

  class COptions : public CIE {
   public:
    explicit COptions(CIEParent parent) : CIE(parent, "Options") {}
    CBoolField bVoipCall{*this, "bVoipCall"};
    CBoolField bLocalAccess{*this, "bLocalAccess"};
    CBoolField bPhone2Phone{*this, "bPhone2Phone"};
    CBoolField bSMS{*this, "bSMS"};
    CBoolField bCallerID{*this, "bCallerID"};
    CBoolField bFeature1{*this, "bFeature1"};
  };

  class CClientReference : public CIE {
   public:
    explicit CClientReference(CIEParent parent) : CIE(parent, "ClientReference") {}
    CUnsignedIntField uiRequestNr{*this, "uiRequestNr"};
  };

  class CPaymentId : public CIE {
   public:
    explicit CPaymentId(CIEParent parent) : CIE(parent, "PaymentId") {}
    CStringField sProductIdentifier{*this, "sProductIdentifier"};
    CStringField sTransactionIdentifier{*this, "sTransactionIdentifier"};
    // The prices are texts, the localized one included, so they are for display or passing on.
    // Arithmetic would first need parsing that copes with the number format.
    CStringField sLocalizedPrice{*this, "sLocalizedPrice"};
    CStringField sPrice{*this, "sPrice"};
    CStringField sCurrencySymbol{*this, "sCurrencySymbol"};
    CStringField sCurrencyCode{*this, "sCurrencyCode"};
  };

  class CPaymentData : public CIE {
   public:
    explicit CPaymentData(CIEParent parent) : CIE(parent, "PaymentData") {}
    // Raw bytes and not a string, so the length must come from the field. Treating it as a C
    // string would cut it at the first zero byte.
    CBinaryField pTransactionReceiptData{*this, "pTransactionReceiptData"};
  };

  class CEmailAddress : public CIE {
   public:
    explicit CEmailAddress(CIEParent parent) : CIE(parent, "EmailAddress") {}
    CStringField sEmailAddress{*this, "sEmailAddress"};
  };

  class CPurchaseStateData : public CIE {
   public:
    explicit CPurchaseStateData(CIEParent parent) : CIE(parent, "PurchaseStateData") {}
    // The signature in the next field is over exact data, so pass this text on unchanged. Trimming
    // or reformatting it would make a check of the signature fail.
    CStringField sInappSignedData{*this, "Inapp_Signed_Data"};
    CStringField sInappSignature{*this, "Inapp_Signature"};
  };

  class CNotificationConfirmation : public CIE {
   public:
    explicit CNotificationConfirmation(CIEParent parent) : CIE(parent, "NotificationConfirmation") {}
    // A list of fields inside one IE, not a CIEArray of records, so one confirmation can cover
    // several notifications.
    Fields::FieldArray<CStringField> asNotificationIdList{*this, "NotificationIdList"};
  };

  class CCallIsActive : public CIE {
   public:
    explicit CCallIsActive(CIEParent parent) : CIE(parent, "CallIsActive") {}
    // Needs all 64 bits. Cut to 32, the reference 4294967296 would become 0, and different calls
    // could look the same.
    CUnsignedInt64Field uiUniqueCallReference{*this, "uiUniqueCallReference"};
  };

  class CDontSendContacts : public CIE {
   public:
    explicit CDontSendContacts(CIEParent parent) : CIE(parent, "DontSendContacts") {}
  };

  class CFeedback : public CIE {
   public:
    // The texts of CVersionInformation::EApplicationType.
    enum EApplicationType : int32_t {
      kApplicationTypePellaro = 1,
      kApplicationTypeQuintaro = 2,
      kApplicationTypeBrevant = 3,
      kApplicationTypeLumaro = 4,
      kApplicationTypeCostiva = 5,
      kApplicationTypeFerranu = 6,
      kApplicationTypeWebClient = 7,
      kApplicationTypeQuintaroTest = 100,
    };
    // Starts at 0, so a zero is a real choice, kAudio, and cannot serve as a mark for "nothing
    // chosen".
    enum EIssueType : int32_t {
      kAudio = 0,
      kConnectivity = 1,
      kStability = 2,
      kUserInterface = 3,
      kAccount = 4,
      kSuggestion = 5,
      kNotListed = 6,
      kForgotPassword = 7,
    };
    static std::string GetIssueTypeText(EIssueType value);

    explicit CFeedback(CIEParent parent) : CIE(parent, "Feedback") {}
    // Uses this class's own enumeration, so assigning a value from
    // CVersionInformation::EApplicationType takes an explicit cast. The cast keeps its meaning
    // because the numbers match, for example 7 for the web client in both.
    CEnumField<EApplicationType> eApplicationType{
        *this, "ApplicationType", &EnumTextOf<EApplicationType, &GetApplicationTypeText>};
    CStringField sUserName{*this, "UserName       "};
    CEnumField<EIssueType> eIssueType{*this, "IssueType      ", &GetIssueTypeText};
    CStringField sUserFeedBack{*this, "UserFeedBack   "};
    // At 20 characters this name is longer than the 15 to which the four names above are brought,
    // so it sticks out of their column.
    CStringField sIssueTypeDescription{*this, "IssueTypeDescription"};
  };

  class CSIPProviderName : public CIE {
   public:
    explicit CSIPProviderName(CIEParent parent) : CIE(parent, "SIPProviderName") {}
    CStringField sName{*this, "Name"};
  };

  class CSIPProviderDetails : public CIE {
   public:
    explicit CSIPProviderDetails(CIEParent parent) : CIE(parent, "SIPProviderDetails") {}
    CStringField sProxyHost{*this, "ProxyHost"};
    CUnsignedIntField uiProxyPort{*this, "ProxyPort"};
    CStringField sRegistrarHost{*this, "RegistrarHost"};
    CUnsignedIntField uiRegistrarPort{*this, "RegistrarPort"};
  };

  class CThirdPartySIPProviderProcedureResult : public CIE {
   public:
    // Acceptance is 0 here, the reverse of CUserResponse, where success is 1, and of a boolean
    // test. Compare with resultAccepted and don't write "if (result)" to mean success.
    enum Result : int32_t {
      resultAccepted = 0,
      resultUnknown = 1,
      resultInvalidProxyAddress = 2,
    };
    static std::string GetResultText(Result value);

    explicit CThirdPartySIPProviderProcedureResult(CIEParent parent)
        : CIE(parent, "ThirdPartySIPProviderProcedureResult") {}
    Fields::EnumField<Result> eResult{*this, "Result", &GetResultText};
  };

  class CAppChecksum : public CIE {
   public:
    explicit CAppChecksum(CIEParent parent) : CIE(parent, "AppChecksum") {}
    CUnsignedIntField uiAppChecksum{*this, "AppChecksum"};
  };

  class CApplicationInfo : public CIE {
   public:
    explicit CApplicationInfo(CIEParent parent) : CIE(parent, "ApplicationInfo") {}
    CStringField sName{*this, "Name   "};
    CStringField sVersion{*this, "Version"};
  };

  class CProductInfo : public CIE {
   public:
    explicit CProductInfo(CIEParent parent) : CIE(parent, "ProductInfo") {}
    CUnsignedIntField uiProduct{*this, "uiProduct"};
    CUnsignedIntField uiBrand{*this, "uiBrand"};
  };

  // Not the error-server message's "LanguageV2": a wire name of its own.
  class CLanguage : public CIE {
   public:
    explicit CLanguage(CIEParent parent) : CIE(parent, "Language") {}
    // How the two language texts are written.
    CEnumField<CVoipCommonTypes::ELanguageType> eLanguageType{
        *this, "eLanguageType  ", &EnumTextOf<CVoipCommonTypes::ELanguageType, &::GetLanguageTypeText>};
    CStringField sAppLanguage{*this, "sAppLanguage   "};
    CStringField sDeviceLanguage{*this, "sDeviceLanguage"};
  };

  class CFacebookAccessProperties : public CIE {
   public:
    explicit CFacebookAccessProperties(CIEParent parent) : CIE(parent, "FacebookAccessProperties") {}
    // Marked kSecret, while the user id beside it is not.
    CStringField sAccessToken{*this, "AccessToken", kSecret};
    CStringField sUserId{*this, "UserId     "};
  };

  // Carries a whole error-server message.
  class CErrorServerMessage : public CIE {
   public:
    explicit CErrorServerMessage(CIEParent parent) : CIE(parent, "ErrorServerMessage") {}
    // The "Messaging::" is required. Inside this class the bare name CErrorServerMessage means
    // this IE itself, so without the qualifier the field would be declared on the wrapper and not
    // on the message it carries.
    CMessageField<Messaging::CErrorServerMessage> cMessage{*this, "cMessage"};
  };

  class CPublicAddress : public CIE {
   public:
    explicit CPublicAddress(CIEParent parent) : CIE(parent, "PublicAddress") {}
    CIPAddressField cPublicAddress{*this, "PublicAddress"};
  };

  // C++ constructs members in declaration order, and that order is the wire order of the IEs.
  // Moving a line from here down to m_cPublicAddress changes the encoding, even though everything
  // still compiles. It also has to agree with the order of the record classes above.
  CMessageType m_cMessageType{*this};
  CPasswordNonce m_cPasswordNonce{*this};
  CAutoLoginInfo m_cAutoLoginInfo{*this};
  CAutoLoginProperties m_cAutoLoginProperties{*this};
  CUserInfo m_cUserInfo{*this};
  CUserResponse m_cUserResponse{*this};
  CClientStatus m_cClientStatus{*this};
  CVersionInformation m_cVersionInformation{*this};
  CQoxProductInformation m_cQoxProductInformation{*this};
  CUsedLabelName m_cUsedLabelName{*this};
  CBalanceInformation m_cBalanceInformation{*this};
  CIEArray<CSubscriptionInformation> m_aSubscriptionInformation{*this};
  CCountry m_cCountry{*this};
  CIpCountry m_cIpCountry{*this};
  // EncodeAt may alter this IE in place, so a caller that still needs the error code or text of a
  // successful result must read it before the message is encoded in its carrier.
  CResult m_cResult{*this};
  CAuthenticationToken m_cAuthenticationToken{*this};
  CUrl m_cUrl{*this};
  CUserName m_cUserName{*this};
  CDisplayName m_cDisplayName{*this};
  CVerificationType m_cVerificationType{*this};
  CVerificationCode m_cVerificationCode{*this};
  CDeviceIdentifier m_cDeviceIdentifier{*this};
  CPushToken m_cPushToken{*this};
  CConnectionType m_cConnectionType{*this};
  CNativeCellularNetworkType m_cNativeCellularNetworkType{*this};
  CIEArray<CContact> m_aContact{*this};
  CIEArray<CRegisteredContact> m_aRegisteredContact{*this};
  CInvitationInformation m_cInvitationInformation{*this};
  CDeviceModelInformation m_cDeviceModelInformation{*this};
  CDevicePlatformInformation m_cDevicePlatformInformation{*this};
  CAliveResponseRequest m_cAliveResponseRequest{*this};
  CReconnectRequest m_cReconnectRequest{*this};
  CIEArray<CCalvanetContact> m_aCalvanetContact{*this};
  CIEArray<CLabelInfo> m_aLabelInfo{*this};
  CVoipInNr m_cVoipInNr{*this};
  CQueryId m_cQueryId{*this};
  CIEArray<CPhoneNrInfo> m_aPhoneNrInfo{*this};
  CIEArray<CPhoneNumber> m_aPhoneNumber{*this};
  COptions m_cOptions{*this};
  // Shares its content with m_aInAppPurchaseProduct below. Filling happens only when one list is
  // empty, so if both hold records they are left as they are and may differ. A caller that sets
  // both has to keep them consistent.
  CIEArray<CIPhoneInAppPurchaseProduct> m_aIPhoneInAppPurchaseProduct{*this};
  CIEArray<CInAppPurchaseProduct> m_aInAppPurchaseProduct{*this};
  CClientReference m_cClientReference{*this};
  CPaymentId m_cPaymentId{*this};
  CPaymentData m_cPaymentData{*this};
  CEmailAddress m_cEmailAddress{*this};
  CPurchaseStateData m_cPurchaseStateData{*this};
  CNotificationConfirmation m_cNotificationConfirmation{*this};
  CCallIsActive m_cCallIsActive{*this};
  CDontSendContacts m_cDontSendContacts{*this};
  CFeedback m_cFeedback{*this};
  CIEArray<CProviderInfo> m_aProviderInfo{*this};
  CSIPProviderName m_cSIPProviderName{*this};
  CIEArray<CSIPProviderNameArrayElement> m_aSIPProviderNameArrayElement{*this};
  CSIPProviderDetails m_cSIPProviderDetails{*this};
  CThirdPartySIPProviderProcedureResult m_cThirdPartySIPProviderProcedureResult{*this};
  CIEArray<COwnIp> m_aOwnIp{*this};
  CAppChecksum m_cAppChecksum{*this};
  CApplicationInfo m_cApplicationInfo{*this};
  CProductInfo m_cProductInfo{*this};
  CLanguage m_cLanguage{*this};
  CFacebookAccessProperties m_cFacebookAccessProperties{*this};
  CErrorServerMessage m_cErrorServerMessage{*this};
  CPublicAddress m_cPublicAddress{*this};

 private:
  // Runs on the encoding side. One product "A" with 500 cents becomes one record with just the
  // name "A"; the 500 stays in the source list only. Because the filled list is kept, a second
  // encode finds it non-empty and will not pick up products added to the other list since.
  void FillIPhoneProductsFromInAppProducts();
  // The opposite direction, after a successful decode. A lone iPhone record "A" becomes product
  // "A" with 0 cents, so later code can read a single list whichever one was sent.
  void FillInAppProductsFromIPhoneProducts();
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CUserAccountMessage;
