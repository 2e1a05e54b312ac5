/*
 * Reads contacts on a worker thread, from the desktop's address book when the path is empty and
 * otherwise from a vCard file, and turns them into import records. Start ends an earlier run, then
 * launches Run, which posts the state and the records to the window in one message. The status
 * text is not in that message: the receiver fetches it with GetStatusText or StatusText. lock_
 * guards the state and the text, while stop_ asks the worker to end early.
 */
#include "ui/contacts/exchange/OutlookContactReader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "ui/contacts/exchange/ContactFileConverter.h"
#include "ui/contacts/exchange/ImportRecords.h"
#include "engine/contacts/ContactRecord.h"

namespace Zorv::Contacts {

namespace {

// Status texts have the form code;message;caption. GetStatusText cuts at the first two ';', so the
// message itself must have none.
constexpr const char* kNoService =
    "1;An Outlook error occured. To solve this issue, please restart the app.;Outlook Error";
constexpr const char* kCannotOpen = "2;Could not find default contacts folder.;Outlook Error";
constexpr const char* kNoContacts =
    "7;No contacts found, if you believe this is incorrect...\r\nTry to restart outlook and import once again.;"
    "Outlook Contacts";

// A structured vCard value's components (';' separated, "\;" and "\,"
// escaped).
std::vector<std::string> Components(const std::string& value) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      // The escaped character is taken as text and cannot separate: "Berg\;Co;Anna" gives
      // "Berg;Co" and "Anna". An escaped n, a line break in vCard, becomes a space. A lone
      // backslash at the end is kept.
      const char next = value[++i];
      parts.back() += next == 'n' || next == 'N' ? ' ' : next;
    } else if (value[i] == ';') {
      parts.emplace_back();
    } else {
      parts.back() += value[i];
    }
  }
  return parts;
}

// The property's name (before ';' or ':', upper case) and its value.
bool SplitProperty(const std::string& line, std::string& name, std::string& value) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  // The name ends at whichever comes first: the ';' in "TEL;TYPE=CELL:+31", the ':' in
  // "N:Berg;Anna". Without a ';' find gives npos, the largest size_t, so the colon wins.
  const size_t end = std::min(colon, line.find(';'));
  name = line.substr(0, end);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const size_t dot = name.find('.');  // a group prefix ("item1.TEL")
  if (dot != std::string::npos) name.erase(0, dot + 1);
  value = line.substr(colon + 1);
  return true;
}

// The names of a card of another program: N's family, given and further
// names, ORG's first component, FN when the card has no N.
struct SCardNames {
  std::string first, middle, last, company, full;
  bool structured = false;
  void Take(const std::string& line) {
    std::string name, value;
    if (!SplitProperty(line, name, value)) return;
    if (name == "N") {
      const auto parts = Components(value);
      last = parts.size() > 0 ? parts[0] : "";
      first = parts.size() > 1 ? parts[1] : "";
      middle = parts.size() > 2 ? parts[2] : "";
      structured = true;
    } else if (name == "ORG") {
      company = Components(value)[0];
    } else if (name == "FN") {
      full = Components(value)[0];
    }
  }
  void Apply(CContactRecord& contact) const {
    contact.firstName = structured ? first : full;
    contact.middleName = structured ? middle : "";
    contact.lastName = structured ? last : "";
    contact.company = company;
    // An N without family and given name would leave the card nameless, so FN steps in unless
    // there is a company.
    if (contact.firstName.empty() && contact.lastName.empty() && contact.company.empty()) contact.firstName = full;
  }
};

bool ReadWhole(const std::string& path, std::string& text, std::string& error) {
  Platform::CFile file;
  if (!file.Open(path, Platform::CFile::EMode::Read)) {
    error = std::error_code(errno, std::generic_category()).message();
    return false;
  }
  char chunk[64 * 1024];
  for (;;) {
    const int64_t read = file.Read(chunk, sizeof chunk);
    if (read < 0) {
      error = std::error_code(errno, std::generic_category()).message();
      return false;
    }
    if (read == 0) return true;
    text.append(chunk, static_cast<size_t>(read));
    // Tested after the append, so the text can pass the limit by up to one chunk of 64 KB before
    // the read is given up.
    if (text.size() > COutlookContactReader::kMaxBytes) {
      // ReadFile compares this exact text to tell an oversized file from one that cannot be read.
      error = "File corrupt";
      return false;
    }
  }
}

}  // namespace

COutlookContactReader::COutlookContactReader(Engine::INotificationBus& bus) : bus_(bus) {}

COutlookContactReader::~COutlookContactReader() { Stop(); }

void COutlookContactReader::Start(Engine::WindowId window, uint32_t message, const std::string& path) {
  // Must come before the resets below: a worker still running would miss its stop request once the
  // flag is cleared.
  Stop();
  {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = kStateNone;
    statusText_.clear();
  }
  stop_.Reset();
  book_.Reset();
  thread_ = std::make_unique<Platform::CThread>();
  if (!thread_->Start("ContactReader", [this, window, message, path] { Run(window, message, path); })) {
    // With no worker to report, Start posts the message itself, with no records.
    thread_.reset();
    std::lock_guard<std::mutex> guard(lock_);
    statusText_ = kCannotOpen;
    bus_.Post(window, message, static_cast<uint32_t>(kStateNone), 0,
              Engine::MakePayload(std::vector<std::string>()));
  }
}

void COutlookContactReader::Stop() {
  if (thread_ == nullptr) return;
  // The flag goes first, so that the worker finds it set when the address book read returns. The
  // caller must not hold lock_: Run needs it, and the join would wait forever.
  stop_.Set();
  book_.Stop();  // a read of the address book ends at once
  thread_->Join();
  thread_.reset();
}

void COutlookContactReader::GetStatusText(std::string& message, std::string& caption) {
  std::lock_guard<std::mutex> guard(lock_);
  const size_t first = statusText_.find(';');
  if (statusText_.empty() || first == std::string::npos) return;
  const size_t second = statusText_.find(';', first + 1);
  message = statusText_.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos) caption = statusText_.substr(second + 1);
}

std::string COutlookContactReader::StatusText() {
  std::lock_guard<std::mutex> guard(lock_);
  return statusText_;
}

bool COutlookContactReader::HasAddressBook(std::string& why) { return Platform::CDesktopAddressBook::IsAvailable(why); }

void COutlookContactReader::Run(Engine::WindowId window, uint32_t message, std::string path) {
  // Held for the whole run, so a status getter called meanwhile waits and gets the finished text.
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> records;
  if (path.empty()) {
    ReadAddressBook(records);
  } else {
    ReadFile(path, records);
  }
  // A source that was read but gave no records counts as none. Only a text with code 0 is
  // replaced; "6;File corrupt" keeps its own reason.
  if (records.empty() && state_ == kStateRecords) {
    state_ = kStateNone;
    if (statusText_[0] == '0') statusText_ = kNoContacts;
  }
  if (records.empty()) state_ = kStateNone;
  bus_.Post(window, message, static_cast<uint32_t>(state_), 0, Engine::MakePayload(std::move(records)));
}

void COutlookContactReader::ReadAddressBook(std::vector<std::string>& records) {
  std::vector<Platform::SAddressBookContact> contacts;
  std::string error;
  const auto result = book_.Read(contacts, error, kMaxCards);
  using EResult = Platform::CDesktopAddressBook::EResult;
  if (result != EResult::kRead && result != EResult::kStopped) {
    ZORV_TRACE("COutlookContactReader::Run - the desktop's address book: %s", error.c_str());
  }
  switch (result) {
    case EResult::kNoService:
      statusText_ = kNoService;
      return;
    case EResult::kNoAddressBook:
      statusText_ = kCannotOpen;
      return;
    case EResult::kFailed:
      // The reason has no ';' of its own: the status text's fields stay apart.
      std::replace(error.begin(), error.end(), ';', ',');
      statusText_ = "6;" + error + ";Outlook Error";
      return;
    // A stopped read goes on like a finished one, with whatever contacts holds; the loop below
    // ends once stop_ is set.
    case EResult::kRead:
    case EResult::kStopped:
      break;
  }
  state_ = kStateRecords;
  int invalid = 0;
  for (const Platform::SAddressBookContact& contact : contacts) {
    if (stop_.IsSet()) break;
    std::string record = BuildImportRecord(contact);
    if (record.empty()) {
      ++invalid;
    } else {
      records.push_back(std::move(record));
    }
  }
  statusText_ = "0;Count(" + std::to_string(contacts.size()) + ") Invalid(" + std::to_string(invalid) +
                "), ;Outlook Contacts";
}

void COutlookContactReader::ReadFile(const std::string& path, std::vector<std::string>& records) {
  std::string text, error;
  int count = 0, invalid = 0;
  if (!ReadWhole(path, text, error)) {
    ZORV_TRACE("COutlookContactReader::Run - %s: %s", path.c_str(), error.c_str());
    statusText_ = error == "File corrupt" ? "6;File corrupt;Outlook Error" : kCannotOpen;
    return;
  }
  state_ = kStateRecords;
  CContactFileConverter converter;
  CVCardUnfolder unfolder;
  CContactRecord working;
  CContactGroupRecord group;
  SCardNames names;
  bool open = false;
  // Handles one unfolded line and returns false when reading should end: at a card over the limit,
  // or at a card's end once a stop was asked for.
  auto take = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return true;
    names.Take(line);
    switch (converter.ReadVCardLine(line, working, group)) {
      case CContactFileConverter::kVCardBegin:
        working.Clear();
        group.Clear();
        names = {};
        open = true;
        // The first card over the limit returns false with count at kMaxCards + 1, which lets the
        // loop below tell it from a stop.
        return ++count <= kMaxCards;
      case CContactFileConverter::kVCardEnd: {
        if (!open) return true;  // an end without its start gives nothing
        open = false;
        // Replaces the name and company fields in working with those gathered from N, ORG and FN.
        names.Apply(working);
        const std::string record = BuildImportRecord(working);
        if (record.empty()) {
          ++invalid;
        } else {
          records.push_back(record);
        }
        return !stop_.IsSet();
      }
      default:
        return true;
    }
  };
  size_t at = 0;
  std::string complete;
  bool corrupt = false;
  while (at < text.size() && !stop_.IsSet()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    // Removed before unfolding, or it would end up inside a value joined from several lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (unfolder.Add(line, complete) && !take(complete)) {
      corrupt = count > kMaxCards;
      break;
    }
  }
  // A folded property goes on in the next line, so a line is known to be complete only when the
  // next one arrives; the last one has to be flushed out.
  if (!corrupt && !stop_.IsSet() && unfolder.Flush(complete)) take(complete);
  if (corrupt) {
    statusText_ = "6;File corrupt;Outlook Error";
  } else {
    // Three cards, one of them without a record, give "0;Count(3) Invalid(1), ;Outlook Contacts",
    // which GetStatusText splits into the message "Count(3) Invalid(1), " and the caption "Outlook
    // Contacts".
    statusText_ = "0;Count(" + std::to_string(count) + ") Invalid(" + std::to_string(invalid) +
                  "), ;Outlook Contacts";
  }
}

}  // namespace Zorv::Contacts
