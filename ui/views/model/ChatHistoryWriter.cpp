/*
 * Adds one text at a time to a peer's history file by rebuilding the file. Write finds the path,
 * has Read turn the file into an SChatHistoryFile, appends an entry and hands the result of Format
 * to an atomic write. Nothing of the file is kept between calls; the object holds only the switch
 * and its two callbacks, and the conversation number lives with the caller. Format and Read must
 * stay a pair: texts are UTF-8 in memory and Latin-1 with numeric references on disk, and whatever
 * Format omits is lost at the next write.
 */
#include "ui/views/model/ChatHistoryWriter.h"

#include <pugixml.hpp>

#include <cstdio>
#include <utility>

#include "engine/brand/UserFolders.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"

namespace Zorv::Views {

namespace {

// The declared encoding must agree with Escape, which emits single Latin-1 bytes, and the href
// with kStyleSheetName, which is spelled out again here.
constexpr const char* kHeader =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
    "<?xml:stylesheet type='text/xsl' href='chathistory.xsl'?>\r\n\r\n";
constexpr uint32_t kReplacement = 0xFFFD;
// The history is the user's own: other users of the machine do not read it.
constexpr uint32_t kFilePermissions = 0600;

// The next code point of UTF-8 text; a byte that starts no valid sequence
// counts as one replacement character.
uint32_t NextCodePoint(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  // The leading bits give the length: 0xE2 shifted right by 4 is 0xE, so 3 bytes. A continuation
  // byte in first place gives 0.
  size_t length = first < 0x80 ? 1 : (first >> 5) == 0x6 ? 2 : (first >> 4) == 0xE ? 3 : (first >> 3) == 0x1E ? 4 : 0;
  // Checking the size first keeps the loop below from reading past the end when a sequence is cut
  // short.
  if (length == 0 || at + length > text.size()) {
    ++at;
    return kReplacement;
  }
  // The mask strips the length bits. For E2 82 AC it is 0x0F and leaves 2; the next bytes make
  // that 0x82 and then 0x20AC, the euro sign.
  uint32_t value = length == 1 ? first : first & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      // Skips only the first byte, so the one that broke the sequence is read on its own: C3 41
      // gives a replacement character and then "A".
      ++at;
      return kReplacement;
    }
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // Indexed by length, the least value that needs so many bytes. It refuses overlong forms: C0 AF
  // would decode to 0x2F, a plain slash, which is below 0x80.
  static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return kReplacement;
  }
  at += length;
  return value;
}

// UTF-8 text as Latin-1 content or attribute value of the file: what XML
// reserves escaped, CR, LF and TAB of attributes and CR of content as
// references (a reader turns a literal CR LF into LF), every character
// beyond Latin-1 as a numeric reference. Characters XML 1.0 cannot hold at
// all (the other controls) are left out.
std::string Escape(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const uint32_t c = NextCodePoint(text, at);
    // In these cases `continue` goes on to the loop's next character; only the default leaves the
    // switch for the range checks below.
    switch (c) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += attribute ? "&quot;" : "\""; continue;
      case '\r': out += "&#13;"; continue;
      case '\n': out += attribute ? "&#10;" : "\n"; continue;
      case '\t': out += attribute ? "&#9;" : "\t"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) continue;
    // U+00FC becomes the single byte FC, U+20AC the reference with 8364, and a replacement
    // character the one with 65533.
    if (c <= 0xFF) {
      out += static_cast<char>(static_cast<unsigned char>(c));
    } else {
      out += "&#" + std::to_string(c) + ";";
    }
  }
  return out;
}

// Takes a whole non-negative number or leaves `value` as it was, which Read relies on for its
// default of 0. Since negatives are refused, a file can never supply the -1 that asks for a new
// number.
bool ParseInt(const char* text, int32_t& value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const long parsed = std::strtol(text, &end, 10);
  if (*end != '\0' || parsed < 0 || parsed > INT32_MAX) return false;
  value = static_cast<int32_t>(parsed);
  return true;
}

std::string FormatDate(const std::tm& time) {
  char text[32] = {};
  std::strftime(text, sizeof text, "%d-%m-%Y", &time);
  return text;
}

std::string FormatTime(const std::tm& time) {
  char text[32] = {};
  std::strftime(text, sizeof text, "%H:%M:%S", &time);
  return text;
}

// A free name beside `path` for a file that is moved aside.
std::string AsideName(const std::string& path) {
  // Tries the plain suffix first, then ".2", ".3" and so on until a name is free.
  std::string aside = path + ".unreadable";
  for (int n = 2; Platform::FileExists(aside); ++n) aside = path + ".unreadable." + std::to_string(n);
  return aside;
}

}  // namespace

CChatHistoryWriter::CChatHistoryWriter()
    : CChatHistoryWriter(
          [](const std::string& user, std::string& folder) { return ::GetUserFolder(user, folder); },
          [] {
            std::tm local{};
            const std::time_t now = std::time(nullptr);
            localtime_r(&now, &local);
            return local;
          }) {}

CChatHistoryWriter::CChatHistoryWriter(UserFolder userFolder, Clock clock)
    : userFolder_(std::move(userFolder)), clock_(std::move(clock)) {}

// Only builds the path; whether the file exists is left to the caller. `path` is untouched on
// failure.
bool CChatHistoryWriter::GetHistoryPath(const std::string& owner, const std::string& peer, std::string& path) const {
  if (owner.empty() || peer.empty()) return false;
  const std::string name = UserNameToFileName(peer);
  std::string folder;
  if (name.empty() || !userFolder_(owner, folder)) return false;
  path = Platform::JoinPath(folder, "ChatHistory_" + name + ".xml");
  return true;
}

bool CChatHistoryWriter::Write(int32_t& historyId, const std::string& owner, const std::string& peer,
                               const std::string& fromName, const std::string& toName, const std::string& text) {
  const std::tm now = clock_();
  if (!enabled_ || peer.empty()) return false;
  std::string path;
  if (!GetHistoryPath(owner, peer, path)) {
    ZORV_TRACE("CChatHistoryWriter::Write - no history file for the peer %s", peer.c_str());
    return false;
  }
  SChatHistoryFile file;
  std::string error;
  // Read fails for a missing file as well as for a broken one. Only an existing file is moved
  // aside; a missing one simply starts empty.
  if (!Read(path, file, &error)) {
    if (Platform::FileExists(path)) {
      // The user's earlier history stays, beside the new file.
      const std::string aside = AsideName(path);
      // Giving up here is what protects the old file: going on would replace it with one holding
      // just the new text.
      if (!Platform::RenameFile(path, aside)) {
        ZORV_TRACE("CChatHistoryWriter::Write - %s cannot be read (%s) nor moved aside: the text is not written",
                   path.c_str(), error.c_str());
        return false;
      }
      ZORV_TRACE("CChatHistoryWriter::Write - %s cannot be read (%s): moved to %s", path.c_str(), error.c_str(),
                 aside.c_str());
    }
    file = SChatHistoryFile{};
    file.userName = peer;
  }
  // With 4 as the file's highest number the caller gets 5. The caller's variable is set before the
  // file is written and keeps its number when that fails.
  if (historyId == -1) {
    historyId = file.lastHistoryId + 1;
    file.lastHistoryId = historyId;
  }
  SChatHistoryEntry entry;
  entry.date = FormatDate(now);
  entry.time = FormatTime(now);
  entry.historyId = historyId;
  entry.from = fromName;
  entry.to = toName;
  entry.text = text;
  file.messages.push_back(std::move(entry));
  if (!Platform::WriteFileAtomically(path, Format(file), kFilePermissions)) {
    ZORV_TRACE("CChatHistoryWriter::Write - %s cannot be written", path.c_str());
    return false;
  }
  return true;
}

// `file` is replaced only once a Log element has been found, so a failed read leaves the caller's
// object as it was.
bool CChatHistoryWriter::Read(const std::string& path, SChatHistoryFile& file, std::string* error) {
  const auto fail = [&](std::string reason) {
    if (error != nullptr) *error = std::move(reason);
    return false;
  };
  std::string bytes;
  if (!Platform::ReadWholeFile(path, bytes)) return fail("the file cannot be read");
  // The file says which encoding it is in; the writer's own is Latin-1.
  const std::string declaration = bytes.substr(0, bytes.find("?>"));
  // Looks only at what precedes the first "?>", so a message that mentions UTF-8 does not change
  // the decoding.
  const bool utf8 = declaration.find("UTF-8") != std::string::npos || declaration.find("utf-8") != std::string::npos;
  pugi::xml_document document;
  // The encoding is passed explicitly so that pugixml does not guess it; the strings it returns
  // are UTF-8 either way.
  const pugi::xml_parse_result result =
      document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, utf8 ? pugi::encoding_utf8 : pugi::encoding_latin1);
  if (!result) return fail(std::string(result.description()) + " at byte " + std::to_string(result.offset));
  const pugi::xml_node log = document.child("Log");
  if (!log) return fail("no Log element");
  file = SChatHistoryFile{};
  file.userName = log.attribute("Username").value();
  // An unusable number counts as 0 and is then raised by the messages below.
  if (!ParseInt(log.attribute("LastHistoryID").value(), file.lastHistoryId)) file.lastHistoryId = 0;
  for (const pugi::xml_node message : log.children("Message")) {
    SChatHistoryEntry entry;
    entry.date = message.attribute("Date").value();
    entry.time = message.attribute("Time").value();
    ParseInt(message.attribute("HistoryID").value(), entry.historyId);
    // pugixml answers a missing child or attribute with an empty one, so an incomplete message
    // gives empty names.
    entry.from = message.child("From").child("User").attribute("DisplayName").value();
    entry.to = message.child("To").child("User").attribute("DisplayName").value();
    entry.text = message.child("Text").text().get();
    // A conversation number written by hand above LastHistoryID is not
    // given out again.
    if (entry.historyId > file.lastHistoryId) file.lastHistoryId = entry.historyId;
    file.messages.push_back(std::move(entry));
  }
  return true;
}

// Returns Latin-1 bytes, not UTF-8. Dates and times are escaped too, since they may come from a
// file edited by hand.
std::string CChatHistoryWriter::Format(const SChatHistoryFile& file) {
  std::string out = kHeader;
  out += "<Log Username=\"" + Escape(file.userName, true) + "\" LastHistoryID=\"" +
         std::to_string(file.lastHistoryId) + "\">\r\n";
  for (const SChatHistoryEntry& message : file.messages) {
    out += "<Message Date=\"" + Escape(message.date, true) + "\" Time=\"" + Escape(message.time, true) +
           "\" HistoryID=\"" + std::to_string(message.historyId) + "\">\r\n";
    out += "<From><User DisplayName=\"" + Escape(message.from, true) + "\"/></From>\r\n";
    out += "<To><User DisplayName=\"" + Escape(message.to, true) + "\"/></To>\r\n";
    // The style goes in unescaped, so kTextStyle must hold no quote, ampersand or angle bracket.
    // Read does not keep a message's style, so every rewrite gives all messages this one. The text
    // sits directly between its tags, as a line break added there would become part of it.
    out += "<Text Style=\"" + std::string(kTextStyle) + "\">" + Escape(message.text, false) + "</Text>\r\n";
    out += "</Message>\r\n";
  }
  out += "</Log>\r\n";
  return out;
}

}  // namespace Zorv::Views
