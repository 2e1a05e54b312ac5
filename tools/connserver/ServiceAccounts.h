// The accounts the service stand-in knows, read from a small text file that
// tests write:
//
//   [account]
//   user=anna
//   password=secret
//   display=Anna Berg
//   email=anna@example.org
//   balance=-1250000        (as the service sends it: hundred-thousandths of
//                           the currency, negative for credit: 12.50 here)
//   currency=EUR
//   group=1,0,Friends       (number, parent number, name)
//   contact=bert,1,2,Bert   (user name, kind 1 user / 2 telephone, group set, display name[, number])
//   country=528             (the directory entry: ISO 3166 numeric)
//   state=NH  city=Haarlem  (each on a line of its own)
//   gender=2                (0 not given, 1 male, 2 female)
//   age=31                  (0 not given)
//   language=nl             (two letters, ISO 639)
//
// Blank lines and lines starting with '#' are skipped; an unknown key or a
// malformed line makes the whole file fail with its line number.
//
// Threads: plain functions and records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::ConnServer {

struct SServiceContact {
  std::string userName;
  int32_t kind = 1;  // 1 a user of the service, 2 a telephone contact
  // The contact's group set: bit n stands for group n (GroupSetOf), 0 for
  // none.
  int64_t group = 0;
  std::string displayName;
  std::string number;
  int32_t numberType = 1;  // 1 home, 2 office, 3 mobile
  // Approval between users of the service (kept while the service runs,
  // not in the accounts file): this user added the account's owner and
  // waits for the owner's answer, with the request's text (pushed with
  // status 101); or the owner added this user, who has not answered yet
  // (status 100).
  bool requestsApproval = false;
  std::string approvalText{};
  bool awaitsApproval = false;
};

// The group set of a contact in group `group` alone.
constexpr int64_t GroupSetOf(uint16_t group) { return group < 64 ? static_cast<int64_t>(uint64_t{1} << group) : 0; }
// Whether `groupSet` holds group `group`.
constexpr bool InGroup(int64_t groupSet, uint16_t group) { return (GroupSetOf(group) & groupSet) != 0; }

struct SServiceGroup {
  uint16_t number = 0;
  uint16_t parent = 0;
  std::string name;
};

// One of the account's own telephone numbers (the profile's number slots).
struct SServicePhoneNumber {
  std::string number;
  int32_t type = 0;  // 1 home, 3 mobile, 0 none
};

struct SServiceAccount {
  std::string userName;
  std::string password;
  std::string displayName;
  std::string email;
  int64_t balance = 0;
  std::string currency = "EUR";
  std::vector<SServiceGroup> groups;
  std::vector<SServiceContact> contacts;
  // The user's entry in the service's directory (what a search finds).
  int32_t country = 0;
  std::string state;
  std::string city;
  int32_t gender = 0;
  int32_t age = 0;
  std::string language;
  // The profile's forwarding and area code as the client last changed
  // them (kept while the service runs, not in the accounts file).
  int32_t forwardCondition = 0;
  std::string forwardNumber;
  std::string areaCode;
  // The own numbers as the client added and deleted them (at most five,
  // the profile's slots; kept while the service runs).
  std::vector<SServicePhoneNumber> phoneNumbers;
  // The own profile as the client last changed it (with the directory
  // entry's country, state, city and gender above; kept while the service
  // runs). Once changed, the logon gives it back.
  bool profileChanged = false;
  std::string firstName, middleName, lastName, company, zipCode, address, homePage;
  int32_t birthYear = 1900, birthMonth = 1, birthDay = 1;
  // The checksum of the display picture the client last announced (0:
  // none); its watchers are told of every change.
  uint32_t pictureChecksum = 0;
};

bool ReadServiceAccounts(const std::string& path, std::vector<SServiceAccount>& accounts, std::string* error);
bool ParseServiceAccounts(const std::string& text, std::vector<SServiceAccount>& accounts, std::string* error);
// Written to a temporary file beside `path`, then renamed over it.
bool WriteServiceAccounts(const std::string& path, const std::vector<SServiceAccount>& accounts,
                          std::string* error);
std::string FormatServiceAccounts(const std::vector<SServiceAccount>& accounts);

}  // namespace Zorv::ConnServer
