// CSpeedMeterCtrl (window class "ZorvSpeedMeter"): a round gauge: a dial
// picture, a needle sweeping 270 degrees clockwise from the lower left
// (minimum) over the top to the lower right (maximum), and a value text in
// a box of the dial. A new value moves the needle in small steps on a
// timer. The call-statistics dashboards show the active call's figures on
// three of them:
//
//   meter_.SubclassItem(1340, GetId());
//   meter_.SetDialImage(1071, "PNG");
//   meter_.SetRange(0, 300);
//   meter_.SetAnimation(20, 250);              // 12 steps of 20 ms
//   meter_.SetNeedleLength(0.6, 0);
//   meter_.SetTextAreaRelative(0.35, 0.75, 0.65, 0.87, false);
//   meter_.SetFont(PointFont("Arial", 8));
//   ...
//   meter_.SetValue(kbps);
//   meter_.SetText(std::to_string(kbps));      // "- -" without a call
//
// The dial is decoded and scaled once, at the first paint after
// SetDialImage, into a picture of the control's size; a paint only copies
// it and draws the text and the needle. An animation whose duration holds
// no whole interval (or an interval of 0) moves the needle at once; values
// that are not numbers are ignored. GUI thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <string>
#include <string_view>

#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/CustomCtrl.h"

namespace Zorv::Ui {

inline constexpr const char* kSpeedMeterClass = "ZorvSpeedMeter";

class CSpeedMeterCtrl : public CCustomCtrl {
 public:
  static constexpr uint32_t kAnimationTimer = 1;
  static constexpr ColorRef kNeedleColor = Rgb(176, 12, 19);
  static constexpr ColorRef kTextAreaColor = Rgb(255, 0, 255);

  CSpeedMeterCtrl();

  // The next paint renders the new dial.
  bool SetDialImage(int resourceId, std::string_view type);
  void SetRange(double minimum, double maximum);
  void SetAnimation(int intervalMs, int durationMs);
  // Fractions of half the control's smaller side; a gap of 0 starts the
  // needle at its centre.
  void SetNeedleLength(double length, double gap);
  // The text box as fractions of the dial's width and height; with `show`
  // the box is filled with magenta (to place it while designing).
  void SetTextAreaRelative(double left, double top, double right, double bottom, bool show);
  void SetText(const std::string& text);
  void SetFont(const QFont& font);
  // Held within the range; animated unless the duration is 0.
  void SetValue(double value);

  double GetValue() const { return value_; }
  double GetTarget() const { return target_; }
  const std::string& GetText() const { return text_; }
  const SRect& GetDialRect() const { return dialRect_; }
  const SRect& GetTextArea() const { return textArea_; }
  // Where the needle is drawn, in client pixels (for the last paint's
  // dial): its inner and outer ends.
  SPoint NeedleStart() const;
  SPoint NeedleEnd() const;

 protected:
  bool OnPaint(CPainter& dc) override;
  void OnTimer(uint32_t timerId) override;
  void OnDestroy() override;
  // One step of a running animation.
  void AnimationTick();

 private:
  SPoint NeedlePoint(double radiusFraction) const;
  void RenderDial(const SRect& client);

  QFont font_;
  bool hasFont_ = false;
  QImage dialBitmap_;
  CGdiImage dialImage_;
  SRect dialRect_;
  double textLeft_ = 0;
  double textTop_ = 0;
  double textRight_ = 0;
  double textBottom_ = 0;
  int intervalMs_ = 20;
  int durationMs_ = 100;
  double minimum_ = 0.0;
  double maximum_ = 100.0;
  double value_ = 0.0;
  double centreX_ = 0.5;
  double centreY_ = 0.5;
  double needleLength_ = 0.8;
  double needleGap_ = 0.0;
  double needleWidthFactor_ = 1.0;
  double target_ = 0.0;
  double step_ = 0.0;
  bool showTextArea_ = false;
  SRect textArea_;
  std::string text_;
};

}  // namespace Zorv::Ui
