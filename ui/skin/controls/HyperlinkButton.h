// CHyperlinkButton: a static drawn as a link, underlined in the link colour
// over its parent's background, with the hand cursor and a hover state over
// the text only; a press beside the text is ignored (the logon, start and
// logon-progress pages, the contact profile popup). The parent gets the
// static's click, so the static needs kStaticNotify in its resource.
//
//   link_.SubclassItem(1107, GetId());
//   link_.SetUnderlineOnHover(true);
//   ...
//   bool OnCommand(int id, int code, WindowId) override { if (id == 1107 && code == kNotifyClicked) ... }
//
// GUI thread only.
#pragma once

#include <QFont>

#include "ui/platform/StaticWindow.h"
#include "ui/skin/base/MyZorvWnd.h"

namespace Zorv::Ui {

class CHyperlinkButton : public CMyZorvWnd<CStaticWindow> {
 public:
  CHyperlinkButton() : CMyZorvWnd<CStaticWindow>(false) {}

  void SetTextColor(ColorRef color) { textColor_ = color; }
  void SetUnderlineOnHover(bool onHoverOnly) { underlineOnHoverOnly_ = onHoverOnly; }
  // Kept for the pages that set them; the drawing does not depend on them.
  void SetOptionA(bool on);
  void SetOptionB(bool on);
  bool IsHovered() const { return hover_; }
  const SRect& GetTextRect() const { return textRect_; }

  void DrawClient(CPainter& dc) override;

 protected:
  void PreSubclassWindow() override;
  bool OnMouse(const SMouseEvent& event) override;
  void OnMouseLeave() override;

 private:
  bool fontsMade_ = false;
  QFont plainFont_;
  QFont underlinedFont_;
  bool optionA_ = false;
  bool optionB_ = false;
  bool hover_ = false;
  bool underlineOnHoverOnly_ = false;
  bool pressedBeside_ = false;
  ColorRef textColor_ = Rgb(0, 0, 255);
  SRect textRect_;
};

}  // namespace Zorv::Ui
