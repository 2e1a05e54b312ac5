/*
 * Paints a background colour behind a QSlider that draws itself, and keeps the window style and
 * the slider's direction in step with the skin's orientation.
 */
#include "ui/skin/controls/SkinSliderCtrl.h"

#include <QSlider>

#include "framework/trace/Trace.h"
#include "ui/platform/Painter.h"

namespace Zorv::Ui {

namespace {
// Null for a null widget or one that is not a QSlider, so callers test the result.
QSlider* SliderOf(QWidget* widget) { return qobject_cast<QSlider*>(widget); }
}  // namespace

CSkinSliderCtrl::CSkinSliderCtrl() : bkColor_(GetSysColor(ESysColor::kWindow)) {}

void CSkinSliderCtrl::SetBkColor(ColorRef color) {
  bkColor_ = color;
  if (HasWindow()) Invalidate();
}

bool CSkinSliderCtrl::SetSliderOrientation(int orientation) {
  // Refused before anything is touched, so the style, the slider and orientation_ stay as they
  // were.
  if (orientation == kSkinRightToLeft || orientation == kSkinTopToBottom) {
    ZORV_TRACE("CSkinSliderCtrl::SetOrientation - orientation %d not valid", orientation);
    return false;
  }
  const bool vertical = orientation == kSkinBottomToTop;
  // The style bit and the QSlider's own orientation change together; IsVertical answers from the
  // latter.
  ModifyStyle(vertical ? 0u : uint32_t{kRangeVertical}, vertical ? uint32_t{kRangeVertical} : 0u);
  if (QSlider* slider = SliderOf(Widget())) slider->setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
  orientation_ = orientation;
  if (HasWindow()) Invalidate();
  return true;
}

bool CSkinSliderCtrl::IsVertical() const {
  const QSlider* slider = SliderOf(Widget());
  return slider != nullptr && slider->orientation() == Qt::Vertical;
}

// The skin's colour behind the channel; the slider draws the rest itself.
bool CSkinSliderCtrl::OnPaint(CPainter& dc) {
  dc.FillSolidRect(GetClientRect(), bkColor_);
  return false;
}

}  // namespace Zorv::Ui
