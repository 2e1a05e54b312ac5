// CVerificationServerV2Message: the client's exchange with the service's
// verification server: verify one of the user's telephone numbers by an SMS
// code or by a narrator's call, validate the code the user typed, list the
// numbers already verified; the server answers in the same message.
//
// It does not travel in the envelope: the client encodes it into the
// "BinaryDataV1" element of a legacy "VerificationRelayMessage", and the
// answer comes back the same way. An instance is used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/EnumTexts.h"
#include "messaging/Messaging.h"
#include "messaging/VoipCommonTypes.h"

namespace Zorv::Ng::Messaging {

// Holds the elements of both requests and answers, so an instance has far more members than one
// exchange uses. What counts is which elements are marked present: a message with only MessageType
// present encodes to that single record. An instance can be used again after Clear(), which also
// drops the presence of elements filled before.
class CVerificationServerV2Message : public CMessage {
 public:
  // Needed before any use, since it builds the element table; that is why it is defined in the
  // .cpp file and not defaulted.
  CVerificationServerV2Message();
  // Assigns the base and each member through its own assignment operator. The constructor body
  // does not run again, so the target keeps working with the setup from its own construction.
  CVerificationServerV2Message& operator=(const CVerificationServerV2Message&) = default;

  // How a verified number was verified.
  enum EVerificationType : int32_t {
    // Declared in the message and not in an element, ahead of IEVerificationInfo, whose field type
    // needs the enum to be known already.
    kSms = 1,
    kNarrator = 2,
    kEmail = 3,
    kPayPerCall = 4,
  };
  // Static like the other text functions, so that its address is an ordinary function pointer
  // which a CEnumField can be given.
  static std::string GetVerificationTypeText(EVerificationType value);

  // One verified number.
  class IEVerificationInfo : public CIEArrayElement {
   public:
    // Takes no parent, unlike the single elements below, because it lives in a CIEArray and is not
    // a member of the message itself.
    IEVerificationInfo() : CIEArrayElement("VerificationInfo") {}
    // The blanks are part of the name and line up the equals signs in a dump: each name here is
    // filled to the 19 characters of "UtcVerificationTime". A longer new name means padding the
    // others again.
    CStringField sPhonenumber{*this, "Phonenumber        "};
    CEnumField<EVerificationType> eVerificationtype{*this, "Verificationtype   ", &GetVerificationTypeText};
    CDateTimeField tUtcVerificationTime{*this, "UtcVerificationTime"};
    CBoolField bValidForPayment{*this, "ValidForPayment    "};
  };

  // Says which operation the message is about; the other elements carry its data. A validation,
  // for example, has type 3 with the user name and the verification code present.
  class IEMessageType : public CIE {
   public:
    enum EMessageType : int32_t {
      // These numbers go into the encoding as four bytes, so an existing one cannot be changed
      // without breaking the exchange with the server. A new one also needs a row in
      // kMessageTypeTexts.
      kStartSmsVerify = 1,
      kStartNarratorVerify = 2,
      kValidateVerification = 3,
      kStartEmailVerify = 4,
      kStartEmailRevocation = 5,
      kStartEmailChange = 6,
      kStartEmailNewAccount = 7,
      kStartBonusQuery = 8,
      kPayPerCall = 9,
      kGetVerificationInfo = 10,
      kGetAllowedVerificationTypesForPayments = 11,
      kIsVerified = 12,
    };
    static std::string GetMessageTypeText(EMessageType value);

    // The message passes *this here when it initialises its member, which ties the element to that
    // message under the given record name.
    explicit IEMessageType(CIEParent parent) : CIE(parent, "MessageType") {}
    CEnumField<EMessageType> eType{*this, "Type", &GetMessageTypeText};
  };

  // Tells how far a verification has come. The values are not grouped by kind, so test for single
  // constants and not for a range.
  class IEVerificationStatus : public CIE {
   public:
    enum EVerificationStatus : int32_t {
      kNarratorCallStarted = 1,
      kNarratorCallEnded = 2,
      kValidateReady = 3,
      kSmsStarted = 4,
      kSmsEnded = 5,
      kEmailVerificationStarted = 6,
      kEmailRevoked = 7,
      kNarratorBegin = 8,
      kSmsBegin = 9,
    };
    static std::string GetVerificationStatusText(EVerificationStatus value);

    explicit IEVerificationStatus(CIEParent parent) : CIE(parent, "VerificationStatus") {}
    CEnumField<EVerificationStatus> eStatus{*this, "Status", &GetVerificationStatusText};
  };

  class IEUserName : public CIE {
   public:
    explicit IEUserName(CIEParent parent) : CIE(parent, "UserName") {}
    CStringField sUserName{*this, "UserName"};
  };

  class IEPassword : public CIE {
   public:
    explicit IEPassword(CIEParent parent) : CIE(parent, "Password") {}
    // kSecret makes a dump show ***** in place of the value. Leaving it out would put the password
    // in every log that holds a dump.
    CStringField sPassword{*this, "Password", kSecret};
  };

  class IEPhoneNumber : public CIE {
   public:
    explicit IEPhoneNumber(CIEParent parent) : CIE(parent, "PhoneNumber") {}
    CStringField sNumber{*this, "Number"};
  };

  // Both addresses share one presence flag, as presence belongs to the element and not to its
  // fields. A request that needs only one of them still carries the other field.
  class IEEmailAddress : public CIE {
   public:
    explicit IEEmailAddress(CIEParent parent) : CIE(parent, "EmailAddress") {}
    CStringField sEmailAddress{*this, "EmailAddress   "};
    CStringField sNewEmailAddress{*this, "NewEmailAddress"};
  };

  class IEGuid : public CIE {
   public:
    explicit IEGuid(CIEParent parent) : CIE(parent, "Guid") {}
    // A 64-bit number and not the 128-bit identifier the name suggests, so a standard GUID does
    // not fit.
    CInt64Field i64Guid{*this, "Guid"};
  };

  class IEQoxInfo : public CIE {
   public:
    explicit IEQoxInfo(CIEParent parent) : CIE(parent, "QoxInfo") {}
    // Unsigned, as are the product and brand numbers below, while the label is a signed number.
    CUnsignedIntField uiQoxCustomerNumber{*this, "QoxCustomerNumber"};
    CUnsignedIntField uiQoxProductNumber{*this, "QoxProductNumber "};
  };

  class IEProductInfo : public CIE {
   public:
    explicit IEProductInfo(CIEParent parent) : CIE(parent, "ProductInfo") {}
    CUnsignedIntField uiProduct{*this, "Product"};
    CUnsignedIntField uiBrand{*this, "Brand  "};
  };

  class IELabel : public CIE {
   public:
    explicit IELabel(CIEParent parent) : CIE(parent, "Label") {}
    CIntField iLabel{*this, "Label"};
  };

  class IEVerificationTime : public CIE {
   public:
    explicit IEVerificationTime(CIEParent parent) : CIE(parent, "VerificationTime") {}
    CDateTimeField tVerificationTime{*this, "VerificationTime"};
  };

  class IEVerificationCode : public CIE {
   public:
    explicit IEVerificationCode(CIEParent parent) : CIE(parent, "VerificationCode") {}
    // Text and not a number, so that leading zeros survive: "0471" stays four characters. It is
    // kept out of dumps like the password.
    CStringField sCode{*this, "Code", kSecret};
  };

  class IECountry : public CIE {
   public:
    explicit IECountry(CIEParent parent) : CIE(parent, "Country") {}
    // GetCountryText takes an int32_t, but the field wants a function of the enum type; EnumTextOf
    // makes the one from the other at compile time. The leading :: picks the function in the
    // global namespace.
    CEnumField<CVoipCommonTypes::ECountry> eCountry{*this, "Country",
                                                    &EnumTextOf<CVoipCommonTypes::ECountry, &::GetCountryText>};
  };

  class IELanguage : public CIE {
   public:
    explicit IELanguage(CIEParent parent) : CIE(parent, "Language") {}
    // Free text here, unlike the numeric two-letter codes that GetLanguageText in
    // VoipCommonTypes.cpp looks up.
    CStringField sLanguage{*this, "Language"};
  };

  // Carries the outcome in two separate numberings beside the success flag. An incorrect code, for
  // instance, is 5 as eResult and 100000 as eResultCode, so a value of one must never be compared
  // with constants of the other.
  class IEResult : public CIE {
   public:
    enum EVerificationResult : int32_t {
      kServerError = 1,
      kCliBlocked = 2,
      kFraud = 3,
      kVelocityExceeded = 4,
      kIncorrectCode = 5,
      kNarratorNoCodeAnnounced = 6,
      kNarratorNoanswer = 7,
      kNarratorBusy = 8,
      kNarratorInvalidNumber = 9,
      kNarratorDialingFailed = 10,
      kNarratorUndefined = 11,
      kNotMobileNumber = 12,
      kSmsFailed = 13,
      kBonusReceived = 16,
      kBonusNotReceived = 17,
      kBonusDisabled = 18,
      kAlreadyVerified = 19,
    };
    // Grouped by hundreds: general, account checks, narrator call, SMS,
    // validation.
    enum EResultCode : int32_t {
      // The groups begin at 1, 100, 1000, 10000 and 100000; a code from 1000 to 1004 thus concerns
      // the narrator call.
      kSuccess = 1,
      kSystemError = 2,
      // The word Result is in this name because both enums put their constants into the scope of
      // IEResult, where kAlreadyVerified is taken. The same holds for kResultNarratorBusy and
      // kResultSmsFailed.
      kResultAlreadyVerified = 3,
      kAccountCliInBlockedPrefixes = 100,
      kAccountCliInBnrFraudBlock = 101,
      kAccountCliInBlockedPRSPrefixes = 102,
      kAccountCliInvalidNumber = 103,
      kAccountCliVelocityExceeded = 104,
      kAccountUsernameVelocityExceeded = 105,
      kAccountLockVelocityExceeded = 106,
      kAccountFraudDetectionByHitList = 107,
      kAccountCliInvalidByCarrierResult = 109,
      kNarratorFailedToStartCall = 1000,
      kNarratorConnectedNoCodePlayed = 1002,
      kNarratorNoAnswer = 1003,
      kResultNarratorBusy = 1004,
      kSmsNotMobileNumber = 10000,
      kResultSmsFailed = 10001,
      kValidateInvalidCode = 100000,
    };
    static std::string GetVerificationResultText(EVerificationResult value);
    static std::string GetResultCodeText(EResultCode value);

    explicit IEResult(CIEParent parent) : CIE(parent, "Result") {}
    CBoolField bSuccess{*this, "Success    "};
    CStringField sDescription{*this, "Description"};
    CEnumField<EVerificationResult> eResult{*this, "Result     ", &GetVerificationResultText};
    CEnumField<EResultCode> eResultCode{*this, "ResultCode ", &GetResultCodeText};
  };

  class IEEndCause : public CIE {
   public:
    // Values 0 to 77; the constants of the few the client names.
    enum EVerificationEndCause : int32_t {
      // Zero is a real value here, whereas the message type, status and result enums start at 1.
      kUndefined = 0,
      kNormal = 1,
      kMediaTypeNotSupported = 77,
    };
    // The way to get a name for the values without a constant, since the full list is in the .cpp
    // file only.
    static std::string GetEndCauseText(EVerificationEndCause value);

    explicit IEEndCause(CIEParent parent) : CIE(parent, "EndCause") {}
    CEnumField<EVerificationEndCause> eEndCause{*this, "EndCause", &GetEndCauseText};
  };

  class IEAllowedVerificationTypesForPayments : public CIE {
   public:
    explicit IEAllowedVerificationTypesForPayments(CIEParent parent)
        : CIE(parent, "AllowedVerificationTypesForPayments") {}
    // Two independent flags, so both ways, one or neither can be allowed.
    CBoolField bSms{*this, "Sms     "};
    CBoolField bNarrator{*this, "Narrator"};
  };

  class IEProcessVersion : public CIE {
   public:
    enum EProcess : int32_t {
      // Zero means unspecified, so a value left at 0 is still named in a dump.
      ptUnspecified = 0,
      ptClient = 1,
      ptConnectionServer = 2,
      ptUserServer = 3,
      ptQueryServer = 4,
      ptRuleServer = 5,
      ptSIPClient = 6,
      ptDuvessaTool = 7,
      ptSIPRegistration = 8,
      ptH323Client = 9,
      ptBulkSmsServer = 10,
      ptQelWebClient = 11,
      ptDorvane = 12,
      ptUserServerPortal = 13,
      ptVerificationServer = 14,
      ptServiceProcessor = 15,
      ptNgClientUnspecified = 16,
      ptVtpWindowsClient = 17,
      ptVtpiPhoneClient = 18,
      ptTcpiPhoneClient = 19,
      ptVtpAndroidClient = 20,
      ptTcpAndroidClient = 21,
      ptVtpSymbianClient = 22,
      ptTcpSymbianClient = 23,
      ptMobileRegistrationServer = 24,
      ptVtpBlackBerryClient = 25,
      ptTcpBlackBerryClient = 26,
      ptVtpWindowsPhone7Client = 27,
      ptTcpWindowsPhone7Client = 28,
      ptMobileClient = 29,
    };
    static std::string GetProcessText(EProcess value);

    explicit IEProcessVersion(CIEParent parent) : CIE(parent, "ProcessVersion") {}
    // Padded to the 12 characters of "MajorVersion", as is "BuildNumber ".
    CEnumField<EProcess> eProcess{*this, "Process     ", &GetProcessText};
    CUnsignedIntField uiMajorVersion{*this, "MajorVersion"};
    CUnsignedIntField uiMinorVersion{*this, "MinorVersion"};
    CUnsignedIntField uiBuildNumber{*this, "BuildNumber "};
  };

  class IEPlatform : public CIE {
   public:
    explicit IEPlatform(CIEParent parent) : CIE(parent, "Platform") {}
    // Same wrapping as for the country. The platform numbers are not the process numbers above: 1
    // is WindowsDesktop here and ptClient there.
    CEnumField<CVoipCommonTypes::EPlatform> ePlatform{
        *this, "Platform", &EnumTextOf<CVoipCommonTypes::EPlatform, &::GetPlatformText>};
  };

  class IEParseInfo : public CIE {
   public:
    explicit IEParseInfo(CIEParent parent) : CIE(parent, "ParseInfo") {}
    CStringField sRegex{*this, "Regex"};
  };

  class IEAlreadyVerified : public CIE {
   public:
    explicit IEAlreadyVerified(CIEParent parent) : CIE(parent, "AlreadyVerified") {}
    CBoolField bCheck{*this, "Check"};
  };

  // The members are constructed in this order, after the CMessage base, so the message can already
  // serve as their parent when each one receives *this.
  IEMessageType m_cMessageType{*this};
  IEVerificationStatus m_cVerificationStatus{*this};
  IEUserName m_cUserName{*this};
  IEPassword m_cPassword{*this};
  IEPhoneNumber m_cPhoneNumber{*this};
  IEEmailAddress m_cEmailAddress{*this};
  IEGuid m_cGuid{*this};
  IEQoxInfo m_cQoxInfo{*this};
  IEProductInfo m_cProductInfo{*this};
  IELabel m_cLabel{*this};
  IEVerificationTime m_cVerificationTime{*this};
  IEVerificationCode m_cVerificationCode{*this};
  IECountry m_cCountry{*this};
  IELanguage m_cLanguage{*this};
  IEResult m_cResult{*this};
  IEEndCause m_cEndCause{*this};
  // The one member that can hold several entries. They are reached with GetElement(index), and
  // element 0 can be filled straight away in a new message.
  CIEArray<IEVerificationInfo> m_aVerificationInfo{*this};
  IEAllowedVerificationTypesForPayments m_cAllowedVerificationTypesForPayments{*this};
  IEProcessVersion m_cProcessVersion{*this};
  IEPlatform m_cPlatform{*this};
  IEParseInfo m_cParseInfo{*this};
  IEAlreadyVerified m_cAlreadyVerified{*this};
};

}  // namespace Zorv::Ng::Messaging

using Zorv::Ng::Messaging::CVerificationServerV2Message;
