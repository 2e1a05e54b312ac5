// The chat history viewer's page: a history written by the history writer
// gives what xsltproc gives for the same file and style sheet (headings in
// the user's language, peer texts escaped); broken and hostile files and
// style sheets give a reason and nothing they point at; the style sheet is
// written when missing, old or asked for; Delete removes the peer's file.
#include "ui/views/model/ChatHistoryViewer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/views/model/ChatHistoryWriter.h"

namespace Zorv::Views {
namespace {

// The stand-in settings and folders of a logged-on user "anna".
struct SViewerRig {
  // Declared before the viewer and the writer, so it is destroyed after them; the callbacks both
  // hold hand out its path.
  Platform::CTestTempFolder folder;
  // Starts one below kStyleSheetRevision (2), so the first showing counts the style sheet as old
  // and writes it without being forced.
  int32_t revision = 1;
  int revisionWrites = 0;
  std::map<uint32_t, std::string> translations;
  // The callbacks capture the rig's address, so a rig must stay where it was built: a copy's
  // viewer would still ask the first rig for its folder and translations.
  CChatHistoryViewer viewer{Services()};
  // Any user gets the same folder here, and it is the one the viewer gets for "anna"; that is how
  // the viewer finds what the writer wrote.
  CChatHistoryWriter writer{[this](const std::string&, std::string& path) {
                              path = folder.Path();
                              return true;
                            },
                            [] {
                              // A fixed clock keeps the page predictable. tm_year counts from 1900
                              // and tm_mon from 0, so 126 and 11 are December 2026 and the page
                              // must show 17-12-2026 and 14:05:09.
                              std::tm now{};
                              now.tm_year = 126;
                              now.tm_mon = 11;
                              now.tm_mday = 17;
                              now.tm_hour = 14;
                              now.tm_min = 5;
                              now.tm_sec = 9;
                              return now;
                            }};

  SChatHistoryServices Services() {
    SChatHistoryServices services;
    services.ownUserName = [] { return std::string("anna"); };
    services.userFolder = [this](const std::string& user, std::string& path) {
      if (user != "anna") return false;
      path = folder.Path();
      return true;
    };
    services.styleSheetRevision = [this] { return revision; };
    services.setStyleSheetRevision = [this](int32_t value) {
      revision = value;
      ++revisionWrites;
    };
    services.translatedString = [this](uint32_t id) {
      const auto found = translations.find(id);
      // An id without an entry gives an empty string, which the viewer answers with its English
      // heading; a test needs to list only the headings it wants translated.
      return found != translations.end() ? found->second : std::string();
    };
    return services;
  }
  std::string Path(const std::string& name) const { return Platform::JoinPath(folder.Path(), name); }
  std::string StyleSheet() const { return Path(CChatHistoryViewer::kStyleSheetFile); }
  // Puts the name in as it stands, so it matches the writer's path only for peer names that the
  // file name encoding leaves alone, such as "bert".
  std::string History(const std::string& peer) const { return Path("ChatHistory_" + peer + ".xml"); }
  // ASSERT_TRUE needs a function returning void and leaves only this helper; the calling test
  // records the failure and runs on.
  void Write(const std::string& name, const std::string& text) const {
    ASSERT_TRUE(Platform::WriteFileAtomically(Path(name), text, 0600));
  }
};

// The paths go to the shell in single quotes, so they must hold none themselves. Error output is
// dropped: a failed run shows up as missing text in the comparison, not as a message.
std::string Xsltproc(const std::string& styleSheet, const std::string& file) {
  std::string out;
  FILE* pipe = ::popen(("xsltproc --nonet '" + styleSheet + "' '" + file + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  // Appends by count, not as a C string, so a short last block comes out exact and a zero byte
  // would not cut the output.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The shell's exit status is 0 only when the program was found and ran, so a machine without it
// skips the comparison.
bool HaveXsltproc() { return std::system("xsltproc --version >/dev/null 2>&1") == 0; }

TEST(ChatHistoryViewer, ShowsTheConversationAsXsltprocDoesWithTranslatedHeadingsAndEscapedTexts) {
  if (!HaveXsltproc()) GTEST_SKIP() << "xsltproc is not installed (scripts/setup installs it)";
  SViewerRig rig;
  rig.translations = {{631, "Datum"}, {633, "Von <dem>"}, {635, "Nachricht"}};
  int32_t first = -1, second = -1;
  // SetEnabled returns nothing; the comma expression gives the assertion its true.
  ASSERT_TRUE((rig.writer.SetEnabled(true), true));
  // With no file yet the first text turns `first` from -1 into 1. The next call passes that 1 and
  // stays in the same conversation, while `second`, still -1, takes 2.
  ASSERT_TRUE(rig.writer.Write(first, "anna", "bert", "Anna", "Bert", "hello <b>bold</b> & <script>alert(1)</script>"));
  // Covers both ways out of ASCII: the umlaut fits Latin-1 and is stored as one byte, the euro
  // sign (U+20AC) does not and is stored as the numeric reference 8364. Both must come back as
  // UTF-8 on the page.
  ASSERT_TRUE(rig.writer.Write(first, "anna", "bert", "Bert", "Anna", "grüße \xE2\x82\xAC"));
  ASSERT_TRUE(rig.writer.Write(second, "anna", "bert", "Anna", "Bert", "second conversation"));

  const SChatHistoryPage page = rig.viewer.Show("bert");
  ASSERT_TRUE(page.shown) << page.reason;
  EXPECT_EQ(rig.viewer.Peer(), "bert");
  // Has to follow Show, which wrote the style sheet that xsltproc reads here; the rig starts with
  // none.
  EXPECT_EQ(page.html, Xsltproc(rig.StyleSheet(), rig.History("bert")));
  EXPECT_NE(page.html.find("<title>Message Log for bert</title>"), std::string::npos) << page.html;
  EXPECT_NE(page.html.find(">Datum<"), std::string::npos);
  // The heading passes through two documents: its angle brackets must survive as text in the style
  // sheet and be escaped again in the HTML.
  EXPECT_NE(page.html.find(">Von &lt;dem&gt;<"), std::string::npos);
  EXPECT_NE(page.html.find(">Nachricht<"), std::string::npos);
  EXPECT_NE(page.html.find(">Time<"), std::string::npos);  // no translation: English
  // The peer's markup is text on the page.
  EXPECT_EQ(page.html.find("<script>"), std::string::npos);
  EXPECT_EQ(page.html.find("<b>"), std::string::npos);
  EXPECT_NE(page.html.find("hello &lt;b&gt;bold&lt;/b&gt; &amp; &lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.html.find("grüße €"), std::string::npos);
  // Conversation 1 in the zebra stripe, 2 without; in number order.
  EXPECT_NE(page.html.find("<tr style=\"background-color:#e0edff\">"), std::string::npos);
  EXPECT_LT(page.html.find("hello"), page.html.find("second conversation"));
  EXPECT_NE(page.html.find("<td>17-12-2026</td>"), std::string::npos);
  EXPECT_NE(page.html.find("<td>14:05:09</td>"), std::string::npos);
  EXPECT_EQ(rig.revision, CChatHistoryViewer::kStyleSheetRevision);
}

// Each case plants a history and, where given, a style sheet, then expects the same outcome: not
// shown, the right reason, a page that still names the peer, and no trace of the files the input
// points at. A valid history must show again at the end, so that refusing everything would not
// pass.
TEST(ChatHistoryViewer, BrokenOrHostileFilesGiveTheirReasonAndNothingTheyPointAt) {
  SViewerRig rig;
  rig.Write("secret.txt", "SECRET-CONTENT");
  const std::string secret = rig.Path("secret.txt");
  constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
  // Ends inside the open Text element, so that a case can put an entity reference where the
  // message text belongs before closing the tags.
  const std::string message =
      "<Message Date=\"1\" Time=\"2\" HistoryID=\"1\"><From><User DisplayName=\"A\"/></From>"
      "<To><User DisplayName=\"B\"/></To><Text Style=\"\">";
  struct Case {
    const char* what;
    std::string history;  // the peer's file
    std::string styleSheet;  // replaces the written style sheet when not empty
    const char* reason;      // part of the reason shown
  };
  // Valid on its own, so in the style sheet cases only the style sheet can be the cause of the
  // failure.
  const std::string goodHistory = kHeader + std::string("<Log Username=\"bert\" LastHistoryID=\"1\">") + message +
                                  "hi</Text></Message></Log>";
  // "cut off" drops 20 of the 23 characters of the three closing tags and so ends inside the first
  // of them. "entity expansion" would yield just 8 times 10 characters, so it is the declaration
  // that is refused, not the size. "network entity" takes the header off the good history and puts
  // it back in front, since a document type declaration must come after the XML declaration.
  const Case cases[] = {
      {"not XML", "this is not a history", "", "cannot be shown"},
      {"cut off", goodHistory.substr(0, goodHistory.size() - 20), "", "cannot be shown"},
      {"no Log", std::string(kHeader) + "<Other/>", "", "no Log element"},
      {"external entity", std::string(kHeader) + "<!DOCTYPE Log [<!ENTITY x SYSTEM \"file://" + secret + "\">]>" +
                               "<Log Username=\"bert\">" + message + "&x;</Text></Message></Log>",
       "", "document type declaration"},
      {"entity expansion",
       std::string(kHeader) + "<!DOCTYPE Log [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
           "<Log Username=\"bert\">" + message + "&b;</Text></Message></Log>",
       "", "document type declaration"},
      {"network entity", std::string(kHeader) + "<!DOCTYPE Log SYSTEM \"http://127.0.0.1:9/history.dtd\">" + goodHistory.substr(std::string(kHeader).size()),
       "", "document type declaration"},
      {"style sheet reads a file", goodHistory,
       "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
       "<xsl:template match=\"/\"><p><xsl:value-of select=\"document('file://" + secret + "')\"/></p></xsl:template>"
       "</xsl:stylesheet>",
       "could not be applied"},
      {"style sheet writes a file", goodHistory,
       "<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
       "<xsl:template match=\"/\"><xsl:document href=\"" + rig.Path("written.html") + "\"><p/></xsl:document>"
       "</xsl:template></xsl:stylesheet>",
       "could not be applied"},
      {"style sheet imports a file", goodHistory,
       "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
       "<xsl:import href=\"file://" + rig.Path("other.xsl") + "\"/></xsl:stylesheet>",
       "cannot be used"},
      {"style sheet not XML", goodHistory, "<xsl:stylesheet", "not well-formed"},
  };
  // The imported file has to exist and be valid; otherwise the import case would fail for a
  // missing file and prove nothing about imports being refused.
  rig.Write("other.xsl",
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
            "<xsl:template match=\"/\">IMPORTED</xsl:template></xsl:stylesheet>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rig.Write("ChatHistory_bert.xml", c.history);
    // Forced, because the case before may have left its own style sheet under the current
    // revision, which an unforced call would keep.
    ASSERT_TRUE(rig.viewer.PrepareStyleSheet(true));
    // Planted after the preparation: the revision is now current and the file is there, so Show
    // uses this text instead of writing its own over it.
    if (!c.styleSheet.empty()) rig.Write(CChatHistoryViewer::kStyleSheetFile, c.styleSheet);
    const SChatHistoryPage page = rig.viewer.Show("bert");
    EXPECT_FALSE(page.shown);
    EXPECT_NE(page.reason.find(c.reason), std::string::npos) << page.reason;
    EXPECT_NE(page.html.find("bert"), std::string::npos) << page.html;
    EXPECT_EQ(page.html.find("SECRET-CONTENT"), std::string::npos);
    EXPECT_EQ(page.html.find("IMPORTED"), std::string::npos);
    // Only the case with xsl:document names this file; the check shows that the refusal came
    // before anything was written.
    EXPECT_FALSE(Platform::FileExists(rig.Path("written.html")));
  }
  // The written style sheet shows the same file again.
  rig.Write("ChatHistory_bert.xml", goodHistory);
  // The last case left a malformed style sheet of the current revision, so again only force
  // replaces it.
  ASSERT_TRUE(rig.viewer.PrepareStyleSheet(true));
  EXPECT_TRUE(rig.viewer.Show("bert").shown);
}

// Runs the conditions for writing the style sheet one by one on a single rig, then follows one
// history from missing through shown to deleted. The steps build on each other: the file that one
// leaves behind is the next one's starting point.
TEST(ChatHistoryViewer, WritesTheStyleSheetWhenMissingOldOrForcedAndDeletesTheHistory) {
  SViewerRig rig;
  struct Step {
    const char* what;
    int32_t revision;
    bool removeFirst, force, rewritten;
  };
  // The 2 stands for the current kStyleSheetRevision and the 1 for an older one; raising the
  // constant means raising these too.
  const Step steps[] = {
      {"first showing, old revision", 1, false, false, true},
      {"current revision, file there", 2, false, false, false},
      {"file deleted, current revision", 2, true, false, true},
      {"older revision again", 1, false, false, true},
      {"change of language", 2, false, true, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    rig.revision = step.revision;
    if (step.removeFirst) Platform::DeleteFile(rig.StyleSheet());
    // Replaces an existing style sheet with a marker, so that a rewrite can be told from a file
    // left alone. In the first and third steps there is no file, and reading it afterwards proves
    // that it was created.
    if (Platform::FileExists(rig.StyleSheet())) rig.Write(CChatHistoryViewer::kStyleSheetFile, "mark");
    ASSERT_TRUE(rig.viewer.PrepareStyleSheet(step.force));
    std::string text;
    ASSERT_TRUE(Platform::ReadWholeFile(rig.StyleSheet(), text));
    EXPECT_EQ(text != "mark", step.rewritten);
    // Holds for the untouched file as well, whose revision was 2 already; after a rewrite it shows
    // that the setter was called.
    EXPECT_EQ(rig.revision, CChatHistoryViewer::kStyleSheetRevision);
  }
  rig.translations[632] = "Zeit";
  // A new translation changes neither the revision nor the file's presence, so nothing but force
  // brings it into the style sheet.
  ASSERT_TRUE(rig.viewer.PrepareStyleSheet(true));
  std::string text;
  ASSERT_TRUE(Platform::ReadWholeFile(rig.StyleSheet(), text));
  EXPECT_NE(text.find(">Zeit<"), std::string::npos);
  EXPECT_EQ(text.find(">Time<"), std::string::npos);

  // No history yet, then one, then deleted.
  EXPECT_FALSE(rig.viewer.Show("bert").shown);
  EXPECT_NE(rig.viewer.Show("bert").reason.find("no message history for bert"), std::string::npos);
  EXPECT_FALSE(rig.viewer.DeleteHistory());
  rig.writer.SetEnabled(true);
  int32_t id = -1;
  ASSERT_TRUE(rig.writer.Write(id, "anna", "bert", "Anna", "Bert", "hi"));
  EXPECT_TRUE(rig.viewer.Show("bert").shown);
  // Takes no name: the peer is the one given to the last Show.
  EXPECT_TRUE(rig.viewer.DeleteHistory());
  EXPECT_FALSE(Platform::FileExists(rig.History("bert")));
  EXPECT_FALSE(rig.viewer.Refresh().shown);
  // A peer name that is no file name shows nothing of another file.
  EXPECT_FALSE(rig.viewer.Show("../bert").shown);
}

}  // namespace
}  // namespace Zorv::Views
