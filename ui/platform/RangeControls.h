// Progress bars ("msctls_progress32"), sliders ("msctls_trackbar32") and
// scroll bars ("ScrollBar") by window id: their range and position, as the
// panes set and read them, and a scroll bar's page.
//
//   SetRangeOf(GetItem(1268), -70, 0);
//   SetPosOf(GetItem(1268), -12);
//
// False (or 0) for a window of another class. GUI thread only.
#pragma once

#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

bool SetRangeOf(WindowId window, int minimum, int maximum);
bool SetPosOf(WindowId window, int position);
int GetPosOf(WindowId window);
// The part shown at once (a scroll bar's handle grows with it).
bool SetPageOf(WindowId window, int page);

}  // namespace Zorv::Ui
