// CCustomCtrl: the base of the self-painted display controls (the graph,
// the speed meter, the level meter, the account views' captcha picture).
// Its constructor registers the control's window class once per process,
// so that a dialog resource places the control by that name; the owner then
// takes the placed control over:
//
//   class CGraphCtrl : public CCustomCtrl {
//    public:
//     CGraphCtrl() : CCustomCtrl("ZORVGraphCtrl") {}
//   };
//   graph_.SubclassItem(1301, GetId());
//
// GUI thread only.
#pragma once

#include <string>

#include "ui/skin/controls/ControlBase.h"

namespace Zorv::Ui {

class CCustomCtrl : public CControlBase {
 public:
  explicit CCustomCtrl(const std::string& windowClassName) : CControlBase(windowClassName) {}
};

}  // namespace Zorv::Ui
