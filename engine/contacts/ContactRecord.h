// One contact of the logged-on user's contact list, and the form in which
// the user's own profile is held and edited.
//
// A record carries what the service reports about a contact in the legacy
// signalling message: identity (user name and kind), presence, profile
// texts, five typed numbers and five further ones with verification flags,
// call forwarding, display-picture checksums and inbound capabilities. It
// converts itself from and to the message's user-information element
// (IEUserInfoV2), answers what the user interface asks of one contact (what
// to dial, is it online, which numbers are mobile, is a number its own) and
// formats the contact's name.
//
//   CContactRecord contact;
//   FillContactFromMessage(message, contact);
//   bool isUserName = false;
//   const std::string dial = contact.GetDialString(isUserName);
//
// A record has no lock: records inside the contact store are guarded by the
// framework lock (ContactStore.h), other records belong to their holder.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "signalling/VoipSignalingMessageV2.h"

class CContactRecord {
 public:
  static constexpr int kNumberSlots = 5;
  static constexpr int kForwardAlternatives = 3;

  // Kinds (the legacy message's contact types); other values are carried as they are.
  static constexpr uint32_t kKindUnknown = 0;
  static constexpr uint32_t kKindUser = 1;         // a user of the service
  static constexpr uint32_t kKindPhone = 2;        // a telephone contact
  static constexpr uint32_t kKindAddressBook = 3;  // from the mail client's address book, held locally

  // Presence statuses.
  static constexpr int32_t kStatusUnknown = 0;
  static constexpr int32_t kStatusUnspecified = 1;
  static constexpr int32_t kStatusOffline = 2;
  static constexpr int32_t kStatusOnline = 3;
  static constexpr int32_t kStatusAway = 4;
  static constexpr int32_t kStatusNotAvailable = 5;
  static constexpr int32_t kStatusBusy = 6;
  static constexpr int32_t kStatusAppearOffline = 7;
  static constexpr int32_t kStatusOnlineSip = 8;
  static constexpr int32_t kStatusWaitingForApproval = 100;
  static constexpr int32_t kStatusShouldBeApproved = 101;

  // Number types.
  static constexpr int32_t kNumberHome = 1;
  static constexpr int32_t kNumberOffice = 2;
  static constexpr int32_t kNumberMobile = 3;
  static constexpr int32_t kNumberVoip = 4;
  static constexpr int32_t kNumberFax = 5;

  // What the edit-profile dialog gives back after a confirmed edit.
  struct TProfileEdit {
    std::string firstName, middleName, lastName, company;
    int32_t gender = 0;
    std::string emailAddress, homePage;
    int32_t country = 0;
    std::string state, city, address, zipCode;
    bool birthDateValid = false;
    int16_t birthYear = 0, birthMonth = 0, birthDay = 0;
  };
  // One of the user's own numbers as the account keeps them (slot 0 to 4;
  // state 1: in use).
  struct TOwnNumber {
    int32_t slot = -1;
    int32_t state = 0;
    std::string number;
    int32_t type = 0;
    bool verified = false;
  };

  // Group 1, types 1 to 5, status 1, birth date 1900-01-01, the rest empty.
  CContactRecord() = default;

  // Group 1, kind 0; strings and lists emptied; gender, country, language,
  // status, forward condition, platform id, connection method and the ten
  // number types 0; the other flags false; went-offline time and local
  // picture checksum 0. The birth date, the presence restriction, the
  // has-picture flag and the picture checksum stay.
  void Clear();

  // The fields that tell two contacts apart; the voip-in number, the
  // picture fields, the two known-flags and the extra numbers take no part.
  bool operator==(const CContactRecord& other) const;

  // The language code; -1 and 65535 (none given) are held as 0.
  int32_t GetLanguage() const { return language_; }
  void SetLanguage(int32_t language) { language_ = (language == -1 || language == 65535) ? 0 : language; }

  // From the message's user-information element (steps 1 to 4 of
  // FillContactFromMessage).
  void UserInfoToContact(const IEUserInfoV2& info);
  // Into a user-information element: the reverse of UserInfoToContact.
  static void ContactToUserInfo(const CContactRecord& contact, IEUserInfoV2& info);
  // Into `info` when given, else into the message's own IEUserInfoV2; then,
  // with a message, the six name elements set present (empty ones too).
  static void ContactToMessage(const CContactRecord& contact, CVoipSignalingMessageV2* message,
                               IEUserInfoV2* info = nullptr);
  // Nothing given: condition 0, alternatives off and empty.
  void SetForwardInfo(const IEForwardInfoV1* info);
  void SetFurtherNumbers(const IEPhoneNrInfoV1* info);
  void GetFurtherNumbers(IEPhoneNrInfoV1* info) const;
  void SetApprovalText(const std::string& text) { approvalText = text; }
  void SetForwardingActive(bool active) { forwardingActive = active; }
  bool IsForwardingActive() const { return forwardingActive; }
  void SetGroupNumber(uint64_t group) { groupNumber = group; }

  // The user's own profile after the edit-profile dialog: kind 1, the
  // dialog's texts, language 0, the five numbers from the account's own
  // numbers in use (slots 0 to 4); the birth date -1 parts when invalid.
  void FillFromProfileDialog(const TProfileEdit& dialog, const std::vector<TOwnNumber>& ownNumbers);
  // Name parts from lines separated by CR LF. Layout 2: first, middle,
  // last name and the rest as company; else first, middle and the rest as
  // last name. A text without CR LF changes nothing.
  static void SetNamePartsFromText(const std::string& text, CContactRecord& contact, int layout);

  // What to dial: the user name (`isUserName` set) when the contact can
  // take a call from a user now, else its first number; may be empty.
  std::string GetDialString(bool& isUserName) const;
  std::string GetFirstPhoneNumber() const;
  // The slot of the first of the five numbers that is the same telephone
  // number for the contact's country; -1 when none is.
  int FindPhoneNumber(const std::string& number) const;
  // Compared with leading '+' and then leading '0' stripped on both sides.
  int FindNumberIndex(const std::string& number, int32_t& type) const;
  bool IsVerifiedNumber(const std::string& number) const;
  bool GetFirstVerifiedNumber(std::string& number) const;
  bool GetFirstVerifiedMobileNumber(std::string& number) const;
  // The voip-in number or a verified number (on the user's own profile).
  bool IsOwnNumber(const std::string& number) const;
  // On the user's own profile: a copy with "+<normalised number>" in the
  // first empty slot (type 1) goes to `changeProfile` (the engine sends it);
  // the slot, or -1 when there is none or the number will not normalise.
  // This record is not changed: the change comes back from the service.
  int AddNumberToOwnProfile(const std::string& number,
                            const std::function<void(const CContactRecord&)>& changeProfile) const;
  int CountPhoneNumbers() const;
  // The first mobile (or, for the second, not fax) number: the five
  // numbers, then, when no index is asked for, the five further numbers; an
  // address-book contact's extra numbers (its index the list position).
  bool GetMobileNumber(std::string* number, int* index) const;
  bool GetCallableNumber(std::string* number, int* index) const;
  void GetMobileNumbers(std::vector<std::string>& numbers) const;
  bool IsOnline() const { return IsOnlineStatus(presenceStatus); }
  static bool IsOnlineStatus(int32_t status);
  bool HasInboundCapability() const { return chatCapable || p2pCallCapable || pstnCallCapable; }
  // The display picture's bytes; false when there is none.
  bool LoadDisplayPicture(std::string& bytes) const;

  uint64_t groupNumber = 1;
  uint32_t kind = kKindUnknown;
  std::string userName;
  std::string displayName;  // users of the service only
  int32_t gender = 0;       // 1 male, 2 female
  std::string emailAddress, homePage, state, city, address;
  std::string firstName, middleName, lastName, company, zipCode, areaCode;
  std::array<int32_t, kNumberSlots> numberTypes = {1, 2, 3, 4, 5};
  std::array<std::string, kNumberSlots> numbers;
  std::array<bool, kNumberSlots> verified = {};
  int32_t presenceStatus = kStatusUnspecified;
  int16_t birthYear = 1900, birthMonth = 1, birthDay = 1;
  std::string voipInNumber;
  bool presenceRestricted = false;
  int32_t country = 0;  // ISO 3166 numeric: the country of the numbers
  int32_t forwardCondition = 0;
  std::array<bool, kForwardAlternatives> forwardEnabled = {};
  std::array<std::string, kForwardAlternatives> forwardAlternatives;
  std::string approvalText;
  bool forwardingActive = false;
  std::array<int32_t, kNumberSlots> furtherNumberTypes = {1, 2, 3, 4, 5};
  std::array<std::string, kNumberSlots> furtherNumbers;
  std::vector<std::string> extraNumbers;   // address-book contacts
  std::vector<uint32_t> extraNumberTypes;  // one per extra number
  int64_t wentOfflineTime = 0;             // seconds since 1970; set by the store
  uint32_t localPictureChecksum = 0;       // of the picture file on disk, 0 without one
  bool hasPicture = false;                 // the service reported a checksum
  int32_t pictureChecksum = 0;
  bool chatCapable = false, p2pCallCapable = false, pstnCallCapable = false;
  int32_t platformId = 0;
  int32_t connectionMethod = 0;
  bool capabilitiesKnown = false;
  bool connectionMethodKnown = false;

 private:
  // The first number whose type passes `wanted`.
  bool FindNumber(bool (*wanted)(uint32_t type), std::string* number, int* index) const;

  int32_t language_ = 0;
};

// The contact from `info` when given (one entry of a list), else from the
// message's own IEUserInfoV2; the name, picture, capability, platform and
// connection-method elements always from the message.
void FillContactFromMessage(const CVoipSignalingMessageV2& message, CContactRecord& contact,
                            const IEUserInfoV2* info = nullptr);

// The label of a number type ("Home", "Office", ...; "Phone" for others).
std::string GetPhoneNumberTypeName(int32_t type);
// The user name when no name part is given; else first name and then the
// middle and last name and company that are given, blank-separated.
std::string GetContactFullName(const CContactRecord& contact);
// By a pattern of F (", first"), M (" middle"), L (" last") and C (the
// company, in brackets after a name); blanks and commas trimmed.
std::string FormatContactDisplayName(const CContactRecord& contact, const std::string& pattern);
// "<program's folder>/Display Pictures/<name>.png" (DisplayPictureFileName);
// empty when the folder cannot be had or the name is refused.
std::string GetDisplayPicturePath(const std::string& name);
// The bytes of the name's picture file; false when there is none.
bool LoadContactDisplayPicture(const std::string& name, std::string& bytes);
