// The window base of the skinned windows: one drawing operation, and a
// parent that paints behind its children.
//
// A class derived from CMyZorvWnd<T> implements DrawClient, which paints the
// window's whole client area in its own client coordinates; the base calls
// it on every paint. A window built not opaque first has its parent paint
// its own client content behind it, moved so that the part behind this
// window lands in this window's area, so a skinned background shows through
// a control that draws only part of itself. Only dialogs and plain windows
// of this base paint for their children (CMyZorvWnd<CDialogWindow>,
// CMyZorvWnd<CWindow>); behind a child of any other parent nothing is drawn,
// and the child must paint every pixel.
//
//   class CHyperlinkButton : public CMyZorvWnd<CStaticWindow> {
//    public:
//     CHyperlinkButton() : CMyZorvWnd<CStaticWindow>(false) {}
//     void DrawClient(CPainter& dc) override { ...text and underline only... }
//   };
//
// Painting is double-buffered by the toolkit: each paint draws once into an
// off-screen image of the window and shows it once. GUI thread only.
#pragma once

#include <utility>

#include "ui/platform/DialogWindow.h"
#include "ui/platform/Painter.h"
#include "ui/platform/StaticWindow.h"
#include "ui/platform/Window.h"

namespace Zorv::Ui {

template <class T>
class CMyZorvWnd : public T {
 public:
  // The opaque flag, then what T's constructor takes (a dialog's template
  // id and parent).
  template <class... TArgs>
  explicit CMyZorvWnd(bool opaque, TArgs&&... args) : T(std::forward<TArgs>(args)...), m_bOpaque(opaque) {}

  // Paints the whole client area into `dc`, in this window's client
  // coordinates; the area is not cleared before.
  virtual void DrawClient(CPainter& dc) = 0;
  bool IsOpaque() const { return m_bOpaque; }

 protected:
  bool OnPaint(CPainter& dc) override {
    if (!m_bOpaque) PaintParentBehind(dc);
    DrawClient(dc);
    return true;
  }

 private:
  void PaintParentBehind(CPainter& dc) {
    CWindow* parent = CWindow::FromId(this->GetParentId());
    if (parent == nullptr) return;
    if (auto* dialog = dynamic_cast<CMyZorvWnd<CDialogWindow>*>(parent)) {
      PaintThrough(*dialog, dc);
    } else if (auto* window = dynamic_cast<CMyZorvWnd<CWindow>*>(parent)) {
      PaintThrough(*window, dc);
    }
  }

  template <class TParent>
  void PaintThrough(TParent& parent, CPainter& dc) {
    const SPoint corner = parent.ScreenToClient(this->ClientToScreen(SPoint{0, 0}));
    dc.OffsetViewportOrg(-corner.x, -corner.y);
    parent.DrawClient(dc);
    dc.OffsetViewportOrg(corner.x, corner.y);
  }

  const bool m_bOpaque;
};

}  // namespace Zorv::Ui
