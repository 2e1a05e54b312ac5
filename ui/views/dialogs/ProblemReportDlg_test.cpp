// The problem report after a crash: the answers it hands the crash handler
// for each way out as a table (send with a description, untick and do not
// send, leave at once), Enter in the description making a new line, its
// caption and explanation; its picture.
#include "ui/views/dialogs/ProblemReportDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include "engine/brand/LabelInfo.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
namespace Id = ProblemReport;

// Serves the check box and the push buttons alike, since both are QAbstractButton; the cast gives
// null for a control of another type.
QAbstractButton* Button(CDialogWindow& dialog, int id) {
  return qobject_cast<QAbstractButton*>(dialog.ItemWidget(id));
}

TEST(ProblemReportWindow, HandsTheAnswersOfEachWayOut) {
  UiTest::Application();
  struct Case {
    const char* name;
    const char* typed;
    bool untick;
    int button;
    int result;
    int restart;
    const char* description;
  };
  // The two Cancel rows differ by the click on the box. In the second row that click stores 0
  // before Cancel; in the third nothing is read back, so `restart` keeps its initial 1.
  const Case cases[] = {
      {"send with a description", "Dialling a number", false, kIdOk, kIdOk, 1, "Dialling a number"},
      {"untick and do not send", "", true, kIdCancel, kIdCancel, 0, ""},
      {"do not send at once", "", false, kIdCancel, kIdCancel, 1, ""},
  };
  for (const Case& c : cases) {
    CProblemReportDlg report;
    // Created without a modal loop, so the test can click in line and ask GetResult for the
    // outcome instead of queueing steps.
    ASSERT_TRUE(report.Create()) << c.name;
    report.TopWidget()->show();
    UiTest::ProcessEvents();
    EXPECT_TRUE(Button(report, Id::kRestart)->isChecked()) << c.name;
    if (*c.typed != '\0') {
      QTest::keyClicks(report.ItemWidget(Id::kDescription), c.typed);
    }
    // A click toggles the box, so it unticks it because the box was just found ticked.
    if (c.untick) Button(report, Id::kRestart)->click();
    Button(report, c.button)->click();
    EXPECT_EQ(report.GetResult(), c.result) << c.name;
    EXPECT_EQ(report.restart, c.restart) << c.name;
    EXPECT_EQ(report.description, c.description) << c.name;
  }
}

TEST(ProblemReportWindow, ExplainsAndTakesNewLinesInTheDescription) {
  UiTest::Application();
  CProblemReportDlg report;
  ASSERT_TRUE(report.Create());
  report.TopWidget()->show();
  UiTest::ProcessEvents();
  // The product name is asked from the engine, so the expectation holds whatever name is set.
  EXPECT_EQ(report.GetText(), "Problem report for " + Engine::GetProductName());
  EXPECT_EQ(report.GetItemText(Id::kExplanation), Id::ExplanationText());
  QWidget* description = report.ItemWidget(Id::kDescription);
  description->setFocus();
  QTest::keyClicks(description, "first");
  // Sent to the edit itself, to show that the edit takes the key. Had it reached the default
  // action, the dialog would have ended.
  QTest::keyClick(description, Qt::Key_Return);
  QTest::keyClicks(description, "second");
  UiTest::ProcessEvents();
  // -1 is the result of a dialog that has not ended, so it shows here that Return did not press a
  // button.
  EXPECT_EQ(report.GetResult(), -1) << "Enter made a new line";
  EXPECT_TRUE(report.IsVisible());
  UiTest::WritePng(report.TopWidget(), "dialog-751-problem-report");
  Button(report, kIdOk)->click();
  EXPECT_EQ(report.GetResult(), kIdOk);
  // Searches for the pieces instead of comparing the whole text, so the test passes whether the
  // line break is a lone '\n' or has a '\r' before it.
  EXPECT_NE(report.description.find("first"), std::string::npos);
  EXPECT_NE(report.description.find("second"), std::string::npos);
  EXPECT_NE(report.description.find('\n'), std::string::npos) << report.description;
}

}  // namespace
}  // namespace Zorv::Views
