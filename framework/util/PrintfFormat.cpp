/*
 * Walks a printf format once from left to right and records, in order, what printf would fetch
 * from its arguments. CParser keeps a cursor that its small steps move past flags, width,
 * precision, length and letter, and PrintfReadsExactly compares the resulting list with what the
 * caller passes. Doubtful input is not an error here: it becomes a kUnsupported entry, which makes
 * the comparison fail.
 */
#include "framework/util/PrintfFormat.h"

namespace Zorv::Ng {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// '0' belongs here, so "%08d" is the flag 0 followed by the width 8.
bool IsFlag(char c) {
  switch (c) {
    case '-':
    case '+':
    case ' ':
    case '#':
    case '0':
    case '\'':
    case 'I':  // the C library's flag for the locale's digits
      return true;
    default:
      return false;
  }
}

// h and hh share kShort because such arguments are promoted to int anyway; ll and the other 64-bit
// lengths share kLong in the same way.
enum class ELength { kNone, kShort, kLong, kLongDouble };

class CParser {
 public:
  // Keeps a view and a cursor that is not rewound: the format's characters must outlive the
  // parser, and one parser serves one Run.
  explicit CParser(std::string_view format) : format_(format) {}

  std::vector<SPrintfConversion> Run() {
    while (at_ < format_.size()) {
      if (format_[at_++] != '%') continue;
      // Just an immediate second '%' is the literal sign. "%5%" goes to Conversion and ends as
      // unsupported.
      if (Peek() == '%') {
        ++at_;
        continue;
      }
      Conversion();
    }
    return reads_;
  }

 private:
  // Returns a zero at the end, so the steps can look ahead without a bounds check of their own; a
  // zero byte inside the format looks the same to them.
  char Peek() const { return at_ < format_.size() ? format_[at_] : '\0'; }

  void Add(EPrintfArgument kind, char conversion) { reads_.push_back(SPrintfConversion{kind, conversion}); }

  void SkipDigits() {
    while (IsDigit(Peek())) ++at_;
  }

  // A numbered argument ("%2$s", "*1$") reads in an order of its own.
  bool NumberedArgument() {
    // Looks ahead with its own index and leaves at_ alone, so that the digits of "%20d" can still
    // be read as a width.
    size_t end = at_;
    while (end < format_.size() && IsDigit(format_[end])) ++end;
    return end > at_ && end < format_.size() && format_[end] == '$';
  }

  // A width or precision: digits, or '*' that reads an int.
  void Count() {
    if (Peek() != '*') {
      SkipDigits();
      return;
    }
    ++at_;
    if (NumberedArgument()) {
      SkipDigits();
      ++at_;
      // The entry takes the place of the int, so "%*2$d" yields an unsupported '$' and then the
      // int for 'd'.
      Add(EPrintfArgument::kUnsupported, '$');
      return;
    }
    Add(EPrintfArgument::kInt, '*');
  }

  ELength Length() {
    switch (Peek()) {
      case 'h':
        ++at_;
        if (Peek() == 'h') ++at_;
        return ELength::kShort;
      case 'l':
        ++at_;
        if (Peek() == 'l') ++at_;
        return ELength::kLong;
      case 'q':
      case 'j':
      case 'z':
      case 'Z':
      case 't':
        ++at_;
        return ELength::kLong;
      case 'L':
        ++at_;
        return ELength::kLongDouble;
      default:
        return ELength::kNone;
    }
  }

  // The steps follow printf's own order. A numbered argument is tested first, since its digits
  // would otherwise pass for a width.
  void Conversion() {
    if (NumberedArgument()) {
      SkipDigits();
      ++at_;
      Add(EPrintfArgument::kUnsupported, '$');
    }
    while (IsFlag(Peek())) ++at_;
    Count();
    if (Peek() == '.') {
      ++at_;
      Count();
    }
    const ELength length = Length();
    const char c = Peek();
    if (c == '\0') {
      Add(EPrintfArgument::kUnsupported, '\0');
      return;
    }
    ++at_;
    // With a length, as in "%lm", the letter falls through to KindOf and is unsupported.
    if (c == 'm' && length == ELength::kNone) return;  // the text of errno: reads nothing
    Add(KindOf(c, length), c);
  }

  static EPrintfArgument KindOf(char c, ELength length) {
    switch (c) {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        // The C library reads "%Ld" as "%lld".
        return length == ELength::kLong || length == ELength::kLongDouble ? EPrintfArgument::kLong
                                                                            : EPrintfArgument::kInt;
      case 'c':
        return length == ELength::kLong ? EPrintfArgument::kUnsupported : EPrintfArgument::kInt;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        return length == ELength::kLongDouble ? EPrintfArgument::kLongDouble : EPrintfArgument::kDouble;
      case 's':
        return length == ELength::kLong ? EPrintfArgument::kUnsupported : EPrintfArgument::kString;
      case 'p':
        return EPrintfArgument::kPointer;
      default:  // %n writes; %C, %S are wide; anything else is no conversion
        return EPrintfArgument::kUnsupported;
    }
  }

  std::string_view format_;
  size_t at_ = 0;
  std::vector<SPrintfConversion> reads_;
};

}  // namespace

std::vector<SPrintfConversion> PrintfConversions(std::string_view format) { return CParser(format).Run(); }

// `passed` must hold `count` entries; with a count of 0 it is not touched and may be null.
bool PrintfReadsExactly(std::string_view format, const EPrintfArgument* passed, size_t count) {
  const std::vector<SPrintfConversion> reads = PrintfConversions(format);
  // Comes before the loop, as it keeps reads[i] within bounds.
  if (reads.size() != count) return false;
  for (size_t i = 0; i < count; ++i) {
    const EPrintfArgument wanted = reads[i].kind;
    // Tested ahead of equality, so that kUnsupported on both sides is still a refusal.
    if (wanted == EPrintfArgument::kUnsupported) return false;
    if (wanted == passed[i]) continue;
    // The exception runs one way: "%s" for a plain pointer is refused, since printf would read
    // characters through it.
    if (wanted == EPrintfArgument::kPointer && passed[i] == EPrintfArgument::kString) continue;
    return false;
  }
  return true;
}

}  // namespace Zorv::Ng
