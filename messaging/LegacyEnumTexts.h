// Enumerations of the legacy signalling message that the Ng client-server
// messages use as field types, with their value-to-text functions.
//
// The legacy signalling message (signalling/) sits above this folder and
// calls these functions for its own dumps instead of keeping copies; the
// Ng messages register them as the name functions of their enumeration
// fields. Every function takes the value as a 32-bit number, so that any
// number a peer sends has a text, and returns a new string.
#pragma once

#include <cstdint>
#include <string>

// The legacy enumerations as field types of the Ng messages. The values are
// those of the legacy message.
struct SLegacySignalingEnums {
  enum EUserStatus : int32_t {
    usUnknown = 0,
    usUnspecified = 1,
    usOffline = 2,
    usOnline = 3,
    usAway = 4,
    usNotAvailable = 5,
    usBusy = 6,
    usAppearOffline = 7,
    usOnlineSIP = 8,
    usWaitingForApproval = 100,
    usShouldBeApproved = 101,
  };
  enum EGender : int32_t {
    genUnspecified = 0,
    genMale = 1,
    genFemale = 2,
  };
  enum EForwardCondition : int32_t {
    fcNever = 0,
    fcAlways = 1,
    fcWhenOffline = 2,
    fcWhenOfflineOrAway = 3,
  };
  enum EVerifyType : int32_t {
    vtSmsVerified = 1,
    vtFixedPhoneNrVerified = 2,
    vtPhoneNrByNarratorVerified = 3,
  };
  enum ESipAllowed : int32_t {
    saDisallowed = 0,
    saAllowed = 1,
  };
  enum EPhoneNrType : int32_t {
    pntUnspecified = 0,
    pntHome = 1,
    pntOffice = 2,
    pntMobile = 3,
    pntVoip = 4,
    pntFax = 5,
  };
  // The sending program's number in the service's process numbering; the
  // client is 1. The values have no texts (UnknownEnumText).
  enum EProcess : int32_t {
    procClient = 1,
  };
};

// 0 "Unknown", 1 "Unspecified", 2 "Offline", 3 "Online", 4 "Away",
// 5 "NotAvailable", 6 "Busy", 7 "AppearOffline", 8 "OnlineSIP",
// 100 "WaitingForApproval", 101 "ShouldBeApproved"; "Unknown" otherwise.
std::string GetUserStatusText(int32_t value);
// 0 "Unspecified", 1 "Male", 2 "Female"; "Unknown" otherwise.
std::string GetGenderText(int32_t value);
// 0 "Never", 1 "Always", 2 "WhenOffline", 3 "WhenOfflineOrAway"; "Unknown"
// otherwise.
std::string GetForwardConditionText(int32_t value);
// 1 "SmsVerified", 2 "FixedPhoneNrVerified", 3 "PhoneNrByNarratorVerified";
// "Unknown" otherwise.
std::string GetVerifyTypeText(int32_t value);
// 0 "Disallowed", 1 "Allowed"; "Unknown" otherwise.
std::string GetSipAllowedText(int32_t value);
// 0 "Unspecified", 1 "Home", 2 "Office", 3 "Mobile", 4 "Voip", 5 "Fax";
// "Unknown" otherwise.
std::string GetPhoneNumberTypeText(int32_t value);
// "Unknown" for every value: the name function of enumerations whose values
// have no names.
std::string UnknownEnumText(int32_t value);
