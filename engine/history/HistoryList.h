// The logged-on user's history: every finished call, every queued (offline)
// chat message received, every SMS sent and every finished click-to-call.
//
// CHistoryList keeps the items by history id (0, 1, 2 ... in the order of
// the file and then of adding; an id is never given twice until RemoveAll)
// and writes the whole list to "History_<user>.dat" in the program's data
// folder after every change, to a temporary file that then replaces the old
// one: a crash leaves the old or the new file. The file opens with
// "FILEVERSION=2" and "----------"; each item is a "TYPE=CALL",
// "TYPE=QUEUEDMESSAGE", "TYPE=SMS" or "TYPE=CLICK2CALL" line followed by the
// item's own lines (HistoryCall.h, SmsItem.h, CQueuedMessageItem below). A
// file without a version line is the first version (calls only) and is
// rewritten in version 2 at once; a file of a version this program does not
// know is moved aside (kept beside, with a trace line) and the history
// starts empty.
//
//   CHistoryList history(&engine);
//   history.Load();                          // the logged-on user's file
//   for (uint32_t id, ok = history.GetFirst(id); ok; ok = history.GetNext(id)) ...
//   history.Add(std::move(call));            // saves
//
// CHistoryList::CVoiceMailList is the list of recorded voicemails that a
// call plays back, newest first.
//
// Threads: every public operation takes the framework lock for its whole
// run; items returned by the getters stay owned by the history and are used
// under the same lock or on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/history/HistoryCall.h"
#include "engine/history/SmsItem.h"
#include "framework/tables/MemDbs.h"

// A chat message that arrived while the user was offline.
class CQueuedMessageItem {
 public:
  // Always succeeds: the lines may come in any order.
  bool Load(TextLines::CLineReader& reader);
  void Save(TextLines::CLineWriter& writer) const;

  int64_t time = 0;  // when the client received it
  bool read = false;
  std::string sender;
  std::string message;  // line breaks CR LF as received, LF after reading the file
};

// What the history needs of the engine (the engine fills it).
class IHistoryListHost {
 public:
  virtual bool IsLoggedOn() = 0;
  virtual std::string GetUsername() = 0;

 protected:
  ~IHistoryListHost() = default;
};

class CHistoryList {
 public:
  // Item kinds.
  static constexpr int32_t kCall = 0;
  static constexpr int32_t kQueuedMessage = 1;
  static constexpr int32_t kSms = 2;
  static constexpr int32_t kClick2Call = 3;
  static constexpr int32_t kFileVersion = 2;

  // What the table holds under each id; the history owns the item.
  struct TEntry {
    uint32_t id = 0;
    int32_t kind = kCall;
    void* item = nullptr;
    int64_t time = 0;  // the item's own time, copied when the entry is made
  };

  class CVoiceMailList {
   public:
    // Newest first; a voicemail as old as others goes after them.
    void Add(uint32_t historyId, uint32_t time, const std::string& recording);
    size_t GetCount() const;
    // The cursor starts before the first; running off either end puts it
    // back there (false). From there MoveToPrev lands on the last.
    bool MoveToNext();
    bool MoveToPrev();
    // Valid while the cursor is on a voicemail.
    uint32_t GetHistoryId() const;
    std::string GetRecording() const;

   private:
    int32_t cursor_ = -1;
    std::vector<uint32_t> historyIds_;
    std::vector<uint32_t> times_;
    std::vector<std::string> recordings_;
  };

  // `host` nullptr: Load() loads nothing (tests use Load(path) and SetUserName).
  explicit CHistoryList(IHistoryListHost* host = nullptr);
  ~CHistoryList();
  CHistoryList(const CHistoryList&) = delete;
  CHistoryList& operator=(const CHistoryList&) = delete;

  // Empties the list (recordings kept), then, when logged on, reads the
  // user's file.
  void Load();
  // Reads one history file into the list.
  void Load(const std::string& path);
  // Rewrites the user's file; nothing without a user name.
  void Save();

  // Each takes the item, gives it the next id, saves and answers the id.
  uint32_t Add(std::unique_ptr<CHistoryCall> call);
  uint32_t Add(std::unique_ptr<CQueuedMessageItem> message);
  uint32_t Add(std::unique_ptr<CSmsItem> sms);
  uint32_t Add(std::unique_ptr<CHistoryClick2Call> click2Call);
  // Removes the item (a call's recording file too); saves nothing: the
  // caller saves after a batch.
  void RemoveAt(uint32_t id);
  // Empties the list and resets the ids; writes nothing.
  void RemoveAll(bool deleteRecordings);

  int32_t GetItemType(uint32_t id);
  CHistoryCall* GetCall(uint32_t id);
  CQueuedMessageItem* GetQueuedMessage(uint32_t id);
  CSmsItem* GetSms(uint32_t id);
  // The first SMS in history order whose GUID is `guid` (without regard to case).
  CSmsItem* GetSms(const std::string& guid);
  CHistoryClick2Call* GetClick2Call(uint32_t id);
  bool GetFirst(uint32_t& id);
  // The next larger id, whether or not `id` itself is present.
  bool GetNext(uint32_t& id);
  bool GetTime(uint32_t id, int64_t& time);
  size_t GetCount(int32_t kind);
  CQueuedMessageItem* GetFirstUnreadQueuedMessage(uint32_t& id);
  // Sets the read flag and saves.
  void MarkQueuedMessageAsRead(uint32_t id);
  // Calls with a recording: unheard ones (`wantNew`), heard ones (`wantOld`).
  // Without a list: whether there is one. With one: each is added.
  bool GetVoiceMails(CVoiceMailList* list, bool wantNew, bool wantOld);
  // Clears the call's unheard flag and saves.
  void MarkVoiceMailAsOld(uint32_t id);

  void SetUserName(const std::string& userName);
  const std::string& GetUserName() const { return userName_; }

  // "<program's folder>/History_<user>.dat" ("*" written as "@"); an older
  // "<user>.dat" there is moved to that name first, replacing it.
  static bool GetFileName(const std::string& userName, std::string& path);
  // The whole list as the file holds it.
  std::string Serialize();

 private:
  uint32_t AddEntry(int32_t kind, void* item, int64_t time);
  static void DestroyItem(const TEntry& entry, bool deleteRecording);
  template <class T>
  T* GetItem(uint32_t id, int32_t kind);
  // Moves a file this program cannot read aside, so that no save replaces it.
  static void KeepAside(const std::string& path, const std::string& why);

  IHistoryListHost* const host_;
  std::string userName_;
  uint32_t nextId_ = 0;
  size_t lastFileSize_ = 0;  // of the last Serialize, to size the next one's buffer
  Zorv::Ng::CMemDbs<Zorv::Ng::CMemDbsUInt, TEntry> table_;
};
