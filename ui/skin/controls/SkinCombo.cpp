/*
 * Paints a combo box in the skin's colours: background, one-pixel border, arrow button and, unless
 * the combo is editable, the current text. CSkinComboFrame holds the colours and does the drawing
 * for any QComboBox passed to it; CSkinCombo owns one and routes its paint there. Each colour
 * setter stores its value and calls Apply, which hands the colours to Qt's palette for the parts
 * that Qt draws, the edit field and the list, and requests a repaint.
 */
#include "ui/skin/controls/SkinCombo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "ui/platform/Painter.h"

namespace Zorv::Ui {

namespace {

constexpr int kArrowInset = 2;
constexpr int kFieldTextInset = 3;

QComboBox* ComboOf(QWidget* widget) { return qobject_cast<QComboBox*>(widget); }

// The desktop's scroll-down button: a raised face with a down arrow.
void DrawScrollDownButton(CPainter& dc, const SRect& r, bool enabled) {
  if (r.IsEmpty()) return;
  dc.FillSolidRect(r, GetSysColor(ESysColor::kBtnFace));
  dc.Draw3dRect(r, GetSysColor(ESysColor::kBtnHighlight), GetSysColor(ESysColor::kBtnShadow));
  // A 16 by 16 button gives 16 / 3 = 5, so an arrow 10 wide and 5 high; the lower limit of 2 keeps
  // it visible on tiny buttons.
  const int size = std::max(2, std::min(r.Width(), r.Height()) / 3);
  const double cx = (r.left + r.right) / 2.0;
  const double cy = (r.top + r.bottom) / 2.0 + size / 4.0;
  QPainterPath arrow;
  arrow.moveTo(cx - size, cy - size / 2.0);
  arrow.lineTo(cx + size, cy - size / 2.0);
  arrow.lineTo(cx, cy + size / 2.0);
  arrow.closeSubpath();
  QPainter& painter = dc.Qt();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(arrow, ToQColor(GetSysColor(enabled ? ESysColor::kBtnText : ESysColor::kGrayText)));
  painter.restore();
}

}  // namespace

CSkinComboFrame::CSkinComboFrame()
    : bkColor(GetSysColor(ESysColor::kWindow)),
      textColor(GetSysColor(ESysColor::kWindowText)),
      borderColor(GetSysColor(ESysColor::kWindowText)) {}

// The button is a square as wide as the client is high, less the inset. A client of 100 by 20
// gives x from 82 to 98 and y from 2 to 18.
SRect CSkinComboFrame::ArrowRect(const SRect& client) {
  SRect arrow = client;
  arrow.left = client.right - client.Height();
  arrow.Inflate(-kArrowInset, -kArrowInset);
  return arrow;
}

// Takes what the arrow's square leaves, inside the border: for 100 by 20, x from 3 to 79 and y
// from 1 to 19.
SRect CSkinComboFrame::FieldRect(const SRect& client) {
  SRect field = client;
  field.right = client.right - client.Height();
  field.Inflate(-1, -1);
  field.left += kFieldTextInset - 1;
  return field;
}

void CSkinComboFrame::Paint(CPainter& dc, const SRect& client, QComboBox& combo,
                            const std::function<void(CPainter&, const SRect&)>& drawField) const {
  dc.FillSolidRect(client, bkColor);
  dc.FrameRect(client, borderColor);
  DrawScrollDownButton(dc, ArrowRect(client), combo.isEnabled());
  if (combo.isEditable()) return;  // the edit field paints itself
  const SRect field = FieldRect(client);
  // A caller's drawField replaces the default text entirely, including its colour and font.
  if (drawField) {
    drawField(dc, field);
    return;
  }
  dc.SetBkMode(EBkMode::kTransparent);
  dc.SetTextColor(combo.isEnabled() ? textColor : GetSysColor(ESysColor::kGrayText));
  const QFont old = dc.SelectFont(combo.font());
  dc.DrawText(combo.currentText().toStdString(), field, kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtEndEllipsis);
  dc.SelectFont(old);
}

void CSkinComboFrame::ApplyColors(QComboBox& combo) const {
  QPalette palette = combo.palette();
  // The disabled group is left alone, so Qt's own colours for a disabled combo remain.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Base, ToQColor(bkColor));
    palette.setColor(group, QPalette::Text, ToQColor(textColor));
  }
  combo.setPalette(palette);
  if (combo.view() != nullptr) combo.view()->setPalette(palette);
  // The border is painted around the whole combo, so the edit field must not add its own.
  if (combo.lineEdit() != nullptr) combo.lineEdit()->setFrame(false);
  combo.update();
}

void CSkinCombo::PreSubclassWindow() {
  CHistoryCombo::PreSubclassWindow();
  ModifyStyle(kStyleBorder | kStyleClientEdge, kStyleTabStop);
  SetPaintsEverything(true);
  Apply();
}

// Does nothing without a window; colours set that early wait in frame_ until PreSubclassWindow
// calls this.
void CSkinCombo::Apply() {
  if (QComboBox* combo = ComboOf(Widget())) frame_.ApplyColors(*combo);
}

void CSkinCombo::SetBkColor(ColorRef color) {
  frame_.bkColor = color;
  Apply();
}

void CSkinCombo::SetTextColor(ColorRef color) {
  frame_.textColor = color;
  Apply();
}

void CSkinCombo::SetBorderColor(ColorRef color) {
  frame_.borderColor = color;
  // The border colour is not part of the palette; Apply is needed here for the repaint it
  // requests.
  Apply();
}

bool CSkinCombo::OnPaint(CPainter& dc) {
  QComboBox* combo = ComboOf(Widget());
  if (combo == nullptr) return false;
  frame_.Paint(dc, GetClientRect(), *combo);
  return true;
}

}  // namespace Zorv::Ui
