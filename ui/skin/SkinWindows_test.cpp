// The controls that meet the skins: the skinned HTML and text windows read
// the skin manager themselves, and a skinned dialog makes the skinned
// hyperlink for its "Hyperlink" elements.
#include <gtest/gtest.h>

#include <QWidget>

#include "ui/platform/TestSupport.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/SkinTestSupport.h"
#include "ui/skin/controls/SkinHtml.h"
#include "ui/skin/controls/SkinHyperlink.h"
#include "ui/skin/controls/SkinText.h"

namespace Zorv::Ui {
namespace {

TEST(SkinWindows, TheHtmlAndTextWindowsReadTheSkinManager) {
  UiTest::Application();
  CSkinManager skin;
  skin.Load();
  ASSERT_TRUE(skin.ParseXml(R"(<Skin><View id="MainView">
      <View id="Start"><Html id="Tip" Enabled="yes" BkColor="#FFFBE6" TextColor="48,48,48" BorderColor="gold"/></View>
      <Text id="Credits" bkcolor="#DEE8F6" textcolor="#104080" bkimage="nothing.png"/>
    </View></Skin>)"));
  CSkinHtml tip;
  tip.ApplySkin(skin, "skin/view/view/html", "tip");
  EXPECT_TRUE(tip.IsSkinEnabled());
  EXPECT_EQ(tip.GetBkColor(), Rgb(0xFF, 0xFB, 0xE6));
  EXPECT_EQ(tip.GetTextColor(), Rgb(48, 48, 48));
  EXPECT_FALSE(tip.HasBorder());  // no colour of the skin's syntax
  CSkinText credits;
  credits.ApplySkin(skin, "skin/view/text", "credits");
  EXPECT_EQ(credits.GetBkColor(), Rgb(0xDE, 0xE8, 0xF6));
  EXPECT_EQ(credits.GetTextColor(), Rgb(0x10, 0x40, 0x80));
  EXPECT_EQ(credits.GetBkImage(), "nothing.png");  // named, but no picture of the skin
}

TEST(SkinWindows, ASkinnedDialogMakesTheSkinnedHyperlinkForItsHyperlinks) {
  UiTest::Application();
  Testing::RegisterStandInControls();
  UnregisterSkinControlClass(kSkinHyperlinkClass);
  ASSERT_TRUE(RegisterSkinHyperlinkClass());
  EXPECT_FALSE(RegisterSkinHyperlinkClass());
  GetSkinManager().Load();
  {
    Testing::CHarnessMain main;
    ASSERT_TRUE(main.Create());
    ASSERT_TRUE(main.ApplySkinSource(kSkinSourceBuiltIn, "", 0));
    auto* link = dynamic_cast<CSkinHyperlink*>(main.GetSkinControl("link.addcredits"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetControlId(), 1017);
    EXPECT_EQ(link->CWindow::GetText(), "Add credit");
    EXPECT_TRUE(link->GetFont().underline());
    EXPECT_EQ(link->Widget()->cursor().shape(), Qt::PointingHandCursor);
  }
  Testing::RegisterStandInControls();
}

}  // namespace
}  // namespace Zorv::Ui
