/*
 * Encodes one SMS text as GSM septets or UCS-2 bytes and cuts the result into message parts.
 * SetSmsText converts the UTF-8 to UTF-16, picks one form for the whole text, and fills the byte
 * buffer together with a flag per byte that tells where characters begin. BreakDownParts then lays
 * views over that buffer, so it must run after the last byte is written. The length and capacity
 * queries read what these two left behind. TrimToLimit uses the same conversion and cost rules but
 * needs no object.
 */
#include "ui/views/model/EncodedSms.h"

#include <cmath>

#include "framework/trace/Trace.h"

namespace Zorv::Views {

namespace {

// The GSM 7-bit default alphabet by septet; 0 marks a septet whose
// character is not taken from a text (0x1B: see SingleSeptet).
constexpr char16_t kDefaultAlphabet[128] = {
    u'@',    u'\u00A3', u'$',     u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',  // 0x00
    u'\u00F2', u'\u00C7', u'\n',  u'\u00D8', u'\u00F8', u'\r',    u'\u00C5', u'\u00E5',  // 0x08
    u'\u0394', u'_',    u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',  // 0x10
    u'\u03A3', u'\u0398', u'\u039E', 0,      u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',  // 0x18
    u' ',    u'!',    u'"',    u'#',    u'\u00A4', u'%',    u'&',    u'\'',              // 0x20
    u'(',    u')',    u'*',    u'+',    u',',    u'-',    u'.',    u'/',                 // 0x28
    u'0',    u'1',    u'2',    u'3',    u'4',    u'5',    u'6',    u'7',                 // 0x30
    u'8',    u'9',    u':',    u';',    u'<',    u'=',    u'>',    u'?',                 // 0x38
    u'\u00A1', u'A',  u'B',    u'C',    u'D',    u'E',    u'F',    u'G',                 // 0x40
    u'H',    u'I',    u'J',    u'K',    u'L',    u'M',    u'N',    u'O',                 // 0x48
    u'P',    u'Q',    u'R',    u'S',    u'T',    u'U',    u'V',    u'W',                 // 0x50
    u'X',    u'Y',    u'Z',    u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',  // 0x58
    u'\u00BF', u'a',  u'b',    u'c',    u'd',    u'e',    u'f',    u'g',                 // 0x60
    u'h',    u'i',    u'j',    u'k',    u'l',    u'm',    u'n',    u'o',                 // 0x68
    u'p',    u'q',    u'r',    u's',    u't',    u'u',    u'v',    u'w',                 // 0x70
    u'x',    u'y',    u'z',    u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',  // 0x78
};

// Pairs a character with the septet that follows the escape.
struct SExtension {
  char16_t unit;
  uint8_t value;
};
// These values mean something only after the escape: "[" travels as 0x1B 0x3C, while 0x3C alone is
// "<" in the default alphabet.
constexpr SExtension kExtensions[] = {
    {u'^', 0x14}, {u'{', 0x28}, {u'}', 0x29}, {u'\\', 0x2F}, {u'[', 0x3C},
    {u'~', 0x3D}, {u']', 0x3E}, {u'|', 0x40}, {u'\u20AC', 0x65},
};

// The septet of a unit of the default alphabet; -1 when it has none.
int SingleSeptet(char16_t unit) {
  // The escape control itself passes as its own septet.
  if (unit == 0x1B) return 0x1B;
  // Without this line U+0000 would match the 0 that fills place 0x1B in the table and would be
  // sent as an escape.
  if (unit == 0) return -1;
  // The index found is the septet itself, so the order of the table is the encoding: "$" stands at
  // index 2 and is sent as 2.
  for (int septet = 0; septet < 128; ++septet) {
    if (kDefaultAlphabet[septet] == unit) return septet;
  }
  return -1;
}

// Gives -1 when the unit has no extension. SetSmsText stores the result as a byte, so it may ask
// only for units already known to have a place.
int ExtensionValue(char16_t unit) {
  for (const SExtension& e : kExtensions) {
    if (e.unit == unit) return e.value;
  }
  return -1;
}

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Each text's form: true when some unit has no GSM place.
bool NeedsUcs2(std::u16string_view wide) {
  // One unit without a place decides for the whole text. Both halves of a surrogate pair lack one,
  // so any character beyond U+FFFF leads to UCS-2.
  for (char16_t unit : wide) {
    if (CEncodedSms::SeptetsOf(unit) == 0) return true;
  }
  return false;
}

}  // namespace

CEncodedSms::CEncodedSms() { ZORV_TRACE("%s (%p)", "CEncodedSms::CEncodedSms", static_cast<void*>(this)); }

CEncodedSms::~CEncodedSms() { ZORV_TRACE("%s (%p)", "CEncodedSms::~CEncodedSms", static_cast<void*>(this)); }

int CEncodedSms::SeptetsOf(char16_t unit) {
  if (SingleSeptet(unit) >= 0) return 1;
  if (ExtensionValue(unit) >= 0) return 2;
  return 0;
}

std::u16string CEncodedSms::Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: a sequence of one to three bytes gives one unit, four bytes give two,
  // and a broken byte gives one.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    uint32_t code = 0;
    // Stays 0 for bytes that can't begin a character (0x80 to 0xC1 and 0xF5 upwards), which makes
    // the sequence bad below.
    size_t count = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
      code = lead;
      count = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1Fu;
      count = 2;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0Fu;
      count = 3;
      // The smallest code that needs three bytes. A lower result is an overlong form: E0 80 AF
      // decodes to 0x2F and is refused.
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07u;
      count = 4;
      minimum = 0x10000;
    }
    // The length test comes before the loop, so a sequence cut off by the end of the text is never
    // read past it.
    bool good = count != 0 && i + count <= text.size();
    for (size_t k = 1; good && k < count; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) {
        good = false;
      } else {
        // Each continuation byte adds six bits. For E2 82 AC the code goes 0x2, 0x82, 0x20AC, the
        // euro sign.
        code = (code << 6) | (next & 0x3Fu);
      }
    }
    if (good && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))) good = false;
    if (!good) {
      out.push_back(u'\uFFFD');
      ++i;  // one byte at a time: the next well-formed character survives
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      // For U+1F600 the rest is 0xF600: its upper bits 0x3D give 0xD83D and its lower ten bits
      // 0x200 give 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += count;
  }
  return out;
}

std::string CEncodedSms::Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Only a first guess, as one unit may need up to three bytes; the string grows when it has to.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // The reverse of the split in Utf8ToUtf16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      // UTF-8 has no form for half a pair, so a lone half becomes the replacement character.
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

void CEncodedSms::SetSmsText(std::string text) {
  ZORV_TRACE("%s (%p)", "CEncodedSms::SetSmsText", static_cast<void*>(this));
  ZORV_TRACE_SCOPE();
  // The conversion must read the text before the next line moves it away.
  wide_ = Utf8ToUtf16(text);
  text_ = std::move(text);
  // From here until BreakDownParts has run, the old parts no longer describe the buffer.
  buffer_.clear();
  starts_.clear();
  // Two bytes per unit is the most either form needs: an escape with its value, or one UCS-2 unit.
  buffer_.reserve(2 * wide_.size() + 2);
  unicode_ = NeedsUcs2(wide_);
  if (!unicode_) {
    for (char16_t unit : wide_) {
      const int single = SingleSeptet(unit);
      // starts_ gets exactly one entry for each byte of buffer_, because BreakDownParts uses the
      // same index for both.
      starts_.push_back(true);
      if (single >= 0) {
        buffer_.push_back(static_cast<uint8_t>(single));
      } else {
        buffer_.push_back(kEscape);
        // The value can't be -1 here, since NeedsUcs2 found a place for every unit.
        buffer_.push_back(static_cast<uint8_t>(ExtensionValue(unit)));
        starts_.push_back(false);
      }
    }
  } else {
    for (size_t i = 0; i < wide_.size(); ++i) {
      const char16_t unit = wide_[i];
      // Low byte first: U+0410 is stored as 0x10 0x04.
      buffer_.push_back(static_cast<uint8_t>(unit & 0xFF));
      buffer_.push_back(static_cast<uint8_t>(unit >> 8));
      // The low half of a pair travels with its high half.
      const bool pairTail = IsLowSurrogate(unit) && i > 0 && IsHighSurrogate(wide_[i - 1]);
      starts_.push_back(!pairTail);
      // The second byte of a unit never begins a character, so a cut can't fall between the two
      // bytes.
      starts_.push_back(false);
    }
  }
  encodedLength_ = static_cast<uint32_t>(buffer_.size());
  BreakDownParts();
}

void CEncodedSms::BreakDownParts() {
  ZORV_TRACE("%s (%p)", "CEncodedSms::BreakDownParts", static_cast<void*>(this));
  ZORV_TRACE_SCOPE();
  parts_.clear();
  const uint32_t single = unicode_ ? kUcs2SingleBytes : kGsmSingle;
  const uint32_t part = unicode_ ? kUcs2PartBytes : kGsmPart;
  const uint32_t length = encodedLength_;
  // An empty text also ends here, with one part of length 0, so a text that was set has at least
  // one part.
  if (length <= single) {
    parts_.push_back({buffer_.data(), length});
    return;
  }
  uint32_t begin = 0;
  while (begin < length) {
    // With 152 letters and a euro sign the cut at 153 falls on the extension value; it moves back
    // to 152 and the escape opens the next part. The lower bound begin + 1 keeps each part
    // non-empty, so the loop always advances.
    uint32_t end = std::min(begin + part, length);
    // Back to the start of the character the cut would split.
    while (end < length && end > begin + 1 && !starts_[end]) --end;
    parts_.push_back({buffer_.data() + begin, end - begin});
    begin = end;
  }
}

uint32_t CEncodedSms::GetLength() const { return unicode_ ? encodedLength_ / 2 : encodedLength_; }

uint32_t CEncodedSms::GetMaxLength() const {
  // Zero parts occur only before the first SetSmsText.
  const auto n = static_cast<uint32_t>(parts_.size());
  if (n == 0) return 0;
  if (unicode_) return n == 1 ? kUcs2SingleBytes / 2 : n * (kUcs2PartBytes / 2);
  // This is the nominal room, for example 3 * 153 = 459. Places lost when a cut moves back are not
  // taken off.
  return n == 1 ? kGsmSingle : n * kGsmPart;
}

std::string CEncodedSms::TrimToLimit(const std::string& text, uint32_t limit) {
  const std::u16string wide = Utf8ToUtf16(text);
  // The form is chosen from the whole text, even if the character that forces UCS-2 lies beyond
  // the limit and is cut off.
  const bool unicode = NeedsUcs2(wide);
  uint32_t used = 0;
  size_t keep = 0;
  while (keep < wide.size()) {
    size_t units = 1;
    if (IsHighSurrogate(wide[keep]) && keep + 1 < wide.size() && IsLowSurrogate(wide[keep + 1])) units = 2;
    const uint32_t cost = unicode ? static_cast<uint32_t>(units) : static_cast<uint32_t>(SeptetsOf(wide[keep]));
    // Stops at the first character that doesn't fit, even if a cheaper one follows: 611 letters
    // and a euro sign need 613, so a limit of 612 keeps the letters only.
    if (used + cost > limit) break;
    used += cost;
    keep += units;
  }
  // An uncut text is returned byte for byte. A cut one is converted back, so broken bytes in it
  // come out as U+FFFD.
  if (keep == wide.size()) return text;
  return Utf16ToUtf8(std::u16string_view(wide).substr(0, keep));
}

}  // namespace Zorv::Views
