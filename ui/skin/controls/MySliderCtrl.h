// CMySliderCtrl: the themed slider of plain pages (window class
// "MySliderCtrl": the audio wizard's speaker page). A groove and a thumb
// drawn through the application's style over the page, which shows
// through; the user drags the thumb along the groove. The thumb stays
// inside the control; nothing is reported to the parent, the page reads
// GetThumbPos.
//
//   CMySliderCtrl volume;                   // registers "MySliderCtrl"
//   volume.SubclassItem(1240, GetId());
//
// The groove runs from the left edge to 150 pixels short of the right one,
// six pixels in from the top and bottom; the thumb is 7 pixels wide. A
// press more than 5 pixels from the left and 10 from the right edge moves
// the thumb there and starts a drag; a press nearer the edges only starts
// the drag. GUI thread only.
#pragma once

#include "ui/platform/Window.h"

namespace Zorv::Ui {

inline constexpr const char* kMySliderCtrlClass = "MySliderCtrl";

class CMySliderCtrl : public CWindow {
 public:
  static constexpr int kInitialThumb = 5;
  static constexpr int kThumbWidth = 7;
  static constexpr int kTrackInset = 6;
  static constexpr int kTrackRightMargin = 150;

  CMySliderCtrl();

  int GetThumbPos() const { return thumb_; }
  bool IsHot() const { return hot_; }
  bool IsDragging() const { return dragging_; }
  SRect GetTrackRect() const;
  SRect GetThumbRect() const;

 protected:
  void PreSubclassWindow() override;
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& event) override;

 private:
  void InvalidateThumbArea(int x);

  bool hot_ = false;
  bool dragging_ = false;
  int thumb_ = kInitialThumb;
};

}  // namespace Zorv::Ui
