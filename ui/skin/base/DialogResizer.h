// Keeps the controls of a resizable plain (not skinned) dialog in place as
// it is resized, and gives it a size grip in its bottom-right corner.
//
// A member of the dialog, not a window. The dialog calls Init once its
// controls exist, sets anchors for the controls that must move or grow, and
// hands on its size changes, paints, mouse moves and presses:
//
//   bool OnInitDialog() override {
//     resizer_.Init(GetId());
//     resizer_.SetAnchor(1098, 6, 6);   // the list grows both ways
//     resizer_.SetAnchor(1260, 6, 5);   // grows wide, moves with the bottom
//     return true;
//   }
//   void OnSize(int, int) override { resizer_.Layout(); }
//   bool OnPaint(CPainter& dc) override { resizer_.OnPaint(dc); return false; }
//   bool OnMouse(const SMouseEvent& e) override {
//     if (e.kind == EMouseEvent::kMove) resizer_.OnSetCursor();
//     if (e.kind == EMouseEvent::kDown) resizer_.OnLButtonDown(e.point.x, e.point.y);
//     return false;
//   }
//
// Anchor flags per axis (horizontal: left, right, width; vertical: top,
// bottom, height): RESIZE_KEEP_SIZE keeps the size, RESIZE_KEEP_NEAR the
// left (top) edge, RESIZE_FOLLOW_FAR keeps the right (bottom) edge's
// distance to the dialog's; 3 stays, 5 moves with the far edge, 6 grows,
// and without RESIZE_KEEP_NEAR the edges scale with the dialog's window
// (frame included). Every layout computes from the rectangles taken at Init
// and the dialog's size then, so resizing back to that size puts every
// control back exactly where it was. A dialog whose size at Init was 0 in
// a direction keeps the scaled edges of that direction where they were.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/platform/Painter.h"
#include "ui/platform/Window.h"

namespace Zorv::Ui {

inline constexpr uint32_t RESIZE_KEEP_SIZE = 1;
inline constexpr uint32_t RESIZE_KEEP_NEAR = 2;
inline constexpr uint32_t RESIZE_FOLLOW_FAR = 4;

struct ResizerControl {
  SRect rcControl;  // at Init, in the dialog's client coordinates
  WindowId hWnd = kNoWindow;
  uint32_t nHorzFlags = RESIZE_KEEP_SIZE | RESIZE_KEEP_NEAR;
  uint32_t nVertFlags = RESIZE_KEEP_SIZE | RESIZE_KEEP_NEAR;
  bool bRepaint = false;  // repaint the control after each move
};

class CDialogResizer {
 public:
  // Takes the dialog's children with their rectangles and the dialog's
  // window rectangle as the reference; may be called again.
  void Init(WindowId parent);
  // False when the control is not one of the dialog's children.
  bool SetAnchor(WindowId control, uint32_t horizontal, uint32_t vertical, bool repaint = false);
  bool SetAnchor(int controlId, uint32_t horizontal, uint32_t vertical, bool repaint = false);
  void Layout();
  // Draws the size grip (call from the dialog's paint).
  void OnPaint(CPainter& dc);
  // Places the grip at the client area's bottom-right corner.
  void DrawGrip();
  // Over the grip: the diagonal sizing cursor and true; elsewhere the
  // dialog's own cursor and false.
  bool OnSetCursor();
  bool OnSetCursor(SPoint screenPoint);
  // A press on the grip starts sizing from the bottom-right corner: true.
  bool OnLButtonDown(int x, int y);

  const std::vector<ResizerControl>& Controls() const { return m_controls; }
  const SRect& GripRect() const { return m_rcGrip; }

  // The new left and right (or top and bottom) of an edge pair after the
  // dialog's size went from `reference` to `current` along that axis.
  static void Place(uint32_t flags, int nearEdge, int farEdge, int reference, int current, int& newNear, int& newFar);

 private:
  CWindow* Parent() const;

  std::vector<ResizerControl> m_controls;
  WindowId m_hParent = kNoWindow;
  SRect m_rcParent;
  SRect m_rcGrip;
  ECursor m_hSizeCursor = ECursor::kSizeNwse;
};

}  // namespace Zorv::Ui
