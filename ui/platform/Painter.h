// The painter: what the controls draw through.
//
// It wraps a QPainter (of a window's paint, an image or a pixmap) and adds
// the state and operations the drawing code of the controls is written
// against: a text colour, a background colour and mode, a selected font, a
// movable origin, and text drawing with the flags below. Qt() hands out the
// QPainter itself for what this class does not cover (images, paths,
// gradients); both may be mixed, the wrapper keeps no state of its own in
// the QPainter beyond pen, font and translation.
//
//   void CMyEditCtrl::DrawClient(CPainter& dc) {
//     SRect box = ClientRect();
//     dc.FillSolidRect(box, Rgb(255, 255, 255));
//     dc.DrawText(GetText(), box, kDtSingleLine | kDtVCenter | kDtEndEllipsis | kDtNoPrefix);
//   }
//
// DrawText flags (values as text layouts elsewhere in the program number
// them): horizontal alignment left (0), centre or right; vertical centre
// or bottom apply to single lines only; without kDtSingleLine a text is
// broken at its line breaks, and with kDtWordBreak also between words to
// fit the width; kDtNoPrefix draws '&' as it stands, otherwise "&x" underlines
// x and "&&" is one '&'; kDtEndEllipsis ends a line that does not fit with
// "..."; kDtExpandTabs expands tabs to tab stops of eight average
// characters; kDtCalcRect draws nothing and sets the rectangle's right and
// bottom to what the text needs (the widest line, after a word-broken text
// was broken at the given width); kDtNoClip draws beyond the rectangle. In the
// opaque background mode the drawn lines' area is first filled with the
// background colour. DrawText answers the height of the text.
//
// GUI thread only (a painter on an image may be used by any one thread).
#pragma once

#include <QFont>
#include <cstdint>
#include <string>

#include "ui/platform/Color.h"
#include "ui/platform/Geometry.h"

class QPainter;

namespace Zorv::Ui {

enum EDrawText : uint32_t {
  kDtTop = 0x0,
  kDtLeft = 0x0,
  kDtCenter = 0x1,
  kDtRight = 0x2,
  kDtVCenter = 0x4,
  kDtBottom = 0x8,
  kDtWordBreak = 0x10,
  kDtSingleLine = 0x20,
  kDtExpandTabs = 0x40,
  kDtNoClip = 0x100,
  kDtCalcRect = 0x400,
  kDtNoPrefix = 0x800,
  kDtEndEllipsis = 0x8000,
};

enum class EBkMode { kTransparent, kOpaque };

class CPainter {
 public:
  explicit CPainter(QPainter& painter);
  ~CPainter();
  CPainter(const CPainter&) = delete;
  CPainter& operator=(const CPainter&) = delete;

  QPainter& Qt() { return painter_; }

  ColorRef SetTextColor(ColorRef color);
  ColorRef GetTextColor() const { return textColor_; }
  ColorRef SetBkColor(ColorRef color);
  ColorRef GetBkColor() const { return bkColor_; }
  EBkMode SetBkMode(EBkMode mode);
  EBkMode GetBkMode() const { return bkMode_; }
  // Answers the font that was selected before.
  QFont SelectFont(const QFont& font);
  const QFont& GetFont() const { return font_; }

  void FillSolidRect(const SRect& rect, ColorRef color);
  // A one-pixel frame: top and left edges in one colour, bottom and right
  // in the other.
  void Draw3dRect(const SRect& rect, ColorRef topLeft, ColorRef bottomRight);
  void FrameRect(const SRect& rect, ColorRef color);
  void Line(SPoint from, SPoint to, ColorRef color);
  // The size grip of a resizable window's bottom-right corner.
  void DrawSizeGrip(const SRect& rect);
  void DrawFocusRect(const SRect& rect);

  int DrawText(const std::string& text, SRect& rect, uint32_t flags);
  int DrawText(const std::string& text, const SRect& rect, uint32_t flags);
  // Width and height of one line of text in the selected font.
  SSize GetTextExtent(const std::string& text) const;

  // Moves the origin of what follows by (dx, dy) device pixels; a parent
  // painting behind its child moves it by minus the child's position.
  void OffsetViewportOrg(int dx, int dy);
  SPoint GetViewportOrg() const { return origin_; }
  // The area drawing can reach, in the current coordinates: in a window's
  // paint, the part that needs painting.
  SRect GetClipBox() const;

 private:
  QPainter& painter_;
  ColorRef textColor_ = 0;
  ColorRef bkColor_ = Rgb(255, 255, 255);
  EBkMode bkMode_ = EBkMode::kOpaque;
  QFont font_;
  SPoint origin_;
};

}  // namespace Zorv::Ui
