/*
 * Draws a check box or radio button through the widget's Qt style and turns mouse input into
 * clicks. One base class serves both kinds, and the radio flag picks the indicator and what a
 * click does. The mouse handlers keep the pressed and hot flags, which painting reads along with
 * the checked state, so each change of state asks for a repaint.
 */
#include "ui/skin/controls/MyCheckBox.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {

namespace {
constexpr int kTextGap = 3;
}  // namespace

CMyCheckBase::CMyCheckBase(const char* className, bool radio) : radio_(radio) {
  // Registered on construction, so the object has to exist before a dialog creates a control of
  // this class by name.
  RegisterCustomWindowClass(className);
}

void CMyCheckBase::PreSubclassWindow() {
  // The page behind shows through.
  if (QWidget* widget = Widget()) widget->setAutoFillBackground(false);
}

void CMyCheckBase::Repaint() {
  // The state may be set before the control has a window; the first paint then shows it.
  if (HasWindow()) Invalidate();
}

void CMyCheckBase::SetCheck(bool checked) {
  // A change made here sends no command, so a parent may call this from its click handler without
  // being notified again.
  if (checked == checked_) return;
  checked_ = checked;
  Repaint();
}

bool CMyCheckBase::OnPaint(CPainter& dc) {
  QWidget* widget = Widget();
  QStyle* style = widget->style();
  QStyleOptionButton option;
  option.initFrom(widget);
  option.rect = widget->rect();
  option.state |= checked_ ? QStyle::State_On : QStyle::State_Off;
  if (pressed_) option.state |= QStyle::State_Sunken;
  if (hot_) option.state |= QStyle::State_MouseOver;
  option.state &= ~QStyle::State_HasFocus;
  const QStyle::SubElement indicator = radio_ ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator;
  const QRect box = style->subElementRect(indicator, &option, widget);
  QStyleOptionButton boxOption = option;
  boxOption.rect = box;
  style->drawPrimitive(radio_ ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &boxOption,
                       &dc.Qt(), widget);
  // QRect::right() is the last column inside the box, hence the + 1: a box 13 wide at 0 ends at
  // 12, and the text starts at 12 + 1 + 3 = 16.
  textRect_ = SRect{box.right() + 1 + kTextGap, 0, option.rect.width(), option.rect.height()};
  const QFont old = dc.SelectFont(StockFont(EStockFont::kAnsiVar));
  dc.SetBkMode(EBkMode::kTransparent);
  // The active colours are used even when the window is inactive, so the text does not change with
  // activation.
  dc.SetTextColor(FromQColor(widget->palette().color(widget->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                     QPalette::WindowText)));
  dc.DrawText(GetText(), textRect_, kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtEndEllipsis);
  dc.SelectFont(old);
  return true;
}

bool CMyCheckBase::OnMouse(const SMouseEvent& event) {
  switch (event.kind) {
    case EMouseEvent::kDown:
    // The second press of a quick pair arrives as a double click; without this case its release
    // would find nothing pressed and be ignored.
    case EMouseEvent::kDoubleClick:
      if (event.button == EMouseButton::kLeft && !pressed_) {
        pressed_ = true;
        Repaint();
      }
      return false;
    case EMouseEvent::kMove: {
      const bool inside = GetClientRect().Contains(event.point);
      if (inside != hot_) {
        hot_ = inside;
        Repaint();
      }
      return false;
    }
    case EMouseEvent::kUp: {
      if (event.button != EMouseButton::kLeft || !pressed_) return false;
      pressed_ = false;
      ReleaseCapture();
      Repaint();
      // Taken from the release point itself, so a click counts even if no move came before it.
      hot_ = GetClientRect().Contains(event.point);
      if (!hot_) return false;
      if (radio_) {
        if (checked_) return false;  // a checked radio button stays so and tells nothing
        // Other radio buttons are not touched; clearing the rest of a group is left to the owner,
        // through SetCheck.
        checked_ = true;
      } else {
        checked_ = !checked_;
      }
      // Sent after the state has changed, so a handler that calls GetCheck reads the new value.
      NotifyParent(kNotifyClicked);
      Repaint();
      return false;
    }
    default:
      return false;
  }
}

// The button-up must still arrive when the mouse left while held.
void CMyCheckBase::OnMouseLeave() {
  // The pressed flag stays set, so coming back before the release still makes a click.
  hot_ = false;
  if (pressed_) SetCapture();
  Repaint();
}

}  // namespace Zorv::Ui
