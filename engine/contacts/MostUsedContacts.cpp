/*
 * Counts calls and SMS for each destination and keeps them ranked by total. Each entry is a heap
 * object that byDestination_ owns under its text and type, while ranking_ holds a second pointer
 * to it under its total. A counted use looks the entry up, takes it out of the ranking, raises the
 * count, ranks it again and saves, so the ranking key follows the counts. Public methods call one
 * another with the lock held, so the framework lock must allow the same thread to take it again.
 */
#include "engine/contacts/MostUsedContacts.h"

#include "engine/brand/TextFileLines.h"
#include "engine/brand/UserFolders.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "phone/numbers/PhoneNumber.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Text.h"

using namespace TextLines;
using Zorv::Ng::CFrameworkLock;

namespace {

constexpr int32_t kFileVersion = 2;
constexpr uint32_t kPrivateFile = 0600;
constexpr const char* kFileName = "MostUsedContacts.dat";

// Calls and SMS weigh the same: 3 calls and 2 SMS rank as 5.
uint32_t Total(const TMostUsedContact& entry) { return entry.usageCount + entry.usageCountSms; }

}  // namespace

TMostUsedContact::TMostUsedContact() { Reset(); }

// Both times start at now, so an entry that has only been called still shows its creation time as
// its last SMS.
void TMostUsedContact::Reset() {
  destination.clear();
  destinationType = 0;
  usageCount = usageCountSms = 0;
  lastUsed = lastUsedSms = Zorv::Platform::Clock().UnixTime();
}

// One entry per key in the table, where a second insert replaces the first, as Insert relies on;
// the ranking must accept many entries with one total.
CMostUsedContacts::CMostUsedContacts()
    : byDestination_(Zorv::Ng::kMemDbsUniqueReplace, ""), ranking_(Zorv::Ng::kMemDbsDuplicates, "") {}

CMostUsedContacts::~CMostUsedContacts() { Clear(); }

// Only chooses the file for later loads and saves. Entries already in memory stay until Clear.
void CMostUsedContacts::SetUserName(const std::string& userName) {
  CFrameworkLock lock;
  userName_ = userName;
}

bool CMostUsedContacts::GetFileName(const std::string& userName, std::string& path) {
  std::string folder;
  if (userName.empty() || !GetUserFolder(userName, folder)) return false;
  path = Zorv::Platform::JoinPath(folder, kFileName);
  return true;
}

void CMostUsedContacts::Load() {
  CFrameworkLock lock;
  std::string path;
  if (GetFileName(userName_, path)) LoadFile(path);
}

// Adds to the store without clearing it first: an entry in memory stays unless the file has one
// with the same key.
void CMostUsedContacts::LoadFile(const std::string& path) {
  CFrameworkLock lock;
  std::string text;
  if (!Zorv::Platform::ReadWholeFile(path, text)) return;
  if (const int32_t version = ReadFileVersion(text); version != kFileVersion) {
    // Kept beside, so that the next save does not replace what it cannot read.
    std::string aside = path + ".kept";
    // Takes the first free name: ".kept", then ".kept1", ".kept2" and so on, so a file kept
    // earlier is not overwritten.
    for (int i = 1; Zorv::Platform::FileExists(aside); ++i) aside = path + ".kept" + std::to_string(i);
    const bool kept = Zorv::Platform::RenameFile(path, aside);
    ZORV_TRACE("CMostUsedContacts::LoadFile - version %d is unknown%s%s", version, kept ? ": kept as " : "",
               kept ? aside.c_str() : "");
    return;
  }
  CLineReader reader(text);
  auto current = std::make_unique<TMostUsedContact>();
  std::string line, value;
  while (reader.Next(line)) {
    if (MatchKey(line, "DESTINATION=", value)) {
      current->destination = ReadText(value);
    } else if (MatchKey(line, "DESTINATIONTYPE=", value)) {
      current->destinationType = static_cast<uint32_t>(ReadDecimal(value));
    } else if (MatchKey(line, "LASTUSED=", value)) {
      // A malformed time leaves the value that Reset gave, the moment this entry was created
      // during loading.
      ParseLocalDateTime(value, current->lastUsed);
    } else if (MatchKey(line, "USAGECOUNT=", value)) {
      current->usageCount = static_cast<uint32_t>(ReadDecimal(value));
    } else if (MatchKey(line, "LASTUSEDSMS=", value)) {
      ParseLocalDateTime(value, current->lastUsedSms);
    } else if (MatchKey(line, "USAGECOUNTSMS=", value)) {
      current->usageCountSms = static_cast<uint32_t>(ReadDecimal(value));
    } else if (IsTerminator(line) && !current->destination.empty()) {
      // Reached only once a destination is set, so a closing line without one starts no new entry
      // and the fields read so far carry over to the next. Insert takes over ownership.
      Insert(current.release());
      current = std::make_unique<TMostUsedContact>();
    }
  }
  // An entry without its closing line is dropped.
}

bool CMostUsedContacts::Save() {
  CFrameworkLock lock;
  std::string path;
  if (!GetFileName(userName_, path)) return false;
  CLineWriter writer;
  writer.Line(Zorv::Platform::Format("FILEVERSION=%d", kFileVersion));
  writer.Line(kTerminator);
  Key key;
  TMostUsedContact* entry = nullptr;
  for (bool ok = byDestination_.GetFirst(key, entry); ok; ok = byDestination_.FindNext(key, entry)) {
    // A line break inside the text would otherwise end the line early and the rest would be read
    // as a field of its own.
    writer.Line("DESTINATION=" + EscapeLineBreaks(entry->destination));
    writer.Line(Zorv::Platform::Format("DESTINATIONTYPE=%u", entry->destinationType));
    writer.Line("LASTUSED=" + FormatLocalDateTime(entry->lastUsed, true));
    writer.Line(Zorv::Platform::Format("USAGECOUNT=%u", entry->usageCount));
    writer.Line("LASTUSEDSMS=" + FormatLocalDateTime(entry->lastUsedSms, true));
    writer.Line(Zorv::Platform::Format("USAGECOUNTSMS=%u", entry->usageCountSms));
    writer.Line(kTerminator);
  }
  return Zorv::Platform::WriteFileAtomically(path, writer.Text(), kPrivateFile);
}

// Type 0 is first compared as a telephone number with every type-0 entry in turn, then by exact
// key; other types use the key alone. The entry found may therefore hold another text than the one
// asked for. The pointer stays owned by the store.
TMostUsedContact* CMostUsedContacts::Lookup(const std::string& destination, int32_t country, uint32_t type) {
  TMostUsedContact* entry = nullptr;
  if (type == 0) {
    const CPhoneNumberMatcher sought(destination, country);
    Key key;
    for (bool ok = byDestination_.GetFirst(key, entry); ok; ok = byDestination_.FindNext(key, entry)) {
      if (entry->destinationType == 0 && sought.Matches(entry->destination)) return entry;
    }
    // A destination that is no telephone number is still its own entry:
    // counting it again must not replace it with a new one.
  }
  return byDestination_.Find(Key(destination, type), entry) ? entry : nullptr;
}

// Inserting at the tail puts the entry behind those already at this total, which gives the order
// in which they reached it.
void CMostUsedContacts::Rank(TMostUsedContact* entry) { ranking_.InsertAtTail(Total(*entry), entry); }

// Searches by pointer from the lowest total, because an entry does not record its sequence among
// equals. The time taken grows with the size of the ranking; an entry that is not ranked changes
// nothing.
void CMostUsedContacts::Unrank(TMostUsedContact* entry) {
  uint32_t total = 0, sequence = 0;
  TMostUsedContact* ranked = nullptr;
  for (bool ok = ranking_.GetFirst(total, ranked); ok; ok = ranking_.FindNextWithSequence(total, ranked, sequence)) {
    if (ranked == entry) {
      ranking_.RemoveDuplicate(total, sequence);
      return;
    }
  }
}

void CMostUsedContacts::Insert(TMostUsedContact* entry) {
  const Key key(entry->destination, entry->destinationType);
  TMostUsedContact* old = nullptr;
  if (byDestination_.Find(key, old)) {
    // The same destination twice in a file: the later one stays.
    Unrank(old);
    delete old;
  }
  // Replaces the pointer to the entry just deleted, so nothing may read the table between the
  // delete and this insert.
  byDestination_.InsertAtTail(key, entry);
  Rank(entry);
}

uint32_t CMostUsedContacts::Count(const std::string& destination, int32_t country, uint32_t type, bool sms) {
  CFrameworkLock lock;
  TMostUsedContact* entry = Lookup(destination, country, type);
  if (entry == nullptr) {
    entry = new TMostUsedContact();
    entry->destination = destination;
    entry->destinationType = type;
    // Goes into the table only. Insert would rank it as well, and the Rank below would then list
    // it twice.
    byDestination_.InsertAtTail(Key(destination, type), entry);
  } else {
    // Must come before Rank, or the entry would stand in the ranking under both its old and its
    // new total.
    Unrank(entry);
  }
  const int64_t now = Zorv::Platform::Clock().UnixTime();
  uint32_t count;
  if (sms) {
    entry->lastUsedSms = now;
    count = ++entry->usageCountSms;
  } else {
    entry->lastUsed = now;
    count = ++entry->usageCount;
  }
  Rank(entry);
  // The result is ignored: the use counts in memory even when no file can be written.
  Save();
  return count;
}

uint32_t CMostUsedContacts::CountCall(const std::string& destination, int32_t country, uint32_t type) {
  return Count(destination, country, type, false);
}

uint32_t CMostUsedContacts::CountSms(const std::string& destination, int32_t country, uint32_t type) {
  return Count(destination, country, type, true);
}

bool CMostUsedContacts::Find(const std::string& destination, int32_t country, uint32_t type, TMostUsedContact& entry) {
  CFrameworkLock lock;
  const TMostUsedContact* found = Lookup(destination, country, type);
  if (found == nullptr) return false;
  entry = *found;
  return true;
}

bool CMostUsedContacts::Remove(const std::string& destination, int32_t country, uint32_t type) {
  CFrameworkLock lock;
  TMostUsedContact* entry = Lookup(destination, country, type);
  if (entry == nullptr) return false;
  Unrank(entry);
  // The key comes from the entry and not from the arguments, since a type-0 lookup can match a
  // number written in another form.
  byDestination_.Remove(Key(entry->destination, entry->destinationType));
  delete entry;
  Save();
  return true;
}

// Leaves a file with only its header. False means that the file was not written; the store is
// empty either way.
bool CMostUsedContacts::RemoveAll() {
  CFrameworkLock lock;
  Clear();
  return Save();
}

void CMostUsedContacts::Clear() {
  CFrameworkLock lock;
  Key key;
  TMostUsedContact* entry = nullptr;
  // Starts again from the first entry each time, as the key just read has been removed.
  while (byDestination_.GetFirst(key, entry)) {
    byDestination_.Remove(key);
    delete entry;
  }
  ranking_.RemoveAll();
}

bool CMostUsedContacts::GetFirst(TPosition& position, uint32_t& total, TMostUsedContact& entry) {
  CFrameworkLock lock;
  TMostUsedContact* ranked = nullptr;
  if (!ranking_.GetFirst(position.total, ranked)) return false;
  // A position used before may hold an old sequence, so each walk starts again at 0.
  position.sequence = 0;
  total = position.total;
  entry = *ranked;
  return true;
}

// Goes on from the total and sequence in the position, so finish a walk before counting or
// removing. At the end, total and entry keep their last values.
bool CMostUsedContacts::GetNext(TPosition& position, uint32_t& total, TMostUsedContact& entry) {
  CFrameworkLock lock;
  TMostUsedContact* ranked = nullptr;
  if (!ranking_.FindNextWithSequence(position.total, ranked, position.sequence)) return false;
  total = position.total;
  entry = *ranked;
  return true;
}

size_t CMostUsedContacts::GetCount() {
  CFrameworkLock lock;
  return byDestination_.GetCount();
}
