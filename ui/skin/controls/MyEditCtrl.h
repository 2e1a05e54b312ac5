// A read-only text box of the window class "MyEditCtrl": its text on a
// white field, one line, cut at the control's edge (the audio wizard's
// verification page, the test call, the bandwidth test, the add-number
// dialog).
//
//   CMyEditCtrl result_;              // registers "MyEditCtrl" before the dialog is made
//   result_.SubclassItem(1620, GetId());
//   result_.SetText("Connected");
//
// GUI thread only.
#pragma once

#include <string>

#include "ui/platform/Window.h"

namespace Zorv::Ui {

inline constexpr const char* kMyEditCtrlClass = "MyEditCtrl";

class CMyEditCtrl : public CWindow {
 public:
  CMyEditCtrl();

  // Sets and repaints only a text that differs from the one shown.
  virtual void SetText(const std::string& text);
  const SRect& GetTextRect() const { return m_rcText; }

 protected:
  bool OnPaint(CPainter& dc) override;

 private:
  SRect m_rcText;
  SRect m_rcBox;
};

}  // namespace Zorv::Ui
