/*
 * Moves a dialog's controls by per-axis anchor flags and keeps a size grip in its corner. Init
 * records the rectangles, SetAnchor attaches flags to those records, and Layout runs Place twice
 * for each living control, once per axis, before placing the grip again. Painting, cursor and
 * press handling all use the grip rectangle that DrawGrip stored last, in client coordinates.
 */
#include "ui/skin/base/DialogResizer.h"

#include "ui/platform/Application.h"

namespace Zorv::Ui {
namespace {

// A product with a ratio, cut toward zero.
int Scaled(int value, double ratio) { return static_cast<int>(value * ratio); }

}  // namespace

void CDialogResizer::Place(uint32_t flags, int nearEdge, int farEdge, int reference, int current, int& newNear,
                           int& newFar) {
  // A reference of 0 has no ratio: the scaled edges stay.
  const double ratio = reference != 0 ? static_cast<double>(current) / reference : 1.0;
  // From 200 to 300 the ratio is 1.5 and delta is 100. Edges 10 and 40 then become 15 and 60 with
  // flags 0, 15 and 45 with 1, 110 and 140 with 5, and 10 and 140 with 6.
  const int delta = current - reference;
  const int size = farEdge - nearEdge;
  switch (flags & 7) {
    case 0:
      newNear = Scaled(nearEdge, ratio);
      newFar = Scaled(farEdge, ratio);
      break;
    case RESIZE_KEEP_SIZE:
      newNear = Scaled(nearEdge, ratio);
      newFar = newNear + size;
      break;
    case RESIZE_KEEP_NEAR:
      newNear = nearEdge;
      newFar = Scaled(farEdge, ratio);
      break;
    case RESIZE_KEEP_SIZE | RESIZE_KEEP_NEAR:
      newNear = nearEdge;
      newFar = nearEdge + size;
      break;
    case RESIZE_FOLLOW_FAR:
      newNear = Scaled(nearEdge, ratio);
      newFar = farEdge + delta;
      break;
    case RESIZE_FOLLOW_FAR | RESIZE_KEEP_SIZE:
      newNear = nearEdge + delta;
      newFar = farEdge + delta;
      break;
    default:  // 6 and 7: the near edge stays, the far one follows
      newNear = nearEdge;
      newFar = farEdge + delta;
      break;
  }
}

// Looks the window up by id each time instead of holding a pointer, so a destroyed dialog gives
// null and the callers return early.
CWindow* CDialogResizer::Parent() const { return IsWindow(m_hParent) ? CWindow::FromId(m_hParent) : nullptr; }

void CDialogResizer::Init(WindowId parent) {
  m_hParent = parent;
  // Reset before the parent is checked, so a missing window leaves no controls and no grip. A
  // repeated Init also drops all anchors, which must then be set again.
  m_rcGrip = SRect{};
  m_controls.clear();
  CWindow* window = Parent();
  if (window == nullptr) return;
  // Layout measures the window rectangle too, so both sizes in a ratio include the frame.
  m_rcParent = window->GetWindowRect();
  const SPoint origin = window->ClientToScreen(SPoint{0, 0});
  for (const WindowId child : window->GetChildren()) {
    ResizerControl control;
    control.hWnd = child;
    SRect rect = GetWindowRectOf(child);
    rect.Offset(-origin.x, -origin.y);
    control.rcControl = rect;
    m_controls.push_back(control);
  }
  DrawGrip();
}

bool CDialogResizer::SetAnchor(WindowId control, uint32_t horizontal, uint32_t vertical, bool repaint) {
  for (ResizerControl& record : m_controls) {
    if (record.hWnd != control) continue;
    // Only stored here; the control moves at the next Layout.
    record.nHorzFlags = horizontal;
    record.nVertFlags = vertical;
    record.bRepaint = repaint;
    return true;
  }
  return false;
}

bool CDialogResizer::SetAnchor(int controlId, uint32_t horizontal, uint32_t vertical, bool repaint) {
  if (Parent() == nullptr) return false;
  const WindowId control = GetItemOf(m_hParent, controlId);
  return control != kNoWindow && SetAnchor(control, horizontal, vertical, repaint);
}

void CDialogResizer::Layout() {
  CWindow* window = Parent();
  if (window == nullptr) return;
  const SRect now = window->GetWindowRect();
  for (const ResizerControl& record : m_controls) {
    // A control destroyed since Init keeps its record and is passed over.
    if (!IsWindow(record.hWnd)) continue;
    SRect placed;
    // Starts from the rectangle taken at Init and not from the current one, so the fractions cut
    // off by Scaled do not add up over many resizes.
    Place(record.nHorzFlags, record.rcControl.left, record.rcControl.right, m_rcParent.Width(), now.Width(),
          placed.left, placed.right);
    Place(record.nVertFlags, record.rcControl.top, record.rcControl.bottom, m_rcParent.Height(), now.Height(),
          placed.top, placed.bottom);
    MoveWindowOf(record.hWnd, placed);
    if (record.bRepaint) InvalidateWindowOf(record.hWnd);
  }
  DrawGrip();
  window->Invalidate();
}

void CDialogResizer::DrawGrip() {
  CWindow* window = Parent();
  if (window == nullptr) return;
  const SRect client = window->GetClientRect();
  if (client.IsEmpty()) return;
  // The old place must be invalidated before m_rcGrip is overwritten, or its position is lost and
  // the old grip could stay on screen.
  if (!m_rcGrip.IsEmpty()) window->InvalidateRect(m_rcGrip);
  // With both metrics at 16 and a client area of 400 by 300, the grip runs from 384, 284 to 400,
  // 300.
  m_rcGrip = SRect{client.right - GetSystemMetric(ESystemMetric::kCxVScroll),
                   client.bottom - GetSystemMetric(ESystemMetric::kCyHScroll), client.right, client.bottom};
  window->InvalidateRect(m_rcGrip);
}

void CDialogResizer::OnPaint(CPainter& dc) {
  if (Parent() == nullptr || m_rcGrip.IsEmpty()) return;
  dc.DrawSizeGrip(m_rcGrip);
}

bool CDialogResizer::OnSetCursor() { return OnSetCursor(GetCursorPos()); }

bool CDialogResizer::OnSetCursor(SPoint screenPoint) {
  CWindow* window = Parent();
  if (window == nullptr) return false;
  // The grip is kept in client coordinates, so the screen point is converted first.
  const bool onGrip = m_rcGrip.Contains(window->ScreenToClient(screenPoint));
  window->SetCursor(onGrip ? m_hSizeCursor : ECursor::kDefault);
  return onGrip;
}

bool CDialogResizer::OnLButtonDown(int x, int y) {
  CWindow* window = Parent();
  if (window == nullptr || !m_rcGrip.Contains(SPoint{x, y})) return false;
  window->BeginSystemResize();
  return true;
}

}  // namespace Zorv::Ui
