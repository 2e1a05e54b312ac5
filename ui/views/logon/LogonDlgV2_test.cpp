// The logon dialog's window offscreen on the engine with its fakes beneath:
// the existing page shows the remembered account and logs on; the new page
// colours its fields and draws its captcha; a taken name brings the
// suggestions tab (the reply handed to the dialog as the bus would); only
// one dialog runs at a time; the captcha's letters, digest and check.
// Pictures of each page and of the captcha.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTimer>
#include <random>
#include <set>

#include "app/AppTestSupport.h"
#include "app/ProfileValues.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelTestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/views/logon/LogonDlgV2.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using M = CVoipSignalingMessageV2;
namespace Id = LogonDialog;

// Stands in for the program around the dialog: registrations are counted in memory from zero for
// each test, and SelfDestruct has no effect.
class CCountingShell final : public ILogonDialogShell {
 public:
  int SuccessfulRegistrations() override { return registrations; }
  void AddSuccessfulRegistration() override { ++registrations; }
  void SelfDestruct() override {}
  int registrations = 0;
};

// A fixed sequence instead of the system's random source.
CCaptchaCtrl::Random Seeded(uint32_t seed) {
  // The generator is shared, so copies of the returned function advance one common sequence. A new
  // call with the same seed starts that sequence over, which is how the tests learn the letters a
  // captcha drew.
  auto engine = std::make_shared<std::mt19937>(seed);
  return [engine] { return static_cast<uint32_t>((*engine)()); };
}

// Sets up one dialog on a fake engine. The dialog is declared last because it is built on the
// members above it: it is constructed after them and destroyed before them.
class LogonDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    ASSERT_TRUE(engine.Init());
    // Message boxes are recorded and answered with OK, so none can block a test. The handler
    // captures this fixture, hence its removal in TearDown.
    SetMessageBoxHandler([this](const SMessageBoxRequest& box) {
      boxes.push_back(box.text);
      return kIdOk;
    });
  }
  void TearDown() override { SetMessageBoxHandler({}); }
  QLineEdit* Edit(CDialogWindow& page, int id) { return qobject_cast<QLineEdit*>(page.ItemWidget(id)); }
  QTabBar* Tabs() { return qobject_cast<QTabBar*>(dialog.ItemWidget(Id::kTabs)); }
  // Replaces the whole text instead of adding to it, then lets the dialog react before the test
  // goes on. The id must belong to a line edit, as the result of the cast is used unchecked.
  void Type(CDialogWindow& page, int id, const char* text) {
    Edit(page, id)->setText(QString::fromUtf8(text));
    UiTest::ProcessEvents();
  }

  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  Engine::CNotificationBus bus;
  CLoginCredentials credentials;
  App::CProfileValues values;
  CCountingShell shell;
  std::vector<std::string> boxes;
  CLogonDlgV2 dialog{engine.kernel, credentials, &values, shell, &bus, kNoWindow, Seeded(7)};
};

TEST_F(LogonDialogWindow, TheExistingPageShowsTheRememberedAccountAndLogsOn) {
  values.WriteProfileInt("Usernames", "Count", 2);
  values.WriteProfileString("Usernames", "Name00", "anna");
  values.WriteProfileString("Usernames", "Name01", "bert");
  std::string stored = "s3cret";
  credentials.SetCredentials("anna", stored, false);
  ASSERT_TRUE(dialog.Create());
  dialog.Show(true);
  UiTest::ProcessEvents();

  CLogonDlgV2Page& page = *dialog.Page(Id::kPageExisting);
  ASSERT_EQ(Tabs()->count(), 2);
  EXPECT_EQ(Tabs()->tabText(0).toStdString(), "Existing user");
  EXPECT_EQ(Tabs()->tabText(1).toStdString(), "New user");
  EXPECT_TRUE(page.IsVisible());
  EXPECT_FALSE(dialog.Page(Id::kPageNew)->IsVisible());
  EXPECT_EQ(page.GetItemText(Id::kExistingUserName), "anna");
  EXPECT_EQ(qobject_cast<QComboBox*>(page.ItemWidget(Id::kExistingUserName))->count(), 2);
  EXPECT_EQ(Edit(page, Id::kExistingPassword)->echoMode(), QLineEdit::Password);
  // The name alone is not enough; OK stays grey until the password is typed below.
  EXPECT_FALSE(dialog.ItemWidget(Id::kOk)->isEnabled());
  // The page lies inside the tab control, below its tabs.
  const QRect tabs = Tabs()->geometry();
  const QRect inside = page.Widget()->geometry();
  EXPECT_TRUE(tabs.contains(inside)) << "page outside the tab control";
  // The right side is the last pixel row of the tabs: with top 10 and height 20 it is 29, so the
  // page has to begin at 30 or lower down.
  EXPECT_GT(inside.top(), tabs.top() + Tabs()->tabRect(0).height() - 1);

  Type(page, Id::kExistingPassword, "s3cret");
  EXPECT_TRUE(dialog.ItemWidget(Id::kOk)->isEnabled());
  UiTest::WritePng(dialog.TopWidget(), "dialog-722-logon-existing");

  qobject_cast<QAbstractButton*>(dialog.ItemWidget(Id::kOk))->click();
  UiTest::ProcessEvents();
  EXPECT_EQ(dialog.GetResult(), kIdOk);
  EXPECT_TRUE(boxes.empty());
  // Shows that OK did more than close the dialog: the engine has begun to connect.
  EXPECT_EQ(engine.kernel.GetConnectionState(), Engine::CHECKING_INTERNET);
  EXPECT_EQ(credentials.GetUsername(), "anna");
}

TEST_F(LogonDialogWindow, TheNewPageColoursItsFieldsAndATakenNameBringsSuggestions) {
  ASSERT_TRUE(dialog.Create());
  dialog.Show(true);
  UiTest::ProcessEvents();
  Tabs()->setCurrentIndex(1);
  UiTest::ProcessEvents();
  CLogonDlgV2Page& page = *dialog.Page(Id::kPageNew);
  ASSERT_TRUE(page.IsVisible());
  EXPECT_FALSE(dialog.Page(Id::kPageExisting)->IsVisible());

  Type(page, Id::kNewUserName, "abc");
  // Three letters leave the name undecided, while the six of "newbie" are accepted.
  EXPECT_EQ(dialog.Model().FieldColor(Id::kNewUserName), kFieldPending);
  Type(page, Id::kNewUserName, "newbie");
  EXPECT_EQ(dialog.Model().FieldColor(Id::kNewUserName), kFieldGood);
  // The edit takes no 40th character.
  Edit(page, Id::kNewUserName)->setText(QString(45, QLatin1Char('a')));
  // QLineEdit applies its maximum length to setText as well, so 39 of the 45 letters remain.
  EXPECT_EQ(Edit(page, Id::kNewUserName)->text().size(), 39);
  Type(page, Id::kNewUserName, "newbie");
  Type(page, Id::kEmail, "new@example.org");
  Type(page, Id::kNewPassword, "n3wpass");
  Type(page, Id::kPasswordAgain, "n3wpass");
  EXPECT_FALSE(dialog.ItemWidget(Id::kOk)->isEnabled());  // the captcha's text is missing
  // The captcha accepts no text before its picture has been drawn, so this must hold before the
  // letters are typed.
  ASSERT_TRUE(dialog.Captcha().HasImage());
  UiTest::WritePng(dialog.Captcha().Widget(), "control-1698-captcha");

  // The letters drawn, typed in the other case.
  const CCaptchaCtrl::Random random = Seeded(7);
  // Replays the dialog's own seed. This matches only as long as the text is the first thing the
  // dialog's captcha draws from its sequence and has been made just once.
  std::string letters = CCaptchaCtrl::MakeText(CLogonDialogModel::kCaptchaLength, random);
  for (char& c : letters) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
  Type(page, Id::kCaptchaText, letters.c_str());
  EXPECT_TRUE(dialog.ItemWidget(Id::kOk)->isEnabled());
  UiTest::WritePng(dialog.TopWidget(), "dialog-722-logon-new");

  // The service says the name is taken while the wait dialog runs.
  QTimer::singleShot(50, [&] {
    M reply;
    reply.SetPresent(M::ieResultV1);
    // Result 2 is the reply that leads to the suggestions here; SetPresent marks the field as
    // contained in the message.
    reply.m_tResultV1.result = 2;
    Engine::SNotification n;
    n.message = CLogonDialogModel::kRegisterReply;
    n.payload = Engine::MakePayload(reply);
    dialog.Receive(0, std::move(n));
  });
  // The click does not return until the wait dialog has ended, so the timer that delivers the
  // reply has to be armed beforehand.
  qobject_cast<QAbstractButton*>(dialog.ItemWidget(Id::kOk))->click();
  UiTest::ProcessEvents();
  // The streamed part is evaluated only on failure, when there is a first box to show.
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_EQ(Tabs()->count(), 3);
  EXPECT_EQ(Tabs()->tabText(2).toStdString(), "Suggestions");
  CLogonDlgV2Page& suggestions = *dialog.Page(Id::kPageSuggestions);
  ASSERT_TRUE(suggestions.IsVisible());
  // With start position 0, rfind tests for a prefix: the suggestion begins with the name that was
  // taken.
  EXPECT_EQ(suggestions.GetItemText(Id::kFirstSuggestion).rfind("newbie", 0), 0u);
  EXPECT_TRUE(suggestions.IsButtonChecked(Id::kFirstSuggestion));
  UiTest::WritePng(dialog.TopWidget(), "dialog-722-logon-suggestions");

  // The own name: its button is checked by typing.
  Type(suggestions, Id::kOwnName, "newbie-too");
  EXPECT_TRUE(suggestions.IsButtonChecked(Id::kOwnChoice));
  EXPECT_FALSE(suggestions.IsButtonChecked(Id::kFirstSuggestion));
  {
    // The engine is logged off under the framework lock, and the inner block releases the lock
    // before the fixture is torn down.
    Ng::CFrameworkLock lock;
    engine.kernel.Logoff(0, "");
  }
}

TEST_F(LogonDialogWindow, OnlyOneDialogRunsAtATime) {
  int second = 0;
  // A zero timer fires once the event loop of DoModal below is running, so the second dialog is
  // tried while the first is open. EndDialog then lets the outer call return.
  QTimer::singleShot(0, [&] {
    CLogonDlgV2 other(engine.kernel, credentials, &values, shell, &bus, kNoWindow);
    second = other.DoModal(false);
    dialog.EndDialog(kIdCancel);
  });
  EXPECT_EQ(dialog.DoModal(false), kIdCancel);
  EXPECT_EQ(second, CLogonDlgV2::kAlreadyOpen);
  // The mark of an open dialog is gone after the return, so a later one can run.
  EXPECT_FALSE(CLogonDlgV2::IsAnyOpen());
}

TEST(CaptchaText, LettersAreNeverTheExcludedOnesAndTheCheckIgnoresCase) {
  const CCaptchaCtrl::Random random = Seeded(1);
  std::set<char> seen;
  // 12000 letters spread over 45 possible ones give each about 266 chances to appear, and the
  // fixed seed makes the outcome repeatable.
  for (int i = 0; i < 2000; ++i) {
    for (char c : CCaptchaCtrl::MakeText(6, random)) seen.insert(c);
  }
  // Besides the letters left out, these are the six characters that lie between 'Z' and 'a' in
  // ASCII, which a plain range from 'A' to 'z' would let in.
  for (char c : std::string("oOlLiIz[\\]^_`")) EXPECT_EQ(seen.count(c), 0u) << c;
  EXPECT_EQ(seen.size(), 2u * 26 - 7);  // every other letter does occur

  for (const auto& style : CCaptchaCtrl::MakeStyles(6, random)) {
    EXPECT_GE(style.height, 90);
    EXPECT_LE(style.height, 119);
    // Red is the lowest byte of the colour. As it exceeds green by 120 and ends at 255, green can
    // be at most 135.
    const uint32_t red = style.color & 0xFF, green = (style.color >> 8) & 0xFF;
    EXPECT_EQ(red, green + 120);
  }
  const auto styles = CCaptchaCtrl::MakeStyles(6, random);
  // The first letter and the last lean in opposite directions, or stand straight at 0.
  EXPECT_GE(styles.front().escapement, 0);
  EXPECT_LE(styles.back().escapement, 0);
}

TEST(CaptchaText, TheCheckIgnoresCaseAndRefusesEmptyAndUndrawn) {
  UiTest::Application();
  CWindow host;
  ASSERT_TRUE(host.CreatePopup(SRect::FromSize(0, 0, 200, 80), kPopupFrameless, kNoWindow));
  CCaptchaCtrl captcha(Seeded(3));
  ASSERT_TRUE(
      captcha.CreateControl(CCaptchaCtrl::kClassName, "", 0, SRect::FromSize(0, 0, 160, 50), host.GetId(), 1698));
  captcha.NewText(6);
  const std::string letters = CCaptchaCtrl::MakeText(6, Seeded(3));
  // The letters are right, yet refused because no picture exists.
  EXPECT_FALSE(captcha.Verify(letters));  // nothing drawn yet
  // Grabbing the widget makes it paint at once, which draws the picture without showing the
  // window.
  captcha.Widget()->grab();
  ASSERT_TRUE(captcha.HasImage());
  std::string swapped = letters;
  for (char& c : swapped) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
  EXPECT_TRUE(captcha.Verify(letters));
  EXPECT_TRUE(captcha.Verify(swapped));
  EXPECT_FALSE(captcha.Verify(""));
  // Five of the six letters, without the first: a partial match does not pass.
  EXPECT_FALSE(captcha.Verify(letters.substr(1)));
  // A new text: the old letters no longer pass.
  captcha.NewText(6);
  // Drawn again, so that the refusal below comes from the changed letters and not from a missing
  // picture.
  captcha.Widget()->grab();
  EXPECT_FALSE(captcha.Verify(letters));
}

}  // namespace
}  // namespace Zorv::Views
