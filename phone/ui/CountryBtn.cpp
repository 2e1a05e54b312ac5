/*
 * Draws a country's flag with a drop arrow and lets the user choose another country from a list.
 * The flag model yields a cell, the cell is cut out of the sprite into a picture of its own, and
 * painting only places ready pictures. A click drops the list at the current country; the list's
 * message comes back to OnMessage, which updates the model before it tells the parent. Setup runs
 * once, either from Create or when an existing control is adopted.
 */
#include "phone/ui/CountryBtn.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "framework/trace/Trace.h"
#include "phone/numbers/CountryTable.h"
#include "phone/numbers/FlagSprite.h"
#include "ui/platform/Painter.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {

namespace {

constexpr int kHoverVeilPercent = 80;  // the black frame seen through 80 percent: a slight darkening
constexpr int kHoverCornerPixels = 3;

// A black rectangle of the button's size whose corners are cut off by three
// pixels each.
QImage HoverPicture() {
  QImage image(CCountryBtn::kWidth, CCountryBtn::kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::black);
  const int w = image.width();
  const int h = image.height();
  // The three pixels of each corner: the corner itself and its two neighbours.
  const QPoint corners[][3] = {{{0, 0}, {1, 0}, {0, 1}},
                               {{w - 1, 0}, {w - 2, 0}, {w - 1, 1}},
                               {{0, h - 1}, {1, h - 1}, {0, h - 2}},
                               {{w - 1, h - 1}, {w - 2, h - 1}, {w - 1, h - 2}}};
  for (const auto& corner : corners) {
    // The count must match the inner size of `corners`, which holds three points per corner.
    for (int i = 0; i < kHoverCornerPixels; ++i) image.setPixel(corner[i], qRgba(0, 0, 0, 0));
  }
  return image;
}

// A black triangle pointing down, more opaque towards its tip.
QImage ArrowPicture() {
  QImage image(9, 5, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  for (int y = 0; y < image.height(); ++y) {
    // Multiplying before dividing keeps the steps even in whole numbers: the rows get 140, 168,
    // 197, 226 and 255.
    const int alpha = 140 + y * 115 / (image.height() - 1);
    // Each row loses one pixel at both ends, so the five rows are 9, 7, 5, 3 and 1 wide.
    for (int x = y; x < image.width() - y; ++x) image.setPixel(x, y, qRgba(0, 0, 0, alpha));
  }
  return image;
}

}  // namespace

CCountryBtn::CCountryBtn() { RegisterCustomWindowClass(kCountryBtnClass); }

CCountryBtn::~CCountryBtn() = default;

bool CCountryBtn::Create(uint32_t style, const SRect& rect, WindowId parent, int controlId) {
  // Set before the control is made, so that a PreSubclassWindow call during creation leaves the
  // setup to Create.
  created_ = true;
  if (!CreateControl(kCountryBtnClass, std::string(), style, rect, parent, controlId)) return false;
  Initialize();
  return true;
}

void CCountryBtn::PreSubclassWindow() {
  if (!created_) Initialize();
}

void CCountryBtn::Initialize() {
  if (list_ != nullptr) return;
  ForgetMouse();
  // What encloses the button shows through where it draws nothing.
  if (QWidget* widget = Widget()) widget->setAutoFillBackground(false);
  list_ = std::make_unique<CCountryListBox>();
  if (list_->Create(GetId())) {
    list_->SetNotifyWindow(GetId());
    list_->Fill(kFlagWidth, kFlagHeight, false, true, nullptr);
  }
  // A missing sprite is only traced. CutFlag then leaves the flag picture empty, and the arrow and
  // the list do not depend on it.
  if (!sprite_.LoadFromResource(kFlagSpriteResourceId, "PNG")) {
    ZORV_TRACE("CCountryBtn::Initialize - no flag sprite: %s", sprite_.GetLastError().c_str());
  }
  hoverImage_.LoadFromImage(HoverPicture());
  hoverImage_.SetTransparency(kHoverVeilPercent);
  arrowImage_.LoadFromImage(ArrowPicture());
  // A country may have been set before the sprite was loaded, when nothing could be cut. This call
  // makes up for it.
  CutFlag();
}

bool CCountryBtn::SetCountry(int32_t country) {
  // With a shared flag this changes the number field's model too, as both point to the same
  // object.
  if (!flag_->SetCountry(country)) return false;
  Refresh();
  return true;
}

void CCountryBtn::ShareFlag(CCountryFlag* flag) {
  // Null returns the button to its own flag, so `flag_` is never null.
  flag_ = flag != nullptr ? flag : &ownFlag_;
  Refresh();
}

void CCountryBtn::Refresh() {
  CutFlag();
  if (HasWindow()) Invalidate();
}

void CCountryBtn::CutFlag() {
  // Freed first, so that the previous flag does not linger when there is no cell or no sprite.
  flagImage_.Free();
  SFlagCell cell;
  if (!flag_->GetCell(cell) || !sprite_.IsLoaded()) return;
  flagImage_.LoadFromImage(sprite_.GetImage().copy(cell.x, cell.y, cell.width, cell.height));
}

void CCountryBtn::SetLocked(bool locked) {
  if (locked == locked_) return;
  locked_ = locked;
  if (HasWindow()) Invalidate();
}

void CCountryBtn::DrawClient(CPainter& dc) {
  const SRect r = GetClientRect();
  if (!locked_ && IsHover()) hoverImage_.DrawInRect(dc.Qt(), r);
  if (!locked_) {
    // With an arrow 9 wide and a margin of 4, the strip covers 18 to 31 of a button 31 wide.
    // Centred there, the arrow starts at 20, just where the flag's area ends.
    const SRect strip{r.right - (arrowImage_.GetWidth() + kArrowMargin), r.top, r.right, r.bottom};
    arrowImage_.DrawInRect(dc.Qt(), strip, kImageCenterH | kImageCenterV);
  }
  if (flagImage_.IsLoaded()) {
    flagImage_.DrawInRect(dc.Qt(), SRect{r.left, r.top, kFlagAreaRight, r.bottom}, kImageCenterH | kImageCenterV);
  }
}

void CCountryBtn::OnClicked() {
  if (locked_ || list_ == nullptr) return;
  list_->DropAt(ListRect());
  list_->SelectCountry(GetCountry());
}

SRect CCountryBtn::ListRect() const {
  SRect r = BelowButton();
  r.right += kListExtraWidth;
  r.bottom += kListExtraHeight;
  return r;
}

intptr_t CCountryBtn::OnMessage(SAppMessage& message) {
  if (message.message != kComboListChosen || list_ == nullptr || list_->GetCurSel() < 0) return 0;
  // The result is ignored: choosing the country already shown still notifies the parent. The model
  // is updated first because the parent reads it while handling the notification.
  SetCountry(list_->GetSelectedCountry());
  NotifyParent(kNotifyCountryChosen);
  return 0;
}

}  // namespace Zorv::Ui
