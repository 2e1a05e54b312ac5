// CDropButton: the base of the small buttons that drop a list below
// themselves (the history button beside a number field, the country flag
// button). It paints the controls that enclose it and then its own face
// (DrawClient), follows the mouse over it (a repaint at each change), keeps
// the mouse captured while the left button is held on it, and calls
// OnClicked when that press ends over the button; the button decides there
// whether and where its list drops.
//
//   class CMyDropButton final : public CDropButton {
//     void DrawClient(CPainter& dc) override { ...the face, veiled while IsHover()... }
//     void OnClicked() override { list_.DropAt(BelowButton()); }
//   };
//
// GUI thread only.
#pragma once

#include "ui/platform/Painter.h"
#include "ui/platform/Window.h"
#include "ui/skin/base/PaintBackground.h"

namespace Zorv::Ui {

class CDropButton : public CWindow, public CPaintBackground {
 public:
  bool IsHover() const { return hover_; }
  bool IsPressed() const { return pressed_; }

 protected:
  CDropButton() : CPaintBackground(this) {}

  // Neither under the mouse nor pressed: for a button made anew.
  void ForgetMouse() { hover_ = pressed_ = false; }
  // The button's own rectangle (screen) moved down by its height: where a
  // list below it starts.
  SRect BelowButton() const;
  // The left button went up over the button after going down on it.
  virtual void OnClicked() = 0;

  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;
  void OnMouseLeave() override;
  void OnMove() override;

 private:
  void SetHover(bool hover);

  bool hover_ = false;
  bool pressed_ = false;
};

}  // namespace Zorv::Ui
