/*
 * Creates dialogs from an in-memory template and checks the caption strip by window size, control
 * position and rendered pixels. One test follows the translation through a recording translator
 * and sets the caption twice; the other leaves the strip off and expects an ordinary dialog.
 */
#include "ui/skin/base/CaptionDialog.h"

#include <gtest/gtest.h>

#include <QImage>

#include "ui/platform/StringTable.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/base/SkinBaseTestSupport.h"

namespace Zorv::Ui {
namespace {

// Notes each window passed for translation with its record flag and changes no text, so the test
// can count the calls.
class CRecordingTranslator final : public ITranslator {
 public:
  bool TranslateString(std::string&) override { return false; }
  std::string GetLanguageCode() override { return "en"; }
  void TranslateWindow(WindowId window, bool record) override { windows.emplace_back(window, record); }
  void TranslateMenu(CMenu&, WindowId, bool) override {}
  std::vector<std::pair<WindowId, bool>> windows;
};

const SDialogTemplate kIncoming =
    UiTest::MakeTemplate(61201, SRect::FromSize(0, 0, 160, 60), kDialogCaption | kDialogSysMenu,
                         {{-1, "Static", "Add these contacts?", SRect::FromSize(7, 7, 140, 8)},
                          {1, "Button", "OK", SRect::FromSize(7, 40, 50, 14), kButtonDefault},
                          {2, "Button", "Cancel", SRect::FromSize(63, 40, 50, 14)}},
                         "Incoming contacts");

TEST(CaptionDialog, TranslatesItselfAndGrowsOnceForItsStrip) {
  UiTest::Application();
  CRecordingTranslator translator;
  SetTranslator(&translator);
  CCaptionDialog dialog(0, kNoWindow);
  dialog.UseTemplate(&kIncoming);
  ASSERT_TRUE(dialog.Create());
  // The translator is a local of this test, so it is unregistered before it goes out of scope.
  SetTranslator(nullptr);
  ASSERT_EQ(translator.windows.size(), 1u);
  EXPECT_EQ(translator.windows[0], std::make_pair(dialog.GetId(), false));

  const SRect before = dialog.GetWindowRect();
  const SRect okBefore = GetWindowRectOf(dialog.GetItem(1));
  dialog.SetCaption("%s sent you %d contacts", "anna", 3);
  // Only the text changes this time: the strip is already on, so the heights below grow by 54 and
  // not by 108.
  dialog.SetCaption("%s sent you %d contacts", "bert", 4);
  EXPECT_EQ(dialog.GetTitle(), "bert sent you 4 contacts");
  EXPECT_EQ(dialog.GetWindowRect().Height(), before.Height() + 54);
  EXPECT_EQ(dialog.GetClientRect().Height(), before.Height() + 54);
  EXPECT_EQ(GetWindowRectOf(dialog.GetItem(1)).top, okBefore.top + 54);

  dialog.Show(true);
  const QImage picture = dialog.Widget()->grab().toImage();
  // Both samples at x 2 lie left of the title, which starts at 10, and of the controls, so they
  // hit plain background. Row 2 is inside the strip of 54 and row 60 is below it.
  EXPECT_EQ(FromQColor(picture.pixelColor(2, 2)), Rgb(255, 255, 255));                 // the strip
  EXPECT_EQ(FromQColor(picture.pixelColor(2, 60)), GetSysColor(ESysColor::kBtnFace));  // the body below it
  EXPECT_EQ(dialog.GetCaptionRect(), (SRect{0, 0, dialog.GetClientRect().right, 54}));
  bool titleInk = false;
  // Scans the middle of the strip, around its centre line at 27, and stops at the first dark
  // pixel. The white background has a lightness of 255, so only drawn text can pass the limit of
  // 100.
  for (int x = 10; x < 100 && !titleInk; ++x) {
    for (int y = 15; y < 40 && !titleInk; ++y) titleInk = picture.pixelColor(x, y).lightness() < 100;
  }
  EXPECT_TRUE(titleInk);  // dark on the white strip, readable
  UiTest::WritePng(dialog.TopWidget(), "caption-dialog-sample");
}

TEST(CaptionDialog, WithoutTheStripItIsAPlainDialog) {
  UiTest::Application();
  CCaptionDialog dialog(0, kNoWindow);
  dialog.UseTemplate(&kIncoming);
  ASSERT_TRUE(dialog.Create());
  EXPECT_FALSE(dialog.HasCaption());
  // Dialog units turn into pixels at a base of 7 by 13: 160 * 7 / 4 is 280, and 60 * 13 / 8 is
  // 97.5 before MulDiv makes it whole.
  EXPECT_EQ(dialog.GetClientRect().Size(), (SSize{MulDiv(160, 7, 4), MulDiv(60, 13, 8)}));
  const QImage picture = dialog.Widget()->grab().toImage();
  EXPECT_EQ(FromQColor(picture.pixelColor(2, 2)), GetSysColor(ESysColor::kBtnFace));
}

}  // namespace
}  // namespace Zorv::Ui
