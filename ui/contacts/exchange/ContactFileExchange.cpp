/*
 * Runs imports and exports of contact files on worker threads, one thread for each direction.
 * Start joins an earlier worker of that direction, resets its stop event and launches the new one
 * with copies of the arguments. The import passes lines from a size-capped reader through the
 * unfolder (vCard only) and the converter, and at the end of a card asks the host to add the
 * contact. The export collects contacts from the host into a temporary file that takes the
 * target's name as the last step. Each worker ends by posting its state under the mutex both
 * share.
 */
#include "ui/contacts/exchange/ContactFileExchange.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "framework/trace/Trace.h"
#include "platform/File.h"

namespace Zorv::Contacts {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string ErrnoText(int error) { return std::error_code(error, std::generic_category()).message(); }

// A file read line by line (CR LF or LF), in chunks: the file is never
// held whole. A line longer than the cap is refused.
class CLineReader {
 public:
  explicit CLineReader(Platform::CFile& file, size_t maxLine) : file_(file), maxLine_(maxLine) {}

  enum class EResult { kLine, kEnd, kTooLong, kFailed };

  // Clears the line, then collects it from as many chunks as it spans. For a file of "ab", CR LF,
  // "cd" it returns "ab", then "cd" although no newline follows, then kEnd.
  EResult Next(std::string& line) {
    line.clear();
    for (;;) {
      if (at_ == buffer_.size()) {
        if (end_) return line.empty() ? EResult::kEnd : Finish(line);
        buffer_.resize(64 * 1024);
        const int64_t read = file_.Read(buffer_.data(), buffer_.size());
        if (read < 0) return EResult::kFailed;
        buffer_.resize(static_cast<size_t>(read));
        at_ = 0;
        if (read == 0) end_ = true;
        continue;
      }
      const size_t newline = buffer_.find('\n', at_);
      const size_t stop = newline == std::string::npos ? buffer_.size() : newline;
      line.append(buffer_, at_, stop - at_);
      at_ = newline == std::string::npos ? buffer_.size() : newline + 1;
      // Tested before the carriage return is removed, so that byte counts: with a cap of 65536 a
      // line of 65535 characters plus CR passes. As the test follows each chunk, the line cannot
      // grow past the cap plus one chunk.
      if (line.size() > maxLine_) return EResult::kTooLong;
      if (newline != std::string::npos) return Finish(line);
    }
  }

 private:
  static EResult Finish(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return EResult::kLine;
  }

  Platform::CFile& file_;
  const size_t maxLine_;
  std::string buffer_;
  size_t at_ = 0;
  bool end_ = false;
};

}  // namespace

CContactFileExchange::CContactFileExchange(IContactExchangeHost& host, Engine::INotificationBus& bus,
                                           uint32_t cardPauseMs)
    : host_(host), bus_(bus), cardPauseMs_(cardPauseMs) {}

// The workers capture this and use the members, so both must be joined before the object goes.
CContactFileExchange::~CContactFileExchange() { Stop(kBoth); }

CContactFileExchange::EFormat CContactFileExchange::FormatOf(const std::string& extension) {
  const std::string lower = Lower(extension);
  if (lower == "vcf") return EFormat::kVCard;
  if (lower == "cbk") return EFormat::kContactList;
  return EFormat::kNone;
}

void CContactFileExchange::Start(Engine::WindowId window, uint32_t message, int operation, const std::string& path,
                                 const std::string& extension) {
  const EFormat format = FormatOf(extension);
  if (operation == kImport) {
    Stop(kImport);
    // Stop may leave the manual-reset event set; without the reset the new worker would end before
    // its first line. Resetting only after the join keeps the old worker from missing its request.
    stopImport_.Reset();
    importThread_ = std::make_unique<Platform::CThread>();
    if (!importThread_->Start("ContactImport", [this, window, message, path, format] {
          ImportWorker(window, message, path, format);
        })) {
      ZORV_TRACE("CContactFileExchange::Start - the import thread did not start");
      // No worker will report, so Start posts the failure itself, without a text. Dropping the
      // thread object keeps a later Stop from joining a thread that did not start.
      importThread_.reset();
      std::lock_guard<std::mutex> guard(lock_);
      importState_ = kImportFailed;
      Notify(importState_, window, message, nullptr);
    }
  } else if (operation == kExport) {
    Stop(kExport);
    stopExport_.Reset();
    exportThread_ = std::make_unique<Platform::CThread>();
    if (!exportThread_->Start("ContactExport", [this, window, message, path, format] {
          ExportWorker(window, message, path, format);
        })) {
      ZORV_TRACE("CContactFileExchange::Start - the export thread did not start");
      exportThread_.reset();
      std::lock_guard<std::mutex> guard(lock_);
      exportState_ = kExportFailed;
      Notify(exportState_, window, message, nullptr);
    }
  }
}

// Sets the event before the join, or the join would last until the whole file is done. lock_ is
// not taken here: the worker needs it for its last notification, so joining while holding it would
// deadlock.
void CContactFileExchange::Stop(int which) {
  if ((which == kBoth || which == kImport) && importThread_ != nullptr) {
    stopImport_.Set();
    importThread_->Join();
    importThread_.reset();
  }
  if ((which == kBoth || which == kExport) && exportThread_ != nullptr) {
    stopExport_.Set();
    exportThread_->Join();
    exportThread_.reset();
  }
}

void CContactFileExchange::SetState(uint32_t& state, uint32_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  state = value;
}

// With lock_ held.
void CContactFileExchange::Notify(uint32_t& state, Engine::WindowId window, uint32_t message,
                                  const std::string* text) {
  std::unique_ptr<Engine::INotificationPayload> payload;
  if (text != nullptr && (state == kImportFailed || state == kExportFailed)) payload = Engine::MakePayload(*text);
  bus_.Post(window, message, state, 0, std::move(payload));
}

// Waits on the stop event rather than sleeping, so that a stop cuts the pause short. With a pause
// of 0 it only looks at the event.
bool CContactFileExchange::Pause(Platform::CEvent& stop) {
  if (cardPauseMs_ == 0) return !stop.IsSet();
  return !stop.Wait(cardPauseMs_);
}

void CContactFileExchange::ImportWorker(Engine::WindowId window, uint32_t message, std::string path,
                                        EFormat format) {
  SetState(importState_, kImportNothingAdded);
  std::string error;
  bool failed = false;
  Platform::CFile file;
  if (!host_.IsLoggedOn()) {
    // Nothing could be added: the user hears why instead of a silent end.
    error = host_.NotLoggedOnText();
    failed = true;
  } else if (!file.Open(path, Platform::CFile::EMode::Read)) {
    error = host_.FileErrorText(ErrnoText(errno));
    failed = true;
  }
  if (!failed) {
    const std::string ownName = host_.GetOwnUserName();
    CContactRecord working, previous;
    CContactGroupRecord workingGroup, previousGroup;
    int cards = 0, lines = 0;
    // inCard means that the last line was a card start and afterEnd that it was a card end; any
    // other line clears both. So BEGIN, BEGIN or END, END in a row marks the file corrupt, while
    // BEGIN, FN:x, BEGIN drops the first card and goes on.
    bool inCard = false, afterEnd = false, corrupt = false, stopped = false;
    // Between a card start and its end. A card end without its start (a
    // value that carried "END:VCARD" ended the card early) hands nothing
    // over: lines after it cannot make a contact of their own.
    bool open = false;
    CLineReader reader(file, kMaxLineBytes);
    CVCardUnfolder unfolder;

    // Returns true also when nothing had to be added, so only a refused add ends the import. The
    // user's own name is skipped for vCard files, whose backup starts with the user's own profile.
    auto addIfMissing = [&](const CContactRecord& contact, bool skipOwn) {
      if (skipOwn && contact.userName == ownName) return true;
      if (host_.ContactExists(contact.userName)) return true;
      if (!host_.AddContact(window, message, contact)) {
        // Logged off meanwhile: what follows could not be added either.
        error = host_.NotLoggedOnText();
        return false;
      }
      SetState(importState_, kImportAdded);
      return true;
    };

    auto takeVCardLine = [&](const std::string& line) {
      switch (importConverter_.ReadVCardLine(line, working, workingGroup)) {
        case CContactFileConverter::kVCardBegin:
          working.Clear();
          working.birthYear = 1900;
          working.birthMonth = 1;
          working.birthDay = 1;
          workingGroup.Clear();
          open = true;
          if (inCard) {
            corrupt = true;
          } else {
            // The 2501st card start already stops the file.
            ++cards;
            afterEnd = false;
            inCard = true;
          }
          return true;
        case CContactFileConverter::kVCardEnd:
          // Comes before the add, so a stop during the pause leaves this card out. failed stays
          // false then, which sets a stop apart from an error.
          if (!Pause(stopImport_)) return false;
          lines = 0;
          // Two equal cards in a row count as corruption, not as a harmless repeat. previous is
          // also updated for cards that were skipped, so they take part in the comparison.
          if (afterEnd || (working == previous && workingGroup == previousGroup)) {
            corrupt = true;
          } else if (!open) {
            ZORV_TRACE("CContactFileExchange::ImportWorker - a card end without its start is left out");
          } else if (!addIfMissing(working, true)) {
            failed = true;
            return false;
          }
          previous = working;
          previousGroup = workingGroup;
          open = false;
          inCard = false;
          afterEnd = true;
          return true;
        default:
          // Each line that is no card marker counts, and the count goes back to 0 at a card end:
          // the 51st line is one too many.
          ++lines;
          inCard = false;
          afterEnd = false;
          return true;
      }
    };

    auto takeListLine = [&](const std::string& line) {
      switch (importConverter_.ReadContactListLine(line, working)) {
        case CContactFileConverter::kListTaken:
          ++lines;
          return true;
        case CContactFileConverter::kListUserEnd:
        case CContactFileConverter::kListPhoneEnd:
          if (!Pause(stopImport_)) return false;
          lines = 0;
          // Counted at the end of a contact and checked only after it was handled, so the 2501st
          // contact can still be added before the limit stops the file. vCard files stop at the
          // 2501st start instead.
          ++cards;
          if (working == previous) {
            corrupt = true;
          } else if (!addIfMissing(working, false)) {
            failed = true;
            return false;
          }
          previous = working;
          // No start line clears the record in this branch, so it is emptied here for the next
          // contact.
          working.Clear();
          return true;
        default:
          working.Clear();
          return true;
      }
    };

    auto limitsExceeded = [&] {
      return cards > kMaxCards || lines > kMaxLinesInCard || corrupt;
    };
    auto take = [&](const std::string& line) {
      if (line.empty()) return true;
      if (!(format == EFormat::kVCard ? takeVCardLine(line) : takeListLine(line))) return false;
      if (limitsExceeded()) {
        error = host_.FileErrorText(kCorruptDetail);
        failed = true;
        return false;
      }
      return true;
    };

    std::string line, complete;
    for (;;) {
      if (stopImport_.IsSet()) {
        stopped = true;
        break;
      }
      const CLineReader::EResult result = reader.Next(line);
      if (result == CLineReader::EResult::kTooLong) {
        error = host_.FileErrorText(kCorruptDetail);
        failed = true;
        break;
      }
      if (result == CLineReader::EResult::kFailed) {
        error = host_.FileErrorText(ErrnoText(errno));
        failed = true;
        break;
      }
      if (format == EFormat::kNone) {
        if (result == CLineReader::EResult::kEnd) break;
        continue;  // read, not looked at
      }
      bool go = true;
      if (format == EFormat::kVCard) {
        // At the end of the file the unfolder still holds the last line, which may be the
        // END:VCARD of the last card; without the flush that card would be lost.
        if (result == CLineReader::EResult::kEnd) {
          if (unfolder.Flush(complete)) go = take(complete);
          break;
        }
        if (unfolder.Add(line, complete)) go = take(complete);
      } else {
        if (result == CLineReader::EResult::kEnd) break;
        go = take(line);
      }
      if (!go) {
        if (!failed) stopped = true;
        break;
      }
    }
    file.Close();
    if (stopped) {
      // Asked to stop: ends as a failed run without a text.
      ZORV_TRACE("CContactFileExchange::ImportWorker - stopped after %d cards", cards);
      SetState(importState_, kImportFailed);
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  // Failure wins over kImportAdded, even when contacts were added earlier in the run.
  if (failed) importState_ = kImportFailed;
  Notify(importState_, window, message, failed ? &error : nullptr);
}

void CContactFileExchange::ExportWorker(Engine::WindowId window, uint32_t message, std::string path,
                                        EFormat format) {
  // Only a starting value: each path below replaces it by kExportWritten or kExportFailed before
  // the notification.
  SetState(exportState_, kImportNothingAdded);
  std::string error;
  bool failed = false;
  Platform::CFile file;
  std::string tempPath;
  if (!file.CreateTemporary(path, tempPath)) {
    error = host_.FileErrorText(ErrnoText(errno));
    failed = true;
  } else {
    SetState(exportState_, kExportWritten);
    // False has two causes: a stop, which leaves failed and error untouched, or a write error,
    // which sets both.
    auto write = [&](const std::string& text) {
      if (stopExport_.IsSet()) return false;
      if (file.Write(text)) return true;
      error = host_.FileErrorText(ErrnoText(errno));
      failed = true;
      return false;
    };
    bool ok = true;
    std::string text;
    if (format == EFormat::kVCard) {
      CContactRecord own;
      if (host_.GetOwnProfile(own)) {
        exportConverter_.WriteVCard(text, own);
        ok = write(text);
      }
    } else if (format == EFormat::kContactList) {
      ok = write(CContactFileConverter::kContactListHead);
    }
    if (format != EFormat::kNone) {
      CContactRecord contact;
      for (bool more = ok && host_.GetFirstContact(contact); more; more = host_.GetNextContact(contact)) {
        if (contact.kind == CContactRecord::kKindAddressBook) continue;
        if (format == EFormat::kVCard) {
          exportConverter_.WriteVCard(text, contact);
        } else {
          exportConverter_.WriteContactListEntry(text, contact);
        }
        // A text can be empty, as for a list entry without a user name; there is nothing to write
        // and the export goes on.
        if (!text.empty() && !write(text)) {
          ok = false;
          break;
        }
      }
      if (ok && format == EFormat::kContactList) ok = write(CContactFileConverter::kContactListTail);
    }
    // The order of sync, close and rename matters: the old file is replaced only once the new data
    // were synced without error.
    if (ok && !file.Sync()) {
      error = host_.FileErrorText(ErrnoText(errno));
      failed = true;
      ok = false;
    }
    file.Close();
    if (ok && !Platform::RenameFile(tempPath, path)) {
      error = host_.FileErrorText(ErrnoText(errno));
      failed = true;
      ok = false;
    }
    if (!ok) {
      // The old file stays as it was.
      Platform::DeleteFile(tempPath);
      if (!failed) ZORV_TRACE("CContactFileExchange::ExportWorker - stopped");
      // A stop counts as a failure from here on, but error is still empty, so the window gets
      // kExportFailed without a text.
      failed = true;
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (failed) exportState_ = kExportFailed;
  Notify(exportState_, window, message, error.empty() ? nullptr : &error);
}

}  // namespace Zorv::Contacts
