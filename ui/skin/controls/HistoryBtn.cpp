/*
 * Draws the button's veil and arrow, drops its list on a click and passes the choice on to the
 * parent. Both ways to get a window, Create and subclassing, end in MakeList, which sets up the
 * list and the two pictures that DrawClient uses. The list reports back to the button as a
 * message, and OnMessage keeps the chosen text and notifies the parent.
 */
#include "ui/skin/controls/HistoryBtn.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {

namespace {

constexpr int kHoverVeilPercent = 80;

// A black rectangle with rounded corners: seen through 80 percent, a light
// grey veil over the hovered button.
QImage HoverPicture() {
  QImage image(13, 16, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(0, 0, 13, 16), 3, 3);
  painter.fillPath(box, Qt::black);
  return image;
}

// A black triangle pointing down.
QImage ArrowPicture() {
  QImage image(9, 5, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath arrow;
  arrow.moveTo(0, 0);
  arrow.lineTo(9, 0);
  arrow.lineTo(4.5, 5);
  arrow.closeSubpath();
  painter.fillPath(arrow, Qt::black);
  return image;
}

}  // namespace

CHistoryBtn::CHistoryBtn() { RegisterCustomWindowClass(kHistoryBtnClass); }

CHistoryBtn::~CHistoryBtn() = default;

bool CHistoryBtn::Create(uint32_t style, const SRect& rect, WindowId parent, int controlId) {
  // Set before the window is made, so that PreSubclassWindow leaves the list to this method and it
  // is not made twice.
  created_ = true;
  if (!CreateControl(kHistoryBtnClass, std::string(), style, rect, parent, controlId)) return false;
  MakeList();
  return true;
}

void CHistoryBtn::PreSubclassWindow() {
  if (!created_) MakeList();
}

void CHistoryBtn::MakeList() {
  ForgetMouse();
  // What encloses the button shows through where it draws nothing.
  if (QWidget* widget = Widget()) widget->setAutoFillBackground(false);
  if (!list_.Create(GetId())) return;
  list_.SetNotifyWindow(GetId());
  list_.SetFont(StockFont(EStockFont::kAnsiVar));
  hoverImage_.LoadFromImage(HoverPicture());
  hoverImage_.SetTransparency(kHoverVeilPercent);
  arrowImage_.LoadFromImage(ArrowPicture());
}

void CHistoryBtn::SetSuppressed(bool suppressed) {
  if (suppressed == suppressed_) return;
  suppressed_ = suppressed;
  // The flag may be set before there is a window; the first paint then reads it.
  if (HasWindow()) Invalidate();
}

void CHistoryBtn::DrawClient(CPainter& dc) {
  if (suppressed_) return;
  const SRect client = GetClientRect();
  if (IsHover()) hoverImage_.DrawInRect(dc.Qt(), client);
  // On a button 13 pixels wide the strip starts at 13 - 9 - 4 = 0, so the arrow is centred over
  // the whole width.
  const SRect strip{client.right - arrowImage_.GetWidth() - kArrowMargin, client.top, client.right, client.bottom};
  arrowImage_.DrawInRect(dc.Qt(), strip, kImageCenterH | kImageCenterV);
}

void CHistoryBtn::OnClicked() {
  if (!suppressed_) list_.DropAt(ListRect());
}

// Only the left edge moves out, so the list stays flush with the button's right edge: a 13 pixel
// button gets a list 138 wide.
SRect CHistoryBtn::ListRect() const {
  SRect r = BelowButton();
  r.left -= kListExtraWidth;
  r.bottom += kListExtraHeight;
  return r;
}

intptr_t CHistoryBtn::OnMessage(SAppMessage& message) {
  if (message.message != kComboListChosen) return 0;
  const int selected = list_.GetCurSel();
  if (selected < 0) return 0;
  // Stored before the parent is told, so its handler already gets the new entry from GetText.
  chosen_ = list_.GetText(selected);
  NotifyParent(kNotifyHistoryChosen);
  return 0;
}

}  // namespace Zorv::Ui
