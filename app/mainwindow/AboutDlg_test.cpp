// The About box: its picture and version text, the hidden words typed into
// it, the typed text forgotten, and a picture of the box.
#include "app/mainwindow/AboutDlg.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "engine/brand/LabelInfo.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::App {
namespace {

struct SAboutRecord {
  std::vector<std::string> urls;
  std::vector<std::string> reports;
  int crashes = 0;
};

// Puts a recorder in place of each of the four actions, so that a test can type the hidden words
// without opening a page, sending a report or crashing. The functions keep a reference to the
// record, which therefore has to outlive the dialog. The report's body is dropped; a request for
// trace and log shows up as " +logs" behind the subject.
CAboutDlg::SActions Recording(SAboutRecord& record) {
  CAboutDlg::SActions actions;
  actions.openUrl = [&record](const std::string& url) { record.urls.push_back(url); };
  actions.report = [&record](const std::string& subject, const std::string&, bool withTraceAndLog) {
    record.reports.push_back(subject + (withTraceAndLog ? " +logs" : ""));
  };
  actions.crash = [&record] { ++record.crashes; };
  actions.checksum = [] { return 123456u; };
  return actions;
}

// Splits the text by bytes, so a character beyond ASCII would arrive as several calls.
void Type(CAboutDlg& about, const std::string& text) {
  for (char c : text) about.TypeCharacter(std::string(1, c));
}

TEST(AboutDlg, ShowsItsPictureWithTheVersion) {
  Ui::UiTest::Application();
  SAboutRecord record;
  CAboutDlg about(Ui::kNoWindow, Recording(record));
  ASSERT_TRUE(about.Create());
  ASSERT_FALSE(about.Picture().isNull());
  EXPECT_EQ(about.GetWindowRect().Width(), about.Picture().width());
  EXPECT_FALSE(about.VersionText().empty());
  // The checksum's number stays hidden until the product name has been typed.
  EXPECT_FALSE(!about.ItemWidget(CAboutDlg::kIdNumber)->isHidden());
  about.Show(true);
  Ui::UiTest::ProcessEvents();
  Ui::UiTest::WritePng(about.TopWidget(), "about-box");
  // Enter, Escape and the desktop's close leave it open.
  Ui::SendCommand(about.GetId(), Ui::kIdOk, 0, Ui::kNoWindow);
  Ui::SendCommand(about.GetId(), Ui::kIdCancel, 0, Ui::kNoWindow);
  EXPECT_TRUE(about.IsVisible());
}

TEST(AboutDlg, HiddenWordsInAnyCase) {
  Ui::UiTest::Application();
  const std::string product = Engine::GetProductName();
  struct SCase {
    std::string typed;
    size_t urls, reports;
    int crashes;
    bool number;
  };
  std::string upper = CAboutDlg::DevelopersWord();
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // The "crash" and "mail" rows end in the product name as well, yet expect no number: the longer
  // word must not also count as the bare name.
  const SCase cases[] = {
      {CAboutDlg::DevelopersWord(), 1, 1, 0, false},
      {upper, 1, 1, 0, false},
      {product, 0, 0, 0, true},
      {"crash" + product, 0, 0, 1, false},
      {"MAIL" + product, 0, 1, 0, false},
      {"hello", 0, 0, 0, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.typed);
    // A new record and dialog for each row keep typed text and counts from carrying over.
    SAboutRecord record;
    CAboutDlg about(Ui::kNoWindow, Recording(record));
    ASSERT_TRUE(about.Create());
    Type(about, c.typed);
    EXPECT_EQ(record.urls.size(), c.urls);
    EXPECT_EQ(record.reports.size(), c.reports);
    EXPECT_EQ(record.crashes, c.crashes);
    EXPECT_EQ(!about.ItemWidget(CAboutDlg::kIdNumber)->isHidden(), c.number);
    if (c.number) {
      EXPECT_EQ(about.GetItemText(CAboutDlg::kIdNumber), "123456");
    }
    // A word found starts again from nothing; others are kept until the
    // pause has passed.
    EXPECT_EQ(about.TypedText(), c.urls + c.reports + c.crashes != 0 || c.number ? "" : c.typed);
  }
  SAboutRecord record;
  CAboutDlg about(Ui::kNoWindow, Recording(record));
  ASSERT_TRUE(about.Create());
  Type(about, "mail" + product);
  EXPECT_EQ(record.reports, std::vector<std::string>{"MailTest +logs"});
  // "xy" is none of the words, so it stays in the typed text until the forget timer, one second
  // after the last character, empties it.
  Type(about, "xy");
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return about.TypedText().empty(); }));
}

}  // namespace
}  // namespace Zorv::App
