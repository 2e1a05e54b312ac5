/*
 * Draws the line across the whole control first and then the text with an opaque background over
 * it, which is what cuts the line.
 */
#include "ui/skin/base/Separator.h"

#include "ui/platform/Painter.h"

namespace Zorv::Ui {

bool CSeparator::OnPaint(CPainter& dc) {
  const SRect window = GetWindowRect();
  const SRect client = GetClientRect();
  const uint32_t style = GetStyle();
  const int width = window.Width();
  const int height = window.Height();
  const ColorRef shadow = GetSysColor(ESysColor::kBtnShadow);
  const ColorRef light = GetSysColor(ESysColor::kBtnHighlight);
  // A square control counts as horizontal. A vertical line returns early and draws no text.
  if (width < height) {
    // Two pixels wide, so only the edges remain: width 10 gives shadow at column 5 and light at
    // column 6.
    dc.Draw3dRect(SRect::FromSize(width / 2, 0, 2, height), shadow, light);
    return true;
  }
  dc.Draw3dRect(SRect::FromSize(0, height / 2, width, 2), shadow, light);

  uint32_t flags = 0;
  if (style & kStaticNoPrefix) flags |= kDtNoPrefix;
  // The blanks keep the line off the text.
  std::string text = GetText();
  if (style & kStaticCenter) {
    text = "  " + text + "  ";
    flags |= kDtCenter;
  } else if (style & kStaticRight) {
    text = "  " + text;
    flags |= kDtRight;
  } else {
    text += "  ";
  }
  const QFont old = dc.SelectFont(GetFont());
  dc.SetBkColor(GetSysColor(ESysColor::kBtnFace));
  // The blanks are filled as well, so even an empty text leaves a gap.
  dc.SetBkMode(EBkMode::kOpaque);
  dc.SetTextColor(GetSysColor(ESysColor::kWindowText));
  dc.DrawText(text, client, flags);
  dc.SelectFont(old);
  return true;
}

}  // namespace Zorv::Ui
