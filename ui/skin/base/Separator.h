// A static control drawn as an etched line: horizontal through its middle
// with its text cut into it (left, centred or right by the static's style),
// or vertical when the control is narrower than tall.
//
//   separator_.SubclassItem(1572, GetId());
//
// GUI thread only.
#pragma once

#include "ui/platform/StaticWindow.h"

namespace Zorv::Ui {

class CSeparator : public CStaticWindow {
 protected:
  bool OnPaint(CPainter& dc) override;
};

}  // namespace Zorv::Ui
