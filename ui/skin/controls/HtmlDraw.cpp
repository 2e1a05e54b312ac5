#include "ui/skin/controls/HtmlDraw.h"

#include <QCursor>
#include <QFont>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cstddef>

#include "framework/trace/Trace.h"
#include "ui/platform/Painter.h"
#include "ui/platform/Window.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/controls/HtmlCanvas.h"

namespace Zorv::Ui {
namespace {

constexpr const char* kLinkColor = "0000FF";
// The largest character height a SIZE value may ask for; Qt's fonts stop
// there too.
constexpr int kMaxMarkupFontHeight = 512;
// A run is measured first this far; a longer start is measured only while
// it still fits on a line.
constexpr size_t kFirstMeasuredBytes = 256;
// A refused address is traced up to this many bytes.
constexpr size_t kTracedAddressBytes = 200;

std::string AsciiUpper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLeadingBlanks(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

void AppendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

// Only printable characters: an entity never makes a line break, a control
// character or half of a surrogate pair.
bool IsShownCodePoint(uint32_t c) {
  return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

// The entity at the start of `text` appended to `out`; the bytes it took,
// 0 when none stands there.
size_t DecodeEntity(std::string_view text, std::string& out) {
  struct SNamed {
    std::string_view name;
    uint32_t codePoint;
  };
  static constexpr SNamed kNamed[] = {{"&amp;", '&'},  {"&lt;", '<'},    {"&gt;", '>'},
                                      {"&quot;", '"'}, {"&apos;", '\''}, {"&nbsp;", 0xA0}};
  for (const SNamed& named : kNamed) {
    if (text.size() < named.name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < named.name.size() && same; ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == named.name[i];
    }
    if (same) {
      AppendUtf8(out, named.codePoint);
      return named.name.size();
    }
  }
  if (text.size() < 4 || text[1] != '#') return 0;
  const bool hex = text[2] == 'x' || text[2] == 'X';
  size_t i = hex ? 3 : 2;
  const size_t firstDigit = i;
  uint32_t value = 0;
  for (; i < text.size() && i - firstDigit < 8; ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
  }
  if (i == firstDigit || i >= text.size() || text[i] != ';' || !IsShownCodePoint(value)) return 0;
  AppendUtf8(out, value);
  return i + 1;
}

// The leading decimal number of a SIZE value as the C library reads it
// (blanks, a sign, digits), held within the heights a font can have.
int SizeValue(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (IsBlank(text[i]) || text[i] == '\n' || text[i] == '\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kMaxMarkupFontHeight);
  }
  return negative ? -value : value;
}

// The value of a two-digit hexadecimal pair, up to its first other
// character.
uint32_t HexPair(std::string_view pair) {
  uint32_t value = 0;
  for (const char c : pair) {
    int digit = -1;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    }
    if (digit < 0) break;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// The largest index below `count` for which `holds` is true, where it holds
// for the indexes up to some point and for none after; -1 when for none.
// The layout's searches (the last blank, the last character that still
// fits) are made with it: each probe measures one prefix, so a long run of
// text costs a few measurements per line instead of one per word.
template <class TPredicate>
ptrdiff_t LastHolding(size_t count, TPredicate holds) {
  if (count == 0 || !holds(0)) return -1;
  size_t good = 0;
  size_t step = 1;
  while (good + step < count && holds(good + step)) {
    good += step;
    step *= 2;
  }
  size_t bad = std::min(good + step, count);
  while (bad - good > 1) {
    const size_t middle = good + (bad - good) / 2;
    if (holds(middle)) {
      good = middle;
    } else {
      bad = middle;
    }
  }
  return static_cast<ptrdiff_t>(good);
}

// Ends of the UTF-8 characters of `text`: a word is broken only between
// characters.
std::vector<size_t> CharacterEnds(std::string_view text) {
  std::vector<size_t> ends;
  for (size_t i = 1; i <= text.size(); ++i) {
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
  }
  return ends;
}

SFontAttributes PartFont(const SFontAttributes& base, const CHtmlDraw::TPart& part) {
  SFontAttributes font = base;
  if (part.bold) font.weight = kFontWeightBold;
  if (part.hasSize && !part.size.empty()) font.height = -SizeValue(part.size);
  if (part.italic) font.italic = true;
  if (part.underline) font.underline = true;
  return font;
}

}  // namespace

// ---- opening links

bool IsOpenableAddress(const std::string& target) {
  const QString scheme = QUrl(QString::fromStdString(target)).scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
         scheme == QLatin1String("callto");
}

bool OpenWithShell(const std::string& target) {
  if (!IsOpenableAddress(target)) {
    ZORV_TRACE("OpenWithShell - not opened, no web, mail or call address: %s",
               target.substr(0, kTracedAddressBytes).c_str());
    return false;
  }
  OpenUrl(target);
  return true;
}

// ---- runs

CHtmlDraw::TPart CHtmlDraw::TPart::CopyAttributes() const {
  TPart copy;
  copy.link = link;
  copy.bold = bold;
  copy.hasColor = hasColor;
  copy.hasSize = hasSize;
  copy.italic = italic;
  copy.underline = underline;
  copy.url = url;
  copy.color = color;
  copy.size = size;
  return copy;
}

CHtmlDraw::CHtmlDraw() { Clear(); }

CHtmlDraw::~CHtmlDraw() { Clear(); }

void CHtmlDraw::SetFont(const QFont& font) { SetLogFont(FontAttributesOf(font)); }

void CHtmlDraw::SetLogFont(const SFontAttributes& font) {
  baseFont_ = font;
  fontSet_ = true;
}

void CHtmlDraw::Clear() {
  parts_.clear();
  lastRect_ = SRect{};
  lastText_.clear();
  laidOut_ = false;
}

ColorRef CHtmlDraw::ParseColor(std::string_view text) {
  if (text.size() == 7 && text[0] == '#') text.remove_prefix(1);
  if (text.size() != 6) return 0;
  return HexPair(text.substr(0, 2)) | (HexPair(text.substr(2, 2)) << 8) | (HexPair(text.substr(4, 2)) << 16);
}

// ---- parsing: one pass, the first rule that applies at a position wins.

namespace {

// A link target written in quotes (href="…" or '…', as most texts write
// it) is the address between them; the quotes are no part of it.
std::string WithoutQuotes(const std::string& target) {
  if (target.size() >= 2 && (target.front() == '"' || target.front() == '\'') && target.back() == target.front()) {
    return target.substr(1, target.size() - 2);
  }
  return target;
}

}  // namespace

void CHtmlDraw::Parse(const std::string& text) {
  parts_.clear();
  const std::string upper = AsciiUpper(text);
  bool bareLink = false;
  bool anchorTarget = false;
  bool anchorText = false;
  bool fontTag = false;
  bool colorValue = false;
  bool sizeValue = false;
  bool fontContent = false;
  bool italicOpen = false;
  bool boldOpen = false;
  bool underlineOpen = false;
  size_t bareFirst = 0;  // the index its first run will have
  TPart current;

  auto at = [&](size_t i, std::string_view literal) { return upper.compare(i, literal.size(), literal) == 0; };
  auto next = [&](TPart part) {
    if (!current.text.empty() || current.lineBreak) parts_.push_back(std::move(current));
    current = std::move(part);
  };
  auto plain = [&] {
    TPart part = current.CopyAttributes();
    part.link = part.underline = part.hasColor = false;
    return part;
  };
  // Every run of a bare address, also one that a tag inside it began,
  // opens the whole address.
  auto endBareLink = [&] {
    std::string address;
    for (size_t k = bareFirst; k < parts_.size(); ++k) address += parts_[k].text;
    address += current.text;
    for (size_t k = bareFirst; k < parts_.size(); ++k) {
      if (parts_[k].url.empty()) parts_[k].url = address;
    }
    if (current.url.empty()) current.url = address;
    bareLink = false;
  };
  auto lineBreak = [&](size_t length, size_t& i) {
    TPart part;
    if (bareLink) {
      endBareLink();
      part = plain();
    } else {
      part = current.CopyAttributes();
    }
    part.lineBreak = true;
    next(std::move(part));
    i += length;
  };

  for (size_t i = 0; i < text.size();) {
    const char c = upper[i];
    if (at(i, "HTTP://") && !anchorTarget && !anchorText) {
      TPart part = current.CopyAttributes();
      part.link = part.underline = part.hasColor = true;
      part.color = kLinkColor;
      part.text = text.substr(i, 7);
      next(std::move(part));
      if (!bareLink) bareFirst = parts_.size();
      bareLink = true;
      i += 7;
    } else if (c == ' ' && bareLink) {
      endBareLink();
      TPart part = plain();
      part.text = " ";
      next(std::move(part));
      i += 1;
    } else if (at(i, "<A HREF=")) {
      anchorTarget = true;
      TPart part = current.CopyAttributes();
      part.link = part.underline = part.hasColor = true;
      part.color = kLinkColor;
      part.url.clear();
      next(std::move(part));
      i += 8;
    } else if (c == '>' && anchorTarget) {
      anchorTarget = false;
      anchorText = true;
      current.url = WithoutQuotes(current.url);
      i += 1;
    } else if (at(i, "</A>") && anchorText) {
      anchorText = false;
      next(plain());
      i += 4;
    } else if (at(i, "<FONT ")) {
      fontTag = true;
      next(current.CopyAttributes());
      i += 6;
    } else if (at(i, "COLOR=\"#") && fontTag) {
      colorValue = true;
      TPart part = current.CopyAttributes();
      part.hasColor = true;
      part.color.clear();
      next(std::move(part));
      i += 8;
    } else if (at(i, "SIZE=") && fontTag) {
      sizeValue = true;
      TPart part = current.CopyAttributes();
      part.hasSize = true;
      part.size.clear();
      next(std::move(part));
      i += 5;
    } else if (at(i, "\" ") && fontTag && colorValue) {
      colorValue = false;
      i += 2;
    } else if (c == ' ' && fontTag && sizeValue) {
      sizeValue = false;
      i += 1;
    } else if (at(i, "\">") && fontTag && colorValue) {
      colorValue = false;
      fontContent = true;
      i += 2;
    } else if (c == '>' && fontTag && sizeValue) {
      sizeValue = false;
      fontContent = true;
      i += 1;
    } else if (at(i, "</FONT>") && fontTag && fontContent) {
      fontTag = fontContent = false;
      TPart part = current.CopyAttributes();
      part.hasColor = part.hasSize = false;
      next(std::move(part));
      i += 7;
    } else if (at(i, "<I>") || (at(i, "</I>") && italicOpen)) {
      italicOpen = upper[i + 1] == 'I';
      TPart part = current.CopyAttributes();
      part.italic = italicOpen;
      next(std::move(part));
      i += italicOpen ? 3 : 4;
    } else if (at(i, "<B>") || (at(i, "</B>") && boldOpen)) {
      boldOpen = upper[i + 1] == 'B';
      TPart part = current.CopyAttributes();
      part.bold = boldOpen;
      next(std::move(part));
      i += boldOpen ? 3 : 4;
    } else if (at(i, "<U>") || (at(i, "</U>") && underlineOpen)) {
      underlineOpen = upper[i + 1] == 'U';
      TPart part = current.CopyAttributes();
      part.underline = underlineOpen;
      next(std::move(part));
      i += underlineOpen ? 3 : 4;
    } else if (at(i, "<BR>")) {
      lineBreak(4, i);
    } else if (at(i, "\r\n")) {
      lineBreak(2, i);
    } else if (c == '\r' || c == '\n') {
      lineBreak(1, i);
    } else if (anchorTarget) {
      const size_t taken = text[i] == '&' ? DecodeEntity(std::string_view(text).substr(i), current.url) : 0;
      if (taken == 0) current.url += text[i];
      i += std::max<size_t>(taken, 1);
    } else if (colorValue) {
      current.color += text[i++];
    } else if (sizeValue) {
      current.size += text[i++];
    } else {
      const size_t taken = text[i] == '&' ? DecodeEntity(std::string_view(text).substr(i), current.text) : 0;
      if (taken == 0) current.text += text[i];
      i += std::max<size_t>(taken, 1);
    }
  }
  if (bareLink) endBareLink();
  if (!current.text.empty()) parts_.push_back(std::move(current));
}

// ---- layout

class CHtmlDraw::CLayout {
 public:
  CLayout(IHtmlCanvas& canvas, std::vector<TPart>& parts, const SRect& rect, uint32_t format, const SFontAttributes& base)
      : canvas_(canvas),
        parts_(parts),
        r_(rect),
        measuring_(format & kDtCalcRect),
        singleLine_(format & kDtSingleLine),
        base_(base),
        defaultColor_(canvas.GetTextColor()),
        maxRight_(rect.left) {
    const SSize w = canvas_.MeasureText("W", base_);
    lineHeight_ = w.cy;
    italicAllowance_ = w.cx;
  }

  void Flow() {
    std::vector<TPart> runs = std::move(parts_);
    parts_.clear();
    parts_.reserve(runs.size());
    for (TPart& run : runs) {
      const std::string text = std::move(run.text);
      if (run.lineBreak) {
        x_ = 0;
        y_ += lineHeight_;
      }
      bool runPlaced = false;
      FlowText(run, text, runPlaced);
    }
  }

  void Repaint() {
    for (TPart& part : parts_) {
      if (part.visible) canvas_.DrawText(part.text, part.rect, PartFont(base_, part), ColorOf(part));
    }
  }

  int MaxRight() const { return maxRight_; }
  int Bottom() const { return r_.top + (singleLine_ ? 0 : y_) + lineHeight_; }

 private:
  enum class EWrap {
    kPlaced,       // placed as a whole (on the next line)
    kSplit,        // a shorter piece placed here, the rest goes on after it
    kPieceBefore,  // a piece that fills a line of its own goes first
    kAgain,        // the text goes to the next line and is laid out again
  };
  struct SWrap {
    EWrap kind;
    size_t at = 0;  // where a split or piece ends
  };
  // The extent of a text as one line, or of the `length` bytes at its start
  // that are already wider than a whole line.
  struct SExtent {
    SSize size;
    size_t length = 0;
  };

  // Lays out `text` (a run, or what is left of it) with the attributes of
  // `run`; its pieces, one per line it spans, go to the parts in reading
  // order. The first piece keeps the run's own flags (its line break) until
  // `runPlaced`; the others carry only its attributes.
  void FlowText(const TPart& run, std::string_view text, bool& runPlaced) {
    const SFontAttributes font = PartFont(base_, run);
    while (true) {
      // Below a painted rectangle nothing shows: the rest is kept unlaid.
      if ((singleLine_ && y_ != 0) || (!measuring_ && r_.top + y_ >= r_.bottom)) {
        TPart hidden = Piece(run, text, runPlaced);
        hidden.visible = false;
        parts_.push_back(std::move(hidden));
        return;
      }
      const SExtent extent = MeasureUpToALine(text, font);
      SRect placed = SRect::FromSize(r_.left + x_, r_.top + y_, extent.size.cx, extent.size.cy);
      maxRight_ = std::max(maxRight_, placed.right);
      if (singleLine_ || placed.right <= r_.right) {
        Place(Piece(run, text, runPlaced), font, placed, false);
        return;
      }
      const SWrap wrap = Wrap(text.substr(0, extent.length), font, extent.size, placed);
      switch (wrap.kind) {
        case EWrap::kPlaced:
          Place(Piece(run, text, runPlaced), font, placed, false);
          return;
        case EWrap::kSplit:
          Place(Piece(run, text.substr(0, wrap.at), runPlaced), font, placed, true);
          text = TrimLeadingBlanks(text.substr(wrap.at));
          break;
        case EWrap::kPieceBefore: {
          bool pieceOfTheRun = true;
          FlowText(run, TrimLeadingBlanks(text.substr(0, wrap.at)), pieceOfTheRun);
          text = text.substr(wrap.at);
          break;
        }
        case EWrap::kAgain:
          text = TrimLeadingBlanks(text);
          break;
      }
    }
  }

  // A piece of `run` holding `text`: the run itself the first time.
  static TPart Piece(const TPart& run, std::string_view text, bool& runPlaced) {
    TPart piece = runPlaced ? run.CopyAttributes() : run;
    runPlaced = true;
    piece.text = text;
    return piece;
  }

  // A run longer than a line is measured only as far as a line reaches, so
  // that each line of a long text costs about what its own text costs.
  SExtent MeasureUpToALine(std::string_view text, const SFontAttributes& font) {
    for (size_t length = kFirstMeasuredBytes;; length *= 4) {
      while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
      if (length >= text.size()) return {canvas_.MeasureText(text, font), text.size()};
      const std::string_view prefix = text.substr(0, length);
      if (canvas_.MeasureText(TrimLeadingBlanks(prefix), font).cx > r_.Width()) {
        return {canvas_.MeasureText(prefix, font), length};
      }
    }
  }

  ColorRef ColorOf(const TPart& part) const {
    return part.hasColor && !part.color.empty() ? ParseColor(part.color) : defaultColor_;
  }

  bool FitsHere(int width) const { return r_.left + x_ + width < r_.right; }

  // The text does not fit between the current position and the right edge;
  // `s` is all of it or a start of it wider than a line, `whole` its extent.
  SWrap Wrap(std::string_view s, const SFontAttributes& font, SSize whole, SRect& placed) {
    const int left = r_.left + x_;
    auto width = [&](std::string_view piece) { return canvas_.MeasureText(piece, font); };

    // At the last blank that leaves a piece fitting here.
    std::vector<size_t> blanks;
    for (size_t p = 1; p < s.size(); ++p) {
      if (s[p] == ' ') blanks.push_back(p);
    }
    const ptrdiff_t fit =
        LastHolding(blanks.size(), [&](size_t j) { return FitsHere(width(s.substr(0, blanks[j])).cx); });
    // The longest piece that would fill a line of its own, of those that do
    // not fit here; the measured extent counts it even when a shorter piece
    // stays here.
    auto alone = [&](size_t j) { return width(TrimLeadingBlanks(s.substr(0, blanks[j]))); };
    const size_t longer = static_cast<size_t>(fit + 1);
    ptrdiff_t own = LastHolding(blanks.size() - longer, [&](size_t j) { return alone(longer + j).cx <= r_.Width(); });
    if (own >= 0) {
      own += static_cast<ptrdiff_t>(longer);
      maxRight_ = std::max(maxRight_, r_.left + alone(static_cast<size_t>(own)).cx);
    }
    if (fit >= 0) {
      const size_t p = blanks[static_cast<size_t>(fit)];
      const SSize fitting = width(s.substr(0, p));
      placed = SRect::FromSize(left, r_.top + y_, fitting.cx, fitting.cy);
      return {EWrap::kSplit, p};
    }
    if (own >= 0) {
      x_ = 0;
      y_ += whole.cy;
      return {EWrap::kPieceBefore, blanks[static_cast<size_t>(own)]};
    }

    // The whole text on the next line.
    if (whole.cx < r_.Width()) {
      maxRight_ = std::max(maxRight_, r_.left + whole.cx);
      y_ += whole.cy;
      x_ = 0;
      placed = SRect::FromSize(r_.left, r_.top + y_, whole.cx, whole.cy);
      return {EWrap::kPlaced};
    }

    // Inside the word, after the last character that still fits.
    const std::vector<size_t> ends = CharacterEnds(s);
    const ptrdiff_t chars = LastHolding(ends.size(), [&](size_t k) { return FitsHere(width(s.substr(0, ends[k])).cx); });
    if (chars < 0 && x_ > 0) {
      x_ = 0;
      y_ += whole.cy;
      return {EWrap::kAgain};
    }
    if (ends.empty()) return {EWrap::kPlaced};  // nothing to break: an empty run stays, cut at the edge
    // At the start of a line a rectangle narrower than one character still
    // takes one, cut at its edge, so that every line consumes text.
    const size_t end = ends[static_cast<size_t>(std::max<ptrdiff_t>(chars, 0))];
    const SSize piece = width(s.substr(0, end));
    placed = SRect::FromSize(left, r_.top + y_, piece.cx, piece.cy);
    return {EWrap::kSplit, end};
  }

  void Place(TPart part, const SFontAttributes& font, SRect placed, bool lineEnds) {
    if (placed.right > r_.right) {
      placed.right = r_.right;
      if (singleLine_) y_ += lineHeight_;
    }
    if (!measuring_ && placed.bottom > r_.bottom) placed.bottom = r_.bottom;
    if (!measuring_ && placed.top >= r_.bottom) part.visible = false;
    if (!measuring_ && part.visible) {
      if (part.italic) placed.right += italicAllowance_;
      canvas_.DrawText(part.text, placed, font, ColorOf(part));
    }
    part.rect = placed;
    parts_.push_back(std::move(part));
    // A run cut at an edge has no width left; it never moves the line back.
    x_ += std::max(0, placed.Width());
    if (lineEnds) {
      x_ = 0;
      y_ += std::max(0, placed.Height());
    }
  }

  IHtmlCanvas& canvas_;
  std::vector<TPart>& parts_;
  const SRect r_;
  const bool measuring_;
  const bool singleLine_;
  const SFontAttributes base_;
  const ColorRef defaultColor_;
  int lineHeight_ = 0;
  int italicAllowance_ = 0;
  int x_ = 0;
  int y_ = 0;
  int maxRight_;
};

void CHtmlDraw::DrawText(CPainter& dc, const std::string& text, SRect& rect, uint32_t format) {
  CPainterHtmlCanvas canvas(dc);
  DrawText(canvas, text, rect, format);
}

void CHtmlDraw::DrawText(IHtmlCanvas& canvas, const std::string& text, SRect& rect, uint32_t format) {
  const bool measuring = format & kDtCalcRect;
  const SFontAttributes base = fontSet_ ? baseFont_ : canvas.DefaultFont();
  SRect r = rect;
  if (!measuring && (format & (kDtVCenter | kDtCenter | kDtBottom))) {
    SRect extent = r;
    DrawText(canvas, text, extent, format | kDtCalcRect);
    if (format & kDtVCenter) {
      r.top += (r.Height() - extent.Height()) / 2;
    } else if (format & kDtCenter) {
      r.left += r.Width() / 2 - extent.Width() / 2;
    } else {
      r.top = r.bottom - extent.Height();
    }
  }
  if (!measuring && laidOut_ && text == lastText_ && r == lastRect_) {
    CLayout(canvas, parts_, r, format, base).Repaint();
    return;
  }
  Clear();
  Parse(text);
  lastText_ = text;
  if (!measuring) lastRect_ = r;
  CLayout layout(canvas, parts_, r, format, base);
  layout.Flow();
  laidOut_ = true;
  if (measuring) {
    rect.right = std::min(rect.right, layout.MaxRight() + 2);
    rect.bottom = layout.Bottom();
  }
}

// ---- links

bool CHtmlDraw::GetLinkAt(SPoint point, std::string* url) const {
  if (!lastRect_.Contains(point)) return false;
  for (const TPart& part : parts_) {
    if (!part.link || !part.rect.Contains(point)) continue;
    if (url != nullptr) *url = part.url;
    return true;
  }
  return false;
}

bool CHtmlDraw::GetLinkUnderCursor(const CWindow& window, std::string* url) const {
  return GetLinkAt(window.ScreenToClient(FromQPoint(QCursor::pos())), url);
}

bool CHtmlDraw::OpenLinkAt(SPoint point, bool open) const {
  std::string url;
  if (!GetLinkAt(point, &url) || url.empty()) return false;
  if (open) OpenWithShell(url);
  return true;
}

bool CHtmlDraw::OpenLinkUnderCursor(const CWindow& window) const {
  return OpenLinkAt(window.ScreenToClient(FromQPoint(QCursor::pos())), true);
}

bool CHtmlDraw::GetLink(int index, std::string* url) const {
  int number = 0;
  for (const TPart& part : parts_) {
    if (!part.link) continue;
    if (number++ != index) continue;
    if (url != nullptr) *url = part.url;
    return true;
  }
  return false;
}

bool CHtmlDraw::OpenLink(int index) const {
  std::string url;
  if (!GetLink(index, &url) || url.empty()) return false;
  OpenWithShell(url);
  return true;
}

}  // namespace Zorv::Ui
