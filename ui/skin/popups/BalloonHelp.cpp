/*
 * Shows a speech balloon at a screen point and runs it from fade-in to destruction on timer ticks.
 * Creation stores the texts and options, measures them, places the window with its tail on the
 * anchor and starts the fade-in; when that ends, a lifetime other than 0 begins to count. Clicks,
 * key presses, mouse movement and the end of the lifetime lead to BeginFadeOut, whose last tick
 * destroys the window. Measuring and painting share the same layout methods, so the two must
 * change together. The timer source, live count and key watch are shared between balloons.
 */
#include "ui/skin/popups/BalloonHelp.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <set>

#include "framework/trace/Trace.h"
#include "ui/platform/Painter.h"
#include "ui/skin/controls/CloseBox.h"
#include "ui/skin/popups/WindowOpacity.h"
#include "ui/skin/popups/WindowTimers.h"

namespace Zorv::Ui {

namespace {

IWindowTimers* balloonTimers = nullptr;
int liveBalloons = 0;

// Looked up on each call, so a source given to SetTimerSource takes effect at once and a null one
// falls back to the system timers.
IWindowTimers& Timers() { return balloonTimers != nullptr ? *balloonTimers : SystemWindowTimers(); }

// Uses the full geometry of the primary screen, task bar included, so an anchor on a tray icon
// there still lies inside the desktop.
SRect Desktop() {
  const QRect r = QGuiApplication::primaryScreen()->geometry();
  return SRect::FromSize(r.x(), r.y(), r.width(), r.height());
}

// Any key going down closes the balloons that asked for it: one filter on
// the application for all of them, installed only while one listens.
class CKeyWatch final : public QObject {
 public:
  void Add(WindowId balloon) {
    if (balloons_.empty()) QCoreApplication::instance()->installEventFilter(this);
    balloons_.insert(balloon);
  }
  // Also reached by balloons that did not ask for keys: erasing an unknown id does nothing, and Qt
  // ignores the removal of a filter that is not installed.
  void Remove(WindowId balloon) {
    balloons_.erase(balloon);
    if (balloons_.empty()) QCoreApplication::instance()->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && !balloons_.empty()) {
      // The set is emptied and the filter removed before the balloons are told, so one key press
      // closes the listeners once. The loop runs over a local set and does not depend on balloons_
      // staying unchanged.
      const std::set<WindowId> closing = std::move(balloons_);
      // A moved-from set is left in an unspecified state, so it is cleared explicitly.
      balloons_.clear();
      QCoreApplication::instance()->removeEventFilter(this);
      for (WindowId balloon : closing) {
        // Ids are kept instead of pointers; one that does not resolve to a balloon gives null from
        // the cast and is skipped.
        if (auto* window = dynamic_cast<CBalloonHelp*>(CWindow::FromId(balloon))) window->BeginFadeOut();
      }
    }
    // The base class returns false, so the key press still reaches the widget it was meant for.
    return QObject::eventFilter(watched, event);
  }

 private:
  std::set<WindowId> balloons_;
};

CKeyWatch* keyWatch = nullptr;

}  // namespace

// On a 1000 by 800 desktop (700, 100) is right and not lower, which gives 0, while (300, 700)
// gives 2 + 1 = 3. A point exactly in the middle counts as right and lower.
int GetAnchorQuadrant(SPoint anchor, const SRect& desktop) {
  const int halfWidth = desktop.Width() / 2;
  const int halfHeight = desktop.Height() / 2;
  const bool right = anchor.x - desktop.left >= halfWidth;
  const bool lower = anchor.y - desktop.top >= halfHeight;
  return (lower ? 2 : 0) + (right ? 0 : 1);
}

// Lays out body and tail in window coordinates first, then subtracts the tip from the anchor to
// find the window's corner, and last shifts the window onto the desktop. For a size of 220 by 100
// and the anchor (700, 100), q is 50, the tip is (170, 1) and the window starts at (530, 99).
SBalloonPlacement PlaceBalloon(SPoint anchor, SSize size, const SRect& desktop) {
  SBalloonPlacement p;
  const int w = size.cx;
  const int h = size.cy;
  const int q = (w - 20) / 4;
  p.quadrant = GetAnchorQuadrant(anchor, desktop);
  p.body = SRect{0, 0, w, h};
  switch (p.quadrant) {
    case 0:
      // The top 20 pixels are left to the tail. Its base at y 21 reaches into the body, so the two
      // shapes overlap and unite into one outline.
      p.body.top = 20;
      p.tail = {SPoint{3 * q, 21}, SPoint{3 * q + 20, 1}, SPoint{3 * q + 20, 21}};
      break;
    case 1:
      p.body.top = 20;
      p.tail = {SPoint{q + 20, 21}, SPoint{q, 1}, SPoint{q, 21}};
      break;
    case 2:
      p.body.bottom = h - 20;
      p.tail = {SPoint{3 * q, h - 22}, SPoint{3 * q + 20, h - 2}, SPoint{3 * q + 20, h - 22}};
      break;
    default:
      p.body.bottom = h - 20;
      p.tail = {SPoint{q + 20, h - 22}, SPoint{q, h - 2}, SPoint{q, h - 22}};
      break;
  }
  // Narrow balloons would otherwise have tail points outside the body: at w = 30, q is 2 and x
  // values of 6 and 26 become 8 and 22. The inner max keeps the upper bound from falling below 8,
  // which std::clamp requires.
  for (SPoint& point : p.tail) point.x = std::clamp(point.x, 8, std::max(8, w - 8));
  SPoint position{anchor.x - p.tail[1].x, anchor.y - p.tail[1].y};
  int dx = 0;
  int dy = 0;
  // The left edge is tested first, so a balloon wider than the desktop is aligned to the left and
  // runs over on the right.
  if (position.x < desktop.left) {
    dx = desktop.left - position.x;
  } else if (position.x + w > desktop.right) {
    dx = desktop.right - (position.x + w);
  }
  if (position.y < desktop.top) {
    dy = desktop.top - position.y;
  } else if (position.y + h > desktop.bottom) {
    dy = desktop.bottom - (position.y + h);
  }
  // The tail keeps pointing at the anchor across the screen's edge.
  p.tail[1].x -= dx;
  // With the anchor (996, 786) and a size of 220 by 100 the window would span x 826 to 1046, so dx
  // is -46. It starts at 780 instead and the tip moves from 170 to 216, which is still 996 on the
  // screen.
  p.window = SRect::FromSize(position.x + dx, position.y + dy, w, h);
  return p;
}

CBalloonHelp::CBalloonHelp()
    : bodyFont_(QApplication::font()),
      background_(GetSysColor(ESysColor::kInfoBk)),
      text_(GetSysColor(ESysColor::kInfoText)) {
  headingFont_ = bodyFont_;
  headingFont_.setBold(true);
  ++liveBalloons;
}

CBalloonHelp::~CBalloonHelp() {
  // Needed for an object that goes while its window is still up: once the base destructor runs,
  // this class's OnDestroy can no longer be reached.
  UnhookKeyboard();
  --liveBalloons;
}

int CBalloonHelp::LiveCount() { return liveBalloons; }

void CBalloonHelp::SetTimerSource(IWindowTimers* timers) { balloonTimers = timers; }

WindowId CBalloonHelp::OpenBalloon(const std::string& heading, const std::string& body, SPoint anchor, int icon,
                                   uint32_t options, WindowId parent, const std::string& link, uint32_t lifetimeMs,
                                   uint32_t notifyMessage) {
  auto* balloon = new CBalloonHelp;
  QPixmap pixmap;
  if (icon >= 0) pixmap = QApplication::style()->standardIcon(static_cast<QStyle::StandardPixmap>(icon)).pixmap(16, 16);
  if (!balloon->CreateBalloon(heading, body, anchor, options | BALLOON_DELETE_WHEN_DESTROYED, parent, link, lifetimeMs,
                              pixmap)) {
    // Self-deletion hangs on OnDestroy, so a balloon that got no window is freed here.
    delete balloon;
    return kNoWindow;
  }
  balloon->notifyMessage_ = notifyMessage;
  return balloon->GetId();
}

// The fields are stored first because PlaceWindow lays out from them. With
// BALLOON_DELETE_WHEN_DESTROYED the object must come from new, since OnDestroy arranges for its
// deletion; otherwise the caller owns it.
bool CBalloonHelp::CreateBalloon(const std::string& heading, const std::string& body, SPoint anchor, uint32_t options,
                                 WindowId parent, const std::string& link, uint32_t lifetimeMs, const QPixmap& icon) {
  heading_ = heading;
  body_ = body;
  anchor_ = anchor;
  options_ = options;
  link_ = link;
  lifetime_ = lifetimeMs;
  icon_ = icon;
  uint32_t style = kPopupFrameless | kPopupToolWindow | kPopupNoActivate;
  if (options & BALLOON_TOPMOST) style |= kPopupTopMost;
  // The 10 by 10 rectangle is a placeholder until PlaceWindow has measured the content.
  if (!CreatePopup(SRect{0, 0, 10, 10}, style, parent)) {
    ZORV_TRACE("%s", "CBalloonHelp::CreateBalloon - the window could not be made");
    return false;
  }
  Widget()->setAttribute(Qt::WA_ShowWithoutActivating);
  Widget()->setMouseTracking(true);
  SetPaintsEverything(true);
  SetText(heading);
  PlaceWindow();
  // Comes before Show so that the window first appears at the low starting alpha instead of
  // flashing up opaque.
  BeginFadeIn();
  if (options_ & BALLOON_CLOSE_ON_MOUSE_MOVE) {
    const QPoint cursor = QCursor::pos();
    // Read after PlaceWindow, because client coordinates depend on where the window stands.
    lastMouse_ = ScreenToClient(SPoint{cursor.x(), cursor.y()});
    Timers().Set(*this, kMouseTimer, 100);
  }
  if (options_ & BALLOON_CLOSE_ON_KEY) HookKeyboard();
  Show(true);
  return true;
}

void CBalloonHelp::SetHeadingFont(const QFont& font) {
  headingFont_ = font;
  if (HasWindow()) PlaceWindow();
}

void CBalloonHelp::SetBodyFont(const QFont& font) {
  bodyFont_ = font;
  if (HasWindow()) PlaceWindow();
}

void CBalloonHelp::SetIcon(const QPixmap& icon) {
  icon_ = icon;
  if (HasWindow()) PlaceWindow();
}

// While a window exists the timer is changed at once, even during the fade-in, whose end then sets
// it again from lifetime_. Zero means no timer, so the balloon stays until something else closes
// it.
void CBalloonHelp::SetLifetime(uint32_t ms) {
  lifetime_ = ms;
  if (!HasWindow()) return;
  if (ms == 0) {
    Timers().Kill(*this, kLifetimeTimer);
  } else {
    Timers().Set(*this, kLifetimeTimer, ms);
  }
}

void CBalloonHelp::SetAnchor(SPoint anchor) {
  anchor_ = anchor;
  if (HasWindow()) PlaceWindow();
}

void CBalloonHelp::SetHeading(const std::string& heading) {
  heading_ = heading;
  if (HasWindow()) {
    SetText(heading);
    PlaceWindow();
  }
}

void CBalloonHelp::SetBody(const std::string& body) {
  body_ = body;
  if (HasWindow()) PlaceWindow();
}

void CBalloonHelp::SetTextColour(ColorRef color) {
  text_ = color;
  if (HasWindow()) Invalidate();
}

void CBalloonHelp::SetBackColour(ColorRef color) {
  background_ = color;
  if (HasWindow()) Invalidate();
}

// Measures when dc is null and also draws when it is not, returning the same size either way;
// OnPaint relies on that height to place the body. Gaps are added between the parts present: an
// icon 16 wide, the close box and a text 100 wide give 16 + 8 + 16 + 8 + 100 = 148.
SSize CBalloonHelp::LayoutHeading(CPainter* dc, const SRect& client) {
  SSize size;
  SRect r = client;
  if (!icon_.isNull()) {
    size.cx += icon_.width();
    size.cy = std::max(size.cy, icon_.height());
    if (dc != nullptr) dc->Qt().drawPixmap(r.left, r.top, icon_);
    r.left += icon_.width();
  }
  if (options_ & BALLOON_CLOSE_BUTTON) {
    if (size.cx > 0) size.cx += kGap;
    size.cx += kCloseBoxSize;
    size.cy = std::max(size.cy, kCloseBoxSize);
    if (dc != nullptr)
      DrawCloseBox(*dc, SRect{r.right - kCloseBoxSize, r.top, r.right, r.top + kCloseBoxSize}, !closeHot_);
    r.right -= kCloseBoxSize;
  }
  if (!heading_.empty()) {
    if (size.cx > 0) size.cx += kGap;
    const QFontMetrics metrics(headingFont_);
    const QSize text = metrics.size(Qt::TextSingleLine | Qt::TextExpandTabs, QString::fromStdString(heading_));
    size.cx += text.width();
    size.cy = std::max(size.cy, text.height());
    if (dc != nullptr) {
      const QFont old = dc->SelectFont(headingFont_);
      dc->SetBkMode(EBkMode::kTransparent);
      dc->SetTextColor(text_);
      dc->DrawText(heading_, r, kDtSingleLine | kDtNoPrefix | kDtCenter | kDtExpandTabs);
      dc->SelectFont(old);
    }
  }
  return size;
}

SSize CBalloonHelp::LayoutBody(CPainter* dc, int top) {
  if (body_.empty()) return SSize{};
  const SRect desktop = Desktop();
  // At most half the desktop wide.
  SRect r{0, top, desktop.Width() - desktop.Width() / 2, desktop.Height()};
  bodyDraw_.SetFont(bodyFont_);
  if (dc == nullptr) {
    // Measuring happens before there is anything to paint on, so a one-pixel image supplies the
    // painter; the result comes back in r.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter painter(&scratch);
    CPainter measure(painter);
    bodyDraw_.DrawText(measure, body_, r, kDtCalcRect);
    return r.Size();
  }
  const SRect client = ClientArea();
  SRect target{client.left, client.top + top, client.right, client.bottom};
  dc->SetBkMode(EBkMode::kTransparent);
  dc->SetTextColor(text_);
  bodyDraw_.DrawText(*dc, body_, target, 0);
  SRect measured{0, top, desktop.Width() - desktop.Width() / 2, desktop.Height()};
  return measured.Size();
}

SSize CBalloonHelp::GetClientExtent() {
  const SSize heading = LayoutHeading(nullptr, SRect{});
  const SSize body = LayoutBody(nullptr, heading.cy + kGap);
  // The gap is counted even when the heading or the body is empty, matching the offset OnPaint
  // gives the body.
  return SSize{std::max(heading.cx, body.cx), heading.cy + body.cy + kGap};
}

// For a 220 by 100 balloon below its anchor the body is {0, 20, 220, 100} and this gives {8, 28,
// 212, 92}.
SRect CBalloonHelp::ClientArea() const {
  SRect r = placement_.body;
  r.Inflate(-kMargin, -kMargin);
  if (placement_.quadrant < 2) {
    r.top = std::max(r.top, 20 + kMargin);
  }
  return r;
}

// Must match the rectangle LayoutHeading draws the box in, or clicks and highlight miss the
// picture.
SRect CBalloonHelp::GetCloseBox() const {
  const SRect client = ClientArea();
  return SRect{client.right - kCloseBoxSize, client.top, client.right, client.top + kCloseBoxSize};
}

// Everything that changes the size or the anchor ends here. The placement is computed before the
// window moves, and the mask is rebuilt from it because it depends on the new size and tail.
void CBalloonHelp::PlaceWindow() {
  const SSize client = GetClientExtent();
  placement_ = PlaceBalloon(anchor_, SSize{client.cx + 2 * kMargin, client.cy + 2 * kMargin + kTailHeight}, Desktop());
  MoveWindow(placement_.window, true);
  const SRect& b = placement_.body;
  QPainterPath outline;
  outline.addRoundedRect(QRectF(b.left, b.top, b.Width(), b.Height()), 12, 12);
  QPolygon tail;
  for (const SPoint& point : placement_.tail) tail << QPoint(point.x, point.y);
  QRegion region = QRegion(outline.toFillPolygon().toPolygon()).united(QRegion(tail));
  Widget()->setMask(region);
  Invalidate();
}

bool CBalloonHelp::OnPaint(CPainter& dc) {
  QPainter& painter = dc.Qt();
  const SRect& b = placement_.body;
  QPainterPath outline;
  // The half-pixel inset puts the one-pixel border on pixel centres, which keeps its straight
  // edges sharp under antialiasing.
  outline.addRoundedRect(QRectF(b.left + 0.5, b.top + 0.5, b.Width() - 1, b.Height() - 1), 12, 12);
  QPainterPath tail;
  tail.moveTo(placement_.tail[0].x, placement_.tail[0].y);
  tail.lineTo(placement_.tail[1].x, placement_.tail[1].y);
  tail.lineTo(placement_.tail[2].x, placement_.tail[2].y);
  tail.closeSubpath();
  const QPainterPath shape = outline.united(tail);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor back(RedOf(background_), GreenOf(background_), BlueOf(background_));
  const QColor text(RedOf(text_), GreenOf(text_), BlueOf(text_));
  painter.fillPath(shape, back);
  if (options_ & BALLOON_3D_BORDER) {
    // Maps each channel into the range 170 to 255, so a dark background gets a light edge too: 0
    // becomes 170 and 255 stays 255.
    const QColor light(back.red() / 3 + 170, back.green() / 3 + 170, back.blue() / 3 + 170);
    painter.setPen(QPen(light, 2));
    painter.drawPath(shape.translated(1, 1));
  }
  painter.setPen(QPen(text, 1));
  painter.drawPath(shape);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const SRect client = ClientArea();
  const SSize heading = LayoutHeading(&dc, client);
  LayoutBody(&dc, heading.cy + kGap);
  return true;
}

void CBalloonHelp::BeginFadeIn() {
  alpha_ = 5;
  ApplyAlpha();
  Timers().Set(*this, kFadeInTimer, kFadeMs);
}

void CBalloonHelp::BeginFadeOut() {
  if (!HasWindow()) return;
  // The window is not touched yet; the first tick takes this to 225 and applies it. The timer then
  // runs on to the tick that destroys the window, even with BALLOON_NO_FADE_OUT.
  alpha_ = 250;
  Timers().Set(*this, kFadeOutTimer, kFadeMs);
}

void CBalloonHelp::ApplyAlpha() {
  if (HasWindow()) SetWindowAlpha(TopWidget(), alpha_);
}

void CBalloonHelp::OnTimer(uint32_t timerId) {
  switch (timerId) {
    case kFadeInTimer:
      alpha_ += 25;
      // Starting from 5, the tenth tick reaches exactly 255, which does not pass this test; the
      // eleventh ends the fade-in and starts the lifetime. BALLOON_NO_FADE_IN ends it on the first
      // tick.
      if (alpha_ > 255 || (options_ & BALLOON_NO_FADE_IN)) {
        alpha_ = 255;
        Timers().Kill(*this, kFadeInTimer);
        SetLifetime(lifetime_);
      }
      ApplyAlpha();
      break;
    case kFadeOutTimer:
      Timers().Kill(*this, kFadeInTimer);
      alpha_ -= 25;
      if (alpha_ < 0 || (options_ & BALLOON_NO_FADE_OUT)) {
        alpha_ = 0;
        Timers().Kill(*this, kFadeOutTimer);
        // Returns straight afterwards, as there is no window left to apply an alpha to.
        DestroyWindow();
        return;
      }
      ApplyAlpha();
      break;
    case kLifetimeTimer:
      Timers().Kill(*this, kLifetimeTimer);
      BeginFadeOut();
      break;
    case kMouseTimer: {
      // Works as a one-shot: MouseMoved sets the timer again if the pointer still has to be
      // watched.
      Timers().Kill(*this, kMouseTimer);
      const QPoint cursor = QCursor::pos();
      MouseMoved(ScreenToClient(SPoint{cursor.x(), cursor.y()}));
      break;
    }
    default:
      break;
  }
}

void CBalloonHelp::MouseMoved(SPoint point) {
  if (options_ & BALLOON_CLOSE_BUTTON) {
    const bool hot = GetCloseBox().Contains(point);
    if (hot) Timers().Set(*this, kMouseTimer, 500);  // so that leaving is noticed
    if (hot != closeHot_) {
      closeHot_ = hot;
      InvalidateRect(GetCloseBox());
    }
  }
  if (options_ & BALLOON_CLOSE_ON_MOUSE_MOVE) {
    // lastMouse_ is taken once at creation, so small moves add up against the tolerance. Below
    // full alpha the balloon does not close on movement, but the polling goes on.
    if (alpha_ == 255 &&
        (std::abs(point.x - lastMouse_.x) > tolerance_ || std::abs(point.y - lastMouse_.y) > tolerance_)) {
      BeginFadeOut();
    } else {
      Timers().Set(*this, kMouseTimer, 100);
    }
  }
}

bool CBalloonHelp::OnMouse(const SMouseEvent& event) {
  const SPoint point = event.point;
  SetCursor(ECursor::kHand);
  if (event.kind == EMouseEvent::kMove) {
    MouseMoved(point);
    return true;
  }
  if (event.kind == EMouseEvent::kDown && event.button == EMouseButton::kLeft) {
    if ((options_ & BALLOON_CLOSE_BUTTON) && GetCloseBox().Contains(point)) {
      closePressed_ = true;
      // Capture brings the release here even when the pointer has left the balloon.
      SetCapture();
      MouseMoved(point);
    }
    return true;
  }
  if (event.kind == EMouseEvent::kUp && event.button == EMouseButton::kLeft) {
    // The order decides what a click does: a press begun on the close box, then a link in the
    // body, then closing, then link_. Letting go outside the box cancels the press and does
    // nothing else.
    if (closePressed_) {
      ReleaseCapture();
      closePressed_ = false;
      if (GetCloseBox().Contains(point)) BeginFadeOut();
    } else if (bodyDraw_.GetLinkAt(point, nullptr)) {
      ReleaseCapture();
      bodyDraw_.OpenLinkAt(point, true);
    } else if (options_ & BALLOON_CLOSE_ON_LEFT_CLICK) {
      ReleaseCapture();
      BeginFadeOut();
      const WindowId parent = GetParentId();
      if (notifyMessage_ != 0 && parent != kNoWindow) SendAppMessage(parent, notifyMessage_, 0x202, 0);
    } else if (!link_.empty()) {
      BeginFadeOut();
      OpenWithShell(link_);
    }
    return true;
  }
  if (event.kind == EMouseEvent::kUp && event.button == EMouseButton::kRight &&
      (options_ & BALLOON_CLOSE_ON_RIGHT_CLICK)) {
    ReleaseCapture();
    BeginFadeOut();
    return true;
  }
  return false;
}

bool CBalloonHelp::OnClose() {
  // The window stays up for now; the last fade-out tick destroys it.
  BeginFadeOut();
  return true;
}

void CBalloonHelp::HookKeyboard() {
  if (keyWatch == nullptr) keyWatch = new CKeyWatch;  // lives as long as the application
  keyWatch->Add(GetId());
}

void CBalloonHelp::UnhookKeyboard() {
  if (keyWatch != nullptr && HasWindow()) keyWatch->Remove(GetId());
}

void CBalloonHelp::OnDestroy() {
  UnhookKeyboard();
  if ((options_ & BALLOON_DELETE_WHEN_DESTROYED) && !deleting_) {
    deleting_ = true;
    // Deletion waits for the event loop because OnTimer of this same object may still be on the
    // stack. deleting_ keeps a second call from queuing another delete.
    QTimer::singleShot(0, QCoreApplication::instance(), [this] { delete this; });
  }
}

}  // namespace Zorv::Ui
