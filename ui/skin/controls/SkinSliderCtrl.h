// CSkinSliderCtrl: the skin's "Slider" (the main window's volume and
// recording levels, the active calls' volume). It takes a dialog's slider
// over, fills its area with the skin's background colour and lets the
// slider draw its groove, ticks and handle over it, lying or standing by
// the skin's orientation: "BT" (bottom to top) stands it up; "LR", none or
// an unknown value lays it down; "RL" and "TB" are no orientation a slider
// has and are refused.
//
//   CSkinSliderCtrl volume;
//   volume.SubclassItem(1020, GetId());
//   volume.SetBkColor(Rgb(240, 240, 240));
//   volume.SetOrientation(kSkinBottomToTop);
//
// The parent receives the slider's own notifications. GUI thread only.
#pragma once

#include "ui/platform/Window.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::Ui {

class CSkinSliderCtrl : public CWindow, public ISkinControl {
 public:
  CSkinSliderCtrl();

  CWindow& SkinWindow() override { return *this; }
  void SetBkColor(ColorRef color) override;
  void SetOrientation(int orientation) override { SetSliderOrientation(orientation); }
  // False ("not valid", traced) for right-to-left and top-to-bottom, which
  // change nothing.
  bool SetSliderOrientation(int orientation);
  int GetOrientation() const { return orientation_; }
  ColorRef GetBkColor() const { return bkColor_; }
  bool IsVertical() const;

 protected:
  bool OnPaint(CPainter& dc) override;

 private:
  ColorRef bkColor_;
  int orientation_ = kSkinLeftToRight;
};

}  // namespace Zorv::Ui
