// Painting behind a control that sits inside other controls (a drop-down
// button inside a country selector inside a pane): a second base of such
// controls that keeps the chain of enclosing painters, outermost first.
//
//   class CDropButton : public CWindow, public CPaintBackground {
//    public:
//     CDropButton() : CPaintBackground(this) {}
//     void DrawClient(CPainter& dc) override { ...the button... }
//    protected:
//     bool OnPaint(CPainter& dc) override {
//       PaintBackground(dc);   // the enclosing controls, behind
//       DrawClient(dc);        // then itself
//       return true;
//     }
//   };
//   button.SetBackgroundParent(&selector);   // right after making the button
//
// GUI thread only.
#pragma once

#include <vector>

#include "ui/platform/Painter.h"
#include "ui/platform/Window.h"

namespace Zorv::Ui {

class CPaintBackground {
 public:
  explicit CPaintBackground(CWindow* owner) : m_pWnd(owner) {}

  void SetBackgroundParent(CPaintBackground* parent) { m_pParent = parent; }
  CPaintBackground* GetBackgroundParent() const { return m_pParent; }
  // Paints the chain of enclosing painters into `dc`, each moved to this
  // window's place; not this painter's own DrawClient.
  void PaintBackground(CPainter& dc);
  // Paints the owner's client area in the owner's client coordinates.
  virtual void DrawClient(CPainter& dc) = 0;

 protected:
  // Not deleted through this base.
  ~CPaintBackground() = default;

 private:
  CWindow* m_pWnd;
  CPaintBackground* m_pParent = nullptr;
  std::vector<CPaintBackground*> m_arrChain;  // scratch, rebuilt by every PaintBackground
};

}  // namespace Zorv::Ui
