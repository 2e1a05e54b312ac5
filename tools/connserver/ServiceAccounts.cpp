/*
 * Turns the accounts text into records and back. Reading loads the file into one string and walks
 * it line by line; each key and value goes into the account that the latest [account] line opened.
 * The caller's list is replaced only after every line and every account has passed, so a bad file
 * changes nothing. Writing formats the whole list in memory and brings it into place through a
 * temporary file and a rename.
 */
#include "tools/connserver/ServiceAccounts.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace Zorv::ConnServer {

namespace {

// Splits into at most `most` fields, and the last one keeps any further commas: "1,0,A,B" with a
// limit of 3 gives "1", "0" and "A,B". An empty value gives one empty field, so the result always
// has an element.
std::vector<std::string> SplitFields(const std::string& value, size_t most) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() + 1 < most) {
    const size_t comma = value.find(',', start);
    if (comma == std::string::npos) break;
    fields.push_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  fields.push_back(value.substr(start));
  return fields;
}

// Accepts the text only when the number uses all of it: "12x" stops after two of three characters
// and is refused. std::stoll throws for text without digits and for numbers beyond 64 bits, and
// both end as false.
bool ToInteger(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    value = std::stoll(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

// A repeated simple key overwrites the earlier value, while group and contact lines add up. False
// makes the whole parse fail, so a half-filled account never reaches the caller.
bool Set(SServiceAccount& account, const std::string& key, const std::string& value) {
  int64_t number = 0;
  if (key == "user") account.userName = value;
  else if (key == "password") account.password = value;
  else if (key == "display") account.displayName = value;
  else if (key == "email") account.email = value;
  else if (key == "currency") account.currency = value;
  else if (key == "state") account.state = value;
  else if (key == "city") account.city = value;
  else if (key == "language") {
    if (value.size() != 2) return false;
    account.language = value;
  } else if (key == "country" || key == "gender" || key == "age") {
    if (!ToInteger(value, number) || number < 0 || number > 999) return false;
    (key == "country" ? account.country : key == "gender" ? account.gender : account.age) = static_cast<int32_t>(number);
  } else if (key == "balance") {
    if (!ToInteger(value, account.balance)) return false;
  } else if (key == "group") {
    const auto f = SplitFields(value, 3);
    int64_t parent = 0;
    // The field count is tested before the fields are indexed, and the range before the casts to
    // 16 bits: 65537 would otherwise turn into group 1.
    if (f.size() != 3 || !ToInteger(f[0], number) || !ToInteger(f[1], parent) || number <= 0 || number > 0xffff ||
        parent < 0 || parent > 0xffff) {
      return false;
    }
    account.groups.push_back({static_cast<uint16_t>(number), static_cast<uint16_t>(parent), f[2]});
  } else if (key == "contact") {
    const auto f = SplitFields(value, 5);
    SServiceContact contact;
    int64_t kind = 0;
    // The telephone number is the one optional field. The third field is a group set and not a
    // group number: 2 has only bit 1 set and so means group 1.
    if (f.size() < 4 || f[0].empty() || !ToInteger(f[1], kind) || (kind != 1 && kind != 2) ||
        !ToInteger(f[2], contact.group)) {
      return false;
    }
    contact.userName = f[0];
    contact.kind = static_cast<int32_t>(kind);
    contact.displayName = f[3];
    if (f.size() == 5) contact.number = f[4];
    account.contacts.push_back(contact);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool ParseServiceAccounts(const std::string& text, std::vector<SServiceAccount>& accounts, std::string* error) {
  std::vector<SServiceAccount> read;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  auto fail = [&](const char* why) {
    if (error) *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    // The file is read in binary mode, so Windows line ends leave a carriage return that would
    // otherwise become part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line == "[account]") {
      read.emplace_back();
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return fail("not a key=value line");
    if (read.empty()) return fail("a value before the first [account]");
    // Only the first '=' separates, so "password=a=b" gives the password "a=b". Spaces are not
    // trimmed on either side.
    if (!Set(read.back(), line.substr(0, equals), line.substr(equals + 1))) return fail("unknown key or bad value");
  }
  // Checked after the loop because the user line may stand anywhere within its account.
  for (const auto& account : read) {
    if (account.userName.empty()) return fail("an account without user");
  }
  accounts = std::move(read);
  return true;
}

bool ReadServiceAccounts(const std::string& path, std::vector<SServiceAccount>& accounts, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return ParseServiceAccounts(text.str(), accounts, error);
}

// Zero and empty directory fields are left out because a new record starts with those values. The
// currency is written even when empty, since a missing line would read back as the default EUR. An
// empty language line would be refused by Set, which wants two characters.
std::string FormatServiceAccounts(const std::vector<SServiceAccount>& accounts) {
  std::ostringstream out;
  for (const auto& a : accounts) {
    out << "[account]\nuser=" << a.userName << "\npassword=" << a.password << "\ndisplay=" << a.displayName
        << "\nemail=" << a.email << "\nbalance=" << a.balance << "\ncurrency=" << a.currency << "\n";
    if (a.country != 0) out << "country=" << a.country << "\n";
    if (!a.state.empty()) out << "state=" << a.state << "\n";
    if (!a.city.empty()) out << "city=" << a.city << "\n";
    if (a.gender != 0) out << "gender=" << a.gender << "\n";
    if (a.age != 0) out << "age=" << a.age << "\n";
    if (!a.language.empty()) out << "language=" << a.language << "\n";
    for (const auto& g : a.groups) out << "group=" << g.number << "," << g.parent << "," << g.name << "\n";
    for (const auto& c : a.contacts) {
      out << "contact=" << c.userName << "," << c.kind << "," << c.group << "," << c.displayName;
      if (!c.number.empty()) out << "," << c.number;
      out << "\n";
    }
  }
  return out.str();
}

// The old file stays untouched until the rename, so a failed write cannot leave it cut short. The
// temporary file lies beside it, which keeps the rename within one directory.
bool WriteServiceAccounts(const std::string& path, const std::vector<SServiceAccount>& accounts,
                          std::string* error) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << FormatServiceAccounts(accounts);
    // Buffered data reaches the file only here, so the stream state has to be tested after the
    // flush to notice a full disk. The inner block then closes the file before it is renamed.
    file.flush();
    if (!file) {
      if (error) *error = "cannot write " + temporary;
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    if (error) *error = "cannot rename " + temporary;
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace Zorv::ConnServer
