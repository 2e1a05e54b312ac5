// CUserServerMessageNG: the requests and replies about a user and an account
// between the client and the service's user server. "MessageType" names
// the operation (client information, WAN-test results, adding and deleting
// telephone numbers, balance, user information, passwords, verification,
// account status and bans, Facebook and web logons); the other IEs are
// present as it needs.
//
// It travels as bytes: the client encodes it at top level (Encode, which
// blanks the description of a successful result) into the payload of a
// connection-server message, and replies also arrive relayed in a legacy
// "UserServerRelayMessage". It can carry a whole user-account message and a
// whole error-server message. An instance is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/EnumTexts.h"
#include "messaging/ErrorServerMessage.h"
#include "messaging/LegacyEnumTexts.h"
#include "messaging/Messaging.h"
#include "messaging/UserAccountMessage.h"
#include "messaging/VoipCommonTypes.h"

namespace Zorv::Ng::Messaging {

// Every IE and field is handed its owner as it is constructed, and C++ constructs members in the
// order of their declaration. The order of the lines is therefore part of the format: moving a
// field within an IE, or an IE among the members at the end, changes the order in which the owner
// learns of them. Inside this class several short names hide names of the namespace, so look up a
// type from the innermost class outwards.
class CUserServerMessageNG : public CMessage {
 public:
  CUserServerMessageNG();
  // Assigns the base and then member by member, leaving the work to each field's own assignment.
  // Declaring it also keeps C++ from generating a move assignment, so assigning from a temporary
  // copies too.
  CUserServerMessageNG& operator=(const CUserServerMessageNG&) = default;

  // The top-level encode sends a successful "Result" without its
  // description, and the message keeps it so. EncodeAt sends the message as
  // it stands.
  void Encode() override;

  using EUserStatus = SLegacySignalingEnums::EUserStatus;
  using EGender = SLegacySignalingEnums::EGender;
  using EForwardCondition = SLegacySignalingEnums::EForwardCondition;
  using ELegacyVerifyType = SLegacySignalingEnums::EVerifyType;
  using ESipAllowed = SLegacySignalingEnums::ESipAllowed;
  using EPhoneNrType = SLegacySignalingEnums::EPhoneNrType;
  using EProcess = SLegacySignalingEnums::EProcess;

  // ---- The records of the arrays ----

  // One test server that the WAN test measured.
  class IEBandwidthStats : public CIEArrayElement {
   public:
    // An array element is constructed without a parent, because the array creates it on demand; an
    // IE is a member of its owner and receives it as an argument.
    IEBandwidthStats() : CIEArrayElement("BandwidthStatsElement") {}
    // The trailing spaces pad each label to the longest one, here the 14 characters of
    // "LostPercentage", so that the values line up in a dump. A longer new label means padding the
    // others again.
    CIntField iWanNr{*this, "WanNr         "};
    CIntField iMinDelay{*this, "MinDelay      "};
    CIntField iMaxDelay{*this, "MaxDelay      "};
    CIntField iAvgDelay{*this, "AvgDelay      "};
    CIntField iLost{*this, "Lost          "};
    CIntField iLostPercentage{*this, "LostPercentage"};
    CStringField sServerAddress{*this, "ServerAddress "};
  };

  // One session of a client of the account.
  class IEClientSession : public CIEArrayElement {
   public:
    // An IE inside an array element: its parent is the session record, not the message. Its four
    // parts are separate numbers, so compare them from major down to revision.
    class IEVersion : public CIE {
     public:
      explicit IEVersion(CIEParent parent) : CIE(parent, "Version") {}
      CIntField iMajor{*this, "Major   "};
      CIntField iMinor{*this, "Minor   "};
      CIntField iBuild{*this, "Build   "};
      CIntField iRevision{*this, "Revision"};
    };

    IEClientSession() : CIEArrayElement("ClientSession") {}
    // EUserStatus is here the legacy signalling enum named by the alias above, not the enum of the
    // same name inside IEUserStatus. EnumTextOf adapts the global text function to it; the leading
    // :: selects that function over members of the same name.
    CEnumField<EUserStatus> eStatus{*this, "Status                   ",
                                    &EnumTextOf<EUserStatus, &::GetUserStatusText>};
    CEnumField<CVoipCommonTypes::EPlatform> ePlatform{
        *this, "Platform                 ", &EnumTextOf<CVoipCommonTypes::EPlatform, &::GetPlatformText>};
    CUnsignedIntField uiConnectionServerInstance{*this, "ConnectionServerInstance "};
    CUnsignedIntField uiConnectionServerSessionId{*this, "ConnectionServerSessionId"};
    CStringField sCallerId{*this, "CallerId                 "};
    CEnumField<CVoipCommonTypes::EConnectionProtocol> eConnectionMethod{
        *this, "ConnectionMethod         ",
        &EnumTextOf<CVoipCommonTypes::EConnectionProtocol, &::GetConnectionProtocolText>};
    IEVersion cVersion{*this};
  };

  // One telephone number of the account: the user-server message's own
  // record (the user-account message has one of the same names).
  class CPhoneNrInfo : public CIEArrayElement {
   public:
    CPhoneNrInfo() : CIEArrayElement("PhoneNrInfo") {}
    CEnumField<EPhoneNrType> eType{*this, "Type      ", &EnumTextOf<EPhoneNrType, &::GetPhoneNumberTypeText>};
    CStringField sPhoneNr{*this, "PhoneNr   "};
    CBoolField bVerified{*this, "Verified  "};
    // Uses the legacy verify type through the alias ELegacyVerifyType. IEVerifyType below has an
    // enum of its own called EVerifyType; the two are different C++ types, so neither converts to
    // the other without a cast.
    CEnumField<ELegacyVerifyType> eVerifyType{*this, "VerifyType",
                                              &EnumTextOf<ELegacyVerifyType, &::GetVerifyTypeText>};
  };

  // ---- The IEs, in wire order ----

  class IEMessageType : public CIE {
   public:
    // The numbers are shared with the other side, so an enumerator must keep its value. The fixed
    // int32_t type lets a variable hold any 32-bit number: a received 35 has no enumerator but is
    // still a valid value, so a switch over the type needs a default branch.
    enum EMessageType : int32_t {
      kSyncDataRequest = 1,
      kSyncData = 2,
      kSyncDataComplete = 3,
      kSyncDataBlockEnd = 4,
      kSyncDataBlockEndAck = 5,
      kPayPerCall = 6,
      kMobileRegistration = 7,
      kUserStatus = 8,
      kUserValidation = 9,
      kChangeForgottenPassword = 10,
      kAddPhoneNumber = 11,
      kDeletePhoneNumber = 12,
      kSetAccountStatus = 13,
      kRemovePincode = 14,
      kRelayToVerificationServer = 15,
      kIsPincodeAvailable = 16,
      kBanUser = 17,
      kBanCheck = 18,
      kStoreWanTestResults = 19,
      kGetActiveSessions = 20,
      kBalance = 21,
      kGetUserInfo = 22,
      kClientInformation = 23,
      kResetHackedAccount = 24,
      kValidatePassword = 25,
      kFacebookLogin = 26,
      kFacebookGetUsername = 27,
      kWebLogin = 28,
      kRemoveAccount = 29,
      kSetSipAllowed = 30,
      kClearCacheForUser = 31,
      kChangePassword = 32,
      kChangeEmailAddress = 33,
      kSetNawCountry = 34,
    };
    static std::string GetMessageTypeText(EMessageType value);

    explicit IEMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eType{*this, "Type", &GetMessageTypeText};
  };

  class IEResult : public CIE {
   public:
    explicit IEResult(CIEParent parent) : CIE(parent, "Result") {}
    CBoolField bSuccess{*this, "Success    "};
    CStringField sDescription{*this, "Description"};
    // Encode leaves this number alone. A result with success true, a description and the number 7
    // goes out at top level with an empty description and still the 7.
    CIntField iResult{*this, "Result     "};
  };

  class IEQoxProductNumber : public CIE {
   public:
    explicit IEQoxProductNumber(CIEParent parent) : CIE(parent, "QoxProductNumber") {}
    CIntField iQoxProductNumber{*this, "QoxProductNumber"};
  };

  class IEQoxProductNumberList : public CIE {
   public:
    explicit IEQoxProductNumberList(CIEParent parent) : CIE(parent, "QoxProductNumberList") {}
    // A list with a count of its own, separate from the single number in IEQoxProductNumber.
    // Encode does not copy one to the other, so fill the IE that the receiver reads.
    CFieldArray<CIntField> aiQoxProductNumberList{*this, "QoxProductNumberList"};
  };

  class IEQoxCustomerNumber : public CIE {
   public:
    explicit IEQoxCustomerNumber(CIEParent parent) : CIE(parent, "QoxCustomerNumber") {}
    CIntField iQoxCustomerNumber{*this, "QoxCustomerNumber"};
  };

  class IEBrand : public CIE {
   public:
    explicit IEBrand(CIEParent parent) : CIE(parent, "Brand") {}
    CIntField iBrand{*this, "Brand"};
  };

  class IEProduct : public CIE {
   public:
    explicit IEProduct(CIEParent parent) : CIE(parent, "Product") {}
    CIntField iProduct{*this, "Product"};
  };

  class IEUserName : public CIE {
   public:
    explicit IEUserName(CIEParent parent) : CIE(parent, "UserName") {}
    CStringField sUserName{*this, "UserName"};
  };

  class IEPassword : public CIE {
   public:
    explicit IEPassword(CIEParent parent) : CIE(parent, "Password") {}
    // kSecret masks the value in dumps. It is set per field, so a new field that holds a
    // credential needs the flag itself; being in an IE next to a masked one does not help.
    CStringField sPassword{*this, "Password", kSecret};
  };

  class IEOldPassword : public CIE {
   public:
    explicit IEOldPassword(CIEParent parent) : CIE(parent, "OldPassword") {}
    CStringField sOldPassword{*this, "OldPassword", kSecret};
  };

  class IEEmailAddress : public CIE {
   public:
    // The named values start at 1, so a status of 0 means neither verified nor not verified.
    enum EStatus : int32_t {
      kNotVerified = 1,
      kVerified = 2,
    };
    static std::string GetStatusText(EStatus value);

    explicit IEEmailAddress(CIEParent parent) : CIE(parent, "EmailAddress") {}
    CStringField sEmailAddress{*this, "EmailAddress"};
    CEnumField<EStatus> eStatus{*this, "Status      ", &GetStatusText};
  };

  class IESendRevocationLink : public CIE {
   public:
    explicit IESendRevocationLink(CIEParent parent) : CIE(parent, "SendRevocationLink") {}
    // No label is passed here, so the field takes the default of its constructor; with a single
    // field the IE's name already says what the value is.
    CBoolField bSend{*this};
  };

  class IEPhoneNumber : public CIE {
   public:
    explicit IEPhoneNumber(CIEParent parent) : CIE(parent, "PhoneNumber") {}
    CStringField sPhoneNumber{*this, "PhoneNumber"};
  };

  class IEVoipInPhoneNumber : public CIE {
   public:
    explicit IEVoipInPhoneNumber(CIEParent parent) : CIE(parent, "VoipInPhoneNumber") {}
    CStringField sPhoneNumber{*this};
  };

  class IEPhoneNumberType : public CIE {
   public:
    explicit IEPhoneNumberType(CIEParent parent) : CIE(parent, "PhoneNumberType") {}
    // The same enum as the type in CPhoneNrInfo, so both dump the same texts. CIEPhoneNrs below
    // keeps its types as plain integers, which have no text function.
    CEnumField<EPhoneNrType> eType{*this, "Type", &EnumTextOf<EPhoneNrType, &::GetPhoneNumberTypeText>};
  };

  class IEIpAddress : public CIE {
   public:
    explicit IEIpAddress(CIEParent parent) : CIE(parent, "IpAddress") {}
    CStringField sIpAddress{*this, "IpAddress"};
  };

  // Holds the address in an address field, where IEIpAddress holds it as a string. Both fields
  // carry the label "IpAddress", so in a dump the IE's name tells them apart. They are separate
  // members, and setting one leaves the other as it was.
  class IEIpAddressV2 : public CIE {
   public:
    explicit IEIpAddressV2(CIEParent parent) : CIE(parent, "IpAddressV2") {}
    CIPAddressField cIpAddress{*this, "IpAddress"};
  };

  class IEVerificationCode : public CIE {
   public:
    explicit IEVerificationCode(CIEParent parent) : CIE(parent, "VerificationCode") {}
    CStringField sVerificationCode{*this, "VerificationCode", kSecret};
  };

  class IECountry : public CIE {
   public:
    explicit IECountry(CIEParent parent) : CIE(parent, "Country") {}
    // A value of the ECountry enum, not an ISO number: IEIsoCountryCode carries that as a plain
    // integer, and no code in this class converts between the two.
    CEnumField<CVoipCommonTypes::ECountry> eCountry{*this, "Country",
                                                    &EnumTextOf<CVoipCommonTypes::ECountry, &::GetCountryText>};
  };

  class IEVerificationType : public CIE {
   public:
    // Names a step of a verification, while IEVerifyType names a channel. Sms and narrator are 1
    // and 2 in both, but that does not extend further: 3 validates a code here and has no name
    // there.
    enum EVerificationType : int32_t {
      kStartSmsVerify = 1,
      kStartNarratorVerify = 2,
      kValidateVerification = 3,
      kStartEmailVerify = 4,
      kStartEmailRevocation = 5,
      kStartEmailChange = 6,
      kStartEmailNewAccount = 7,
    };
    static std::string GetVerificationTypeText(EVerificationType value);

    explicit IEVerificationType(CIEParent parent) : CIE(parent, "VerificationType") {}
    CEnumField<EVerificationType> eType{*this, "Type", &GetVerificationTypeText};
  };

  // Separate from IEResult, and a message can hold both. Encode clears the description of the
  // result and not this one, so a text set here is sent even beside a successful result.
  class IEError : public CIE {
   public:
    enum ECode : int32_t {
      kUserNotFound = 1,
    };
    static std::string GetCodeText(ECode value);

    explicit IEError(CIEParent parent) : CIE(parent, "Error") {}
    CStringField sDescription{*this, "Description"};
    CEnumField<ECode> eCode{*this, "Code       ", &GetCodeText};
  };

  // An encoded legacy signalling message.
  class IEVoipSignalingMessage : public CIE {
   public:
    explicit IEVoipSignalingMessage(CIEParent parent) : CIE(parent, "VoipSignalingMessage") {}
    // The constructor turns on copying at decode, so these bytes belong to this message and stay
    // valid after the received buffer has been released. The legacy message inside is still
    // encoded and has to be decoded separately.
    CBinaryField cMessage{*this, "Message"};
  };

  class IEIsoCountryCode : public CIE {
   public:
    explicit IEIsoCountryCode(CIEParent parent) : CIE(parent, "IsoCountryCode") {}
    CIntField iIsoCountryCode{*this, "IsoCountryCode"};
  };

  class IEVerifyType : public CIE {
   public:
    enum EVerifyType : int32_t {
      kSms = 1,
      kNarrator = 2,
    };
    static std::string GetVerifyTypeText(EVerifyType value);

    explicit IEVerifyType(CIEParent parent) : CIE(parent, "VerifyType") {}
    CEnumField<EVerifyType> eType{*this, "Type", &GetVerifyTypeText};
  };

  class IEProcessVersion : public CIE {
   public:
    explicit IEProcessVersion(CIEParent parent) : CIE(parent, "ProcessVersion") {}
    // The process numbers have no texts here: every value dumps "Unknown".
    CEnumField<EProcess> eProcess{*this, "Process     ", &EnumTextOf<EProcess, &::UnknownEnumText>};
    // Three separate numbers, to be compared in the order major, minor, build: 2.10 is newer than
    // 2.9, which a comparison as text would get wrong.
    CUnsignedIntField uiMajorVersion{*this, "MajorVersion"};
    CUnsignedIntField uiMinorVersion{*this, "MinorVersion"};
    CUnsignedIntField uiBuildNumber{*this, "BuildNumber "};
  };

  class IEConnectionMethod : public CIE {
   public:
    explicit IEConnectionMethod(CIEParent parent) : CIE(parent, "ConnectionMethod") {}
    CEnumField<CVoipCommonTypes::EConnectionProtocol> eConnectionMethod{
        *this, "ConnectionMethod", &EnumTextOf<CVoipCommonTypes::EConnectionProtocol, &::GetConnectionProtocolText>};
  };

  class IEPlatform : public CIE {
   public:
    explicit IEPlatform(CIEParent parent) : CIE(parent, "Platform") {}
    CEnumField<CVoipCommonTypes::EPlatform> ePlatform{
        *this, "Platform", &EnumTextOf<CVoipCommonTypes::EPlatform, &::GetPlatformText>};
  };

  class IEUserStatus : public CIE {
   public:
    // This enum hides the legacy alias of the same name within the class, so eStatus and
    // GetUserStatusText below both mean the two values listed here. Elsewhere in the message
    // EUserStatus alone is the legacy one.
    enum EUserStatus : int32_t {
      kSignedOut = 0,
      kSignedIn = 1,
    };
    static std::string GetUserStatusText(EUserStatus value);

    explicit IEUserStatus(CIEParent parent) : CIE(parent, "UserStatus") {}
    CEnumField<EUserStatus> eStatus{*this, "Status", &GetUserStatusText};
  };

  class IESessionInfo : public CIE {
   public:
    explicit IESessionInfo(CIEParent parent) : CIE(parent, "SessionInfo") {}
    CUnsignedIntField uiServerID{*this, "ServerID "};
    CUnsignedIntField uiSessionID{*this, "SessionID"};
  };

  class IEAccountStatus : public CIE {
   public:
    // Zero is a real value, so a zero status cannot stand for "not given". Check that the IE is
    // present before reading kDisabled out of it.
    enum EAccountStatus : int32_t {
      kDisabled = 0,
      kEnabled = 1,
    };
    static std::string GetAccountStatusText(EAccountStatus value);

    explicit IEAccountStatus(CIEParent parent) : CIE(parent, "AccountStatus") {}
    CEnumField<EAccountStatus> eStatus{*this, "Status", &GetAccountStatusText};
  };

  class IEAccountDisableReason : public CIE {
   public:
    // The reason travels in an IE of its own, apart from the account status. The class does not
    // tie them together: setting kDisabled adds no reason, and a reason does not change the
    // status.
    enum EReason : int32_t {
      kCustomer = 1,
      kVello = 2,
      kHacked = 3,
    };
    static std::string GetReasonText(EReason value);

    explicit IEAccountDisableReason(CIEParent parent) : CIE(parent, "AccountDisableReason") {}
    CEnumField<EReason> eReason{*this, "Reason", &GetReasonText};
  };

  class IEInitials : public CIE {
   public:
    explicit IEInitials(CIEParent parent) : CIE(parent, "Initials") {}
    CStringField sValue{*this, "Value"};
  };

  class IERemark : public CIE {
   public:
    explicit IERemark(CIEParent parent) : CIE(parent, "Remark") {}
    CStringField sValue{*this, "Value"};
  };

  class IEPayload : public CIE {
   public:
    explicit IEPayload(CIEParent parent) : CIE(parent, "Payload") {}
    // The content is opaque at this level: it is kept as bytes, owned by the message after a
    // decode like those of IEVoipSignalingMessage.
    CBinaryField cPayload{*this};
  };

  class IEPincode : public CIE {
   public:
    explicit IEPincode(CIEParent parent) : CIE(parent, "Pincode") {}
    // The label has to be written out to reach the third argument, since C++ lets default
    // arguments be left out only from the end.
    CStringField sPincode{*this, "", kSecret};
  };

  // The number has no meaning without its unit, and nothing here converts: 90 with kSeconds is a
  // minute and a half, 90 with kMinutes is 5400 seconds. Read and set both fields together; a unit
  // of 0 has no name.
  class IEDuration : public CIE {
   public:
    enum EUnits : int32_t {
      kMilliseconds = 1,
      kSeconds = 2,
      kMinutes = 3,
      kHours = 4,
      kDays = 5,
    };
    static std::string GetUnitsText(EUnits value);

    explicit IEDuration(CIEParent parent) : CIE(parent, "Duration") {}
    CUnsignedIntField uiDuration{*this, "Duration"};
    CEnumField<EUnits> eUnits{*this, "Units   ", &GetUnitsText};
  };

  class IEBalance : public CIE {
   public:
    explicit IEBalance(CIEParent parent) : CIE(parent, "Balance") {}
    CStringField sCondition{*this, "Condition  "};
    // A signed 64-bit integer, so a negative balance fits and a fraction does not. The currency is
    // a separate string and has to be kept together with the amount.
    CInt64Field i64Balance{*this, "Balance    "};
    CIntField iUserType{*this, "UserType   "};
    CIntField iPaymentType{*this, "PaymentType"};
    CIntField iRating{*this, "Rating     "};
    CStringField sCurrency{*this, "Currency   "};
  };

  class CIEUsernameDetails : public CIE {
   public:
    explicit CIEUsernameDetails(CIEParent parent) : CIE(parent, "UsernameDetails") {}
    CStringField sFirstName{*this, "FirstName "};
    CStringField sMiddleName{*this, "MiddleName"};
    CStringField sLastname{*this, "Lastname  "};
  };

  // Two parallel lists: the numbers and a type per number.
  class CIEPhoneNrs : public CIE {
   public:
    // Entry i of one list belongs to entry i of the other, but they are two arrays with two
    // counts, and nothing here makes them equal. With three numbers and two types, the number at
    // index 2 has no type, so check an index against both counts.
    explicit CIEPhoneNrs(CIEParent parent) : CIE(parent, "PhoneNrs") {}
    CFieldArray<CStringField> asPhoneNr{*this, "PhoneNr"};
    CFieldArray<CIntField> aiType{*this, "Type   "};
  };

  class CIEAddressDetails : public CIE {
   public:
    explicit CIEAddressDetails(CIEParent parent) : CIE(parent, "AddressDetails") {}
    CStringField sAddress{*this, "Address "};
    CStringField sZIPCode{*this, "ZIPCode "};
    CStringField sCity{*this, "City    "};
    CStringField sState{*this, "State   "};
    CEnumField<CVoipCommonTypes::ECountry> eCountry{*this, "Country ",
                                                    &EnumTextOf<CVoipCommonTypes::ECountry, &::GetCountryText>};
    CStringField sAreaCode{*this, "AreaCode"};
  };

  class CIEPersonalInfo : public CIE {
   public:
    explicit CIEPersonalInfo(CIEParent parent) : CIE(parent, "PersonalInfo") {}
    CStringField sDisplayName{*this, "DisplayName"};
    CDateField tBirthDate{*this, "BirthDate  "};
    CEnumField<EGender> eGender{*this, "Gender     ", &EnumTextOf<EGender, &::GetGenderText>};
    CEnumField<CVoipCommonTypes::ELanguage> eLanguage{
        *this, "Language   ", &EnumTextOf<CVoipCommonTypes::ELanguage, &::GetLanguageText>};
    CStringField sHomepage{*this, "Homepage   "};
    CStringField sCompany{*this, "Company    "};
  };

  class IECallerId : public CIE {
   public:
    explicit IECallerId(CIEParent parent) : CIE(parent, "CallerId") {}
    CStringField sCallerId{*this};
  };

  class IECreation : public CIE {
   public:
    explicit IECreation(CIEParent parent) : CIE(parent, "Creation") {}
    CDateTimeField tCreation{*this};
  };

  // Has no fields: its presence is the whole message, so it is set and read through the presence
  // mark alone.
  class IEGetPassword : public CIE {
   public:
    explicit IEGetPassword(CIEParent parent) : CIE(parent, "GetPassword") {}
  };

  // Describes one forwarding condition, as the message holds a single IE of this kind and not an
  // array. bEnabled and bActive are independent flags; neither is derived from the other here.
  class CIEForwardInfo : public CIE {
   public:
    explicit CIEForwardInfo(CIEParent parent) : CIE(parent, "ForwardInfo") {}
    CEnumField<EForwardCondition> eCondition{*this, "Condition  ",
                                             &EnumTextOf<EForwardCondition, &::GetForwardConditionText>};
    CBoolField bEnabled{*this, "Enabled    "};
    CStringField sAlternative{*this, "Alternative"};
    CBoolField bActive{*this, "Active     "};
  };

  class IEPasswordValidation : public CIE {
   public:
    enum EValidationMethod : int32_t {
      kSIP = 0,
    };
    static std::string GetValidationMethodText(EValidationMethod value);

    // Realm, URI, nonce, user name and method are, with the password, what a SIP digest is
    // computed from, so they must all come from the same SIP request. A value taken from another
    // request gives a different digest.
    class IESipInfo : public CIE {
     public:
      enum ESipMethod : int32_t {
        kREGISTER = 0,
        kINVITE = 1,
        kMESSAGE = 2,
      };
      static std::string GetSipMethodText(ESipMethod value);

      explicit IESipInfo(CIEParent parent) : CIE(parent, "SipInfo") {}
      CEnumField<ESipMethod> eMethod{*this, "Method  ", &GetSipMethodText};
      CStringField sRealm{*this, "Realm   "};
      CStringField sUri{*this, "Uri     "};
      // Kept as an unsigned number, whereas SIP writes a nonce as a quoted string, so it has to be
      // turned into exactly the same text before it enters a digest.
      CUnsignedIntField uiNonce{*this, "Nonce   "};
      CBoolField bAsha{*this, "Asha    "};
      CStringField sUsername{*this, "Username"};
    };

    explicit IEPasswordValidation(CIEParent parent) : CIE(parent, "PasswordValidation") {}
    CEnumField<EValidationMethod> eValidationMethod{*this, "ValidationMethod", &GetValidationMethodText};
    // Masked in dumps like the other passwords; the bytes on the wire are
    // unchanged.
    CStringField sPassword{*this, "Password", kSecret};
    // A child of this IE and not of the message, so it is reached through m_cPasswordValidation
    // and is sent as part of it.
    IESipInfo cSipInfo{*this};
  };

  // Carries a whole user-account message.
  class CUserAccountMessage : public CIE {
   public:
    explicit CUserAccountMessage(CIEParent parent) : CIE(parent, "UserAccountMessage") {}
    // The qualifier is needed: inside this class the bare name CUserAccountMessage means the
    // wrapper itself. Being carried also matters for the content, because the nested path blanks
    // the error code and text of that message's successful result, both in the bytes and in the
    // object.
    CMessageField<Messaging::CUserAccountMessage> cMessage{*this, "cMessage"};
  };

  class CFacebookAccessUserId : public CIE {
   public:
    // The name given to the IE is "FacebookUserId", shorter than the class name, so look for that
    // one in a dump.
    explicit CFacebookAccessUserId(CIEParent parent) : CIE(parent, "FacebookUserId") {}
    CStringField sUserId{*this, "UserId"};
  };

  // Presence is the information here too. Used and required are two IEs, so a message can say
  // either, both or neither.
  class IECaptchaUsed : public CIE {
   public:
    explicit IECaptchaUsed(CIEParent parent) : CIE(parent, "CaptchaUsed") {}
  };

  class IECaptchaRequired : public CIE {
   public:
    explicit IECaptchaRequired(CIEParent parent) : CIE(parent, "CaptchaRequired") {}
  };

  // Carries a whole error-server message.
  class CErrorServerMessage : public CIE {
   public:
    explicit CErrorServerMessage(CIEParent parent) : CIE(parent, "ErrorServerMessage") {}
    // Qualified for the same reason as the user-account message: without Messaging:: the field
    // would try to hold its own wrapper.
    CMessageField<Messaging::CErrorServerMessage> cMessage{*this, "cMessage"};
  };

  class IESipAllowed : public CIE {
   public:
    explicit IESipAllowed(CIEParent parent) : CIE(parent, "SipAllowed") {}
    CEnumField<ESipAllowed> eAllowed{*this, "Allowed", &EnumTextOf<ESipAllowed, &::GetSipAllowedText>};
  };

  class IEProgress : public CIE {
   public:
    explicit IEProgress(CIEParent parent) : CIE(parent, "Progress") {}
    // An unsigned number without a stated range or unit; the field does not limit it, so a reader
    // must not assume it ends at 100.
    CUnsignedIntField uiProgress{*this, "Progress"};
  };

  class IERuleProcessorResult : public CIE {
   public:
    explicit IERuleProcessorResult(CIEParent parent) : CIE(parent, "RuleProcessorResult") {}
    CIntField iResult{*this, "Result"};
    CIntField iRuleId{*this, "RuleId"};
    CInt64Field i64ClientInfoId{*this, "ClientInfoId"};
    CStringField sClientInfoString{*this, "ClientInfoString"};
  };

  class IENotiProvInfo : public CIE {
   public:
    explicit IENotiProvInfo(CIEParent parent) : CIE(parent, "NotiProvInfo") {}
    CUnsignedIntField uiEvent{*this, "Event"};
  };

  // Three independent flags. An absent IE says nothing about them, which differs from a present
  // one with all three false.
  class IEInboundCapabilities : public CIE {
   public:
    explicit IEInboundCapabilities(CIEParent parent) : CIE(parent, "InboundCapabilities") {}
    CBoolField bP2PCall{*this, "P2PCall"};
    CBoolField bPSTNCall{*this, "PSTNCall"};
    CBoolField bChat{*this, "Chat"};
  };

  // The members that make up the message, in the order that the IE table is built from. The
  // declarations of the classes above may move freely; these lines may not, as a new member in the
  // middle shifts the place of those after it.
  IEMessageType m_cMessageType{*this};
  IEResult m_cResult{*this};
  IEQoxProductNumber m_cQoxProductNumber{*this};
  IEQoxProductNumberList m_cQoxProductNumberList{*this};
  IEQoxCustomerNumber m_cQoxCustomerNumber{*this};
  IEBrand m_cBrand{*this};
  IEProduct m_cProduct{*this};
  IEUserName m_cUserName{*this};
  IEPassword m_cPassword{*this};
  IEOldPassword m_cOldPassword{*this};
  IEEmailAddress m_cEmailAddress{*this};
  IESendRevocationLink m_cSendRevocationLink{*this};
  IEPhoneNumber m_cPhoneNumber{*this};
  IEVoipInPhoneNumber m_cVoipInPhoneNumber{*this};
  IEPhoneNumberType m_cPhoneNumberType{*this};
  IEIpAddress m_cIpAddress{*this};
  IEIpAddressV2 m_cIpAddressV2{*this};
  IEVerificationCode m_cVerificationCode{*this};
  IECountry m_cCountry{*this};
  IEVerificationType m_cVerificationType{*this};
  IEError m_cError{*this};
  IEVoipSignalingMessage m_cVoipSignalingMessage{*this};
  IEIsoCountryCode m_cIsoCountryCode{*this};
  IEVerifyType m_cVerifyType{*this};
  IEProcessVersion m_cProcessVersion{*this};
  IEConnectionMethod m_cConnectionMethod{*this};
  IEPlatform m_cPlatform{*this};
  IEUserStatus m_cUserStatus{*this};
  IESessionInfo m_cSessionInfo{*this};
  IEAccountStatus m_cAccountStatus{*this};
  IEAccountDisableReason m_cAccountDisableReason{*this};
  IEInitials m_cInitials{*this};
  IERemark m_cRemark{*this};
  IEPayload m_cPayload{*this};
  IEPincode m_cPincode{*this};
  IEDuration m_cDuration{*this};
  // An array grows when an element past its end is asked for through a non-const message, as the
  // user-account tests do to add records. Loop up to GetCount when reading, or the read itself may
  // add an element.
  CIEArray<IEBandwidthStats> m_aBandwidthStats{*this};
  CIEArray<IEClientSession> m_aClientSession{*this};
  IEBalance m_cBalance{*this};
  CIEUsernameDetails m_cUsernameDetails{*this};
  CIEPhoneNrs m_cPhoneNrs{*this};
  CIEAddressDetails m_cAddressDetails{*this};
  CIEPersonalInfo m_cPersonalInfo{*this};
  CIEArray<CPhoneNrInfo> m_aPhoneNrInfo{*this};
  IECallerId m_cCallerId{*this};
  IECreation m_cCreation{*this};
  IEGetPassword m_cGetPassword{*this};
  CIEForwardInfo m_cForwardInfo{*this};
  IEPasswordValidation m_cPasswordValidation{*this};
  // The message itself is reached through cMessage.Get(). Filling it does not mark this wrapper
  // present, so call SetPresent(true) on the wrapper as well, or the content stays behind when
  // encoding.
  CUserAccountMessage m_cUserAccountMessage{*this};
  CFacebookAccessUserId m_cFacebookAccessUserId{*this};
  IECaptchaUsed m_cCaptchaUsed{*this};
  IECaptchaRequired m_cCaptchaRequired{*this};
  CErrorServerMessage m_cErrorServerMessage{*this};
  IESipAllowed m_cSipAllowed{*this};
  IEProgress m_cProgress{*this};
  IERuleProcessorResult m_cRuleProcessorResult{*this};
  IENotiProvInfo m_cNotiProvInfo{*this};
  // The last IE in wire order; a member added after it leaves the positions of the others as they
  // are.
  IEInboundCapabilities m_cInboundCapabilities{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CUserServerMessageNG;
