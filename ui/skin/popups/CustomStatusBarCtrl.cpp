/*
 * Draws a bar split into parts and keeps a quality indicator, a child window it owns, inside the
 * first of them. Edges, texts and icons sit in three vectors that SetParts keeps at one length, as
 * painting indexes all of them by part. The edges are stored as the owner gave them, and GetParts
 * resolves them against the current width for painting, part rectangles and the indicator's place.
 * The setters work without a window too: they store the value and skip the repaint.
 */
#include "ui/skin/popups/CustomStatusBarCtrl.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>

#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {

namespace {

constexpr int kMarginLeft = 2;
constexpr int kMarginTop = 4;
constexpr int kMarginRight = 2;
constexpr int kMarginBottom = 2;
constexpr int kTextInset = 4;

}  // namespace

CCustomStatusBarCtrl::CCustomStatusBarCtrl() { RegisterCustomWindowClass(kStatusBarClass); }

CCustomStatusBarCtrl::~CCustomStatusBarCtrl() { quality_.reset(); }

bool CCustomStatusBarCtrl::Create(WindowId parent, const SRect& rect) {
  if (!CreateControl(kStatusBarClass, std::string(), 0, rect, parent, kIdStatic)) return false;
  SetPaintsEverything(true);
  quality_ = std::make_unique<CQualityCtrl>();
  // A failed indicator does not fail the bar, so Quality() can be null after Create has returned
  // true.
  if (!quality_->Create("QualityCtrl", SRect{}, GetId(), kQualityCtrlId, 0)) quality_.reset();
  RepositionQualityCtrl();
  Show(true);
  return true;
}

void CCustomStatusBarCtrl::OnDestroy() { quality_.reset(); }

std::vector<int> CCustomStatusBarCtrl::GetParts() const {
  std::vector<int> edges;
  const int right = GetClientRect().right;
  // In a bar 150 wide, {48, 200, -1} gives 48, 150, 150: the last part shrinks to nothing instead
  // of running past the end.
  for (const int edge : parts_) edges.push_back(edge < 0 ? right : std::min(edge, right));
  return edges;
}

void CCustomStatusBarCtrl::SetParts(const std::vector<int>& rightEdges) {
  // parts_ is never empty, which RepositionQualityCtrl needs for its call of front().
  parts_ = rightEdges.empty() ? std::vector<int>{-1} : rightEdges;
  // Parts that remain keep their text and icon, those past the new count lose them, and added ones
  // start blank.
  texts_.resize(parts_.size());
  icons_.resize(parts_.size());
  RepositionQualityCtrl();
  if (HasWindow()) Invalidate();
}

void CCustomStatusBarCtrl::SetPartText(int part, const std::string& text) {
  if (part < 0 || part >= static_cast<int>(texts_.size())) return;
  texts_[static_cast<size_t>(part)] = text;
  if (HasWindow()) Invalidate();
}

std::string CCustomStatusBarCtrl::GetPartText(int part) const {
  return part >= 0 && part < static_cast<int>(texts_.size()) ? texts_[static_cast<size_t>(part)] : std::string();
}

void CCustomStatusBarCtrl::SetPartIcon(int part, const QImage& icon) {
  if (part < 0 || part >= static_cast<int>(icons_.size())) return;
  icons_[static_cast<size_t>(part)] = icon;
  if (HasWindow()) Invalidate();
}

SRect CCustomStatusBarCtrl::GetPartRect(int part) const {
  const std::vector<int> edges = GetParts();
  if (part < 0 || part >= static_cast<int>(edges.size())) return SRect{};
  const SRect client = GetClientRect();
  const int left = part == 0 ? 0 : edges[static_cast<size_t>(part) - 1];
  return SRect{left, client.top, edges[static_cast<size_t>(part)], client.bottom};
}

void CCustomStatusBarCtrl::RepositionQualityCtrl() {
  if (!quality_ || !quality_->HasWindow() || !HasWindow()) return;
  const SRect client = GetClientRect();
  const int right = GetParts().front();
  SRect r{0, 0, right, client.Height()};
  r.left += kMarginLeft;
  r.top += kMarginTop;
  r.right -= kMarginRight;
  r.bottom -= kMarginBottom;
  // In a bar 4 high the margins cross, with top 4 and bottom 2; the bottom is raised to 4, so the
  // height becomes 0 and not negative.
  if (r.IsEmpty()) r = SRect{r.left, r.top, std::max(r.left, r.right), std::max(r.top, r.bottom)};
  quality_->MoveWindow(r, false);
  quality_->Show(true);
}

void CCustomStatusBarCtrl::OnSize(int /*cx*/, int /*cy*/) { RepositionQualityCtrl(); }

bool CCustomStatusBarCtrl::OnPaint(CPainter& dc) {
  const SRect client = GetClientRect();
  dc.FillSolidRect(client, GetSysColor(ESysColor::kBtnFace));
  dc.Line(SPoint{client.left, client.top}, SPoint{client.right, client.top}, GetSysColor(ESysColor::kBtnShadow));
  dc.SetBkMode(EBkMode::kTransparent);
  dc.SetTextColor(GetSysColor(ESysColor::kBtnText));
  const QFont old = dc.SelectFont(StockFont(EStockFont::kDefaultGui));
  int left = 0;
  const std::vector<int> edges = GetParts();
  for (size_t i = 0; i < edges.size(); ++i) {
    const int right = edges[i];
    if (i + 1 < edges.size()) {
      dc.Line(SPoint{right - 1, client.top + 3}, SPoint{right - 1, client.bottom - 2}, GetSysColor(ESysColor::kBtnShadow));
    }
    int textLeft = left + kTextInset;
    if (const QImage& icon = icons_[i]; !icon.isNull()) {
      // Centred below the top line: a 16 high icon in a 20 high bar starts at 1 + (19 - 16) / 2 =
      // 2.
      dc.Qt().drawImage(QPoint(textLeft, client.top + 1 + (client.Height() - 1 - icon.height()) / 2), icon);
      textLeft += icon.width() + kTextInset;
    }
    if (!texts_[i].empty()) {
      dc.DrawText(texts_[i], SRect{textLeft, client.top + 1, right - kTextInset, client.bottom},
                  kDtSingleLine | kDtVCenter | kDtNoPrefix | kDtEndEllipsis);
    }
    left = right;
  }
  dc.SelectFont(old);
  return true;
}

}  // namespace Zorv::Ui
