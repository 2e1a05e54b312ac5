/*
 * Draws a push button from pictures with a caption on top, leaving the press logic to the Qt
 * button underneath. The Qt signals and SetPushed both lead to UpdateShift, which nudges the
 * window by a pixel when there is no pressed picture. Mouse moves drive a hover flag that affects
 * the caption's colour. Setters store their values and ask for a repaint, and DrawClient picks
 * picture, font and colour from the state at that moment.
 */
#include "ui/skin/controls/SkinButton2.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QWidget>

#include "platform/Text.h"
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/skin/controls/SkinFont.h"

namespace Zorv::Ui {

namespace {

// Gives null for a null widget and for one that is no button; callers have to check.
QAbstractButton* ButtonOf(QWidget* widget) { return qobject_cast<QAbstractButton*>(widget); }

// These tests split a location into a vertical and a horizontal part. PlaceText treats what is
// neither centre nor top as bottom, and what is neither centre nor left as right.
bool IsVerticalCentre(int location) {
  return location == kSkinTextCenter || location == kSkinTextLeftCenter || location == kSkinTextRightCenter;
}
bool IsTop(int location) {
  return location == kSkinTextLeftTop || location == kSkinTextCenterTop || location == kSkinTextRightTop;
}
bool IsHorizontalCentre(int location) {
  return location == kSkinTextCenter || location == kSkinTextCenterTop || location == kSkinTextCenterBottom;
}
bool IsLeft(int location) {
  return location == kSkinTextLeftTop || location == kSkinTextLeftCenter || location == kSkinTextLeftBottom;
}

// The height of a font description: the stock font for -1.
QFont FontWithHeight(const QFont& font, int height) {
  if (height == kKeepFontHeight) return StockFont(EStockFont::kAnsiVar);
  if (FontAttributesOf(font).height == height) return font;
  return SkinFont(font, std::string(), height);
}

}  // namespace

// All three colours start equal, so hovering causes no repaint until SetTextColors sets a hover
// colour that differs.
CSkinButton2::CSkinButton2()
    : CMyZorvWnd<CWindow>(false),
      normalColor_(GetSysColor(ESysColor::kBtnText)),
      pressedColor_(normalColor_),
      hoverColor_(normalColor_),
      normalFont_(StockFont(EStockFont::kAnsiVar)),
      pressedFont_(normalFont_) {}

CSkinButton2::~CSkinButton2() {
  // The connected lambdas capture this, so they must be gone before the object is.
  Disconnect();
  FreeImages();
}

void CSkinButton2::PreSubclassWindow() {
  QAbstractButton* button = ButtonOf(Widget());
  if (button == nullptr) return;
  // Hover repaints only where the hover colour differs (below), not on the
  // style's own account (which sets its wish when it first polishes).
  button->ensurePolished();
  button->setAttribute(Qt::WA_Hover, false);
  // Press and release, by mouse or keyboard, and dragging off and back on
  // while held, all pass through these.
  connections_.push_back(QObject::connect(button, &QAbstractButton::pressed, [this] { UpdateShift(); }));
  connections_.push_back(QObject::connect(button, &QAbstractButton::released, [this] { UpdateShift(); }));
  // Applies a cursor choice that was made before there was a window.
  ApplyCursor();
}

void CSkinButton2::Disconnect() {
  for (const QMetaObject::Connection& connection : connections_) QObject::disconnect(connection);
  // Emptied so that the destructor's call after OnDestroy finds nothing left to do.
  connections_.clear();
}

void CSkinButton2::OnDestroy() {
  Disconnect();
  FreeImages();
}

// ---------------------------------------------------------------------------
// Setters

void CSkinButton2::FreeImages() {
  normal_.Free();
  pressed_.Free();
  disabled_.Free();
}

void CSkinButton2::SetImages(const CGdiImage* normal, const CGdiImage* pressed, const CGdiImage* disabled,
                             ColorRef mask) {
  // All three go first, so a picture left out of this call does not linger from an earlier one.
  FreeImages();
  auto copy = [mask](const CGdiImage* from, CGdiImage& to) {
    // A null or unloaded source leaves its target empty, which the drawing code reads as "no such
    // picture".
    if (from == nullptr || !from->IsLoaded()) return;
    to.Assign(*from);
    to.MakeColorTransparent(mask);
  };
  copy(normal, normal_);
  copy(pressed, pressed_);
  copy(disabled, disabled_);
  if (normal_.IsLoaded()) {
    // The window takes the normal picture's size; the other pictures have no say in it.
    SetWindowSize(normal_.GetWidth(), normal_.GetHeight());
    if (!disabled_.IsLoaded()) {
      // Keyed like the normal picture, so that no grey stands where the
      // window behind should show through.
      disabled_.Assign(normal_);
      disabled_.SetGrayscale(true);
    }
  }
  // A pressed picture may have come or gone: a held button that stood shifted moves back once it
  // has one.
  UpdateShift();
  Repaint();
}

void CSkinButton2::SetImageFromBitmap(const QImage& bitmap) {
  // An empty bitmap clears every picture, and the button is then painted as the desktop's own.
  CGdiImage image(bitmap);
  SetImages(image.IsLoaded() ? &image : nullptr, nullptr, nullptr, kSkinMaskColor);
}

void CSkinButton2::SetTextLocation(int location) {
  if (location == textLocation_) return;
  textLocation_ = location;
  Repaint();
}

void CSkinButton2::SetTextMargins(int horizontal, int vertical) {
  if (horizontal == marginX_ && vertical == marginY_) return;
  marginX_ = horizontal;
  marginY_ = vertical;
  Repaint();
}

void CSkinButton2::SetCaption(const std::string& text) {
  if (text == caption_) return;
  caption_ = text;
  Repaint();
}

void CSkinButton2::SetTextColors(std::optional<ColorRef> normal, std::optional<ColorRef> pressed,
                                 std::optional<ColorRef> hover) {
  // Omitted colours fall back to the normal colour of this call, not to their earlier values:
  // giving just a red normal colour makes pressed and hover red too.
  normalColor_ = normal.value_or(GetSysColor(ESysColor::kBtnText));
  pressedColor_ = pressed.value_or(normalColor_);
  hoverColor_ = hover.value_or(normalColor_);
  Repaint();
}

void CSkinButton2::SetFontName(const std::string& face) {
  if (face.empty()) {
    normalFont_ = StockFont(EStockFont::kAnsiVar);
    pressedFont_ = normalFont_;
    return;
  }
  // The face is compared without regard to case; the same face leaves both fonts, and a separate
  // pressed size, untouched.
  if (Platform::EqualsNoCase(face, normalFont_.family().toStdString())) return;
  // Both from the normal font's description: the pressed font takes the
  // normal height until the sizes are set.
  normalFont_ = SkinFont(normalFont_, face, kKeepFontHeight);
  pressedFont_ = normalFont_;
  Repaint();
}

void CSkinButton2::SetFontSizes(int height, std::optional<int> pressedHeight) {
  normalFont_ = FontWithHeight(normalFont_, height);
  // Without a height of its own the pressed font gets the normal one, so the caption does not
  // change size on a press.
  pressedFont_ = FontWithHeight(pressedFont_, pressedHeight.value_or(height));
  Repaint();
}

void CSkinButton2::SetFixText(bool fixed) {
  if (fixed == fixText_) return;
  fixText_ = fixed;
  Repaint();
}

void CSkinButton2::SetHandCursor(bool hand) {
  handCursor_ = hand;
  ApplyCursor();
}

void CSkinButton2::ApplyCursor() {
  if (HasWindow()) SetCursor(handCursor_ ? ECursor::kHand : ECursor::kDefault);
}

void CSkinButton2::SetPushed(bool pushed) {
  // Kept apart from the mouse's own press: a pushed button stays drawn pressed after the mouse
  // lets go.
  pushed_ = pushed;
  UpdateShift();
  Repaint();
}

void CSkinButton2::Repaint() {
  if (HasWindow()) Invalidate();
}

// ---------------------------------------------------------------------------
// State

bool CSkinButton2::IsHeldDown() const {
  const QAbstractButton* button = ButtonOf(Widget());
  return button != nullptr && button->isDown();
}

bool CSkinButton2::IsDrawnPressed() const { return IsHeldDown() || pushed_; }

// Shifts the window for a press that has no picture of its own. shifted_ remembers whether the
// step is in effect, so repeated calls do not add up: a button at (10, 10) goes to (11, 11) when
// pressed and back to (10, 10) on release.
void CSkinButton2::UpdateShift() {
  if (!HasWindow()) return;
  const bool shift = normal_.IsLoaded() && !pressed_.IsLoaded() && IsEnabled() && IsDrawnPressed();
  if (shift == shifted_) return;
  shifted_ = shift;
  const int step = shift ? 1 : -1;
  // The step is taken from the present position, not a saved one, so a move by the parent during
  // the press is kept.
  SRect placed = FromQRect(Widget()->geometry());  // in the parent's client area
  placed.Offset(step, step);
  MoveWindow(placed);
}

// Measured in the normal font even while pressed, with the horizontal margin added once.
int CSkinButton2::GetTextWidth() const {
  const QFontMetrics metrics(normalFont_);
  return metrics.horizontalAdvance(QString::fromStdString(DrawnText())) + marginX_;
}

// The caption takes precedence over the window's text; measuring and drawing both come through
// here and so agree.
std::string CSkinButton2::DrawnText() const { return caption_.empty() ? GetText() : caption_; }

// ---------------------------------------------------------------------------
// Hover

bool CSkinButton2::HoverChangesLook() const { return IsEnabled() && normalColor_ != hoverColor_; }

void CSkinButton2::EnterHover() {
  if (hover_) return;
  // The flag is kept even when nothing looks different, so a hover colour set later shows at the
  // next paint.
  hover_ = true;
  if (HoverChangesLook()) Repaint();
}

void CSkinButton2::LeaveHover() {
  if (!hover_) return;
  hover_ = false;
  if (HoverChangesLook()) Repaint();
}

bool CSkinButton2::OnMouse(const SMouseEvent& event) {
  // Called on every move inside the button, with or without a picture; the hover state below needs
  // a picture.
  if (event.kind == EMouseEvent::kMove && pointerOver_ && GetClientRect().Contains(event.point)) pointerOver_();
  if (event.kind == EMouseEvent::kMove && normal_.IsLoaded()) {
    // While the button is held, moves keep coming from outside its area, so position is tested and
    // not assumed.
    if (!GetClientRect().Contains(event.point)) {
      LeaveHover();
    } else if (!hover_ && !(QApplication::mouseButtons() & Qt::LeftButton)) {
      // A drag that began elsewhere does not light the button up.
      EnterHover();
    }
  }
  return false;
}

void CSkinButton2::OnMouseLeave() { LeaveHover(); }
// Losing the focus also ends the hover, without waiting for the pointer to leave.
void CSkinButton2::OnKillFocus() { LeaveHover(); }

void CSkinButton2::OnShowWindow(bool shown) {
  if (!shown) LeaveHover();
}

// ---------------------------------------------------------------------------
// Painting

bool CSkinButton2::OnPaint(CPainter& dc) {
  // Without its picture the button is the desktop's own push button.
  if (!normal_.IsLoaded()) return false;
  return CMyZorvWnd<CWindow>::OnPaint(dc);
}

// Margins count only on a side the text is aligned to. In a client area of 100 by 30, a text of 40
// by 12 is centred at left 30, top 9; at the right bottom with margins 4 and 2 it spans 56 to 96
// and 16 to 28.
SRect CSkinButton2::PlaceText(const SRect& client, SSize text) const {
  SRect r = SRect::FromSize(0, 0, text.cx, text.cy);
  const int location = textLocation_;
  if (IsVerticalCentre(location)) {
    r.top = client.Height() / 2 - text.cy / 2;
    r.bottom = r.top + text.cy;
  } else if (IsTop(location)) {
    r.Offset(0, marginY_);
  } else {
    r.bottom = client.bottom;
    r.top = r.bottom - text.cy;
    r.Offset(0, -marginY_);
  }
  if (IsHorizontalCentre(location)) {
    r.left = client.Width() / 2 - text.cx / 2;
    r.right = r.left + text.cx;
  } else if (IsLeft(location)) {
    r.Offset(marginX_, 0);
  } else {
    r.right = client.right;
    r.left = r.right - text.cx;
    r.Offset(-marginX_, 0);
  }
  return r;
}

void CSkinButton2::DrawClient(CPainter& dc) {
  ++paints_;
  const SRect client = GetClientRect();
  const bool pressed = IsDrawnPressed();
  // Disabled is tested before pressed, so a disabled button that is pushed does not show the
  // pressed picture. Hovering has no picture.
  CGdiImage* image = &normal_;
  if (!IsEnabled()) {
    if (disabled_.IsLoaded()) image = &disabled_;
  } else if (pressed && pressed_.IsLoaded()) {
    image = &pressed_;
  }
  image->Draw(dc.Qt());
  // A location outside this range means a picture without a caption; textRect_ then keeps its last
  // value.
  if (textLocation_ < kSkinTextCenter || textLocation_ > kSkinTextRightBottom) return;

  const std::string text = DrawnText();
  dc.SetBkMode(EBkMode::kTransparent);
  // Selected before measuring, since the pressed font may have another size and PlaceText needs
  // the true extent.
  const QFont old = dc.SelectFont(pressed ? pressedFont_ : normalFont_);
  SRect measured{0, 0, 0, 0};
  dc.DrawText(text, measured, kDtCalcRect | kDtNoPrefix);
  SRect r = PlaceText(client, measured.Size());
  // Pressed takes precedence over hover.
  dc.SetTextColor(pressed ? pressedColor_ : (hover_ ? hoverColor_ : normalColor_));
  // The caption stays still on the screen while the picture moves.
  if (shifted_ && !fixText_) r.Offset(-1, -1);
  dc.DrawText(text, r, kDtSingleLine | kDtNoPrefix);
  // Stored after the correction for the shift, so it is where the caption was really drawn.
  textRect_ = r;
  dc.SelectFont(old);
}

}  // namespace Zorv::Ui
