// The values of the web configuration (WebConfig.h): a record of typed
// settings with the defaults the client uses until the service says
// otherwise. Each fetch fills a fresh record, so a key that an answer leaves
// out takes its default when that answer is adopted.
//
// No lock of its own: the record in force is guarded by the framework lock
// (CWebConfig); a fetch's own record belongs to that fetch alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/tables/MemDbs.h"
#include "phone/numbers/CountryList.h"

// Local access numbers by country: several per country, kept in the order
// they arrived.
class CGeoAccessNumbers {
 public:
  CGeoAccessNumbers() = default;
  CGeoAccessNumbers(const CGeoAccessNumbers& other) { table_ = other.table_; }
  CGeoAccessNumbers& operator=(const CGeoAccessNumbers& other) {
    table_ = other.table_;  // rebuilt in the other's order
    return *this;
  }
  // As many records, and each pair of this one occurs in the other.
  bool operator==(const CGeoAccessNumbers& other) const;

  // After the numbers already there.
  void Add(int32_t country, const std::string& number) { table_.InsertAtTail(country, number); }
  // Every number of the country, in table order.
  std::vector<std::string> Get(int32_t country) const;
  bool IsEmpty() const { return Table().GetCount() == 0; }

 private:
  using Table_ = Zorv::Ng::CMemDbs<Zorv::Ng::CMemDbsInt, std::string>;
  // The table's walks move its cursor: reads that change no record.
  Table_& Table() const { return const_cast<Table_&>(table_); }

  Table_ table_{Zorv::Ng::kMemDbsDuplicates, ""};
};

class CWebConfigValues {
 public:
  // Every field equal: numbers, flags and texts one by one (texts
  // case-sensitive), the access numbers, languages and countries as their
  // own classes compare them.
  bool Equals(const CWebConfigValues& other) const { return *this == other; }
  bool Differs(const CWebConfigValues& other) const { return !Equals(other); }
  void Assign(const CWebConfigValues& other) { *this = other; }
  bool operator==(const CWebConfigValues& other) const = default;

  // Keeps the list ascending and without duplicates.
  void AddVerificationLanguage(const std::string& language);

  int32_t webConfigIntervalMs = 43200000;
  bool autoAddPstnContacts = true;
  int32_t autoAddPstnContactsTimeoutMs = 30000;
  int32_t skypeImportMode = 1;
  int32_t skypeImportDelay = 5;
  int32_t skypeImportTimeoutMs = 30000;
  int32_t outlookImportMode = 1;
  int32_t outlookImportDelay = 5;
  int32_t outlookImportTimeoutMs = 30000;
  bool changeBannerOnCall = false;
  bool customCallerIdAllowed = true;
  bool freeTrialSmsAllowed = false;
  bool showOnlineContacts = false;
  int32_t showOnlineContactsIntervalMs = 600000;
  int32_t lowBalanceMessageCents = 25;
  bool wanTestingEnabled = true;
  bool requestChargeInfo = true;
  bool displayPictureThroughCsAllowed = true;
  bool showCredits = true;
  bool showFreeDays = true;
  bool showBuyButton = true;
  bool displayPictures = true;
  int32_t verificationTimeoutMs = 60000;
  bool verificationAfterConnect = false;
  int32_t heartbeatIntervalMs = -1;
  bool mailHeartbeatFail = false;
  bool bonusEnabled = false;
  bool tellAFriendGiven = false;
  std::string tellAFriendText;
  bool iePluginEnabled = true;
  std::string newsletterEmail;
  bool silentWizard = true;
  bool phoneVerifyOldStyle = false;
  bool wanTestResultEnabled = false;
  CGeoAccessNumbers geoAccessNumbers;
  std::vector<std::string> verificationLanguages;  // ascending (byte order), no duplicates
  bool defaultVerificationLanguageGiven = false;
  std::string defaultVerificationLanguage;
  bool forceVtp = false;
  bool useDtmfSignaling = true;
  CCountryList vtpCountries;
  std::string uploadAddress;
  std::string uploadUserName;
  // Kept in memory for comparison only: never traced, logged or stored.
  std::string uploadPassword;
};
