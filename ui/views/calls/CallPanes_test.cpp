// The call panes' windows offscreen: the dial pad's keys reach the main
// window's number and tones and never close the pane; the direct-call pane
// shows its model's fields and looks; the active-calls pane with two calls
// of the test's own in the engine's slots draws their rows, selects and
// holds by the mouse, sets its meters, and trims its call menu; pictures
// of each. The direct-call pane's phonebook on the contacts of the
// service's stand-in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTimer>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "app/AppTestSupport.h"
#include "app/ProfileValues.h"
#include "app/SettingsCalvanet.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "engine/contacts/ContactStore.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/TestSupport.h"
#include "tools/connserver/ServiceAccounts.h"
#include "ui/platform/Application.h"
#include "ui/platform/Font.h"
#include "ui/platform/InputHints.h"
#include "ui/platform/RangeControls.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/platform/TestSupport.h"
#include "ui/views/calls/ChildDlgActiveCalls.h"
#include "ui/views/calls/ChildDlgDirectCall.h"
#include "ui/views/calls/ChildDlgNumpad.h"
#include "ui/views/calls/SmallCallDialogs.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/ViewsTestSupport.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using Engine::Test::CFakeCall;

// Runs `step` on the modal dialog once it is up.
void WhenModal(std::function<void(QWidget*)> step) {
  // A zero-delay timer fires once an event loop runs, and here that is the loop inside DoModal.
  // The call therefore has to come before DoModal, which blocks. The lambda keeps its own copy of
  // `step`, because the parameter is gone by then. If no modal window appears in time, the
  // assertion leaves the lambda and `step` is not run.
  QTimer::singleShot(0, [step] {
    ASSERT_TRUE(UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    step(QApplication::activeModalWidget());
  });
}

// Tests get an engine without a service, a host that records what the panes ask of it, and a shown
// main window as the panes' parent. Members are destroyed in reverse order of declaration: the
// fakes in `calls` go before `callLog`, to which they hold a pointer, and before `engine`, whose
// slots refer to them.
class CallPanes : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    ASSERT_TRUE(engine.Init());
    ASSERT_TRUE(main.CreatePopup(SRect::FromSize(0, 0, 400, 480), kPopupFrameless, kNoWindow));
    main.Show(true);
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, false);
  }
  // The engine's slots refer to fakes that `calls` owns, and `calls` is destroyed before `engine`.
  // Emptying the slots first keeps the engine's own teardown from reaching destroyed calls.
  void TearDown() override { engine.p2p.references.clear(); }
  // `id` has to name a control whose widget is a QAbstractButton. click() needs no mouse position
  // and does nothing on a disabled button. The events are processed afterwards so that whatever
  // the click queued has happened before the test checks it.
  void Click(CDialogWindow& dialog, int id) {
    qobject_cast<QAbstractButton*>(dialog.ItemWidget(id))->click();
    UiTest::ProcessEvents();
  }
  // Puts a fake outgoing call into the engine's slot, where AddCall with the same number finds it.
  // The vector holds pointers, so a returned reference stays valid when later calls make the
  // vector grow. Using a slot twice replaces the engine's entry, while the earlier fake lives on
  // until the fixture ends.
  CFakeCall& Call(int slot, uint32_t state) {
    calls.push_back(std::make_unique<CFakeCall>(&callLog, slot, Engine::kCallPstnOut));
    CFakeCall& call = *calls.back();
    call.state = state;
    engine.p2p.references[slot] = &call;
    return call;
  }

  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  CLoginCredentials credentials;
  App::CProfileValues values;
  Engine::Test::CallLog callLog;
  std::vector<std::unique_ptr<CFakeCall>> calls;
  // Declared before `host`, which is built on it and writes to it.
  Testing::ViewLog log;
  Testing::CFakeViewsHost host{log};
  CWindow main;
};

TEST_F(CallPanes, TheDialPadsKeysGoToTheNumberAndNeverCloseThePane) {
  CChildDlgNumpad pad(host, main.GetId());
  ASSERT_TRUE(pad.Create());
  pad.Show(true);
  UiTest::ProcessEvents();
  // The expected text gives the keys' order: 1004 is the digit 1 and 1005 the digit 2, followed by
  // zero, star and hash, which makes "120*#".
  for (int id : {1004, 1005, DialPad::kZero, DialPad::kStar, DialPad::kHash}) Click(pad, id);
  EXPECT_EQ(host.number, "120*#");
  // A key does two things, and both are checked: it extends the host's number and it asks the host
  // for a tone.
  EXPECT_NE(std::find(log.begin(), log.end(), "dtmf #"), log.end());
  EXPECT_EQ(GetToolTip(pad.GetItem(1004)), "The '1' digit");
  EXPECT_EQ(GetToolTip(pad.GetItem(DialPad::kHash)), "The hash");

  // Escape and Return are the keys that normally end a dialog. They are sent to a key of the pad,
  // as if it had the focus, and the pane has to stay visible after both.
  QTest::keyClick(pad.ItemWidget(1004), Qt::Key_Escape);
  QTest::keyClick(pad.ItemWidget(1004), Qt::Key_Return);
  EXPECT_TRUE(pad.IsVisible());
  UiTest::WritePng(WidgetOf(pad.GetId()), "dialog-163-dial-pad");
}

TEST_F(CallPanes, TheDirectCallPaneShowsItsFieldsAndTheLoggedOffLook) {
  App::CSettingsCalvanet settings;
  CChildDlgDirectCall direct(host, engine.kernel, credentials, settings, &values, main.GetId());
  ASSERT_TRUE(direct.Create());
  direct.Show(true);
  UiTest::ProcessEvents();
  // Logged off: the fields look disabled and Call is off.
  EXPECT_FALSE(direct.ItemWidget(DirectCall::kCallerIds)->isEnabled());
  EXPECT_FALSE(direct.ItemWidget(DirectCall::kCall)->isEnabled());

  // The number is checked in both directions: first a change in the model has to appear in the
  // field, then a change in the field has to reach the model's state.
  direct.Model().SetDestinationNumber("+4930123456");
  UiTest::ProcessEvents();
  EXPECT_EQ(direct.GetItemText(DirectCall::kDestination), "+4930123456");
  // The destination stays open for typing while logged off, unlike the caller ids and the Call
  // button checked above.
  EXPECT_TRUE(direct.ItemWidget(DirectCall::kDestination)->isEnabled());
  // A second, different number shows that the model took over the edit and does not merely still
  // hold the number it was given before.
  qobject_cast<QLineEdit*>(direct.ItemWidget(DirectCall::kDestination))->setText("+4930999");
  UiTest::ProcessEvents();
  EXPECT_EQ(direct.Model().State().destination, "+4930999");
  EXPECT_FALSE(direct.NoteRect().IsEmpty());
  UiTest::WritePng(WidgetOf(direct.GetId()), "dialog-853-direct-call");
}

TEST_F(CallPanes, TheActiveCallsPaneDrawsTwoCallsAndHoldsByTheMouse) {
  engine.kernel.SetStateForTest(Engine::LOGGED_ON);
  // Slot 3 is held and slot 4 is connected, so one pane shows both looks. The names and numbers
  // are filled in before AddCall, since the row's title is made from them.
  CFakeCall& first = Call(3, Engine::kCallLocalHeld);
  first.number = "+31201234567";
  first.name = "Shop";
  first.duration = "00:04:12";
  first.tariff = "0.023000 / Minute";
  CFakeCall& second = Call(4, Engine::kCallConnected);
  second.number = "+4930123456";
  second.duration = "00:01:02";
  second.tariff = "0.045000 / Minute";

  CChildDlgActiveCalls pane(host, engine.kernel, credentials, main.GetId());
  ASSERT_TRUE(pane.Create());
  pane.Show(true);
  UiTest::ProcessEvents();
  pane.Model().AddCall(3);
  pane.Model().AddCall(4);
  // The engine's fakes name their states by number; the rows get the texts
  // the service's calls have.
  CActiveCallListModel& list = pane.Model().List();
  list.SetLine2(list.FindRow(3), "On hold");
  list.SetLine2(list.FindRow(4), "Connected");
  ASSERT_EQ(pane.Model().GetCallCount(), 2);
  EXPECT_TRUE(list.FindRow(3)->held);
  // A call with a name shows it with the number in brackets behind.
  EXPECT_EQ(list.FindRow(3)->title, "Shop (+31201234567)");
  // Two rows of 88 pixels need 176. The client has to be higher than that, or the later check that
  // no scroll bar is shown would not hold.
  EXPECT_GT(list.ClientHeight(), 2 * CActiveCallListModel::kRowHeight);

  // A click selects the second row; the meters follow the connected call.
  QWidget* listWidget = WidgetOf(pane.List().GetId());
  // The rows are stacked from the top, so y = 88 + 20 = 108 falls into the second one, which spans
  // 88 to 175 and belongs to call 4. x = 150 is well to the right of the picture, which ends at
  // 60.
  QTest::mouseClick(listWidget, Qt::LeftButton, Qt::NoModifier, QPoint(150, CActiveCallListModel::kRowHeight + 20));
  UiTest::ProcessEvents();
  EXPECT_EQ(pane.Model().GetSelectedCallId(), 4);
  ASSERT_NE(pane.SpeakerMeter(), nullptr);
  ASSERT_NE(pane.MicMeter(), nullptr);
  EXPECT_EQ(pane.SpeakerMeter()->GetLevel(), 0) << "at the bottom of its range";
  // Levels run upwards from a negative minimum, so -10 is louder than -35. The speaker's bar has
  // to be longer, and the microphone's still above empty.
  pane.SetMeterLevels(-10, -35);
  EXPECT_GT(pane.SpeakerMeter()->GetLevel(), pane.MicMeter()->GetLevel());
  EXPECT_GT(pane.MicMeter()->GetLevel(), 0);
  UiTest::WritePng(WidgetOf(pane.GetId()), "dialog-724-active-calls");

  // A double click on the connected row holds it.
  QTest::mouseDClick(listWidget, Qt::LeftButton, Qt::NoModifier, QPoint(150, CActiveCallListModel::kRowHeight + 20));
  UiTest::ProcessEvents();
  // The fakes write their slot in front of what was asked of them, so this entry also proves that
  // the hold went to call 4 and not to call 3.
  EXPECT_NE(std::find(callLog.begin(), callLog.end(), "4:hold"), callLog.end()) << ::testing::PrintToString(callLog);
  EXPECT_FALSE(pane.List().ScrollEnabled()) << "two rows fit";

  // Rows that do not fit bring the scroll bar, which moves the list.
  for (int slot = 5; slot < 9; ++slot) {
    Call(slot, Engine::kCallConnected).number = "+3120555000" + std::to_string(slot);
    pane.Model().AddCall(slot);
    list.SetLine2(list.FindRow(slot), "Connected");
  }
  UiTest::ProcessEvents();
  ASSERT_TRUE(pane.List().ScrollEnabled());
  EXPECT_TRUE(IsWindowVisible(pane.List().ScrollBar()));
  // The model lays out its rows in the width left of the bar, so its client is narrower than the
  // window by exactly one system scroll bar.
  EXPECT_EQ(list.ClientWidth(), pane.List().GetClientRect().Width() - GetSystemMetric(ESystemMetric::kCxVScroll));
  SetPosOf(pane.List().ScrollBar(), 100);
  // Moving the bar and telling the list are separate steps here: the notification is sent by hand,
  // as the bar would send it when dragged, and the list has to take over position 100.
  SendNotify(pane.List().GetId(), SNotify{1, kNotifyPositionChanged, pane.List().ScrollBar(), 100, -1});
  EXPECT_EQ(list.GetScrollPosition(), 100);
  // The other direction: the key moves the list, and the bar has to follow. The two positions are
  // compared with each other, so the test does not depend on the pane's height.
  QTest::keyClick(listWidget, Qt::Key_End);
  UiTest::ProcessEvents();
  EXPECT_EQ(GetPosOf(pane.List().ScrollBar()), list.GetScrollPosition());
  UiTest::WritePng(WidgetOf(pane.GetId()), "dialog-724-active-calls-scrolled");
  EXPECT_EQ(CChildDlgActiveCalls::CallMenuText(ActiveCalls::kHoldCall), "Hold the Call");
}

// Each row shows its caller's picture: the other side's own, else the
// default picture; a held call's greyed with the held mark at its lower
// right; all over the skin's background colour for the list.
TEST_F(CallPanes, TheActiveCallListDrawsEachCallersPictureOverTheSkinsBackground) {
  // The default picture and the held mark have to be available before the list first draws its
  // rows.
  RegisterControlPictures();
  engine.kernel.SetStateForTest(Engine::LOGGED_ON);
  for (int slot : {3, 4, 5}) Call(slot, slot == 3 ? Engine::kCallLocalHeld : Engine::kCallConnected).number = "+3120";
  CChildDlgActiveCalls pane(host, engine.kernel, credentials, main.GetId());
  ASSERT_TRUE(pane.Create());
  pane.Show(true);
  CSkinManager skin;
  skin.Load();
  ASSERT_TRUE(skin.ParseXml(R"(<Skin><View id="MainView"><View id="ActiveCalls">
      <list id="ActiveCallList" bkcolor="#F0E8F8"/></View></View></Skin>)"));
  // The pane already loaded the program's skin when it was created. This second call replaces it
  // with the small skin above, so the background colour checked below is the test's own.
  pane.List().LoadSkin(skin);
  for (int slot : {3, 4, 5}) pane.Model().AddCall(slot);
  // The image is as large as the picture box, 50 by 50, and PNG loses nothing, so the exact red
  // can be expected in the row.
  QImage red(50, 50, QImage::Format_RGB32);
  red.fill(QColor(220, 20, 20));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(red.save(&buffer, "PNG"));
  CActiveCallListModel& list = pane.Model().List();
  // The row takes the encoded PNG bytes, not a decoded image. Call 5 gets none, and so shows the
  // default picture.
  list.SetPicture(list.FindRow(4), png.toStdString());
  UiTest::ProcessEvents();
  const QImage shot = WidgetOf(pane.List().GetId())->grab().toImage();
  UiTest::WritePng(WidgetOf(pane.GetId()), "dialog-724-active-calls-pictures");

  // The box is centred in the row: in the first one it spans 44 - 25 = 19 to 69 downwards and 10
  // to 60 across. The head is thus probed at x = 35, y = 36, and 88 pixels lower for the next row.
  const int row = CActiveCallListModel::kRowHeight;
  // The head of the default picture's outline: 25 pixels into the box, 17 down.
  auto head = [&](int index) { return shot.pixelColor(CActiveCallListCtrl::kPictureLeft + 25, index * row + row / 2 - 8); };
  const QColor held = head(0), own = head(1), plain = head(2);
  EXPECT_LT(plain.red(), 130) << "the default picture's violet, not a flat box: " << plain.name().toStdString();
  EXPECT_GT(plain.blue(), plain.green() + 30) << plain.name().toStdString();
  // Grey has equal colour parts. A difference of up to 4 is allowed for rounding.
  EXPECT_LE(std::abs(held.red() - held.blue()), 4) << "held: greyed " << held.name().toStdString();
  EXPECT_GT(held.red(), plain.red()) << "and lighter";
  EXPECT_EQ(own, QColor(220, 20, 20)) << own.name().toStdString();
  // The held mark at the box's lower right: a white square with a dark pause sign.
  const int boxRight = CActiveCallListCtrl::kPictureLeft + CActiveCallListCtrl::kPictureSide;
  // With 69 as the bottom and 60 as the right edge, the box's last pixel is (59, 68). The mark is
  // 16 pixels wide and starts at x = 44, so the dark probe is at (49, 61), inside the pause sign.
  const int boxBottom = row / 2 + CActiveCallListCtrl::kPictureSide / 2;
  EXPECT_EQ(shot.pixelColor(boxRight - 1, boxBottom - 1), QColor(Qt::white));
  EXPECT_LT(shot.pixelColor(boxRight - 16 + 5, boxBottom - 8).lightness(), 100);
  // Beside the pictures: the skin's colour.
  for (int index : {0, 1}) EXPECT_EQ(shot.pixelColor(65, index * row + row / 2), QColor(0xF0, 0xE8, 0xF8)) << index;
}

// The rows are written in the desktop's icon-title font: the right fields
// as it is, the title heavy and two pixels taller, the lines two smaller.
TEST_F(CallPanes, TheActiveCallListWritesInTheIconTitleFont) {
  CChildDlgActiveCalls pane(host, engine.kernel, credentials, main.GetId());
  ASSERT_TRUE(pane.Create());
  // Heights are negative, which in font attributes means the height of the characters without the
  // leading. Two pixels taller is therefore -11 - 2 = -13, and two smaller is -9.
  const SFontAttributes field = FontAttributesOf(pane.List().FieldFont());
  const SFontAttributes title = FontAttributesOf(pane.List().TitleFont());
  const SFontAttributes line = FontAttributesOf(pane.List().LineFont());
  EXPECT_EQ("DejaVu Sans", field.face);
  EXPECT_EQ(-11, field.height);
  EXPECT_EQ(kFontWeightNormal, field.weight);
  EXPECT_EQ(field.face, title.face);
  EXPECT_EQ(-13, title.height);
  EXPECT_EQ(800, title.weight);
  EXPECT_EQ(field.face, line.face);
  EXPECT_EQ(-9, line.height);
  EXPECT_EQ(kFontWeightNormal, line.weight);
}

// With the skin's controls registered, as the program registers them, the
// panes bind them: the keys still reach the number, the meters are the
// skin's.
TEST_F(CallPanes, ThePanesWorkWithTheSkinsControls) {
  // Has to come before the panes are created, because they bind their controls while being
  // created.
  RegisterSkinControls();
  CChildDlgNumpad pad(host, main.GetId());
  ASSERT_TRUE(pad.Create());
  pad.Show(true);
  UiTest::ProcessEvents();
  for (int id : {1004, DialPad::kHash}) {
    QWidget* key = WidgetOf(pad.GetItem(id));
    ASSERT_NE(key, nullptr);
    // The key is clicked by the mouse at its centre and not through Click, so the test does not
    // require the skin's control to be a QAbstractButton.
    QTest::mouseClick(key, Qt::LeftButton, Qt::NoModifier, key->rect().center());
    UiTest::ProcessEvents();
  }
  EXPECT_EQ(host.number, "1#");

  CChildDlgActiveCalls pane(host, engine.kernel, credentials, main.GetId());
  ASSERT_TRUE(pane.Create());
  ASSERT_NE(pane.SpeakerMeter(), nullptr);
  // Finding the same object under the skin's id shows that the pane did not fall back to its own
  // meter.
  EXPECT_EQ(pane.SpeakerMeter(), pane.GetSkinControl("SpeakerLevel"));
  pane.SetMeterLevels(-10, -70);
  EXPECT_GT(pane.SpeakerMeter()->GetLevel(), 0);
}

TEST_F(CallPanes, TheOwnNumberDialogTakesAnyTextOnOkAndNothingOnCancel) {
  // OK accepts an empty number too, and cancelling has to drop what was typed.
  const struct {
    const char* name;
    const char* typed;
    Qt::Key key;
    int result;
  } cases[] = {{"a number and OK", "+31201234567", Qt::Key_Return, kIdOk},
               {"nothing and OK", "", Qt::Key_Return, kIdOk},
               {"a number and Escape", "+31201234567", Qt::Key_Escape, kIdCancel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CDirectCallNumberDlg ask;
    // The step may capture locals by reference, because DoModal runs it and returns before they go
    // out of scope.
    WhenModal([&](QWidget* modal) {
      auto* edit = modal->findChild<QLineEdit*>();
      ASSERT_NE(edit, nullptr);
      QTest::keyClicks(edit, c.typed);
      if (std::string(c.name) == "a number and OK") UiTest::WritePng(modal, "dialog-857-own-number");
      QTest::keyClick(edit, c.key);
    });
    EXPECT_EQ(ask.DoModal(), c.result);
    EXPECT_EQ(ask.number, c.result == kIdOk ? c.typed : "");
  }
}

TEST_F(CallPanes, TheSimpleMessageBoxShowsItsTitleAndTextUntilClose) {
  CDlgSimpleMessageBox box(CDlgSimpleMessageBox::InvalidNumberTitle(), CDlgSimpleMessageBox::InvalidNumberText());
  std::string title, text;
  // The title and text are read while the box is open and checked after DoModal has returned.
  WhenModal([&](QWidget* modal) {
    title = modal->window()->windowTitle().toStdString();
    text = box.GetItemText(CDlgSimpleMessageBox::kText);
    UiTest::WritePng(modal->window(), "dialog-1112-simple-message");
    qobject_cast<QAbstractButton*>(box.ItemWidget(kIdOk))->click();
  });
  EXPECT_EQ(box.DoModal(), kIdOk);
  EXPECT_EQ(title, "Invalid phone number");
  // rfind from position 0 can match at the start alone, so this tests the beginning of the text.
  EXPECT_EQ(text.rfind("Call ended: the number you dialed is invalid.", 0), 0u) << text;
  // A letter outside ASCII has to survive the way into the control and back.
  EXPECT_NE(text.find("S\u00e3o Paulo"), std::string::npos);
}

// Phonebook opens the contacts import dialog on anna's contacts from the
// service: their home, office and mobile numbers; the one clicked becomes
// the destination.
TEST(DirectCallPaneOnStandIn, ThePhonebookPicksTheDestinationFromTheContacts) {
  // This test stands outside the fixture, so it sets up the application, profile, credentials and
  // main window itself, with an engine logged on to a running service.
  UiTest::Application();
  App::Testing::CProfileScope profile;
  const auto contact = [](const std::string& name, const std::string& number, int32_t type) {
    ConnServer::SServiceContact c;
    c.userName = name;
    c.kind = 2;
    c.number = number;
    c.numberType = type;
    return c;
  };
  ConnServer::SServiceAccount anna;
  anna.userName = "anna";
  anna.password = "s3cret";
  // Three contacts reach the store, but the picker below lists two: the one with number type 5 is
  // left out.
  anna.contacts = {contact("Carla", "+31 20 123 4567", 1), contact("Dora", "+31 6 2233 4455", 3),
                   contact("Fax Co", "+31 20 999 8888", 5)};
  Engine::Test::CStandInService service;
  std::string error;
  ASSERT_TRUE(service.Start({anna}, &error)) << error;
  Engine::Test::CLoggedOnEngine engine(service);
  ASSERT_TRUE(engine.Start({}, &error)) << error;
  // The contacts arrive some time after the logon. The framework lock is taken anew for each look
  // at the store and released in between, so the engine can go on filling it.
  ASSERT_TRUE(Platform::Eventually([&] {
    Ng::CFrameworkLock lock;
    return engine.Kernel().GetContactStore().GetCount() == 3;
  }, std::chrono::seconds(30)));

  CLoginCredentials credentials;
  std::string password = "s3cret";
  credentials.SetCredentials("anna", password, false);
  App::CProfileValues values;
  App::CSettingsCalvanet settings;
  Testing::ViewLog log;
  Testing::CFakeViewsHost host{log};
  CWindow main;
  ASSERT_TRUE(main.CreatePopup(SRect::FromSize(0, 0, 400, 480), kPopupFrameless, kNoWindow));
  main.Show(true);
  CChildDlgDirectCall direct(host, engine.Kernel(), credentials, settings, &values, main.GetId());
  ASSERT_TRUE(direct.Create());
  direct.Show(true);
  UiTest::ProcessEvents();
  qobject_cast<QAbstractButton*>(direct.ItemWidget(DirectCall::kPhonebook))->click();
  UiTest::ProcessEvents();
  // The picker is not modal: the click has already returned while it is still open.
  CImportContactsDlg* picker = direct.Phonebook();
  ASSERT_NE(picker, nullptr);
  ASSERT_TRUE(picker->IsVisible());
  EXPECT_EQ(picker->Mode(), EImportMode::DirectCallContacts);
  CImportContactsListDlg& list = picker->ListPage();
  ASSERT_EQ(list.ItemCount(), 2);
  // The list shows the number without the spaces it has in the contact.
  EXPECT_EQ(list.ItemText(0), "Carla <+31201234567>");
  EXPECT_EQ(list.ItemText(1), "Dora <+31622334455>");

  auto* view = qobject_cast<QTreeWidget*>(list.ItemWidget(CImportContactsListDlg::kList));
  ASSERT_NE(view, nullptr);
  const QRect dora = view->visualItemRect(view->topLevelItem(1));
  // visualItemRect counts from the viewport, so the click goes to the viewport and not to the tree
  // widget. It lands in Dora's row, 120 pixels from its left edge.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(dora.left() + 120, dora.center().y()));
  UiTest::ProcessEvents();
  EXPECT_TRUE(list.IsChecked(1));
  // Next closes the picker and hands the checked number to the pane, where both the field and the
  // model have to show it.
  qobject_cast<QAbstractButton*>(picker->ItemWidget(CImportContactsDlg::kNext))->click();
  UiTest::ProcessEvents();
  EXPECT_FALSE(picker->IsVisible());
  EXPECT_EQ(direct.GetItemText(DirectCall::kDestination), "+31622334455");
  EXPECT_EQ(direct.Model().State().destination, "+31622334455");
  // The engine is stopped while the service it is logged on to is still running.
  engine.Stop();
}

}  // namespace
}  // namespace Zorv::Views
