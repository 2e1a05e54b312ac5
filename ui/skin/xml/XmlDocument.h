// One parsed XML document and a walk over it, node by node, with a plain
// callback. The skinned dialogs read skin.xml through it in the letter case
// the skin's author wrote; other readers of small XML files may do the same.
//
//   CXmlDocument document;
//   if (!document.LoadXml(text)) ... document.GetLastError() says why
//   document.Walk(&state, &OnSkinEvent, flag);
//
// The walk is depth-first and pre-order from the root element: one node
// event per node (elements, text, CDATA, comments and processing
// instructions below the root), then the element's attribute events in
// document order, then its children; one end event closes the walk. Each
// event carries five texts:
//
//   kind               text 1              text 2        text 3            text 4          text 5
//   XmlWalkNode        parent's path       node name     parent's id       ""              ""
//   XmlWalkAttribute   element's own path  element name  parent's id       attribute name  attribute value
//   XmlWalkEnd         ""                  ""            ""                ""              ""
//
// A path joins the element names from the root down with a backslash
// ("skin\view\button"); the root's own path is its name and its parent path
// is empty. An element's id is the value of its attribute named "id" in any
// letter case (the last such attribute), empty without one; attribute events
// carry the parent's id, not the element's own. Text, CDATA and comment
// nodes are named "#text", "#cdata-section" and "#comment"; whitespace-only
// text between elements makes no node. Names and values are passed as the
// document holds them, entity references resolved.
//
// The text is UTF-8; a text with a UTF-16 or UTF-32 byte-order mark is
// converted, and one whose bytes are no valid UTF-8 is read as Windows-1252
// (a skin written for the old Windows program). Documents come from skin
// archives and folders, so what is loaded is bounded and plain: at most
// kMaxTextBytes, elements nested at most kMaxDepth deep, one root element,
// and no document type declaration (so no entity is ever defined, expanded
// or fetched). Anything else fails the load with a reason ("line 3,
// column 7: start-end tags mismatch").
//
// The skin manager keeps its copy of skin.xml folded to lower case (names,
// values and texts: ASCII letters only) and asks it XPath 1.0 questions:
//
//   document.LoadXml(text, EXmlLetterCase::kLower);
//   std::string color;
//   document.SelectAttribute("skin/view/button[@id=$id]", {{"id", "options"}}, "bkcolor", color);
//
// A value that comes from outside (an id out of the skin itself) goes in as
// a variable, never into the expression's text, so it cannot change what
// the expression selects; an expression that does not compile selects
// nothing and is traced.
//
// Owned and used by one thread at a time; the walk calls back on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace Zorv::Ui {

enum EXmlWalkEvent : int { XmlWalkNode = 0, XmlWalkAttribute = 1, XmlWalkEnd = 2 };

// user data, event kind, the five texts, and the flag byte given to Walk.
using XmlWalkCallback = void (*)(void* userData, int kind, std::string text1, std::string text2,
                                 std::string text3, std::string text4, std::string text5, uint8_t flag);

enum class EXmlLetterCase { kAsWritten, kLower };

// String variables of an XPath expression, by name without the '$'.
using XmlQueryVariables = std::map<std::string, std::string>;

class CXmlDocument {
 public:
  static constexpr size_t kMaxTextBytes = 16 * 1024 * 1024;
  static constexpr size_t kMaxDepth = 256;

  CXmlDocument();
  ~CXmlDocument();
  CXmlDocument(const CXmlDocument&) = delete;
  CXmlDocument& operator=(const CXmlDocument&) = delete;

  // A fresh, empty document in place of any held before.
  bool Create();
  void Release();

  // Create, then parse the text or the file. True only when the whole text
  // was accepted; else the document is left empty (a walk then sends only
  // the end event) and GetLastError says why.
  // With kLower every name, value and text of the document is folded to
  // lower case once it is parsed.
  bool LoadXml(std::string_view text, EXmlLetterCase letterCase = EXmlLetterCase::kAsWritten);
  bool LoadFile(const std::string& path);
  bool IsLoaded() const;

  // The attribute (name as the document holds it) of the first node that
  // the expression selects from the document node: false, `value`
  // untouched, when nothing is selected, the node has no such attribute or
  // the expression does not compile.
  bool SelectAttribute(std::string_view xpath, const XmlQueryVariables& variables, std::string_view attribute,
                       std::string& value) const;
  // The attribute of every selected node that has it, in document order,
  // appended to `values`; the number appended.
  size_t SelectAttributes(std::string_view xpath, const XmlQueryVariables& variables, std::string_view attribute,
                          std::vector<std::string>& values) const;

  // The walk described above. Without a created document it sends no event
  // at all and traces why.
  void Walk(void* userData, XmlWalkCallback callback, uint8_t flag);

  // Why the last load failed; empty after a successful one.
  const std::string& GetLastError() const { return lastError_; }

 private:
  bool Parse(std::string_view bytes);
  void FoldToLowerCase();
  bool CheckShape();
  bool Fail(const char* method, std::string reason);
  void WalkNode(const pugi::xml_node& node, const std::string& parentPath, const std::string& parentId,
                uint8_t flag);

  bool created_ = false;
  std::unique_ptr<pugi::xml_document> document_;
  XmlWalkCallback callback_ = nullptr;
  void* userData_ = nullptr;
  std::string lastError_;
};

}  // namespace Zorv::Ui
