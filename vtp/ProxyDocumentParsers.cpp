/*
 * Pulls links and proxy texts out of two document formats and appends them to the caller's lists
 * in document order. The binary reader starts at the offset given by the last four bytes and steps
 * from record to record until one does not fit. The text reader goes through the bytes once,
 * waiting first for a start marker, then for the end marker of the same kind, and decodes what
 * lies between. Input that breaks off early ends the reading but keeps what was already found.
 */
#include "vtp/ProxyDocumentParsers.h"

#include <array>

#include "framework/trace/Trace.h"
#include "vtp/Descramble.h"

namespace Vtp::AddressRetriever::Parsers {

namespace DropBox {

namespace {

uint32_t BigEndian(const uint8_t* bytes, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

const Parser& Parser::GetInstance() {
  static const Parser parser;
  return parser;
}

void Parser::Parse(const uint8_t* data, size_t length, std::vector<std::string>& urls,
                   std::vector<std::string>& proxies) const {
  if (data == nullptr || length <= 8) return;
  const uint64_t end = length - 4;  // the trailer starts here
  uint64_t offset = BigEndian(data + end, 4);
  while (offset < end) {
    // The offset can be as high as end - 1; the header then runs into the trailer, whose four
    // bytes keep the read inside data.
    const uint8_t* header = data + offset;
    const uint64_t payloadLength = BigEndian(header, 3);
    const uint8_t flags = header[3];
    if (payloadLength == 0 || offset + payloadLength >= end) break;
    const std::string text = DescrambleText(kKey, header + 4, payloadLength);
    ZORV_TRACE("sResult=%s", text.c_str());
    // Only this bit counts: flags of 0x11 make a proxy, 0x01 a link.
    if (flags & kFlagProxy) {
      ZORV_TRACE("Found proxy: %s", text.c_str());
      proxies.push_back(text);
    } else {
      ZORV_TRACE("Found URL: %s", text.c_str());
      urls.push_back(text);
    }
    offset += payloadLength + 4;
  }
}

}  // namespace DropBox

namespace Google {

namespace {

// A running comparison with one marker: a byte that breaks a partial
// match starts the comparison again at that byte.
class CMarker {
 public:
  explicit CMarker(const char* text) : text_(text) {}
  // True when the byte completes the marker.
  bool Feed(uint8_t byte) {
    // On ##PR the second # breaks a match of one character, then counts as a new first one, so the
    // marker still completes. Going back to the start is enough because the first character of
    // these markers does not occur again in them.
    if (byte != static_cast<uint8_t>(text_[matched_])) matched_ = 0;
    if (byte == static_cast<uint8_t>(text_[matched_])) ++matched_;
    if (text_[matched_] != '\0') return false;
    matched_ = 0;
    return true;
  }
  void Reset() { matched_ = 0; }
  size_t Length() const { return std::char_traits<char>::length(text_); }

 private:
  const char* text_;
  size_t matched_ = 0;
};

struct SItemKind {
  CMarker start;
  CMarker end;
  bool proxy;
};

}  // namespace

const Parser& Parser::GetInstance() {
  static const Parser parser;
  return parser;
}

std::string Parser::Decode(const std::string& content) {
  // The count after the X must be even, so that i + 1 below stays inside the content: X12 is read
  // as hex, X123 as plain text.
  if (content.size() >= 2 && content[0] == 'X' && (content.size() - 1) % 2 == 0) {
    std::vector<uint8_t> bytes;
    bytes.reserve((content.size() - 1) / 2);
    for (size_t i = 1; i < content.size(); i += 2) {
      const int high = HexValue(content[i]), low = HexValue(content[i + 1]);
      // The document's own rule: a pair that is not hex stands for 0.
      bytes.push_back(high < 0 || low < 0 ? 0 : static_cast<uint8_t>(high * 16 + low));
    }
    return DescrambleText(kKey, bytes);
  }
  // A content is a text: it ends at a zero byte.
  std::string text;
  for (char c : content) {
    if (c == '\0') break;
    if (c != '\\') text += c;
  }
  return text;
}

void Parser::Parse(const uint8_t* data, size_t length, std::vector<std::string>& urls,
                   std::vector<std::string>& proxies) const {
  if (data == nullptr) return;
  std::array<SItemKind, 2> kinds{{{CMarker("#UR"), CMarker("!UR"), false}, {CMarker("#PR"), CMarker("!PR"), true}}};
  SItemKind* open = nullptr;
  size_t contentStart = 0;
  for (size_t i = 0; i < length; ++i) {
    if (open == nullptr) {
      for (SItemKind& kind : kinds) {
        // Feed comes first in the condition so that both start markers see the byte, even when one
        // has just completed.
        if (kind.start.Feed(data[i]) && open == nullptr) {
          open = &kind;
          contentStart = i + 1;
        }
      }
      continue;
    }
    if (!open->end.Feed(data[i])) continue;
    // For #PRab!PR the content starts at 3 and the marker completes at i = 7: 7 + 1 - 3 gives 5,
    // the index of the "!".
    const size_t contentEnd = i + 1 - open->end.Length();
    const std::string content(reinterpret_cast<const char*>(data) + contentStart, contentEnd - contentStart);
    ZORV_TRACE("Found: %p: [%p]%s[%p]", static_cast<const void*>(data), static_cast<const void*>(data + contentStart),
               content.c_str(), static_cast<const void*>(data + contentEnd));
    const std::string text = Decode(content);
    ZORV_TRACE("sResult=%s", text.c_str());
    if (!text.empty()) (open->proxy ? proxies : urls).push_back(text);
    for (SItemKind& kind : kinds) {
      kind.start.Reset();
      kind.end.Reset();
    }
    open = nullptr;
  }
}

}  // namespace Google

}  // namespace Vtp::AddressRetriever::Parsers
