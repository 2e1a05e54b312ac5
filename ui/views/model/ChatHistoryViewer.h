// CChatHistoryViewer: what the chat history viewer shows for a peer, without
// a toolkit. The history files (CChatHistoryWriter) name the style sheet
// "chathistory.xsl" in their header; the viewer writes that style sheet
// into the user's folder from its built-in text (the column headings in the
// current language) and applies it to the peer's file with libxslt, so
// that what the viewer shows is what `xsltproc chathistory.xsl <file>`
// prints.
//
// The files come from disk and may be broken or hostile: they are parsed
// without network access, a document type declaration (and with it every
// entity of its own) is refused, and the transformation may neither read
// nor write files or fetch anything. A file that cannot be shown gives a
// page with the reason, never a crash. The texts the style sheet puts into
// the page are escaped by the HTML output; the window that shows the page
// runs no scripts and loads nothing beside it.
//
//   CChatHistoryViewer viewer(services);
//   SChatHistoryPage page = viewer.Show("bert");   // page.html, page.shown
//   ...
//   viewer.DeleteHistory();                         // the peer's file goes
//
// GUI thread (libxml2's error state is per thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Zorv::Views {

struct SChatHistoryServices {
  // The logged-on user; empty when none.
  std::function<std::string()> ownUserName;
  // A user's folder; false when it cannot be had.
  std::function<bool(const std::string& userName, std::string& folder)> userFolder;
  // The revision of the style sheet last written, and setting it (the
  // settings saved when it changed).
  std::function<int32_t()> styleSheetRevision;
  std::function<void(int32_t)> setStyleSheetRevision;
  // A string of the program's table in the current language.
  std::function<std::string(uint32_t id)> translatedString;
};

struct SChatHistoryPage {
  bool shown = false;  // the history itself, else a page with the reason
  std::string html;    // UTF-8
  std::string reason;  // why it is not shown (plain text)
};

class CChatHistoryViewer {
 public:
  static constexpr int32_t kStyleSheetRevision = 2;
  // The name the history files' header gives (file names are case-sensitive).
  static constexpr const char* kStyleSheetFile = "chathistory.xsl";
  // The headings' strings: Date, Time, From, To, Message.
  static constexpr uint32_t kHeadingStrings[] = {631, 632, 633, 634, 635};

  explicit CChatHistoryViewer(SChatHistoryServices services);

  const std::string& Peer() const { return peer_; }

  // The style sheet with the headings translated.
  static std::string StyleSheetText(const std::function<std::string(uint32_t id)>& translatedString);

  // Writes the style sheet into the user's folder when it is missing, of an
  // older revision, or `force` is set (after a change of language). False
  // (with the reason) when there is no user folder or it could not be
  // written; true otherwise.
  bool PrepareStyleSheet(bool force, std::string* error = nullptr);

  // The page for a peer's history (the peer is remembered for Refresh and
  // Delete).
  SChatHistoryPage Show(const std::string& peer);
  SChatHistoryPage Refresh() { return Show(peer_); }

  // Deletes the peer's history file; false when there is none or no user
  // folder.
  bool DeleteHistory();

  // The peer's history file of the logged-on user; false when there is none.
  bool HistoryPath(const std::string& peer, std::string& path) const;

  // Applies a style sheet file to an XML file as above; false with the
  // reason when either cannot be read, parsed or applied.
  static bool Transform(const std::string& xmlPath, const std::string& styleSheetPath, std::string& html,
                        std::string& error);

 private:
  SChatHistoryServices services_;
  std::string peer_;
};

}  // namespace Zorv::Views
