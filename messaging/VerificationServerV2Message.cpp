/*
 * Turns the numeric codes of a CVerificationServerV2Message into the names its dumps show. Each
 * enum has a constant table of number and name pairs, and a static function that passes its table
 * and the value to EnumText. The header hands the addresses of these functions to the enum fields,
 * so a dump reaches a table through the field that holds the value. The tables are read-only and
 * shared by all messages; the constructor is the only code here that works on an instance.
 */
#include "messaging/VerificationServerV2Message.h"

namespace Zorv::Ng::Messaging {
namespace {

// The numbers repeat those of EVerificationType in the header. Nothing ties the two together at
// compile time, so a constant added there needs a row here too.
constexpr SEnumText kVerificationTypeTexts[] = {{1, "Sms"}, {2, "Narrator"}, {3, "Email"}, {4, "PayPerCall"}};

// The names are the constants of EMessageType without their k. The test of this message compares a
// dump with "GetVerificationInfo (10)", so changing that row's text breaks it.
constexpr SEnumText kMessageTypeTexts[] = {
    {1, "StartSmsVerify"},
    {2, "StartNarratorVerify"},
    {3, "ValidateVerification"},
    {4, "StartEmailVerify"},
    {5, "StartEmailRevocation"},
    {6, "StartEmailChange"},
    {7, "StartEmailNewAccount"},
    {8, "StartBonusQuery"},
    {9, "PayPerCall"},
    {10, "GetVerificationInfo"},
    {11, "GetAllowedVerificationTypesForPayments"},
    {12, "IsVerified"},
};

// Rows are in number order, which mixes the kinds: the narrator has 1, 2 and 8, SMS has 4, 5 and
// 9.
constexpr SEnumText kVerificationStatusTexts[] = {
    {1, "NarratorCallStarted"}, {2, "NarratorCallEnded"}, {3, "ValidateReady"},
    {4, "SmsStarted"},          {5, "SmsEnded"},          {6, "EmailVerificationStarted"},
    {7, "EmailRevoked"},        {8, "NarratorBegin"},     {9, "SmsBegin"},
};

// 14 and 15 have no name.
constexpr SEnumText kVerificationResultTexts[] = {
    {1, "ServerError"},
    {2, "CliBlocked"},
    {3, "Fraud"},
    {4, "VelocityExceeded"},
    {5, "IncorrectCode"},
    {6, "NarratorNoCodeAnnounced"},
    {7, "NarratorNoanswer"},
    {8, "NarratorBusy"},
    {9, "NarratorInvalidNumber"},
    {10, "NarratorDialingFailed"},
    {11, "NarratorUndefined"},
    {12, "NotMobileNumber"},
    {13, "SmsFailed"},
    {16, "BonusReceived"},
    {17, "BonusNotReceived"},
    {18, "BonusDisabled"},
    {19, "AlreadyVerified"},
};

// 108 and 1001 have no name.
constexpr SEnumText kResultCodeTexts[] = {
    {1, "Success"},
    {2, "SystemError"},
    {3, "AlreadyVerified"},
    {100, "AccountCliInBlockedPrefixes"},
    {101, "AccountCliInBnrFraudBlock"},
    {102, "AccountCliInBlockedPRSPrefixes"},
    {103, "AccountCliInvalidNumber"},
    {104, "AccountCliVelocityExceeded"},
    {105, "AccountUsernameVelocityExceeded"},
    {106, "AccountLockVelocityExceeded"},
    {107, "AccountFraudDetectionByHitList"},
    {109, "AccountCliInvalidByCarrierResult"},
    {1000, "NarratorFailedToStartCall"},
    {1002, "NarratorConnectedNoCodePlayed"},
    {1003, "NarratorNoAnswer"},
    {1004, "NarratorBusy"},
    {10000, "SmsNotMobileNumber"},
    {10001, "SmsFailed"},
    {100000, "ValidateInvalidCode"},
};

// Covers 0 to 77 without a gap, while the enum in the header names only 0, 1 and 77. For the
// values between, such as 24 "Rejected", this table is the only place that gives a meaning.
constexpr SEnumText kEndCauseTexts[] = {
    {0, "Undefined"},
    {1, "Normal"},
    {2, "Busy"},
    {3, "NoAnswer"},
    {4, "NetworkFailure"},
    {5, "BalanceTooLow"},
    {6, "DestinationNotFree"},
    {7, "TimeLimitReached"},
    {8, "IpAddressCountryBlocked"},
    {9, "InvalidNumber"},
    {10, "NoChargeInfo"},
    {11, "QOXConditionRed"},
    {12, "QOXNoUserInfo"},
    {13, "NoRDCResponse"},
    {14, "QOXDayAmountExceeded"},
    {15, "QOXWeekAmountExceeded"},
    {16, "UserBlockedByIpAndMacAddress"},
    {17, "UserBlockedByIpAddress"},
    {18, "UserBlockedByMacAddress"},
    {19, "FreeTimeLimitReached"},
    {20, "TestTimeLimitReached"},
    {21, "SoundDeviceProblems"},
    {22, "ClientLoggedOff"},
    {23, "ClientStopped"},
    {24, "Rejected"},
    {25, "ClientSystemError"},
    {26, "CryptoError"},
    {27, "NoMediaReceived"},
    {28, "OtherPartyNotLoggedOn"},
    {29, "OtherPartyNotFound"},
    {30, "MaxFreeTrialCallsReached"},
    {31, "Answered"},
    {32, "P2PCommunicationImpossible"},
    {33, "UserBlockedByFraudDetection"},
    {34, "FairUsePolicyLimitReached"},
    {35, "DestinationNotSupported"},
    {36, "EmptyMessage"},
    {37, "MaxTariffExceeded"},
    {38, "RecordingLimitReached"},
    {39, "ClockError"},
    {40, "MaxScheduleOffset"},
    {41, "NoRouteFound"},
    {42, "SystemInMaintenance"},
    {43, "CarrierFailure"},
    {44, "SipCallNotAllowed"},
    {45, "InvalidVersion"},
    {46, "IpDdiPerHourExceeded"},
    {47, "ResellerBalanceTooLow"},
    {48, "UnsupportedFeature"},
    {49, "Phone2PhoneUserLimitReached"},
    {50, "Phone2PhoneIPLimitReached"},
    {51, "NoResellerModuleResponse"},
    {52, "SMSTotalPerHourIpLimitReached"},
    {53, "SMSTotalPerHourUserLimitReached"},
    {54, "BonusReceived"},
    {55, "BonusNotReceived"},
    {56, "BonusDisabled"},
    {57, "LowCallerDownloadLimitReachedBnr"},
    {58, "LowCallerDownlandLimitReachedIP"},
    {59, "UserBlocked"},
    {60, "CallSetupTimeout"},
    {61, "NoCode"},
    {62, "WrongCode"},
    {63, "Disconnected"},
    {64, "DialingFailed"},
    {65, "DorvaneProcessingError"},
    {66, "DtmfReceived"},
    {67, "CodeAnnounced"},
    {68, "NoCodeAnnounced"},
    {69, "VerifyVelocityExceeded"},
    {70, "TooManyAttempts"},
    {71, "NoTransactionFound"},
    {72, "TransactionOngoing"},
    {73, "NewVerifyAttempt"},
    {74, "RPSMSTotalPerHourLimitReached"},
    {75, "RPDemoSmsBlocked"},
    {76, "UserBlockedByQoxRings"},
    {77, "MediaTypeNotSupported"},
};

// Unlike the other tables, the texts keep the prefix of their constants, so a dump shows "ptClient
// (1)" and not "Client (1)".
constexpr SEnumText kProcessTexts[] = {
    {0, "ptUnspecified"},
    {1, "ptClient"},
    {2, "ptConnectionServer"},
    {3, "ptUserServer"},
    {4, "ptQueryServer"},
    {5, "ptRuleServer"},
    {6, "ptSIPClient"},
    {7, "ptDuvessaTool"},
    {8, "ptSIPRegistration"},
    {9, "ptH323Client"},
    {10, "ptBulkSmsServer"},
    {11, "ptQelWebClient"},
    {12, "ptDorvane"},
    {13, "ptUserServerPortal"},
    {14, "ptVerificationServer"},
    {15, "ptServiceProcessor"},
    {16, "ptNgClientUnspecified"},
    {17, "ptVtpWindowsClient"},
    {18, "ptVtpiPhoneClient"},
    {19, "ptTcpiPhoneClient"},
    {20, "ptVtpAndroidClient"},
    {21, "ptTcpAndroidClient"},
    {22, "ptVtpSymbianClient"},
    {23, "ptTcpSymbianClient"},
    {24, "ptMobileRegistrationServer"},
    {25, "ptVtpBlackBerryClient"},
    {26, "ptTcpBlackBerryClient"},
    {27, "ptVtpWindowsPhone7Client"},
    {28, "ptTcpWindowsPhone7Client"},
    {29, "ptMobileClient"},
};

}  // namespace

// Runs in the constructor body, when every element member declared in the class has already been
// constructed. It cannot move to the base class constructor, which runs before those members
// exist.
CVerificationServerV2Message::CVerificationServerV2Message() { BuildIETable(); }

// The enum converts to the plain number EnumText searches for. As the enum has int32_t as its
// fixed underlying type, a number without a constant is still a valid value to pass in.
std::string CVerificationServerV2Message::GetVerificationTypeText(EVerificationType value) {
  return EnumText(kVerificationTypeTexts, value);
}

// For example, kValidateVerification is 3 and gives "ValidateVerification".
std::string CVerificationServerV2Message::IEMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

// The status table must be the one used here: the number 3 is "ValidateReady" as a status but
// "ValidateVerification" as a message type.
std::string CVerificationServerV2Message::IEVerificationStatus::GetVerificationStatusText(
    EVerificationStatus value) {
  return EnumText(kVerificationStatusTexts, value);
}

// Not interchangeable with GetResultCodeText below: 3 is "Fraud" here and "AlreadyVerified" there,
// where 19 is the number for an already verified one here.
std::string CVerificationServerV2Message::IEResult::GetVerificationResultText(EVerificationResult value) {
  return EnumText(kVerificationResultTexts, value);
}

// The codes are sparse, running from 1 to 100000, so the value must be searched for and cannot
// serve as an index into the table.
std::string CVerificationServerV2Message::IEResult::GetResultCodeText(EResultCode value) {
  return EnumText(kResultCodeTexts, value);
}

// Most values that arrive here have no constant in EVerificationEndCause; 62, for instance, still
// gives "WrongCode".
std::string CVerificationServerV2Message::IEEndCause::GetEndCauseText(EVerificationEndCause value) {
  return EnumText(kEndCauseTexts, value);
}

// Serves only the process number; the version fields beside it in the element are plain numbers
// and need no text.
std::string CVerificationServerV2Message::IEProcessVersion::GetProcessText(EProcess value) {
  return EnumText(kProcessTexts, value);
}

}  // namespace Zorv::Ng::Messaging
