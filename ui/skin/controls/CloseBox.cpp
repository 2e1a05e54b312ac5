/*
 * Paints a close box in layers: the face, then a flat frame or a two-step raised edge, then the
 * cross. It keeps no state, and the caller handles the clicks.
 */
#include "ui/skin/controls/CloseBox.h"

#include <QPainter>
#include <QPen>
#include <algorithm>

#include "ui/platform/Color.h"
#include "ui/platform/Painter.h"

namespace Zorv::Ui {

void DrawCloseBox(CPainter& dc, const SRect& box, bool flat) {
  if (box.IsEmpty()) return;
  dc.FillSolidRect(box, GetSysColor(ESysColor::kBtnFace));
  if (flat) {
    dc.FrameRect(box, GetSysColor(ESysColor::kBtnShadow));
  } else {
    dc.Draw3dRect(box, GetSysColor(ESysColor::kBtnHighlight), Rgb(64, 64, 64));
    SRect inner = box;
    inner.Inflate(-1, -1);
    dc.Draw3dRect(inner, GetSysColor(ESysColor::kBtnFace), GetSysColor(ESysColor::kBtnShadow));
  }
  // The cross keeps a quarter of the box free on each side.
  const int margin = std::max(3, std::min(box.Width(), box.Height()) / 4);
  QPainter& painter = dc.Qt();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(ToQColor(GetSysColor(ESysColor::kBtnText)), 2, Qt::SolidLine, Qt::FlatCap));
  const int left = box.left + margin;
  const int top = box.top + margin;
  // The right and bottom edges lie outside the box, hence the extra 1. A 16 by 16 box at 0,0 has
  // margin 4, so the cross runs from 4 to 11 and leaves four pixels free on both sides.
  const int right = box.right - margin - 1;
  const int bottom = box.bottom - margin - 1;
  painter.drawLine(left, top, right, bottom);
  painter.drawLine(left, bottom, right, top);
  painter.restore();
}

}  // namespace Zorv::Ui
