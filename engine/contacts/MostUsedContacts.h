// How often the logged-on user calls and sends SMS to each destination (a
// telephone number or a contact's user name), ranked by total use, from
// which the contact list builds its group of most-used contacts.
//
// The counts and last-use times live in "MostUsedContacts.dat" in the
// user's folder, a KEY=value text of version 2 rewritten whole after every
// counted use, removal and RemoveAll (to a temporary file that then
// replaces the old one). A file of another version is kept aside and the
// store starts empty.
//
//   CMostUsedContacts mostUsed;
//   mostUsed.SetUserName("anna");
//   mostUsed.Load();
//   mostUsed.CountCall("+31612345678", country, 1);
//   CMostUsedContacts::TPosition at;
//   uint32_t total;
//   TMostUsedContact entry;
//   for (bool ok = mostUsed.GetFirst(at, total, entry); ok; ok = mostUsed.GetNext(at, total, entry)) ...
//
// A destination is found by its whole text (without regard to the case of
// A-Z) and its type; a destination of type 0 also as the same telephone
// number for the user's country.
//
// Threads: used from the user-interface thread; every operation takes the
// framework lock all the same.
#pragma once

#include <cstdint>
#include <string>

#include "framework/tables/MemDbs.h"

struct TMostUsedContact {
  // Counts 0, both times now.
  TMostUsedContact();
  void Reset();

  std::string destination;
  // The contact store's kind of the contact; 1 a called telephone number;
  // 2 a number an SMS went to; 0 none.
  uint32_t destinationType = 0;
  int64_t lastUsed = 0;  // seconds since 1970: the last call
  uint32_t usageCount = 0;
  int64_t lastUsedSms = 0;
  uint32_t usageCountSms = 0;
};

class CMostUsedContacts {
 public:
  // A place in the ranking.
  struct TPosition {
    uint32_t total = 0;
    uint32_t sequence = 0;
  };

  CMostUsedContacts();
  ~CMostUsedContacts();
  CMostUsedContacts(const CMostUsedContacts&) = delete;
  CMostUsedContacts& operator=(const CMostUsedContacts&) = delete;

  void SetUserName(const std::string& userName);
  void Load();
  // A file that cannot be opened or is not of version 2 leaves the store as it was.
  void LoadFile(const std::string& path);
  // False without a user name, a folder or a file written.
  bool Save();
  // "<user's folder>/MostUsedContacts.dat".
  static bool GetFileName(const std::string& userName, std::string& path);

  bool Find(const std::string& destination, int32_t country, uint32_t type, TMostUsedContact& entry);
  // Each counts one use (saving) and answers the new count.
  uint32_t CountCall(const std::string& destination, int32_t country, uint32_t type);
  uint32_t CountSms(const std::string& destination, int32_t country, uint32_t type);
  // Saves when something was removed.
  bool Remove(const std::string& destination, int32_t country, uint32_t type);
  bool RemoveAll();
  // Forgets every entry; the file stays.
  void Clear();

  // The ranking, ascending by total use (calls and SMS); entries of one
  // total in the order they reached it.
  bool GetFirst(TPosition& position, uint32_t& total, TMostUsedContact& entry);
  bool GetNext(TPosition& position, uint32_t& total, TMostUsedContact& entry);
  size_t GetCount();

 private:
  using KeyClass = Zorv::Ng::CMemDbsCombi<Zorv::Ng::CMemDbsString<40>, Zorv::Ng::CMemDbsUInt>;
  using Key = KeyClass::Data;

  TMostUsedContact* Lookup(const std::string& destination, int32_t country, uint32_t type);
  // Into the table (an entry of the same key leaves the store) and the ranking.
  void Insert(TMostUsedContact* entry);
  void Rank(TMostUsedContact* entry);
  void Unrank(TMostUsedContact* entry);
  uint32_t Count(const std::string& destination, int32_t country, uint32_t type, bool sms);

  std::string userName_;
  Zorv::Ng::CMemDbs<KeyClass, TMostUsedContact*> byDestination_;
  Zorv::Ng::CMemDbs<Zorv::Ng::CMemDbsUInt, TMostUsedContact*> ranking_;
};
