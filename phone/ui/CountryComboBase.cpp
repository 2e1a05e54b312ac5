/*
 * Joins a flag button and an edit field into one number control and keeps the two in step through
 * a field model. Typed text goes from the edit's change command to the model, which decides
 * whether the flag needs repainting. A picked country takes the other way: the button has already
 * stored it in the shared flag, and the model answers with the text to put in the edit. Text set
 * by the control itself ends in the same change handler, so both ways leave the model up to date.
 * The children are made once, after the window exists, and each resize places them anew.
 */
#include "phone/ui/CountryComboBase.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPalette>
#include <QWidget>

#include "framework/trace/Trace.h"
#include "ui/platform/Font.h"
#include "ui/platform/Keyboard.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {

namespace {

constexpr ColorRef kBackground = Rgb(255, 255, 255);
constexpr ColorRef kFrame = Rgb(0, 0, 0);
constexpr int kEditGap = 8;      // between the button area and the edit field
constexpr int kDividerGap = 4;   // the dark line, right of the button area
constexpr int kButtonShift = 2;  // the flag button sits two pixels right of the area's centre

// A static inside the function is built on first use, so a source can be installed even while
// other static objects are being initialised.
std::function<int32_t()>& OwnCountrySource() {
  static std::function<int32_t()> source;
  return source;
}

}  // namespace

void SetOwnCountrySource(std::function<int32_t()> source) { OwnCountrySource() = std::move(source); }

// Without an installed source the key is 0. The source is asked at each call and its answer is not
// stored.
int32_t GetOwnCountry() { return OwnCountrySource() ? OwnCountrySource()() : 0; }

CCountryComboBase::CCountryComboBase() : CPaintBackground(this) { RegisterCustomWindowClass(kCountryComboClass); }

CCountryComboBase::~CCountryComboBase() = default;

bool CCountryComboBase::Create(uint32_t style, const SRect& rect, WindowId parent, int controlId) {
  if (!CreateControl(kCountryComboClass, std::string(), style, rect, parent, controlId)) return false;
  return CreateChildren();
}

void CCountryComboBase::PreSubclassWindow() { CreateChildren(); }

bool CCountryComboBase::CreateChildren() {
  if (button_ != nullptr) return true;
  if (!HasWindow()) {
    ZORV_TRACE("CCountryComboBase::CreateChildren - no window");
    return false;
  }
  button_ = std::make_unique<CCountryBtn>();
  if (!button_->Create(0, SRect{}, GetId(), kButtonId)) {
    ZORV_TRACE("CCountryComboBase::CreateChildren - the flag button cannot be made");
    // `button_` doubles as the mark that the children exist. Clearing it lets a later call try
    // again.
    button_.reset();
    return false;
  }
  button_->SetBackgroundParent(this);
  // The button keeps a pointer into `field_`. That member is declared before `button_` and so is
  // destroyed after it.
  button_->ShareFlag(&field_.GetFlag());
  if (!edit_.CreateControl("Edit", std::string(), uint32_t{kStyleTabStop} | kEditAutoHScroll, SRect{}, GetId(), kEditId)) {
    ZORV_TRACE("CCountryComboBase::CreateChildren - the edit field cannot be made");
    return false;
  }
  if (QLineEdit* edit = GetLineEdit()) {
    // The field is part of the white box: no frame of its own, the box's
    // colour behind the text.
    edit->setFrame(false);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, ToQColor(kBackground));
    edit->setPalette(palette);
  }
  edit_.SetFont(StockFont(EStockFont::kAnsiVar));
  // Extra children come before Layout so that an override can place them in the same pass. The
  // virtual call reaches the subclass because this runs after construction.
  CreateMoreChildren();
  Layout();
  return true;
}

QLineEdit* CCountryComboBase::GetLineEdit() const { return qobject_cast<QLineEdit*>(edit_.Widget()); }

int CCountryComboBase::TextHeight() const { return QFontMetrics(StockFont(EStockFont::kAnsiVar)).height(); }

void CCountryComboBase::Layout() {
  // A resize can arrive before the children are made.
  if (button_ == nullptr || !edit_.HasWindow()) return;
  const SRect c = GetClientRect();
  const int h = TextHeight();
  buttonArea_ = c;
  buttonArea_.right = c.left + kButtonAreaWidth;
  const int centreX = (buttonArea_.left + buttonArea_.right) / 2;
  const int centreY = (buttonArea_.top + buttonArea_.bottom) / 2;
  // In a client area starting at 0 the button area ends at 31 and its centre is 15, so the button
  // covers 2 to 33. The dark line follows at 35 and the edit field at 39.
  button_->MoveWindow(SRect::FromSize(centreX - CCountryBtn::kWidth / 2 + kButtonShift,
                                      centreY - CCountryBtn::kHeight / 2, CCountryBtn::kWidth, CCountryBtn::kHeight));
  edit_.MoveWindow(SRect::FromSize(buttonArea_.right + kEditGap, (c.top + c.bottom) / 2 - h / 2,
                                   c.Width() - buttonArea_.right - kEditGap, h));
}

void CCountryComboBase::OnSize(int /*cx*/, int /*cy*/) { Layout(); }

bool CCountryComboBase::OnPaint(CPainter& dc) {
  PaintBackground(dc);
  DrawClient(dc);
  return true;
}

void CCountryComboBase::DrawClient(CPainter& dc) {
  const SRect c = GetClientRect();
  dc.FillSolidRect(c, kBackground);
  dc.FrameRect(c, kFrame);
  const int x = buttonArea_.right + kDividerGap;
  dc.Line(SPoint{x, buttonArea_.top}, SPoint{x, buttonArea_.bottom}, kFrame);
  // Drawn last, so the subclass's additions lie on top of the box and its lines.
  DrawMore(dc);
}

bool CCountryComboBase::OnMouse(const SMouseEvent& event) {
  if (event.kind == EMouseEvent::kMove) {
    const bool inside = GetClientRect().Contains(event.point);
    // Repaints only when the mouse crosses the edge, not for each move inside.
    if (inside != hover_) {
      hover_ = inside;
      Invalidate();
    }
  }
  return false;
}

void CCountryComboBase::OnMouseLeave() {
  if (!hover_) return;
  hover_ = false;
  Invalidate();
}

bool CCountryComboBase::OnCommand(int controlId, int code, WindowId /*from*/) {
  if (controlId == kEditId && code == kNotifyEditChange) {
    OnNumberChanged();
    return true;
  }
  if (controlId == kButtonId && code == kNotifyCountryChosen) {
    OnCountryPicked();
    return true;
  }
  return false;
}

void CCountryComboBase::OnNumberChanged() {
  if (field_.OnNumberChanged(edit_.GetText(), GetOwnCountry()) && button_ != nullptr) button_->Refresh();
}

// No country is passed: the button wrote the choice into the flag it shares with `field_` before
// it sent the command.
void CCountryComboBase::OnCountryPicked() { SetTextAndFocus(field_.OnCountryPicked()); }

void CCountryComboBase::SetCountry(int32_t country) {
  const std::string text = field_.SetCountry(country);
  if (button_ != nullptr) button_->Refresh();
  SetNumberText(text);
}

void CCountryComboBase::SetNumberText(const std::string& text) {
  // The field reports only a text that changes; the number's country is
  // looked up again for the same text too, as for any text the control sets.
  const bool same = edit_.GetText() == text;
  edit_.SetText(text);
  if (same) OnNumberChanged();
}

void CCountryComboBase::SetTextAndFocus(const std::string& text) {
  SetNumberText(text);
  edit_.SetFocus();
  // A selection of length 0 only places the caret. The position comes from the widget's own text
  // because Qt counts UTF-16 units, while `text` is counted in bytes.
  if (QLineEdit* edit = GetLineEdit()) edit->setSelection(static_cast<int>(edit->text().size()), 0);
}

std::string CCountryComboBase::GetNumber() const {
  // Shift is read at the moment of the call, so the same text can give two different answers.
  return field_.GetNumber(edit_.GetText(), IsKeyDown(kVkShift));
}

}  // namespace Zorv::Ui
