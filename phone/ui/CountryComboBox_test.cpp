// The country lists: the combo box of the dialogs, the prefix twin's fill,
// and the drawing of one country item.
#include "phone/ui/CountryComboBox.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPainter>
#include <QStandardItemModel>

#include "phone/ui/CountryTestSupport.h"
#include "ui/platform/Painter.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;

class CountryComboBoxTest : public ::testing::Test {
 protected:
  CountryComboBoxTest() : host_({{1239, "ComboBox", "", SRect::FromSize(10, 10, 150, 120), kComboDropDownList}}) {
    Testing::CountryTestSetUp();
    EXPECT_TRUE(combo_.SubclassItem(1239, host_.GetId()));
    host_.Show(true);
  }
  int RowOf(int32_t country) { return FindCountryItem(*combo_.Combo()->model(), country); }
  QImage FlagOf(int32_t country) {
    return combo_.Combo()->itemData(RowOf(country), kCountryFlagRole).value<QImage>();
  }

  CHostDialog host_;
  CCountryComboBox combo_;
};

TEST_F(CountryComboBoxTest, ListsEveryCountryWithACallingCodeOnceWithItsFlag) {
  const std::string empty;
  ASSERT_TRUE(combo_.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, &empty));
  QComboBox* combo = combo_.Combo();
  ASSERT_EQ(combo->count(), 1 + 247);
  EXPECT_EQ(combo->itemText(0), "");  // the empty first item sorts first
  EXPECT_EQ(combo_.GetSelectedCountry(), 0) << "no choice right after the fill";
  for (int row = 0; row < combo->count(); ++row) EXPECT_GE(GetCountryItemKey(*combo->model(), row), 0);

  // A second fill adds nothing.
  EXPECT_TRUE(combo_.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, &empty));
  EXPECT_EQ(combo->count(), 248);

  // Key 276 carries the cell of "de"; "bl" has an empty cell and shows a
  // black box, as the old bitmaps did.
  QImage black(kFlagWidth, kFlagHeight, QImage::Format_ARGB32);
  black.fill(Qt::black);
  EXPECT_TRUE(Testing::SamePixels(FlagOf(276), Testing::SpriteCell("de")));
  EXPECT_TRUE(Testing::SamePixels(FlagOf(652), black));
  EXPECT_EQ(combo->itemText(RowOf(276)), "Germany");
  EXPECT_EQ(combo->itemData(RowOf(276), kCountryCodeRole).toString(), "49");
}

TEST_F(CountryComboBoxTest, SelectsAndReadsTheChoiceByKey) {
  const std::string all = "<All countries>";
  ASSERT_TRUE(combo_.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, &all));
  EXPECT_EQ(combo_.Combo()->itemText(0), "<All countries>");
  EXPECT_EQ(combo_.SelectCountry(0), 0) << "key 0 is the first item";
  EXPECT_EQ(combo_.GetSelectedCountry(), 0);

  const int germany = combo_.SelectCountry(276);
  EXPECT_GT(germany, 0);
  EXPECT_EQ(combo_.GetSelectedCountry(), 276);
  // 531 has a name but no calling code: not listed, the selection stays.
  EXPECT_EQ(combo_.SelectCountry(531), -1);
  EXPECT_EQ(combo_.Combo()->currentIndex(), germany);
  EXPECT_EQ(combo_.GetSelectedCountry(), 276);
  UiTest::WritePng(host_.TopWidget(), "country-combo-box");
}

TEST_F(CountryComboBoxTest, ClosingTheWindowDropsTheItemsAndAllowsANewFill) {
  ASSERT_TRUE(combo_.Fill(nullptr, kFlagWidth, kFlagHeight, true, false, nullptr));
  EXPECT_EQ(combo_.Combo()->count(), 247);
  host_.DestroyWindow();
  UiTest::ProcessEvents();
  EXPECT_FALSE(combo_.IsFilled());
}

TEST(CountryPrefixCtrl, ListsEveryNamedKeyAlsoWithoutACallingCode) {
  Testing::CountryTestSetUp();
  CGdiImage sprite;
  ASSERT_TRUE(sprite.LoadFromResource(kFlagSpriteResourceId, "PNG"));
  QComboBox combo;
  CCountryPrefixCtrl prefix;
  EXPECT_FALSE(prefix.Fill(&combo, nullptr, CGdiImage(), kFlagWidth, kFlagHeight, false, true, nullptr))
      << "no sprite, nothing added";
  EXPECT_EQ(combo.count(), 0);
  ASSERT_TRUE(prefix.Fill(&combo, nullptr, sprite, kFlagWidth, kFlagHeight, false, true, nullptr));
  EXPECT_EQ(combo.count(), 251);
  EXPECT_GE(FindCountryItem(*combo.model(), 531), 0);
}

// One item drawn into a picture: where the flag lands and the calling code's
// colour on the highlight.
TEST(CountryItem, DrawsTheFlagAtItsEndAndTheCodeInLightGrey) {
  Testing::CountryTestSetUp();
  QStandardItemModel model;
  auto* item = new QStandardItem("Germany");
  item->setData(true, kCountryRecordRole);
  item->setData(276, kCountryKeyRole);
  item->setData(QString("49"), kCountryCodeRole);
  QImage flag(kFlagWidth, kFlagHeight, QImage::Format_RGB32);
  flag.fill(qRgb(255, 0, 255));
  item->setData(flag, kCountryFlagRole);
  model.appendRow(item);

  struct Case {
    const char* name;
    bool flagOnRight;
    int flagLeft;
  };
  const Case cases[] = {{"flag at the left", false, 3}, {"flag at the right", true, 200 - 3 - kFlagWidth}};
  for (const Case& c : cases) {
    QImage image(200, 17, QImage::Format_RGB32);
    QPainter painter(&image);
    DrawCountryItem(painter, image.rect(), model.index(0, 0), true,
                    SCountryItemLook{c.flagOnRight, kFlagWidth, kFlagHeight, true});
    painter.end();
    // The flag, centred vertically: 17 - 11 leaves 3 above.
    EXPECT_EQ(image.pixel(c.flagLeft, 3), qRgb(255, 0, 255)) << c.name;
    EXPECT_EQ(image.pixel(c.flagLeft + kFlagWidth - 1, 3 + kFlagHeight - 1), qRgb(255, 0, 255)) << c.name;
    EXPECT_NE(image.pixel(c.flagLeft + kFlagWidth, 3), qRgb(255, 0, 255)) << c.name;
    // The code is light grey on the highlight, the name in the highlight's
    // text colour.
    bool grey = false;
    for (int x = 0; x < image.width() && !grey; ++x) {
      for (int y = 0; y < image.height() && !grey; ++y) grey = image.pixel(x, y) == qRgb(192, 192, 192);
    }
    EXPECT_TRUE(grey) << c.name;
    EXPECT_EQ(image.pixel(0, 0), ToQColor(GetSysColor(ESysColor::kHighlight)).rgb()) << c.name;
  }
}

}  // namespace
}  // namespace Zorv::Ui
