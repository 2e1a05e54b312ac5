/*
 * Converts contact records to and from the service's user info and signalling messages, fills them
 * from the profile dialog, and answers questions about a contact's numbers and name. Numbers live
 * in three places: the main slots with type and verified mark, the further slots, and the extra
 * list, which the searches by type use for address-book contacts. What the conversions store, such
 * as the capabilities and the presence status, later decides in GetDialString whether the user
 * name or a number is dialled. The free functions at the end build display names and find pictures
 * by user name.
 */
#include "engine/contacts/ContactRecord.h"

#include "engine/brand/TranslatedStrings.h"
#include "engine/brand/UserFolders.h"
#include "phone/numbers/PhoneNumber.h"
#include "platform/File.h"

namespace {

constexpr const char* kCrLf = "\r\n";

bool IsOneOf(int32_t value, std::initializer_list<int32_t> values) {
  for (const int32_t v : values) {
    if (v == value) return true;
  }
  return false;
}

// Every leading '+', then every leading '0': "+0049..." and "0049..." meet.
std::string StripLeadingPlusAndZeros(const std::string& number) {
  // "+0049301" and "0049301" both become "49301". The order is fixed, pluses and then zeros, so a
  // plus behind a zero stays. A text of nothing else gives an empty string.
  size_t start = number.find_first_not_of('+');
  if (start == std::string::npos) return {};
  start = number.find_first_not_of('0', start);
  return start == std::string::npos ? std::string() : number.substr(start);
}

std::string ReplaceCrLfByBlank(std::string text) {
  // The search goes on from the blank just written, so two line ends in a row become two blanks.
  for (size_t at = text.find(kCrLf); at != std::string::npos; at = text.find(kCrLf, at)) text.replace(at, 2, " ");
  return text;
}

std::string Trim(const std::string& text, const char* characters) {
  const size_t first = text.find_first_not_of(characters);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

// The company counts as a name part: a contact with only a company is not nameless, and the name
// functions do not fall back to its user name.
bool NamePartsEmpty(const CContactRecord& c) {
  return c.firstName.empty() && c.middleName.empty() && c.lastName.empty() && c.company.empty();
}

bool IsMobileType(uint32_t type) { return type == CContactRecord::kNumberMobile; }
// Excludes fax and nothing else, so a number of unknown type can still be called.
bool IsCallableType(uint32_t type) { return type != CContactRecord::kNumberFax; }

}  // namespace

void CContactRecord::Clear() {
  // Birth date, presence restriction and picture marks outlive a Clear. They are saved here
  // because the assignment below resets the whole record; a new field that should survive must be
  // saved and put back in the same way.
  const int16_t year = birthYear, month = birthMonth, day = birthDay;
  const bool restricted = presenceRestricted, picture = hasPicture;
  const int32_t checksum = pictureChecksum;
  *this = CContactRecord();
  birthYear = year;
  birthMonth = month;
  birthDay = day;
  presenceRestricted = restricted;
  hasPicture = picture;
  pictureChecksum = checksum;
  presenceStatus = kStatusUnknown;
  numberTypes.fill(0);
  furtherNumberTypes.fill(0);
}

bool CContactRecord::operator==(const CContactRecord& o) const {
  // Not compared are the extra numbers, the voipInNumber, the picture marks, and the flags telling
  // whether capabilities and connection method are known: records that differ only there are
  // equal. A new field takes part only when added to this list.
  return groupNumber == o.groupNumber && kind == o.kind && userName == o.userName && displayName == o.displayName &&
         gender == o.gender && emailAddress == o.emailAddress && homePage == o.homePage && state == o.state &&
         city == o.city && address == o.address && firstName == o.firstName && middleName == o.middleName &&
         lastName == o.lastName && company == o.company && zipCode == o.zipCode && areaCode == o.areaCode &&
         language_ == o.language_ && country == o.country && numberTypes == o.numberTypes && numbers == o.numbers &&
         presenceStatus == o.presenceStatus && birthYear == o.birthYear && birthMonth == o.birthMonth &&
         birthDay == o.birthDay && presenceRestricted == o.presenceRestricted &&
         forwardCondition == o.forwardCondition && forwardEnabled == o.forwardEnabled &&
         forwardAlternatives == o.forwardAlternatives && approvalText == o.approvalText &&
         forwardingActive == o.forwardingActive && wentOfflineTime == o.wentOfflineTime && verified == o.verified &&
         furtherNumberTypes == o.furtherNumberTypes && furtherNumbers == o.furtherNumbers &&
         chatCapable == o.chatCapable && p2pCallCapable == o.p2pCallCapable && pstnCallCapable == o.pstnCallCapable &&
         platformId == o.platformId && connectionMethod == o.connectionMethod;
}

void CContactRecord::UserInfoToContact(const IEUserInfoV2& info) {
  kind = info.type;
  presenceStatus = static_cast<int32_t>(info.status);
  // Values other than 1 and 2 become 0; ContactToUserInfo applies the same rule on the way out.
  gender = (info.gender == 1 || info.gender == 2) ? static_cast<int32_t>(info.gender) : 0;
  userName = info.username;
  // For any other kind the display name already in the record stays.
  if (info.type == kKindUser) {
    displayName = info.displayname;
  } else if (info.type == kKindPhone) {
    displayName.clear();  // a telephone contact has no name of its own choosing
  }
  emailAddress = info.emailaddress;
  homePage = info.homepage;
  state = info.state;
  city = info.city;
  address = info.address;
  for (int i = 0; i < kNumberSlots; ++i) {
    numberTypes[i] = static_cast<int32_t>(info.phonenrtype[i]);
    numbers[i] = info.phonenr[i];
  }
  birthYear = static_cast<int16_t>(info.birthdate.year);
  birthMonth = static_cast<int16_t>(info.birthdate.month);
  birthDay = static_cast<int16_t>(info.birthdate.day);
  voipInNumber = info.voipinnr;
  presenceRestricted = info.presentationrestricted;
  country = static_cast<int32_t>(info.country);
  SetLanguage(info.language);
}

// The reverse of UserInfoToContact, field by field; a field added to one needs its line in the
// other. For a kind that is neither user nor phone, info.displayname is left as the caller had it.
void CContactRecord::ContactToUserInfo(const CContactRecord& contact, IEUserInfoV2& info) {
  info.type = static_cast<LegacyEnums::EContactType>(contact.kind);
  info.status = static_cast<LegacyEnums::EUserStatus>(contact.presenceStatus);
  info.gender = static_cast<LegacyEnums::EGender>((contact.gender == 1 || contact.gender == 2) ? contact.gender : 0);
  info.username = contact.userName;
  if (contact.kind == kKindUser) {
    info.displayname = contact.displayName;
  } else if (contact.kind == kKindPhone) {
    info.displayname.clear();
  }
  info.emailaddress = contact.emailAddress;
  info.homepage = contact.homePage;
  info.state = contact.state;
  info.city = contact.city;
  info.address = contact.address;
  for (int i = 0; i < kNumberSlots; ++i) {
    info.phonenrtype[i] = static_cast<LegacyEnums::EPhoneNrType>(contact.numberTypes[i]);
    info.phonenr[i] = contact.numbers[i];
  }
  // A missing date is -1 in the record. It travels as 65535, and the cast to int16_t in
  // UserInfoToContact makes it -1 again.
  info.birthdate.year = static_cast<uint16_t>(contact.birthYear);
  info.birthdate.month = static_cast<uint16_t>(contact.birthMonth);
  info.birthdate.day = static_cast<uint16_t>(contact.birthDay);
  info.language = static_cast<uint16_t>(contact.language_);
  // UserInfoToContact takes no time zone into the record, so there is none to give back.
  info.timezone = -1;
  info.country = static_cast<uint32_t>(contact.country);
  info.voipinnr = contact.voipInNumber;
  info.presentationrestricted = contact.presenceRestricted;
}

void CContactRecord::ContactToMessage(const CContactRecord& contact, CVoipSignalingMessageV2* message,
                                      IEUserInfoV2* info) {
  // A separate `info` takes precedence: the user info goes there and the one inside the message is
  // left untouched. The name parts below go into the message in either case.
  if (info != nullptr) {
    ContactToUserInfo(contact, *info);
  } else if (message != nullptr) {
    ContactToUserInfo(contact, message->m_tUserInfoV2);
  }
  if (message == nullptr) return;
  using M = CVoipSignalingMessageV2;
  // Ties each element to its field in the message and in the record. FillContactFromMessage holds
  // the same six the other way round, so a new part has to be entered in both tables.
  const std::pair<M::EIE, std::pair<IESingleString*, const std::string*>> parts[] = {
      {M::ieFirstNameV1, {&message->m_tFirstNameV1, &contact.firstName}},
      {M::ieMiddleNameV1, {&message->m_tMiddleNameV1, &contact.middleName}},
      {M::ieLastNameV1, {&message->m_tLastNameV1, &contact.lastName}},
      {M::ieCompanyV1, {&message->m_tCompanyV1, &contact.company}},
      {M::ieZipcodeV1, {&message->m_tZipcodeV1, &contact.zipCode}},
      {M::ieAreacodeV1, {&message->m_tAreacodeV1, &contact.areaCode}},
  };
  for (const auto& [element, part] : parts) {
    // Marked present even when the text is empty: FillContactFromMessage skips absent elements, so
    // a part the user has emptied would otherwise keep its old value there.
    message->SetPresent(element);
    part.first->Value = *part.second;
  }
}

void FillContactFromMessage(const CVoipSignalingMessageV2& message, CContactRecord& contact, const IEUserInfoV2* info) {
  using M = CVoipSignalingMessageV2;
  contact.UserInfoToContact(info != nullptr ? *info : message.m_tUserInfoV2);
  const std::pair<M::EIE, std::pair<const IESingleString*, std::string*>> parts[] = {
      {M::ieFirstNameV1, {&message.m_tFirstNameV1, &contact.firstName}},
      {M::ieMiddleNameV1, {&message.m_tMiddleNameV1, &contact.middleName}},
      {M::ieLastNameV1, {&message.m_tLastNameV1, &contact.lastName}},
      {M::ieCompanyV1, {&message.m_tCompanyV1, &contact.company}},
      {M::ieZipcodeV1, {&message.m_tZipcodeV1, &contact.zipCode}},
      {M::ieAreacodeV1, {&message.m_tAreacodeV1, &contact.areaCode}},
  };
  for (const auto& [element, part] : parts) {
    // An absent element leaves the contact's value as it was, so a message can update a record in
    // part. The same holds for the optional elements below.
    if (message.IsPresent(element)) *part.second = part.first->Value;
  }
  if (message.IsPresent(M::ieDisplayPictureChecksumV1)) {
    contact.hasPicture = true;
    contact.pictureChecksum = static_cast<int32_t>(message.m_tDisplayPictureChecksumV1.Checksum);
  }
  if (message.IsPresent(M::ieInboundCapabilitiesV1)) {
    // From here on GetDialString goes by the capabilities and no longer looks at the presence
    // status.
    contact.capabilitiesKnown = true;
    contact.chatCapable = message.m_tInboundCapabilitiesV1.bChat;
    contact.p2pCallCapable = message.m_tInboundCapabilitiesV1.bP2PCall;
    contact.pstnCallCapable = message.m_tInboundCapabilitiesV1.bPSTNCall;
  }
  if (message.IsPresent(M::iePlatformIdV1)) contact.platformId = message.m_tPlatformIdV1.PlatformId;
  if (message.IsPresent(M::ieConnectionMethodV1)) {
    contact.connectionMethodKnown = true;
    contact.connectionMethod = message.m_tConnectionMethodV1.method;
  }
}

void CContactRecord::SetForwardInfo(const IEForwardInfoV1* info) {
  // No forward info means no forwarding: what was stored is wiped. SetFurtherNumbers differs, as a
  // null there keeps the old numbers.
  if (info == nullptr) {
    forwardCondition = 0;
    forwardEnabled.fill(false);
    for (std::string& alternative : forwardAlternatives) alternative.clear();
    return;
  }
  forwardCondition = static_cast<int32_t>(info->Condition);
  const SForwardAlternative* alternatives[] = {&info->Alternative1, &info->Alternative2, &info->Alternative3};
  for (int i = 0; i < kForwardAlternatives; ++i) {
    forwardEnabled[i] = alternatives[i]->enabled;
    forwardAlternatives[i] = alternatives[i]->number;
  }
}

void CContactRecord::SetFurtherNumbers(const IEPhoneNrInfoV1* info) {
  if (info == nullptr) return;
  for (int i = 0; i < kNumberSlots; ++i) {
    furtherNumberTypes[i] = static_cast<int32_t>(info->phonenrtype[i]);
    furtherNumbers[i] = info->phonenr[i];
  }
}

void CContactRecord::GetFurtherNumbers(IEPhoneNrInfoV1* info) const {
  if (info == nullptr) return;
  for (int i = 0; i < kNumberSlots; ++i) {
    info->phonenrtype[i] = static_cast<LegacyEnums::EPhoneNrType>(furtherNumberTypes[i]);
    info->phonenr[i] = furtherNumbers[i];
  }
}

// Overwrites the record with the dialog's values; the user name and display name are not touched.
// Only the main number slots are rebuilt, the further and extra numbers stay.
void CContactRecord::FillFromProfileDialog(const TProfileEdit& dialog, const std::vector<TOwnNumber>& ownNumbers) {
  kind = kKindUser;
  firstName = dialog.firstName;
  middleName = dialog.middleName;
  lastName = dialog.lastName;
  company = dialog.company;
  gender = dialog.gender;
  emailAddress = dialog.emailAddress;
  homePage = dialog.homePage;
  country = dialog.country;
  state = dialog.state;
  city = dialog.city;
  address = dialog.address;
  zipCode = dialog.zipCode;
  language_ = 0;
  // Emptied first, because `ownNumbers` may not name every slot and an old number, or its verified
  // mark, would otherwise remain.
  for (int i = 0; i < kNumberSlots; ++i) {
    numbers[i].clear();
    numberTypes[i] = 0;
    verified[i] = false;
  }
  for (const TOwnNumber& own : ownNumbers) {
    // Entries with a slot out of range or a state other than 1 are passed over. When two entries
    // name the same slot, the later one wins.
    if (own.slot < 0 || own.slot >= kNumberSlots || own.state != 1) continue;
    numbers[own.slot] = own.number;
    numberTypes[own.slot] = own.type;
    verified[own.slot] = own.verified;
  }
  // Without a valid date all three parts become -1, so no half date from the dialog gets in.
  birthYear = dialog.birthDateValid ? dialog.birthYear : -1;
  birthMonth = dialog.birthDateValid ? dialog.birthMonth : -1;
  birthDay = dialog.birthDateValid ? dialog.birthDay : -1;
}

void CContactRecord::SetNamePartsFromText(const std::string& text, CContactRecord& contact, int layout) {
  // A text of a single line changes nothing in the contact.
  if (text.find(kCrLf) == std::string::npos) return;
  // Layout 2 adds the company as a fourth part; with any other layout the contact's company is
  // left alone.
  const size_t partCount = layout == 2 ? 4 : 3;
  // The lines in order; the last part takes the rest of the text.
  std::vector<std::string> parts;
  size_t start = 0;
  // Stops one part short, so that the rest can go into the last. With three parts, "Ann", "B", "C"
  // and "D" on four lines give "Ann", "B" and the rest "C", line end, "D", which is stored as "C
  // D".
  while (parts.size() + 1 < partCount) {
    const size_t end = text.find(kCrLf, start);
    if (end == std::string::npos) break;
    parts.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  parts.push_back(text.substr(start));
  // Fills up with empty parts when there are too few lines: "Ann" and "Lee" on two lines set first
  // and middle name and clear the last name.
  parts.resize(partCount);
  std::string* targets[] = {&contact.firstName, &contact.middleName, &contact.lastName, &contact.company};
  for (size_t i = 0; i < partCount; ++i) *targets[i] = ReplaceCrLfByBlank(parts[i]);
}

std::string CContactRecord::GetDialString(bool& isUserName) const {
  isUserName = false;
  // Known capabilities settle the matter alone: without peer-to-peer calls the user name is not
  // used, even if the contact is online. The presence status counts only while they are unknown.
  if (capabilitiesKnown) {
    if (p2pCallCapable) {
      isUserName = true;
      return userName;
    }
  } else if (kind == kKindUser) {
    // An offline or unknown user still counts as reachable by name while forwarding is active.
    const bool reachable =
        IsOnlineStatus(presenceStatus) ||
        (IsOneOf(presenceStatus, {kStatusUnknown, kStatusUnspecified, kStatusOffline, kStatusAppearOffline}) &&
         forwardingActive);
    if (reachable) {
      isUserName = true;
      return userName;
    }
  }
  // The order is the preference: main slots, further slots, then the extra list. If all are empty
  // the result is empty and isUserName stays false.
  for (const auto* list : {&numbers, &furtherNumbers}) {
    for (const std::string& number : *list) {
      if (!number.empty()) return number;
    }
  }
  for (const std::string& number : extraNumbers) {
    if (!number.empty()) return number;
  }
  return {};
}

std::string CContactRecord::GetFirstPhoneNumber() const {
  for (const std::string& number : numbers) {
    if (!number.empty()) return number;
  }
  return {};
}

int CContactRecord::FindPhoneNumber(const std::string& number) const {
  for (int i = 0; i < kNumberSlots; ++i) {
    if (IsSamePhoneNumber(number, numbers[i], country)) return i;
  }
  return -1;
}

int CContactRecord::FindNumberIndex(const std::string& number, int32_t& type) const {
  // Compares the digits as text after stripping, without the country that FindPhoneNumber passes
  // to IsSamePhoneNumber. "+49301" matches "0049301", but a number written without its country
  // code does not. `type` is set only on a match.
  const std::string wanted = StripLeadingPlusAndZeros(number);
  for (int i = 0; i < kNumberSlots; ++i) {
    if (StripLeadingPlusAndZeros(numbers[i]) == wanted) {
      type = numberTypes[i];
      return i;
    }
  }
  return -1;
}

bool CContactRecord::IsVerifiedNumber(const std::string& number) const {
  const std::string wanted = StripLeadingPlusAndZeros(number);
  for (int i = 0; i < kNumberSlots; ++i) {
    if (verified[i] && StripLeadingPlusAndZeros(numbers[i]) == wanted) return true;
  }
  return false;
}

bool CContactRecord::GetFirstVerifiedNumber(std::string& number) const {
  for (int i = 0; i < kNumberSlots; ++i) {
    if (verified[i]) {
      number = numbers[i];
      return true;
    }
  }
  return false;
}

bool CContactRecord::GetFirstVerifiedMobileNumber(std::string& number) const {
  for (int i = 0; i < kNumberSlots; ++i) {
    if (verified[i] && numberTypes[i] == kNumberMobile) {
      number = numbers[i];
      return true;
    }
  }
  return false;
}

bool CContactRecord::IsOwnNumber(const std::string& number) const {
  // The voipInNumber counts without a verified mark; a number in the slots is the user's own only
  // once verified.
  if (IsSamePhoneNumber(number, voipInNumber, country)) return true;
  for (int i = 0; i < kNumberSlots; ++i) {
    if (verified[i] && IsSamePhoneNumber(number, numbers[i], country)) return true;
  }
  return false;
}

// Leaves this record as it is: a changed copy goes to `changeProfile`, and the slot index is
// returned. With no free slot, or a number that cannot be normalized, the result is -1 and the
// callback is not called.
int CContactRecord::AddNumberToOwnProfile(const std::string& number,
                                          const std::function<void(const CContactRecord&)>& changeProfile) const {
  for (int i = 0; i < kNumberSlots; ++i) {
    if (!numbers[i].empty()) continue;
    // Copied because NormalizePhoneNumber rewrites its argument in place.
    std::string normalized = number;
    if (!NormalizePhoneNumber(normalized, country, false)) return -1;
    CContactRecord changed = *this;
    changed.numbers[i] = "+" + normalized;
    changed.numberTypes[i] = kNumberHome;
    changeProfile(changed);
    return i;
  }
  return -1;
}

int CContactRecord::CountPhoneNumbers() const {
  int count = 0;
  // Each pass looks at a main and a further slot, so it can add 0, 1 or 2. The extra numbers are
  // not counted.
  for (int i = 0; i < kNumberSlots; ++i) count += int(!numbers[i].empty()) + int(!furtherNumbers[i].empty());
  return count;
}

bool CContactRecord::FindNumber(bool (*wanted)(uint32_t type), std::string* number, int* index) const {
  // Either output may be null when the caller does not want it; both are written only on a match.
  const auto take = [&](const std::string& found, int at) {
    if (number != nullptr) *number = found;
    if (index != nullptr) *index = at;
    return true;
  };
  // An address-book contact is searched in its extra list only, and the index then refers to that
  // list, not to a slot.
  if (kind == kKindAddressBook) {
    for (size_t i = 0; i < extraNumbers.size(); ++i) {
      // The type list may be shorter than the number list; a number without an entry gets type 0.
      const uint32_t type = i < extraNumberTypes.size() ? extraNumberTypes[i] : 0;
      if (!extraNumbers[i].empty() && wanted(type)) return take(extraNumbers[i], static_cast<int>(i));
    }
    return false;
  }
  for (int i = 0; i < kNumberSlots; ++i) {
    if (!numbers[i].empty() && wanted(static_cast<uint32_t>(numberTypes[i]))) return take(numbers[i], i);
  }
  // An index names a slot of the five numbers only.
  if (index != nullptr) return false;
  for (int i = 0; i < kNumberSlots; ++i) {
    if (!furtherNumbers[i].empty() && wanted(static_cast<uint32_t>(furtherNumberTypes[i]))) {
      return take(furtherNumbers[i], i);
    }
  }
  return false;
}

bool CContactRecord::GetMobileNumber(std::string* number, int* index) const {
  return FindNumber(&IsMobileType, number, index);
}

bool CContactRecord::GetCallableNumber(std::string* number, int* index) const {
  return FindNumber(&IsCallableType, number, index);
}

void CContactRecord::GetMobileNumbers(std::vector<std::string>& result) const {
  // Takes the same lists in the same order as FindNumber, but collects every match. Results are
  // appended, so what the caller's vector already holds stays.
  if (kind == kKindAddressBook) {
    for (size_t i = 0; i < extraNumbers.size(); ++i) {
      const uint32_t type = i < extraNumberTypes.size() ? extraNumberTypes[i] : 0;
      if (!extraNumbers[i].empty() && IsMobileType(type)) result.push_back(extraNumbers[i]);
    }
    return;
  }
  for (int i = 0; i < kNumberSlots; ++i) {
    if (!numbers[i].empty() && numberTypes[i] == kNumberMobile) result.push_back(numbers[i]);
  }
  for (int i = 0; i < kNumberSlots; ++i) {
    if (!furtherNumbers[i].empty() && furtherNumberTypes[i] == kNumberMobile) result.push_back(furtherNumbers[i]);
  }
}

bool CContactRecord::IsOnlineStatus(int32_t status) {
  return IsOneOf(status, {kStatusOnline, kStatusAway, kStatusNotAvailable, kStatusBusy, kStatusOnlineSip});
}

bool CContactRecord::LoadDisplayPicture(std::string& bytes) const { return LoadContactDisplayPicture(userName, bytes); }

std::string GetPhoneNumberTypeName(int32_t type) {
  switch (type) {
    case CContactRecord::kNumberHome:
      return LoadTranslatedString(202, "Home");
    case CContactRecord::kNumberOffice:
      return LoadTranslatedString(204, "Office");
    case CContactRecord::kNumberMobile:
      return LoadTranslatedString(203, "Mobile");
    case CContactRecord::kNumberVoip:
      return LoadTranslatedString(205, "Voip");
    case CContactRecord::kNumberFax:
      return LoadTranslatedString(206, "Fax");
    default:
      return LoadTranslatedString(207, "Phone");
  }
}

std::string GetContactFullName(const CContactRecord& contact) {
  if (NamePartsEmpty(contact)) return contact.userName;
  // Each later part brings its own blank in front. With no first name the text starts with that
  // blank, which the Trim at the end removes.
  std::string name = contact.firstName;
  for (const std::string* part : {&contact.middleName, &contact.lastName, &contact.company}) {
    if (!part->empty()) name += " " + *part;
  }
  return Trim(name, " \t\r\n\v\f");
}

std::string FormatContactDisplayName(const CContactRecord& contact, const std::string& pattern) {
  if (NamePartsEmpty(contact)) return Trim(contact.userName, " ,");
  // Looks at the record, not at the pattern: the company goes in brackets whenever any name part
  // exists, even one the pattern leaves out.
  const bool noName = contact.firstName.empty() && contact.middleName.empty() && contact.lastName.empty();
  std::string name;
  // The pattern's letters set the order, and other characters are ignored. The first name brings a
  // comma, the others a blank: for Ann Lee, "LF" builds " Lee, Ann" and "FL" builds ", Ann Lee".
  // The final Trim drops the leading separators, giving "Lee, Ann" and "Ann Lee".
  for (const char letter : pattern) {
    switch (letter) {
      case 'F':
        if (!contact.firstName.empty()) name += ", " + contact.firstName;
        break;
      case 'M':
        if (!contact.middleName.empty()) name += " " + contact.middleName;
        break;
      case 'L':
        if (!contact.lastName.empty()) name += " " + contact.lastName;
        break;
      case 'C':
        if (!contact.company.empty()) name += noName ? contact.company : " (" + contact.company + ")";
        break;
      default:
        break;
    }
  }
  return Trim(name, " ,");
}

std::string GetDisplayPicturePath(const std::string& name) {
  // Creates the picture folder when it is missing, even if only the path is wanted. The path says
  // nothing about whether the picture file exists.
  const std::string folder = GetDisplayPictureFolder();
  const std::string file = DisplayPictureFileName(name);
  if (folder.empty() || file.empty()) return {};
  return Zorv::Platform::JoinPath(folder, file);
}

bool LoadContactDisplayPicture(const std::string& name, std::string& bytes) {
  const std::string path = GetDisplayPicturePath(name);
  // An empty file counts as no picture, so true means there are bytes to show.
  return !path.empty() && Zorv::Platform::ReadWholeFile(path, bytes) && !bytes.empty();
}
