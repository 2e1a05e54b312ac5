// CEncodedSms: one SMS text in the form in which it travels to a mobile
// network, for the SMS pane's counters. The text (UTF-8) goes in the GSM
// 7-bit default alphabet when every character has a place there or in its
// extension table, else as UCS-2 (UTF-16 little-endian). The encoded bytes
// lie in one buffer, one byte per septet (not packed; an extension character
// is 0x1B and its value) or two per UTF-16 unit; the parts are views into
// it: one part up to 160 septets (140 bytes), else parts of at most 153
// septets (134 bytes), the room concatenated messages leave. A part never
// ends inside an extension character or a surrogate pair: such a part is
// one unit shorter. The object sends nothing and builds no header.
//
//   CEncodedSms sms;
//   sms.SetSmsText("Hello");          // GSM, length 5, one part, maximum 160
//   sms.Parts().size(); sms.GetLength(); sms.GetMaxLength(); sms.IsUnicode();
//
// Threads: one owner.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Zorv::Views {

class CEncodedSms {
 public:
  struct TMessagePart {
    const uint8_t* data = nullptr;  // into the object's buffer
    uint32_t length = 0;            // bytes
  };

  static constexpr uint32_t kGsmSingle = 160;
  static constexpr uint32_t kGsmPart = 153;
  static constexpr uint32_t kUcs2SingleBytes = 140;
  static constexpr uint32_t kUcs2PartBytes = 134;
  static constexpr uint8_t kEscape = 0x1B;

  CEncodedSms();
  ~CEncodedSms();
  CEncodedSms(const CEncodedSms&) = delete;
  CEncodedSms& operator=(const CEncodedSms&) = delete;

  // Replaces everything the object held. Broken UTF-8 reads as U+FFFD.
  void SetSmsText(std::string text);
  bool IsUnicode() const { return unicode_; }
  // Network characters: septets (an extension character counts 2), or
  // UTF-16 units.
  uint32_t GetLength() const;
  // What the current number of parts holds: GSM 160 for one part, else
  // 153 per part; UCS-2 70 for one, else 67 per part; 0 before any text.
  uint32_t GetMaxLength() const;
  // Valid until the next SetSmsText or the object's end.
  const std::vector<TMessagePart>& Parts() const { return parts_; }
  const std::u16string& WideText() const { return wide_; }

  // The text as UTF-16 units.
  static std::u16string Utf8ToUtf16(std::string_view text);
  static std::string Utf16ToUtf8(std::u16string_view text);
  // The septets of one UTF-16 unit in the GSM form: 1 or 2 (an extension
  // character), 0 when it has no place there.
  static int SeptetsOf(char16_t unit);
  // The longest beginning of `text` (UTF-8) whose length in network
  // characters (the text's form as a whole decides: septets or units) is at
  // most `limit`; a surrogate pair is never cut.
  static std::string TrimToLimit(const std::string& text, uint32_t limit);

 private:
  void BreakDownParts();

  std::vector<uint8_t> buffer_;
  // Per byte: a character begins there (a part may end before it).
  std::vector<bool> starts_;
  uint32_t encodedLength_ = 0;
  std::string text_;
  std::u16string wide_;
  bool unicode_ = false;
  std::vector<TMessagePart> parts_;
};

}  // namespace Zorv::Views
