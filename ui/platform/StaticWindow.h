// A window object over a "Static" control: a text or a drawn element that
// the program's static-like controls (separators, links, coloured texts)
// take over. It adds nothing to CWindow but its kind: a window base that
// lets its parent paint behind children asks for it (a static is no such
// parent).
#pragma once

#include "ui/platform/Window.h"

namespace Zorv::Ui {

class CStaticWindow : public CWindow {};

}  // namespace Zorv::Ui
