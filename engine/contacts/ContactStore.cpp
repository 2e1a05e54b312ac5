/*
 * Keeps contacts and contact groups in tables that own heap records through plain pointers, so
 * each path that takes a record out of a table also deletes it. A store operation takes the
 * framework lock, finds its record through Lookup or a table walk, and copies it out or changes it
 * in place. Records enter through Put or AddGroup, which take over a unique_ptr and free the
 * record they displace. A lookup with kind 0 writes back the kind it found, and the removal needs
 * that value for its key.
 */
#include "engine/contacts/ContactStore.h"

#include <initializer_list>

#include "engine/brand/UserFolders.h"
#include "framework/lock/FrameworkLock.h"
#include "phone/numbers/PhoneNumber.h"
#include "platform/Clock.h"
#include "platform/Text.h"

using Zorv::Ng::CFrameworkLock;

namespace {

constexpr const char* kEchoTestAccount = "echo123";

bool IsOneOf(int32_t value, std::initializer_list<int32_t> values) {
  for (const int32_t v : values) {
    if (v == value) return true;
  }
  return false;
}

// The name a search by number gives: the display name unless the caller
// wants the user name or there is none.
const std::string& NameOf(const CContactRecord& record, bool useUserName) {
  return useUserName || record.displayName.empty() ? record.userName : record.displayName;
}

}  // namespace

CContactStore::CContactStore() : table_(Zorv::Ng::kMemDbsUniqueReplace, "") {}

CContactStore::~CContactStore() { RemoveAll(); }

// Gives 0 both when the user has no picture path and when the file's checksum can't be computed,
// so callers store the result without a check.
uint32_t CContactStore::PictureChecksum(const std::string& userName) {
  uint32_t sum = 0;
  const std::string path = GetDisplayPicturePath(userName);
  if (path.empty() || !ComputeFileChecksum(path, sum)) return 0;
  return sum;
}

// A non-zero kind gets one exact try. With kind 0 the user is tried before the telephone contact,
// so a name stored as both gives the user; kind receives 1 or 2 on a hit and stays 0 on a miss.
// The caller must hold the framework lock, since this takes none and the pointer leads to the
// stored record itself.
CContactRecord* CContactStore::Lookup(const std::string& name, uint32_t& kind) {
  CContactRecord* record = nullptr;
  if (kind != CContactRecord::kKindUnknown) return table_.Find(Key(name, kind), record) ? record : nullptr;
  for (const uint32_t tried : {CContactRecord::kKindUser, CContactRecord::kKindPhone}) {
    if (table_.Find(Key(name, tried), record)) {
      kind = tried;
      return record;
    }
  }
  return nullptr;
}

void CContactStore::Put(std::unique_ptr<CContactRecord> record) {
  const Key key(record->userName, record->kind);
  CContactRecord* old = nullptr;
  const bool replacing = table_.Find(key, old);
  // Going on with the very record that is already stored would end in deleting it as the old one.
  // Ownership is given up so that the unique_ptr doesn't delete it either.
  if (replacing && old == record.get()) {
    record.release();  // already stored
    return;
  }
  // A present key keeps its record's place and its stored name; only the value changes.
  table_.InsertAtTail(key, record.release());
  if (replacing) delete old;
}

void CContactStore::AddContact(std::unique_ptr<CContactRecord> record) {
  CFrameworkLock lock;
  if (record->kind == CContactRecord::kKindUser) record->localPictureChecksum = PictureChecksum(record->userName);
  Put(std::move(record));
}

// A user of the service keeps its user name: the record's own name is the
// one to update. Any other contact whose name changed (other than in case)
// moves to its new name with its group; otherwise the given record is
// copied over the stored one, which keeps its group and, when found under
// the first kind tried, its picture checksum.
void CContactStore::UpdateContact(std::string& oldName, uint32_t& kind, const CContactRecord& record) {
  CFrameworkLock lock;
  if (record.kind == CContactRecord::kKindUser) oldName = record.userName;
  // Taken before kind is overwritten with the kind found. With kind 0 this is 1, so a telephone
  // contact found as kind 2 gets the given record's checksum, not the stored one.
  const uint32_t firstKindTried = kind != CContactRecord::kKindUnknown ? kind : CContactRecord::kKindUser;
  // Users of the service don't get in here, because oldName was just made equal to their record's
  // name.
  if (!Zorv::Platform::EqualsNoCase(oldName, record.userName)) {
    // With nothing stored under the old name the record is still added, in group 1 and with kind
    // left as passed.
    uint64_t group = 1;
    uint32_t found = kind;
    if (CContactRecord* stored = Lookup(oldName, found)) {
      group = stored->groupNumber;
      kind = found;
      // The key is read from the stored record, so the removal has to come before the delete.
      table_.Remove(Key(stored->userName, found));
      delete stored;
    }
    auto renamed = std::make_unique<CContactRecord>(record);
    renamed->groupNumber = group;
    Put(std::move(renamed));
    return;
  }
  uint32_t found = kind;
  CContactRecord* stored = Lookup(oldName, found);
  if (stored == nullptr) return;
  kind = found;
  CContactRecord updated = record;
  updated.groupNumber = stored->groupNumber;
  if (found == firstKindTried) updated.localPictureChecksum = stored->localPictureChecksum;
  *stored = updated;
}

bool CContactStore::FindContact(const std::string& name, uint32_t kind, CContactRecord& record) {
  CFrameworkLock lock;
  const CContactRecord* found = Lookup(name, kind);
  if (found == nullptr) return false;
  record = *found;
  return true;
}

CContactRecord* CContactStore::GetStoredContact(const std::string& name, uint32_t kind) {
  CFrameworkLock lock;
  return Lookup(name, kind);
}

bool CContactStore::ContactExists(const std::string& name, uint32_t& kind) {
  CFrameworkLock lock;
  return Lookup(name, kind) != nullptr;
}

bool CContactStore::GetFirst(CContactRecord& record) {
  CFrameworkLock lock;
  Key key;
  CContactRecord* first = nullptr;
  if (!table_.GetFirst(key, first)) return false;
  record = *first;
  return true;
}

bool CContactStore::GetNext(CContactRecord& record) {
  CFrameworkLock lock;
  // The walk keeps no position in the store: the key is rebuilt from the caller's record, whose
  // userName and kind must stay as the previous call gave them. At the end the record is left
  // unchanged.
  Key key(record.userName, record.kind);
  CContactRecord* next = nullptr;
  if (!table_.FindNext(key, next)) return false;
  record = *next;
  return true;
}

bool CContactStore::RemoveContact(const std::string& name, uint32_t& kind) {
  CFrameworkLock lock;
  CContactRecord* record = Lookup(name, kind);
  if (record == nullptr) return false;
  // Lookup has replaced a kind of 0 by the one found, so this is the exact key. With a name stored
  // as kinds 1 and 2, the first call removes the user and leaves the telephone contact.
  table_.Remove(Key(name, kind));
  delete record;
  return true;
}

void CContactStore::RemoveAll() {
  CFrameworkLock lock;
  Key key;
  CContactRecord* record = nullptr;
  while (table_.GetFirst(key, record)) {
    table_.Remove(key);
    delete record;
  }
}

bool CContactStore::SetStatus(const std::string& name, uint32_t& kind, int32_t status) {
  CFrameworkLock lock;
  CContactRecord* record = Lookup(name, kind);
  if (record == nullptr) return false;
  record->presenceStatus = status;
  return true;
}

bool CContactStore::MarkWentOffline(const std::string& name, uint32_t& kind) {
  CFrameworkLock lock;
  CContactRecord* record = Lookup(name, kind);
  if (record == nullptr) return false;
  record->wentOfflineTime = Zorv::Platform::Clock().UnixTime();
  return true;
}

bool CContactStore::IsOfflineLongerThan5Minutes(const std::string& name, uint32_t& kind) {
  CFrameworkLock lock;
  const CContactRecord* record = Lookup(name, kind);
  if (record == nullptr) return false;
  const int64_t now = Zorv::Platform::Clock().UnixTime();
  // The first comparison gives false when the clock now stands at or before the stored time. The
  // limit itself doesn't count: 300 seconds give false, 301 give true.
  return now > record->wentOfflineTime && now - record->wentOfflineTime > kOfflineNoticeSeconds;
}

size_t CContactStore::CountContacts() {
  CFrameworkLock lock;
  size_t count = 0;
  Key key;
  CContactRecord* record = nullptr;
  // FindNext moves on from key and updates it, so key is the position of the walk.
  for (bool ok = table_.GetFirst(key, record); ok; ok = table_.FindNext(key, record)) {
    const bool awaitingApproval =
        record->kind == CContactRecord::kKindUser && record->presenceStatus == CContactRecord::kStatusShouldBeApproved;
    if (!awaitingApproval) ++count;
  }
  return count;
}

size_t CContactStore::CountOnlineUsers() {
  CFrameworkLock lock;
  size_t count = 0;
  Key key;
  CContactRecord* record = nullptr;
  for (bool ok = table_.GetFirst(key, record); ok; ok = table_.FindNext(key, record)) {
    if (record->kind != CContactRecord::kKindUser) continue;
    // Online is whatever is not in this list, so a status unknown to it counts as online.
    if (!IsOneOf(record->presenceStatus,
                 {CContactRecord::kStatusOffline, CContactRecord::kStatusAppearOffline,
                  CContactRecord::kStatusWaitingForApproval, CContactRecord::kStatusShouldBeApproved})) {
      ++count;
    }
  }
  return count;
}

size_t CContactStore::GetCount() {
  CFrameworkLock lock;
  return table_.GetCount();
}

size_t CContactStore::GetTableBytes() {
  CFrameworkLock lock;
  size_t bytes = 0;
  for (const Zorv::Ng::CMemDbsMemMgr* pool : {&table_.GetRecordPool(), &table_.GetIndexPool(), &table_.GetWideIndexPool()}) {
    bytes += pool->GetReservedBytes() + pool->GetRegionTableBytes();
  }
  return bytes;
}

bool CContactStore::GetDisplayName(const std::string& name, uint32_t& kind, std::string& text) {
  CFrameworkLock lock;
  // Tested before the lookup, so the kind passed in is overwritten and a stored record of that
  // name isn't consulted; text gets the caller's spelling.
  if (Zorv::Platform::EqualsNoCase(name, kEchoTestAccount)) {
    kind = CContactRecord::kKindUser;
    text = name;
    return true;
  }
  const CContactRecord* record = Lookup(name, kind);
  if (record == nullptr) return false;
  text = record->displayName.empty() ? record->userName : record->displayName;
  return true;
}

bool CContactStore::FindContactByName(const std::string& text, CContactRecord& record, bool& ambiguous) {
  CFrameworkLock lock;
  ambiguous = false;
  bool found = false;
  Key key;
  CContactRecord* candidate = nullptr;
  // The walk goes on after the first match only to see whether there is a second. A record whose
  // user name and display name both match counts once.
  for (bool ok = table_.GetHead(key, candidate); ok; ok = table_.GetNextInOrder(key, candidate)) {
    if (!Zorv::Platform::EqualsNoCase(text, candidate->userName) &&
        !Zorv::Platform::EqualsNoCase(text, candidate->displayName)) {
      continue;
    }
    if (found) {
      ambiguous = true;
      break;
    }
    record = *candidate;
    found = true;
  }
  return found;
}

// A record's voip-in number ends the search at once: it names its owner
// whatever matched before. Otherwise a record owns the number when one of
// its numbers, further numbers or extra numbers is the same number; a
// second owner makes the answer ambiguous (true, no name, kind 0).
bool CContactStore::FindContactByNumber(const std::string& number, int32_t country, std::string& name, uint32_t& kind,
                                        bool& ambiguous, bool useUserName) {
  CFrameworkLock lock;
  ambiguous = false;
  kind = CContactRecord::kKindUnknown;
  if (!IsValidPhoneNumber(number, country, false)) return false;
  const CPhoneNumberMatcher sought(number, country);
  const auto owns = [&](const CContactRecord& record) {
    for (const auto* list : {&record.numbers, &record.furtherNumbers}) {
      for (const std::string& own : *list) {
        if (sought.Matches(own)) return true;
      }
    }
    for (const std::string& own : record.extraNumbers) {
      if (sought.Matches(own)) return true;
    }
    return false;
  };
  bool found = false;
  Key key;
  CContactRecord* record = nullptr;
  for (bool ok = table_.GetHead(key, record); ok; ok = table_.GetNextInOrder(key, record)) {
    // The return overwrites the name and kind an earlier record left: with ann already noted for
    // +31612345678, ben's equal voip-in number makes the answer ben.
    if (sought.Matches(record->voipInNumber)) {
      name = NameOf(*record, useUserName);
      kind = record->kind;
      ambiguous = false;
      return true;
    }
    if (!owns(*record)) continue;
    if (found) {
      ambiguous = true;
      break;
    }
    found = true;
    name = NameOf(*record, useUserName);
    kind = record->kind;
  }
  // The first owner's name and kind were already written and have to be taken back. If ben and cas
  // both have 0204444444, the result is true with an empty name and kind 0.
  if (ambiguous) {
    name.clear();
    kind = CContactRecord::kKindUnknown;
  }
  return found;
}

void CContactStore::AddAddressBookContact(const std::string& name, const std::vector<std::string>& numbers,
                                          const std::vector<uint32_t>& types) {
  CFrameworkLock lock;
  auto record = std::make_unique<CContactRecord>();
  record->userName = name;
  record->kind = CContactRecord::kKindAddressBook;
  record->extraNumbers = numbers;
  // One entry is added for each type, so types must run parallel to numbers for position i to
  // describe extraNumbers[i]. Types {2, 4} become Home and Mobile.
  for (const uint32_t type : types) {
    // The address book's home, office and mobile numbers.
    record->extraNumberTypes.push_back(type == 2   ? CContactRecord::kNumberHome
                                       : type == 3 ? CContactRecord::kNumberOffice
                                       : type == 4 ? CContactRecord::kNumberMobile
                                                   : 0);
  }
  Put(std::move(record));
}

void CContactStore::RemoveAddressBookContact(const std::string& name) {
  CFrameworkLock lock;
  // A non-zero kind makes Lookup match address-book contacts alone, so a user or telephone contact
  // of the same name stays. RemoveContact takes the framework lock a second time, so that lock has
  // to allow nesting.
  uint32_t kind = CContactRecord::kKindAddressBook;
  RemoveContact(name, kind);
}

void CContactStore::RefreshLocalPictureChecksum(const std::string& name) {
  CFrameworkLock lock;
  uint32_t kind = CContactRecord::kKindUser;
  // The path comes from the stored spelling of the name, not the caller's, and a picture that
  // can't be read sets the checksum to 0.
  if (CContactRecord* record = Lookup(name, kind)) record->localPictureChecksum = PictureChecksum(record->userName);
}

// ---------------------------------------------------------------------------

void CContactGroupRecord::FromContactGroupElement(const IEContactGroupV1& element) {
  groupNumber = element.Group;
  parentGroupNumber = element.Root;
  name = element.Groupname;
}

void CContactGroupRecord::ToContactGroupElement(IEContactGroupV1& element) const {
  // A number above 65535 loses its high bits: 70000 becomes 4464, from which the stored number
  // can't be recovered.
  element.Group = static_cast<uint16_t>(groupNumber);
  element.Root = static_cast<uint16_t>(parentGroupNumber);
  element.Groupname = name;
}

CContactGroupStore::CContactGroupStore() : table_(Zorv::Ng::kMemDbsUniqueReplace, "") {}

CContactGroupStore::~CContactGroupStore() { RemoveAll(); }

void CContactGroupStore::AddGroup(std::unique_ptr<CContactGroupRecord> group) {
  CFrameworkLock lock;
  CContactGroupRecord* old = nullptr;
  const bool replacing = table_.Find(group->groupNumber, old);
  if (replacing && old == group.get()) {
    group.release();
    return;
  }
  // The number is copied first because release() empties the pointer, and the order in which a
  // call's arguments are evaluated isn't fixed.
  const int32_t number = group->groupNumber;
  table_.InsertAtTail(number, group.release());
  if (replacing) delete old;
}

void CContactGroupStore::ModifyGroup(int32_t groupNumber, const CContactGroupRecord& group) {
  CFrameworkLock lock;
  CContactGroupRecord* stored = nullptr;
  // Assigning a record with another number would leave it stored under a key that no longer
  // matches its groupNumber.
  if (groupNumber != group.groupNumber || !table_.Find(groupNumber, stored)) return;
  *stored = group;
}

bool CContactGroupStore::FindGroup(int32_t groupNumber, CContactGroupRecord& group) {
  CFrameworkLock lock;
  CContactGroupRecord* stored = nullptr;
  if (!table_.Find(groupNumber, stored)) return false;
  group = *stored;
  return true;
}

bool CContactGroupStore::GetGroupName(int32_t groupNumber, std::string& name) {
  CFrameworkLock lock;
  CContactGroupRecord* stored = nullptr;
  if (!table_.Find(groupNumber, stored)) return false;
  name = stored->name;
  return true;
}

void CContactGroupStore::RemoveGroup(int32_t groupNumber) {
  CFrameworkLock lock;
  CContactGroupRecord* stored = nullptr;
  if (!table_.Find(groupNumber, stored)) return;
  table_.Remove(groupNumber);
  delete stored;
}

void CContactGroupStore::RemoveAll() {
  CFrameworkLock lock;
  int32_t number = 0;
  CContactGroupRecord* group = nullptr;
  while (table_.GetFirst(number, group)) {
    table_.Remove(number);
    delete group;
  }
}

size_t CContactGroupStore::GetCount() {
  CFrameworkLock lock;
  return table_.GetCount();
}
