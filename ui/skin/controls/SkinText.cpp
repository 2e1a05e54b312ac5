/*
 * Paints one text over a colour or picture read from the skin, and tracks the left button from
 * press to release.
 */
#include "ui/skin/controls/SkinText.h"

#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/controls/SkinValues.h"

namespace Zorv::Ui {

CSkinText::CSkinText() {
  RegisterCustomWindowClass(kSkinTextClass);
  ResetColors();
}

void CSkinText::ResetColors() {
  bkColor_ = GetSysColor(ESysColor::kBtnFace);
  textColor_ = GetSysColor(ESysColor::kWindowText);
  bkImage_.clear();
  image_.Free();
}

void CSkinText::ApplySkin(ISkinValues& skin, std::string_view path, std::string_view id) {
  // A query that finds nothing leaves its out value alone, so without this reset the colours of an
  // earlier skin would survive where the new one names none.
  ResetColors();
  skin.GetElementColor(path, id, "bkcolor", bkColor_);
  skin.GetElementColor(path, id, "textcolor", textColor_);
  skin.GetElementAttribute(path, id, "bkimage", bkImage_);
  // After a failed load OnPaint finds no picture and shows the background colour alone.
  if (!bkImage_.empty() && !skin.LoadSkinImage(bkImage_, &image_, nullptr)) image_.Free();
  Invalidate();
}

bool CSkinText::OnPaint(CPainter& dc) {
  const SRect client = GetClientRect();
  dc.FillSolidRect(client, bkColor_);
  if (image_.IsLoaded()) image_.DrawInRect(dc.Qt(), client, kImageDefaultPlacement);
  const QFont old = dc.SelectFont(StockFont(EStockFont::kDefaultGui));
  dc.SetTextColor(textColor_);
  dc.SetBkMode(EBkMode::kTransparent);
  dc.DrawText(GetText(), client, 0);
  dc.SelectFont(old);
  return true;
}

bool CSkinText::OnMouse(const SMouseEvent& event) {
  if (event.button != EMouseButton::kLeft) return false;
  if (event.kind == EMouseEvent::kDown) {
    pressed_ = true;
    // With the capture the release arrives even when the pointer has left the window, so pressed_
    // does not stay set.
    SetCapture();
  } else if (event.kind == EMouseEvent::kUp) {
    pressed_ = false;
    ReleaseCapture();
  }
  return false;
}

}  // namespace Zorv::Ui
