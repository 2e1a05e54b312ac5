/*
 * Turns contact records into vCard or contact-list text and applies lines of such text to a
 * record. A vCard line is first cleaned, decoded and brought to known TYPE forms, then tried
 * against a chain of prefix rules that stops at the first match. Many of these rules fill a field
 * only while it is unset, so the order of lines in a card matters. Contact-list lines depend on
 * state instead: a contact tag sets the type and the first number slot, which the phone and
 * closing lines after it use. CVCardUnfolder comes before the vCard reader and joins folded lines.
 */
#include "ui/contacts/exchange/ContactFileConverter.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "framework/util/StringHelpers.h"
#include "messaging/VoipCommonTypes.h"
#include "phone/numbers/CountryTable.h"

namespace Zorv::Contacts {

const char* const CContactFileConverter::kContactListHead =
    "<?xml version=\"1.0\"?>\r\n<voip>\r\n  <service name=\"Voip Service\">\r\n    <contactlist>\r\n";
const char* const CContactFileConverter::kContactListTail = "    </contactlist>\r\n  </service>\r\n</voip>\r\n";

namespace {

constexpr const char* kCrLf = "\r\n";

// substr shortens the count by itself, so a text shorter than the prefix compares unequal without
// a length test.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Every occurrence removed, not only a leading one (old files rely on it).
std::string RemoveAll(std::string text, std::string_view part) {
  // An empty part would be found at the same place again and again, and the loop below would not
  // end.
  if (part.empty()) return text;
  // The search goes on from the place of the removal, so a match that forms across the gap and
  // begins earlier stays: removing "ab" from "aabb" leaves "ab".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
  return text;
}

std::string Lower(std::string text) {
  // The cast matters: std::tolower is undefined for negative values, which bytes above 0x7F have
  // where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

// Decimal as the old reader took it: leading white space, a sign, digits.
int32_t IntegerOf(const std::string& text) {
  // Reading stops at the first character that is no digit, so "12,3" gives 12, and text without a
  // leading number gives 0.
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// A written value must stay on its line.
std::string Safe(const std::string& text) {
  // A value with a line break is dropped whole, not shortened, so WriteVCard treats it like a
  // field that was not set.
  return text.find_first_of("\r\n") == std::string::npos ? text : std::string();
}

void Line(std::string& output, std::string_view name, const std::string& value) {
  output.append(name);
  output.append(value);
  output.append(kCrLf);
}

// Rules 31 to 35: the four property forms of each number type.
struct SPhoneForms {
  // A match with one of the starts selects the row and so the type; the forms are what gets cut
  // off to leave the number. The types are those WriteVCard switches on, with 4 for VoIP and 5 for
  // fax.
  const char* starts[2];
  int32_t type;
  std::array<const char*, 4> forms;
};
constexpr std::array<SPhoneForms, 5> kPhoneForms = {{
    {{"TEL;HOME", "TEL;TYPE=home"}, 1, {"TEL;HOME;VOICE:", "TEL;HOME:", "TEL;TYPE=home,voice:", "TEL;TYPE=home:"}},
    {{"TEL;WORK", "TEL;TYPE=work"}, 2, {"TEL;WORK;VOICE:", "TEL;WORK:", "TEL;TYPE=work,voice:", "TEL;TYPE=work:"}},
    {{"TEL;CELL", "TEL;TYPE=cell"}, 3, {"TEL;CELL;VOICE:", "TEL;CELL:", "TEL;TYPE=cell,voice:", "TEL;TYPE=cell:"}},
    {{"TEL;FAX", "TEL;TYPE=fax"}, 5, {"TEL;FAX;VOICE:", "TEL;FAX:", "TEL;TYPE=fax,voice:", "TEL;TYPE=fax:"}},
    {{"X-VOIP-TEL;VOIP", "X-VOIP-TEL;TYPE=voip"},
     4,
     {"X-VOIP-TEL;VOIP;VOICE:", "X-VOIP-TEL;VOIP:", "X-VOIP-TEL;TYPE=voip,voice:", "X-VOIP-TEL;TYPE=voip:"}},
}};

// Fills the first empty slot, or gives a type to an equal number that has none: after
// PutPstnNumber stored "123" with type 0, "TEL;CELL:123" sets type 3 in that slot. The same number
// with two different types takes two slots. When all slots are full the number is dropped.
void StoreNumber(CContactRecord& contact, const std::string& value, int32_t type) {
  for (int slot = 0; slot < CContactRecord::kNumberSlots; ++slot) {
    if (contact.numbers[slot].empty()) {
      contact.numbers[slot] = value;
      contact.numberTypes[slot] = type;
      return;
    }
    // The number the PSTN line stored untyped gets its type here instead
    // of being stored twice.
    if (contact.numberTypes[slot] == 0 && contact.numbers[slot] == value) {
      contact.numberTypes[slot] = type;
      return;
    }
  }
}

// The PSTN number goes to slot 1, untyped; a TEL line that repeats it
// gives it its type. Another program writes the TEL lines first: a number
// stored already keeps its slot and type, and one in slot 1 moves down
// instead of being overwritten.
void PutPstnNumber(CContactRecord& contact, const std::string& number) {
  for (const auto& stored : contact.numbers) {
    if (!stored.empty() && stored == number) return;
  }
  if (!contact.numbers[0].empty()) {
    // Copies from the last slot backwards so that no number is overwritten before it has moved.
    // With A and B stored, adding N gives N, A, B; if all slots are full, the last number drops
    // out.
    for (int slot = CContactRecord::kNumberSlots - 1; slot > 0; --slot) {
      contact.numbers[slot] = contact.numbers[slot - 1];
      contact.numberTypes[slot] = contact.numberTypes[slot - 1];
    }
  }
  contact.numbers[0] = number;
  // Type 0 marks the number as untyped, which StoreNumber looks for when a TEL line repeats it.
  contact.numberTypes[0] = 0;
}

// The number and its flag share one index. An empty value leaves its slot free, so the next number
// takes it and sets the flag anew; with no free slot the number is dropped.
void StoreForwarding(CContactRecord& contact, const std::string& value, bool active) {
  for (int i = 0; i < CContactRecord::kForwardAlternatives; ++i) {
    if (contact.forwardAlternatives[i].empty()) {
      contact.forwardAlternatives[i] = value;
      contact.forwardEnabled[i] = active;
      return;
    }
  }
}

// Other programs write TYPE parameters in their own case, order and
// combination ("TEL;TYPE=CELL,VOICE,PREF:"); such a line is rewritten to the
// form the rules know. Lines without a TYPE parameter stay as they are.
std::string NormaliseTypeParameters(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return line;
  // Only the part before the colon changes case; the value is cut from the original line further
  // down. "TEL;TYPE=CELL,VOICE:123" thus becomes "TEL;TYPE=cell:123", a form listed in
  // kPhoneForms.
  const std::string property = Upper(line.substr(0, colon));
  const size_t semicolon = property.find(';');
  if (semicolon == std::string::npos || !Contains(property, "TYPE=")) return line;
  const std::string name = property.substr(0, semicolon);
  // The types, from every TYPE parameter, lower case.
  std::vector<std::string> types;
  size_t at = semicolon;
  while (at != std::string::npos && at < property.size()) {
    const size_t next = property.find(';', at + 1);
    std::string parameter = property.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (StartsWith(parameter, "TYPE=")) {
      std::string list = Lower(parameter.substr(5));
      // A quoted list such as TYPE="cell,voice" would otherwise leave a quote on its first and
      // last type, and neither would be recognised.
      std::erase(list, '"');
      size_t from = 0;
      // from may equal the size after a trailing comma; the piece is then empty, is not stored,
      // and the missing comma ends the loop.
      while (from <= list.size()) {
        const size_t comma = list.find(',', from);
        std::string one = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!one.empty()) types.push_back(one);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    }
    at = next;
  }
  auto has = [&](const char* type) {
    for (const auto& t : types) {
      if (t == type) return true;
    }
    return false;
  };
  const std::string value = line.substr(colon + 1);
  if (name == "TEL") {
    // The order decides when several types are given: "TYPE=fax,work" becomes work, because work
    // is tried before fax.
    for (const char* type : {"home", "work", "cell", "fax"}) {
      if (has(type)) return std::string("TEL;TYPE=") + type + ":" + value;
    }
    return line;
  }
  if (name == "X-VOIP-TEL") return has("voip") ? "X-VOIP-TEL;TYPE=voip:" + value : line;
  if (name == "EMAIL") {
    // The reader compares prefixes with their case, so each variant is rewritten to one of the
    // three EMAIL forms it tests.
    if (has("internet") && has("pref")) return "EMAIL;TYPE=internet,pref:" + value;
    if (has("internet")) return "EMAIL;TYPE=internet:" + value;
    return "EMAIL:" + value;
  }
  // An address keeps its components; only the home form written by the
  // program's older versions holds the whole value as the street.
  if (name == "ADR" && !StartsWith(line, "ADR;TYPE=home:")) return "ADR:" + value;
  return line;
}

}  // namespace

std::string GenderName(int32_t gender) {
  switch (gender) {
    case 1:
      return "Male";
    case 2:
      return "Female";
    default:
      return "Unknown";
  }
}

int32_t GenderFromName(const std::string& text) {
  if (text == "Male") return 1;
  if (text == "Female") return 2;
  return 0;
}

bool IsValidLanguageCode(int32_t code) {
  // A code is two packed letters, hence the upper bound of 0xFFFF; it counts as valid when the
  // lookup has a name for it.
  return code > 0 && code <= 0xFFFF && !GetLanguageNameFromIso639Code(code, "").empty();
}

// Text of two characters is taken as a code only: "EN" becomes 'e' * 256 + 'n', and an unknown
// pair gives 0 without a search by name. Other text is compared with the name of each code from
// "aa" to "zz", and the first equal name wins.
int32_t LanguageCodeFromText(std::string text) {
  text = Lower(text);
  if (text.size() == 2) {
    const int32_t code = static_cast<unsigned char>(text[0]) * 256 + static_cast<unsigned char>(text[1]);
    return IsValidLanguageCode(code) ? code : 0;
  }
  // Must come before the search, where an empty text would equal the empty name of the first code
  // that names no language.
  if (text.empty()) return 0;
  for (int first = 'a'; first <= 'z'; ++first) {
    for (int second = 'a'; second <= 'z'; ++second) {
      const int32_t code = first * 256 + second;
      if (Lower(GetLanguageNameFromIso639Code(code, "")) == text) return code;
    }
  }
  return 0;
}

void CContactFileConverter::DecodeUtf8Characters(std::string& text) { text = Ng::LegacyTextToUtf8(text); }

// The order of the lines matters when the card is read back. X-VOIP-PSTNNUMBER follows
// X-VOIP-USERNAME, so the kind ends as phone, and it precedes the TEL lines, so the repeated
// number gets its type instead of a second slot.
void CContactFileConverter::WriteVCard(std::string& output, CContactRecord contact) const {
  output.clear();
  const std::string userName = Safe(contact.userName);
  const std::string firstName = Safe(contact.firstName);
  const std::string displayName = Safe(contact.displayName);
  const std::string state = Safe(contact.state);
  const std::string city = Safe(contact.city);
  const std::string address = Safe(contact.address);
  const bool countryValid = IsValidCountryCode(contact.country);
  const std::string countryName = GetCountryName(contact.country, "Unknown");

  output.append("BEGIN:VCARD\r\nVERSION:3.0\r\n");
  if (!userName.empty()) Line(output, "N:", userName);
  if (!firstName.empty()) {
    // ReadVCardLine puts FN into firstName, also when the display name was written here in its
    // place.
    Line(output, "FN:", firstName);
  } else if (!displayName.empty()) {
    Line(output, "FN:", displayName);
  }
  if (const std::string v = Safe(contact.middleName); !v.empty()) Line(output, "MN:", v);
  if (const std::string v = Safe(contact.lastName); !v.empty()) Line(output, "LN:", v);
  if (!userName.empty()) Line(output, "X-VOIP-USERNAME:", userName);
  if (contact.kind != CContactRecord::kKindUser) {
    if (const std::string v = Safe(contact.numbers[0]); !v.empty()) Line(output, "X-VOIP-PSTNNUMBER:", v);
    if (!displayName.empty()) {
      Line(output, "X-VOIP-DISPLAYNAME:", displayName);
    } else if (!userName.empty()) {
      Line(output, "X-VOIP-DISPLAYNAME:", userName);
    }
  }
  if (!userName.empty()) Line(output, "X-VOIP-SEX:", GenderName(contact.gender));
  if (IsValidLanguageCode(contact.GetLanguage())) {
    Line(output, "X-VOIP-LANGUAGE:", GetLanguageNameFromIso639Code(contact.GetLanguage(), ""));
  }
  if (countryValid) Line(output, "X-VOIP-COUNTRY:", countryName);
  if (!state.empty()) Line(output, "X-VOIP-PROVINCE:", state);
  if (!city.empty()) Line(output, "X-VOIP-CITY:", city);
  if (!userName.empty()) {
    char date[48];
    // Month and day are padded to two digits because the reader cuts at fixed places: 1984, 3, 7
    // gives "19840307".
    std::snprintf(date, sizeof date, "%d%.2d%.2d", contact.birthYear, contact.birthMonth, contact.birthDay);
    Line(output, "BDAY:", date);
  }
  if (const std::string v = Safe(contact.emailAddress); !v.empty()) Line(output, "EMAIL:", v);
  if (const std::string v = Safe(contact.homePage); !v.empty()) Line(output, "URL:", v);
  if (const std::string v = Safe(contact.company); !v.empty()) Line(output, "COMPANY:", v);
  if (!address.empty() || !city.empty() || !state.empty() || countryValid) {
    // The components go by position: two empty ones from the prefix, then street, city, state, an
    // empty postal code and the country. The reader picks them up again as numbers 3, 4, 5 and 7.
    Line(output, "ADR:;;", address + ";" + city + ";" + state + ";;" + countryName);
  }
  if (const std::string v = Safe(contact.voipInNumber); !v.empty()) Line(output, "X-VOIP-IN:", v);
  for (int slot = 0; slot < CContactRecord::kNumberSlots; ++slot) {
    const std::string number = Safe(contact.numbers[slot]);
    // Empty slots are skipped, so numbers after a gap are still written.
    if (number.empty()) continue;
    switch (contact.numberTypes[slot]) {
      case 1:
        Line(output, "TEL;HOME:", number);
        break;
      case 2:
        Line(output, "TEL;WORK:", number);
        break;
      case 3:
        Line(output, "TEL;CELL:", number);
        break;
      case 5:
        Line(output, "TEL;FAX:", number);
        break;
      case 4:
        Line(output, "X-VOIP-TEL;VOIP:", number);
        break;
      // An untyped number gets no TEL line; in the first slot of a contact that is not of the user
      // kind it has already gone out as X-VOIP-PSTNNUMBER.
      default:
        break;
    }
  }
  for (int i = 0; i < CContactRecord::kForwardAlternatives; ++i) {
    const std::string number = Safe(contact.forwardAlternatives[i]);
    // "FOWARD" is how every backup spells it.
    if (!number.empty() && contact.forwardEnabled[i]) Line(output, "X-VOIP-FOWARD:", number);
  }
  output.append("END:VCARD\r\n\r\n");
}

// A phone contact needs a usable number in its first slot; without one it is written as a type 1
// entry if it has a user name, and otherwise output stays empty.
void CContactFileConverter::WriteContactListEntry(std::string& output, CContactRecord contact) const {
  output.clear();
  const std::string userName = Safe(contact.userName);
  if (contact.kind == CContactRecord::kKindPhone && !Safe(contact.numbers[0]).empty()) {
    Line(output, "      <contact type=\"2\">", userName);
    for (int slot = 0; slot < CContactRecord::kNumberSlots; ++slot) {
      const std::string number = Safe(contact.numbers[slot]);
      // The format names no slots: the reader numbers the phones in the order they appear, and the
      // list ends at the first empty slot.
      if (number.empty()) break;
      // The digit in the file differs from the record's type: fax is 5 in the record and '4' here,
      // VoIP is 4 and '5', and '6' stands for any other type. kTypeOfTag in ReadContactListLine
      // reverses this, so both must change together.
      char tag = '6';
      switch (contact.numberTypes[slot]) {
        case 1:
          tag = '1';
          break;
        case 2:
          tag = '2';
          break;
        case 3:
          tag = '3';
          break;
        case 4:
          tag = '5';
          break;
        case 5:
          tag = '4';
          break;
        default:
          break;
      }
      output.append("        <phone type=\"");
      output.push_back(tag);
      output.append("\">" + number + "</phone>\r\n");
    }
    output.append("      </contact>\r\n");
  } else if (!userName.empty()) {
    Line(output, "      <contact type=\"1\">", userName);
    output.append("      </contact>\r\n");
  }
}

// The first rule that applies returns. A rule whose field is already set does not apply, and the
// line falls through to the later ones. Lines that match no rule also give kVCardOther, so the
// caller cannot tell them from lines that were used.
int CContactFileConverter::ReadVCardLine(std::string line, CContactRecord& contact, CContactGroupRecord& group) {
  // Has to come before the rules, which expect the colon right after the property name:
  // "N;CHARSET=UTF-8;ENCODING=8BIT:anna" becomes "N:anna".
  line = RemoveAll(std::move(line), ";CHARSET=UTF-8;ENCODING=8BIT");
  DecodeUtf8Characters(line);
  // Anywhere in the line, also inside another property's value: a NOTE
  // holding "END:VCARD" ends the card (old files rely on it; the exchange
  // looks at what such a card means).
  if (Contains(line, "BEGIN:VCARD")) return kVCardBegin;
  if (Contains(line, "END:VCARD")) return kVCardEnd;
  line = NormaliseTypeParameters(line);

  auto value = [&](std::string_view rule) { return RemoveAll(line, rule); };
  // The first value wins, since a field that holds text is not taken again. An empty value counts
  // as taken but leaves the field open for a later line.
  auto takeText = [&](std::string_view rule, std::string& field) {
    if (!StartsWith(line, rule) || !field.empty()) return false;
    field = value(rule);
    return true;
  };
  const bool languageValid = IsValidLanguageCode(contact.GetLanguage());
  const bool countryValid = IsValidCountryCode(contact.country);

  if (StartsWith(line, "X-GROUPCOUNT:")) {
    group.groupNumber = IntegerOf(value("X-GROUPCOUNT:"));
    group.parentGroupNumber = -1;
    return kVCardOther;
  }
  if (takeText("N:", contact.userName) || takeText("FN:", contact.firstName) ||
      takeText("MN:", contact.middleName) || takeText("LN:", contact.lastName)) {
    return kVCardOther;
  }
  // Unlike N, this property replaces a user name that is already set, and it marks the contact as
  // a user.
  for (const char* rule : {"X-VOIP-USERNAME:", "X-SKYPE-USERNAME:"}) {
    if (StartsWith(line, rule)) {
      contact.userName = value(rule);
      contact.kind = CContactRecord::kKindUser;
      return kVCardOther;
    }
  }
  if (StartsWith(line, "X-VOIP-PSTNNUMBER:") || StartsWith(line, "X-SKYPE-PSTNNUMBER:")) {
    const bool ours = StartsWith(line, "X-VOIP-PSTNNUMBER:");
    const std::string number = value(ours ? "X-VOIP-PSTNNUMBER:" : "X-SKYPE-PSTNNUMBER:");
    // With the first prefix the number becomes the user name only if there is none yet; with the
    // other it replaces the name. Either way the contact becomes a phone contact.
    if (!ours || contact.userName.empty()) contact.userName = number;
    contact.kind = CContactRecord::kKindPhone;
    PutPstnNumber(contact, number);
    return kVCardOther;
  }
  if (takeText("X-VOIP-DISPLAYNAME:", contact.displayName) || takeText("X-SKYPE-DISPLAYNAME:", contact.displayName)) {
    return kVCardOther;
  }
  if (contact.gender == 0) {
    if (StartsWith(line, "X-VOIP-SEX:")) {
      contact.gender = GenderFromName(value("X-VOIP-SEX:"));
      return kVCardOther;
    }
    if (StartsWith(line, "X-SKYPE-SEX:")) {
      // This property holds the gender as a number, while X-VOIP-SEX holds the word that
      // GenderName writes.
      contact.gender = IntegerOf(value("X-SKYPE-SEX:"));
      return kVCardOther;
    }
  }
  if (!languageValid) {
    for (const char* rule : {"X-VOIP-LANGUAGE:", "X-SKYPE-LANGUAGE:"}) {
      if (StartsWith(line, rule)) {
        contact.SetLanguage(LanguageCodeFromText(value(rule)));
        return kVCardOther;
      }
    }
  }
  if (!countryValid) {
    for (const char* rule : {"X-VOIP-COUNTRY:", "X-SKYPE-COUNTRY:"}) {
      if (StartsWith(line, rule)) {
        contact.country = FindCountryByName(value(rule));
        return kVCardOther;
      }
    }
  }
  if (takeText("X-VOIP-PROVINCE:", contact.state) || takeText("X-SKYPE-PROVINCE:", contact.state) ||
      takeText("X-VOIP-CITY:", contact.city) || takeText("X-SKYPE-CITY:", contact.city)) {
    return kVCardOther;
  }
  // The year 1900 stands for a birthday not yet set, so a later BDAY line does not replace one
  // already read.
  if (StartsWith(line, "BDAY:") && contact.birthYear == 1900) {
    const std::string date = value("BDAY:");
    // The test keeps substr from throwing on a short date: "1984" gives the year 1984 with month
    // and day 0.
    auto part = [&](size_t at, size_t length) { return at < date.size() ? IntegerOf(date.substr(at, length)) : 0; };
    contact.birthYear = static_cast<int16_t>(part(0, 4));
    contact.birthMonth = static_cast<int16_t>(part(4, 2));
    contact.birthDay = static_cast<int16_t>(part(6, 2));
    return kVCardOther;
  }
  if (takeText("EMAIL;TYPE=internet,pref:", contact.emailAddress) ||
      takeText("EMAIL;TYPE=internet:", contact.emailAddress) || takeText("EMAIL:", contact.emailAddress) ||
      takeText("URL:", contact.homePage) || takeText("COMPANY:", contact.company) ||
      takeText("ADR;TYPE=home:", contact.address)) {
    return kVCardOther;
  }
  if (StartsWith(line, "ADR:") &&
      (contact.address.empty() || contact.city.empty() || contact.state.empty() || !countryValid)) {
    // The added semicolon lets the last component end like the others, so the loop needs no
    // special case. ";;Main St 1;Bonn;;;Germany" gives the street at 3, the city at 4 and the
    // country at 7.
    const std::string components = value("ADR:") + ";";
    size_t from = 0;
    for (int index = 1; index <= 7; ++index) {
      const size_t end = components.find(';', from);
      if (end == std::string::npos) break;
      const std::string component = Trim(components.substr(from, end - from));
      from = end + 1;
      if (component.empty()) continue;
      // Only fields still unset are filled, so values from X-VOIP-CITY or X-VOIP-PROVINCE lines
      // that came earlier stay. Components 1, 2 and 6 have no field and are passed over.
      if (index == 3 && contact.address.empty()) contact.address = component;
      if (index == 4 && contact.city.empty()) contact.city = component;
      if (index == 5 && contact.state.empty()) contact.state = component;
      if (index == 7 && !IsValidCountryCode(contact.country)) contact.country = FindCountryByName(component);
    }
    return kVCardOther;
  }
  if (takeText("X-VOIP-IN:", contact.voipInNumber)) return kVCardOther;
  for (const auto& phone : kPhoneForms) {
    // The starts carry no colon, so a line with further parameters after the type still finds its
    // row.
    if (!StartsWith(line, phone.starts[0]) && !StartsWith(line, phone.starts[1])) continue;
    // The first form that starts the line is removed; when none of the
    // first three does, the fourth (the value may keep a parameter then).
    const char* form = phone.forms[3];
    for (int i = 0; i < 3; ++i) {
      if (StartsWith(line, phone.forms[i])) {
        form = phone.forms[i];
        break;
      }
    }
    StoreNumber(contact, value(form), phone.type);
    return kVCardOther;
  }
  if (StartsWith(line, "X-VOIP-FOWARD;STATUS=1:")) {
    StoreForwarding(contact, value("X-VOIP-FOWARD;STATUS=1:"), true);
    return kVCardOther;
  }
  if (StartsWith(line, "X-VOIP-FOWARD;STATUS=0:")) {
    StoreForwarding(contact, value("X-VOIP-FOWARD;STATUS=0:"), false);
    return kVCardOther;
  }
  // The writer puts only active forwarding numbers, in this plain form.
  if (StartsWith(line, "X-VOIP-FOWARD:")) {
    StoreForwarding(contact, value("X-VOIP-FOWARD:"), true);
    return kVCardOther;
  }
  // The colon is part of the prefix and keeps X-VOIP-GROUPNR and X-VOIP-GROUPNAME lines out of
  // this rule.
  if (StartsWith(line, "X-VOIP-GROUP:")) {
    const std::string v = value("X-VOIP-GROUP:");
    // Only the number before the first comma counts; without a comma, find returns npos and substr
    // takes the whole value.
    group.parentGroupNumber = IntegerOf(v.substr(0, v.find(',')));
    return kVCardOther;
  }
  if (StartsWith(line, "X-VOIP-GROUPNR:")) {
    group.groupNumber = IntegerOf(value("X-VOIP-GROUPNR:"));
    return kVCardOther;
  }
  if (StartsWith(line, "X-VOIP-GROUPNAME:")) {
    group.name = value("X-VOIP-GROUPNAME:");
    return kVCardOther;
  }
  return kVCardOther;
}

// A contact tag sets currentContactType_ and sets nextNumberSlot_ back to 0; each phone line taken
// then fills one slot, and the closing tag reports the type. That type stays set until the next
// contact tag replaces it, so lines must come in file order.
int CContactFileConverter::ReadContactListLine(std::string line, CContactRecord& contact) {
  DecodeUtf8Characters(line);
  if (Contains(line, "</contact>")) {
    line = RemoveAll(std::move(line), "</contact>");
    if (currentContactType_ == 1) return kListUserEnd;
    if (currentContactType_ == 2) return kListPhoneEnd;
  }
  for (int type : {1, 2}) {
    const std::string tag = "<contact type=\"" + std::to_string(type) + "\">";
    if (!Contains(line, tag)) continue;
    // Only the indented tag is taken off (older files rely on the six blanks).
    line = RemoveAll(std::move(line), "      " + tag);
    if (line.empty()) return kListNotTaken;
    contact.userName = line;
    // A type 2 entry gets its kind from its first phone line instead.
    if (type == 1) contact.kind = CContactRecord::kKindUser;
    nextNumberSlot_ = 0;
    currentContactType_ = type;
    return kListTaken;
  }
  // Indexed by the file's digit minus 1: digit 4 gives type 5 (fax), digit 5 gives type 4 (VoIP),
  // and digit 6 gives 0 for untyped.
  static constexpr int32_t kTypeOfTag[6] = {1, 2, 3, 5, 4, 0};
  for (int digit = 1; digit <= 6; ++digit) {
    const std::string tag = "<phone type=\"" + std::to_string(digit) + "\">";
    if (!Contains(line, tag)) continue;
    line = RemoveAll(RemoveAll(std::move(line), "        " + tag), "</phone>");
    if (line.empty()) return kListNotTaken;
    // A sixth number has no slot: the line is not taken.
    if (nextNumberSlot_ < 0 || nextNumberSlot_ >= CContactRecord::kNumberSlots) return kListNotTaken;
    contact.kind = CContactRecord::kKindPhone;
    contact.numbers[nextNumberSlot_] = line;
    contact.numberTypes[nextNumberSlot_] = kTypeOfTag[digit - 1];
    ++nextNumberSlot_;
    return kListTaken;
  }
  return kListNotTaken;
}

// A line is known to be complete only when the next one does not continue it, so results come one
// call late: "NOTE:ab" and " cd" return false, then "END:VCARD" returns true with "NOTE:abcd".
// When false is returned, complete is left untouched. A first line that begins with a blank has
// nothing to continue and is held as it is.
bool CVCardUnfolder::Add(const std::string& line, std::string& complete) {
  if (holding_ && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    held_.append(line, 1, std::string::npos);
    return false;
  }
  const bool had = holding_;
  if (had) complete = std::move(held_);
  held_ = line;
  holding_ = true;
  return had;
}

// Has to be called after the last line of a file, or the line still held, often END:VCARD, is
// lost. It also resets the object, so the next file starts with nothing held.
bool CVCardUnfolder::Flush(std::string& complete) {
  if (!holding_) return false;
  complete = std::move(held_);
  held_.clear();
  holding_ = false;
  return true;
}

}  // namespace Zorv::Contacts
