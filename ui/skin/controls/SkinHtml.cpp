/*
 * Paints a mark-up box with a close box and turns mouse releases into calls on its owner.
 * ApplySkin fills the colours and picture that OnPaint uses, and OnPaint in turn leaves behind the
 * close box's rectangle and the laid-out links that OnMouse tests against. Hit testing therefore
 * answers for the last paint, not for text set since.
 */
#include "ui/skin/controls/SkinHtml.h"

#include "ui/platform/Painter.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/controls/CloseBox.h"
#include "ui/skin/controls/SkinValues.h"

namespace Zorv::Ui {

CSkinHtml::CSkinHtml() {
  RegisterCustomWindowClass(kSkinHtmlClass);
  ResetColors();
}

void CSkinHtml::ResetColors() {
  bkColor_ = GetSysColor(ESysColor::kBtnFace);
  textColor_ = GetSysColor(ESysColor::kWindowText);
  bkImage_.clear();
  image_.Free();
}

void CSkinHtml::ApplySkin(ISkinValues& skin, std::string_view path, std::string_view id) {
  // The defaults go in first because an attribute the skin lacks is expected to leave its variable
  // as it was; otherwise colours of the previous skin would stay.
  ResetColors();
  skin.GetElementBool(path, id, "enabled", enabled_);
  skin.GetElementColor(path, id, "bkcolor", bkColor_);
  skin.GetElementColor(path, id, "textcolor", textColor_);
  skin.GetElementAttribute(path, id, "bkimage", bkImage_);
  hasBorder_ = skin.GetElementColor(path, id, "bordercolor", borderColor_);
  // A picture the skin does not have leaves the plain background.
  if (!bkImage_.empty() && !skin.LoadSkinImage(bkImage_, &image_, nullptr)) image_.Free();
  Invalidate();
}

bool CSkinHtml::OnPaint(CPainter& dc) {
  const SRect client = GetClientRect();
  dc.FillSolidRect(client, bkColor_);
  if (hasBorder_) dc.FrameRect(client, borderColor_);
  if (image_.IsLoaded()) image_.DrawInRect(dc.Qt(), client, kImageDefaultPlacement);

  // Placed anew at each paint so that it follows the box's width, and drawn after the picture so
  // that it stays on top.
  closeBox_ = SRect{client.right - kCloseBoxSize, 0, client.right, kCloseBoxSize};
  DrawCloseBox(dc, closeBox_, true);

  // In a box 276 wide the text runs from 2 to 259, one pixel short of the close box at 260.
  SRect text{client.left + kTextMargin, client.top + kTextMargin, client.right - kCloseBoxSize - 1,
             client.bottom - kTextMargin};
  // The skin's text colour for text the mark-up gives no colour.
  dc.SetTextColor(textColor_);
  html_.DrawText(dc, GetText(), text, 0);
  return true;
}

bool CSkinHtml::OnMouse(const SMouseEvent& event) {
  if (event.kind == EMouseEvent::kMove) {
    const bool hand = closeBox_.Contains(event.point) || html_.GetLinkAt(event.point, nullptr);
    SetCursor(hand ? ECursor::kHand : ECursor::kArrow);
    return false;
  }
  if (event.kind != EMouseEvent::kUp || event.button != EMouseButton::kLeft) return false;
  if (closeBox_.Contains(event.point)) {
    // Hidden before the call, so the owner already finds the box invisible in OnSkinHtmlClose.
    Show(false);
    if (callback_ != nullptr) callback_->OnSkinHtmlClose(this);
    return true;
  }
  std::string url;
  // Without an owner a release on a link counts as not handled.
  if (callback_ != nullptr && html_.GetLinkAt(event.point, &url)) {
    callback_->OnSkinHtmlLink(this, url);
    return true;
  }
  return false;
}

}  // namespace Zorv::Ui
