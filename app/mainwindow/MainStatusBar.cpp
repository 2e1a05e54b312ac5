#include "app/mainwindow/MainStatusBar.h"

#include <QPainter>
#include <algorithm>

#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"

namespace Zorv::App {

using Ui::ColorRef;
using Ui::Rgb;
using Ui::SRect;

namespace {

constexpr int kBars = 5;
const ColorRef kBarOn = Rgb(46, 158, 79);
const ColorRef kBarOff = Rgb(205, 203, 210);

}  // namespace

SRect CMainStatusBar::PartRect(int part) const {
  const SRect client = GetClientRect();
  const int left = part == 0 ? 0 : kPartEnds[std::min(part, 2) - 1];
  const int right = part < 2 ? kPartEnds[part] : client.right;
  return SRect{left, client.top, right, client.bottom};
}

void CMainStatusBar::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  Invalidate();
}

void CMainStatusBar::SetStatusIcon(const QImage& icon) {
  icon_ = icon;
  Invalidate();
}

void CMainStatusBar::SetQualityLevel(int level) {
  level = std::clamp(level, 0, kBars);
  if (level == level_) return;
  level_ = level;
  Invalidate();
}

bool CMainStatusBar::OnPaint(Ui::CPainter& dc) {
  const SRect client = GetClientRect();
  dc.FillSolidRect(client, Ui::GetSysColor(Ui::ESysColor::kBtnFace));
  dc.Line(Ui::SPoint{client.left, client.top}, Ui::SPoint{client.right, client.top},
          Ui::GetSysColor(Ui::ESysColor::kBtnShadow));
  for (int part = 0; part < 2; ++part) {
    const SRect r = PartRect(part);
    dc.Line(Ui::SPoint{r.right - 1, r.top + 3}, Ui::SPoint{r.right - 1, r.bottom - 3},
            Ui::GetSysColor(Ui::ESysColor::kBtnShadow));
  }
  // The quality: bars growing to the right, lit up to the level.
  const SRect quality = PartRect(0);
  const int barWidth = 4, gap = 2, height = client.Height() - 8;
  int x = quality.left + (quality.Width() - (kBars * barWidth + (kBars - 1) * gap)) / 2;
  for (int bar = 0; bar < kBars; ++bar) {
    const int barHeight = height * (bar + 1) / kBars;
    dc.FillSolidRect(SRect{x, client.bottom - 4 - barHeight, x + barWidth, client.bottom - 4},
                     bar < level_ ? kBarOn : kBarOff);
    x += barWidth + gap;
  }
  if (!icon_.isNull()) {
    const SRect part = PartRect(1);
    dc.Qt().drawImage(QPoint(part.left + (part.Width() - icon_.width()) / 2,
                             part.top + (part.Height() - icon_.height()) / 2 + 1),
                      icon_);
  }
  SRect text = PartRect(2);
  text.left += 6;
  dc.SelectFont(Ui::StockFont(Ui::EStockFont::kDefaultGui));
  dc.SetBkMode(Ui::EBkMode::kTransparent);
  dc.SetTextColor(Ui::GetSysColor(Ui::ESysColor::kBtnText));
  dc.DrawText(text_, text, Ui::kDtSingleLine | Ui::kDtVCenter | Ui::kDtEndEllipsis | Ui::kDtNoPrefix);
  return true;
}

bool CMainStatusBar::OnMouse(const Ui::SMouseEvent& event) {
  if (event.kind != Ui::EMouseEvent::kDown || event.button == Ui::EMouseButton::kNone) return false;
  // Strictly between the first two parts' right edges: the status picture.
  if (event.point.x > kPartEnds[0] && event.point.x < kPartEnds[1] && menuHandler_) {
    menuHandler_(ClientToScreen(event.point));
    return true;
  }
  return false;
}

}  // namespace Zorv::App
