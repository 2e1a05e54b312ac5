// CSkinHyperlink: a static text of a skinned dialog turned into a link
// ("Hyperlink" elements of the skin): underlined, blue, red while the mouse
// is over it, dark blue once clicked, with the hand cursor and a tool tip.
// A click opens its target, or with SetNotifyParent sends the parent
// kLinkClickedMessage (WM_USER + 101) with the control id instead. The main
// window binds three ("link.addcredits", "link.todo", "link.changes") and
// sets the target of one from the account.
//
//   addCredits_.SubclassItem(1630, GetId());
//   addCredits_.SetURL(accountPageUrl);
//   addCredits_.EnableTooltip(true);
//   addCredits_.SetTooltipText("Buy credits");
//
// A skinned dialog makes it for a skin's "Hyperlink" element once the class
// is registered (RegisterSkinHyperlinkClass, at start-up) and takes over
// the static it is bound to; the skin sets nothing on it.
//
// Targets open through OpenWithShell (HtmlDraw.h): web, mail and call
// addresses only, never a file. GUI thread only.
#pragma once

#include <QFont>
#include <string>

#include "ui/platform/StaticWindow.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::Ui {

// Registers the class under kSkinHyperlinkClass; false when it was already.
bool RegisterSkinHyperlinkClass();

class CSkinHyperlink : public CStaticWindow, public ISkinControl {
 public:
  static constexpr int kToolTipId = 1001;

  CWindow& SkinWindow() override { return *this; }

  void SetURL(const std::string& url) { target_ = url; }
  const std::string& GetURL() const { return target_; }
  // The link's text, also as the window's text.
  void SetText(const std::string& text);
  const std::string& GetText() const { return text_; }
  // Take effect at the next change of state.
  void SetLinkColor(ColorRef color) { linkColor_ = color; }
  void SetHoverColor(ColorRef color) { hoverColor_ = color; }
  void SetVisitedColor(ColorRef color) { visitedColor_ = color; }
  void SetNotifyParent(bool notify) { notifyParent_ = notify; }
  void EnableTooltip(bool enable) { tooltipEnabled_ = enable; }
  // Only while the tool tip is enabled.
  void SetTooltipText(const std::string& text);
  void SetTooltipTextColor(ColorRef color);
  void SetTooltipBkColor(ColorRef color);
  // Hands the target to the desktop; false when it was refused.
  bool OpenURL(const std::string& target);

  bool IsHovered() const { return hover_; }
  bool IsVisited() const { return visited_; }
  // The colour the text has now.
  ColorRef GetShownColor() const;

 protected:
  void PreSubclassWindow() override;
  bool OnMouse(const SMouseEvent& event) override;
  bool OnReflectedCommand(int code) override;

 private:
  void ApplyColor();
  void ApplyTooltipColors();

  bool notifyParent_ = false;
  bool tooltipEnabled_ = false;
  bool hover_ = false;
  bool visited_ = false;
  bool tooltipColors_ = false;  // colours were given
  QFont font_;
  std::string text_;
  std::string target_;
  ColorRef hoverColor_ = Rgb(255, 0, 0);
  ColorRef linkColor_ = Rgb(0, 0, 255);
  ColorRef visitedColor_ = Rgb(5, 34, 143);
  ColorRef tooltipTextColor_ = 0;
  ColorRef tooltipBkColor_ = 0;
};

}  // namespace Zorv::Ui
