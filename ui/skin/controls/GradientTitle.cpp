/*
 * Paints a static as a title: gradient first, then its text in a heavier copy of its own font.
 * Style and font are read once, at takeover, and each paint uses those saved values. The text
 * itself is fetched at each paint.
 */
#include "ui/skin/controls/GradientTitle.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>

#include "ui/platform/Painter.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Ui {
namespace {

constexpr int kExtraBold = 800;

}  // namespace

void CGradientTitle::PreSubclassWindow() {
  savedStyle_ = GetStyle();
  titleFont_ = GetFont();
  titleFont_.setWeight(static_cast<QFont::Weight>(kExtraBold));
  SetPaintsEverything(true);
  Invalidate();
}

void CGradientTitle::FillGradient(CPainter& dc, const SRect& rect) {
  // Both ends have the same y, so the colour changes only from left to right.
  QLinearGradient gradient(rect.left, 0, rect.right, 0);
  gradient.setColorAt(0, ToQColor(GetSysColor(ESysColor::kHighlight)));
  gradient.setColorAt(1, ToQColor(GetSysColor(ESysColor::kBtnFace)));
  dc.Qt().fillRect(ToQRect(rect), gradient);
}

void CGradientTitle::DrawTitleText(CPainter& dc, const SRect& rect, const std::string& text) {
  uint32_t flags = kDtSingleLine;
  if (savedStyle_ & kStaticRight) flags |= kDtRight;
  if (savedStyle_ & kStaticCenter) flags |= kDtCenter;
  if (savedStyle_ & kStaticNoPrefix) flags |= kDtNoPrefix;
  if (text.find('\t') != std::string::npos) flags |= kDtExpandTabs;
  if (text.empty()) return;
  const int lineHeight = QFontMetrics(dc.GetFont()).height();
  SRect line = rect;
  if (savedStyle_ & kStaticCenterImage) line.top = (rect.Height() - lineHeight) / 2;
  dc.DrawText(text, line, flags);
}

bool CGradientTitle::OnPaint(CPainter& dc) {
  SRect rect = GetClientRect();
  dc.SetBkColor(GetSysColor(ESysColor::kBtnFace));
  dc.SetBkMode(EBkMode::kTransparent);
  FillGradient(dc, rect);
  const QFont old = dc.SelectFont(titleFont_);
  const ColorRef oldColor = dc.SetTextColor(GetSysColor(ESysColor::kHighlightText));
  // Indented only after the gradient is filled, so the colour still reaches the left edge, while
  // centred text is centred in the remaining width.
  rect.left += kTextIndent;
  DrawTitleText(dc, rect, GetText());
  dc.SelectFont(old);
  dc.SetTextColor(oldColor);
  return true;
}

}  // namespace Zorv::Ui
