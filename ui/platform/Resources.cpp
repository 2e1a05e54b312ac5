/*
 * Turns resource text into dialog, menu and string templates that are looked up by id. LoadFolder
 * hands each file to LoadFile, which passes its bytes to Load; Load runs a CParser, which pulls
 * tokens one at a time from its CLexer. The parser fills a local SParsed and consults the existing
 * set just to refuse ids already taken, so Load can merge the result on success or drop it whole
 * on failure. A failed parsing step returns false up the call chain, and the first message, with
 * file name and line, ends up in errors_.
 */
#include "ui/platform/Resources.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include "framework/trace/Trace.h"
#include "platform/Text.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Ui {
namespace {

constexpr size_t kMaxFileBytes = 1 << 20;
constexpr size_t kMaxTextBytes = 4096;
constexpr size_t kMaxControls = 1024;
// Bounds the recursion of MenuItems, which calls itself for each nested popup. The messages in
// CParser spell this limit, kMaxControls and kMaxMenuItems as digits, so change them together.
constexpr int kMaxMenuDepth = 8;
constexpr size_t kMaxMenuItems = 4096;
constexpr int64_t kMaxId = 65535;
// Positions may run from -32767 to 32767; widths and heights start at 0.
constexpr int64_t kMaxCoordinate = 32767;

// One style word and the bits it adds. The bits may be 0, as for "left" and "popup", which are
// accepted but change nothing.
struct SKeyword {
  const char* word;
  uint32_t bits;
};

constexpr SKeyword kGeneralStyles[] = {
    {"hidden", kStyleHidden},   {"disabled", kStyleDisabled},     {"tabstop", kStyleTabStop},
    {"group", kStyleGroup},     {"border", kStyleBorder},         {"vscroll", kStyleVScroll},
    {"hscroll", kStyleHScroll}, {"clientedge", kStyleClientEdge},
};
constexpr SKeyword kButtonStyles[] = {
    {"default", kButtonDefault},   {"checkbox", kButtonCheckBox}, {"radio", kButtonRadio},
    {"groupbox", kButtonGroupBox}, {"flat", kButtonFlat},         {"multiline", kButtonMultiLine},
};
constexpr SKeyword kStaticStyles[] = {
    {"left", 0},
    {"center", kStaticCenter},
    {"right", kStaticRight},
    {"noprefix", kStaticNoPrefix},
    {"notify", kStaticNotify},
    {"centerimage", kStaticCenterImage},
    {"sunken", kStaticSunken},
};
constexpr SKeyword kEditStyles[] = {
    {"multiline", kEditMultiLine},   {"readonly", kEditReadOnly},       {"password", kEditPassword},
    {"number", kEditNumber},         {"autohscroll", kEditAutoHScroll}, {"autovscroll", kEditAutoVScroll},
    {"wantreturn", kEditWantReturn}, {"center", kEditCenter},           {"right", kEditRight},
};
constexpr SKeyword kComboStyles[] = {
    {"dropdown", kComboDropDown}, {"dropdownlist", kComboDropDownList}, {"sort", kComboSort}};
constexpr SKeyword kListBoxStyles[] = {
    {"sort", kListBoxSort}, {"notify", kListBoxNotify}, {"multiselect", kListBoxMultiSelect}};
constexpr SKeyword kListViewStyles[] = {
    {"report", kListViewReport},
    {"singlesel", kListViewSingleSelect},
    {"showselalways", kListViewShowSelectionAlways},
    {"sortascending", kListViewSortAscending},
    {"nocolumnheader", kListViewNoColumnHeader},
};
constexpr SKeyword kRangeStyles[] = {{"vertical", kRangeVertical}, {"smooth", kRangeSmooth}};
constexpr SKeyword kScrollBarStyles[] = {{"vertical", kRangeVertical}, {"asksparent", kScrollBarAsksParent}};
constexpr SKeyword kDialogStyles[] = {
    {"child", kDialogChild},
    {"popup", 0},
    {"caption", kDialogCaption},
    {"sysmenu", kDialogSysMenu},
    {"modalframe", kDialogModalFrame},
    {"thickframe", kDialogThickFrame},
    {"minimizebox", kDialogMinimizeBox},
    {"maximizebox", kDialogMaximizeBox},
    {"center", kDialogCenter},
    {"toolwindow", kDialogToolWindow},
    {"visible", kDialogVisible},
};

// Exact, case-sensitive search. The optional keeps a known word without bits ("left" gives 0)
// apart from an unknown one (nullopt), so callers must test the optional and not its value.
template <size_t N>
std::optional<uint32_t> Lookup(const SKeyword (&table)[N], const std::string& word) {
  for (const SKeyword& keyword : table) {
    if (word == keyword.word) return keyword.bits;
  }
  return std::nullopt;
}

// Lowers A to Z alone and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// General words are tried first, then the table of the class, so the same word can mean different
// bits: "center" gives kStaticCenter for Static and kEditCenter for Edit. The class name is folded
// and the style word is not: "BUTTON" works like "Button", but "Radio" is unknown.
std::optional<uint32_t> ControlStyle(const std::string& className, const std::string& word) {
  if (auto bits = Lookup(kGeneralStyles, word)) return bits;
  const std::string folded = Folded(className);
  if (folded == "button") return Lookup(kButtonStyles, word);
  if (folded == "static") return Lookup(kStaticStyles, word);
  if (folded == "edit") return Lookup(kEditStyles, word);
  if (folded == "combobox") return Lookup(kComboStyles, word);
  if (folded == "listbox") return Lookup(kListBoxStyles, word);
  if (folded == "syslistview32") return Lookup(kListViewStyles, word);
  if (folded == "msctls_trackbar32" || folded == "msctls_progress32") return Lookup(kRangeStyles, word);
  if (folded == "scrollbar") return Lookup(kScrollBarStyles, word);
  return std::nullopt;
}

// Decodes each sequence to its code point instead of just checking the byte pattern, because
// overlong forms and surrogates have a valid pattern too. Empty text is valid.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    // The smallest code point that needs this many bytes; a lower result means an overlong form.
    // For example, C0 80 decodes to 0, below 0x80, and is refused.
    uint32_t least = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      least = 0x10000;
    } else {
      // A continuation byte (0x80 to 0xBF) without a lead byte, or 0xF8 and above.
      return false;
    }
    // The sequence needs extra + 1 bytes from i on. This check keeps text[i + k] below within the
    // view.
    if (text.size() - i <= extra) return false;
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra
    // bytes. C3 A9 gives 3 here, then (3 << 6) | 0x29 = 0xE9.
    uint32_t code = c & (0x3Fu >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// For words and quoted texts the content is in text, for numbers in number. A default token is the
// end of the file, which Next relies on when no input is left.
struct SToken {
  enum class EKind { kWord, kNumber, kText, kEndOfLine, kEndOfFile };
  EKind kind = EKind::kEndOfFile;
  std::string text;
  int64_t number = 0;
  int line = 1;
};

std::string Describe(const SToken& token) {
  switch (token.kind) {
    case SToken::EKind::kWord:
      return "'" + token.text + "'";
    case SToken::EKind::kNumber:
      return std::to_string(token.number);
    case SToken::EKind::kText:
      return "\"" + (token.text.size() > 24 ? token.text.substr(0, 24) + "..." : token.text) + "\"";
    case SToken::EKind::kEndOfLine:
      return "the end of the line";
    case SToken::EKind::kEndOfFile:
      break;
  }
  return "the end of the file";
}

// Splits the text into tokens without copying it, so the viewed text must outlive the lexer. Line
// ends are tokens of their own because a statement ends with its line. Once the input is used up,
// each further call gives kEndOfFile again.
class CLexer {
 public:
  explicit CLexer(std::string_view text) : text_(text) {}

  // False with a message on a character that starts no token.
  bool Next(SToken& token, std::string& error) {
    SkipBlanksAndComments();
    // Reset and given its line before anything is read, so that CParser::Fail can name the right
    // line even when reading the token fails.
    token = SToken{};
    token.line = line_;
    if (pos_ >= text_.size()) return true;
    const char c = text_[pos_];
    if (c == '\n') {
      ++pos_;
      // The token already holds the old number, so an error found at the end of a line names that
      // line and not the next.
      ++line_;
      token.kind = SToken::EKind::kEndOfLine;
      return true;
    }
    if (c == '"') return ReadText(token, error);
    if (c == '-' || IsDigit(c)) return ReadNumber(token, error);
    if (IsWordStart(c)) {
      const size_t start = pos_;
      while (pos_ < text_.size() && IsWordPart(text_[pos_])) ++pos_;
      token.kind = SToken::EKind::kWord;
      token.text = std::string(text_.substr(start, pos_ - start));
      return true;
    }
    error = Platform::Format("unexpected character '%c'", c);
    return false;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
  static bool IsWordPart(char c) { return IsWordStart(c) || IsDigit(c); }

  // A comment stops before its '\n', so a statement followed by a comment still gets its
  // end-of-line token. A '#' inside quotes never gets here, since ReadText consumes it.
  void SkipBlanksAndComments() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        break;
      }
    }
  }

  // Reads decimal or 0x hexadecimal with an optional minus: "-0x1F" gives -(1 * 16 + 15) = -31.
  bool ReadNumber(SToken& token, std::string& error) {
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    int base = 10;
    if (pos_ + 1 < text_.size() && text_[pos_] == '0' && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
      base = 16;
      pos_ += 2;
    }
    int64_t value = 0;
    size_t digits = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      int digit = -1;
      if (IsDigit(c)) digit = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) break;
      value = value * base + digit;
      // Checked after each digit: value was at most INT32_MAX before the step, so value * 16 + 15
      // still fits in int64_t. The lowest number that can be read is -INT32_MAX.
      if (value > INT32_MAX) {
        error = "number out of range";
        return false;
      }
      ++digits;
      ++pos_;
    }
    // Refuses a lone "-" or "0x", and a number that runs into a word: "12ab" is an error, not 12
    // followed by the word ab.
    if (digits == 0 || (pos_ < text_.size() && IsWordPart(text_[pos_]))) {
      error = "malformed number";
      return false;
    }
    token.kind = SToken::EKind::kNumber;
    token.number = negative ? -value : value;
    return true;
  }

  // Reads up to the closing quote and resolves the escapes. A text can't span lines: a raw line
  // break counts as a missing quote, and the \n escape puts one into the text.
  bool ReadText(SToken& token, std::string& error) {
    ++pos_;  // the opening quote
    std::string text;
    while (true) {
      if (pos_ >= text_.size() || text_[pos_] == '\n') {
        error = "text without its closing quote";
        return false;
      }
      char c = text_[pos_++];
      if (c == '"') break;
      if (c == '\\') {
        if (pos_ >= text_.size()) {
          error = "text without its closing quote";
          return false;
        }
        const char escaped = text_[pos_++];
        switch (escaped) {
          case '"':
          case '\\':
            c = escaped;
            break;
          case 'n':
            c = '\n';
            break;
          case 'r':
            c = '\r';
            break;
          case 't':
            c = '\t';
            break;
          default:
            error = Platform::Format("unknown escape '\\%c' in a text", escaped);
            return false;
        }
      }
      text += c;
      // Counts bytes after the escapes are resolved, so \n counts as one. Testing inside the loop
      // stops an overlong text early instead of collecting it first.
      if (text.size() > kMaxTextBytes) {
        error = Platform::Format("text longer than %zu bytes", kMaxTextBytes);
        return false;
      }
    }
    if (!IsValidUtf8(text)) {
      error = "text that is not UTF-8";
      return false;
    }
    token.kind = SToken::EKind::kText;
    token.text = std::move(text);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

// What one file defines, added to the set only when the whole file read.
struct SParsed {
  std::map<int, SDialogTemplate> dialogs;
  std::map<int, SMenuTemplate> menus;
  std::map<int, std::string> strings;
};

// Recursive descent with one token of lookahead. Each parsing method starts with token_ on its
// first token and, on success, leaves it on the first token after what it read. An object parses
// one text, since error_ and the lexer's position are not reset; the text and the set must outlive
// it.
class CParser {
 public:
  CParser(const std::string& name, std::string_view text, const CResourceSet& set)
      : name_(name), lexer_(text), set_(set) {}

  bool Parse(SParsed& out, std::string& error) {
    out_ = &out;
    // The first Advance loads token_, which the parsing methods expect to be filled.
    const bool ok = Advance() && ParseFile();
    if (!ok) error = error_;
    return ok;
  }

 private:
  // Returns false so that callers can write "return Fail(...)". It keeps the first message and
  // takes the line from the current token, so call it before advancing past the faulty one.
  bool Fail(const std::string& message) {
    if (error_.empty()) error_ = Platform::Format("%s:%d: %s", name_.c_str(), token_.line, message.c_str());
    return false;
  }

  bool Advance() {
    std::string lexical;
    if (!lexer_.Next(token_, lexical)) return Fail(lexical);
    return true;
  }

  bool IsWord(const char* word) const { return token_.kind == SToken::EKind::kWord && token_.text == word; }
  bool At(SToken::EKind kind) const { return token_.kind == kind; }

  bool SkipEmptyLines() {
    while (At(SToken::EKind::kEndOfLine)) {
      if (!Advance()) return false;
    }
    return true;
  }

  // The end of the file counts too, so the last line needs no line break. The error names the
  // leftover token, such as a fifth number after a rectangle.
  bool EndOfLine(const std::string& what) {
    if (At(SToken::EKind::kEndOfFile)) return true;
    if (!At(SToken::EKind::kEndOfLine))
      return Fail(what + ": unexpected " + Describe(token_) + " at the end of the line");
    return Advance();
  }

  // Both limits are inclusive. Callers pass limits within int, which keeps the cast exact, and
  // value is left alone on failure.
  bool Number(const std::string& what, int64_t low, int64_t high, int& value) {
    if (!At(SToken::EKind::kNumber)) return Fail(what + ": expected a number, found " + Describe(token_));
    if (token_.number < low || token_.number > high) {
      return Fail(Platform::Format("%s: %lld is outside %lld to %lld", what.c_str(),
                                   static_cast<long long>(token_.number), static_cast<long long>(low),
                                   static_cast<long long>(high)));
    }
    value = static_cast<int>(token_.number);
    return Advance();
  }

  bool Text(const std::string& what, std::string& value) {
    if (!At(SToken::EKind::kText)) return Fail(what + ": expected a text in double quotes, found " + Describe(token_));
    value = token_.text;
    return Advance();
  }

  // The || chain reads x, y, width and height in file order and stops at the first error; units is
  // set only when all four are good.
  bool Rectangle(const std::string& what, SRect& units) {
    int x = 0, y = 0, cx = 0, cy = 0;
    if (!Number(what + " x", -kMaxCoordinate, kMaxCoordinate, x) ||
        !Number(what + " y", -kMaxCoordinate, kMaxCoordinate, y) || !Number(what + " width", 0, kMaxCoordinate, cx) ||
        !Number(what + " height", 0, kMaxCoordinate, cy)) {
      return false;
    }
    units = SRect::FromSize(x, y, cx, cy);
    return true;
  }

  std::string Source() const { return Platform::Format("%s:%d", name_.c_str(), token_.line); }

  bool ParseFile() {
    while (true) {
      if (!SkipEmptyLines()) return false;
      if (At(SToken::EKind::kEndOfFile)) return true;
      bool ok = false;
      // The section methods are entered with their keyword still current and step past it
      // themselves.
      if (IsWord("dialog")) {
        ok = ParseDialog();
      } else if (IsWord("menu")) {
        ok = ParseMenu();
      } else if (IsWord("strings")) {
        ok = ParseStrings();
      } else {
        return Fail("expected dialog, menu or strings, found " + Describe(token_));
      }
      if (!ok) return false;
    }
  }

  bool ParseDialog() {
    SDialogTemplate dialog;
    // Taken before Advance, so the source names the line of the "dialog" keyword.
    dialog.source = Source();
    if (!Advance() || !Number("dialog id", 1, kMaxId, dialog.id)) return false;
    const std::string what = Platform::Format("dialog %d", dialog.id);
    // The id may be taken earlier in this text (out_) or by a text loaded before (set_). Both must
    // be checked, because Load merges the maps and relies on the ids being new.
    if (out_->dialogs.count(dialog.id) != 0 || set_.FindDialog(dialog.id) != nullptr) {
      return Fail(what + " is defined twice");
    }
    if (!Text(what + " caption", dialog.caption) || !Rectangle(what, dialog.units) || !EndOfLine(what)) return false;
    while (true) {
      if (!SkipEmptyLines()) return false;
      if (IsWord("end")) {
        // The dialog is stored only once its "end" line has been read in full.
        if (!Advance() || !EndOfLine(what)) return false;
        out_->dialogs.emplace(dialog.id, std::move(dialog));
        return true;
      }
      bool ok = false;
      if (IsWord("style")) {
        // Styles are ORed in, so several style lines in one dialog add up.
        ok = Advance() && DialogStyles(what, dialog.style);
      } else if (IsWord("font")) {
        ok = Advance() && Number(what + " font size", 1, 72, dialog.fontPoints) &&
             Text(what + " font face", dialog.fontFace) && EndOfLine(what);
      } else if (IsWord("menu")) {
        // Here "menu" refers to a menu by id and defines none. Only the range is checked, so the
        // menu may be defined later or in another file.
        ok = Advance() && Number(what + " menu", 1, kMaxId, dialog.menuId) && EndOfLine(what);
      } else if (IsWord("control")) {
        if (dialog.controls.size() >= kMaxControls) return Fail(what + ": more than 1024 controls");
        SControlTemplate control;
        ok = Advance() && Control(what, control);
        if (ok) dialog.controls.push_back(std::move(control));
      } else if (At(SToken::EKind::kEndOfFile)) {
        return Fail(what + " has no 'end'");
      } else {
        return Fail(what + ": expected style, font, menu, control or end, found " + Describe(token_));
      }
      if (!ok) return false;
    }
  }

  bool DialogStyles(const std::string& what, uint32_t& style) {
    while (At(SToken::EKind::kWord)) {
      const auto bits = Lookup(kDialogStyles, token_.text);
      if (!bits) return Fail(what + ": unknown dialog style '" + token_.text + "'");
      style |= *bits;
      if (!Advance()) return false;
    }
    return EndOfLine(what);
  }

  // Reads one control line after its keyword. The class must come before the style words, because
  // ControlStyle needs it to interpret them.
  bool Control(const std::string& dialog, SControlTemplate& control) {
    if (!Number(dialog + " control id", -1, kMaxId, control.id)) return false;
    const std::string what = Platform::Format("%s control %d", dialog.c_str(), control.id);
    // A quoted class allows names that are not plain words. Only the quoted form can be empty,
    // hence the check below.
    if (At(SToken::EKind::kWord) || At(SToken::EKind::kText)) {
      control.className = token_.text;
      if (control.className.empty()) return Fail(what + ": empty window class");
      if (!Advance()) return false;
    } else {
      return Fail(what + ": expected the window class, found " + Describe(token_));
    }
    if (!Text(what + " text", control.text) || !Rectangle(what, control.units)) return false;
    while (At(SToken::EKind::kWord)) {
      const auto bits = ControlStyle(control.className, token_.text);
      if (!bits) return Fail(what + ": unknown style '" + token_.text + "' for " + control.className);
      control.style |= *bits;
      if (!Advance()) return false;
    }
    return EndOfLine(what);
  }

  bool ParseMenu() {
    SMenuTemplate menu;
    menu.source = Source();
    if (!Advance() || !Number("menu id", 1, kMaxId, menu.id)) return false;
    const std::string what = Platform::Format("menu %d", menu.id);
    if (out_->menus.count(menu.id) != 0 || set_.FindMenu(menu.id) != nullptr) return Fail(what + " is defined twice");
    // One counter passed by reference through all levels, so the limit holds for the whole menu
    // and not for each popup. Separators and popups count as well.
    size_t count = 0;
    if (!EndOfLine(what) || !MenuItems(what, 1, menu.items, count)) return false;
    out_->menus.emplace(menu.id, std::move(menu));
    return true;
  }

  // Items up to and including the "end" that closes their level.
  bool MenuItems(const std::string& what, int depth, std::vector<SMenuItemTemplate>& items, size_t& count) {
    while (true) {
      if (!SkipEmptyLines()) return false;
      // Each level consumes its own "end", so after a nested call the outer level goes on with the
      // line behind the popup.
      if (IsWord("end")) return Advance() && EndOfLine(what);
      if (++count > kMaxMenuItems) return Fail(what + ": more than 4096 items");
      SMenuItemTemplate item;
      if (IsWord("item")) {
        if (!Advance() || !Number(what + " item id", 0, kMaxId, item.id) || !Text(what + " item text", item.text)) {
          return false;
        }
        while (At(SToken::EKind::kWord)) {
          if (token_.text == "checked") {
            item.flags |= kMenuItemChecked;
          } else if (token_.text == "grayed") {
            item.flags |= kMenuItemGrayed;
          } else {
            return Fail(what + ": unknown item flag '" + token_.text + "'");
          }
          if (!Advance()) return false;
        }
        if (!EndOfLine(what)) return false;
      } else if (IsWord("separator")) {
        item.kind = SMenuItemTemplate::EKind::kSeparator;
        if (!Advance() || !EndOfLine(what)) return false;
      } else if (IsWord("popup")) {
        // The top level is depth 1, so popups may open at depths 1 to 7; the items at depth 8
        // can't be popups.
        if (depth >= kMaxMenuDepth) return Fail(what + ": popups nested deeper than 8 levels");
        item.kind = SMenuItemTemplate::EKind::kPopup;
        if (!Advance() || !Text(what + " popup text", item.text) || !EndOfLine(what) ||
            !MenuItems(what, depth + 1, item.items, count)) {
          return false;
        }
      } else if (At(SToken::EKind::kEndOfFile)) {
        return Fail(what + " has no 'end'");
      } else {
        return Fail(what + ": expected item, separator, popup or end, found " + Describe(token_));
      }
      items.push_back(std::move(item));
    }
  }

  // A text may hold several strings sections. They fill one map, so an id must be unique across
  // all of them and the loaded set.
  bool ParseStrings() {
    if (!Advance() || !EndOfLine("strings")) return false;
    while (true) {
      if (!SkipEmptyLines()) return false;
      if (IsWord("end")) return Advance() && EndOfLine("strings");
      if (At(SToken::EKind::kEndOfFile)) return Fail("strings have no 'end'");
      int id = 0;
      std::string text;
      if (!Number("string id", 1, kMaxId, id)) return false;
      const std::string what = Platform::Format("string %d", id);
      if (out_->strings.count(id) != 0 || set_.FindString(id) != nullptr) return Fail(what + " is defined twice");
      if (!Text(what, text) || !EndOfLine(what)) return false;
      out_->strings.emplace(id, std::move(text));
    }
  }

  std::string name_;
  CLexer lexer_;
  const CResourceSet& set_;
  SToken token_;
  SParsed* out_ = nullptr;
  std::string error_;
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const CResourceSet& CResourceSet::Program() {
  // A local static is initialized once even when several threads call first. The set is never
  // deleted, so references to it stay valid during shutdown. Load errors don't stop the program
  // here; they are kept in errors_.
  static CResourceSet* program = [] {
    auto* set = new CResourceSet;  // read by any thread until the process ends
    set->LoadFolder(kProgramResourceFolder);
    return set;
  }();
  return *program;
}

// Parses into a local SParsed, so a failure leaves the three maps as they were and adds just the
// message to errors_. It changes the set without locking, so finish loading before other threads
// read.
bool CResourceSet::Load(const std::string& name, std::string_view text, std::string* error) {
  std::string reason;
  SParsed parsed;
  bool ok = false;
  if (text.size() > kMaxFileBytes) {
    reason = Platform::Format("%s: larger than %zu bytes", name.c_str(), kMaxFileBytes);
  } else {
    ok = CParser(name, text, *this).Parse(parsed, reason);
  }
  if (!ok) {
    ZORV_TRACE("CResourceSet::Load - %s", reason.c_str());
    errors_.push_back(reason);
    if (error != nullptr) *error = reason;
    return false;
  }
  // merge moves over the entries whose id is new and would leave the others behind. The parser has
  // refused taken ids, so nothing is left over.
  dialogs_.merge(parsed.dialogs);
  menus_.merge(parsed.menus);
  strings_.merge(parsed.strings);
  return true;
}

bool CResourceSet::LoadFile(const std::string& path, std::string* error) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    const std::string reason = path + ": cannot be read";
    ZORV_TRACE("CResourceSet::LoadFile - %s", reason.c_str());
    errors_.push_back(reason);
    if (error != nullptr) *error = reason;
    return false;
  }
  // Reads one byte past the limit, so that Load sees 1048577 bytes for an oversized file and
  // refuses it instead of parsing a cut-off text.
  const QByteArray bytes = file.read(static_cast<qint64>(kMaxFileBytes) + 1);
  // Messages carry the file name without its folder. The view points into bytes, which lives until
  // Load returns.
  return Load(BaseName(path), std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())), error);
}

bool CResourceSet::LoadFolder(const std::string& path) {
  const QDir folder(QString::fromStdString(path));
  bool ok = true;
  for (const QString& name : folder.entryList({QStringLiteral("*.zres")}, QDir::Files, QDir::Name)) {
    // LoadFile stands before "&& ok" so that it still runs after an earlier failure. When two
    // files define the same id, the first in name order keeps it and the later file is refused
    // whole. A folder without matching files gives true.
    ok = LoadFile(folder.filePath(name).toStdString()) && ok;
  }
  return ok;
}

// The Find methods return nullptr for an unknown id. The pointers belong to the set and stay valid
// through later loads, since merging into a std::map does not move its existing entries.
const SDialogTemplate* CResourceSet::FindDialog(int id) const {
  auto it = dialogs_.find(id);
  return it != dialogs_.end() ? &it->second : nullptr;
}

const SMenuTemplate* CResourceSet::FindMenu(int id) const {
  auto it = menus_.find(id);
  return it != menus_.end() ? &it->second : nullptr;
}

const std::string* CResourceSet::FindString(int id) const {
  auto it = strings_.find(id);
  return it != strings_.end() ? &it->second : nullptr;
}

}  // namespace Zorv::Ui
