// The skinned controls by the names the skinned dialog asks for (a window
// with one of each, the status bar among them: ui/skin/popups).
#include "ui/skin/controls/SkinControls.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>

#include "phone/numbers/FlagSprite.h"
#include "ui/platform/ListControls.h"
#include "ui/skin/controls/ControlsTestSupport.h"
#include "ui/skin/controls/HistoryBtn.h"
#include "ui/skin/controls/LedCtrl.h"
#include "ui/skin/controls/MyCheckBox.h"
#include "ui/skin/controls/MySliderCtrl.h"
#include "ui/skin/controls/SkinButton2.h"
#include "ui/skin/controls/SkinCheck.h"
#include "ui/skin/controls/SkinCombo.h"
#include "ui/skin/controls/SkinComboV2.h"
#include "ui/skin/controls/SkinCountryPrefixCombo.h"
#include "ui/skin/controls/SkinDateTimePicker.h"
#include "ui/skin/controls/SkinEdit.h"
#include "ui/skin/controls/SkinEditW.h"
#include "ui/skin/controls/SkinListCtrl.h"
#include "ui/skin/controls/SkinProgressCtrl.h"
#include "ui/skin/controls/SkinSliderCtrl.h"
#include "ui/skin/controls/SkinStatic.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;

// Checks the path from a class name through the table to a new object, but not how the object
// behaves, as no control of a dialog is taken over here. A class added to RegisterSkinControls
// needs its name in this list as well, or its registration goes untested.
TEST(SkinControls, EachSkinnedClassIsMadeByItsName) {
  RegisterSkinControls();
  RegisterSkinControls();  // once is enough; again changes nothing
  // The dialog has no controls of its own; it is there for its id, which the wide edit's factory
  // hands to the constructor.
  CHostDialog host({});
  for (const char* name : {kSkinButtonClass, kSkinEditClass, kSkinEditWClass, kSkinComboClass, kSkinComboV2Class,
                           kSkinCountryPrefixComboClass, kSkinListClass, kSkinProgressClass, kSkinSliderClass,
                           kSkinStaticClass, kSkinStaticV2Class, kSkinDateTimeClass, kSkinRadioClass,
                           kSkinCheckClass, kSkinHyperlinkClass}) {
    // The object is a temporary, destroyed at the end of the statement, so each control is gone
    // before the next is made.
    EXPECT_NE(CreateSkinControl(name, host.GetId()), nullptr) << name;
  }
  EXPECT_EQ(CreateSkinControl("CNoSuchControl", host.GetId()), nullptr);
}

}  // namespace
}  // namespace Zorv::Ui
