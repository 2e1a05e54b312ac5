#include "ui/skin/controls/GdiImageCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace Zorv::Ui {

namespace {

// The sunken edge is two pixels wide on every side.
constexpr int kEdgeWidth = 2;

}  // namespace

CGdiImageCtrl::CGdiImageCtrl(QWidget* parent)
    : CControlBase(kGdiImageControlClass, parent), backColor_(palette().color(QPalette::Button)) {
  // Everything, background included, is painted here.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CGdiImageCtrl::~CGdiImageCtrl() { ClearImages(); }

bool CGdiImageCtrl::Loaded(bool ok) {
  if (ok) UpdateImage();
  update();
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
  greyImage_.SetGrayscale(true);
  if (image_.IsAnimated()) image_.StartAnimation(this, 0, 0);
}

void CGdiImageCtrl::ClearImages() {
  greyImage_.Free();
  image_.Free();
  update();
}

void CGdiImageCtrl::SetBkColor(QColor color) {
  backColor_ = color;
  update();
}

void CGdiImageCtrl::SetHandCursor(bool hand) {
  handCursor_ = hand;
  if (hand) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void CGdiImageCtrl::SetBorder(bool border) {
  border_ = border;
  update();
}

void CGdiImageCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QRect area = rect();
  painter.fillRect(area, backColor_);
  // The frames of an animation are shown by the picture's own child window.
  if (image_.IsAnimated()) return;
  if (border_) {
    qDrawWinPanel(&painter, area, palette(), true);
    area.adjust(kEdgeWidth, kEdgeWidth, -kEdgeWidth, -kEdgeWidth);
  }
  (isEnabled() ? image_ : greyImage_).DrawInRect(painter, area, kImageDefaultPlacement);
}

void CGdiImageCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Q_EMIT Command(GetControlId(), 0);
  CControlBase::mouseReleaseEvent(event);
}

}  // namespace Zorv::Ui
