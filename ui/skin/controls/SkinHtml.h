// CSkinHtml (window class "SkinHtml"): a framed box on a skin-coloured
// background that shows its window text as mark-up (CHtmlDraw), with a
// small close box in its top-right corner. It opens nothing itself: a click
// on the close box hides the box and tells the owner, a released click on a
// link hands the owner the link's target (ISkinHtml). The start page shows
// its tips in one (control 1698, skin "skin/view/view/html", id "tip"):
//
//   tip_.SubclassItem(1698, GetId());
//   tip_.ApplySkin(skin, "skin/view/view/html", "tip");
//   tip_.SetCallback(this);
//   tip_.SetText("Tip: <a href=import outlook contacts>Import contacts from outlook</a>");
//
// The owner sets the text and shows the box; the box repaints what its
// text is at paint time. The text never reaches the close box's column.
// GUI thread only.
#pragma once

#include <string>
#include <string_view>

#include "ui/platform/Window.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/HtmlDraw.h"

namespace Zorv::Ui {

class CSkinHtml;
class ISkinValues;

inline constexpr const char* kSkinHtmlClass = "SkinHtml";

class ISkinHtml {
 public:
  // The user closed the box (it has hidden itself already).
  virtual void OnSkinHtmlClose(CSkinHtml* html) = 0;
  // The user released the button on a link.
  virtual void OnSkinHtmlLink(CSkinHtml* html, const std::string& url) = 0;

 protected:
  ~ISkinHtml() = default;
};

class CSkinHtml : public CWindow {
 public:
  static constexpr int kCloseBoxSize = 16;
  static constexpr int kTextMargin = 2;

  CSkinHtml();

  // Back to the desktop's colours, then what the skin element gives:
  // "enabled", "bkcolor", "textcolor", "bkimage" and "bordercolor" (the
  // frame is drawn only when the skin gives one that parses).
  void ApplySkin(ISkinValues& skin, std::string_view path, std::string_view id);
  void SetCallback(ISkinHtml* callback) { callback_ = callback; }
  void SetUserData(void* data) { userData_ = data; }
  void* GetUserData() const { return userData_; }

  ColorRef GetBkColor() const { return bkColor_; }
  ColorRef GetTextColor() const { return textColor_; }
  bool HasBorder() const { return hasBorder_; }
  ColorRef GetBorderColor() const { return borderColor_; }
  const std::string& GetBkImage() const { return bkImage_; }
  bool IsSkinEnabled() const { return enabled_; }
  const SRect& GetCloseBox() const { return closeBox_; }
  const CHtmlDraw& GetRenderer() const { return html_; }

 protected:
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;

 private:
  void ResetColors();

  CHtmlDraw html_;
  ColorRef bkColor_ = 0;
  ColorRef textColor_ = 0;
  std::string bkImage_;
  CGdiImage image_;  // the skin's picture, read when the skin is applied
  bool hasBorder_ = false;
  ColorRef borderColor_ = 0;
  SRect closeBox_;
  ISkinHtml* callback_ = nullptr;
  void* userData_ = nullptr;
  bool enabled_ = false;
};

}  // namespace Zorv::Ui
