// The desktop's icon-title font: what the labels of icons and the rows of
// lists are written in. The history list and other owner-drawn lists make
// their fonts from it (heavier, a few pixels taller or smaller).
//
// It is the dialog face (DejaVu Sans) with characters 11 pixels high and
// normal weight, the same on every desktop, so that the lists look alike
// wherever the program runs and the window tests see what users see.
//
//   SFontAttributes title = IconTitleFont();
//   title.weight = 800;
//   QFont bold = ToQFont(title);
//
// GUI thread only, like every font of Qt.
#pragma once

#include "ui/platform/Font.h"

namespace Zorv::Ui {

SFontAttributes IconTitleFont();

}  // namespace Zorv::Ui
