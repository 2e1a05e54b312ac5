// The getting-started wizard's window offscreen on the engine with its
// fakes beneath: the buttons follow the steps, the introduction's choice
// leads to the logon or the sign-up page, "Next >" appears on the logon
// page once both fields are typed, the sign-up page shows the model's text,
// the closing page's link. Pictures of each of its pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <random>

#include "app/AppTestSupport.h"
#include "app/ProfileValues.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelTestSupport.h"
#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/SkinManager.h"
#include "ui/views/account/GettingStarted.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using namespace GettingStarted;
namespace Logon = LogonDialog;

class CShell final : public IGettingStartedShell {
 public:
  int SuccessfulRegistrations() override { return registrations; }
  void AddSuccessfulRegistration() override { ++registrations; }
  void SelfDestruct() override {}
  void BeginWizardLogon() override { lastEvent = -1; }
  int32_t LastEngineMessage() override { return lastEvent; }
  SWizardMessage LogonFailure() override { return {}; }
  bool IsLoggedOn() override { return false; }
  int registrations = 0;
  int32_t lastEvent = -1;
};

CCaptchaCtrl::Random Seeded(uint32_t seed) {
  auto engine = std::make_shared<std::mt19937>(seed);
  return [engine] { return static_cast<uint32_t>((*engine)()); };
}

class GettingStartedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    GetSkinManager().Load();
    ASSERT_TRUE(engine.Init());
    SetMessageBoxHandler([this](const SMessageBoxRequest& box) {
      boxes.push_back(box.text);
      return kIdOk;
    });
  }
  void TearDown() override { SetMessageBoxHandler({}); }
  bool Shown(int id) { return wizard.ItemWidget(id)->isVisible(); }
  void Click(int id) {
    qobject_cast<QAbstractButton*>(wizard.ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }
  void Type(CDialogWindow& page, int id, const char* text) {
    qobject_cast<QLineEdit*>(page.ItemWidget(id))->setText(QString::fromUtf8(text));
    UiTest::ProcessEvents();
  }
  void Open() {
    std::string none;
    credentials.SetCredentials("anna", none, false);  // a remembered user without a password
    wizard.SetFirstStart(true);
    ASSERT_TRUE(wizard.Create());
    wizard.Show(true);
    UiTest::ProcessEvents();
  }

  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  Engine::CNotificationBus bus;
  CLoginCredentials credentials;
  App::CProfileValues values;
  CShell shell;
  std::vector<std::string> boxes;
  CGettingStarted wizard{engine.kernel, credentials, &values, shell, &bus, kNoWindow, Seeded(5)};
};

TEST_F(GettingStartedWindow, TheButtonsFollowTheStepsAndTheChoiceLeadsToItsPage) {
  Open();
  EXPECT_EQ(wizard.GetText(), "Getting started with " + Engine::GetProductName());
  CChildDialog& introduction = *wizard.Page(kIntroduction);
  ASSERT_TRUE(introduction.IsVisible());
  EXPECT_TRUE(introduction.IsButtonChecked(kNewUserChoice));
  EXPECT_TRUE(Shown(kNext));
  EXPECT_FALSE(Shown(kPrevious));
  EXPECT_FALSE(Shown(kSkip));
  EXPECT_FALSE(Shown(kAbort));
  // The page lies inside the frame, right of the picture band.
  const QRect frame = wizard.ItemWidget(kTabs)->geometry();
  EXPECT_TRUE(frame.contains(introduction.Widget()->geometry()));
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-introduction");

  Click(kNext);
  CChildDialog& create = *wizard.Page(kNew);
  ASSERT_TRUE(create.IsVisible());
  EXPECT_FALSE(introduction.IsVisible());
  EXPECT_TRUE(Shown(kPrevious));
  EXPECT_TRUE(Shown(kSkip));
  EXPECT_FALSE(Shown(kNext));
  Type(create, Logon::kNewUserName, "newbie");
  Type(create, Logon::kEmail, "new@example.org");
  Type(create, Logon::kNewPassword, "n3wpass");
  Type(create, Logon::kPasswordAgain, "n3wpass");
  EXPECT_FALSE(Shown(kNext));  // the captcha's text is missing
  Type(create, Logon::kCaptchaText, CCaptchaCtrl::MakeText(CLogonPageFields::kCaptchaLength, Seeded(5)).c_str());
  EXPECT_TRUE(Shown(kNext));
  EXPECT_EQ(wizard.GetItemText(kNext), "Register >");
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-new-account");

  // Back, and the other choice: the logon page, "Next >" once both are typed.
  Click(kPrevious);
  ASSERT_TRUE(introduction.IsVisible());
  qobject_cast<QAbstractButton*>(introduction.ItemWidget(kExistingUserChoice))->click();
  UiTest::ProcessEvents();
  EXPECT_EQ(wizard.Model().State().choice, 1);
  Click(kNext);
  CChildDialog& existing = *wizard.Page(kExisting);
  ASSERT_TRUE(existing.IsVisible());
  EXPECT_FALSE(Shown(kNext));
  EXPECT_EQ(existing.GetItemText(Logon::kExistingUserName), "anna");
  EXPECT_FALSE(Shown(kNext));
  Type(existing, Logon::kExistingPassword, "s3cret");
  EXPECT_TRUE(Shown(kNext));
  EXPECT_EQ(wizard.GetItemText(kNext), "Logon >");
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-logon");

  // "Logon >": the sign-up page logs on and offers only Abort.
  Click(kNext);
  CChildDialog& busy = *wizard.Page(kBusy);
  ASSERT_TRUE(busy.IsVisible());
  EXPECT_EQ(busy.GetItemText(CChildBusyModel::kText), "Logging on...");
  EXPECT_TRUE(Shown(kAbort));
  EXPECT_FALSE(Shown(kNext));
  EXPECT_EQ(engine.kernel.GetConnectionState(), Engine::CHECKING_INTERNET);
  EXPECT_EQ(credentials.GetUsername(), "anna");
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-busy");
  Click(kAbort);
  EXPECT_TRUE(wizard.Model().Busy().Finished());
  EXPECT_EQ(engine.kernel.GetConnectionState(), Engine::NULL_STATE);
}

TEST_F(GettingStartedWindow, TheSuggestionsAndTheClosingPage) {
  Open();
  wizard.Model().LogonFields().MakeSuggestions("anna");
  wizard.Model().ShowPage(3);
  UiTest::ProcessEvents();
  CChildDialog& suggestions = *wizard.Page(kSuggestions);
  ASSERT_TRUE(suggestions.IsVisible());
  EXPECT_EQ(suggestions.GetItemText(Logon::kFirstSuggestion).rfind("anna", 0), 0u);
  EXPECT_TRUE(Shown(kNext));
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-suggestions");

  // A step of the options: the frame stays empty, the buttons work.
  wizard.Model().ShowPage(5);
  UiTest::ProcessEvents();
  for (int page : {kIntroduction, kExisting, kNew, kSuggestions, kBusy, kFinished}) {
    EXPECT_FALSE(wizard.Page(page)->IsVisible()) << page;
  }
  EXPECT_TRUE(Shown(kSkip));
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-bandwidth");

  wizard.Model().ShowPage(14);
  UiTest::ProcessEvents();
  CChildDialog& finished = *wizard.Page(kFinished);
  ASSERT_TRUE(finished.IsVisible());
  EXPECT_EQ(wizard.GetItemText(kNext), "Finish");
  const std::string text = CGettingStartedFinished::Text();
  EXPECT_NE(text.find("<A HREF=" + Engine::GetWwwBaseUrl() + "/smsrates>"), std::string::npos) << text;
  EXPECT_EQ(text.find("%s"), std::string::npos);
  EXPECT_NE(text.find("calls with " + Engine::GetProductName() + "."), std::string::npos);
  EXPECT_NE(CGettingStartedIntroductionDlg::Text().find("<B>" + Engine::GetProductName() + "\xC2\xA9.</B>"),
            std::string::npos);
  UiTest::WritePng(wizard.TopWidget(), "dialog-1038-getting-started-finished");
  Click(kNext);
  EXPECT_EQ(wizard.GetResult(), kIdCancel);
}

}  // namespace
}  // namespace Zorv::Views
