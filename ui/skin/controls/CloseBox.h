// The small close box that popup notes and tip boxes draw in a corner of
// their own (the message viewer, the skinned HTML window): a button face,
// raised or flat, with a cross.
//
//   closeBox_ = SRect{client.right - 16, 0, client.right, 16};
//   DrawCloseBox(dc, closeBox_, true);
//
// GUI thread only.
#pragma once

#include "ui/platform/Geometry.h"

namespace Zorv::Ui {

class CPainter;

void DrawCloseBox(CPainter& dc, const SRect& box, bool flat);

}  // namespace Zorv::Ui
