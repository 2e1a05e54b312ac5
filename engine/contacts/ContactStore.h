// The logged-on user's contact list and contact groups, as the service
// pushes them.
//
// CContactStore keeps CContactRecord objects (ContactRecord.h) by {user
// name, kind}; a name is one contact per kind whatever the letter case of
// A to Z. It keeps them in two orders: key order (the name's bytes with
// A-Z folded, a shorter name before a longer one that begins with it, then
// the kind) for GetFirst, GetNext and the counters, and record order (the
// order of adding; a replaced record keeps its place) for the searches by
// name and by number. The whole name is the key: two names that agree in
// their first 40 characters are two contacts.
//
// The kind rule: a non-zero kind looks up exactly {name, kind}; kind 0 looks
// up {name, 1} (a user of the service) and then {name, 2} (a telephone
// contact), and where the kind is passed by reference it receives the kind
// found. Address-book contacts (kind 3) are found only when asked for.
//
// CContactGroupStore keeps the contact groups by group number.
//
//   CContactStore contacts;
//   auto record = std::make_unique<CContactRecord>();
//   FillContactFromMessage(message, *record);
//   contacts.AddContact(std::move(record));
//   uint32_t kind = 0;
//   std::string name;
//   contacts.GetDisplayName("anna", kind, name);
//
// Threads: every operation takes the framework lock for its whole run
// (the engine calls them while it already holds it). Results are copies,
// except GetStoredContact's pointer, valid while the caller holds the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/contacts/ContactRecord.h"
#include "framework/tables/MemDbs.h"

class CContactStore {
 public:
  // Key text: the table's digits place a name by its first 40 characters;
  // longer names go on digit by digit, so every name is a key of its own.
  static constexpr int kIndexedNameLength = 40;
  static constexpr int64_t kOfflineNoticeSeconds = 5 * 60;

  CContactStore();
  ~CContactStore();
  CContactStore(const CContactStore&) = delete;
  CContactStore& operator=(const CContactStore&) = delete;

  // A user of the service first gets the checksum of its picture file. An
  // existing record of the same {name, kind} is replaced in its place;
  // otherwise the record goes to the end of the record order.
  void AddContact(std::unique_ptr<CContactRecord> record);
  // A changed profile or a modified contact (see the .cpp).
  void UpdateContact(std::string& oldName, uint32_t& kind, const CContactRecord& record);
  bool FindContact(const std::string& name, uint32_t kind, CContactRecord& record);
  // The stored record itself; only while the caller holds the framework lock.
  CContactRecord* GetStoredContact(const std::string& name, uint32_t kind);
  bool ContactExists(const std::string& name, uint32_t& kind);
  bool GetFirst(CContactRecord& record);
  // The record after `record`'s {name, kind} in key order, into `record`.
  bool GetNext(CContactRecord& record);
  bool RemoveContact(const std::string& name, uint32_t& kind);
  void RemoveAll();
  bool SetStatus(const std::string& name, uint32_t& kind, int32_t status);
  bool MarkWentOffline(const std::string& name, uint32_t& kind);
  // A contact that never went offline qualifies.
  bool IsOfflineLongerThan5Minutes(const std::string& name, uint32_t& kind);
  // Not counting users of the service that still await the user's approval.
  size_t CountContacts();
  size_t CountOnlineUsers();
  // The display name, else the user name; "echo123" (the service's echo
  // test) is always a user of the service of that name.
  bool GetDisplayName(const std::string& name, uint32_t& kind, std::string& text);
  // The first record (record order) whose user or display name is the text
  // without regard to case; a second one sets `ambiguous`.
  bool FindContactByName(const std::string& text, CContactRecord& record, bool& ambiguous);
  // The owner of a telephone number for the country (see the .cpp).
  bool FindContactByNumber(const std::string& number, int32_t country, std::string& name, uint32_t& kind,
                           bool& ambiguous, bool useUserName);
  // A contact of the mail client's address book (kind 3); its types map
  // 2 Home, 3 Office, 4 Mobile, others 0.
  void AddAddressBookContact(const std::string& name, const std::vector<std::string>& numbers,
                             const std::vector<uint32_t>& types);
  void RemoveAddressBookContact(const std::string& name);
  void RefreshLocalPictureChecksum(const std::string& name);

  size_t GetCount();
  // The memory the table's own pools hold (the records themselves are on
  // the heap): for measuring what a contact costs.
  size_t GetTableBytes();

 private:
  using KeyClass = Zorv::Ng::CMemDbsCombi<Zorv::Ng::CMemDbsString<kIndexedNameLength>, Zorv::Ng::CMemDbsUInt>;
  using Key = KeyClass::Data;
  using Table = Zorv::Ng::CMemDbs<KeyClass, CContactRecord*>;

  // The record by the kind rule; `kind` receives the kind found.
  CContactRecord* Lookup(const std::string& name, uint32_t& kind);
  // Puts the record under its {name, kind}, deleting a record it replaces.
  void Put(std::unique_ptr<CContactRecord> record);
  static uint32_t PictureChecksum(const std::string& userName);

  Table table_;
};

// One contact group.
class CContactGroupRecord {
 public:
  bool operator==(const CContactGroupRecord&) const = default;
  void Clear() { *this = CContactGroupRecord(); }
  void FromContactGroupElement(const IEContactGroupV1& element);
  // The two numbers cut to the element's 16 bits.
  void ToContactGroupElement(IEContactGroupV1& element) const;

  int32_t groupNumber = 0;
  int32_t parentGroupNumber = 0;
  std::string name;
};

class CContactGroupStore {
 public:
  CContactGroupStore();
  ~CContactGroupStore();
  CContactGroupStore(const CContactGroupStore&) = delete;
  CContactGroupStore& operator=(const CContactGroupStore&) = delete;

  // A group of the same number is replaced.
  void AddGroup(std::unique_ptr<CContactGroupRecord> group);
  // Only when `groupNumber` is the record's own and the group exists.
  void ModifyGroup(int32_t groupNumber, const CContactGroupRecord& group);
  bool FindGroup(int32_t groupNumber, CContactGroupRecord& group);
  bool GetGroupName(int32_t groupNumber, std::string& name);
  void RemoveGroup(int32_t groupNumber);
  void RemoveAll();
  size_t GetCount();

 private:
  Zorv::Ng::CMemDbs<Zorv::Ng::CMemDbsInt, CContactGroupRecord*> table_;
};
