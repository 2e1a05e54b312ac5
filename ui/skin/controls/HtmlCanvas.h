// The canvas CHtmlDraw paints windows through: text measured and drawn with
// Qt's fonts on a CPainter.
//
// Most texts of the program are Latin, Greek or Cyrillic, whose characters
// need no shaping: those are measured from each character's advance and
// drawn as glyph runs, both from a per-font table kept for the process, so
// a layout that measures a run many times, and every repaint, skip the
// text shaper. Kerning is left out there (a line can be a pixel wider than
// the shaper would make it, never narrower). Any other text (other scripts,
// combining marks, characters the font lacks) goes through Qt's text
// engine. GUI thread only.
#pragma once

#include <string_view>

#include "ui/skin/controls/HtmlDraw.h"

class QPainter;

namespace Zorv::Ui {

class CPainterHtmlCanvas final : public IHtmlCanvas {
 public:
  explicit CPainterHtmlCanvas(CPainter& dc);
  ~CPainterHtmlCanvas();
  CPainterHtmlCanvas(const CPainterHtmlCanvas&) = delete;
  CPainterHtmlCanvas& operator=(const CPainterHtmlCanvas&) = delete;

  SSize MeasureText(std::string_view text, const SFontAttributes& font) override;
  void DrawText(std::string_view text, const SRect& rect, const SFontAttributes& font, ColorRef color) override;
  ColorRef GetTextColor() const override;
  SFontAttributes DefaultFont() const override;

 private:
  CPainter& dc_;
  QPainter& painter_;
};

}  // namespace Zorv::Ui
