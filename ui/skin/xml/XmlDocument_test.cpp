/*
 * Checks the XML document by turning each walk into a list of short strings and comparing it with
 * the expected list. Record is the callback that writes the strings into an SRecorder; WalkOf runs
 * it on a given document, and WalkOfText loads a text first. The tests cover event order, paths
 * and ids, encodings, the texts that must be refused with their exact reasons, the nesting limit,
 * and the states of a document before, after and without a load.
 */
#include "ui/skin/xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

// The events of a walk, one line each: "N parentPath|name|parentId",
// "A path|name|parentId|attribute=value" or "E"; every event's flag must be
// the one given to the walk.
struct SRecorder {
  std::vector<std::string> events;
  uint8_t expectedFlag = 0;
  // Stays false after the first wrong flag, so one check after the walk covers every event.
  bool flagsRight = true;
};

// Matches XmlWalkCallback; `userData` must point to an SRecorder. The texts an event kind should
// leave empty are checked here, because the recorded line does not show them.
void Record(void* userData, int kind, std::string text1, std::string text2, std::string text3, std::string text4,
            std::string text5, uint8_t flag) {
  auto* recorder = static_cast<SRecorder*>(userData);
  recorder->flagsRight = recorder->flagsRight && flag == recorder->expectedFlag;
  switch (kind) {
    case XmlWalkNode:
      EXPECT_TRUE(text4.empty() && text5.empty());
      recorder->events.push_back("N " + text1 + "|" + text2 + "|" + text3);
      break;
    case XmlWalkAttribute:
      recorder->events.push_back("A " + text1 + "|" + text2 + "|" + text3 + "|" + text4 + "=" + text5);
      break;
    case XmlWalkEnd:
      EXPECT_TRUE((text1 + text2 + text3 + text4 + text5).empty());
      recorder->events.push_back("E");
      break;
    default: ADD_FAILURE() << "unknown event " << kind;
  }
}

// The recorder lives on this stack frame, which is enough because Walk calls back only while it
// runs.
std::vector<std::string> WalkOf(CXmlDocument& document, uint8_t flag = 0) {
  SRecorder recorder;
  recorder.expectedFlag = flag;
  document.Walk(&recorder, &Record, flag);
  EXPECT_TRUE(recorder.flagsRight);
  return recorder.events;
}

std::vector<std::string> WalkOfText(const std::string& text) {
  CXmlDocument document;
  // Not fatal, because ASSERT cannot be used in a function that returns a value. After a failed
  // load the walk yields just "E", and the caller's comparison fails as well.
  EXPECT_TRUE(document.LoadXml(text)) << document.GetLastError();
  // A flag other than 0 shows that the byte given to Walk is really handed on.
  return WalkOf(document, 7);
}

using Events = std::vector<std::string>;

// The declaration and the whitespace between the tags must leave no events. The id is found as
// "id" and as "ID", but the attribute name is reported as written.
TEST(XmlDocumentTest, WalksASkinInDocumentOrderWithPathsAndIds) {
  const std::string skin =
      "<?xml version=\"1.0\"?>\n"
      "<Skin Version=\"2\">\n"
      "  <View id=\"Main\" Width=\"300\">\n"
      "    <Button ID=\"Close\" X=\"10\"/>\n"
      "    <Button id=\"Min\"/>\n"
      "  </View>\n"
      "</Skin>\n";
  // The parentheses keep the commas of the braced list from being read as further macro arguments.
  EXPECT_EQ(WalkOfText(skin), (Events{
                                  "N |Skin|",
                                  "A Skin|Skin||Version=2",
                                  "N Skin|View|",
                                  "A Skin\\View|View||id=Main",
                                  "A Skin\\View|View||Width=300",
                                  "N Skin\\View|Button|Main",
                                  "A Skin\\View\\Button|Button|Main|ID=Close",
                                  "A Skin\\View\\Button|Button|Main|X=10",
                                  "N Skin\\View|Button|Main",
                                  "A Skin\\View\\Button|Button|Main|id=Min",
                                  "E",
                              }));
}

// Each case pairs a small text with its full event list. In the first, both attributes of <e>
// carry "root", the id of its parent, while <c/> gets "x", although ID comes after another
// attribute.
TEST(XmlDocumentTest, IdsReachOnlyTheChildrenOfTheirElement) {
  struct Case {
    const char* name;
    const char* text;
    Events events;
  } cases[] = {
      {"attributes before the id carry the parent's id; children get the ID attribute's value",
       "<r id=\"root\"><e a=\"1\" ID=\"x\"><c/></e></r>",
       {"N |r|", "A r|r||id=root", "N r|e|root", "A r\\e|e|root|a=1", "A r\\e|e|root|ID=x", "N r\\e|c|x", "E"}},
      {"a later id attribute replaces an earlier one",
       "<r><e id=\"first\" Id=\"second\"><c/></e></r>",
       {"N |r|", "N r|e|", "A r\\e|e||id=first", "A r\\e|e||Id=second", "N r\\e|c|second", "E"}},
      {"a grandchild of an element without an id gets the empty id, not its grandparent's",
       "<r id=\"top\"><e><g/></e></r>",
       {"N |r|", "A r|r||id=top", "N r|e|top", "N r\\e|g|", "E"}},
      {"a root without children", "<r a=\"b\"/>", {"N |r|", "A r|r||a=b", "E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WalkOfText(c.text), c.events);
  }
}

// The comments before and after the root give no event, because the walk starts at the root
// element. Text events carry a name but no content, so "Hello & bye" does not appear. The text
// inside <e> has an empty parent id, since <e> has none.
TEST(XmlDocumentTest, TextCdataCommentsAndInstructionsAreNodesWithoutAttributesOrChildren) {
  EXPECT_EQ(WalkOfText("<!-- before --><r id=\"i\">\n  <e>Hello &amp; bye</e>\n  <![CDATA[<raw>]]><!-- note -->"
                       "<?tool run?>\n</r><!-- after -->"),
            (Events{"N |r|", "A r|r||id=i", "N r|e|i", "N r\\e|#text|", "N r|#cdata-section|i", "N r|#comment|i",
                    "N r|tool|i", "E"}));
}

// Five encodings of one document must give the same events, with the accented letter as C3 A9. In
// the last case the declared encoding must not disturb the result.
TEST(XmlDocumentTest, ReadsUtf16AndTheOldProgramsWindows1252AsUtf8) {
  const std::string utf8 = "<r n=\"caf\xC3\xA9\"/>";
  std::string utf16le = "\xFF\xFE";
  // Each ASCII character becomes its own byte followed by a zero, which is little-endian UTF-16.
  for (const char c : std::string("<r n=\"caf")) utf16le += std::string{c, '\0'};
  // The length is given because the literal contains zero bytes; without it the string would end
  // after E9.
  utf16le += std::string("\xE9\0\"\0/\0>\0", 8);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"UTF-8", utf8},
      {"UTF-8 with its byte-order mark", "\xEF\xBB\xBF" + utf8},
      {"UTF-16 with its byte-order mark", utf16le},
      {"Windows-1252", "<r n=\"caf\xE9\"/>"},
      {"Windows-1252 declared as Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r n=\"caf\xE9\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WalkOfText(c.text), (Events{"N |r|", "A r|r||n=caf\xC3\xA9", "E"}));
  }
}

// The expected reasons are exact, numbers included: the long text is 3 + 16777216 + 4 = 16777223
// bytes. The zero byte stands at index 3, beyond the two that mark a wide encoding, so it reaches
// the check for narrow texts.
TEST(XmlDocumentTest, RefusesMalformedAndHostileTextsWithAReason) {
  std::string deep;
  // Running up to and including kMaxDepth gives 257 nested elements, one more than is accepted.
  for (size_t i = 0; i <= CXmlDocument::kMaxDepth; ++i) deep += "<e>";
  for (size_t i = 0; i <= CXmlDocument::kMaxDepth; ++i) deep += "</e>";
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"unclosed element", "<skin>\n  <view>\n</skin>", "line 3, column 3: start-end tags mismatch"},
      {"empty text", "", "no root element"},
      {"declaration alone", "<?xml version=\"1.0\"?>", "no root element"},
      {"two roots", "<a/><b/>", "more than one root element"},
      {"text beside the root", "<a/>tail", "text outside the root element"},
      {"entities of a document type", "<!DOCTYPE r [<!ENTITY x \"xx\">]><r>&x;</r>",
       "document type declarations are not accepted"},
      {"external entity", "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><r/>",
       "document type declarations are not accepted"},
      {"zero byte", std::string("<r>\0</r>", 8), "the text holds a zero byte"},
      {"nested too deep", deep, "elements nested deeper than 256 levels"},
      {"too long", "<r>" + std::string(CXmlDocument::kMaxTextBytes, ' ') + "</r>",
       "the text holds 16777223 bytes, more than 16777216"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document for each case, so no error or tree is left over from the one before.
    CXmlDocument document;
    EXPECT_FALSE(document.LoadXml(c.text));
    EXPECT_EQ(document.GetLastError(), c.reason);
    // The failed document is empty: a walk reaches only its end.
    EXPECT_EQ(WalkOf(document), Events{"E"});
  }
}

// Counterpart of the "nested too deep" case: exactly 256 elements load, and the walk gives 256
// node events plus the end event, 257 in all.
TEST(XmlDocumentTest, NestingUpToTheLimitIsWalked) {
  std::string deep;
  for (size_t i = 0; i < CXmlDocument::kMaxDepth; ++i) deep += "<e>";
  for (size_t i = 0; i < CXmlDocument::kMaxDepth; ++i) deep += "</e>";
  EXPECT_EQ(WalkOfText(deep).size(), CXmlDocument::kMaxDepth + 1);
}

// Three states are told apart: never created and released both send nothing, while created but
// empty sends the end event alone.
TEST(XmlDocumentTest, AWalkWithoutADocumentSendsNothing) {
  CXmlDocument document;
  EXPECT_TRUE(WalkOf(document).empty());
  ASSERT_TRUE(document.LoadXml("<r/>"));
  document.Release();
  EXPECT_TRUE(WalkOf(document).empty());
  ASSERT_TRUE(document.Create());
  EXPECT_EQ(WalkOf(document), Events{"E"});
}

// One document object is used for all three loads, so the test also shows that a failed load
// discards what an earlier one had read.
TEST(XmlDocumentTest, LoadsFilesAndSaysWhyOneCannotBeRead) {
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "skin.xml", "<skin><view/></skin>"));
  CXmlDocument document;
  ASSERT_TRUE(document.LoadFile(folder / "skin.xml")) << document.GetLastError();
  EXPECT_EQ(WalkOf(document), (Events{"N |skin|", "N skin|view|", "E"}));

  EXPECT_FALSE(document.LoadFile(folder / "missing.xml"));
  EXPECT_EQ(document.GetLastError(), "cannot read " + (folder / "missing.xml") + ": ERROR_FILE_NOT_FOUND");
  // The skin loaded before is gone, not kept as a fallback.
  EXPECT_EQ(WalkOf(document), Events{"E"});

  // One byte over the limit, 16777217 in all. The content does not matter, because the file is
  // refused before it is parsed.
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "big.xml", std::string(CXmlDocument::kMaxTextBytes + 1, ' ')));
  EXPECT_FALSE(document.LoadFile(folder / "big.xml"));
  EXPECT_EQ(document.GetLastError(), (folder / "big.xml") + " holds more than 16777216 bytes");
}

}  // namespace
}  // namespace Zorv::Ui
