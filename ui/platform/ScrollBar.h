// The scroll bar control ("ScrollBar", WindowClass.h) by window id: its
// range, page and position as scrolling code computes them, and what the
// user asks of it.
//
// The range runs from `minimum` to `maximum` over the whole content and the
// page is the part shown, so the position goes from `minimum` to
// `maximum - page + 1` (a list of 540 pixels in a page of 400: maximum 539,
// positions 0 to 140). The bar does not move by itself: each click, drag or
// key is a request to the parent (OnNotify, code kNotifyScroll, `item` one
// of EScrollRequest, `column` the thumb's position for the thumb requests),
// which sets the new position.
//
//   SetScrollInfoOf(bar, {0, total - 1, page, position});
//   bool OnNotify(const SNotify& n) override {
//     if (n.code == kNotifyScroll && n.item == kScrollLineDown) ...
//   }
//
// GUI thread only.
#pragma once

#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

enum EScrollRequest : int {
  kScrollLineUp = 0,
  kScrollLineDown = 1,
  kScrollPageUp = 2,
  kScrollPageDown = 3,
  kScrollThumbPosition = 4,  // the thumb let go at `column`
  kScrollThumbTrack = 5,     // the thumb dragged to `column`
  kScrollTop = 6,
  kScrollBottom = 7,
  kScrollEnd = 8,  // the user let go of the bar
};

struct SScrollInfo {
  int minimum = 0;
  int maximum = 0;
  int page = 0;
  int position = 0;
};

// False when the id names no scroll bar.
bool SetScrollInfoOf(WindowId bar, const SScrollInfo& info);
SScrollInfo GetScrollInfoOf(WindowId bar);
bool SetScrollPosOf(WindowId bar, int position);

}  // namespace Zorv::Ui
