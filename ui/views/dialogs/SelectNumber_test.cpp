// The number choice and the SMS card: the five places for the caller's
// numbers as a table (three, seven, none), OK grey until a number is
// chosen, the chosen number returned, Cancel returning nothing; the card's
// number returned as typed; their pictures.
#include "ui/views/dialogs/SelectNumber.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include "ui/platform/TestSupport.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
namespace Id = SelectNumber;

// Drives the model alone, without a window. Each case checks label, choosable state and OK state
// for every place, and then the two indexes just outside the range, -1 and 5.
TEST(NumberChoiceModel, OffersFivePlacesAndOkOnlyForAChosenNumber) {
  struct Case {
    const char* name;
    std::vector<std::string> numbers;
    std::vector<std::string> labels;  // the five places
    // How many leading places hold a number. The loop turns it into the expected state: with 3,
    // places 0 to 2 can be chosen and 3 and 4 cannot.
    int choosable;
  };
  const Case cases[] = {
      {"three numbers", {"+311", "+312", "+313"}, {"+311", "+312", "+313", "-", "-"}, 3},
      {"seven numbers: only the first five",
       {"1", "2", "3", "4", "5", "6", "7"},
       {"1", "2", "3", "4", "5"},
       5},
      {"no number: nothing can be chosen", {}, {"-", "-", "-", "-", "-"}, 0},
  };
  for (const Case& c : cases) {
    CNumberChoiceModel model(c.numbers);
    for (int place = 0; place < CNumberChoiceModel::kPlaces; ++place) {
      // The labels are indexed without a bounds check, so each case must list one for every place,
      // the "-" ones included.
      EXPECT_EQ(model.Label(place), c.labels[place]) << c.name << " " << place;
      EXPECT_EQ(model.Choosable(place), place < c.choosable) << c.name << " " << place;
      EXPECT_EQ(model.OkEnabled(place), place < c.choosable) << c.name << " " << place;
    }
    // The dialog's selection starts at -1, so the model has to take it as "nothing chosen" and
    // give an empty number rather than use it as an index.
    EXPECT_FALSE(model.OkEnabled(-1)) << c.name;
    EXPECT_EQ(model.Chosen(-1), "") << c.name;
    // In the seven-number case the caller's list does have an entry at index 5 ("6"), so this
    // shows that the limit comes from the places and not from the length of the list.
    EXPECT_FALSE(model.Choosable(5)) << c.name << ": a sixth number is never offered";
  }
}

class NumberChoiceWindow : public ::testing::Test {
 protected:
  // Qt needs an application object before the first widget is made, so this runs ahead of each
  // dialog.
  void SetUp() override { UiTest::Application(); }
  // Gives null when the control is not a button. The tests use the result at once, so the id
  // passed must be that of a radio or push button.
  static QAbstractButton* Button(CDialogWindow& dialog, int id) {
    return qobject_cast<QAbstractButton*>(dialog.ItemWidget(id));
  }
};

TEST_F(NumberChoiceWindow, OkWaitsForAChoiceAndReturnsIt) {
  CSelectNumber choice;
  // CreateFor opens the window modeless, so the test keeps control and can send keys and clicks
  // itself. A modal Run would not return until the dialog ended.
  ASSERT_TRUE(choice.CreateFor(Id::MultipleMobileNumbersPrompt(), {"+31612345678", "+31687654321", "+4915112345"}));
  choice.TopWidget()->show();
  UiTest::ProcessEvents();
  EXPECT_EQ(choice.GetText(), "Select number");
  EXPECT_EQ(choice.GetItemText(Id::kPrompt),
            "Multiple mobile numbers found, please select the number you want to use.");
  for (int place = 0; place < 5; ++place) {
    QAbstractButton* radio = Button(choice, Id::kFirstNumber + place);
    EXPECT_EQ(radio->isEnabled(), place < 3) << place;
    EXPECT_FALSE(radio->isChecked()) << place;
  }
  EXPECT_EQ(choice.GetItemText(Id::kFirstNumber + 1), "+31687654321");
  EXPECT_EQ(choice.GetItemText(Id::kFirstNumber + 3), "-");

  // Nothing chosen: OK is grey, and Enter does not end the dialog.
  EXPECT_FALSE(Button(choice, kIdOk)->isEnabled());
  QTest::keyClick(choice.TopWidget(), Qt::Key_Return);
  UiTest::ProcessEvents();
  // The result reads -1 as long as nothing has ended the dialog.
  EXPECT_EQ(choice.GetResult(), -1);
  EXPECT_TRUE(choice.IsVisible());
  UiTest::WritePng(choice.TopWidget(), "dialog-1079-select-number");

  // Place 1 is the second radio button, so the number expected below is the second in the list.
  Button(choice, Id::kFirstNumber + 1)->click();
  EXPECT_TRUE(Button(choice, kIdOk)->isEnabled());
  Button(choice, kIdOk)->click();
  EXPECT_EQ(choice.GetResult(), kIdOk);
  EXPECT_EQ(choice.chosenNumber, "+31687654321");
}

TEST_F(NumberChoiceWindow, CancelReturnsNothingAndWithoutNumbersOnlyCancelLeaves) {
  struct Case {
    const char* name;
    std::vector<std::string> numbers;
  };
  for (const Case& c : {Case{"with numbers", {"+311", "+312"}}, Case{"without numbers", {}}}) {
    CSelectNumber choice;
    ASSERT_TRUE(choice.CreateFor("Pick one", c.numbers)) << c.name;
    choice.TopWidget()->show();
    UiTest::ProcessEvents();
    EXPECT_FALSE(Button(choice, kIdOk)->isEnabled()) << c.name;
    // A number is chosen before Cancel on purpose: the empty result below then shows that a choice
    // alone does not reach chosenNumber. Without numbers there is no enabled button to click.
    if (!c.numbers.empty()) Button(choice, Id::kFirstNumber)->click();
    Button(choice, kIdCancel)->click();
    EXPECT_EQ(choice.GetResult(), kIdCancel) << c.name;
    EXPECT_EQ(choice.chosenNumber, "") << c.name;
  }
}

TEST_F(NumberChoiceWindow, TheCardsNumberComesBackAsTyped) {
  // The spaces in the first text show that the number is not normalised, and the empty text shows
  // that Send works with nothing typed.
  for (const char* typed : {"+31 6 1234 5678", ""}) {
    CSmsVcardDlg card;
    ASSERT_TRUE(card.Create());
    card.TopWidget()->show();
    UiTest::ProcessEvents();
    EXPECT_EQ(card.GetText(), "Dialog");
    auto* edit = qobject_cast<QLineEdit*>(card.ItemWidget(CSmsVcardDlg::kNumber));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, typed);
    if (*typed != '\0') UiTest::WritePng(card.TopWidget(), "dialog-1017-sms-vcard");
    Button(card, kIdOk)->click();
    EXPECT_EQ(card.GetResult(), kIdOk) << typed;
    EXPECT_EQ(card.number, typed);
  }
}

}  // namespace
}  // namespace Zorv::Views
