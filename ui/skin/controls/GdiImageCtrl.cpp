/*
 * Holds a picture and a grey copy of it, and paints one or the other by the enabled state.
 * Successful loads and SetImage both pass through UpdateImage, which makes the copy and starts an
 * animation. An animated picture shows its own frames, so painting then stops after the
 * background. Pictures and cursor may be set before there is a window, because PreSubclassWindow
 * applies them later.
 */
#include "ui/skin/controls/GdiImageCtrl.h"

#include <QPainter>
#include <QWidget>
#include <qdrawutil.h>

#include "ui/platform/Painter.h"

namespace Zorv::Ui {

namespace {

// The sunken edge is two pixels wide on every side.
constexpr int kEdgeWidth = 2;

}  // namespace

CGdiImageCtrl::CGdiImageCtrl()
    : CControlBase(kGdiImageControlClass), backColor_(GetSysColor(ESysColor::kBtnFace)) {}

CGdiImageCtrl::~CGdiImageCtrl() {
  greyImage_.Free();
  image_.Free();
}

// Calls PreSubclassWindow itself, so that a control made here gets the same paint, cursor and
// animation set-up as one taken over from a dialog.
bool CGdiImageCtrl::Create(const SRect& rect, WindowId parent, int controlId, uint32_t style) {
  if (!CreateControl(kGdiImageControlClass, "", style, rect, parent, controlId)) return false;
  PreSubclassWindow();
  return true;
}

void CGdiImageCtrl::PreSubclassWindow() {
  CControlBase::PreSubclassWindow();
  // Everything, background included, is painted here.
  SetPaintsEverything(true);
  ApplyCursor();
  // A picture loaded before the control had its window starts now.
  if (image_.IsAnimated()) image_.StartAnimation(Widget(), 0, 0);
}

bool CGdiImageCtrl::Loaded(bool ok) {
  if (ok) UpdateImage();
  Invalidate();
  return ok;
}

bool CGdiImageCtrl::LoadImageFromFile(const std::string& path) { return Loaded(image_.Load(path, false)); }

bool CGdiImageCtrl::LoadImageFromResource(int id, const std::string& type) {
  if (id == image_.GetResourceId()) return false;
  return Loaded(image_.LoadFromResource(id, type));
}

bool CGdiImageCtrl::LoadImageFromMemory(const void* bytes, size_t count) {
  return Loaded(image_.LoadFromMemory(bytes, count));
}

bool CGdiImageCtrl::SetImage(const CGdiImage& source) {
  if (!source.IsLoaded()) return false;
  image_.Assign(source);
  UpdateImage();
  return true;
}

void CGdiImageCtrl::UpdateImage() {
  greyImage_.Assign(image_);
  // Set on the copy alone: image_ keeps its colours for when the control is enabled again.
  greyImage_.SetGrayscale(true);
  if (image_.IsAnimated()) image_.StartAnimation(Widget(), 0, 0);
}

void CGdiImageCtrl::ClearImages() {
  greyImage_.Free();
  image_.Free();
  Invalidate();
}

void CGdiImageCtrl::SetBkColor(ColorRef color) {
  backColor_ = color;
  Invalidate();
}

void CGdiImageCtrl::SetHandCursor(bool hand) {
  handCursor_ = hand;
  ApplyCursor();
}

void CGdiImageCtrl::ApplyCursor() {
  // Without a window only handCursor_ records the choice.
  if (HasWindow()) SetCursor(handCursor_ ? ECursor::kHand : ECursor::kArrow);
}

bool CGdiImageCtrl::OnPaint(CPainter& dc) {
  SRect area = GetClientRect();
  dc.FillSolidRect(area, backColor_);
  // The frames of an animation are shown by the picture's own child window.
  if (image_.IsAnimated()) return true;
  if (GetStyle() & kStyleBorder) {
    qDrawWinPanel(&dc.Qt(), ToQRect(area), Widget()->palette(), true);
    // A client area of 64 by 64 leaves 60 by 60 for the picture.
    area.Inflate(-kEdgeWidth, -kEdgeWidth);
  }
  (IsEnabled() ? image_ : greyImage_).DrawInRect(dc.Qt(), area, kImageDefaultPlacement);
  return true;
}

bool CGdiImageCtrl::OnMouse(const SMouseEvent& event) {
  if (event.kind == EMouseEvent::kUp && event.button == EMouseButton::kLeft) NotifyParent(0);
  return false;
}

// Frees the pictures here as well as in the destructor, since the control object can outlive its
// window.
void CGdiImageCtrl::OnDestroy() {
  // No frame thread outlives the window.
  greyImage_.Free();
  image_.Free();
}

}  // namespace Zorv::Ui
