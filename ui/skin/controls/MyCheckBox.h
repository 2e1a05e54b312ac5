// The themed check box and radio button of plain pages (window classes
// "MyCheckBox" and "MyRadioButton": the logon wizard's "Log this user on
// automatically" and "Sign me up for the newsletter!", its suggestions, the
// getting-started wizard's choices). They look like the desktop's own,
// drawn through the application's style, but let the tab page they lie on
// show through everywhere they draw nothing.
//
//   CMyCheckBox autoLogon;                  // registers "MyCheckBox"
//   autoLogon.SubclassItem(1104, GetId());
//   autoLogon.SetCheck(true);
//
// A click counts when the button goes up over the control: pressing, moving
// off and releasing elsewhere changes nothing; moving back before releasing
// counts. A check box then toggles; a radio button becomes checked, and one
// that was checked already stays so and tells nothing. Each counted click
// reaches the parent as the control's kNotifyClicked command. A text wider
// than the control ends with "...".
//
// GUI thread only.
#pragma once

#include "ui/platform/Window.h"

namespace Zorv::Ui {

inline constexpr const char* kMyCheckBoxClass = "MyCheckBox";
inline constexpr const char* kMyRadioButtonClass = "MyRadioButton";

class CMyCheckBase : public CWindow {
 public:
  void SetCheck(bool checked);
  bool GetCheck() const { return checked_; }
  bool IsHot() const { return hot_; }
  bool IsPressed() const { return pressed_; }
  // Where the text was drawn last (client coordinates).
  const SRect& GetTextRect() const { return textRect_; }

 protected:
  CMyCheckBase(const char* className, bool radio);
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;
  void OnMouseLeave() override;

 private:
  void Repaint();

  bool radio_;
  bool checked_ = false;
  bool hot_ = false;
  bool pressed_ = false;
  SRect textRect_;
};

class CMyCheckBox : public CMyCheckBase {
 public:
  CMyCheckBox() : CMyCheckBase(kMyCheckBoxClass, false) {}
};

class CMyRadioButton : public CMyCheckBase {
 public:
  CMyRadioButton() : CMyCheckBase(kMyRadioButtonClass, true) {}
};

}  // namespace Zorv::Ui
