#include "ui/skin/controls/MyEditCtrl.h"

#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {
namespace {

constexpr uint32_t kTextFlags = kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtEndEllipsis;

}  // namespace

CMyEditCtrl::CMyEditCtrl() { RegisterCustomWindowClass(kMyEditCtrlClass); }

void CMyEditCtrl::SetText(const std::string& text) {
  if (GetText() == text) return;
  CWindow::SetText(text);
  Invalidate();
}

bool CMyEditCtrl::OnPaint(CPainter& dc) {
  const QFont old = dc.SelectFont(StockFont(EStockFont::kDefaultGui));
  dc.SetBkMode(EBkMode::kTransparent);
  m_rcBox = GetClientRect();
  m_rcBox.Inflate(3, 3);
  dc.FillSolidRect(m_rcBox, Rgb(255, 255, 255));
  m_rcText = m_rcBox;
  m_rcText.left += 5;
  m_rcText.top += 5;
  const std::string text = GetText();
  // Measured at full length and drawn in that rectangle: a long text is cut
  // by the control's edge.
  dc.DrawText(text, m_rcText, kTextFlags | kDtCalcRect);
  dc.DrawText(text, m_rcText, kTextFlags);
  dc.SelectFont(old);
  return true;
}

}  // namespace Zorv::Ui
