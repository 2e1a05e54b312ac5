// The number field with a country flag: the flag follows the typed number,
// a country picked in the list writes its calling code, the number is read
// back in international form unless Shift is held.
#include "phone/ui/CountryCombo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QTest>

#include "phone/ui/CountryTestSupport.h"
#include "ui/platform/Keyboard.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;

// host_ is declared before combo_, so the parent dialog exists before the control and outlives it.
class CountryComboTest : public ::testing::Test {
 protected:
  // The comma expression runs the country set-up before host_ is constructed. The empty vector
  // gives the dialog no template controls; the combo is created in the body instead.
  CountryComboTest() : host_((Testing::CountryTestSetUp(), std::vector<UiTest::SControlLine>{})) {
    EXPECT_TRUE(combo_.Create(0, SRect::FromSize(10, 10, 220, 24), host_.GetId(), 1700));
    host_.Show(true);
  }
  // The source is set through a free function and outlasts the fixture, so it is removed here to
  // keep one test's own country out of the next.
  ~CountryComboTest() override { SetOwnCountrySource(nullptr); }
  QLineEdit* Edit() { return combo_.GetLineEdit(); }
  void Type(const std::string& text) {
    Edit()->clear();
    // Sends one key event per character, so the field passes through each intermediate text,
    // unlike with setText.
    QTest::keyClicks(Edit(), QString::fromStdString(text));
  }
  // Picks the country in the flag's list as the user does: the list opens,
  // the country is selected, Enter.
  void Pick(int32_t country) {
    CCountryBtn& button = *combo_.GetButton();
    QMouseEvent move(QEvent::MouseMove, QPoint(5, 5), button.Widget()->mapToGlobal(QPoint(5, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button.Widget(), &move);
    QTest::mouseClick(button.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    // The ASSERT macros return without a value, so this helper must be void; a failure leaves
    // Pick, and the calling test continues.
    ASSERT_TRUE(combo_.GetList()->IsDropped());
    ASSERT_GE(combo_.GetList()->SelectCountry(country), 0);
    QTest::keyClick(combo_.GetList()->Widget(), Qt::Key_Return);
  }

  CHostDialog host_;
  CCountryCombo combo_;
};

TEST_F(CountryComboTest, TheFlagFollowsANumberTypedCharacterByCharacter) {
  combo_.SetCountry(528);
  EXPECT_EQ(combo_.GetEdit().GetText(), "+31");
  // The default stays 528 although its "+31" is removed, which makes the fallback distinguishable
  // from the match on 276.
  Edit()->clear();
  const std::string number = "+49 301 234 567";
  for (size_t i = 0; i < number.size(); ++i) {
    QTest::keyClick(Edit(), number[i]);
    // At i = 2 the text is "+49" and the flag changes; it must then stay at 276 through the spaces
    // and the remaining digits.
    const int32_t expected = i < 2 ? 528 : 276;  // "+" and "+4": the default country
    EXPECT_EQ(combo_.GetShownCountry(), expected) << number.substr(0, i + 1);
  }
  EXPECT_EQ(combo_.GetDefaultCountry(), 528) << "typing never changes the default";
}

TEST_F(CountryComboTest, TheOwnCountrysInternationalPrefixMakesANumberInternational) {
  struct Case {
    const char* name;
    int32_t own;
    const char* typed;
    int32_t shown;
  };
  // 752 is the default set below and is neither an own country nor a match in this table, so
  // seeing it means that the lookup fell back.
  const Case cases[] = {
      {"\"00\" of the Netherlands", 528, "0049 301 234 567", 276},
      {"a national number", 528, "030 123 456", 752},
      {"\"011\" of the North American members", 840, "011 44 207 946 000", 826},
      {"\"810\"", 643, "810 49 301 234 567", 276},
      {"no own country: \"00\"", 0, "0049 301", 276},
      {"digits that match no entry", 528, "+999", 752},
  };
  combo_.SetCountry(752);
  for (const Case& c : cases) {
    // The source is replaced before typing because the flag is looked up while the characters
    // arrive.
    SetOwnCountrySource([own = c.own] { return own; });
    Type(c.typed);
    EXPECT_EQ(combo_.GetShownCountry(), c.shown) << c.name;
  }
}

TEST_F(CountryComboTest, APickedCountryWritesItsCallingCodeAndBecomesTheDefault) {
  combo_.SetCountry(276);
  // 831 and 826 share the code 44. The pick writes "+44", whose lookup shows 826, while the
  // default keeps the picked 831.
  Pick(831);
  EXPECT_EQ(combo_.GetEdit().GetText(), "+44");
  EXPECT_EQ(combo_.GetShownCountry(), 826) << "the text's own country";
  EXPECT_EQ(combo_.GetDefaultCountry(), 831);
  EXPECT_EQ(Edit()->window()->focusWidget(), Edit()) << "the field has the focus";
  // "+44" has three characters, so position 3 is its end and typing continues after the code.
  EXPECT_EQ(Edit()->cursorPosition(), 3);

  // With no entry for "+1" the flag falls back to the default, which this pick has just made 840.
  Pick(840);
  EXPECT_EQ(combo_.GetEdit().GetText(), "+1");
  EXPECT_EQ(combo_.GetShownCountry(), 840) << "+1 matches no entry";

  // The same text again is looked up again.
  combo_.SetCountry(831);
  combo_.SetCountry(831);
  EXPECT_EQ(combo_.GetShownCountry(), 826);
  combo_.SetCountry(531);
  EXPECT_EQ(combo_.GetEdit().GetText(), "+") << "a key without a plan";
}

TEST_F(CountryComboTest, GetNumberNormalisesUnlessShiftIsHeld) {
  combo_.SetCountry(276);
  Type("030 123 456");
  ASSERT_EQ(combo_.GetShownCountry(), 276);
  // The national leading 0 gives way to "+49", and the spaces between the later groups stay as
  // typed.
  EXPECT_EQ(combo_.GetNumber(), "+4930 123 456");

  // Pressed without a release, so that Shift counts as held during GetNumber. It is released
  // before the next case, which would otherwise skip normalising.
  QTest::keyPress(Edit(), Qt::Key_Shift, Qt::ShiftModifier);
  ASSERT_TRUE(IsKeyDown(kVkShift));
  EXPECT_EQ(combo_.GetNumber(), "030 123 456");
  QTest::keyRelease(Edit(), Qt::Key_Shift, Qt::NoModifier);
  ASSERT_FALSE(IsKeyDown(kVkShift));

  Type("abc");
  EXPECT_EQ(combo_.GetNumber(), "abc") << "what does not normalise comes back as typed";

  // Long and odd texts: looked up and read back, never a crash.
  const QString odd[] = {QString(1000, QChar('9')).prepend('+'), QStringLiteral("+\u0664\u0669 30\u0007 12"),
                         QString(1000, QChar('0'))};
  for (const QString& text : odd) {
    // setText enters the whole text at once, which avoids a thousand key events and also brings in
    // characters that are awkward to type.
    Edit()->setText(text);
    EXPECT_FALSE(combo_.GetNumber().empty());
  }
}

TEST_F(CountryComboTest, LaysOutTheFlagAndTheFieldInTheBox) {
  const SRect client = combo_.GetClientRect();
  const SRect button = FromQRect(combo_.GetButton()->Widget()->geometry());
  EXPECT_EQ(button, SRect::FromSize(2, client.Height() / 2 - 8, 31, 16));
  const SRect edit = FromQRect(Edit()->geometry());
  // The button spans 2 to 33, so a field starting at 39 leaves six pixels between them.
  EXPECT_EQ(edit.left, 31 + 8);
  EXPECT_EQ(edit.right, client.right);
  EXPECT_EQ((edit.top + edit.bottom) / 2, client.Height() / 2);
}

}  // namespace
}  // namespace Zorv::Ui
