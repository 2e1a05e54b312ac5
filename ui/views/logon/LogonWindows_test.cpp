// The logon pane's and the progress pane's windows offscreen, on the engine
// with its fakes beneath: the controls show the stored credentials, typing
// and clicking reach the model, the user-name box is the history of the
// remembered names, a refused logon shows its message, the
// progress pane draws the states the engine posts and its Cancel link
// brings the logon pane back; pictures of both panes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include "app/AppTestSupport.h"
#include "app/ProfileValues.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelTestSupport.h"
#include "ui/platform/InputHints.h"
#include "ui/platform/StringTable.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/controls/HistoryCombo.h"
#include "ui/skin/controls/SkinCheck.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/logon/ChildDlgLogon.h"
#include "ui/views/logon/ChildDlgStarting.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
namespace Id = LogonPane;

constexpr Engine::WindowId kLogonBusId = 21;
constexpr Engine::WindowId kProgressBusId = 22;

class CRecordingShell final : public ILogonPaneShell {
 public:
  void ShowAbout() override { ++abouts; }
  int RunSignupDialog() override { return 2; }
  void ExitApplication(uint32_t reason, const std::string& text) override {
    exits.push_back(std::to_string(reason) + " " + text);
  }
  int abouts = 0;
  std::vector<std::string> exits;
};

class CRecordingTranslator final : public ITranslator {
 public:
  bool TranslateString(std::string&) override { return false; }
  std::string GetLanguageCode() override { return "en"; }
  void TranslateWindow(WindowId window, bool) override { windows.push_back(window); }
  void TranslateMenu(CMenu&, WindowId, bool) override {}
  std::vector<WindowId> windows;
};

class LogonWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    // The pictures built into the program, as it registers them.
    RegisterControlPictures();
    ASSERT_TRUE(engine.Init());
    engine.bus.AddWindow(kLogonBusId);
    engine.bus.AddWindow(kProgressBusId);
    ASSERT_TRUE(main.CreatePopup(SRect::FromSize(0, 0, 360, 500), kPopupFrameless, kNoWindow));
    ASSERT_TRUE(logon.Create(main.GetId()));
    ASSERT_TRUE(progress.Create(main.GetId()));
    logon.SetBusId(kLogonBusId);
    progress.SetBusId(kProgressBusId);
    logon.Model().SetProgressPane(&progress.Model());
    progress.Model().SetLogonPane(&logon.Model());
    main.Show(true);
  }
  // Hands what the engine posted to the panes, as the main window's
  // delivery would.
  void Deliver() {
    for (auto& post : engine.bus.Take()) {
      Engine::SNotification n;
      n.message = post.message;
      n.wParam = post.wParam;
      if (post.window == kLogonBusId) logon.Receive(kLogonBusId, std::move(n));
      if (post.window == kProgressBusId) progress.Receive(kProgressBusId, std::move(n));
    }
    UiTest::ProcessEvents();
  }
  QLineEdit* Password() { return qobject_cast<QLineEdit*>(logon.ItemWidget(Id::kPassword)); }
  QComboBox* Names() { return qobject_cast<QComboBox*>(logon.ItemWidget(Id::kUserName)); }
  std::vector<std::string> Remembered() {
    std::vector<std::string> names;
    const int count = values.GetProfileInt("Usernames", "Count", 0);
    for (int i = 0; i < count; ++i) names.push_back(values.GetProfileString("Usernames", "Name0" + std::to_string(i), ""));
    return names;
  }
  void StoreNames(const std::vector<std::string>& names) {
    values.WriteProfileInt("Usernames", "Count", static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) values.WriteProfileString("Usernames", "Name0" + std::to_string(i), names[i]);
  }
  // The user drops the list and clicks the entry.
  void Choose(int row) {
    QComboBox* names = Names();
    names->showPopup();
    UiTest::ProcessEvents();
    QAbstractItemView* list = names->view();
    const QRect rect = list->visualRect(names->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    UiTest::ProcessEvents();
  }
  void Click(CDialogWindow& dialog, int id) {
    if (auto* button = qobject_cast<QAbstractButton*>(dialog.ItemWidget(id))) {
      button->click();
    } else {
      SendCommand(dialog.GetId(), id, kNotifyClicked, dialog.GetItem(id));
    }
    UiTest::ProcessEvents();
  }

  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  CLoginCredentials credentials;
  App::CProfileValues values;
  CRecordingShell shell;
  CWindow main;
  CChildDlgLogon logon{engine.kernel, credentials, &values, &shell};
  CChildDlgStarting progress{engine.kernel};
};

TEST_F(LogonWindows, TheControlsShowTheStoredCredentialsAndWriteThePicture) {
  values.WriteProfileInt("Usernames", "Count", 2);
  values.WriteProfileString("Usernames", "Name00", "anna");
  values.WriteProfileString("Usernames", "Name01", "bert");
  std::string password = "s3cret";
  credentials.SetCredentials("anna", password, true);
  logon.Model().Show("", "");
  UiTest::ProcessEvents();

  EXPECT_TRUE(logon.IsPageVisible());
  EXPECT_EQ(Names()->count(), 2);
  EXPECT_EQ(logon.GetItemText(Id::kUserName), "anna");
  EXPECT_EQ(Password()->text().toStdString(), "s3cret");
  EXPECT_EQ(Password()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(logon.IsButtonChecked(Id::kRememberUserName));
  EXPECT_TRUE(logon.IsButtonChecked(Id::kRememberPassword));
  EXPECT_TRUE(logon.IsButtonChecked(Id::kAutoLogon));
  EXPECT_FALSE(logon.ItemWidget(Id::kMessage)->isVisible());
  EXPECT_EQ(GetCueBanner(logon.GetItem(Id::kPassword)), "Password");
  EXPECT_EQ(GetToolTip(logon.GetItem(Id::kCancel)), "Cancel logon");
  EXPECT_EQ(logon.HeadingHtml().rfind("Log on to<BR><B>", 0), 0u);
  UiTest::WritePng(WidgetOf(logon.GetId()), "dialog-1129-logon-pane");

  // Unchecking automatic logon forgets the password, and the box that
  // depends on it goes grey.
  Click(logon, Id::kAutoLogon);
  EXPECT_FALSE(logon.IsButtonChecked(Id::kRememberPassword));
  EXPECT_FALSE(logon.ItemWidget(Id::kAutoLogon)->isEnabled());
  EXPECT_EQ(Password()->text().toStdString(), "");
  EXPECT_EQ(CLoginCredentials().GetPassword(), "");
}

// The box keeps the remembered names as the history combo does (newest
// first, one entry for any case of letters, saved at once); the remember
// boxes are the skin's and decide what a logon keeps.
TEST_F(LogonWindows, TheUserNameBoxIsTheHistoryOfRememberedNamesAndTheBoxesDecideWhatIsKept) {
  EXPECT_NE(dynamic_cast<CHistoryCombo*>(CWindow::FromId(logon.GetItem(Id::kUserName))), nullptr);
  for (int id : {Id::kRememberUserName, Id::kRememberPassword, Id::kAutoLogon}) {
    EXPECT_NE(dynamic_cast<CSkinCheck*>(CWindow::FromId(logon.GetItem(id))), nullptr) << id;
  }
  StoreNames({"anna", "bert"});
  std::string password = "s3cret";
  credentials.SetCredentials("anna", password, true);
  logon.Model().Show("", "");
  UiTest::ProcessEvents();
  ASSERT_EQ(Names()->count(), 2);

  // Chosen from the list: bert, who keeps no password.
  Choose(1);
  EXPECT_EQ(logon.GetItemText(Id::kUserName), "bert");
  EXPECT_EQ(credentials.GetUsername(), "bert");
  EXPECT_EQ(Password()->text().toStdString(), "");
  UiTest::WritePng(WidgetOf(logon.GetId()), "dialog-1129-logon-pane-chosen");

  // Logged on as bert: he moves to the top of the list and the profile.
  QTest::keyClicks(Password(), "pw2");
  Click(logon, Id::kSignin);
  EXPECT_EQ(engine.kernel.GetConnectionState(), Engine::CHECKING_INTERNET);
  EXPECT_EQ(credentials.GetPassword(), "pw2");
  EXPECT_EQ(Remembered(), (std::vector<std::string>{"bert", "anna"}));
  EXPECT_EQ(Names()->itemText(0).toStdString(), "bert");
  engine.kernel.Logoff(9, "test");
  Deliver();
  logon.Model().Show("", "bert");
  UiTest::ProcessEvents();

  // Unticking "Remember my username" forgets bert and empties the fields.
  Click(logon, Id::kRememberUserName);
  EXPECT_FALSE(logon.IsButtonChecked(Id::kRememberUserName));
  EXPECT_EQ(logon.GetItemText(Id::kUserName), "");
  EXPECT_EQ(Remembered(), (std::vector<std::string>{"anna"}));
  EXPECT_EQ(Names()->count(), 1);

  // Ticked again, a logon as "Anna" replaces "anna": one entry per name.
  Click(logon, Id::kRememberUserName);
  EXPECT_TRUE(logon.IsButtonChecked(Id::kRememberUserName));
  QTest::keyClicks(Names()->lineEdit(), "Anna");
  QTest::keyClicks(Password(), "s3cret");
  Click(logon, Id::kSignin);
  EXPECT_EQ(credentials.GetUsername(), "Anna");
  EXPECT_EQ(engine.kernel.GetConnectionState(), Engine::CHECKING_INTERNET);
  EXPECT_EQ(Remembered(), (std::vector<std::string>{"Anna"}));
}

// A name deleted from the dropped list is gone from the profile, the entries
// chosen after it are the ones the user sees, and whatever the list showed
// in the box while dropped, the box shows the name a logon uses once it has
// closed.
TEST_F(LogonWindows, ANameDeletedFromTheListIsForgottenAndTheBoxShowsTheNameALogonUses) {
  StoreNames({"anna", "bert", "carl"});
  logon.Model().Show("", "");
  UiTest::ProcessEvents();
  QComboBox* names = Names();
  names->showPopup();
  UiTest::ProcessEvents();
  names->view()->setCurrentIndex(names->model()->index(1, 0));
  UiTest::WritePng(names->view()->window(), "dialog-1129-logon-pane-names");
  QTest::keyClick(names->view(), Qt::Key_Delete);
  names->hidePopup();
  EXPECT_EQ(Remembered(), (std::vector<std::string>{"anna", "carl"}));

  Choose(1);
  EXPECT_EQ(logon.GetItemText(Id::kUserName), "carl");
  EXPECT_EQ(logon.Model().State().userName, "carl");
  EXPECT_EQ(credentials.GetUsername(), "carl");

  // The entry under the mouse shows while the list is dropped; closed
  // without a choice, the box shows the held name again.
  const auto hover = [&](int row) {
    QWidget* rows = names->view()->viewport();
    const QPoint over = names->view()->visualRect(names->model()->index(row, 0)).center();
    QMouseEvent move(QEvent::MouseMove, over, rows->mapToGlobal(over), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(rows, &move);
    names->view()->setCurrentIndex(names->model()->index(row, 0));
  };
  names->showPopup();
  UiTest::ProcessEvents();
  hover(0);
  EXPECT_EQ(logon.GetItemText(Id::kUserName), "anna");
  QTest::keyClick(names->view(), Qt::Key_Escape);
  UiTest::ProcessEvents();
  EXPECT_EQ(logon.GetItemText(Id::kUserName), "carl");
  EXPECT_EQ(logon.Model().State().userName, "carl");

  // The name shown deleted from the list: the box shows what a logon uses.
  names->showPopup();
  UiTest::ProcessEvents();
  hover(1);
  QTest::keyClick(names->view(), Qt::Key_Delete);
  names->hidePopup();
  UiTest::ProcessEvents();
  EXPECT_EQ(Remembered(), (std::vector<std::string>{"anna"}));
  EXPECT_EQ(logon.GetItemText(Id::kUserName), "carl");
  QTest::keyClicks(Password(), "pw");
  Click(logon, Id::kSignin);
  EXPECT_EQ(credentials.GetUsername(), "carl");
  EXPECT_EQ(engine.kernel.GetConnectionState(), Engine::CHECKING_INTERNET);
  EXPECT_EQ(Remembered(), (std::vector<std::string>{"carl", "anna"}));
}

TEST_F(LogonWindows, ARefusedLogonShowsItsMessageAndTypingHidesIt) {
  logon.Model().Show("", "");
  QTest::keyClicks(Names()->lineEdit(), "anna");
  UiTest::ProcessEvents();
  EXPECT_EQ(logon.Model().State().userName, "anna");
  Click(logon, Id::kSignin);
  EXPECT_TRUE(logon.ItemWidget(Id::kMessage)->isVisible());
  EXPECT_EQ(logon.GetItemText(Id::kMessage), "Please enter your password.");
  EXPECT_EQ(engine.kernel.GetConnectionState(), Engine::NULL_STATE);
  UiTest::WritePng(WidgetOf(logon.GetId()), "dialog-1129-logon-pane-message");

  Password()->setText("s3cret");
  UiTest::ProcessEvents();
  EXPECT_FALSE(logon.ItemWidget(Id::kMessage)->isVisible());

  // Escape is the Cancel button: the program ends, the pane stays.
  QTest::keyClick(Password(), Qt::Key_Escape);
  EXPECT_EQ(shell.exits, (std::vector<std::string>{"9 Logon aborted"}));
  EXPECT_TRUE(logon.IsPageVisible());
}

TEST_F(LogonWindows, TheProgressPaneDrawsTheStatesAndItsCancelBringsTheLogonPaneBack) {
  logon.Model().Show("", "");
  QTest::keyClicks(Names()->lineEdit(), "anna");
  Password()->setText("s3cret");
  UiTest::ProcessEvents();
  Click(logon, Id::kSignin);
  Deliver();
  EXPECT_FALSE(logon.IsPageVisible());
  ASSERT_TRUE(progress.IsPageVisible());
  EXPECT_EQ(progress.Model().CurrentText(), "Checking internet availability");

  engine.kernel.IInternetTestOk(nullptr, 0);
  Deliver();
  EXPECT_EQ(progress.Model().CurrentText(), "Connecting");
  EXPECT_FALSE(progress.TextRect().IsEmpty());
  UiTest::WritePng(WidgetOf(progress.GetId()), "dialog-1135-logon-progress");

  Click(progress, CLogonProgressModel::kCancel);
  Deliver();
  EXPECT_EQ(engine.kernel.GetConnectionState(), Engine::NULL_STATE);
  EXPECT_FALSE(progress.IsPageVisible());
  EXPECT_TRUE(logon.IsPageVisible());
}

// Both panes draw their background, white above and fading into the
// brand's pale violet below; the logon pane its picture beside the form.
TEST_F(LogonWindows, BothPanesDrawTheirBackgroundAndTheLogonPaneItsPicture) {
  logon.Model().Show("", "");
  UiTest::ProcessEvents();
  const QImage pane = WidgetOf(logon.GetId())->grab().toImage();
  ASSERT_GT(pane.height(), 20);
  EXPECT_EQ(pane.pixelColor(4, 4), QColor(Qt::white));
  const QColor low = pane.pixelColor(4, pane.height() - 4);
  EXPECT_NE(low, QColor(Qt::white)) << "the background's lower part";
  EXPECT_GT(low.blue(), low.green()) << low.name().toStdString();
  const QColor bar = pane.pixelColor(CChildDlgLogon::kPictureLeft + 1, CChildDlgLogon::kPictureTop + 2);
  EXPECT_LT(bar.red(), 160) << "the picture: " << bar.name().toStdString();

  logon.Model().HideIfVisible();
  progress.Model().Show("Connecting");
  UiTest::ProcessEvents();
  const QImage starting = WidgetOf(progress.GetId())->grab().toImage();
  ASSERT_GT(starting.height(), 20);
  EXPECT_NE(starting.pixelColor(4, starting.height() - 4), QColor(Qt::white));
  UiTest::WritePng(WidgetOf(progress.GetId()), "dialog-1135-logon-progress-background");
}

TEST_F(LogonWindows, BothPanesTranslateThemselvesWhenMade) {
  CRecordingTranslator translator;
  SetTranslator(&translator);
  CChildDlgLogon otherLogon(engine.kernel, credentials, &values, &shell);
  CChildDlgStarting otherProgress(engine.kernel);
  const bool made = otherLogon.Create(main.GetId()) && otherProgress.Create(main.GetId());
  SetTranslator(nullptr);
  ASSERT_TRUE(made);
  EXPECT_EQ(translator.windows, (std::vector<WindowId>{otherLogon.GetId(), otherProgress.GetId()}));
}

}  // namespace
}  // namespace Zorv::Views
