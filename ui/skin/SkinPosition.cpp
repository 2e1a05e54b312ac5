/*
 * Turns skin coordinate texts into a number and an origin, resolves these against a reference
 * rectangle, and works out new rectangles after a resize. ParseSkinPosition strips the origin and
 * hands the rest to SkinTextToInt; the Place functions add the origin's edge or extent to the
 * number; the Relayout functions start from the difference between design and present client size.
 * Nothing is kept between calls, so the caller has to hold the design rectangle and design size
 * and pass them at each resize.
 */
#include "ui/skin/SkinPosition.h"

#include <cctype>
#include <climits>
#include <cstdint>

#include "platform/Text.h"

namespace Zorv::Ui {

namespace {

struct SOriginWord {
  std::string_view word;
  int origin;
};

// In the order they are tried: "right" before the letter R, and so on.
constexpr SOriginWord kOriginWords[] = {
    {"LEFT", kSkinOriginLeft},     {"RIGHT", kSkinOriginRight}, {"TOP", kSkinOriginTop},
    {"BOTTOM", kSkinOriginBottom}, {"CENTER", kSkinOriginCenter}, {"WIDTH", kSkinOriginWidth},
    {"HEIGHT", kSkinOriginHeight},
};

int OriginOfLetter(char letter) {
  switch (letter) {
    case 'B': return kSkinOriginBottom;
    case 'C': return kSkinOriginCenter;
    case 'H': return kSkinOriginHeight;
    case 'L': return kSkinOriginLeft;
    case 'R': return kSkinOriginRight;
    case 'T': return kSkinOriginTop;
    case 'W': return kSkinOriginWidth;
    default: return kSkinOriginNone;
  }
}

struct SAnchorWord {
  std::string_view word;
  int bit;
};

// Each entry is tested, so the order is free. No word is contained in another, which keeps one
// word from setting a second bit.
constexpr SAnchorWord kAnchorWords[] = {
    {"left", kSkinAnchorLeft},           {"right", kSkinAnchorRight},         {"top", kSkinAnchorTop},
    {"bottom", kSkinAnchorBottom},       {"relativex", kSkinAnchorRelativeX}, {"relativey", kSkinAnchorRelativeY},
    {"centerx", kSkinAnchorCenterX},     {"centery", kSkinAnchorCenterY},
};

int Truncated(double value) {
  // The limits are tested before the cast, since converting a double outside the range of int is
  // undefined. Fractions are cut toward zero: 149.9 becomes 149.
  if (value >= INT_MAX) return INT_MAX;
  if (value <= INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

int SkinTextToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // One sign at most is consumed, so "--5" stops at the second sign and gives 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The cap is one above INT_MAX so that "-2147483648" still comes out exact once the sign is
    // applied.
    if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;  // held, the digits may go on
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void ParseSkinPosition(std::string_view text, int& value, int& origin) {
  // `rest` is a view into this string, which therefore has to live until the number is read.
  const std::string upper = Platform::ToUpperAscii(text);
  std::string_view rest = upper;
  if (!rest.empty()) {
    bool matched = false;
    for (const SOriginWord& entry : kOriginWords) {
      if (rest.substr(0, entry.word.size()) == entry.word) {
        origin = entry.origin;
        rest.remove_prefix(entry.word.size());
        matched = true;
        break;
      }
    }
    if (!matched) {
      // "R-202" matches no word, so its first letter sets the origin and "-202" is left for the
      // number.
      if (const int letter = OriginOfLetter(rest.front()); letter != kSkinOriginNone) {
        origin = letter;
        rest.remove_prefix(1);
      }
    }
  }
  value = SkinTextToInt(rest);
}

int ParseSkinAnchors(std::string_view lowerCaseText) {
  int anchors = 0;
  for (const SAnchorWord& entry : kAnchorWords) {
    // The search is case-sensitive: "Left" would set nothing, so the caller lowers the text first.
    if (lowerCaseText.find(entry.word) != std::string_view::npos) anchors |= entry.bit;
  }
  return anchors;
}

SSkinPlacement PlaceSkinControl(const SkinValues& values, const SkinValues& origins, const SRect& reference,
                                int statusBarHeight) {
  SSkinPlacement p{values[kSkinLeft], values[kSkinTop], values[kSkinWidth], values[kSkinHeight]};
  switch (origins[kSkinLeft]) {
    case kSkinOriginLeft: p.left += reference.left; break;
    case kSkinOriginRight: p.left += reference.right; break;
    case kSkinOriginCenter: p.left += reference.Width() / 2; break;
    default: break;
  }
  switch (origins[kSkinTop]) {
    case kSkinOriginTop: p.top += reference.top; break;
    // With the bottom at 400 and a status bar of 20, -30 gives 400 - 20 - 30 = 350.
    case kSkinOriginBottom: p.top += reference.bottom - statusBarHeight; break;
    case kSkinOriginCenter: p.top += (reference.Height() - statusBarHeight) / 2; break;
    default: break;
  }
  // Another origin adds nothing here, and the value stands as a plain size.
  if (origins[kSkinWidth] == kSkinOriginWidth) p.width += reference.Width();
  if (origins[kSkinHeight] == kSkinOriginHeight) p.height += reference.Height() - statusBarHeight;
  return p;
}

SSkinPlacement PlaceSkinDialog(const SkinValues& values, const SkinValues& origins, const SRect& parentClient) {
  SSkinPlacement p{values[kSkinLeft], values[kSkinTop], values[kSkinWidth], values[kSkinHeight]};
  switch (origins[kSkinLeft]) {
    case kSkinOriginLeft: p.left += parentClient.left; break;
    case kSkinOriginRight: p.left += parentClient.right; break;
    case kSkinOriginCenter: p.left += parentClient.Width() / 2; break;
    default: break;
  }
  switch (origins[kSkinTop]) {
    case kSkinOriginTop: p.top += parentClient.top; break;
    case kSkinOriginBottom: p.top += parentClient.bottom; break;
    case kSkinOriginCenter: p.top += parentClient.Height() / 2; break;
    default: break;
  }
  if (origins[kSkinWidth] == kSkinOriginWidth) p.width += parentClient.Width();
  if (origins[kSkinHeight] == kSkinOriginHeight) p.height += parentClient.Height();
  return p;
}

SRect RelayoutAnchoredRect(const SRect& design, const SRect& current, int anchors, SSize designClient,
                           SSize client) {
  SRect r = current;
  // Measured from the design size, not the previous one, so rounding does not add up over many
  // resizes.
  const int dx = client.cx - designClient.cx;
  const int dy = client.cy - designClient.cy;
  if (anchors & kSkinAnchorRight) {
    r.right = design.right + dx;
    // Without a left anchor the left edge moves as far as the right one, which keeps the design
    // width.
    if (!(anchors & kSkinAnchorLeft)) r.left = design.left + dx;
  }
  if (anchors & kSkinAnchorBottom) {
    r.bottom = design.bottom + dy;
    if (!(anchors & kSkinAnchorTop)) r.top = design.top + dy;
  }
  // Replaces what the right anchor set above. Both edges move by the same dx / 2, so 101 pixels of
  // growth shift them by 50.
  if (anchors & kSkinAnchorCenterX) {
    r.left = design.left + dx / 2;
    r.right = design.right + dx / 2;
  }
  if (anchors & kSkinAnchorCenterY) {
    r.top = design.top + dy / 2;
    r.bottom = design.bottom + dy / 2;
  }
  // A design size of 0 gives no factor: such a control keeps its place.
  if ((anchors & kSkinAnchorRelativeX) && designClient.cx != 0) {
    // Runs last and so wins over the other horizontal anchors. From 300 to 600 the factor is 2,
    // and edges 100 and 140 become 200 and 280.
    const double f = static_cast<double>(client.cx) / designClient.cx;
    r.left = Truncated(design.left * f);
    r.right = Truncated(design.right * f);
  }
  if ((anchors & kSkinAnchorRelativeY) && designClient.cy != 0) {
    const double f = static_cast<double>(client.cy) / designClient.cy;
    r.top = Truncated(design.top * f);
    r.bottom = Truncated(design.bottom * f);
  }
  return r;
}

SRect RelayoutImageRect(const SRect& design, int anchors, SSize designClient, SSize client) {
  // There is no current rectangle here: sides that no anchor moves return to their design place.
  SRect r = design;
  const int dx = client.cx - designClient.cx;
  const int dy = client.cy - designClient.cy;
  if (anchors & kSkinAnchorRight) {
    r.right += dx;
    if (!(anchors & kSkinAnchorLeft)) r.left += dx;
  }
  if (anchors & kSkinAnchorBottom) {
    r.bottom += dy;
    if (!(anchors & kSkinAnchorTop)) r.top += dy;
  }
  if (anchors & kSkinAnchorCenterX) {
    r.right += dx / 2;
    // With a left anchor only the right edge moves: growth of 20 turns a width of 20 into 30.
    if (!(anchors & kSkinAnchorLeft)) r.left += dx / 2;
  }
  return r;
}

}  // namespace Zorv::Ui
