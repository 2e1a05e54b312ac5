// The framed combo boxes: the history combo with the skin's frame, and the
// country-prefix combo with its flags.
#include "ui/skin/controls/SkinCombo.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

#include "phone/numbers/FlagSprite.h"
#include "ui/platform/ListControls.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/controls/ControlsTestSupport.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/skin/controls/SkinCountryPrefixCombo.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;
using Testing::Shot;

constexpr ColorRef kBack = Rgb(250, 240, 200);
constexpr ColorRef kBorder = Rgb(172, 168, 153);

TEST(SkinCombo, DrawsAFlatFrameWithTheArrowAndTheCurrentEntry) {
  CHostDialog host({{1009, "ComboBox", "", SRect::FromSize(10, 10, 120, 60), kComboDropDownList},
                    {1010, "ComboBox", "", SRect::FromSize(10, 40, 120, 60), kComboDropDown}});
  CSkinCombo info;
  CSkinCombo typed;
  ASSERT_TRUE(info.SubclassItem(1009, host.GetId()));
  ASSERT_TRUE(typed.SubclassItem(1010, host.GetId()));
  host.Show(true);
  info.MoveWindow(SRect::FromSize(10, 10, 160, 60));
  CComboBox(info.GetId()).AddString("Credit: 12.50 EUR");
  CComboBox(info.GetId()).SetCurSel(0);

  // Only a background colour: frame and field in it, the line in the text colour.
  info.SetBkColor(kBack);
  QImage shot = Shot(info.Widget());
  const int height = shot.height();
  EXPECT_EQ(FromQColor(shot.pixelColor(0, height / 2)), GetSysColor(ESysColor::kWindowText));
  EXPECT_EQ(FromQColor(shot.pixelColor(1, 1)), kBack);
  info.SetBorderColor(kBorder);
  info.SetTextColor(Rgb(0, 0, 200));
  shot = Shot(info.Widget());
  EXPECT_EQ(FromQColor(shot.pixelColor(0, height / 2)), kBorder);
  EXPECT_EQ(FromQColor(shot.pixelColor(shot.width() - 1, 0)), kBorder);
  // The arrow's square at the right end, inside the frame.
  const SRect arrow = CSkinComboFrame::ArrowRect(info.GetClientRect());
  EXPECT_EQ(arrow.right, shot.width() - 2);
  EXPECT_EQ(arrow.Width(), height - 4);
  EXPECT_EQ(FromQColor(shot.pixelColor(arrow.left + 2, arrow.top + 2)), GetSysColor(ESysColor::kBtnFace));
  int blue = 0;
  for (int x = 2; x < arrow.left; ++x) {
    for (int y = 2; y < height - 2; ++y) blue += shot.pixelColor(x, y).blue() > 150 && shot.pixelColor(x, y).red() < 100;
  }
  EXPECT_GT(blue, 10);  // the entry, in the text colour

  // With an edit field: the field and the list take the colours.
  typed.SetBkColor(kBack);
  typed.SetTextColor(Rgb(0, 0, 200));
  auto* combo = qobject_cast<QComboBox*>(typed.Widget());
  EXPECT_EQ(FromQColor(combo->lineEdit()->palette().color(QPalette::Base)), kBack);
  EXPECT_EQ(FromQColor(combo->view()->palette().color(QPalette::Text)), Rgb(0, 0, 200));
}

class CountryComboTest : public ::testing::Test {
 protected:
  CountryComboTest() : host_({{1400, "ComboBox", "", SRect::FromSize(10, 10, 140, 100), kComboDropDownList}}) {
    RegisterControlPictures();
    EXPECT_TRUE(countries_.SubclassItem(1400, host_.GetId()));
    host_.Show(true);
  }
  CHostDialog host_;
  CSkinCountryPrefixCombo countries_;
};

TEST_F(CountryComboTest, FillsOnceFromTheFlagSpriteAndSelectsByKey) {
  const CGdiImage none;
  EXPECT_FALSE(countries_.Fill(none, kFlagWidth, kFlagHeight, false, true));
  EXPECT_EQ(countries_.GetCount(), 0);

  CGdiImage sprite;
  ASSERT_TRUE(sprite.LoadFromResource(kFlagSpriteResourceId, "PNG")) << "the program holds the flag sprite";
  EXPECT_EQ(sprite.GetWidth(), kFlagSpriteWidth);
  const std::string first;
  ASSERT_TRUE(countries_.Fill(sprite, kFlagWidth, kFlagHeight, false, true, &first));
  const int count = countries_.GetCount();
  EXPECT_EQ(count, 252);  // every named key, and the empty first item
  EXPECT_TRUE(countries_.Fill(none, kFlagWidth, kFlagHeight, false, true));  // filled already
  EXPECT_EQ(countries_.GetCount(), count);

  const int germany = countries_.SelectCountry(276);
  ASSERT_GE(germany, 0);
  EXPECT_EQ(countries_.GetSelectedCountry(), 276);
  EXPECT_EQ(CComboBox(countries_.GetId()).GetItemText(germany), "Germany");
  EXPECT_EQ(countries_.SelectCountry(9999), -1);
  EXPECT_EQ(CComboBox(countries_.GetId()).GetCurSel(), germany);
  EXPECT_EQ(countries_.SelectCountry(0), 0);  // the first item
  EXPECT_EQ(countries_.GetSelectedCountry(), 0);

  // The field shows the flag at the left: the German flag's black top band.
  countries_.SetBkColor(Rgb(255, 255, 255));
  countries_.SelectCountry(276);
  const QImage shot = Shot(countries_.Widget());
  const SRect field = CSkinComboFrame::FieldRect(countries_.GetClientRect());
  const int flagTop = field.top + (field.Height() - kFlagHeight) / 2;
  SFlagCell cell;
  ASSERT_TRUE(GetFlagCell("de", cell));
  for (const QPoint p : {QPoint(8, 2), QPoint(8, 5), QPoint(8, 9)}) {  // black, red, gold
    EXPECT_EQ(shot.pixelColor(field.left + 3 + p.x(), flagTop + p.y()),
              sprite.GetImage().pixelColor(cell.x + p.x(), cell.y + p.y()));
  }
}

}  // namespace
}  // namespace Zorv::Ui
