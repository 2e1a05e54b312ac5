/*
 * Turns a static control into an underlined link whose colour follows two flags, hover and
 * visited. Mouse moves set and clear the hover flag while the mouse is captured, a click sets the
 * visited one, and both paths end in ApplyColor, which writes the colour chosen by GetShownColor
 * into the widget's palette. Colours and tool-tip colours given before the window is attached take
 * effect in PreSubclassWindow.
 */
#include "ui/skin/controls/SkinHyperlink.h"

#include <QPalette>
#include <QWidget>
#include <memory>

#include "ui/platform/AppMessage.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/HtmlDraw.h"

namespace Zorv::Ui {
namespace {

// Gives "#rrggbb", so Rgb(255, 255, 225) becomes "#ffffe1".
QString CssColor(ColorRef color) { return ToQColor(color).name(QColor::HexRgb); }

}  // namespace

bool RegisterSkinHyperlinkClass() {
  return RegisterSkinControlClass(kSkinHyperlinkClass, [](WindowId) { return std::make_unique<CSkinHyperlink>(); });
}

void CSkinHyperlink::PreSubclassWindow() {
  // A static reports clicks only with this style; without it OnReflectedCommand would get none.
  ModifyStyle(0, kStaticNotify);
  font_ = GetFont();
  font_.setUnderline(true);
  SetFont(font_);
  SetCursor(ECursor::kHand);
  ApplyColor();
  ApplyTooltipColors();
}

void CSkinHyperlink::SetText(const std::string& text) {
  text_ = text;
  CWindow::SetText(text);
}

void CSkinHyperlink::SetTooltipText(const std::string& text) {
  // A text given while the tip is disabled is dropped, not kept, so EnableTooltip(true) has to
  // come first.
  if (!tooltipEnabled_) return;
  if (QWidget* widget = Widget()) widget->setToolTip(QString::fromStdString(text));
}

void CSkinHyperlink::SetTooltipTextColor(ColorRef color) {
  tooltipTextColor_ = color;
  tooltipColors_ = true;
  ApplyTooltipColors();
}

void CSkinHyperlink::SetTooltipBkColor(ColorRef color) {
  tooltipBkColor_ = color;
  tooltipColors_ = true;
  ApplyTooltipColors();
}

// The tool tip that Qt shows for this control takes the control's style
// sheet; a sheet with only a tool-tip rule leaves the control itself alone.
void CSkinHyperlink::ApplyTooltipColors() {
  QWidget* widget = Widget();
  if (widget == nullptr || !tooltipColors_) return;
  widget->setStyleSheet(QStringLiteral("QToolTip { color: %1; background-color: %2; }")
                            .arg(CssColor(tooltipTextColor_), CssColor(tooltipBkColor_)));
}

ColorRef CSkinHyperlink::GetShownColor() const {
  // Visited wins over hover: a clicked link no longer turns red.
  if (visited_) return visitedColor_;
  return hover_ ? hoverColor_ : linkColor_;
}

void CSkinHyperlink::ApplyColor() {
  QWidget* widget = Widget();
  if (widget == nullptr) return;
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, ToQColor(GetShownColor()));
  widget->setPalette(palette);
  widget->update();
}

bool CSkinHyperlink::OpenURL(const std::string& target) { return OpenWithShell(target); }

bool CSkinHyperlink::OnMouse(const SMouseEvent& event) {
  // False in every case, so the move still gets its normal handling.
  if (event.kind != EMouseEvent::kMove) return false;
  if (!hover_) {
    hover_ = true;
    ApplyColor();
    // Held until the mouse leaves, so that leaving is seen at once.
    SetCapture();
  } else if (!GetClientRect().Contains(event.point)) {
    hover_ = false;
    ReleaseCapture();
    ApplyColor();
  }
  return false;
}

bool CSkinHyperlink::OnReflectedCommand(int code) {
  if (code != kNotifyClicked) return false;
  if (notifyParent_) {
    SendAppMessage(GetParentId(), kLinkClickedMessage, static_cast<uintptr_t>(GetControlId()), 0);
  } else {
    OpenURL(target_);
  }
  // Set whether or not the target was opened; OpenURL's result is not looked at.
  visited_ = true;
  ApplyColor();
  return true;
}

}  // namespace Zorv::Ui
