// The main window, offscreen, over the real engine logged on to the
// service's stand-in on loopback: its initialisation (with the Ctrl key as
// the engine reads it through the window) and logon through the
// logon and progress panes up to "The client is logged on" in its status
// bar, its tabs with the real panes (the account's contacts in the contact
// list, a number typed on the dial pad called through the gateway stand-in
// into the active-calls pane and ended, and the same asked for by another
// program through the control interface), its tray picture and menus, every
// menu command reaching its handler, the tool tips' texts, the About box,
// and pictures of the logged-on window and its tray menu.
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainWindowTestSupport.h"

#include <gtest/gtest.h>

#include <QToolTip>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QApplication>
#include <QTextBrowser>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLineEdit>
#include <QWindow>
#include <QScreen>
#include <QImage>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "app/AppTestSupport.h"
#include "app/SettingsCalvanet.h"
#include "app/TextFormats.h"
#include "app/WindowTimerTable.h"
#include "app/mainwindow/MainControl.h"
#include "app/mainwindow/MainDevices.h"
#include "app/mainwindow/MainImport.h"
#include "app/mainwindow/MainPanes.h"
#include "app/mainwindow/MainServiceReplies.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/QueryText.h"
#include "framework/trace/TraceTestSupport.h"
#include "app/mainwindow/MainStatusBar.h"
#include "app/mainwindow/MainVersionCheck.h"
#include "app/mainwindow/TrayImage.h"
#include "calls/CallEnvironment.h"
#include "calls/CallKernel.h"
#include "calls/CallP2P.h"
#include "calls/CallTestSupport.h"
#include "calls/CallsServices.h"
#include "engine/Kernel.h"
#include "engine/KernelAssembly.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/history/HistoryList.h"
#include "engine/keys/CryptKeyContainer.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimerEngine.h"
#include "framework/timers/TimersImplementation.h"
#include "framework/util/RegistryHelpers.h"
#include "phone/ui/CountryComboBase.h"
#include "platform/TestSupport.h"
#include "engine/brand/LabelInfo.h"
#include "platform/Text.h"
#include "support/testpaths/TestPaths.h"
#include "ui/skin/translation/TranslateModel.h"
#include "ui/skin/translation/windows/ResourceTexts.h"
#include "ui/skin/translation/windows/TranslateDlg.h"
#include "ui/contacts/pane/ChildDlgContacts.h"
#include "engine/brand/UserFolders.h"
#include "platform/File.h"
#include "ui/platform/Application.h"
#include "ui/platform/FileDialog.h"
#include "ui/platform/InputHints.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Menu.h"
#include "ui/options/OptionsPages.h"
#include "ui/options/OptionsSheet.h"
#include "ui/platform/RangeControls.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/browser/SkinBrowser.h"
#include "ui/skin/controls/SkinButton2.h"
#include "support/testpeers/LoopbackWebServer.h"
#include "support/testpeers/TestPeers.h"
#include "ui/views/calls/ChildDlgActiveCalls.h"
#include "ui/views/chat/ChatDlg.h"
#include "ui/views/import/ImportContactsDlg.h"
#include "ui/views/calls/ChildDlgDirectCall.h"
#include "ui/views/calls/ChildDlgNumpad.h"
#include "ui/views/dialogs/RelogonDlg.h"
#include "ui/views/history/ChildDlgHistory.h"
#include "ui/views/profile/DisplayPictureDlg.h"
#include "ui/views/profile/ProfileDlg.h"
#include "ui/views/sms/ChildDlgSms.h"
#include "ui/views/start/ChildDlgStart.h"
#include "ui/views/logon/ChildDlgLogon.h"
#include "ui/views/logon/ChildDlgStarting.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/zip/ZipTestSupport.h"
#include "ui/skin/translation/Translator.h"
#include "tools/connserver/ServiceTestClient.h"
#include "p2p/session/DisplayPictureReceiver.h"
#include "tools/connserver/PeerCallRelay.h"
#include "tools/testclient/ClientProcessTestSupport.h"
#include "tools/vstun/VStunStandIn.h"
#include "update/UpdateTestSupport.h"
#include "update/control/VoipApiTestSupport.h"

namespace Zorv::App {
namespace {

using M = CVoipSignalingMessageV2;

TEST_F(MainWindowOnTheService, TheEnginesReconnectWaitShowsTheCountdownOnlyWithTheSwitchRd) {
  LogOn();
  CMainDialogs& dialogs = window->Parts().dialogs;
  auto post = [&](uint32_t code, int64_t value) {
    ASSERT_TRUE(engineWindows.bus->Post(engineWindows.mainWindow, CMainController::kEngineMessage, code, value,
                                        nullptr));
  };
  // Without the switch the announcement opens nothing.
  window->Controller().OnEngineMessage(Engine::msgShowReloginDlg, 120000, nullptr);
  EXPECT_EQ(dialogs.RelogonDialog(), nullptr);

  switches = {"rd"};
  const std::string attempts = std::to_string(kernel.GetConnectionAttemptCount());
  struct SCase {
    const char* what;
    bool cancel;  // else the engine's close announcement ends it
  };
  for (const SCase c : {SCase{"the engine closes it", false}, SCase{"the user cancels", true}}) {
    SCOPED_TRACE(c.what);
    bool shown = false;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return dialogs.RelogonDialog() != nullptr; }, 30000));
      Views::CRelogonDlg& dialog = *dialogs.RelogonDialog();
      shown = dialog.IsVisible();
      // On the process's clock a second may turn between the announcement and the window.
      const std::string countdown = dialog.GetItemText(Views::Relogon::kCountdown);
      EXPECT_TRUE(countdown == "02:00" || countdown == "01:59") << countdown;
      EXPECT_EQ(dialog.GetItemText(Views::Relogon::kAttempts), attempts);
      // A later announcement sets the open dialog's countdown again.
      post(Engine::msgShowReloginDlg, 45000);
      ASSERT_TRUE(Ui::UiTest::WaitFor(
          [&] { return dialog.GetItemText(Views::Relogon::kCountdown).rfind("00:4", 0) == 0; }, 30000))
          << dialog.GetItemText(Views::Relogon::kCountdown);
      EXPECT_EQ(dialogs.RelogonDialog(), &dialog);
      if (c.cancel) {
        Ui::UiTest::WritePng(dialog.TopWidget(), "main-window-reconnect");
        qobject_cast<QAbstractButton*>(dialog.ItemWidget(Views::Relogon::kCancel))->click();
      } else {
        post(Engine::msgCloseReloginDlg, 0);
      }
    });
    window->Controller().OnEngineMessage(Engine::msgShowReloginDlg, 120000, nullptr);
    EXPECT_TRUE(shown);
    EXPECT_EQ(dialogs.RelogonDialog(), nullptr);
  }
  // Cancel logged off; a close announcement afterwards finds no dialog.
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.IsDisconnected(); }, 30000));
  post(Engine::msgCloseReloginDlg, 0);
  EXPECT_TRUE(Ui::UiTest::WaitFor([] { return Ui::PendingAppMessages() == 0; }, 30000));
  EXPECT_EQ(dialogs.RelogonDialog(), nullptr);
}

std::vector<std::string> ItemTexts(const Ui::CMenu& menu) {
  std::vector<std::string> texts;
  for (int position = 0; position < menu.GetItemCount(); ++position) {
    texts.push_back(menu.GetItemId(position) == 0 ? "-" : menu.GetItemText(position));
  }
  return texts;
}

TEST_F(MainWindowOnTheService, StartsLoggedOffThenLogsOnWithTheRememberedAccount) {
  // Before the logon: the status bar says offline, the tray shows the
  // offline picture, the view asks for a click.
  EXPECT_EQ(window->TrayImage(), ComposeTrayImage(LoadTrayBase(), LoadTrayStrip(), ETrayLayer::kStatus, 2));
  EXPECT_TRUE(kernel.IsInitialised());
  EXPECT_TRUE(window->Controller().Timers().IsRunning(WindowTimer::kAutoAway));
  EXPECT_TRUE(window->Controller().Timers().IsRunning(WindowTimer::kVersionCheck));
  // Offscreen there is no notification area: the icon is tried again.
  EXPECT_TRUE(window->Controller().Timers().IsRunning(WindowTimer::kTrayAdd));
  EXPECT_FALSE(window->ControlsShown());
  // Neither pane over the window shows before the logon starts.
  EXPECT_FALSE(window->Panes().LogonPane()->IsPageVisible());
  EXPECT_FALSE(window->Panes().ProgressPane()->IsPageVisible());
  // The engine hears the Ctrl key the window sees, on a thread of its own.
  Engine::IKernelDesktop* desktop = engineWindows.desktop;
  ASSERT_NE(desktop, nullptr);
  const auto controlDown = [desktop] {
    return std::async(std::launch::async, [desktop] { return desktop->IsControlKeyDown(); }).get();
  };
  QTest::keyPress(window->TopWidget(), Qt::Key_Control);
  EXPECT_TRUE(controlDown());
  QTest::keyRelease(window->TopWidget(), Qt::Key_Control);
  EXPECT_FALSE(controlDown());
  Ui::UiTest::ProcessEvents();
  Ui::UiTest::WritePng(window->TopWidget(), PictureName("main-window-logged-off"));

  LogOn();
  EXPECT_EQ(window->StatusTextShown(), "The client is logged on");
  EXPECT_TRUE(window->ControlsShown());
  EXPECT_EQ(window->TrayImage(), ComposeTrayImage(LoadTrayBase(), LoadTrayStrip(), ETrayLayer::kStatus, 3));
  EXPECT_NE(window->CreditLinkUrl().find("/myaccount/?username=anna"), std::string::npos);
  // The account's contacts reach the contacts pane; number fields read
  // typed numbers in the account's country.
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Listed("bert", 1) && Listed("shop", 2); }, 30000));
  EXPECT_EQ(Ui::GetOwnCountry(), window->Controller().OwnContact().country);
  // The list wears the skin's colours: every other row its second background.
  window->RunCommand(Tab::kContacts);
  Ui::UiTest::ProcessEvents();
  const QImage list = Ui::WidgetOf(window->Panes().ContactsPane()->List().GetId())->grab().toImage();
  int skinned = 0;
  for (int y = 0; y < list.height(); ++y) skinned += list.pixelColor(list.width() / 2, y) == QColor(0xe2, 0xeb, 0xb8);
  EXPECT_GT(skinned, 0);

  // The seven tabs: each shows its pane and only that one.
  for (int tab = Tab::kStart; tab <= Tab::kHistory; ++tab) {
    ASSERT_TRUE(window->RunCommand(tab));
    for (int other = Tab::kStart; other <= Tab::kHistory; ++other) {
      EXPECT_EQ(window->Panes().Pane(other)->IsVisible(), other == tab) << tab << " " << other;
    }
  }
  // The start page counts the contacts and links the account page.
  window->RunCommand(Tab::kStart);
  Ui::UiTest::ProcessEvents();
  Views::CChildDlgStart& start = window->Panes().StartPane();
  EXPECT_EQ(start.GetItemText(Views::CChildDlgStart::kContactCount).rfind("You have a total of ", 0), 0u)
      << start.GetItemText(Views::CChildDlgStart::kContactCount);
  EXPECT_NE(start.LinkAddress().find("/myaccount/?username=anna"), std::string::npos) << start.LinkAddress();
  Ui::UiTest::WritePng(window->TopWidget(), PictureName("main-window-start-page"));
  window->RunCommand(Tab::kContacts);
  Ui::UiTest::ProcessEvents();

  Ui::UiTest::WritePng(window->TopWidget(), PictureName("main-window-logged-on"));

  // Sign out: the status bar follows the engine back.
  ASSERT_TRUE(window->RunCommand(32789));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.IsDisconnected() && !window->ControlsShown(); }, 30000));
  EXPECT_EQ(window->TrayImage(), ComposeTrayImage(LoadTrayBase(), LoadTrayStrip(), ETrayLayer::kStatus, 2));
}

TEST_F(MainWindowOnTheService, AWrongRememberedPasswordBringsTheLogonPaneBack) {
  std::string wrong = "wrong";
  account.SetCredentials("anna", wrong, true);
  window->StartLogon();
  Views::CChildDlgLogon& logon = *window->Panes().LogonPane();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return window->Panes().ProgressPane()->IsPageVisible(); }, 30000));
  engine.AnswerTheChecks();
  // The service refuses; after the reason the pane asks again.
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return logon.IsPageVisible(); }, 30000));
  EXPECT_FALSE(window->Panes().ProgressPane()->IsPageVisible());
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "The username/password is invalid."), 1)
      << ::testing::PrintToString(boxes);
  EXPECT_FALSE(window->ControlsShown());
  EXPECT_EQ(logon.GetItemText(Views::LogonPane::kUserName), "anna");
  Ui::UiTest::ProcessEvents();
  Ui::UiTest::WritePng(window->TopWidget(), "main-window-logon-pane");
}

// The start: without a remembered user the getting-started wizard runs over
// the logon pane (which stays when the wizard is left); without a stored
// password the logon dialog. Both wait for the event loop, so the program's
// start has finished before either asks.
TEST_F(MainWindowOnTheService, TheStartRunsTheWizardOrTheDialogAsTheAccountAllows) {
  std::string none;
  account.SetCredentials("", none, false);
  window->StartLogon();
  EXPECT_TRUE(wizardModes.empty());
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !wizardModes.empty(); }, 30000));
  EXPECT_EQ(wizardModes, (std::vector<bool>{true}));
  EXPECT_TRUE(logonPages.empty());
  EXPECT_TRUE(window->Panes().LogonPane()->IsPageVisible());
  EXPECT_EQ(kernel.GetConnectionState(), Engine::NULL_STATE);

  account.SetCredentials("anna", none, false);
  window->StartLogon();
  EXPECT_TRUE(logonPages.empty());
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !logonPages.empty(); }, 30000));
  EXPECT_EQ(wizardModes.size(), 1u);
  EXPECT_EQ(logonPages, (std::vector<int>{0}));
  EXPECT_EQ(kernel.GetConnectionState(), Engine::NULL_STATE);
}

// An exit begun before the start's question is asked drops the question.
TEST_F(MainWindowOnTheService, AnExitBeforeTheStartQuestionDropsIt) {
  std::string none;
  account.SetCredentials("", none, false);
  window->StartLogon();
  window->Controller().ExitApplication(CCalvanetDlg::kExitReasonUser, "test", false);
  Ui::UiTest::ProcessEvents();
  EXPECT_TRUE(wizardModes.empty());
}

TEST_F(MainWindowOnTheService, AClickOnTheLoggedOffWindowSignsIn) {
  Ui::UiTest::ProcessEvents();
  QWidget* client = window->Widget();
  QTest::mouseClick(client, Qt::LeftButton, Qt::NoModifier, QPoint(client->width() / 2, client->height() / 2));
  EXPECT_EQ(kernel.GetConnectionState(), Engine::CHECKING_INTERNET);
  EXPECT_EQ(window->CommandLog(), std::vector<int>{32819});
}

TEST_F(MainWindowOnTheService, CloseWithoutANotificationAreaLeavesTheWindowInTheTaskBar) {
  // Offscreen there is no notification area: hidden, the window would be
  // out of reach.
  ASSERT_FALSE(window->Tray().IsShown());
  ASSERT_TRUE(window->RunCommand(1021));
  EXPECT_TRUE(window->TopWidget()->windowState().testFlag(Qt::WindowMinimized));
  EXPECT_FALSE(window->TopWidget()->isHidden());
  // Closing it from the desktop never ends the client.
  window->TopWidget()->close();
  EXPECT_EQ(window->Controller().ExitStep(), -1);
}

// The chat commands open one chat window per peer, which the controller's
// session events reach; closing it lets the chat go once its handler has
// returned.
TEST_F(MainWindowOnTheService, AChatWindowOpensOncePerPeerAndGoesWhenClosed) {
  LogOn();
  window->OpenChatWindow("erik", false);
  window->OpenChatWindow("ERIK", false);
  ASSERT_EQ(window->Chats().Count(), 1);
  const int chat = window->Chats().FindByUser("erik");
  ASSERT_GE(chat, 0);
  Views::CChatModel* model = window->Chats().Find(chat);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->State().title, "Chat - erik");
  QWidget* top = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Chat - erik")) top = widget;
  }
  ASSERT_NE(top, nullptr);
  top->close();
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return window->Chats().Count() == 0; }, 30000));
}

// The chat windows hear the engine's connection state: logging off turns
// their input off.
TEST_F(MainWindowOnTheService, LoggingOffTurnsTheChatWindowsInputOff) {
  LogOn();
  window->OpenChatWindow("erik", false);
  const int chat = window->Chats().FindByUser("erik");
  ASSERT_GE(chat, 0);
  Views::CChatModel* model = window->Chats().Find(chat);
  ASSERT_NE(model, nullptr);
  model->SetInputEnabled(true);
  kernel.Logoff(0, "");
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.IsDisconnected(); }, 30000));
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return !model->State().inputEnabled; }, 30000));
}

// bert sets a new display picture while anna has a chat with him open: the
// window fetches it over a picture session and the chat shows it at once.
// Then anna picks a new picture of her own ("Change Display Picture...",
// Browse, OK): her chat shows it at once and bert's client fetches it from
// the window.
TEST_F(MainWindowWithAPeer, NewDisplayPicturesShowInTheOpenChatAtOnceAndReachThePeer) {
  ASSERT_NO_FATAL_FAILURE(LogOnOverUdp());
  ASSERT_NO_FATAL_FAILURE(PeerLogsOn());
  window->OpenChatWindow("bert", false);
  Views::CChatDlg* chat = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->windowTitle() == QStringLiteral("Chat - bert")) {
      chat = dynamic_cast<Views::CChatDlg*>(Ui::CWindow::FromId(Ui::IdOf(top)));
    }
  }
  ASSERT_NE(chat, nullptr);
  // The colour in the middle of a picture as the window draws it.
  auto shown = [&](int control) {
    const QImage image = chat->ItemWidget(control)->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  };
  const QColor red(200, 30, 40), blue(30, 60, 200);
  ASSERT_NE(shown(Views::Chat::kPeerPicture), red) << "the default picture shows first";
  ASSERT_NE(shown(Views::Chat::kOwnPicture), blue);

  Platform::CTestTempFolder folder;
  auto write = [&](const QColor& colour, const std::string& name) {
    QImage image(96, 96, QImage::Format_RGB32);
    image.fill(colour);
    const std::string path = Platform::JoinPath(folder.Path(), name);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
  };
  const std::string source = write(red, "red.png");
  size_t from = peer.Count();
  peer.Send("picture red " + source);
  ASSERT_TRUE(peer.Reply("picture", from)) << peer.Transcript();
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return shown(Views::Chat::kPeerPicture) == red; }, 60000))
      << peer.Transcript();
  // The stored file is the one sent.
  std::string folderOfPictures;
  {
    Ng::CFrameworkLock lock;
    folderOfPictures = kernel.GetSessionHost()->GetContactPictureFolder();
  }
  std::string sent, stored;
  ASSERT_TRUE(Platform::ReadWholeFile(source, sent));
  ASSERT_TRUE(Platform::ReadWholeFile(Platform::JoinPath(folderOfPictures, ContactPictureFileName("bert")), stored));
  EXPECT_TRUE(stored == sent);

  const std::string own = write(blue, "blue.png");
  Ui::SetFileDialogHandler([&](const Ui::SFileDialogRequest&, std::string& path) {
    path = own;
    return true;
  });
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(Ui::UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
    auto* dialog = dynamic_cast<Ui::CDialogWindow*>(Ui::CWindow::FromId(Ui::IdOf(QApplication::activeModalWidget())));
    ASSERT_NE(dialog, nullptr);
    qobject_cast<QAbstractButton*>(dialog->ItemWidget(Views::DisplayPicture::kBrowse))->click();
    Ui::UiTest::ProcessEvents();
    qobject_cast<QAbstractButton*>(dialog->ItemWidget(Ui::kIdOk))->click();
  });
  from = peer.Count();
  ASSERT_TRUE(window->RunCommand(33153));
  Ui::SetFileDialogHandler({});
  EXPECT_EQ(shown(Views::Chat::kOwnPicture), blue) << ::testing::PrintToString(boxes);
  // The window serves the picture session (waited for with its events
  // running): bert has the picture anna stored, byte for byte in size.
  int arrived = -1;
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return (arrived = peer.WaitFor("picture arrived anna ", from, 0)) >= 0; },
                                  60000))
      << peer.Transcript();
  std::string mine;
  ASSERT_TRUE(::GetUserSubFolder("anna", "My Display Pictures", mine));
  const int64_t size = Platform::FileSize(Platform::JoinPath(mine, "blue.png"));
  ASSERT_GT(size, 0);
  if (arrived >= 0) {
    EXPECT_EQ(peer.Line(arrived).rfind("picture arrived anna " + std::to_string(size) + " ", 0), 0u)
        << peer.Line(arrived);
  }
  Ui::UiTest::WritePng(chat->TopWidget(), "main-window-chat-pictures");
  EXPECT_EQ(peer.Quit(), 0) << peer.Transcript();
}

// bert sets a new display picture while his row in anna's contacts pane is
// open and his profile card shows: the window fetches the picture once, the
// contact store takes the checksum of the file that arrived (showing bert
// again fetches nothing), and the row on the screen and the card show the
// picture at once.
TEST_F(MainWindowWithAPeer, APeersNewPictureShowsInItsOpenRowAndCardAndIsStoredWithItsChecksum) {
  ASSERT_NO_FATAL_FAILURE(LogOnOverUdp());
  ASSERT_NO_FATAL_FAILURE(PeerLogsOn());
  Ng::LogTrace::Testing::CTraceCapture trace;
  ASSERT_TRUE(window->RunCommand(Tab::kContacts));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Listed("bert", 1); }, 30000));
  Contacts::CChildDlgContacts& pane = *window->Panes().ContactsPane();
  Contacts::CContactListModel& list = pane.List().Model();
  list.SelectItem(list.FindContactItem("bert", 1), true);
  std::unique_ptr<Ui::CMenu> menu = pane.BuildContextMenu();
  ASSERT_NE(menu, nullptr);
  menu->SetOwner(pane.GetId());
  ASSERT_TRUE(menu->Choose(Contacts::ContactMenu::kViewProfile));
  Views::CProfileDlg* card = nullptr;
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle().startsWith("Profile for")) {
        card = dynamic_cast<Views::CProfileDlg*>(Ui::CWindow::FromId(Ui::IdOf(top)));
      }
    }
    return card != nullptr;
  }, 30000));
  list.ExpandItem(list.FindContactItem("bert", 1), false, true);

  const QColor red(200, 30, 40);
  // The pixels of bert's row in that colour, as the main window's screen
  // holds them (drawn when the row was last painted, not drawn anew here).
  QWidget* listWidget = Ui::WidgetOf(pane.List().GetId());
  ASSERT_NE(listWidget, nullptr);
  auto redInTheRowOnScreen = [&] {
    QWidget* top = listWidget->window();
    const QImage screen = top->screen()->grabWindow(top->winId()).toImage();
    const Contacts::SListRect row = list.GetItemRect(list.FindContactItem("bert", 1));
    const QPoint origin = listWidget->mapTo(top, QPoint(row.left, row.top));
    int count = 0;
    for (int y = 0; y < row.Height(); ++y) {
      for (int x = 0; x < row.Width(); ++x) {
        const QPoint at = origin + QPoint(x, y);
        count += screen.rect().contains(at) && screen.pixelColor(at) == red;
      }
    }
    return count;
  };
  auto cardCentre = [&] {
    const QImage image = card->ItemWidget(Views::Profile::kPicture)->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
  };
  Ui::UiTest::ProcessEvents();
  ASSERT_EQ(redInTheRowOnScreen(), 0);
  ASSERT_NE(cardCentre(), red);

  Platform::CTestTempFolder folder;
  QImage image(96, 96, QImage::Format_RGB32);
  image.fill(red);
  const std::string source = Platform::JoinPath(folder.Path(), "red.png");
  ASSERT_TRUE(image.save(QString::fromStdString(source), "PNG"));
  const size_t from = peer.Count();
  peer.Send("picture red " + source);
  ASSERT_TRUE(peer.Reply("picture", from)) << peer.Transcript();
  // The 48 x 48 picture in the row's details.
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return redInTheRowOnScreen() >= 40 * 40; }, 60000))
      << redInTheRowOnScreen() << "\n" << peer.Transcript();
  EXPECT_EQ(cardCentre(), red);

  uint32_t sent = 0;
  ASSERT_TRUE(::ComputeFileChecksum(source, sent));
  CContactRecord bert;
  ASSERT_TRUE(kernel.GetContactStore().FindContact("bert", CContactRecord::kKindUser, bert));
  EXPECT_EQ(static_cast<uint32_t>(bert.pictureChecksum), sent);
  EXPECT_EQ(bert.localPictureChecksum, sent);
  const auto fetches = [] {
    const std::vector<std::string> lines = Ng::LogTrace::Testing::CTraceCapture::Lines();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("fetching the picture of bert") != std::string::npos;
    });
  };
  EXPECT_EQ(fetches(), 1) << Ng::LogTrace::Testing::CTraceCapture::All();
  // Opening his row again asks for the picture again: it is the one held.
  list.CollapseItem(list.FindContactItem("bert", 1));
  list.ExpandItem(list.FindContactItem("bert", 1), false, true);
  EXPECT_EQ(fetches(), 1);

  Ui::UiTest::WritePng(window->TopWidget(), "main-window-contact-picture");
  Ui::UiTest::WritePng(card->TopWidget(), "main-window-profile-picture");
  EXPECT_EQ(peer.Quit(), 0) << peer.Transcript();
}

// "Message History..." of a contact's menu shows that contact's chat
// history in the history viewer.
TEST_F(MainWindowOnTheService, AContactsMessageHistoryOpensFromItsMenu) {
  LogOn();
  ASSERT_TRUE(window->RunCommand(Tab::kContacts));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Listed("bert", 1); }, 30000));
  Views::CChatHistoryWriter writer;
  writer.SetEnabled(true);
  int32_t conversation = -1;
  ASSERT_TRUE(writer.Write(conversation, window->Controller().OwnContact().userName, "bert", "Me", "Bert",
                           "see you <tomorrow>"));
  Contacts::CChildDlgContacts& pane = *window->Panes().ContactsPane();
  Contacts::CContactListModel& list = pane.List().Model();
  list.SelectItem(list.FindContactItem("bert", 1), true);
  std::unique_ptr<Ui::CMenu> menu = pane.BuildContextMenu();
  ASSERT_NE(menu, nullptr);
  menu->SetOwner(pane.GetId());
  ASSERT_TRUE(menu->Choose(Contacts::ContactMenu::kMessageHistory));
  QWidget* viewer = nullptr;
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && top->windowTitle() == QStringLiteral("Message history for bert")) viewer = top;
    }
    return viewer != nullptr;
  }, 30000));
  const QString shown = viewer->findChild<QTextBrowser*>()->toPlainText();
  EXPECT_TRUE(shown.contains(QStringLiteral("see you <tomorrow>"))) << shown.toStdString();
  viewer->close();
}

TEST_F(MainWindowOnTheService, TrayMenuIsTrimmedAndNamesTheProgram) {
  LogOn();
  // "Away" from the menu: the engine's status change comes back and the
  // menus mark it.
  ASSERT_TRUE(window->RunCommand(32822));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return window->Controller().GetOwnStatus() == 4; }, 30000));
  std::unique_ptr<Ui::CMenu> tray = window->MakeTrayMenu();
  ASSERT_NE(tray, nullptr);
  const std::vector<std::string> texts = ItemTexts(*tray);
  EXPECT_EQ(texts.front(), "Show " + Engine::GetProductName());
  EXPECT_EQ(tray->GetDefaultItem(), 32775);
  std::vector<int> commands;
  CollectCommands(*tray, commands);
  for (int gone : {32771, 32773, 32776, 32790, 33226, 32789, 33225}) {
    EXPECT_EQ(std::count(commands.begin(), commands.end(), gone), 0) << gone;
  }
  for (int kept : {32775, 33198, 32819, 32809, 32772}) {
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kept), 1) << kept;
  }
  // Logged on: the status items say so.
  EXPECT_TRUE(tray->IsItemChecked(32822));
  EXPECT_FALSE(tray->IsItemChecked(32819));
  EXPECT_TRUE(tray->IsItemEnabled(32824));
  EXPECT_FALSE(tray->IsItemEnabled(32827));

  tray->Popup(Ui::SPoint{40, 40}, window->GetId());
  Ui::UiTest::ProcessEvents();
  Ui::UiTest::WritePng(tray->Qt(), PictureName("main-window-tray-menu"));
  tray->Close();

  // The status bar's menu offers the statuses.
  std::unique_ptr<Ui::CMenu> status = window->MakeStatusMenu();
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->GetItemId(0), 32819);
  EXPECT_TRUE(status->IsItemEnabled(32821));
}

// The texts of a menu's items and its sub-menus' (separators have none).
void CollectMenuTexts(const Ui::CMenu& menu, std::vector<std::string>& texts) {
  for (int position = 0; position < menu.GetItemCount(); ++position) {
    if (menu.GetItemId(position) == 0) continue;
    texts.push_back(menu.GetItemText(position));
    if (menu.GetItemId(position) == -1) CollectMenuTexts(*menu.GetSubMenu(position), texts);
  }
}

// Does `shown` come out of the printf format `listed`: its other
// characters in order, each conversion standing for any text?
bool PrintedBy(std::string_view listed, std::string_view shown) {
  if (listed.empty()) return shown.empty();
  if (listed[0] != '%' || (listed.size() > 1 && listed[1] == '%')) {
    const size_t width = listed[0] == '%' ? 2 : 1;
    return !shown.empty() && shown[0] == listed[0] && PrintedBy(listed.substr(width), shown.substr(1));
  }
  size_t end = 1;
  while (end < listed.size() && std::string_view("-+ #0123456789.*hlLqjzt").find(listed[end]) != std::string_view::npos) {
    ++end;
  }
  if (end == listed.size()) return false;
  for (size_t taken = 0; taken <= shown.size(); ++taken) {
    if (PrintedBy(listed.substr(end + 1), shown.substr(taken))) return true;
  }
  return false;
}

// The language editor lists every text the logged-on window shows in its
// menus and the windows of its panes, as it stands or as the format that
// printed it: a language file can translate all of them.
TEST_F(MainWindowOnTheService, TheLanguageEditorListsEveryTextTheWindowShows) {
  LogOn();
  std::vector<std::string> shown;
  CollectMenuTexts(*window->GetMenu(), shown);
  for (const auto& menu : {window->MakeTrayMenu(), window->MakeStatusMenu(), window->MakeContextMenu()}) {
    ASSERT_NE(menu, nullptr);
    CollectMenuTexts(*menu, shown);
  }
  for (int tab : {Tab::kStart, Tab::kContacts, Tab::kDialpad, Tab::kDirectCall, Tab::kSms, Tab::kHistory}) {
    ASSERT_TRUE(window->RunCommand(tab)) << tab;
    Ui::UiTest::ProcessEvents();
    for (QWidget* child : window->TopWidget()->findChildren<QWidget*>()) {
      // What the user types or picks is the user's, not the program's.
      if (!child->isVisible() || qobject_cast<QLineEdit*>(child) != nullptr ||
          qobject_cast<QComboBox*>(child) != nullptr || qobject_cast<QAbstractScrollArea*>(child) != nullptr) {
        continue;
      }
      const Ui::WindowId id = Ui::IdOf(child);
      if (id != Ui::kNoWindow) shown.push_back(Ui::GetWindowTextOf(id));
    }
  }
  ASSERT_TRUE(window->RunCommand(32828));
  ASSERT_NE(window->LanguageEditor(), nullptr);
  const Ui::CTranslateModel& editor = window->LanguageEditor()->Model();
  // The editor's rows stand for every text equal to them but for the case
  // of letters, as the language files do.
  std::set<std::string> listed;
  for (const Ui::CTranslateModel::SRow& row : editor.Rows()) listed.insert(Platform::ToLowerAscii(row.source));
  ASSERT_GT(listed.size(), 500u);
  // What the resources mark with '#' the language files leave alone.
  std::set<std::string> untranslated;
  Ui::CResources resources;
  ASSERT_TRUE(resources.Load());
  for (const std::string& text : resources.Texts()) {
    if (text.size() > 1 && text[0] == '#') untranslated.insert(text.substr(1));
  }
  std::set<std::string> missing;
  for (const std::string& text : shown) {
    // The product's and the account's names, numbers and amounts are no
    // texts to translate; nor is the call-quality indicator's window name,
    // which it does not show.
    std::string words = text;
    for (const std::string& name : {Engine::GetProductName(), std::string("anna")}) {
      for (size_t at; !name.empty() && (at = words.find(name)) != std::string::npos;) words.erase(at, name.size());
    }
    if (std::none_of(words.begin(), words.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }) ||
        text == "QualityCtrl" || untranslated.count(text) != 0 || listed.count(Platform::ToLowerAscii(text)) != 0) {
      continue;
    }
    if (std::none_of(listed.begin(), listed.end(), [&](const std::string& l) {
          return l.find('%') != std::string::npos && PrintedBy(l, Platform::ToLowerAscii(text));
        })) {
      missing.insert(text);
    }
  }
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
  ASSERT_TRUE(window->RunCommand(32828));
}

TEST_F(MainWindowOnTheService, EveryMenuCommandReachesItsHandler) {
  // The language file's chooser is cancelled.
  Ui::SetFileDialogHandler([](const Ui::SFileDialogRequest&, std::string&) { return false; });
  std::vector<int> commands;
  CollectCommands(*window->GetMenu(), commands);
  std::unique_ptr<Ui::CMenu> popups[] = {window->MakeTrayMenu(), window->MakeStatusMenu(), window->MakeContextMenu()};
  for (const auto& menu : popups) {
    ASSERT_NE(menu, nullptr);
    CollectCommands(*menu, commands);
  }
  // The developers' items and the mail client's import are gone from the bar.
  for (int gone : {33181, 32928, 32929, 32965, 33210, 33211, 33194, 32959}) {
    EXPECT_EQ(std::count(commands.begin(), commands.end(), gone), 0) << gone;
  }
  std::set<int> unique(commands.begin(), commands.end());
  // These end or sign the client out; they come last.
  for (int last : {32826, 33225, 32772}) unique.erase(last);
  for (int id : unique) {
    EXPECT_TRUE(window->RunCommand(id)) << id;
  }
  for (int last : {32826, 33225, 32772}) EXPECT_TRUE(window->RunCommand(last)) << last;
  // Restart is in no menu the user sees; its command still works.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), 32776), 0);
  EXPECT_TRUE(window->RunCommand(32776));
  EXPECT_EQ(aboutShown, 1);
  EXPECT_EQ(bandwidthTests, 1);
  EXPECT_EQ(restarts, 1);
  // "Options..." opens the options on the page shown last.
  EXPECT_FALSE(optionsPages.empty());
  EXPECT_EQ(std::count(optionsPages.begin(), optionsPages.end(), -1), static_cast<long>(optionsPages.size()));
  // File > Logon opens the logon dialog on the existing account, "Register
  // New User..." on a new one.
  std::sort(logonPages.begin(), logonPages.end());
  EXPECT_EQ(logonPages, (std::vector<int>{0, 1})) << ::testing::PrintToString(logonPages);
  // Help > "Getting Started..." runs the wizard, not as the first start.
  EXPECT_EQ(wizardModes, (std::vector<bool>{false}));
  // The Help menu's five pages and the account page.
  EXPECT_EQ(opened.size(), 6u) << ::testing::PrintToString(opened);
  // Exit asked first, and Cancel kept the client.
  EXPECT_EQ(window->Controller().ExitStep(), -1);
  // Five commands of the logged-on user (the verification prompt once its
  // message came), and the contacts' backup and restore.
  ASSERT_TRUE(Ui::UiTest::WaitFor([] { return Ui::PendingAppMessages() == 0; }, 30000));
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "The client is not logged on"), 7)
      << ::testing::PrintToString(boxes);
  // The buttons reach theirs too.
  const size_t optionsBefore = optionsPages.size();
  for (int button : {1001, 1002, 1003, 1004, 1029, 1030, 1042, 1043, 1047, 1099, 1021, 1022}) {
    EXPECT_TRUE(window->RunCommand(button)) << button;
  }
  // The Settings button opens them as well.
  EXPECT_EQ(optionsPages.size(), optionsBefore + 1);
  // The live-update button opens the live update for the user (not automatic, reason 2).
  EXPECT_NE(std::count(liveUpdates.begin(), liveUpdates.end(), std::pair<bool, int32_t>{false, 2}), 0)
      << liveUpdates.size();
  EXPECT_TRUE(window->IsSpeakerphone());
  Ui::SetFileDialogHandler({});
}

// The commands that open something of their own, each seen where it opens:
// the language editor, the language file's chooser, the skin dialog, the
// history's question; and what the menus show the logged-on user.
TEST_F(MainWindowOnTheService, EachCommandOpensWhatItNames) {
  LogOn();
  std::vector<std::string> filters;
  std::string fileToChoose;
  Ui::SetFileDialogHandler([&](const Ui::SFileDialogRequest& request, std::string& path) {
    filters.push_back(request.filter);
    path = fileToChoose;
    return !fileToChoose.empty();
  });
  std::vector<std::string> modalTitles;
  // Closes the next modal dialog once it shows, noting its title.
  auto closeNextModal = [&] {
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(Ui::UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
      QWidget* modal = QApplication::activeModalWidget();
      modalTitles.push_back(modal->windowTitle().toStdString());
      modal->close();
    });
  };
  // Chosen, then gone before it was read.
  const std::string unreadable = profile.Path() + "/gone.lang";

  struct SCase {
    int command;
    const char* what;
    std::function<void()> before;
    std::function<bool()> reached;
  };
  const SCase cases[] = {
      {32828, "the language editor shows", {},
       [&] { return window->LanguageEditor() != nullptr && window->LanguageEditor()->IsShown(); }},
      {32828, "and goes again", {},
       [&] { return window->LanguageEditor() != nullptr && !window->LanguageEditor()->IsShown(); }},
      {32837, "a language file is asked for", [&] { fileToChoose.clear(); },
       [&] { return filters.size() == 1 && filters.back().find("*.lang") != std::string::npos; }},
      {32837, "a file that cannot be read is refused", [&] { fileToChoose = unreadable; },
       [&] {
         return filters.size() == 2 &&
                std::count(boxes.begin(), boxes.end(), "Sorry, this language file could not be loaded") == 1;
       }},
      {32771, "the skin dialog shows", closeNextModal,
       [&] { return modalTitles == std::vector<std::string>{"Select skin"}; }},
      {32791, "the own-profile dialog shows", closeNextModal,
       [&] { return modalTitles == std::vector<std::string>{"Select skin", "Customize your profile"}; }},
      {32945, "the history's question is asked", {},
       [&] { return std::count(boxes.begin(), boxes.end(), "Are you sure you want to clear the history ?") == 1; }},
      {33108, "the contacts are backed up to the file chosen", [&] { fileToChoose = profile.Path() + "/backup.vcf"; },
       [&] {
         std::string text;
         return filters.back() == "VCard Files (*.vcf)|*.vcf|Voip contacts (*.cbk)|*.cbk||" &&
                Platform::ReadWholeFile(profile.Path() + "/backup.vcf", text) &&
                text.find("\r\nX-VOIP-USERNAME:bert\r\n") != std::string::npos;
       }},
      {33106, "a restore from a file that is gone says why", [&] { fileToChoose = unreadable; },
       [&] {
         return std::count(boxes.begin(), boxes.end(), "Failed opening file, error:No such file or directory") == 1;
       }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) c.before();
    EXPECT_TRUE(window->RunCommand(c.command)) << c.command;
    EXPECT_TRUE(Ui::UiTest::WaitFor(c.reached, 30000)) << c.command << " " << ::testing::PrintToString(boxes);
  }
  Ui::SetFileDialogHandler({});

  // No menu text shows its translation mark.
  std::function<void(const Ui::CMenu&)> noMarks = [&](const Ui::CMenu& menu) {
    for (int position = 0; position < menu.GetItemCount(); ++position) {
      if (menu.GetItemId(position) == -1) noMarks(*menu.GetSubMenu(position));
      EXPECT_NE(menu.GetItemText(position).rfind('#', 0), 0u) << menu.GetItemText(position);
    }
  };
  noMarks(*window->GetMenu());
  // The verification entry stands in the Help menu after the four items of
  // those the resource puts before it that the menu keeps.
  ASSERT_NE(window->GetMenu()->GetSubMenu(4), nullptr);
  EXPECT_EQ(window->GetMenu()->GetSubMenu(4)->GetItemId(4), 33197);
  EXPECT_EQ(window->GetMenu()->GetSubMenu(4)->GetItemText(4), "Received Verification Code...");
  // The context menu leaves signing in and out to the status menu, which
  // offers no sign-in to the logged-on user.
  std::unique_ptr<Ui::CMenu> context = window->MakeContextMenu();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(ItemTexts(*context), (std::vector<std::string>{"Options...", "About", "Exit"}));
  // While skins are edited it offers the skin's commands as well.
  switches.insert("editskin");
  context = window->MakeContextMenu();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(ItemTexts(*context),
            (std::vector<std::string>{"Options...", "About", "Select Skin...", "Reactivate Skin", "-", "Exit"}));
  std::unique_ptr<Ui::CMenu> status = window->MakeStatusMenu();
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->IsItemEnabled(32827));
  EXPECT_FALSE(status->IsItemEnabled(32820));
  EXPECT_TRUE(status->IsItemEnabled(32821));
}

// "Search for a Contact...": the search dialog finds a user on the
// service; "Add selected contact" asks for the request's message, the user
// is added there, and the main window tells the answer.
TEST_F(MainWindowOnTheService, TheSearchDialogFindsAUserAndAddsItOnTheService) {
  LogOn();
  ASSERT_TRUE(window->RunCommand(32785));
  Views::CSearchDlg* search = window->Search().Dialog();
  ASSERT_NE(search, nullptr);
  ASSERT_TRUE(search->IsVisible());
  search->SetItemText(Views::CSearchDlg::kText, "Vos");
  search->OnSearch();
  Views::CSearchResultsDlg& results = search->Results();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return results.GetResultCount() == 1 && !search->IsSearching(); }, 30000));
  EXPECT_EQ(results.Rows().Text(0, 1), "Cleo Vos");
  ASSERT_TRUE(Ui::CListCtrl(results.GetItem(Views::CSearchResultsDlg::kList)).SetSelected(0, true));
  std::string asked;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(Ui::UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
    QWidget* modal = QApplication::activeModalWidget();
    asked = modal->windowTitle().toStdString();
    for (QPushButton* button : modal->findChildren<QPushButton*>()) {
      if (button->text() == "Next >") button->click();
    }
  });
  results.OnAddContact();
  EXPECT_EQ(asked, "Say hello to your new contact(s)");
  const std::string told = "User cleo was successfully added to your contactlist.";
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return std::count(boxes.begin(), boxes.end(), told) == 1; }, 30000))
      << ::testing::PrintToString(boxes);
  const auto accounts = service.Sessions().Accounts();
  EXPECT_TRUE(std::any_of(accounts[0].contacts.begin(), accounts[0].contacts.end(),
                          [](const ConnServer::SServiceContact& c) { return c.userName == "cleo"; }));
  // The menu command again shows the dialog reset.
  EXPECT_TRUE(search->CloseIfOpen());
  ASSERT_TRUE(window->RunCommand(1047));
  EXPECT_TRUE(search->IsVisible());
  EXPECT_EQ(search->GetItemText(Views::CSearchDlg::kText), "");
  EXPECT_EQ(results.GetResultCount(), 0);
}

// Tell-a-friend: after logon the user the profile names as the one who
// invited this user is added (once: the note goes); a search by an e-mail
// address that finds nobody offers the invitation, and Next has the
// service mail it to that address.
TEST_F(MainWindowOnTheService, AnAddressNobodyHasIsInvitedByMailAndTheInvitingUserIsAdded) {
  std::string inviting = "cleo";
  ASSERT_TRUE(Ng::AppRegWrite("TellAFriend", "Username", nullptr, &inviting, nullptr));
  LogOn();
  auto holds = [&](const std::string& name) {
    const auto accounts = service.Sessions().Accounts();
    return std::any_of(accounts[0].contacts.begin(), accounts[0].contacts.end(),
                       [&](const ConnServer::SServiceContact& c) { return c.userName == name; });
  };
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return holds("cleo"); }, 30000));
  EXPECT_EQ(Ng::AppRegGetString("TellAFriend", "Username", ""), "");

  ASSERT_TRUE(window->RunCommand(32785));
  Views::CSearchDlg* search = window->Search().Dialog();
  ASSERT_NE(search, nullptr);
  search->SetItemText(Views::CSearchDlg::kText, "eva@example.org");
  search->OnSearch();
  Views::CImportContactsDlg* invite = nullptr;
  ASSERT_TRUE(Ui::UiTest::WaitFor(
      [&] {
        invite = window->MailImport()->TellAFriendDialog();
        return invite != nullptr && invite->IsVisible();
      },
      30000));
  EXPECT_EQ(invite->GetText(), "Tell-a-Friend");
  EXPECT_EQ(invite->MessagePage().GetItemText(Views::CImportContactsMessageDlg::kUpperNote),
            "The email address eva@example.org could not be found, because the owner is not using voip.");
  Ui::UiTest::WritePng(invite->TopWidget(), "main-window-tell-a-friend");
  invite->OnNext();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !invite->IsVisible(); }, 30000)) << ::testing::PrintToString(boxes);
  const auto mails = service.Sessions().MailRequests();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].userName, "anna");
  EXPECT_EQ(mails[0].to, (std::vector<std::string>{"eva@example.org"}));
  EXPECT_EQ(mails[0].from, "Anna Berg");
  EXPECT_NE(mails[0].body.find("username: anna."), std::string::npos) << mails[0].body;
  EXPECT_NE(mails[0].body.find("<BR>"), std::string::npos) << mails[0].body;
}

// "Add Contact": the dialog adds a telephone contact with two numbers on
// the service and the main window tells the answer; the history names a
// call to the number that had no name; "Search" closes the dialog.
TEST_F(MainWindowOnTheService, TheAddContactButtonAddsAPhoneContactOnTheService) {
  LogOn();
  // The logon's own pass over the history's names (it starts a while after
  // the list is read) is over: only the added contact can name the call.
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !window->Panes().HistoryPane().IsResolving(); }, 60000));
  auto earlier = std::make_unique<CHistoryCall>();
  earlier->number = "31201234500";
  earlier->callType = Engine::kCallPstnOut;
  earlier->endLocation = 2;
  earlier->callStartTime = Platform::Clock().UnixTime();
  window->Panes().History().AddCall(std::move(earlier));
  auto historyName = [&] {
    Ng::CFrameworkLock lock;
    CHistoryList& history = kernel.GetHistoryList();
    uint32_t id = 0;
    return history.GetFirst(id) && history.GetCall(id) != nullptr ? history.GetCall(id)->name : "(none)";
  };
  ASSERT_EQ(historyName(), "");
  ASSERT_TRUE(window->RunCommand(1002));
  Views::CAddContactV4Dlg* dialog = window->AddContactDialog().Dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->IsVisible());
  using Page = Views::CAddContactPagePSTN;
  Page& page = dialog->PhonePage();
  ASSERT_NO_FATAL_FAILURE(AddPhoneContact(page, "Dora", "Dekker", {"+31201234500", "+31201234501"}));
  EXPECT_FALSE(dialog->IsVisible());
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return historyName() == "Dora Dekker"; }, 30000)) << historyName();
  const auto accounts = service.Sessions().Accounts();
  const auto dora = std::find_if(accounts[0].contacts.begin(), accounts[0].contacts.end(),
                                 [](const ConnServer::SServiceContact& c) { return c.userName == "Dora Dekker"; });
  ASSERT_NE(dora, accounts[0].contacts.end());
  EXPECT_EQ(dora->kind, 2);
  EXPECT_EQ(dora->number, "+31201234500");
  // The search dialog and the add-contact dialog take turns.
  ASSERT_TRUE(window->RunCommand(1002));
  EXPECT_TRUE(dialog->IsVisible());
  ASSERT_TRUE(window->RunCommand(32785));
  EXPECT_FALSE(dialog->IsVisible());
  EXPECT_TRUE(window->Search().Dialog()->IsVisible());
  ASSERT_TRUE(window->RunCommand(1002));
  EXPECT_TRUE(dialog->IsVisible());
  EXPECT_FALSE(window->Search().Dialog()->IsVisible());
}

// Other users of the service add Anna while she is logged on: the
// service's request brings "Approval request" with the requester's text;
// Yes approves on the service, lists the contact and both sides hear the
// other's presence; No deletes the request there; the close box sends
// nothing and the request waits for the next logon, as after a log-off
// while the dialog is open.
TEST_F(MainWindowOnTheService, ContactRequestsOfOtherUsersAreApprovedRefusedOrLeftForLater) {
  LogOn();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Listed("bert", 1); }, 30000));
  enum class EAnswer { kYes, kNo, kClose, kLogoff };
  struct SCase {
    const char* requester;
    const char* text;   // the request's own text (empty: none)
    EAnswer answer;
    const char* shown;  // the dialog's message
    bool listed;        // a row in the contact list
    bool held;          // in Anna's contacts on the service
    bool waits;         // still waiting for Anna's answer there
    int approvals;      // the service's approve and delete requests so far
    int deletions;
  };
  const SCase cases[] = {
      {"cleo", "Hello Anna, it is Cleo", EAnswer::kYes, "Hello Anna, it is Cleo", true, true, false, 1, 0},
      {"dirk", "", EAnswer::kNo, "Please allow me to see when you are online.", false, false, false, 1, 1},
      {"erik", "See you", EAnswer::kClose, "See you", false, true, true, 1, 1},
      {"fred", "", EAnswer::kLogoff, "Please allow me to see when you are online.", false, true, true, 1, 1},
  };
  uint64_t clientId = 9000;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.requester);
    ConnServer::CServiceTestClient requester(service.Sessions(), ++clientId, c.requester);
    ASSERT_TRUE(requester.KeyExchange());
    ASSERT_FALSE(requester.Logon("hunter2").empty());
    std::string title, shown;
    bool answered = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || answered) return;
      answered = true;
      title = modal->windowTitle().toStdString();
      for (auto* edit : modal->findChildren<QPlainTextEdit*>()) shown = edit->toPlainText().toStdString();
      if (c.answer == EAnswer::kClose) {
        modal->close();
        return;
      }
      if (c.answer == EAnswer::kLogoff) {
        kernel.Logoff(0, "");
        return;
      }
      for (QPushButton* button : modal->findChildren<QPushButton*>()) {
        if (button->text() == (c.answer == EAnswer::kYes ? "Yes" : "No")) button->click();
      }
    });
    answer.start(10);
    M add;
    add.m_tHeader.messagetype = M::mtAddContact;
    add.SetPresent(M::ieUsernameV1);
    add.m_tUsernameV1.username = "anna";
    add.SetPresent(M::ieContactGroupNrV1);
    if (*c.text != '\0') {
      add.SetPresent(M::ieApprovalTextV1);
      add.m_tApprovalTextV1.Text = c.text;
    }
    const auto added = requester.Send(add);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].m_tUserInfoV2.status, CContactRecord::kStatusWaitingForApproval);
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return answered && QApplication::activeModalWidget() == nullptr; }, 30000));
    answer.stop();
    EXPECT_EQ(title, "Approval request");
    EXPECT_EQ(shown, c.shown);
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
      return service.Sessions().Count(M::mtApproveContact) == c.approvals &&
             service.Sessions().Count(M::mtDeleteContact) == c.deletions;
    }, 30000)) << service.Sessions().Count(M::mtApproveContact) << " " << service.Sessions().Count(M::mtDeleteContact);
    const auto accounts = service.Sessions().Accounts();
    const auto held = std::find_if(accounts[0].contacts.begin(), accounts[0].contacts.end(),
                                   [&](const ConnServer::SServiceContact& k) { return k.userName == c.requester; });
    ASSERT_EQ(held != accounts[0].contacts.end(), c.held);
    if (c.held) {
      EXPECT_EQ(held->requestsApproval, c.waits);
    }
    if (c.listed) {
      // Approved: listed, and online as the service tells once approved.
      ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
        CContactRecord record;
        return Listed(c.requester, 1) &&
               kernel.GetContactStore().FindContact(c.requester, CContactRecord::kKindUser, record) &&
               record.presenceStatus == CContactRecord::kStatusOnline;
      }, 30000));
      // The requester hears Anna's presence with its next exchange.
      M heartbeat;
      heartbeat.m_tHeader.messagetype = M::mtHeartbeat;
      const auto replies = requester.Send(heartbeat);
      EXPECT_TRUE(std::any_of(replies.begin(), replies.end(), [](const M& m) {
        return m.m_tHeader.messagetype == M::mtContactStatusChange && m.m_tUsernameV1.username == "anna" &&
               m.m_tUserstatusV2.status == CContactRecord::kStatusOnline;
      }));
    } else {
      EXPECT_FALSE(Listed(c.requester, 1));
    }
  }
}

// The contacts' SMS commands fill the SMS pane: the SMS icon of a contact
// with one mobile number hands it over at once, with several the number
// chooser asks which; "Send an SMS message..." hands over every selected
// contact's mobile number, a line each. The pane then shows with the
// recipients and an empty text.
TEST_F(MainWindowOnTheService, TheContactsSmsCommandsFillTheSmsPane) {
  LogOn();
  // Telephone contacts with mobile numbers, as the service sends them.
  auto push = [&](const std::string& name, std::vector<std::string> numbers) {
    M m;
    m.m_tHeader.messagetype = M::mtContact;
    m.SetPresent(M::ieResultV1);
    m.m_tResultV1.result = 1;
    m.SetPresent(M::ieUserInfoV2);
    m.m_tUserInfoV2.username = name;
    m.m_tUserInfoV2.displayname = name;
    m.m_tUserInfoV2.type = static_cast<LegacyEnums::EContactType>(CContactRecord::kKindPhone);
    for (size_t i = 0; i < numbers.size(); ++i) {
      m.m_tUserInfoV2.phonenr[i] = numbers[i];
      m.m_tUserInfoV2.phonenrtype[i] = static_cast<LegacyEnums::EPhoneNrType>(CContactRecord::kNumberMobile);
    }
    ASSERT_TRUE(service.Sessions().Push("anna", m));
  };
  push("gina", {"+31611111111", "+31622222222"});
  push("hugo", {"+31633333333"});
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Listed("gina", 2) && Listed("hugo", 2); }, 30000));
  Contacts::CContactCommands* commands = window->Panes().ContactsPane()->Commands();
  ASSERT_NE(commands, nullptr);
  Views::CChildDlgSms* sms = window->Panes().SmsPane();
  ASSERT_NE(sms, nullptr);
  auto recipients = [&] { return sms->GetItemText(Views::Sms::kRecipients); };

  struct SCase {
    const char* what;
    std::function<void()> command;
    const char* choose;  // the number chosen in the chooser (nullptr: none asked)
    const char* recipients;
  };
  const SCase cases[] = {
      {"one mobile number", [&] { commands->OnSmsIcon("hugo", CContactRecord::kKindPhone); }, nullptr,
       "hugo <+31633333333>"},
      {"two: the chooser asks", [&] { commands->OnSmsIcon("gina", CContactRecord::kKindPhone); }, "+31622222222",
       "gina <+31622222222>"},
      {"the selected contacts",
       [&] {
         Contacts::CContactListModel& list = window->Panes().ContactsPane()->List().Model();
         list.SelectItem(list.FindContactItem("gina", 2), true);
         list.SelectItem(list.FindContactItem("hugo", 2), false);
         ASSERT_TRUE(commands->Run(33110));  // "Send an SMS message..."
       },
       nullptr, "gina <+31611111111>\r\nhugo <+31633333333>"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(window->RunCommand(Tab::kContacts));
    sms->SetItemText(Views::Sms::kText, "an earlier text");
    std::string asked;
    std::vector<std::string> offered;
    if (c.choose != nullptr) {
      QTimer::singleShot(0, [&] {
        ASSERT_TRUE(Ui::UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
        QWidget* modal = QApplication::activeModalWidget();
        asked = modal->windowTitle().toStdString();
        for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
          offered.push_back(button->text().toStdString());
          if (button->text() == c.choose) button->click();
        }
        Ui::UiTest::WritePng(modal, "dialog-1079-select-number-for-sms");
        for (QPushButton* button : modal->findChildren<QPushButton*>()) {
          if (button->text() == "OK") button->click();
        }
      });
    }
    c.command();
    if (c.choose != nullptr) {
      EXPECT_EQ(asked, "Select number");
      EXPECT_NE(std::find(offered.begin(), offered.end(), "+31611111111"), offered.end());
    }
    EXPECT_EQ(recipients(), c.recipients);
    EXPECT_EQ(sms->GetItemText(Views::Sms::kText), "");
    EXPECT_TRUE(sms->IsVisible()) << "the Sms tab shows";
  }
  Ui::UiTest::WritePng(window->TopWidget(), "main-window-sms-recipients-from-contacts");

  // Cancelling the chooser hands nothing over.
  sms->SetItemText(Views::Sms::kRecipients, "");
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(Ui::UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
    for (QPushButton* button : QApplication::activeModalWidget()->findChildren<QPushButton*>()) {
      if (button->text() == "Cancel") button->click();
    }
  });
  commands->OnSmsIcon("gina", CContactRecord::kKindPhone);
  EXPECT_EQ(recipients(), "");
}

// "Start Audiowizard...": the wizard starts from the saved devices; what it
// chose on OK becomes the settings, a cancel changes nothing.
TEST_F(MainWindowOnTheService, TheAudioWizardsChoiceBecomesTheSettings) {
  struct SCase {
    int result;
    const char* input;
    const char* output;
    const char* ring;
  } cases[] = {{Ui::kIdOk, "Headset Microphone", "USB Headset", "Speakers"},
               {Ui::kIdCancel, "Microphone", "Speakers", "Speakers"}};
  for (const SCase& c : cases) {
    std::vector<std::string> offered;
    audioWizard = [&](std::string& input, std::string& output, std::string& ring) {
      offered = {input, output, ring};
      input = c.input;
      output = c.output;
      ring = c.ring;
      return c.result;
    };
    const SUserSettings before = window->UserSettingsValues();
    EXPECT_TRUE(window->RunCommand(33187));
    EXPECT_EQ(offered, (std::vector<std::string>{before.input, before.output, before.ring}));
    const SUserSettings& after = window->UserSettingsValues();
    if (c.result == Ui::kIdOk) {
      EXPECT_EQ(after.input, c.input);
      EXPECT_EQ(after.output, c.output);
      EXPECT_EQ(after.ring, c.ring);
    } else {
      EXPECT_EQ(after.input, before.input);
      EXPECT_EQ(after.output, before.output);
      EXPECT_EQ(after.ring, before.ring);
    }
  }
  audioWizard = {};
}

// A contact who is offline and left no number: Call says why nothing rings,
// with its warning sign.
TEST_F(MainWindowOnTheService, CallingAnOfflineContactSaysWhy) {
  LogOn();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Listed("bert", 1); }, 30000));
  std::vector<uint32_t> types;
  Ui::SetMessageBoxHandler([&](const Ui::SMessageBoxRequest& request) {
    boxes.push_back(request.text);
    types.push_back(request.type);
    return Ui::kIdOk;
  });
  window->SetItemText(1096, "bert");
  ASSERT_TRUE(window->RunCommand(1029));
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_EQ(boxes[0],
            "bert is not online and has no valid numbers in his/her profile that can be dialed.\r\nPlease contact "
            "this user later when he/she is online.");
  EXPECT_EQ(types[0] & 0xF0, Ui::kMbIconWarning);
  EXPECT_EQ(window->Panes().ActiveCallsPane()->Model().GetCallCount(), 0);
}

// The active-calls pane's volume bar is the window's second: bound to the
// same output device, it shows what the window's own bar shows (with a
// sound device on the test's machine or without one).
TEST_F(MainWindowOnTheService, TheActiveCallsPanesVolumeBarFollowsTheWindowsOwn) {
  LogOn();
  QWidget* own = Ui::WidgetOf(window->GetItem(1293));
  QWidget* pane = Ui::WidgetOf(window->Panes().ActiveCallsPane()->GetItem(1293));
  ASSERT_NE(own, nullptr);
  ASSERT_NE(pane, nullptr);
  // The speaker button binds both to the device anew.
  ASSERT_TRUE(window->RunCommand(1004));
  EXPECT_EQ(pane->isEnabled(), own->isEnabled());
  EXPECT_EQ(Ui::GetPosOf(window->Panes().ActiveCallsPane()->GetItem(1293)), Ui::GetPosOf(window->GetItem(1293)));
  pane->setEnabled(!own->isEnabled());
  ASSERT_TRUE(window->RunCommand(1004));
  EXPECT_EQ(pane->isEnabled(), own->isEnabled());
}

// The in-place name editor ends when the program loses the desktop's
// activation, as a click elsewhere in the list ends it.
TEST_F(MainWindowOnTheService, LosingTheActivationEndsTheNameEditor) {
  LogOn();
  ASSERT_TRUE(window->RunCommand(Tab::kContacts));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Listed("bert", 1); }, 30000));
  Contacts::CContactListCtrl& list = window->Panes().ContactsPane()->List();
  Contacts::TItem* bert = list.Model().FindContactItem("bert", 1);
  list.Model().SelectItem(bert, true);
  list.BeginEdit();
  ASSERT_TRUE(list.IsEditing());
  Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(list.Model().GetEditingItem(), nullptr);
}

// The dial field's hint fits the field: the user reads all of it, not
// "Type phone number or usernam...".
TEST_F(MainWindowOnTheService, TheDialFieldsHintShowsWhole) {
  LogOn();
  auto* combo = qobject_cast<QComboBox*>(Ui::WidgetOf(window->GetItem(1096)));
  ASSERT_NE(combo, nullptr);
  QLineEdit* edit = combo->lineEdit();
  ASSERT_NE(edit, nullptr);
  edit->clearFocus();
  const QString hint = edit->placeholderText();
  ASSERT_TRUE(hint.contains(QStringLiteral("Type phone number or username..."))) << hint.toStdString();
  // A line edit keeps two pixels clear on either side of its text.
  EXPECT_LE(edit->fontMetrics().horizontalAdvance(hint) + 4, edit->width())
      << "field " << edit->width() << " px for \"" << hint.toStdString() << "\"";
}

// While no call sounds the level meters still show their tracks: a pale
// band on the pane's white, not nothing beside the two small icons.
TEST_F(MainWindowOnTheService, TheSilentLevelMetersShowTheirTracks) {
  LogOn();
  ASSERT_TRUE(window->RunCommand(Tab::kActive));
  Ui::UiTest::ProcessEvents();
  Views::CChildDlgActiveCalls* pane = window->Panes().ActiveCallsPane();
  ASSERT_NE(pane, nullptr);
  for (Ui::CSkinProgressCtrl* meter : {pane->SpeakerMeter(), pane->MicMeter()}) {
    ASSERT_NE(meter, nullptr);
    QWidget* widget = Ui::WidgetOf(meter->GetId());
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    const QImage image = widget->grab().toImage();
    const QColor middle = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_NE(middle, QColor(Qt::white)) << middle.name().toStdString();
  }
  Ui::UiTest::WritePng(window->TopWidget(), "main-window-active-calls-tab");
}

// The selected tab's label is drawn in the window's accent colour, the
// others in the text colour: the selected one reads as chosen, not as
// greyed out.
TEST_F(MainWindowOnTheService, TheSelectedTabsLabelStandsOut) {
  LogOn();
  ASSERT_TRUE(window->RunCommand(Tab::kDialpad));
  // Pixels of the label near the accent colour (its smoothed edges aside).
  auto accentPixels = [&](int tab) {
    QWidget* button = Ui::WidgetOf(window->GetItem(tab));
    EXPECT_NE(button, nullptr) << tab;
    if (button == nullptr) return -1;
    const QImage image = button->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - 92) + std::abs(c.green() - 59) + std::abs(c.blue() - 121) < 60) ++count;
      }
    }
    return count;
  };
  EXPECT_GT(accentPixels(Tab::kDialpad), 10);
  EXPECT_EQ(accentPixels(Tab::kHistory), 0);
  ASSERT_TRUE(window->RunCommand(Tab::kHistory));
  Ui::UiTest::ProcessEvents();
  EXPECT_GT(accentPixels(Tab::kHistory), 10);
  EXPECT_EQ(accentPixels(Tab::kDialpad), 0);
  Ui::UiTest::WritePng(window->TopWidget(), "main-window-history-tab");
}

TEST_F(MainWindowOnTheService, PositionsAreKeptUnderTheWindowsOwnNames) {
  QWidget* top = window->TopWidget();
  const Ui::SSize minimum = window->GetMinTrackSize();
  top->setGeometry(100, 50, minimum.cx + 40, minimum.cy + 30);
  window->SaveWindowPosSize("StartWindowPositions");
  auto value = [](const std::string& name) {
    uint32_t number = 0;
    return Ng::AppRegReadDWORD("WindowPositions", name, number) ? static_cast<int32_t>(number) : -12345;
  };
  // The left edge under "Y", the top edge under "X".
  EXPECT_EQ(value("StartWindowPositionsY"), 100);
  EXPECT_EQ(value("StartWindowPositionsX"), 50);
  EXPECT_EQ(value("StartWindowPositionsWidth"), minimum.cx + 40);
  EXPECT_EQ(value("StartWindowPositionsHeight"), minimum.cy + 30);
  Ui::SSize size;
  ASSERT_TRUE(window->GetWindowPosSize("StartWindowPositions", size));
  EXPECT_EQ(size, (Ui::SSize{minimum.cx + 40, minimum.cy + 30}));
  EXPECT_FALSE(window->GetWindowPosSize("Elsewhere", size));

  // A stored size below the skin's least is raised to it.
  Ng::AppRegWriteInt("WindowPositions", "SmallY", 30);
  Ng::AppRegWriteInt("WindowPositions", "SmallX", 40);
  Ng::AppRegWriteInt("WindowPositions", "SmallWidth", 10);
  Ng::AppRegWriteInt("WindowPositions", "SmallHeight", 10);
  window->RestoreWindowPosSize("Small");
  EXPECT_EQ(top->geometry(), QRect(30, 40, minimum.cx, minimum.cy));
  // Only the place stored: the window moves there and keeps its size.
  Ng::AppRegWriteInt("WindowPositions", "PlaceY", 70);
  Ng::AppRegWriteInt("WindowPositions", "PlaceX", 80);
  window->RestoreWindowPosSize("Place");
  EXPECT_EQ(top->geometry(), QRect(70, 80, minimum.cx, minimum.cy));
  // Nothing stored: centred, the size kept.
  window->RestoreWindowPosSize("Nothing");
  EXPECT_EQ(top->size(), QSize(minimum.cx, minimum.cy));
  EXPECT_NE(top->pos(), QPoint(70, 80));
}

TEST_F(MainWindowOnTheService, ToolTipsGiveTheirTexts) {
  const std::pair<int, const char*> tips[] = {
      {1001, "Change your profile"},
      {1002, "Add a contact to your list"},
      {1003, "Chat"},
      {1004, "Switch to speakerphone"},
      {1029, "Connect"},
      {1030, "Disconnect"},
      {1042, "Modify the settings of the client"},
      {1043, "Check your version and perform an optional LiveUpdate"},
      {1047, "Search for a contact"},
      {1050, "Show the start page"},
      {1051, "Show your contacts"},
      {1052, "Show the dialpad"},
      {1053, "Show the Phone-to-phone page"},
      {1054, "Show the SMS page"},
      {1055, "Show your call list"},
      {1056, "Show all active calls"},
      {1079, "Add credit for your outbound traffic."},
      {1099, "Call via Phone-to-phone"},
      {1294, "Microphone Volume"},
      {1021, ""},
  };
  for (const auto& [id, text] : tips) EXPECT_EQ(window->ToolTipText(id), text) << id;
  // The speaker bar says what it sets, with a sound device or without one.
  const std::string volume = window->ToolTipText(1293);
  EXPECT_NE(volume.find("Volume"), std::string::npos) << volume;
  EXPECT_NE(volume.find(" - "), std::string::npos) << volume;
}

// The calls, with the controller's timers on a clock of the test's.
class MainWindowCalls : public MainWindowOnTheService {
 protected:
  void SetUp() override {
    controllerClock = &clock;
    MainWindowOnTheService::SetUp();
  }
  // "View profile" from the contact's menu in the contacts pane: the card
  // that opens.
  void OpenProfileCard(const char* userName, int32_t kind, QWidget*& card) {
    ASSERT_TRUE(window->RunCommand(Tab::kContacts));
    Contacts::CChildDlgContacts& pane = *window->Panes().ContactsPane();
    Contacts::CContactListModel& list = pane.List().Model();
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return list.FindContactItem(userName, kind) != nullptr; }, 30000));
    list.SelectItem(list.FindContactItem(userName, kind), true);
    std::unique_ptr<Ui::CMenu> menu = pane.BuildContextMenu();
    ASSERT_NE(menu, nullptr);
    menu->SetOwner(pane.GetId());
    ASSERT_TRUE(menu->Choose(Contacts::ContactMenu::kViewProfile));
    card = nullptr;
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle().startsWith("Profile for")) card = top;
      }
      return card != nullptr;
    }, 30000));
  }
  // The call as the user sees it once the call buttons' pause is over
  // (hang-up enabled), as a picture.
  void WriteCallPicture(const char* name) {
    clock.Advance(CMainController::kCallButtonPauseMs);
    QWidget* onHook = Ui::WidgetOf(window->GetItem(1030));
    ASSERT_NE(onHook, nullptr);
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
      window->RunDueTimers();
      return onHook->isEnabled();
    }, 30000));
    Ui::UiTest::WritePng(window->TopWidget(), name);
  }
  // The answer to another program's command, once what the interface
  // posted to the window for it is done.
  static std::string Answer(Control::Testing::CReadingProgram& program, uint32_t id, const std::string& command) {
    EXPECT_TRUE(program.Send(id, command));
    EXPECT_TRUE(Ui::UiTest::WaitFor(
        [&] { return program.AnswerTo(id).has_value() && Ui::PendingAppMessages() == 0; }, 30000))
        << command;
    return program.AnswerTo(id).value_or("(no answer)");
  }
  Platform::CFakeClock clock;
  // The calls' timers, when a test puts them on a clock of its own (they
  // outlive the engine's stop).
  Platform::CFakeClock callClock;
  Calls::Test::CFakeCallTimers callTimers{callClock};
};

// A speed-dial key the user's file kept from an earlier run: the contact's
// row shows it after the logon, and the key dialled from the number field
// calls that contact's number instead of the digits typed.
TEST_F(MainWindowCalls, ASpeedDialKeyFromTheUsersFileCallsItsContact) {
  std::string folder;
  ASSERT_TRUE(GetAppDataFolder(folder));
  ASSERT_TRUE(Platform::WriteFileAtomically(folder + "/SpeedDial_anna.dat", "7=shop;2\r\n"));
  LogOn();
  Contacts::CContactListModel& list = window->Panes().ContactsPane()->List().Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return list.FindContactItem("shop", 2) != nullptr; }, 30000));
  EXPECT_EQ(list.FindContactItem("shop", 2)->data->speedDialText, "7");

  window->SetItemText(1096, "7");
  ASSERT_TRUE(window->RunCommand(1029));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return service.GatewayCall("31201234567").answered; }, 30000));
  EXPECT_TRUE(service.GatewayCall("7").number.empty());
  Views::CActiveCallsModel& rows = window->Panes().ActiveCallsPane()->Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.GetCallCount() == 1; }, 30000));
  const int id = rows.GetCallIdAt(0);
  clock.Advance(CMainController::kCallButtonPauseMs);
  ASSERT_TRUE(window->RunCommand(1030));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !kernel.IsCallInProgress(id); }, 30000));
}

// A telephone contact's number chosen from its context menu in the
// contacts pane is called through the gateway.
TEST_F(MainWindowCalls, AContactsNumberFromItsContextMenuIsCalled) {
  LogOn();
  ASSERT_TRUE(window->RunCommand(Tab::kContacts));
  Contacts::CChildDlgContacts& pane = *window->Panes().ContactsPane();
  Contacts::CContactListModel& list = pane.List().Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return list.FindContactItem("shop", 2) != nullptr; }, 30000));
  list.SelectItem(list.FindContactItem("shop", 2), true);
  std::unique_ptr<Ui::CMenu> menu = pane.BuildContextMenu();
  ASSERT_NE(menu, nullptr);
  menu->SetOwner(pane.GetId());
  ASSERT_TRUE(menu->Choose(Contacts::ContactMenu::kNumber0));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return service.GatewayCall("31201234567").answered; }, 30000));
  Views::CActiveCallsModel& rows = window->Panes().ActiveCallsPane()->Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.GetCallCount() == 1; }, 30000));
  const int id = rows.GetCallIdAt(0);
  clock.Advance(CMainController::kCallButtonPauseMs);
  ASSERT_TRUE(window->RunCommand(1030));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !kernel.IsCallInProgress(id); }, 30000));
}

// "View profile" from a contact's menu shows the profile card; its number
// link calls the number through the gateway.
TEST_F(MainWindowCalls, AContactsProfileCardOpensFromItsMenuAndItsNumberIsCalled) {
  LogOn();
  QWidget* card = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenProfileCard("shop", 2, card));
  EXPECT_EQ(card->windowTitle().toStdString(), "Profile for shop");  // no name parts: the user name
  const Ui::WindowId cardId = Ui::IdOf(card);
  ASSERT_NE(cardId, Ui::kNoWindow);
  const Ui::WindowId link = Ui::GetItemOf(cardId, Views::Profile::kNumberLinks);
  EXPECT_EQ(Ui::GetWindowTextOf(link), "31201234567");
  Ui::SendCommand(cardId, Views::Profile::kNumberLinks, Ui::kNotifyClicked, link);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return service.GatewayCall("31201234567").answered; }, 30000));
  Views::CActiveCallsModel& rows = window->Panes().ActiveCallsPane()->Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.GetCallCount() == 1; }, 30000));
  const int id = rows.GetCallIdAt(0);
  clock.Advance(CMainController::kCallButtonPauseMs);
  ASSERT_TRUE(window->RunCommand(1030));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !kernel.IsCallInProgress(id); }, 30000));
}

// A user's profile card adds the user after the request's message, and the
// main window tells the service's answer.
TEST_F(MainWindowCalls, AProfileCardsAddContactIsAnsweredThroughTheMainWindow) {
  LogOn();
  QWidget* card = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenProfileCard("bert", 1, card));
  const Ui::WindowId cardId = Ui::IdOf(card);
  // The request's message is asked for in a modal dialog: OK there.
  std::string asked;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(Ui::UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
    QWidget* modal = QApplication::activeModalWidget();
    asked = modal->windowTitle().toStdString();
    const Ui::WindowId modalId = Ui::IdOf(modal);
    Ui::SendCommand(modalId, Ui::kIdOk, Ui::kNotifyClicked, Ui::GetItemOf(modalId, Ui::kIdOk));
  });
  Ui::SendCommand(cardId, Views::Profile::kAddContact, Ui::kNotifyClicked,
                  Ui::GetItemOf(cardId, Views::Profile::kAddContact));
  EXPECT_FALSE(asked.empty());
  const std::string told = "User bert was successfully added to your contactlist.";
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return std::count(boxes.begin(), boxes.end(), told) == 1; }, 30000))
      << (boxes.empty() ? std::string("no box") : boxes.back());
}

// The mouse resting on a telephone contact's number asks the service its
// price, which the row's tooltip then shows.
TEST_F(MainWindowCalls, AContactsNumberShowsTheServicesPriceInItsTooltip) {
  ConnServer::CServiceSessions::SScript script = service.Sessions().Script();
  script.chargeTariff = 20000;  // 0.02 a minute
  service.Sessions().SetScript(script);
  LogOn();
  ASSERT_TRUE(window->RunCommand(Tab::kContacts));
  Contacts::CChildDlgContacts& pane = *window->Panes().ContactsPane();
  Contacts::CContactListModel& list = pane.List().Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return list.FindContactItem("shop", 2) != nullptr; }, 30000));
  Contacts::TItem* shop = list.FindContactItem("shop", 2);
  list.ExpandItem(shop, false, true);
  QWidget* widget = Ui::WidgetOf(pane.List().GetId());
  ASSERT_NE(widget, nullptr);
  widget->repaint();
  ASSERT_TRUE(shop->detail != nullptr);
  const Contacts::SListRect number = shop->detail->numbers[0];
  ASSERT_FALSE(number.IsEmpty());
  const Ui::SPoint on{(number.left + number.right) / 2, (number.top + number.bottom) / 2};
  pane.OnListMouseMove(on);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !pane.Hover().PriceText().empty(); }, 30000));
  EXPECT_EQ(service.Sessions().Count(CVoipSignalingMessageV2::mtChargeInfoRequest), 1);
  const std::string text = pane.TooltipTextAt(on);
  EXPECT_EQ(text.rfind("Call shop on this number\n", 0), 0u) << text;  // no name parts: the user name
  EXPECT_NE(text.find("/ Minute"), std::string::npos) << text;
  QToolTip::showText(widget->mapToGlobal(QPoint(on.x, on.y)), QString::fromStdString(text), widget);
  Ui::UiTest::ProcessEvents();
  Ui::UiTest::WritePng(window->TopWidget(), "main-window-contact-price-tooltip");
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->inherits("QTipLabel") && top->isVisible()) Ui::UiTest::WritePng(top, "contact-price-tooltip");
  }
  QToolTip::hideText();
}

TEST_F(MainWindowCalls, ANumberTypedOnTheDialPadIsCalledThroughTheGatewayAndEnds) {
  LogOn();
  ASSERT_TRUE(window->RunCommand(Tab::kDialpad));
  Views::CChildDlgNumpad& pad = *window->Panes().DialPad();
  ASSERT_TRUE(pad.IsVisible());
  for (const char digit : std::string(kNumber)) {
    QWidget* key = Ui::WidgetOf(pad.GetItem(Views::DialPad::kZero + (digit - '0')));
    ASSERT_NE(key, nullptr) << digit;
    QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, key->rect().center());
  }
  Ui::UiTest::ProcessEvents();
  EXPECT_EQ(window->GetItemText(1096), kNumber);

  // Call: the gateway answers, the window turns to the active call.
  ASSERT_TRUE(window->RunCommand(1029));
  Views::CChildDlgActiveCalls& calls = *window->Panes().ActiveCallsPane();
  Views::CActiveCallsModel& rows = calls.Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor(
      [&] { return rows.GetCallCount() == 1 && service.GatewayCall(kNumber).answered; }, 30000));
  const int id = rows.GetCallIdAt(0);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.List().FindRow(id)->line2 == "Connected"; }, 30000))
      << rows.List().FindRow(id)->line2;
  EXPECT_EQ(rows.List().FindRow(id)->title, kNumber);
  EXPECT_EQ(window->Controller().GetCurrentTab(), Tab::kActive);
  EXPECT_TRUE(calls.IsVisible());
  ASSERT_NO_FATAL_FAILURE(WriteCallPicture("main-window-active-call"));

  // Hang up once the call buttons' rest is over: the gateway hears the end.
  clock.Advance(CMainController::kCallButtonPauseMs);
  ASSERT_TRUE(window->RunCommand(1030));
  ASSERT_TRUE(Ui::UiTest::WaitFor(
      [&] { return service.GatewayCall(kNumber).endedByClient && !kernel.IsCallInProgress(id); }, 30000));

  // The call is the history's newest row: the number, an outbound call the
  // user ended; the history tab shows it.
  Views::CChildDlgHistory& history = window->Panes().HistoryPane();
  CHistoryListModel& list = history.Rows();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return list.GetItemCount() == 1; }, 30000));
  const CHistoryListModel::TItem* row = list.GetItem(0);
  EXPECT_EQ(row->line1, kNumber);
  EXPECT_EQ(row->imageIndex, Views::kIconOutbound);
  EXPECT_EQ(row->line3, "You ended the call");
  EXPECT_EQ(row->line2.rfind("Today, ", 0), 0u) << row->line2;
  ASSERT_TRUE(window->RunCommand(Tab::kHistory));
  Ui::UiTest::ProcessEvents();
  Ui::UiTest::WritePng(window->TopWidget(), "main-window-history-after-a-call");

  // Delete on the selected row asks; Yes takes the row and its item away.
  QWidget* listWidget = history.List().Widget();
  ASSERT_NE(listWidget, nullptr);
  QTest::mouseClick(listWidget, Qt::LeftButton, Qt::NoModifier, QPoint(60, 20));
  ASSERT_TRUE(list.GetItem(0)->selected);
  Ui::SetMessageBoxHandler([&](const Ui::SMessageBoxRequest& request) {
    boxes.push_back(request.text);
    return Ui::kIdYes;
  });
  listWidget->setFocus();
  QTest::keyClick(window->TopWidget()->windowHandle(), Qt::Key_Delete);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return list.GetItemCount() == 0; }, 30000));
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "Are you sure you want to delete the selected call?"), 1)
      << ::testing::PrintToString(boxes);
  Ng::CFrameworkLock lock;
  EXPECT_EQ(kernel.GetHistoryList().GetCount(CHistoryList::kCall), 0u);
}

// The program presses the window's keys and tabs, and the call it asks for
// is dialled as the user's own: through the gateway into the active-calls
// pane, heard by the program as it connects, and ended by the program.
TEST_F(MainWindowCalls, AProgramDrivesTheWindowThroughTheControlInterfaceAndCallsThroughIt) {
  LogOn();
  ASSERT_NE(window->Control(), nullptr);
  Control::Testing::CReadingProgram program(window->Control()->Api().GetSocketPath());
  ASSERT_TRUE(program.Connected());
  const auto answer = [&](uint32_t id, const std::string& command) {
    EXPECT_TRUE(program.Send(id, command));
    // What the interface posted to the window before it answered is done
    // once the window's queue is through.
    EXPECT_TRUE(Ui::UiTest::WaitFor(
        [&] { return program.AnswerTo(id).has_value() && Ui::PendingAppMessages() == 0; }, 30000))
        << command;
    return program.AnswerTo(id).value_or("(no answer)");
  };
  EXPECT_EQ(answer(1, "VoipAPIDiscover"), "VoipAPIAttach 0");
  // The presence the user chooses in the window is heard.
  ASSERT_TRUE(window->RunCommand(32822));
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return program.Saw("USERSTATUS AWAY"); }, 30000));

  // The tab opens a moment later, as the window's timer has it.
  EXPECT_EQ(answer(2, "OPEN DIALPAD"), "OPEN DIALPAD");
  clock.Advance(WindowTimer::kControlCommandMs);
  window->RunDueTimers();
  EXPECT_EQ(window->Controller().GetCurrentTab(), Tab::kDialpad);
  EXPECT_EQ(answer(3, "GET ACTIVETAB"), "GET ACTIVETAB DIALPAD");
  const std::string number = kNumber;
  uint32_t id = 10;
  for (const char digit : number) EXPECT_EQ(answer(id++, std::string("BTN_PRESSED ") + digit), std::string("BTN_PRESSED ") + digit);
  EXPECT_EQ(window->GetItemText(1096), number);
  EXPECT_EQ(answer(id++, "GET DIALTEXT"), "DIALTEXT " + number);

  const std::string routing = answer(40, "CALL " + number);
  const std::optional<unsigned> routed = Control::Testing::RoutedCallId(routing);
  ASSERT_TRUE(routed) << routing;
  const unsigned callId = *routed;
  const std::string call = "CALL " + std::to_string(callId);
  Views::CActiveCallsModel& rows = window->Panes().ActiveCallsPane()->Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.GetCallCount() == 1 && service.GatewayCall(number).answered; },
                                  30000));
  ASSERT_EQ(rows.GetCallIdAt(0), static_cast<int>(callId));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.List().FindRow(static_cast<int>(callId))->line2 == "Connected"; },
                                  30000));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return program.Saw(call + " STATUS INPROGRESS"); }, 30000));
  EXPECT_EQ(window->Controller().GetCurrentTab(), Tab::kActive);
  ASSERT_NO_FATAL_FAILURE(WriteCallPicture("main-window-control-call"));

  EXPECT_TRUE(program.Send(41, "SET " + call + " STATUS FINISHED"));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
    return service.GatewayCall(number).endedByClient && program.Saw(call + " STATUS FINISHED");
  }, 30000));
}

// A logged-on window left alone sleeps: once what the logon started has
// settled, none of the timers that only follow changes runs (call buttons,
// size button, quality indicator, credit layout, the sound devices' watch,
// the call meters); what the user then does brings the buttons up to date
// at once, with the controller's clock standing still.
TEST_F(MainWindowCalls, ALoggedOnWindowLeftAloneRunsNoPollingTimers) {
  LogOn();
  CMainTimers& timers = window->Controller().Timers();
  for (int second = 0; second < 10; ++second) {
    clock.Advance(1000);
    window->RunDueTimers();
    Ui::UiTest::ProcessEvents();
  }
  for (const uint32_t id : {WindowTimer::kCallButtons, WindowTimer::kSizeButton, WindowTimer::kQuality,
                            WindowTimer::kCreditLayout, CMainDevices::kWatchTimer}) {
    EXPECT_FALSE(timers.IsRunning(id)) << id;
  }
  Views::CActiveCallsModel& rows = window->Panes().ActiveCallsPane()->Model();
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return !rows.MetersRunning(); }, 30000));

  QWidget* offHook = Ui::WidgetOf(window->GetItem(1029));
  ASSERT_NE(offHook, nullptr);
  EXPECT_FALSE(offHook->isEnabled()) << "nothing to call";
  if (QWidget* focus = QApplication::focusWidget(); focus != nullptr) focus->clearFocus();
  QTest::keyClick(window->TopWidget()->windowHandle(), Qt::Key_5);
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] {
    window->RunDueTimers();
    return offHook->isEnabled();
  }, 30000));
  EXPECT_FALSE(timers.IsRunning(WindowTimer::kCallButtons));
}

// The keyboard instead of the pad: digits typed anywhere in the window but a
// text field go into the dial field, Enter calls, the digits typed during
// the call reach the gateway as its tones, Escape hangs up.
TEST_F(MainWindowCalls, KeysTypedInTheWindowDialSendTonesIntoTheCallAndHangUp) {
  LogOn();
  QWidget* top = window->TopWidget();
  if (QWidget* focus = QApplication::focusWidget(); focus != nullptr) focus->clearFocus();
  ASSERT_NE(top->windowHandle(), nullptr);
  // As the desktop delivers them: to the window, which hands them on.
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_EQ(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr) << "the keys go to a text field";
    QTest::keyClick(top->windowHandle(), key, modifiers);
  };
  for (const char digit : std::string(kNumber)) press(static_cast<Qt::Key>(Qt::Key_0 + (digit - '0')));
  press(Qt::Key_A);  // a letter is left alone
  const std::string number = kNumber;
  press(Qt::Key_Backspace);
  Ui::UiTest::ProcessEvents();
  ASSERT_EQ(window->GetItemText(1096), number.substr(0, number.size() - 1));
  press(static_cast<Qt::Key>(Qt::Key_0 + (number.back() - '0')));
  Ui::UiTest::ProcessEvents();
  ASSERT_EQ(window->GetItemText(1096), number);

  press(Qt::Key_Return);
  Views::CActiveCallsModel& rows = window->Panes().ActiveCallsPane()->Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.GetCallCount() == 1 && service.GatewayCall(number).answered; }, 30000));
  const int id = rows.GetCallIdAt(0);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.List().FindRow(id)->line2 == "Connected"; }, 30000));

  press(Qt::Key_5);
  press(Qt::Key_NumberSign);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
    const auto call = service.GatewayCall(number);
    return call.dtmfSignalled == "5#" || call.dtmfInBand == "5#";
  }, 30000)) << "signalled \"" << service.GatewayCall(number).dtmfSignalled << "\", in band \""
             << service.GatewayCall(number).dtmfInBand << "\"";

  // Escape presses the on-hook button only once it is enabled again.
  clock.Advance(CMainController::kCallButtonPauseMs);
  QWidget* onHook = Ui::WidgetOf(window->GetItem(1030));
  ASSERT_NE(onHook, nullptr);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
    window->RunDueTimers();
    return onHook->isEnabled();
  }, 30000));
  // (Well before the 15 s after which the call would end without it.)
  press(Qt::Key_Escape);
  ASSERT_TRUE(Ui::UiTest::WaitFor(
      [&] { return service.GatewayCall(number).endedByClient && !kernel.IsCallInProgress(id); }, 8000));
}

// The user clicks into the dial field, types the number there and presses
// Enter: the field's combo (or its edit) holds the keyboard, and Enter dials
// all the same.
TEST_F(MainWindowCalls, EnterDialsAfterAClickIntoTheDialField) {
  LogOn();
  auto* combo = qobject_cast<QComboBox*>(Ui::WidgetOf(window->GetItem(1096)));
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(combo->lineEdit(), nullptr);
  QWidget* top = window->TopWidget();
  top->activateWindow();
  QTest::mouseClick(combo->lineEdit(), Qt::LeftButton, Qt::NoModifier, combo->lineEdit()->rect().center());
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
    QWidget* focus = QApplication::focusWidget();
    return focus == combo || combo->isAncestorOf(focus);
  }, 30000)) << "the click left the keyboard elsewhere";
  const std::string number = kNumber;
  for (const char digit : number) {
    QTest::keyClick(top->windowHandle(), static_cast<Qt::Key>(Qt::Key_0 + (digit - '0')));
  }
  Ui::UiTest::ProcessEvents();
  ASSERT_EQ(window->GetItemText(1096), number);

  QTest::keyClick(top->windowHandle(), Qt::Key_Return);
  Views::CActiveCallsModel& rows = window->Panes().ActiveCallsPane()->Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.GetCallCount() == 1 && service.GatewayCall(number).answered; },
                                  30000));
  const int id = rows.GetCallIdAt(0);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.List().FindRow(id)->line2 == "Connected"; }, 30000));
}

// View > "Dashboard..." opens one dashboard, checked while it is open; it
// shows the connected call's figures, and none without a call.
TEST_F(MainWindowCalls, TheDashboardShowsTheConnectedCallsFigures) {
  using namespace Views::Dashboard;
  LogOn();
  Ui::CMenu view;
  view.AppendItem(32816, "Dashboard...");
  window->UpdateMenu(view);
  EXPECT_FALSE(view.IsItemChecked(32816));
  ASSERT_TRUE(window->RunCommand(32816));
  Views::CDashboard* dashboard = window->Dashboard();
  ASSERT_NE(dashboard, nullptr);
  ASSERT_TRUE(dashboard->HasWindow());
  window->UpdateMenu(view);
  EXPECT_TRUE(view.IsItemChecked(32816));
  ASSERT_TRUE(window->RunCommand(32816));
  EXPECT_EQ(window->Dashboard(), dashboard) << "a second command shows the same window";

  Views::CDashboardExpert& expert = dashboard->ExpertPage();
  dashboard->FireTimer(kDialTimer);
  EXPECT_EQ(dashboard->StandardPage().Dial().GetText(), kNoValue);
  ASSERT_TRUE(window->Controller().Dial1(2, kNumber));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.FindConnectedCall() >= 0; }, 30000));
  // The figures are the call's voice engine's (here the test's own).
  dashboard->FireTimer(kDialTimer);
  EXPECT_FALSE(expert.GetItemText(kDeviceFrequency).empty());
  EXPECT_NE(dashboard->StandardPage().Dial().GetText(), kNoValue);
  EXPECT_NE(expert.Dial(kRateDial).GetText(), kNoValue);

  EXPECT_TRUE(window->Controller().Hangup("Onhook button pressed", 1));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.FindConnectedCall() < 0; }, 30000));
  dashboard->FireTimer(kDialTimer);
  EXPECT_EQ(expert.Dial(kRateDial).GetText(), kNoValue);
  dashboard->TopWidget()->close();
  Ui::UiTest::ProcessEvents();
  window->UpdateMenu(view);
  EXPECT_FALSE(view.IsItemChecked(32816));
}

// Another program's status words go through the window's status menu: a
// chosen status stops the idle timer (which would bring "online" back at
// once), online starts it again, and signing out asks first while a call
// runs.
TEST_F(MainWindowCalls, AProgramsStatusWordsGoThroughTheStatusMenu) {
  LogOn();
  Control::Testing::CReadingProgram program(window->Control()->Api().GetSocketPath());
  ASSERT_TRUE(program.Connected());
  uint32_t id = 1;
  const auto answer = [&](const std::string& command) { return Answer(program, id++, command); };
  CMainTimers& timers = window->Controller().Timers();
  ASSERT_TRUE(timers.IsRunning(WindowTimer::kAutoAway));
  EXPECT_EQ(answer("SET USERSTATUS AWAY"), "USERSTATUS AWAY");
  EXPECT_FALSE(timers.IsRunning(WindowTimer::kAutoAway));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return window->Controller().GetOwnStatus() == 4; }, 30000));
  EXPECT_EQ(answer("SET USERSTATUS ONLINE"), "USERSTATUS ONLINE");
  EXPECT_TRUE(timers.IsRunning(WindowTimer::kAutoAway));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return window->Controller().GetOwnStatus() == 3; }, 30000));

  ASSERT_TRUE(program.Send(id++, std::string("CALL ") + kNumber));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.FindConnectedCall() >= 0; }, 30000));
  boxes.clear();
  // The question is answered Cancel: the user stays logged on.
  EXPECT_EQ(answer("SET USERSTATUS OFFLINE"), "USERSTATUS OFFLINE");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("There are 1 calls in progress, logging off will end them.", 0), 0u) << boxes[0];
  EXPECT_TRUE(kernel.IsLoggedOn());
}

// What the user picks in the contact list reaches attached programs: the
// number a contact is dialled with, and a group opened or closed.
TEST_F(MainWindowCalls, TheContactListsChoicesReachAttachedPrograms) {
  LogOn();
  Control::Testing::CReadingProgram program(window->Control()->Api().GetSocketPath());
  ASSERT_TRUE(program.Connected());
  ASSERT_TRUE(program.Send(1, "VoipAPIDiscover"));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return program.AnswerTo(1).has_value(); }, 30000));
  ASSERT_TRUE(window->RunCommand(Tab::kContacts));
  auto& list = window->Panes().ContactsPane()->List().Model();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return list.FindContactItem("shop", 2) != nullptr && list.FindGroup(1); },
                                  30000));
  list.SelectItem(list.FindContactItem("shop", 2), true);
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return program.Saw("DIALTEXT 31201234567"); }, 30000));
  list.SelectItem(list.FindGroup(1), true);
  EXPECT_TRUE(Ui::UiTest::WaitFor(
      [&] { return program.Saw("GROUP 1 OPENED") || program.Saw("GROUP 1 CLOSED"); }, 30000));
}

// A direct call another program asks for goes from the own number it set
// (stored for the direct-call pane a moment later), to the number it set:
// no question about the own number comes up.
TEST_F(MainWindowCalls, ADirectCallGoesFromTheNumbersAProgramSet) {
  LogOn();
  Control::Testing::CReadingProgram program(window->Control()->Api().GetSocketPath());
  ASSERT_TRUE(program.Connected());
  EXPECT_EQ(Answer(program, 1, "SET DIRECTCALL_TO 4930123456"), "SET DIRECTCALL TO 4930123456");
  EXPECT_EQ(Answer(program, 2, "SET DIRECTCALL_FROM 31201234567"), "SET DIRECTCALL FROM 31201234567");
  const std::string routing = Answer(program, 3, "DIRECTCALL");
  EXPECT_TRUE(Control::Testing::RoutedCallId(routing, "DIRECTCALL")) << routing;
  clock.Advance(WindowTimer::kControlCommandMs);
  window->RunDueTimers();
  EXPECT_EQ(window->Controller().GetClick2CallNumber(), "31201234567");
}

// A direct call with no own number stored asks for it first; the number
// given is kept for the next one. Cancel starts nothing and keeps nothing.
TEST_F(MainWindowCalls, ADirectCallAsksForTheOwnNumberFirst) {
  LogOn();
  ASSERT_TRUE(window->RunCommand(Tab::kDirectCall));
  ASSERT_EQ(window->Controller().GetClick2CallNumber(), "");
  struct SCase {
    const char* what;
    const char* typed;
    Qt::Key key;
    const char* kept;
  };
  const SCase cases[] = {{"Escape", "31201234567", Qt::Key_Escape, ""},
                         {"a number and OK", "31201234567", Qt::Key_Return, "31201234567"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string title;
    bool asked = false;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(Ui::UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 30000));
      QWidget* modal = QApplication::activeModalWidget();
      asked = true;
      title = modal->windowTitle().toStdString();
      auto* edit = modal->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      QTest::keyClicks(edit, c.typed);
      QTest::keyClick(edit, c.key);
    });
    window->SetItemText(1096, "4930123456");
    window->Controller().OnBnClickedButtonDirectcall();
    EXPECT_TRUE(asked);
    EXPECT_EQ(title, Engine::GetProductName());
    EXPECT_EQ(window->Controller().GetClick2CallNumber(), c.kept);
    // The call button rests a moment after each press.
    clock.Advance(CMainController::kCallButtonPauseMs);
  }
}

// The window's timers reach its parts: the missed-call notice reads the
// count the controller keeps, the voicemail notice shows its text, the
// quality indicator follows the connected call.
TEST_F(MainWindowCalls, TheNoticeAndQualityTimersReachTheirParts) {
  LogOn();
  CMainController& controller = window->Controller();
  const auto expire = [&](uint32_t timer, uint32_t ms) {
    controller.Timers().Set(timer, ms);
    clock.Advance(ms);
    window->RunDueTimers();
  };
  controller.WriteMissedCalls(3);
  expire(WindowTimer::kMissedCall, 5000);
  Ui::CTaskbarWnd& missed = window->Parts().popups.Window(ITrayPopups::kMissedCalls);
  EXPECT_EQ(missed.GetHeading(), "You have 3 missed calls.");
  EXPECT_EQ(missed.GetFooter(),
            "Click the left mouse button to go to your call history or click right to dismiss this message.");
  EXPECT_EQ(controller.ReadMissedCalls(), 3u) << "the count stays until the notice is clicked";

  expire(WindowTimer::kVoicemail, WindowTimer::kVoicemailMs);
  EXPECT_EQ(window->Parts().popups.Window(ITrayPopups::kVoicemail).GetHeading(),
            "You have received a new voicemail message.");

  expire(WindowTimer::kQuality, WindowTimer::kQualityMs);
  EXPECT_EQ(window->StatusBar()->QualityLevel(), 0) << "no call";
  ASSERT_TRUE(controller.Dial1(2, kNumber));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.FindConnectedCall() >= 0; }, 30000));
  expire(WindowTimer::kQuality, WindowTimer::kQualityMs);
  EXPECT_GE(window->StatusBar()->QualityLevel(), 1) << "a connected call";
  EXPECT_TRUE(controller.Hangup("Onhook button pressed", 1));
}

// What another program's CALL starts, by what it names: a call to a user
// of the service for a user name (a contact's only while the contact can
// take one), a telephone call for digits or a telephone contact, nothing
// for a contact with nothing to call; never a telephone call to the digits
// in a name.
TEST_F(MainWindowCalls, AProgramsCallStartsTheKindOfCallItsTargetNames) {
  LogOn();
  Control::Testing::CReadingProgram program(window->Control()->Api().GetSocketPath());
  ASSERT_TRUE(program.Connected());
  uint32_t id = 1;
  const auto answer = [&](const std::string& command) { return Answer(program, id++, command); };
  ASSERT_EQ(answer("VoipAPIDiscover"), "VoipAPIAttach 0");
  const struct {
    const char* name;
    const char* target;
    int32_t bertStatus;
    bool starts;              // a call starts
    bool telephone;           // to a telephone number, else to a user of the service
    const char* destination;  // what it calls
  } cases[] = {
      // (The interface keeps the contacts it fetched while the one named is
      // reachable: the cases that reach bert come last.)
      {"a user contact whose presence is unknown", "bert", CContactRecord::kStatusUnknown, false, false, nullptr},
      {"a user contact offline", "bert", CContactRecord::kStatusOffline, false, false, nullptr},
      {"a user contact appearing offline", "bert", CContactRecord::kStatusAppearOffline, false, false, nullptr},
      {"a name with a digit", "abc1", CContactRecord::kStatusOffline, true, false, "abc1"},
      {"digits", kNumber, CContactRecord::kStatusOffline, true, true, kNumber},
      {"a telephone contact", "shop", CContactRecord::kStatusOffline, true, true, "31201234567"},
      {"a user contact online", "bert", CContactRecord::kStatusOnline, true, false, "bert"},
      {"a user contact away", "bert", CContactRecord::kStatusAway, true, false, "bert"},
      {"a user contact busy", "bert", CContactRecord::kStatusBusy, true, false, "bert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(service.Sessions().PushContactStatus("anna", "bert", c.bertStatus));
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] {
      CContactRecord bert;
      return kernel.GetContactStore().FindContact("bert", CContactRecord::kKindUser, bert) &&
             bert.presenceStatus == c.bertStatus;
    }, 30000));
    // The kind of call that starts, as the call's trace names it.
    Testing::CTraceCapture trace;
    const std::string routing = answer(std::string("CALL ") + c.target);
    if (!c.starts) {
      EXPECT_EQ(routing, "CALL 0 STATUS FAILED");
      EXPECT_FALSE(trace.Contains("CCall::StartOutbound"));
      continue;
    }
    EXPECT_EQ(trace.Contains("CCall::StartOutboundPSTN"), c.telephone);
    EXPECT_EQ(trace.Contains("CCall::StartOutboundP2P"), !c.telephone);
    EXPECT_TRUE(service.GatewayCall("1").number.empty()) << "the digit in a name is no number";
    if (!c.telephone) {
      // This service has no V-Stun server, so the client never learns its
      // NAT type: a call to a user ends as it starts, and the program is
      // told so.
      EXPECT_EQ(routing, "CALL 0 STATUS FAILED");
    } else {
      const std::optional<unsigned> callId = Control::Testing::RoutedCallId(routing);
      ASSERT_TRUE(callId) << routing;
      EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return !service.GatewayCall(c.destination).number.empty(); }, 30000));
      EXPECT_TRUE(program.Send(id++, "SET CALL " + std::to_string(*callId) + " STATUS FINISHED"));
    }
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.GetActiveCalls(nullptr) == 0; }, 30000));
  }
}

// The desktop session ends while the question whether to end both calls
// is open: the exit's logoff ends them, the answer finds the exit begun and
// does nothing more; a number handed over and a call another program asks
// for after that are dropped.
TEST_F(MainWindowCalls, AnExitBegunDuringAQuestionDropsItsAnswerAndTheWorkQueuedAfterIt) {
  LogOn();
  Control::Testing::CReadingProgram program(window->Control()->Api().GetSocketPath());
  ASSERT_TRUE(program.Connected());
  Views::CActiveCallsModel& rows = window->Panes().ActiveCallsPane()->Model();
  const std::string second = "4930123457";
  uint32_t id = 1;
  for (const std::string& number : {std::string(kNumber), second}) {
    const std::string routing = Answer(program, id++, "CALL " + number);
    const std::optional<unsigned> callId = Control::Testing::RoutedCallId(routing);
    ASSERT_TRUE(callId) << routing;
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return service.GatewayCall(number).answered; }, 30000));
    // The gateway's answer is on its way: the next call may start only once
    // the window has it (one call set-up at a time).
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.IsCallConnectedOrHeld(static_cast<int>(*callId)); }, 30000));
  }
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return rows.GetCallCount() == 2; }, 30000));
  const auto inProgress = [&] {
    int calls = 0;
    for (int i = 0; i < rows.GetCallCount(); ++i) calls += kernel.IsCallInProgress(rows.GetCallIdAt(i)) ? 1 : 0;
    return calls;
  };
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return inProgress() == 2; }, 30000));

  bool asked = false;
  Ui::SetMessageBoxHandler([&](const Ui::SMessageBoxRequest& request) {
    boxes.push_back(request.text);
    if (request.text.rfind("Click OK to end all active calls", 0) != 0) return Ui::kIdCancel;
    asked = true;
    window->SessionEnds();
    return Ui::kIdOk;
  });
  ASSERT_TRUE(window->RunCommand(1030));
  ASSERT_TRUE(asked);
  EXPECT_GE(window->Controller().ExitStep(), 1);
  // The exit's logoff ended the calls inside the question (cause 22), not
  // the hang-up the answer asked for (cause 1).
  for (const std::string& number : {std::string(kNumber), second}) {
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return service.GatewayCall(number).endedByClient; }, 30000)) << number;
    EXPECT_NE(service.GatewayCall(number).clientEndCause, 1u) << number;
  }

  window->HandOverArrived(SHandOver{EHandOver::kNumber, "callto://4930123458", ""});
  EXPECT_TRUE(program.Send(id, "CALL 4930123459"));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return program.AnswerTo(id).has_value(); }, 30000));
  EXPECT_EQ(program.AnswerTo(id).value_or(""), "CALL 0 STATUS FAILED");
  Ui::UiTest::ProcessEvents();
  for (const char* number : {"4930123458", "4930123459"}) {
    EXPECT_TRUE(service.GatewayCall(number).number.empty()) << number;
  }
}

// A notice's texts stand below the picture's title band, and a second line
// goes below however many lines the first took.
TEST_F(MainWindowOnTheService, ANoticesTextsStayBelowItsTitleAndApart) {
  QImage picture;
  ASSERT_TRUE(Ui::GetSkinManager().LoadSkinImage("TaskbarWnd.bmp", nullptr, &picture));
  const std::string first = "No sound device could be opened: calls connect without sound.";
  CMainTrayPopups& popups = window->Parts().popups;
  Ui::CTaskbarWnd& alone = popups.Window(ITrayPopups::kMessage);
  Ui::CTaskbarWnd& both = popups.Window(ITrayPopups::kVoicemail);
  popups.ShowText(ITrayPopups::kMessage, first, "");
  popups.ShowText(ITrayPopups::kVoicemail, first, "microphone \"pulse\": cannot open pulse: Connection refused");
  Ui::UiTest::ProcessEvents();
  const QImage a = alone.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage b = both.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage plain = picture.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(a.size(), plain.size()) << "the popup takes the skin picture's size";
  ASSERT_EQ(b.size(), plain.size());
  const auto sameRow = [](const QImage& x, const QImage& y, int row) {
    for (int col = 0; col < x.width(); ++col) {
      if (x.pixel(col, row) != y.pixel(col, row)) return false;
    }
    return true;
  };
  for (int row = 0; row < 26; ++row) EXPECT_TRUE(sameRow(a, plain, row)) << "text over the title band, row " << row;
  int lastInk = -1;
  for (int row = 0; row < a.height(); ++row) {
    if (!sameRow(a, plain, row)) lastInk = row;
  }
  ASSERT_GT(lastInk, 26);
  for (int row = 0; row <= lastInk; ++row) EXPECT_TRUE(sameRow(a, b, row)) << "the second line over the first, row " << row;
  bool secondDrawn = false;
  for (int row = lastInk + 1; row < b.height(); ++row) secondDrawn = secondDrawn || !sameRow(b, plain, row);
  EXPECT_TRUE(secondDrawn);
  Ui::UiTest::WritePng(both.Widget(), "tray-notice-two-texts");
  popups.CloseAll();
}

// The window's notices near the tray: a click on the missed-calls notice
// (either button) counts the calls as seen and closes it, the left one
// shows the call history; a created popup's button reaches the controller,
// which calls the number it carries; the logon offer's body logs on.
TEST_F(MainWindowCalls, ClicksOnTheNoticesNearTheTrayReachTheWindow) {
  LogOn();
  CMainController& controller = window->Controller();
  CMainTrayPopups& popups = window->Parts().popups;
  struct SCase {
    const char* name;
    Qt::MouseButton button;
    int tab;
  };
  for (const SCase& c : {SCase{"right", Qt::RightButton, Tab::kContacts}, SCase{"left", Qt::LeftButton, Tab::kHistory}}) {
    ASSERT_TRUE(window->RunCommand(Tab::kContacts));
    controller.WriteMissedCalls(2);
    controller.Timers().Set(WindowTimer::kMissedCall, 5000);
    clock.Advance(5000);
    window->RunDueTimers();
    Ui::CTaskbarWnd& missed = popups.Window(ITrayPopups::kMissedCalls);
    ASSERT_TRUE(popups.IsVisible(ITrayPopups::kMissedCalls)) << c.name;
    QTest::mouseClick(missed.Widget(), c.button, {}, QPoint(100, 80));
    EXPECT_FALSE(popups.IsVisible(ITrayPopups::kMissedCalls)) << c.name;
    EXPECT_EQ(controller.ReadMissedCalls(), 0u) << c.name;
    EXPECT_EQ(controller.GetCurrentTab(), c.tab) << c.name;
  }

  ITrayPopups::SPopup popup;
  popup.text = "You missed a call from 030 1234 5675.";
  popup.reportsClicks = true;
  ITrayPopups::SEntry callBack;
  callBack.kind = 3;
  callBack.label = "C";
  callBack.text = "4930123456";
  callBack.image = "TaskBarWnd.Call";
  popup.entries = {callBack};
  popups.CreatePopup(popup);
  Ui::CTaskbarWnd* created = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* shown = dynamic_cast<Ui::CTaskbarWnd*>(Ui::CWindow::FromId(Ui::IdOf(top)));
    if (shown != nullptr && top->isVisible() && shown->GetHeading() == popup.text) created = shown;
  }
  ASSERT_NE(created, nullptr);
  ASSERT_EQ(created->GetButtonCount(), 1);
  Ui::UiTest::WritePng(created->Widget(), "tray-notice-call-back");
  QTest::mouseClick(created->Button(0).Widget(), Qt::LeftButton);
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return service.GatewayCall("4930123456").answered; }, 30000));
  EXPECT_TRUE(controller.Hangup("Onhook button pressed", 1));
  // The window's end takes the created popups still up with it.
  const Ui::WindowId createdId = created->GetId();
  popups.CloseAll();
  EXPECT_FALSE(Ui::IsWindow(createdId));

  Ui::CTaskbarWndV2& offer = popups.LogonWindow();
  controller.OnEngineMessage(Engine::msgDUPLICATE_LOGIN, 0, nullptr);
  ASSERT_TRUE(popups.IsVisible(ITrayPopups::kLogon));
  EXPECT_NE(offer.GetText().find("on another computer"), std::string::npos) << offer.GetText();
  Ui::UiTest::WritePng(offer.Widget(), "tray-notice-logon-offer");
}

TEST_F(MainWindowOnTheService, ThePointerOverTheSkinnedCallButtonAsksThePriceOfADirectCall) {
  // The service prices a direct call: 0.05 to set up, 0.02 a minute on each side.
  service.server.Service().AddHandler(M::mtChargeInfoRequest, [](ConnServer::CServiceSessions::SContext& context) {
    M answer;
    answer.m_tHeader.messagetype = M::mtChargeInfoResponse;
    answer.SetPresent(M::ieResultV1);
    answer.m_tResultV1.result = 1;
    answer.SetPresent(M::ieClickToCallChargeInfoV1);
    answer.m_tClickToCallChargeInfoV1.iASideSetupCharge = 50000;
    answer.m_tClickToCallChargeInfoV1.iASideTariff = 20000;
    answer.m_tClickToCallChargeInfoV1.iBSideTariff = 20000;
    context.reply(answer);
  });
  LogOn();
  ASSERT_TRUE(window->RunCommand(Tab::kDirectCall));
  Views::CChildDlgDirectCall& direct = *window->Panes().DirectCallPane();
  Views::CDirectCallModel& model = direct.Model();
  model.OnOwnNumberEdited("+31201234567");
  model.OnDestinationEdited("+4930123456");
  ASSERT_TRUE(model.State().callEnabled);
  QWidget* call = Ui::WidgetOf(direct.GetItem(Views::DirectCall::kCall));
  ASSERT_NE(dynamic_cast<Ui::CSkinButton2*>(Ui::CWindow::FromId(direct.GetItem(Views::DirectCall::kCall))), nullptr)
      << "the skin's button";
  QTest::mouseMove(call, call->rect().center());
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !model.PriceText().empty(); }, 30000));
  QTest::mouseMove(call, call->rect().center() + QPoint(1, 0));
  EXPECT_EQ(Ui::GetToolTip(direct.GetItem(Views::DirectCall::kCall)),
            FormatCreditAmount(40000) + " / Minute (connection fee: " + FormatCreditAmount(50000) + ")");
}

// The number typed in the dial field: the pointer coming over "Connect"
// asks the service for its price once per changed number, and the button's
// and the field's tool tips show the answer; a name asks nothing.
TEST_F(MainWindowOnTheService, TheDialFieldsNumberShowsItsPriceOverConnect) {
  ConnServer::CServiceSessions::SScript script = service.Sessions().Script();
  script.chargeTariff = 20000;  // 0.02 a minute
  service.Sessions().SetScript(script);
  LogOn();
  auto* combo = qobject_cast<QComboBox*>(Ui::WidgetOf(window->GetItem(1096)));
  ASSERT_TRUE(combo != nullptr && combo->lineEdit() != nullptr);
  QWidget* connect = Ui::WidgetOf(window->GetItem(1029));
  ASSERT_NE(connect, nullptr);
  const auto asked = [&] { return service.Sessions().Count(M::mtChargeInfoRequest); };
  // Types into the field, then rests the pointer on "Connect".
  const auto typeAndHover = [&](const char* text) {
    QTest::mouseMove(combo->lineEdit(), combo->lineEdit()->rect().center());
    QTest::keyClicks(combo->lineEdit(), text);
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return connect->isEnabled(); }, 30000));
    QTest::mouseMove(connect, connect->rect().center());
    Ui::UiTest::ProcessEvents();
  };
  struct SCase {
    const char* typed;
    int64_t setup, tariff;
    int requests;  // asked of the service so far
    std::string tip;
  };
  const SCase cases[] = {
      {"bert", 0, 20000, 0, ""},
      {"\b\b\b\b+4930123456", 0, 20000, 1, FormatCreditAmount(20000) + " / Minute"},
      {"", 0, 20000, 1, FormatCreditAmount(20000) + " / Minute"},  // the same number: not asked again
      {"7", 50000, 0, 2, FormatCreditAmount(50000) + " per call"},
      {"8", 50000, 20000, 3, FormatCreditAmount(20000) + " / Minute (connection fee: " + FormatCreditAmount(50000) + ")"},
      {"9", 0, 0, 4, "This call is FREE!"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.typed);
    script.chargeSetup = c.setup;
    script.chargeTariff = c.tariff;
    service.Sessions().SetScript(script);
    ASSERT_NO_FATAL_FAILURE(typeAndHover(c.typed));
    ASSERT_TRUE(Ui::UiTest::WaitFor(
        [&] { return asked() == c.requests && window->ServiceReplies().TariffText() == c.tip; }, 30000))
        << asked() << " \"" << window->ServiceReplies().TariffText() << "\"";
    if (c.tip.empty()) {
      EXPECT_EQ(window->ToolTipText(1029), "Connect");
    } else {
      EXPECT_EQ(window->ToolTipText(1029), c.tip);
      EXPECT_EQ(window->ToolTipText(1096), c.tip);
    }
  }
}

// "Go to My accountpage": the window asks the service to take a one-time
// token and opens the account page logged on with it (percent-encoded in
// the address); the token is written to no trace line. A refused token
// opens the page as it stands.
TEST_F(MainWindowOnTheService, TheAccountPageOpensThroughAOneTimeToken) {
  enum EAnswer { kTaken, kRefused };
  std::mutex lock;
  std::vector<std::string> tokens;
  EAnswer answer = kTaken;
  service.server.Service().AddHandler(M::mtLogonToMyAccount, [&](ConnServer::CServiceSessions::SContext& context) {
    std::lock_guard guard(lock);
    tokens.push_back(context.message->IsPresent(M::ieGuidV1) ? context.message->m_tGuidV1.Text : "");
    M reply;
    reply.m_tHeader.messagetype = M::mtLogonToMyAccountResponse;
    reply.SetPresent(M::ieGuidV1);
    reply.m_tGuidV1.Text = tokens.back();
    reply.SetPresent(M::ieResultV1);
    reply.m_tResultV1.result = answer == kTaken ? 1 : 0;
    context.reply(reply);
  });
  LogOn();
  Ng::LogTrace::Testing::CTraceCapture trace;
  const std::string page = Engine::GetAutoLogonUrl();
  struct SCase {
    EAnswer answer;
    bool withToken;
  };
  for (const SCase c : {SCase{kTaken, true}, SCase{kRefused, false}, SCase{kTaken, true}}) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    {
      std::lock_guard guard(lock);
      answer = c.answer;
    }
    opened.clear();
    ASSERT_TRUE(window->RunCommand(33198));
    EXPECT_TRUE(window->ServiceReplies().IsAccountPagePending());
    // A second click while the token is asked for asks nothing more.
    ASSERT_TRUE(window->RunCommand(33198));
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !opened.empty(); }, 30000));
    std::string token;
    {
      std::lock_guard guard(lock);
      ASSERT_FALSE(tokens.empty());
      token = tokens.back();
      EXPECT_EQ(std::count(tokens.begin(), tokens.end(), token), 1) << "a token is used once";
    }
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(opened, (std::vector<std::string>{
                          c.withToken ? page + "?username=anna&guid=" + EncodeQueryValue(token) + "&actionid=4" : page}));
    EXPECT_FALSE(window->ServiceReplies().IsAccountPagePending());
    EXPECT_FALSE(trace.Contains(token)) << trace.All();
  }
  std::lock_guard guard(lock);
  EXPECT_EQ(tokens.size(), 3u);
}

TEST_F(MainWindowOnTheService, TheFreeDaysCountDownWhenTheServicesDayEnds) {
  LogOn();
  Views::CChildDlgStart& start = window->Panes().StartPane();
  // The logon's balance has no free days: nothing counts down.
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return start.Account().balanceKnown; }, 30000));
  EXPECT_FALSE(start.HasTimer(Views::CChildDlgStart::kFreeDayTimer));
  // The service's balance at its midday: the first free day ends with its day.
  M balance;
  balance.m_tHeader.messagetype = M::mtBalance;
  balance.SetPresent(M::ieBalanceV4);
  balance.m_tBalanceV4.condition = 'C';
  balance.m_tBalanceV4.balance = -1250000;
  balance.m_tBalanceV4.currency = "EUR";
  balance.SetPresent(M::ieFreeDaysExpirationInfoV1);
  balance.m_tFreeDaysExpirationInfoV1.daysleft = 5;
  balance.SetPresent(M::ieDateTimeV1);
  balance.m_tDateTimeV1.datetime = {2026, 12, 18, 12, 0, 0};
  ASSERT_TRUE(service.Sessions().Push("anna", balance));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return start.Account().freeDaysLeft == 5; }, 30000));
  EXPECT_EQ(start.FreeDayTimerMs(), 43199000u);
  EXPECT_EQ(start.GetItemText(Views::CChildDlgStart::kExpiration),
            "You have 5 freedays left. After this period, normal rates will be applied.");
}

// The skin's banner: the browser control that shows the service's banner
// page, here served by a web server on loopback in the test's process (it
// listens before the window starts).
class MainWindowWithItsBanner : public MainWindowOnTheService {
 protected:
  void BeforeTheWindow() override {
    Ui::RegisterSkinBrowser();
    ::mkdir((site.Path() + "/banner").c_str(), 0700);
    std::ofstream(site.Path() + "/banner/banner.aspx") << "<html><body><b>Call Spain for 1 cent</b></body></html>";
    ASSERT_TRUE(server.Start(site.Path()));
    base = server.BaseUrl();
    Ui::SetSkinClientBaseUrl(base);
  }
  void TearDown() override {
    MainWindowOnTheService::TearDown();
    server.Stop();
    Ui::SetSkinClientBaseUrl("");
    Ui::UnregisterSkinControlClass(Ui::kSkinBrowserClass);
  }
  Platform::CTestTempFolder site;
  TestPeers::CLoopbackWebServer server;
  std::string base;
};

// The logged-on account's banner page shows in the banner; an overlay
// dialog hides it.
TEST_F(MainWindowWithItsBanner, TheBannerShowsTheAccountsPageAndHidesUnderAnOverlay) {
  LogOn();
  auto* banner = dynamic_cast<Ui::CSkinBrowser*>(window->GetSkinControl("banner"));
  ASSERT_NE(banner, nullptr);
  const std::string page = base + "/banner/banner.aspx?username=anna&";
  // The banner is asked for again once the account's balance came; an
  // earlier page may have finished loading before that.
  ASSERT_TRUE(Ui::UiTest::WaitFor(
      [&] {
        const std::string shown = banner->GetAddress();
        return shown.rfind(page, 0) == 0 && shown.find("&balance=-1250000") != std::string::npos &&
               !banner->IsLoading() && banner->IsVisible();
      },
      // A page that did not come is tried again after 30 s.
      75000))
      << banner->GetAddress();
  EXPECT_NE(banner->GetPageText().find("Call Spain for 1 cent"), std::string::npos);
  Ui::UiTest::WritePng(window->TopWidget(), "main-window-banner");
  window->HideBanner();
  EXPECT_FALSE(banner->IsVisible());
}

// The own port the options saved: the engine's peer-to-peer sockets use it
// from the start on, before any options were opened.
class MainWindowWithItsOwnPort : public MainWindowOnTheService {
 protected:
  void BeforeTheWindow() override {
    port = TestPeers::FreeUdpPort(service.address);
    ASSERT_NE(port, 0);
    Ng::AppRegWriteInt("Connection", "UsePortSetting", 1);
    Ng::AppRegWriteInt("Connection", "UseOwnerPort", port);
  }
  uint16_t port = 0;
};

TEST_F(MainWindowWithItsOwnPort, TheSavedOwnPortIsTheEnginesPortFromTheStart) {
  EXPECT_EQ(window->Controller().UserSettings().useOwnerPort, port);
  LogOn();
  uint16_t local = 0;
  EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.GetLocalListeningPort(local) && local == port; }, 30000))
      << "port " << local << " wanted " << port;
}

// The user's own idle minutes, not the defaults, make the window away.
class MainWindowWithItsOwnIdleMinutes : public MainWindowOnTheService {
 protected:
  void BeforeTheWindow() override {
    Ng::AppRegWriteInt("General", "AwayMinutes", 2);
    // Three minutes idle: away after the user's two, not after the default five.
    idle.Set(3 * 60 * 1000);
  }
};

TEST_F(MainWindowWithItsOwnIdleMinutes, TheStoredAwayMinutesMakeTheUserAway) {
  LogOn();
  EXPECT_TRUE(Ui::UiTest::WaitFor(
      [&] { return window->Controller().GetOwnStatus() == CContactRecord::kStatusAway; }, 30000))
      << "status " << window->Controller().GetOwnStatus();
}

// The options sheet opened from "Options...": the own port changed there
// logs off and on again on the new port, forwarding set there reaches the
// service, and the sheet opens again on the page it was left on.
TEST_F(MainWindowOnTheService, OptionsChangeThePortAndTheForwardingOnTheService) {
  LogOn();
  realOptions = true;
  const uint16_t port = TestPeers::FreeUdpPort(service.address);
  ASSERT_NE(port, 0);
  std::vector<std::string> steps;
  // Runs on the sheet once it shows (it is modal: RunCommand returns when it closed).
  auto onTheSheet = [&](std::function<void(Options::COptionsSheetV2&)> work) {
    QTimer::singleShot(0, [&, work] {
      ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return window->OpenOptions() != nullptr; }, 30000));
      Ui::UiTest::ProcessEvents();
      work(*window->OpenOptions());
    });
  };
  onTheSheet([&](Options::COptionsSheetV2& sheet) {
    steps.push_back("page " + std::to_string(sheet.CurrentPage()));
    sheet.SelectPage(Options::kPageConnection);
    Options::COptionsPage& connection = sheet.Page(Options::kPageConnection);
    qobject_cast<QAbstractButton*>(connection.ItemWidget(Options::COptionsPageConnection::kUsePort))->click();
    qobject_cast<QLineEdit*>(connection.ItemWidget(Options::COptionsPageConnection::kPort))
        ->setText(QString::number(port));
    sheet.SelectPage(Options::kPageCallSettings);
    Options::COptionsPage& calls = sheet.Page(Options::kPageCallSettings);
    auto* mode = qobject_cast<QComboBox*>(calls.ItemWidget(Options::COptionsPageCallSettings::kMode));
    mode->setCurrentIndex(1);
    Q_EMIT mode->activated(1);
    qobject_cast<QLineEdit*>(calls.ItemWidget(Options::COptionsPageCallSettings::kNumber))->setText("+3120555");
    Ui::UiTest::ProcessEvents();
    qobject_cast<QAbstractButton*>(sheet.ItemWidget(Ui::kIdOk))->click();
  });
  ASSERT_TRUE(window->RunCommand(32774));
  EXPECT_EQ(steps, std::vector<std::string>{"page 0"});
  EXPECT_EQ(window->Controller().UserSettings().useOwnerPort, port);
  // Off and on again (the logon's checks are the test's), on the new port.
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.GetConnectionState() == Engine::CHECKING_INTERNET; }, 30000))
      << kernel.GetConnectionState();
  engine.AnswerTheChecks();
  uint16_t local = 0;
  ASSERT_TRUE(Ui::UiTest::WaitFor(
      [&] { return kernel.IsLoggedOn() && kernel.GetLocalListeningPort(local) && local == port; }, 30000))
      << kernel.GetConnectionState() << " port " << local << " wanted " << port;
  ASSERT_TRUE(Ui::UiTest::WaitFor(
      [&] {
        for (const ConnServer::SServiceAccount& account : service.Sessions().Accounts()) {
          if (account.userName == "anna") return account.forwardCondition == 1 && account.forwardNumber == "+3120555";
        }
        return false;
      },
      30000));

  // Opened again: on the page it was left on; Cancel changes nothing.
  onTheSheet([&](Options::COptionsSheetV2& sheet) {
    steps.push_back("page " + std::to_string(sheet.CurrentPage()));
    qobject_cast<QAbstractButton*>(sheet.ItemWidget(Ui::kIdCancel))->click();
  });
  ASSERT_TRUE(window->RunCommand(32774));
  EXPECT_EQ(steps, (std::vector<std::string>{"page 0", "page 7"}));
}

// A device chosen in the options goes to the running call at once. The
// call's timers run on a clock of the test's: the fake voice engine sends
// no audio, so the gateway echoes none, and on the process's clock the
// call's silence would end it after 15 s, on a slow run before the options
// were taken.
TEST_F(MainWindowCalls, TheOptionsDevicesMoveARunningCall) {
  LogOn();
  env.timers = &callTimers;
  window->SetItemText(1096, kNumber);
  ASSERT_TRUE(window->RunCommand(1029));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return service.GatewayCall(kNumber).answered; }, 30000));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return kernel.FindConnectedCall() >= 0; }, 30000));
  realOptions = true;
  // A headset unplugged since it was chosen: the list keeps it, marked.
  SUserSettings& values = window->Controller().UserSettings();
  values.speakerPhone = false;
  values.input = "Desk Microphone";
  values.output = "Desk Headset";
  std::string shown;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return window->OpenOptions() != nullptr; }, 30000));
    Options::COptionsSheetV2& sheet = *window->OpenOptions();
    sheet.SelectPage(Options::kPageSoundDevices);
    Ui::UiTest::ProcessEvents();
    auto* output = qobject_cast<QComboBox*>(
        sheet.Page(Options::kPageSoundDevices).ItemWidget(Options::COptionsPageSoundDevices::kOutput));
    shown = output->currentText().toStdString();
    qobject_cast<QAbstractButton*>(sheet.ItemWidget(Ui::kIdOk))->click();
  });
  ASSERT_TRUE(window->RunCommand(32774));
  EXPECT_EQ(shown, "Desk Headset (Not available)");
  EXPECT_EQ(values.output, "Desk Headset");
  auto moved = [&] {
    Ng::CFrameworkLock lock;  // the calls write the log under it
    return std::count(media.begin(), media.end(), "ve devices Desk Microphone Desk Headset") == 1;
  };
  ASSERT_TRUE(Ui::UiTest::WaitFor(moved, 30000)) << ::testing::PrintToString(media);
}

// The SMS tab: a text to a number with the user name as sender goes to the
// service; the service's answer and delivery report reach its history item,
// and the window shows the history.
TEST_F(MainWindowOnTheService, AnSmsFromTheSmsTabReachesTheServiceAndItsDeliveryReportTheHistory) {
  LogOn();
  window->RunCommand(Tab::kSms);
  Ui::UiTest::ProcessEvents();
  Views::CChildDlgSms* sms = window->Panes().SmsPane();
  ASSERT_NE(sms, nullptr);
  ASSERT_TRUE(sms->IsVisible());
  auto* recipients = qobject_cast<QPlainTextEdit*>(sms->ItemWidget(Views::Sms::kRecipients));
  auto* text = qobject_cast<QPlainTextEdit*>(sms->ItemWidget(Views::Sms::kText));
  ASSERT_TRUE(recipients != nullptr && text != nullptr);
  recipients->setPlainText(QStringLiteral("Bert <+49 30 1234567>"));
  text->setPlainText(QStringLiteral("See you at eight"));
  sms->Model().OnCallerIdEdited("anna");
  Ui::UiTest::ProcessEvents();
  EXPECT_EQ(sms->GetItemText(Views::Sms::kCounter), "16/160\r\n");
  ASSERT_TRUE(sms->ItemWidget(Views::Sms::kSend)->isEnabled());
  Ui::UiTest::WritePng(window->TopWidget(), PictureName("main-window-sms"));

  qobject_cast<QAbstractButton*>(sms->ItemWidget(Views::Sms::kSend))->click();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return service.Sessions().Sms().size() == 1; }, 30000)) << ::testing::PrintToString(boxes);
  const ConnServer::CServiceSessions::SSms sent = service.Sessions().Sms()[0];
  EXPECT_EQ(sent.destination, "+49301234567");
  EXPECT_EQ(sent.text, "See you at eight");
  auto state = [&] {
    Ng::CFrameworkLock lock;
    CSmsItem* item = kernel.GetHistoryList().GetSms(sent.guid);
    return item != nullptr ? item->GetState() : 99u;
  };
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return state() == CSmsItem::kStateSent; }, 30000)) << state();
  // Its entry in the history has the time it was sent (it had 0, shown as
  // 1970, when the item was kept before it was sent).
  {
    Ng::CFrameworkLock lock;
    CHistoryList& history = kernel.GetHistoryList();
    uint32_t id = 0;
    int64_t time = -1;
    for (bool more = history.GetFirst(id); more; more = history.GetNext(id)) {
      if (history.GetSms(id) == history.GetSms(sent.guid)) history.GetTime(id, time);
    }
    EXPECT_NEAR(static_cast<double>(time), static_cast<double>(Platform::Clock().UnixTime()), 600);
  }
  EXPECT_EQ(window->Controller().GetCurrentTab(), Tab::kHistory);
  EXPECT_EQ(sms->GetItemText(Views::Sms::kText), "");
  EXPECT_FALSE(sms->ItemWidget(Views::Sms::kSend)->isEnabled());
}

// The contact list's "Send as vCard..." (offered with several rows
// selected): the dialog asks for the number, and the card of the contact
// in focus goes to the service as an SMS to it, without a text.
TEST_F(MainWindowOnTheService, AContactsCardGoesBySmsToTheNumberTypedInItsDialog) {
  LogOn();
  ASSERT_TRUE(window->RunCommand(Tab::kContacts));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Listed("shop", 2) && Listed("bert", 1); }, 30000));
  Contacts::CChildDlgContacts& pane = *window->Panes().ContactsPane();
  Contacts::CContactListModel& list = pane.List().Model();
  list.SelectItem(list.FindContactItem("bert", 1), true);
  list.SelectItem(list.FindContactItem("shop", 2), false);
  list.SetFocusItem(list.FindContactItem("shop", 2));
  std::unique_ptr<Ui::CMenu> menu = pane.BuildContextMenu();
  ASSERT_NE(menu, nullptr);
  menu->SetOwner(pane.GetId());
  std::string caption;
  QTimer typist;  // types the number into the dialog and sends
  QObject::connect(&typist, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* number = modal != nullptr ? modal->findChild<QLineEdit*>() : nullptr;
    if (number == nullptr || !modal->isVisible()) return;
    caption = modal->windowTitle().toStdString();
    number->setText(QStringLiteral("+31612345678"));
    for (QPushButton* button : modal->findChildren<QPushButton*>()) {
      if (button->text() == QStringLiteral("Send")) button->click();
    }
  });
  typist.start(20);
  ASSERT_TRUE(menu->Choose(Contacts::ContactMenu::kSendAsVcard));
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return service.Sessions().Sms().size() == 1; }, 30000))
      << ::testing::PrintToString(boxes);
  typist.stop();
  EXPECT_EQ(caption, "Dialog");
  const ConnServer::CServiceSessions::SSms sent = service.Sessions().Sms()[0];
  EXPECT_EQ(sent.destination, "+31612345678");
  EXPECT_EQ(sent.text, "");
  ASSERT_TRUE(sent.card);
  EXPECT_EQ(sent.card->Name, "shop");  // no name fields: the user name
  EXPECT_EQ(sent.card->Tel_Main, "31201234567");
}

// The SMS tab's Phonebook: "Add (mobile) Contact" opens the add-contact
// dialog for a contact's numbers; the mobile number added comes checked
// into the open picker, and the window tells the answer as for any other.
TEST_F(MainWindowOnTheService, AMobileContactAddedFromTheSmsPhonebookComesCheckedIntoIt) {
  LogOn();
  window->RunCommand(Tab::kSms);
  Ui::UiTest::ProcessEvents();
  Views::CChildDlgSms* sms = window->Panes().SmsPane();
  ASSERT_NE(sms, nullptr);
  qobject_cast<QAbstractButton*>(sms->ItemWidget(Views::Sms::kPhonebook))->click();
  Ui::UiTest::ProcessEvents();
  Views::CImportContactsDlg* picker = sms->PhoneBook();
  ASSERT_TRUE(picker != nullptr && picker->IsVisible());
  Views::CImportContactsListDlg& list = picker->ListPage();
  const int listed = list.ItemCount();
  qobject_cast<QAbstractButton*>(list.ItemWidget(Views::CImportContactsListDlg::kAddMobile))->click();
  Ui::UiTest::ProcessEvents();
  Views::CAddContactV4Dlg* dialog = window->AddContactDialog().Dialog();
  ASSERT_TRUE(dialog != nullptr && dialog->IsVisible());
  using Page = Views::CAddContactPagePSTN;
  Page& page = dialog->PhonePage();
  EXPECT_FALSE(dialog->ItemWidget(Views::CAddContactV4Dlg::kUserRadio)->isEnabled());
  EXPECT_EQ(page.GetItemText(Page::kExplanation), "Enter the phone numbers for your contact here.");
  ASSERT_NO_FATAL_FAILURE(AddPhoneContact(page, "Eva", "Lind", {"+31 6 9988 7766"}));
  ASSERT_EQ(list.ItemCount(), listed + 1);
  EXPECT_EQ(list.ItemText(0), "Eva Lind <+31699887766>");
  EXPECT_TRUE(list.IsChecked(0));
  picker->OnNext();
  EXPECT_FALSE(picker->IsVisible());
  EXPECT_EQ(sms->GetItemText(Views::Sms::kRecipients), "Eva Lind <+31699887766>");
}

// Timer 55 against the update server over HTTPS: the check goes out as the
// automatic cycle for the logged-on user; no update sets the next check an
// hour to a day later, an update stops the checks (offscreen there is no
// tray icon for the balloon to point at).
TEST_F(MainWindowOnTheService, TheVersionCheckTimerAsksTheUpdateServerAsTheLoggedOnUser) {
  LogOn();
  Platform::CTestTempFolder folder;
  Update::Testing::CUpdateServer server;
  ASSERT_TRUE(server.Start(folder.Path() + "/www"));
  Update::Testing::CFixedInstallation installation;
  installation.installation.clientBaseUrl = server.BaseUrl();
  installation.installation.exeFolder = folder.Path() + "/install/";
  installation.installation.productName = "Plovik";
  VersionChecker::CVersionChecker::GetInstance().SetEnvironment(&installation);
  CMainTimers& timers = window->Controller().Timers();
  struct SCase {
    const char* what;
    const char* reply;
    bool nextCheck;
  };
  for (const SCase c : {SCase{"no update", "", true}, SCase{"an update", "new.bin=1.0 build 1\n", false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server.Put("latestversion.aspx", c.reply));
    EXPECT_TRUE(window->TimerTable().OnTimer(WindowTimer::kVersionCheck));
    EXPECT_FALSE(timers.IsRunning(WindowTimer::kVersionCheck));
    ASSERT_TRUE(Ui::UiTest::WaitFor(
        [&] { return !window->VersionCheck()->IsPending() && timers.IsRunning(WindowTimer::kVersionCheck) == c.nextCheck; },
        30000));
    if (c.nextCheck) {
      const uint32_t delay = timers.Interval(WindowTimer::kVersionCheck).value_or(0);
      EXPECT_GE(delay, 3600u * 1000);
      EXPECT_LT(delay, 86400u * 1000);
    }
    EXPECT_EQ(window->VersionCheck()->Balloon(), Ui::kNoWindow);
  }
  const std::string requests = server.Requests();
  const std::string asked = "GET /latestversion.aspx?requestversion=6&ip=Unresolved&mac=&ir=1&username=anna\n";
  EXPECT_EQ(requests.substr(requests.find("GET ")), asked + asked);
  // A check still running when the exit is asked for is cancelled, also
  // when the user then stays.
  EXPECT_TRUE(window->TimerTable().OnTimer(WindowTimer::kVersionCheck));
  EXPECT_TRUE(window->VersionCheck()->IsPending());
  boxes.clear();
  window->Controller().ExitApplication(CCalvanetDlg::kExitReasonUser, "test", true);
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_FALSE(window->Controller().Exiting());
  EXPECT_FALSE(window->VersionCheck()->IsPending());
  VersionChecker::CVersionChecker::GetInstance().SetEnvironment(nullptr);
}

// Started with "-DoLiveUpdate:3" (what an elevated restart passes on): the
// window opens the automatic live update with that reason and does not log on.
class MainWindowStartedForLiveUpdate : public MainWindowOnTheService {
 protected:
  void SetUp() override {
    switches = {"DoLiveUpdate"};
    switchValues["DoLiveUpdate"] = "3";
    MainWindowOnTheService::SetUp();
  }
};

TEST_F(MainWindowStartedForLiveUpdate, OpensTheAutomaticLiveUpdateInsteadOfTheLogon) {
  window->StartLogon();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return !liveUpdates.empty(); }, 30000));
  EXPECT_EQ(liveUpdates, (std::vector<std::pair<bool, int32_t>>{{true, 3}}));
  EXPECT_FALSE(window->Panes().LogonPane()->IsPageVisible());
  EXPECT_TRUE(logonPages.empty());
  EXPECT_TRUE(kernel.IsDisconnected());
}

// The automatic live update (the program started with "-DoLiveUpdate:2")
// of the user's data files against the update server: its dialog is modal,
// and is closed from the event loop once what it brought is in use.
class MainWindowUpdatingItsData : public MainWindowOnTheService {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start(folder.Path() + "/www"));
    ASSERT_TRUE(Platform::CreateFolders(program));
    installation.installation.clientBaseUrl = server.BaseUrl();
    installation.installation.exeFolder = program;
    installation.installation.productName = "Plovik";
    updateEnvironment = &installation;
    realLiveUpdate = true;
    switches.insert("DoLiveUpdate");
    switchValues["DoLiveUpdate"] = "2";
    MainWindowOnTheService::SetUp();
  }
  // Starts the window, which opens the automatic live update at once, and
  // closes the dialog once `inUse` holds.
  void RunTheAutomaticUpdate(const std::function<bool()>& inUse) {
    bool closed = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr || !inUse()) return;
      for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (!closed && button->isEnabled() && button->isVisible() && button->text() == "Close") {
          closed = true;
          closer.stop();
          button->click();
        }
      }
    });
    closer.start(50);
    window->StartLogon();
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return closed && QApplication::activeModalWidget() == nullptr; }, 60000));
    EXPECT_EQ(liveUpdates, (std::vector<std::pair<bool, int32_t>>{{true, 2}}));
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(window->Controller().Exiting());
  }

  Platform::CTestTempFolder folder;
  const std::string program = folder.Path() + "/install/";
  Update::Testing::CUpdateServer server;
  Update::Testing::CFixedInstallation installation;
};

// A language file that the live update brings into the user's folder takes
// the place of the one in use at once, and the window speaks its words.
class MainWindowUpdatingItsLanguage : public MainWindowUpdatingItsData {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Platform::CreateFolders(program));
    ASSERT_TRUE(Platform::WriteFileAtomically(program + "german.lang", Language(3, "Abbrechen")));
    Ui::SetLanguageFolders(program, languages);
    installation.installation.languageFolder = languages;
    MainWindowUpdatingItsData::SetUp();
    ASSERT_TRUE(server.Put("latestversion.aspx", "DIRECTORY=files\ngerman.lang=4\n"));
    ASSERT_TRUE(server.Put("files/german.lang", Language(4, "Lieber nicht")));
  }
  void TearDown() override {
    MainWindowUpdatingItsData::TearDown();
    Ui::CTranslator::Global().Clear();
    Ui::SetLanguageFolders("", "");
  }
  static std::string Language(int version, const std::string& cancel) {
    return "FILEVERSION=2\nLANGUAGE=German\nLANGVERSION=" + std::to_string(version) + "\nORIGINAL=Cancel\nTRANSLATION=" +
           cancel + "\n";
  }

  const std::string languages = folder.Path() + "/data/languages/";
};

TEST_F(MainWindowUpdatingItsLanguage, TheUpdatedLanguageFileIsInUseAtOnce) {
  // German chosen from the language menu (the program's copy, version 3).
  ASSERT_TRUE(window->RunCommand(CCalvanetDlg::kFirstLanguageCommand + 1));
  ASSERT_EQ(window->UserSettingsValues().selectedLanguageFile, program + "german.lang");
  std::string text = "Cancel";
  Ui::CTranslator::Global().TranslateString(text);
  ASSERT_EQ(text, "Abbrechen");
  ASSERT_NO_FATAL_FAILURE(RunTheAutomaticUpdate(
      [&] { return window->UserSettingsValues().selectedLanguageFile == languages + "german.lang"; }));
  text = "Cancel";
  Ui::CTranslator::Global().TranslateString(text);
  EXPECT_EQ(text, "Lieber nicht");
  std::string contents;
  ASSERT_TRUE(Platform::ReadWholeFile(languages + "german.lang", contents));
  EXPECT_EQ(contents, Language(4, "Lieber nicht"));
  ASSERT_TRUE(Platform::ReadWholeFile(program + "german.lang", contents));
  EXPECT_EQ(contents, Language(3, "Abbrechen"));
}

// Another skin than the built-in one shows only while skins are edited (the
// switch "editskin"): there, a skin archive that the live update brings into
// the user's skins folder under the name of the archive in use replaces it
// at once, and the choice names the new file for the next start.
class MainWindowUpdatingItsSkin : public MainWindowUpdatingItsData {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Platform::CreateFolders(Platform::FolderOf(inUse)));
    ASSERT_TRUE(Platform::WriteFileAtomically(inUse, light));
    installation.installation.skinFolder = skins;
    switches.insert("editskin");
    MainWindowUpdatingItsData::SetUp();
    // The skin is new to the program's and the user's folders.
    ASSERT_TRUE(server.Put("latestversion.aspx", "DIRECTORY=files\nblue.skin=\n"));
    ASSERT_TRUE(server.Put("files/blue.skin", Skin("40,60,90", "#283C5A")));
  }
  void BeforeTheWindow() override {
    Ng::AppRegWriteInt("Skins", "Version", 2);
    ASSERT_TRUE(Ui::WriteSkinChoice({inUse, Ui::kSkinSourceArchive, 0}));
  }
  // The built-in skin's files as an archive, with the main window's and its
  // panes' background colours replaced.
  static std::string Skin(const std::string& window, const std::string& panes) {
    std::vector<Ui::Testing::SZipEntry> entries;
    for (const auto& file : std::filesystem::directory_iterator(ZORV_SOURCE_DIR + "/app/res/skin")) {
      std::string data;
      EXPECT_TRUE(Platform::ReadWholeFile(file.path().string(), data));
      const std::string name = file.path().filename().string();
      if (name == "Skin.xml") {
        ReplaceAll(data, "bkcolor=\"255,255,255\"", "bkcolor=\"" + window + "\"");
        ReplaceAll(data, "bkcolor=\"#FFFFFF\"", "bkcolor=\"" + panes + "\"");
      }
      entries.push_back({name, data});
    }
    const Ui::Testing::Bytes zip = Ui::Testing::MakeZip(entries);
    return std::string(zip.begin(), zip.end());
  }
  static void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  }

  const std::string light = Skin("255,255,255", "#FFFFFF");
  const std::string inUse = folder.Path() + "/downloads/blue.skin";
  const std::string skins = folder.Path() + "/data/skins/";
};

TEST_F(MainWindowUpdatingItsSkin, TheUpdatedSkinIsInUseAtOnce) {
  ASSERT_NO_FATAL_FAILURE(RunTheAutomaticUpdate([&] { return Ui::ReadSkinChoice().path == skins + "blue.skin"; }));
  EXPECT_EQ(Ui::ReadSkinChoice(), (Ui::SSkinChoice{skins + "blue.skin", Ui::kSkinSourceArchive, 0}));
  EXPECT_EQ(window->GetBackgroundColor(), Ui::Rgb(40, 60, 90));
  Ui::UiTest::ProcessEvents();
  const QImage shot = window->TopWidget()->grab().toImage();
  EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(0x28, 0x3C, 0x5A));
  Ui::UiTest::WritePng(window->TopWidget(), "main-window-updated-skin");
  std::string contents;
  ASSERT_TRUE(Platform::ReadWholeFile(inUse, contents));
  EXPECT_EQ(contents, light);  // the user's own file stays as it was
}

}  // namespace
}  // namespace Zorv::App
