/*
 * Turns XML bytes into a pugixml tree and answers from it, either by XPath or by a recursive walk
 * that calls back. Both loads first replace the held tree, then go through Parse, which settles
 * the encoding, parses and has CheckShape inspect the result. A refusal goes through Fail, which
 * stores the reason and empties the tree, so later queries find nothing. Folding to lower case
 * comes last, on the accepted tree. The walk recurses, and relies on the depth limit that
 * CheckShape has enforced.
 */
#include "ui/skin/xml/XmlDocument.h"

#include <pugixml.hpp>

#include <algorithm>
#include <utility>
#include <vector>

#include "framework/trace/Trace.h"
#include "framework/util/StringHelpers.h"
#include "framework/util/Win32ErrorName.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Ui {

namespace {

// What the parser keeps: comments and processing instructions become nodes
// as in a DOM; the fragment mode and the declaration nodes let CheckShape
// see what stands beside the root, which the plain mode drops silently.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_comments | pugi::parse_pi |
                                   pugi::parse_fragment | pugi::parse_doctype | pugi::parse_declaration;

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// A text in UTF-16 or UTF-32 (with its byte-order mark, or the zero byte
// that a "<" has among its first two in a wide encoding): the parser
// converts it itself.
bool IsWideText(std::string_view bytes) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero bytes of a literal. As a plain C string the UTF-32 mark would be
  // empty, and every text would start with it. FF FE also covers little-endian UTF-32, whose mark
  // begins with the same two bytes.
  if (StartsWith(bytes, "\xFE\xFF"sv) || StartsWith(bytes, "\xFF\xFE"sv) || StartsWith(bytes, "\0\0\xFE\xFF"sv)) {
    return true;
  }
  // Without a mark, "<" is 3C 00 or 00 3C in UTF-16. A zero further on, as in "<r>\0</r>", does
  // not count as wide; Parse refuses that text.
  return bytes.size() >= 4 && (bytes[0] == '\0' || bytes[1] == '\0');
}

std::string Position(std::string_view text, ptrdiff_t offset) {
  size_t line = 1;
  size_t column = 1;
  const size_t end = std::min(text.size(), static_cast<size_t>(offset < 0 ? 0 : offset));
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // UTF-8 continuation bytes (10xxxxxx) do not advance the column, so C3 A9 counts as one
      // character.
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string LowerDescription(const char* description) { return Zorv::Platform::ToLowerAscii(description); }

// pugixml gives text, CDATA and comment nodes an empty name, so the DOM names stand in for them.
// Other names point into the document and last only as long as the node keeps them.
const char* NodeName(const pugi::xml_node& node) {
  switch (node.type()) {
    case pugi::node_pcdata: return "#text";
    case pugi::node_cdata: return "#cdata-section";
    case pugi::node_comment: return "#comment";
    default: return node.name();
  }
}

}  // namespace

CXmlDocument::CXmlDocument() = default;

// Defined here, not in the header, because the unique_ptr needs the complete pugi::xml_document to
// delete it.
CXmlDocument::~CXmlDocument() { Release(); }

// An empty document counts as created: Walk then sends its end event, while IsLoaded is still
// false. The last error is left alone; the loads clear it themselves.
bool CXmlDocument::Create() {
  Release();
  document_ = std::make_unique<pugi::xml_document>();
  created_ = true;
  return true;
}

void CXmlDocument::Release() {
  document_.reset();
  created_ = false;
}

// Empties the tree but keeps the object and created_, so that a walk after a failed load still
// sends its end event. Returns false so that callers can return the call itself.
bool CXmlDocument::Fail(const char* method, std::string reason) {
  lastError_ = std::move(reason);
  ZORV_TRACE("CXmlDocument::%s - %s", method, lastError_.c_str());
  if (document_) document_->reset();
  return false;
}

bool CXmlDocument::LoadXml(std::string_view text, EXmlLetterCase letterCase) {
  if (!Create()) return false;
  lastError_.clear();
  // Checked after Create, so an oversized text also discards the document held before. Exactly
  // kMaxTextBytes is still accepted.
  if (text.size() > kMaxTextBytes) {
    return Fail("LoadXml", "the text holds " + std::to_string(text.size()) + " bytes, more than " +
                               std::to_string(kMaxTextBytes));
  }
  if (!Parse(text)) return false;
  if (letterCase == EXmlLetterCase::kLower) FoldToLowerCase();
  return true;
}

bool CXmlDocument::IsLoaded() const { return document_ && document_->document_element(); }

// After the parse, so that a text in UTF-16 is folded as characters, not
// as bytes.
void CXmlDocument::FoldToLowerCase() {
  auto fold = [](const char* text) { return Platform::ToLowerAscii(text); };
  pugi::xml_node node = document_->document_element();
  // Pre-order without recursion: down to the first child, else up until a node has a next sibling.
  // Climbing past the document node gives a null node, which ends the loop.
  while (node) {
    // Only elements and processing instructions carry a name here; text, CDATA and comments have
    // just a value. pugixml copies the characters, so the folded temporary may die with the
    // statement.
    if (node.type() == pugi::node_element || node.type() == pugi::node_pi) node.set_name(fold(node.name()).c_str());
    if (*node.value() != '\0') node.set_value(fold(node.value()).c_str());
    for (pugi::xml_attribute attribute : node.attributes()) {
      attribute.set_name(fold(attribute.name()).c_str());
      attribute.set_value(fold(attribute.value()).c_str());
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) node = node.parent();
    if (node) node = node.next_sibling();
  }
}

namespace {

// The compiled expression's node set, empty when it does not compile or
// selects no nodes (a number or text result).
pugi::xpath_node_set Select(const pugi::xml_document& document, std::string_view xpath,
                            const XmlQueryVariables& variables) {
  // The query refers to this set while it is evaluated, so the set is declared outside the try
  // block and outlives it. The variables must be bound before compiling: an expression that names
  // an unknown one does not compile.
  pugi::xpath_variable_set set;
  for (const auto& [name, value] : variables) set.set(name.c_str(), value.c_str());
  try {
    const pugi::xpath_query query(std::string(xpath).c_str(), &set);
    // Asked first because evaluate_node_set throws for another result type, such as the number
    // from "count(//button)".
    if (query.return_type() != pugi::xpath_type_node_set) return {};
    return query.evaluate_node_set(document);
  } catch (const pugi::xpath_exception& error) {
    ZORV_TRACE("CXmlDocument::Select - %s: %s", std::string(xpath).c_str(), error.what());
  } catch (const std::bad_alloc&) {
    ZORV_TRACE("CXmlDocument::Select - %s: out of memory", std::string(xpath).c_str());
  }
  return {};
}

}  // namespace

bool CXmlDocument::SelectAttribute(std::string_view xpath, const XmlQueryVariables& variables,
                                   std::string_view attribute, std::string& value) const {
  if (!IsLoaded()) return false;
  const pugi::xpath_node_set nodes = Select(*document_, xpath, variables);
  if (nodes.empty()) return false;
  // first() gives the first node in document order even from an unsorted set. If the expression
  // selects attributes, as "//@id" does, node() is empty and the lookup below finds nothing.
  const pugi::xml_node node = nodes.first().node();
  const pugi::xml_attribute found = node.attribute(std::string(attribute).c_str());
  if (!found) return false;
  value = found.value();
  return true;
}

size_t CXmlDocument::SelectAttributes(std::string_view xpath, const XmlQueryVariables& variables,
                                      std::string_view attribute, std::vector<std::string>& values) const {
  if (!IsLoaded()) return 0;
  size_t appended = 0;
  const std::string name(attribute);
  pugi::xpath_node_set nodes = Select(*document_, xpath, variables);
  // Evaluation does not promise document order, which the callers are told to expect.
  nodes.sort();
  for (const pugi::xpath_node& selected : nodes) {
    const pugi::xml_attribute found = selected.node().attribute(name.c_str());
    // Nodes without the attribute leave no gap, so positions in `values` need not match those of
    // the selected nodes.
    if (!found) continue;
    values.emplace_back(found.value());
    ++appended;
  }
  return appended;
}

bool CXmlDocument::LoadFile(const std::string& path) {
  if (!Create()) return false;
  lastError_.clear();
  std::string bytes;
  if (!Platform::ReadWholeFile(path, bytes, kMaxTextBytes)) {
    // Fetched at once, before another call can replace the thread's last error.
    const uint32_t error = Platform::GetLastError();
    if (error == Platform::kErrorFileTooLarge) {
      return Fail("LoadFile", path + " holds more than " + std::to_string(kMaxTextBytes) + " bytes");
    }
    return Fail("LoadFile", "cannot read " + path + ": " + Ng::GetWin32ErrorName(error));
  }
  return Parse(bytes);
}

// Wide texts go to pugixml as they are; others are brought to UTF-8 first. load_buffer works on
// its own copy, so neither `bytes` nor `utf8` has to outlive this call.
bool CXmlDocument::Parse(std::string_view bytes) {
  using namespace std::string_view_literals;
  pugi::xml_parse_result result;
  std::string utf8;
  if (IsWideText(bytes)) {
    result = document_->load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
  } else {
    // Removed so that the mark is not counted as a column in error positions.
    if (StartsWith(bytes, "\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
    if (bytes.find('\0') != std::string_view::npos) return Fail("Parse", "the text holds a zero byte");
    // With the encoding given, a declaration naming another one is not
    // followed: the bytes are what was checked here.
    utf8 = Ng::LegacyTextToUtf8(bytes);
    result = document_->load_buffer(utf8.data(), utf8.size(), kParseOptions, pugi::encoding_utf8);
  }
  if (!result) {
    // `utf8` stays empty for a wide text. The offset then belongs to pugixml's converted copy,
    // which is not at hand for counting lines, so the bare number is given.
    const std::string where =
        utf8.empty() ? "character " + std::to_string(result.offset) : Position(utf8, result.offset);
    return Fail("Parse", where + ": " + LowerDescription(result.description()));
  }
  return CheckShape();
}

// The parser is lenient where a DOM parser is not: it takes several root
// elements, text beside the root and documents nested without bound. The
// walk relies on one root and on a depth it can recurse through.
bool CXmlDocument::CheckShape() {
  size_t roots = 0;
  // Looks at the top level only. Line breaks around the root are no obstacle, since the parse
  // options drop whitespace-only text.
  for (const pugi::xml_node& node : document_->children()) {
    switch (node.type()) {
      case pugi::node_element: ++roots; break;
      case pugi::node_doctype: return Fail("Parse", "document type declarations are not accepted");
      case pugi::node_pcdata:
      case pugi::node_cdata: return Fail("Parse", "text outside the root element");
      default: break;
    }
  }
  if (roots == 0) return Fail("Parse", "no root element");
  if (roots > 1) return Fail("Parse", "more than one root element");

  // Depth first without recursion: the check must not be what overflows.
  size_t depth = 0;
  pugi::xml_node node = document_->document_element();
  while (node) {
    if (node.first_child()) {
      node = node.first_child();
      // With a limit of 256, the innermost of 256 nested elements is reached at depth 255 and
      // passes; a 257th brings the depth to 256 and fails.
      if (++depth >= kMaxDepth) {  // the root is the first level
        return Fail("Parse", "elements nested deeper than " + std::to_string(kMaxDepth) + " levels");
      }
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      // Climbing from depth 0 means leaving the root's level, so the node is cleared and both
      // loops end. The counter wraps around at that moment but is not read again.
      if (depth-- == 0) node = pugi::xml_node();
    }
    if (node) node = node.next_sibling();
  }
  return true;
}

// The callback and its user data are kept in members so that the recursion need not pass them
// along. The callback must not load or release this document, because the walk holds handles to
// its nodes.
void CXmlDocument::Walk(void* userData, XmlWalkCallback callback, uint8_t flag) {
  callback_ = callback;
  userData_ = userData;
  if (!created_ || !document_ || callback_ == nullptr) {
    ZORV_TRACE("CXmlDocument::Walk - Error getting XML document element");
    return;
  }
  const pugi::xml_node root = document_->document_element();
  if (root) WalkNode(root, std::string(), std::string(), flag);
  callback_(userData_, XmlWalkEnd, {}, {}, {}, {}, {}, flag);
}

// Recurses once per level, with the parent's path and id passed down. The node event goes out
// before the node's own path is built, since it carries the parent's.
void CXmlDocument::WalkNode(const pugi::xml_node& node, const std::string& parentPath, const std::string& parentId,
                            uint8_t flag) {
  if (!node) return;
  const std::string name = NodeName(node);
  callback_(userData_, XmlWalkNode, parentPath, name, parentId, {}, {}, flag);

  const pugi::xml_node_type type = node.type();
  // These nodes have neither attributes nor children. A processing instruction goes on, but both
  // loops below find nothing in it.
  if (type == pugi::node_pcdata || type == pugi::node_cdata || type == pugi::node_comment) return;
  const std::string path = parentPath.empty() ? name : parentPath + "\\" + name;

  // Local to this element and handed only to its children, so below an element without an id they
  // get an empty one.
  std::string id;
  for (const pugi::xml_attribute& attribute : node.attributes()) {
    if (Platform::EqualsNoCase(attribute.name(), "id")) id = attribute.value();
    callback_(userData_, XmlWalkAttribute, path, name, parentId, attribute.name(), attribute.value(), flag);
  }
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    WalkNode(child, path, id, flag);
  }
}

}  // namespace Zorv::Ui
