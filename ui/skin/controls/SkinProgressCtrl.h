// CSkinProgressCtrl: the level meter (window class "ZorvSkinProgressCtrl",
// the skin's "Progress"): the microphone and speaker levels of the audio
// wizard and the active-call pane. A bar grows from one edge, in the first
// colour up to a threshold and in a gradient through the colours beyond
// it; it jumps up at once and falls back in ten steps of 10 ms.
//
//   CSkinProgressCtrl mic;
//   mic.SubclassItem(1501, GetId());        // a "ZorvSkinProgressCtrl" or a progress bar
//   mic.SetRange(-70, 0, -20);
//   mic.SetValue(level);                    // many times a second
//
// Orientations as ESkinOrientation (SkinControl.h); any other value counts
// as left to right. Until a range is set, or with an empty range, the meter
// shows only its background. Values beyond the range fill the meter or
// leave it empty. GUI thread only.
#pragma once

#include <vector>

#include "ui/skin/controls/ControlBase.h"
#include "ui/skin/controls/SkinControl.h"

namespace Zorv::Ui {

inline constexpr const char* kSkinProgressWindowClass = "ZorvSkinProgressCtrl";

class CSkinProgressCtrl : public CControlBase, public ISkinControl {
 public:
  static constexpr uint32_t kFallTimer = 2;
  static constexpr uint32_t kFallTickMs = 10;
  static constexpr int kFallTicks = 10;

  CSkinProgressCtrl();

  CWindow& SkinWindow() override { return *this; }
  void SetBkColor(ColorRef color) override;
  void SetOrientation(int orientation) override;
  void SetMeterColors(const std::vector<ColorRef>& colors) override { SetColors(colors); }

  void SetRange(double minimum, double maximum, double threshold);
  void SetValue(double value);
  // None (one colour, the button face), one, two or three; no repaint.
  void SetColors(const std::vector<ColorRef>& colors);

  // The bar's length now, in pixels, and whether it is falling.
  double GetLevel() const { return level_; }
  bool IsFalling() const { return HasTimer(kFallTimer); }
  int GetOrientation() const { return orientation_; }
  int GetColorCount() const { return static_cast<int>(colors_.size()); }
  // How often the meter has painted itself.
  int GetPaintCount() const { return paints_; }

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  void OnTimer(uint32_t timerId) override;

 private:
  void ComputeScale();
  int Length() const;
  void Repaint();
  // The gradient over `r`, shown only inside `clip`.
  void PaintGradient(CPainter& dc, const SRect& r, const SRect& clip, bool vertical, bool reversed) const;

  SRect scaleRect_;
  double minimum_ = 0;
  double maximum_ = 0;
  double threshold_ = 60.0;
  bool rangeSet_ = false;
  double level_ = 0;
  double scale_ = 0;
  double fallStep_ = 0;
  double fallTarget_ = 0;
  int fallTicks_ = 0;
  int shownLength_ = -1;  // the whole pixels painted last
  ColorRef bkColor_;
  std::vector<ColorRef> colors_;
  int orientation_ = kSkinLeftToRight;
  int paints_ = 0;
};

}  // namespace Zorv::Ui
