// The readers of the two kinds of document that list emergency proxies and
// further document links: a binary shared file (DropBox::Parser) and the
// text of a published online document (Google::Parser). Their items are
// scrambled (Descramble.h) with each reader's own key. A document that is
// not in the expected form simply yields nothing; a reader never reads
// outside the bytes it was given.
//
// Each reader is a process-wide object made on first use; it keeps no
// state between documents, so any thread may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Vtp::AddressRetriever::Parsers {

class CParser {
 public:
  virtual ~CParser() = default;
  // Appends the links and the proxy texts ("address:service") found.
  virtual void Parse(const uint8_t* data, size_t length, std::vector<std::string>& urls,
                     std::vector<std::string>& proxies) const = 0;
};

namespace DropBox {

inline constexpr const char* kKey = "p2v7x4m9q1s8k3w6j";
// A record's flag bit that makes it a proxy (otherwise a link).
inline constexpr uint8_t kFlagProxy = 0x10;

// The file: records, each a 3-byte big-endian payload length, a flag byte
// and the scrambled payload; its last 4 bytes (big-endian) are the offset
// of the first record.
class Parser final : public CParser {
 public:
  static const Parser& GetInstance();
  void Parse(const uint8_t* data, size_t length, std::vector<std::string>& urls,
             std::vector<std::string>& proxies) const override;
};

}  // namespace DropBox

namespace Google {

inline constexpr const char* kKey = "h3n8wq5zr1ktc6";

// The text holds items "#UR...!UR" (a link) and "#PR...!PR" (a proxy),
// each either "X" and the hex of the scrambled bytes, or plain text
// (backslashes, which the page's own escaping adds, removed).
class Parser final : public CParser {
 public:
  static const Parser& GetInstance();
  void Parse(const uint8_t* data, size_t length, std::vector<std::string>& urls,
             std::vector<std::string>& proxies) const override;
  // One item's content as text.
  static std::string Decode(const std::string& content);
};

}  // namespace Google

}  // namespace Vtp::AddressRetriever::Parsers
