/*
 * Builds a picture window shaped by its bitmap, draws the collected texts over it and closes it by
 * timer or with its holder. The holder keeps the texts and owns the window; the window keeps a
 * reference back and reads the texts while painting, so the holder must outlive it. Showing a
 * bitmap passes through loading, region building, popup creation and the optional timer, and a
 * null image ends that path before a popup is made.
 */
#include "app/shell/Splash.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "framework/trace/Trace.h"
#include "ui/platform/Painter.h"

namespace Zorv::App {

namespace {

int Component(uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFF); }

}  // namespace

QRegion CreateRegionFromBitmap(const QImage& bitmap, uint32_t transparentRgb, uint32_t toleranceRgb) {
  QRegion region;
  if (bitmap.isNull()) return region;
  // In this format every pixel is one QRgb, which the row cast below relies on.
  const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
  int low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;  // red, green, blue
    low[c] = Component(transparentRgb, shift);
    // Capped per component: 0xFF00FF with tolerance 0x101010 cuts red 255, green 0 to 16 and blue
    // 255.
    high[c] = std::min(255, low[c] + Component(toleranceRgb, shift));
  }
  auto transparent = [&](QRgb pixel) {
    const int value[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    for (int c = 0; c < 3; ++c) {
      if (value[c] < low[c] || value[c] > high[c]) return false;
    }
    return true;
  };
  QVector<QRect> runs;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    while (x < image.width()) {
      while (x < image.width() && transparent(row[x])) ++x;
      const int start = x;
      while (x < image.width() && !transparent(row[x])) ++x;
      // A row ending in transparent pixels leaves x equal to start, and no empty run is added.
      // With T for transparent, T T P P T gives the single run x 2, width 2.
      if (x > start) runs.append(QRect(start, y, x - start, 1));
    }
  }
  // setRects needs rectangles sorted by y then x that neither overlap nor touch sideways. The scan
  // order and the transparent gap between runs ensure this.
  region.setRects(runs.constData(), static_cast<int>(runs.size()));
  return region;
}

QImage LoadBitmapResource(int id) {
  return QImage(QStringLiteral(":/zorv/res/bitmap-%1.png").arg(id));
}

// ---- The window ----

CSplashWnd::CSplashWnd(CSplash& holder, QImage bitmap, uint32_t displayMs, bool closeOnClick)
    : holder_(holder), bitmap_(std::move(bitmap)), displayMs_(displayMs), closeOnClick_(closeOnClick) {}

bool CSplashWnd::Create() {
  if (bitmap_.isNull()) return false;
  region_ = CreateRegionFromBitmap(bitmap_, kTransparent, 0);
  // Centred in the screen's free area; never focused, above other windows,
  // not in the task bar.
  QRect area(0, 0, bitmap_.width(), bitmap_.height());
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    // A 400 by 300 picture in a free area of 1920 by 1040 at the origin lands at 760, 370. Without
    // a screen it stays at 0, 0.
    area.moveCenter(screen->availableGeometry().center());
  }
  if (!CreatePopup(Ui::SRect::FromSize(area.x(), area.y(), bitmap_.width(), bitmap_.height()),
                   Ui::kPopupFrameless | Ui::kPopupToolWindow | Ui::kPopupTopMost | Ui::kPopupNoActivate,
                   Ui::kNoWindow)) {
    return false;
  }
  SetPaintsEverything(true);
  Widget()->setMask(region_);
  Widget()->setWindowTitle(QStringLiteral("Splasher"));
  // The holder's -1 arrives here as the largest unsigned value and means that no timer is started.
  if (displayMs_ != static_cast<uint32_t>(-1)) SetTimer(kCloseTimer, displayMs_);
  return true;
}

bool CSplashWnd::OnPaint(Ui::CPainter& dc) {
  dc.Qt().drawImage(0, 0, bitmap_);
  dc.SelectFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  dc.SetBkMode(Ui::EBkMode::kTransparent);
  const QRect client(0, 0, bitmap_.width(), bitmap_.height());
  // Read afresh at each paint, so a text added later appears with the next one.
  for (const CSplash::SText& text : holder_.Texts()) {
    Ui::SRect at = Ui::SRect::FromSize(static_cast<int>(text.x), static_cast<int>(text.y), client.width(),
                                       client.height());
    dc.DrawText(text.text, at, Ui::kDtLeft | Ui::kDtTop | Ui::kDtNoPrefix | Ui::kDtNoClip | Ui::kDtSingleLine);
  }
  return true;
}

bool CSplashWnd::OnMouse(const Ui::SMouseEvent& event) {
  if (event.kind != Ui::EMouseEvent::kDown || event.button != Ui::EMouseButton::kLeft) return false;
  if (closeOnClick_) {
    // Only hides: the window still exists, and a running close timer will destroy it.
    Show(false);
  } else if (QWindow* window = TopWidget()->windowHandle(); window != nullptr) {
    window->startSystemMove();  // the user drags the picture
  }
  return true;
}

void CSplashWnd::OnTimer(uint32_t timerId) {
  if (timerId != kCloseTimer) return;
  KillTimer(kCloseTimer);
  ZORV_TRACE("CSplashWnd::OnTimer - the display time is over");
  Show(false);
  // The CSplashWnd object stays with the holder, which is why the holder's methods check HasWindow
  // as well as the pointer.
  DestroyWindow();
}

// ---- The holder ----

CSplash::CSplash() = default;

CSplash::~CSplash() {
  if (window_ && window_->HasWindow()) {
    window_->Show(false);
    window_->DestroyWindow();
  }
}

void CSplash::AddText(uint32_t x, uint32_t y, const std::string& text) { texts_.push_back({x, y, text}); }

bool CSplash::ShowBitmapResource(int resourceId, int32_t displayMs, bool closeOnClick) {
  return ShowBitmap(LoadBitmapResource(resourceId), displayMs, closeOnClick);
}

bool CSplash::ShowBitmap(QImage bitmap, int32_t displayMs, bool closeOnClick) {
  // Replaces any earlier window but keeps the texts.
  window_ = std::make_unique<CSplashWnd>(*this, std::move(bitmap), static_cast<uint32_t>(displayMs), closeOnClick);
  if (!window_->Create()) {
    ZORV_TRACE("CSplash::ShowBitmap - no picture to show");
    window_.reset();
    return false;
  }
  window_->Show(true);
  window_->UpdateWindow();
  return true;
}

void CSplash::Show() {
  if (window_ && window_->HasWindow()) window_->Show(true);
}

void CSplash::Hide() {
  if (window_ && window_->HasWindow()) window_->Show(false);
}

Ui::WindowId CSplash::Window() const { return window_ ? window_->GetId() : Ui::kNoWindow; }

}  // namespace Zorv::App
