/*
 * Draws the painters that enclose a control behind it, outermost first, so that nearer ones cover
 * farther ones.
 */
#include "ui/skin/base/PaintBackground.h"

namespace Zorv::Ui {

void CPaintBackground::PaintBackground(CPainter& dc) {
  m_arrChain.clear();
  // The parent links must not form a ring, or this walk would not end.
  for (CPaintBackground* painter = m_pParent; painter != nullptr; painter = painter->m_pParent) {
    m_arrChain.insert(m_arrChain.begin(), painter);
  }
  if (m_pWnd == nullptr || !m_pWnd->HasWindow()) return;
  const SPoint onScreen = m_pWnd->ClientToScreen(SPoint{0, 0});
  for (CPaintBackground* painter : m_arrChain) {
    if (painter->m_pWnd == nullptr || !painter->m_pWnd->HasWindow()) continue;
    const SPoint corner = painter->m_pWnd->ScreenToClient(onScreen);
    // A corner at (110, 25) in the painter moves the origin by (-110, -25). Shifts add up, so each
    // is undone before the next painter.
    dc.OffsetViewportOrg(-corner.x, -corner.y);
    painter->DrawClient(dc);
    dc.OffsetViewportOrg(corner.x, corner.y);
  }
}

}  // namespace Zorv::Ui
