// Test support for the client-server messages: the written-down definitions
// of testdata/ClientServerMessages.def (read into a tree), the definition
// signatures they imply, and the bytes of a message in which every IE is
// present and every field holds a value of its own, built from the
// definitions alone.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/util/MD5Checksum.h"
#include "messaging/CodecTestSupport.h"
#include "platform/Text.h"
#include "support/testpaths/TestPaths.h"

namespace Zorv::Ng::Messaging::Test {

struct SDefNode {
  enum EKind { kMessage, kIE, kArray, kField };
  EKind kind = kField;
  std::string name;          // class, wire name, record name or field name
  std::string type;          // fields: "String", "Int", ... (the element type of a field array)
  bool fieldArray = false;
  bool secret = false;
  std::string messageClass;  // message fields
  std::vector<SDefNode> members;
};

struct SEnumDef {
  std::string type;
  bool named = true;    // false: no name function, bare numbers
  bool partial = false; // only the listed values are checked
  std::string unknown;  // the text of a value not listed ("%u" takes the value)
  std::vector<std::pair<int32_t, std::string>> texts;
};

struct SDefinitions {
  std::map<std::string, SDefNode> messages;
  std::vector<std::string> messageOrder;
  std::vector<SEnumDef> enums;
};

inline std::string DefinitionsPath() { return std::string(ZORV_SOURCE_DIR) + "/messaging/testdata/ClientServerMessages.def"; }

namespace _Private {

// Reads a double-quoted text with backslash escapes from `in` at `pos`.
inline std::string ReadQuoted(const std::string& line, size_t& pos) {
  pos = line.find('"', pos);
  if (pos == std::string::npos) throw std::runtime_error("expected a quoted text: " + line);
  std::string text;
  for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
    if (line[pos] == '\\' && pos + 1 < line.size()) ++pos;
    text += line[pos];
  }
  if (pos >= line.size()) throw std::runtime_error("unterminated text: " + line);
  ++pos;
  return text;
}

inline std::string FirstWord(const std::string& line, size_t& pos) {
  pos = line.find_first_not_of(' ');
  size_t end = line.find(' ', pos);
  if (end == std::string::npos) end = line.size();
  std::string word = line.substr(pos, end - pos);
  pos = end;
  return word;
}

inline std::string RestWord(const std::string& line, size_t pos) {
  size_t start = line.find_first_not_of(' ', pos);
  if (start == std::string::npos) return "";
  size_t end = line.find(' ', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace _Private

// Throws std::runtime_error on a line it cannot read.
inline SDefinitions LoadDefinitions(const std::string& path = DefinitionsPath()) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot open " + path);
  SDefinitions definitions;
  std::vector<SDefNode*> open;  // the message and the IEs being read
  SEnumDef* currentEnum = nullptr;
  std::string line;
  while (std::getline(file, line)) {
    if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] == '#') continue;
    size_t pos = 0;
    const std::string word = _Private::FirstWord(line, pos);
    if (word == "end") {
      if (currentEnum) {
        currentEnum = nullptr;
      } else if (!open.empty()) {
        open.pop_back();
      } else {
        throw std::runtime_error("unmatched end");
      }
    } else if (currentEnum) {
      const int32_t value = int32_t(std::stol(word));
      currentEnum->texts.emplace_back(value, _Private::ReadQuoted(line, pos));
    } else if (word == "message") {
      const std::string name = _Private::RestWord(line, pos);
      definitions.messageOrder.push_back(name);
      SDefNode& message = definitions.messages[name];
      message.kind = SDefNode::kMessage;
      message.name = name;
      open.push_back(&message);
    } else if (word == "enum") {
      SEnumDef& e = definitions.enums.emplace_back();
      e.type = _Private::RestWord(line, pos);
      const std::string rest = line.substr(line.find(e.type) + e.type.size());
      if (rest.find('"') != std::string::npos) {
        size_t textPos = 0;
        e.unknown = _Private::ReadQuoted(rest, textPos);
        e.partial = rest.find("partial", textPos) != std::string::npos;
      } else {
        e.named = false;
      }
      currentEnum = &e;
    } else if (word == "ie" || word == "array") {
      if (open.empty()) throw std::runtime_error("element outside a message: " + line);
      SDefNode node;
      node.kind = word == "ie" ? SDefNode::kIE : SDefNode::kArray;
      node.name = _Private::RestWord(line, pos);
      open.back()->members.push_back(node);
      open.push_back(&open.back()->members.back());
    } else {
      if (open.size() < 2) throw std::runtime_error("field outside an element: " + line);
      SDefNode field;
      field.type = word;
      if (word.rfind("Array<", 0) == 0) {
        field.fieldArray = true;
        field.type = word.substr(6, word.size() - 7);
      }
      field.name = _Private::ReadQuoted(line, pos);
      const std::string rest = _Private::RestWord(line, pos);
      if (rest == "secret") field.secret = true;
      if (field.type == "Message") field.messageClass = rest;
      open.back()->members.push_back(field);
    }
  }
  if (!open.empty() || currentEnum) throw std::runtime_error("definitions end inside a block");
  return definitions;
}

// ---- Definition signatures ----

inline std::string SignatureName(std::string name) {
  for (char& c : name) {
    if (c == '.' || c == '\'') c = 'x';
  }
  return name;
}

inline std::string ExpectedSignature(const SDefNode& node);

inline std::string ExpectedContentsSignature(const SDefNode& element) {
  std::string text = "m";
  for (const SDefNode& member : element.members) text += ExpectedSignature(member);
  return text + ".";
}

inline std::string ExpectedSignature(const SDefNode& node) {
  switch (node.kind) {
    case SDefNode::kField: {
      std::string namePart = node.name.empty() ? node.type : node.name;
      if (node.secret) namePart += " (secret)";
      return "f'" + SignatureName(namePart) + "','" + SignatureName(node.type) + "'.";
    }
    case SDefNode::kIE:
    case SDefNode::kArray:
      return Platform::Format("%s'%s',%llu,%s.", node.kind == SDefNode::kIE ? "I" : "A",
                              SignatureName(node.name).c_str(),
                              static_cast<unsigned long long>(Md5Hash64(node.name)),
                              ExpectedContentsSignature(node).c_str());
    case SDefNode::kMessage:
      break;
  }
  throw std::runtime_error("a message has no signature of its own");
}

// ---- A fully populated message, as bytes ----

// Every IE present, every nested IE present, every array with two records,
// every field array with two values and every field a value of its own
// (the n-th field gets values made from n). Flags hold true, except the
// success flags named "Success    ", which hold false so that the messages
// that blank a successful result's texts send them unchanged.
class CPopulatedMessageBuilder {
 public:
  explicit CPopulatedMessageBuilder(const SDefinitions& definitions) : definitions_(definitions) {}

  Bytes Build(const std::string& messageClass) {
    const SDefNode& message = Message(messageClass);
    Bytes bytes;
    for (const SDefNode& ie : message.members) Append(bytes, Record(ie.name.c_str(), Contents(ie)));
    return bytes;
  }

  // The texts given to the secret fields (strings, and 64-bit numbers as
  // decimal text), which a dump must not show.
  const std::vector<std::string>& SecretValues() const { return secretValues_; }

 private:
  const SDefNode& Message(const std::string& messageClass) const {
    auto found = definitions_.messages.find(messageClass);
    if (found == definitions_.messages.end()) throw std::runtime_error("no message " + messageClass);
    return found->second;
  }

  // The contents of an IE or of an IE array.
  Bytes Contents(const SDefNode& element) {
    if (element.kind == SDefNode::kArray) {
      Bytes bytes = Be32(2);
      for (int i = 0; i < 2; ++i) {
        const Bytes record = ElementContents(element);
        Append(bytes, Be32(uint32_t(record.size())));
        Append(bytes, record);
      }
      return bytes;
    }
    return ElementContents(element);
  }

  Bytes ElementContents(const SDefNode& element) {
    Bytes bytes{1};  // version
    for (const SDefNode& member : element.members) {
      if (member.kind == SDefNode::kField) {
        Append(bytes, Field(member));
      } else {
        const Bytes nested = Contents(member);
        bytes.push_back(1);
        Append(bytes, Be32(uint32_t(nested.size())));
        Append(bytes, nested);
      }
    }
    return bytes;
  }

  Bytes Field(const SDefNode& field) {
    if (!field.fieldArray) return Value(field);
    Bytes bytes = Be32(2);
    Append(bytes, Value(field));
    Append(bytes, Value(field));
    return bytes;
  }

  Bytes Value(const SDefNode& field) {
    const uint32_t n = ++fieldNumber_;
    const std::string& type = field.type;
    if (type == "String") {
      std::string text = Platform::Format("%s%u", field.secret ? "hidden" : "text", n);
      if (field.secret) secretValues_.push_back(text);
      return Str(text);
    }
    if (type == "Int") return Be32(uint32_t(-int32_t(n * 1000 + 7)));
    if (type == "UnsignedInt") return Be32(0x80000000u + n);
    if (type == "Int64") {
      const int64_t value = -int64_t(n) * 10000000000ll - 3;
      if (field.secret) secretValues_.push_back(Platform::Format("%lld", static_cast<long long>(value)));
      return Be64(uint64_t(value));
    }
    if (type == "UnsignedInt64") return Be64(0x8000000000000000ull + n);
    if (type == "Byte") return {uint8_t(0x80 + n % 100)};
    if (type == "Bool") return {uint8_t(field.name == "Success    " ? 0 : 1)};
    if (type == "Enum") return Be32(n);
    if (type == "Decimal") return Concat({Be64(n * 1000 + 5), Be32(3)});
    if (type == "IPAddress") return {10, uint8_t(n), 0, 1};
    if (type == "Binary") return Concat({Be32(3), {uint8_t(n), 0xAB, 0xCD}});
    if (type == "Date") return {0x07, uint8_t(0xD0 + n % 40), uint8_t(n % 12 + 1), uint8_t(n % 28 + 1)};
    if (type == "DateTime") {
      return {0x07, uint8_t(0xD0 + n % 40), uint8_t(n % 12 + 1), uint8_t(n % 28 + 1), uint8_t(n % 24),
              uint8_t(n % 60), 30};
    }
    if (type == "Message") {
      const Bytes nested = Build(field.messageClass);
      return Concat({Be32(uint32_t(nested.size())), nested});
    }
    throw std::runtime_error("unknown field type " + type);
  }

  const SDefinitions& definitions_;
  uint32_t fieldNumber_ = 0;
  std::vector<std::string> secretValues_;
};

}  // namespace Zorv::Ng::Messaging::Test
