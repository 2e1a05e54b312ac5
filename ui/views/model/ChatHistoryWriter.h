// CChatHistoryWriter: the chat history, one XML file per logged-on user and
// peer ("ChatHistory_<peer>.xml" in the user's folder), to which every text
// a chat window sends or receives is appended while the user keeps a
// history. The history viewer shows the same files through their style
// sheet ("chathistory.xsl", named in the file's header).
//
// The file: the declaration (ISO-8859-1) and the style-sheet instruction,
// then `Log` (attributes `Username`, the peer, and `LastHistoryID`, the
// highest conversation number used) holding one `Message` per text, with
// `Date` (dd-mm-yyyy) and `Time` (hh:mm:ss) of writing and `HistoryID`, the
// number of the chat window that wrote it; inside, `From` and `To` each
// with one `User DisplayName=...`, and `Text` with the text (line breaks
// CR LF) and its `Style`. A chat window takes a new number the first time
// one of its texts is written to a peer's file and keeps it.
//
// Every write loads the whole file, appends and writes it again through a
// temporary file that then replaces it, so that a crash never leaves half
// a file. Characters outside Latin-1 are written as numeric character
// references (the file declares ISO-8859-1); a CR is written as "&#13;" so
// that readers keep the CR LF. A file that cannot be parsed is moved aside
// ("<name>.unreadable", numbered when that exists) and a new file begun,
// so that nothing the user had is lost. A peer name becomes a file name
// only through the user folders' encoding (no separator, no "..").
//
//   CChatHistoryWriter writer;
//   writer.SetEnabled(settings.keepChatHistory);
//   int32_t historyId = -1;   // the chat window's record
//   writer.Write(historyId, "anna", "bert", "Anna", "Bert", "hello");
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace Zorv::Views {

// One text of a history file as read back.
struct SChatHistoryEntry {
  std::string date, time;
  int32_t historyId = 0;
  std::string from, to, text;
};

struct SChatHistoryFile {
  std::string userName;  // the peer
  int32_t lastHistoryId = 0;
  std::vector<SChatHistoryEntry> messages;
};

class CChatHistoryWriter {
 public:
  // The user's folder for a user name; false when it cannot be had.
  using UserFolder = std::function<bool(const std::string& userName, std::string& folder)>;
  // The local time of a write.
  using Clock = std::function<std::tm()>;

  static constexpr const char* kStyleSheetName = "chathistory.xsl";
  static constexpr const char* kTextStyle = "font-family:Microsoft Sans Serif; color:#000000;";

  // With the engine's user folders and the local time.
  CChatHistoryWriter();
  CChatHistoryWriter(UserFolder userFolder, Clock clock);

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }

  // The peer's history file of the owner; false when either name is empty
  // or refused, or the owner's folder cannot be had.
  bool GetHistoryPath(const std::string& owner, const std::string& peer, std::string& path) const;

  // Appends one text. `historyId` is the chat window's conversation number
  // for this peer: -1 takes the file's next one. False (and the reason in
  // the trace) when nothing was written: the writer is off, a name is
  // missing, or the file could not be written.
  bool Write(int32_t& historyId, const std::string& owner, const std::string& peer, const std::string& fromName,
             const std::string& toName, const std::string& text);

  // Reads a history file; false with the reason for a file that is missing
  // or cannot be parsed.
  static bool Read(const std::string& path, SChatHistoryFile& file, std::string* error = nullptr);
  // The file's text for `file` (header, `Log` and the messages).
  static std::string Format(const SChatHistoryFile& file);

 private:
  bool enabled_ = false;
  UserFolder userFolder_;
  Clock clock_;
};

}  // namespace Zorv::Views
