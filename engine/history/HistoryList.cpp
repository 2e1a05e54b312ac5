/*
 * Keeps one user's history in a table of entries and mirrors it in one text file. Loading splits
 * the file at its TYPE= lines, lets each item read its own lines from the shared reader and then
 * gives the item to the table as an untyped pointer. The kind stored beside that pointer is what
 * tells the saving, destroying and getter code which class to cast to. Adding an item or marking
 * one as read or heard rewrites the whole file, while removing leaves the saving to the caller.
 * Public operations call each other with the framework lock held, so that lock must be re-entrant.
 */
#include "engine/history/HistoryList.h"

#include "engine/brand/UserFolders.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Text.h"

using namespace TextLines;
using Zorv::Ng::CFrameworkLock;

namespace {

// Expands to more than one statement, so it belongs directly in a function's block, not as the
// lone body of an `if`.
#define HISTORY_TRACE(name) \
  ZORV_TRACE("%s", name);   \
  ZORV_TRACE_SCOPE()

// Octal file mode: the owner may read and write, nobody else has access.
constexpr uint32_t kPrivateFile = 0600;

struct SKindName {
  int32_t kind;
  const char* name;
};
// Used in both directions, for reading and for writing. A new kind needs a row here and a case in
// Load, Serialize and DestroyItem; without the row its TYPE= line would be written with no name
// and not be recognised on the next load.
constexpr SKindName kKindNames[] = {{CHistoryList::kCall, "CALL"},
                                    {CHistoryList::kQueuedMessage, "QUEUEDMESSAGE"},
                                    {CHistoryList::kSms, "SMS"},
                                    {CHistoryList::kClick2Call, "CLICK2CALL"}};

// Answers -1 both for a line that is no TYPE= line and for an unknown kind; Load skips either.
int32_t KindOfTypeLine(const std::string& line) {
  std::string value;
  if (!MatchKey(line, "TYPE=", value)) return -1;
  for (const SKindName& entry : kKindNames) {
    if (Zorv::Platform::EqualsNoCase(value, entry.name)) return entry.kind;
  }
  return -1;
}

const char* KindName(int32_t kind) {
  for (const SKindName& entry : kKindNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "";
}

}  // namespace

// ---------------------------------------------------------------------------

bool CQueuedMessageItem::Load(CLineReader& reader) {
  std::string line, value;
  while (reader.Next(line)) {
    if (IsTerminator(line)) break;
    if (MatchKey(line, "TIME=", value)) {
      ParseLocalDateTime(value, time);
    } else if (MatchKey(line, "SENDER=", value)) {
      sender = ReadText(value);
    } else if (MatchKey(line, "MESSAGE=", value)) {
      message = ReadText(value);
    } else if (MatchKey(line, "READ=", value)) {
      // Anything other than YES counts as unread, and so does a missing line in a fresh item.
      read = Zorv::Platform::EqualsNoCase(value, "YES");
    }
  }
  return true;
}

void CQueuedMessageItem::Save(CLineWriter& writer) const {
  writer.Line("TIME=" + FormatLocalDateTime(time));
  writer.Line("SENDER=" + EscapeLineBreaks(sender));
  writer.Line("MESSAGE=" + EscapeLineBreaks(message));
  writer.Line(std::string("READ=") + (read ? "YES" : "NO"));
  writer.Line(kTerminator);
}

// ---------------------------------------------------------------------------

void CHistoryList::CVoiceMailList::Add(uint32_t historyId, uint32_t time, const std::string& recording) {
  CFrameworkLock lock;
  // The three vectors run in parallel, sorted by falling time. With times 50 and 30, a new 40 is
  // not above 50 but is above the following 30, so it goes to index 1. A new 30 passes both and
  // lands at index 2, behind its equal. A time of 0 matches no test and keeps `at` at the end.
  const size_t count = times_.size();
  size_t at = count;
  for (size_t i = 0; i < count; ++i) {
    if (time > times_[i]) {
      at = i;
      break;
    }
    if (time > (i + 1 < count ? times_[i + 1] : 0)) {
      at = i + 1;
      break;
    }
  }
  // The same position must be used in all three vectors. The cursor is a plain index and does not
  // move along, so fill the list before walking it.
  historyIds_.insert(historyIds_.begin() + static_cast<ptrdiff_t>(at), historyId);
  times_.insert(times_.begin() + static_cast<ptrdiff_t>(at), time);
  recordings_.insert(recordings_.begin() + static_cast<ptrdiff_t>(at), recording);
}

size_t CHistoryList::CVoiceMailList::GetCount() const {
  CFrameworkLock lock;
  return times_.size();
}

// From -1 the first step lands on index 0. With two voicemails the third call finds 2 out of
// range, resets to -1 and answers false, and a further call starts over. An empty list fails at
// once.
bool CHistoryList::CVoiceMailList::MoveToNext() {
  CFrameworkLock lock;
  ++cursor_;
  if (cursor_ >= 0 && static_cast<size_t>(cursor_) < times_.size()) return true;
  cursor_ = -1;
  return false;
}

bool CHistoryList::CVoiceMailList::MoveToPrev() {
  CFrameworkLock lock;
  // Before the first also serves as behind the last: with three voicemails the cursor becomes 3
  // and the decrement gives 2. In an empty list it goes from 0 to -1 and the answer is false.
  if (cursor_ == -1) cursor_ = static_cast<int32_t>(times_.size());
  --cursor_;
  if (cursor_ >= 0 && static_cast<size_t>(cursor_) < times_.size()) return true;
  cursor_ = -1;
  return false;
}

uint32_t CHistoryList::CVoiceMailList::GetHistoryId() const {
  CFrameworkLock lock;
  // The 0 given off the list is also the id of the first history item, so go by the result of the
  // last move, not by this value.
  return cursor_ >= 0 ? historyIds_[static_cast<size_t>(cursor_)] : 0;
}

std::string CHistoryList::CVoiceMailList::GetRecording() const {
  CFrameworkLock lock;
  return cursor_ >= 0 ? recordings_[static_cast<size_t>(cursor_)] : std::string();
}

// ---------------------------------------------------------------------------

CHistoryList::CHistoryList(IHistoryListHost* host) : host_(host), table_(Zorv::Ng::kMemDbsUniqueReplace, "") {}

// Frees the items but leaves the recordings on disk, since the saved file still refers to them.
CHistoryList::~CHistoryList() { RemoveAll(false); }

// Chooses the file that Save writes and the folder recordings may come from; the items already in
// the list stay.
void CHistoryList::SetUserName(const std::string& userName) {
  CFrameworkLock lock;
  userName_ = userName;
}

// Not a pure lookup: each call, from Load or Save, first moves an older file if there is one. When
// that move fails the new name is still answered. `path` is left alone when the result is false.
bool CHistoryList::GetFileName(const std::string& userName, std::string& path) {
  const std::string name = UserNameToFileName(userName);
  std::string folder;
  if (name.empty() || !GetAppDataFolder(folder)) return false;
  const std::string oldPath = Zorv::Platform::JoinPath(folder, name + ".dat");
  const std::string newPath = Zorv::Platform::JoinPath(folder, "History_" + name + ".dat");
  if (Zorv::Platform::FileExists(oldPath) && !Zorv::Platform::RenameFile(oldPath, newPath)) {
    ZORV_TRACE("CHistoryList::GetFileName - the older file could not be moved to %s", newPath.c_str());
  }
  path = newPath;
  return true;
}

void CHistoryList::KeepAside(const std::string& path, const std::string& why) {
  std::string aside = path + ".kept";
  // Looks for a free name so that files kept earlier survive: ".kept", then ".kept1", ".kept2" and
  // so on.
  for (int i = 1; Zorv::Platform::FileExists(aside); ++i) aside = path + ".kept" + std::to_string(i);
  if (Zorv::Platform::RenameFile(path, aside)) {
    ZORV_TRACE("CHistoryList::Load - %s: kept as %s", why.c_str(), aside.c_str());
  } else {
    ZORV_TRACE("CHistoryList::Load - %s, and it could not be moved aside", why.c_str());
  }
}

void CHistoryList::Load() {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::Load");
  // Comes before the logon test, so that the previous user's items are gone even when nobody is
  // logged on.
  RemoveAll(false);
  if (host_ == nullptr || !host_->IsLoggedOn()) {
    // Nobody's history: a later save must not replace the last user's file
    // with this empty list.
    userName_.clear();
    return;
  }
  // Must be set before the file is read: reading uses it to find the folder for recordings, and
  // the version 1 path saves under it.
  userName_ = host_->GetUsername();
  std::string path;
  if (GetFileName(userName_, path)) Load(path);
}

// Adds to whatever the list already holds; the overload without a path is the one that empties it
// first.
void CHistoryList::Load(const std::string& path) {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::Load");
  std::string text;
  if (!Zorv::Platform::ReadWholeFile(path, text)) {
    // A file that does not exist is normal and means an empty history. Only one that exists but
    // cannot be read is moved away, before the next save would replace it.
    if (Zorv::Platform::FileExists(path)) KeepAside(path, "the history file cannot be read");
    return;
  }
  // Stays empty without a user name, and then each RECORDING= path is refused.
  std::string userFolder;
  if (!userName_.empty()) GetUserFolder(userName_, userFolder);
  const int32_t version = ReadFileVersion(text);
  CLineReader reader(text);
  if (version == 1) {
    // Calls one after the other, until one is not valid (or the file ends).
    for (auto call = std::make_unique<CHistoryCall>(); call->Load(reader, userFolder);
         call = std::make_unique<CHistoryCall>()) {
      // Read before release(): as arguments of one call the two could be evaluated in either
      // order, and after release() `call` is null.
      const int64_t time = call->callStartTime;
      AddEntry(kCall, call.release(), time);
    }
    // Goes to the file of userName_, whatever `path` was; with an empty user name nothing is
    // written.
    Save();  // in the current version at once
    return;
  }
  if (version != kFileVersion) {
    KeepAside(path, Zorv::Platform::Format("history file version %d is unknown", version));
    return;
  }
  std::string line;
  // This loop takes the TYPE= line and the item's Load takes the rest up to its terminator, so
  // both advance the same reader. An item that is not valid is freed by its unique_ptr and reading
  // goes on with the next one, unlike in version 1, where it ends the loop.
  while (reader.Next(line)) {
    switch (KindOfTypeLine(line)) {
      case kCall:
        if (auto call = std::make_unique<CHistoryCall>(); call->Load(reader, userFolder)) {
          const int64_t time = call->callStartTime;
          AddEntry(kCall, call.release(), time);
        }
        break;
      case kQueuedMessage:
        if (auto message = std::make_unique<CQueuedMessageItem>(); message->Load(reader)) {
          const int64_t time = message->time;
          AddEntry(kQueuedMessage, message.release(), time);
        }
        break;
      case kSms:
        if (auto sms = std::make_unique<CSmsItem>(); sms->Load(reader)) {
          const int64_t time = sms->GetTime();
          AddEntry(kSms, sms.release(), time);
        }
        break;
      case kClick2Call:
        if (auto click2Call = std::make_unique<CHistoryClick2Call>(); click2Call->Load(reader)) {
          const int64_t time = click2Call->callStartTime;
          AddEntry(kClick2Call, click2Call.release(), time);
        }
        break;
      default:
        // An item of an unknown kind passes through here line by line until the next TYPE= line.
        // It never enters the table, so the next save drops it from the file.
        break;  // header lines, items of other kinds
    }
  }
}

std::string CHistoryList::Serialize() {
  CFrameworkLock lock;
  CLineWriter writer;
  // Room for the last size plus an eighth: after 8000 bytes, 9000 are reserved. The first run
  // reserves nothing.
  writer.Reserve(lastFileSize_ + lastFileSize_ / 8);
  writer.Line(Zorv::Platform::Format("FILEVERSION=%d", kFileVersion));
  writer.Line(kTerminator);
  uint32_t id = 0;
  TEntry entry;
  // Writes in id order but not the ids themselves. After a removal, ids 0 and 2 come back from the
  // next load as 0 and 1, so an id must not be kept across loads.
  for (bool ok = table_.GetFirst(id, entry); ok; ok = table_.FindNext(id, entry)) {
    // Written here because the items' own Save functions do not name their kind, and Load needs it
    // before it can create the item.
    writer.Line(std::string("TYPE=") + KindName(entry.kind));
    switch (entry.kind) {
      case kCall:
        static_cast<const CHistoryCall*>(entry.item)->Save(writer);
        break;
      case kQueuedMessage:
        static_cast<const CQueuedMessageItem*>(entry.item)->Save(writer);
        break;
      case kSms:
        static_cast<const CSmsItem*>(entry.item)->Save(writer);
        break;
      case kClick2Call:
        static_cast<const CHistoryClick2Call*>(entry.item)->Save(writer);
        break;
      default:
        break;
    }
  }
  lastFileSize_ = writer.Text().size();
  return writer.Take();
}

// A failed write is only traced. The list stays complete in memory, and since each save writes all
// of it, the next successful one makes up for the failure.
void CHistoryList::Save() {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::Save");
  std::string path;
  if (userName_.empty() || !GetFileName(userName_, path)) return;
  if (!Zorv::Platform::WriteFileAtomically(path, Serialize(), kPrivateFile)) {
    ZORV_TRACE("CHistoryList::Save - %s could not be written", path.c_str());
  }
}

// Takes ownership of `item`, which must really be of the class that `kind` stands for, as later
// casts rely on it. Takes no lock itself, so the caller must hold it. Ids only rise between two
// RemoveAll calls, which keeps insertion at the tail in id order.
uint32_t CHistoryList::AddEntry(int32_t kind, void* item, int64_t time) {
  TEntry entry;
  entry.id = nextId_++;
  entry.kind = kind;
  entry.item = item;
  // A copy: changing the item's time later does not change what GetTime answers.
  entry.time = time;
  table_.InsertAtTail(entry.id, entry);
  return entry.id;
}

// The call must not be null, as its start time is read at once. The id is answered even when the
// save failed, because the item is in the list by then. The other overloads work the same way.
uint32_t CHistoryList::Add(std::unique_ptr<CHistoryCall> call) {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::Add");
  const int64_t time = call->callStartTime;
  const uint32_t id = AddEntry(kCall, call.release(), time);
  Save();
  return id;
}

uint32_t CHistoryList::Add(std::unique_ptr<CQueuedMessageItem> message) {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::Add");
  const int64_t time = message->time;
  const uint32_t id = AddEntry(kQueuedMessage, message.release(), time);
  Save();
  return id;
}

uint32_t CHistoryList::Add(std::unique_ptr<CSmsItem> sms) {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::Add");
  const int64_t time = sms->GetTime();
  const uint32_t id = AddEntry(kSms, sms.release(), time);
  Save();
  return id;
}

uint32_t CHistoryList::Add(std::unique_ptr<CHistoryClick2Call> click2Call) {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::Add");
  const int64_t time = click2Call->callStartTime;
  const uint32_t id = AddEntry(kClick2Call, click2Call.release(), time);
  Save();
  return id;
}

// The entry holds a void pointer, so each kind must be cast back to its class for the right
// destructor to run. The caller has already taken the entry out of the table.
void CHistoryList::DestroyItem(const TEntry& entry, bool deleteRecording) {
  switch (entry.kind) {
    case kCall: {
      const auto* call = static_cast<const CHistoryCall*>(entry.item);
      std::string recording;
      // The path has to be fetched before the call is deleted. A recording that is not set or no
      // longer on disk is skipped.
      if (deleteRecording && call->GetRecording(recording)) Zorv::Platform::DeleteFile(recording);
      delete call;
      break;
    }
    case kQueuedMessage:
      delete static_cast<CQueuedMessageItem*>(entry.item);
      break;
    // An SMS goes with its entry: answers find their item through the list.
    case kSms:
      delete static_cast<CSmsItem*>(entry.item);
      break;
    case kClick2Call:
      delete static_cast<CHistoryClick2Call*>(entry.item);
      break;
    default:
      break;
  }
}

void CHistoryList::RemoveAt(uint32_t id) {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::RemoveAt");
  TEntry entry;
  // Find fills a local copy of the entry, which stays usable after the table's own is removed. An
  // unknown id does nothing.
  if (!table_.Find(id, entry)) return;
  table_.Remove(id);
  DestroyItem(entry, true);
}

void CHistoryList::RemoveAll(bool deleteRecordings) {
  CFrameworkLock lock;
  uint32_t id = 0;
  TEntry entry;
  // Asks for the first entry again each round, because the one just visited has been removed. Each
  // entry leaves the table before its item is freed, so the table never points to a dead item.
  while (table_.GetFirst(id, entry)) {
    table_.Remove(id);
    DestroyItem(entry, deleteRecordings);
  }
  // Numbering starts again, so an id remembered from before may now name a different item.
  nextId_ = 0;
}

int32_t CHistoryList::GetItemType(uint32_t id) {
  CFrameworkLock lock;
  TEntry entry;
  return table_.Find(id, entry) ? entry.kind : -1;
}

// T and `kind` must belong together; the getters below pair them. An unknown id or an item of
// another kind gives nullptr instead of a wrong cast. The lock ends with the call, and the pointer
// is good only until the item is removed or the list reloaded.
template <class T>
T* CHistoryList::GetItem(uint32_t id, int32_t kind) {
  CFrameworkLock lock;
  TEntry entry;
  if (!table_.Find(id, entry) || entry.kind != kind) return nullptr;
  return static_cast<T*>(entry.item);
}

CHistoryCall* CHistoryList::GetCall(uint32_t id) { return GetItem<CHistoryCall>(id, kCall); }
CQueuedMessageItem* CHistoryList::GetQueuedMessage(uint32_t id) {
  return GetItem<CQueuedMessageItem>(id, kQueuedMessage);
}
CSmsItem* CHistoryList::GetSms(uint32_t id) { return GetItem<CSmsItem>(id, kSms); }
CHistoryClick2Call* CHistoryList::GetClick2Call(uint32_t id) { return GetItem<CHistoryClick2Call>(id, kClick2Call); }

CSmsItem* CHistoryList::GetSms(const std::string& guid) {
  CFrameworkLock lock;
  uint32_t id = 0;
  TEntry entry;
  for (bool ok = table_.GetFirst(id, entry); ok; ok = table_.FindNext(id, entry)) {
    // The kind is tested first, since the cast below is valid only for an SMS.
    if (entry.kind != kSms) continue;
    auto* sms = static_cast<CSmsItem*>(entry.item);
    if (Zorv::Platform::EqualsNoCase(sms->GetGuid(), guid)) return sms;
  }
  return nullptr;
}

bool CHistoryList::GetFirst(uint32_t& id) {
  CFrameworkLock lock;
  TEntry entry;
  return table_.GetFirst(id, entry);
}

// `id` is both the starting point and the result. As it need not be present any more, a loop may
// remove the current item and still go on from its id.
bool CHistoryList::GetNext(uint32_t& id) {
  CFrameworkLock lock;
  TEntry entry;
  return table_.FindNext(id, entry);
}

bool CHistoryList::GetTime(uint32_t id, int64_t& time) {
  CFrameworkLock lock;
  TEntry entry;
  if (!table_.Find(id, entry)) return false;
  time = entry.time;
  return true;
}

size_t CHistoryList::GetCount(int32_t kind) {
  CFrameworkLock lock;
  size_t count = 0;
  uint32_t id = 0;
  TEntry entry;
  // The comparison adds 1 for a match and 0 otherwise.
  for (bool ok = table_.GetFirst(id, entry); ok; ok = table_.FindNext(id, entry)) count += entry.kind == kind;
  return count;
}

CQueuedMessageItem* CHistoryList::GetFirstUnreadQueuedMessage(uint32_t& id) {
  CFrameworkLock lock;
  // A separate variable walks the table so that the caller's `id` changes only when a message is
  // found.
  uint32_t at = 0;
  TEntry entry;
  for (bool ok = table_.GetFirst(at, entry); ok; ok = table_.FindNext(at, entry)) {
    if (entry.kind != kQueuedMessage) continue;
    auto* message = static_cast<CQueuedMessageItem*>(entry.item);
    if (!message->read) {
      id = at;
      return message;
    }
  }
  return nullptr;
}

void CHistoryList::MarkQueuedMessageAsRead(uint32_t id) {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::MarkQueuedMessageAsRead");
  // Null for an unknown id or another kind of item; then nothing is saved.
  if (CQueuedMessageItem* message = GetQueuedMessage(id)) {
    message->read = true;
    Save();
  }
}

// Adds to `list` without clearing it. Each call item costs a look at the disk, since GetRecording
// tests that the file exists.
bool CHistoryList::GetVoiceMails(CVoiceMailList* list, bool wantNew, bool wantOld) {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::GetVoiceMails");
  bool any = false;
  uint32_t id = 0;
  TEntry entry;
  for (bool ok = table_.GetFirst(id, entry); ok; ok = table_.FindNext(id, entry)) {
    if (entry.kind != kCall) continue;
    const auto* call = static_cast<const CHistoryCall*>(entry.item);
    std::string recording;
    if (!call->GetRecording(recording)) continue;
    const bool isNew = call->IsVoiceMailNew();
    // Both flags take heard and unheard alike, one flag takes its own sort, and with neither
    // nothing matches.
    if (!((wantNew && wantOld) || (wantNew && isNew) || (wantOld && !isNew))) continue;
    // Without a list one match settles the answer, so the walk stops here.
    if (list == nullptr) return true;
    // The time is narrowed to 32 unsigned bits, which hold seconds since 1970 up to the year 2106.
    list->Add(id, static_cast<uint32_t>(entry.time), recording);
    any = true;
  }
  return any;
}

void CHistoryList::MarkVoiceMailAsOld(uint32_t id) {
  CFrameworkLock lock;
  HISTORY_TRACE("CHistoryList::MarkVoiceMailAsOld");
  CHistoryCall* call = GetCall(id);
  // A voicemail already heard returns early, which spares rewriting the whole file for no change.
  if (call == nullptr || !call->IsVoiceMailNew()) return;
  call->SetVoiceMailNew(false);
  Save();
}
