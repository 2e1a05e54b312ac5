// The options sheet's window offscreen over the settings model: it opens
// on the page shown last or the one asked for, OK reads every page (a page
// that cannot be read, or a most-used count outside 1 to 10, keeps it open
// on that page), the pages' own rules work through their controls, and a
// picture of every page.
#include "ui/options/OptionsSheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTreeWidget>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>

#include "app/AppTestSupport.h"
#include "audio/computation/FakeDeviceTestSupport.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "audio/sounds/WaveFile.h"
#include "audio/sounds/WaveSound.h"
#include "platform/Clock.h"
#include "app/ProfileValues.h"
#include "app/WebPages.h"
#include "ui/options/OptionsPageVoicemail.h"
#include "ui/options/OptionsPages.h"
#include "ui/options/OptionsTestSupport.h"
#include "ui/options/SetHotkey.h"
#include "ui/platform/Application.h"
#include "ui/platform/Color.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/controls/GdiImageCtrl.h"
#include "ui/skin/controls/HtmlDraw.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Options {
namespace {

using namespace Ui;
using App::Testing::CProfileScope;
using Testing::CFakeOptionsHost;

// The test bench: settings, fake host and settings model that a sheet works over. The model is
// built on the user, client, profile and host members, so they stand before it. The sheet stands
// after the values, model, host and bus it is given, so it is destroyed before them.
struct SSheetBench {
  SSheetBench() : model(user, client, profile, host) {
    UiTest::Application();
    RegisterControlPictures();  // as the program does at its start: the rows' icons
    host.inputs = {"Built-in Microphone", "USB Headset Mic"};
    host.outputs = {"Speakers", "Headphones"};
    user.input = "USB Headset Mic";
    user.output = "Speakers";
    user.ring = "Old Sound Card";  // unplugged
    user.inputSpeakerPhone = "Built-in Microphone";
    user.outputSpeakerPhone = "Speakers";
    // ConnectionPagePortAndStatus checks the text that the Connection page makes of these details:
    // UDP, this public address and a cone NAT.
    host.details = {true, 0, "198.51.100.7", false, "", 2};
    // Message boxes are answered here at once instead of waiting for a user. Each text is kept for
    // the tests to compare, and `answer` is what the calling page gets back.
    SetMessageBoxHandler([this](const SMessageBoxRequest& box) {
      boxes.push_back(box.text);
      return answer;
    });
  }
  // The handler holds `this`, so it is taken away before the members it writes to are destroyed.
  ~SSheetBench() { SetMessageBoxHandler(nullptr); }
  // Opens the sheet with Create and Show instead of DoModal, so the test keeps control while it is
  // open. The values are loaded anew each time, but the model stays, and with it the page shown
  // last. A failed ASSERT leaves only this function, not the test that called it.
  void Open(int page = -1) {
    values = model.Load("alice");
    sheet = std::make_unique<COptionsSheetV2>(values, model, host, &bus, kNoWindow);
    sheet->SetRequestedPage(page);
    ASSERT_TRUE(sheet->Create());
    sheet->Show(true);
    UiTest::ProcessEvents();
  }
  // Needs a sheet from Open, since the pointer is not checked. The window is destroyed while the
  // sheet object still exists, then the object is freed.
  void Close() {
    sheet->DestroyWindow();
    sheet.reset();
  }
  // Null when the item is not a T. Most callers use the result unchecked, so the id and the widget
  // type must match the page's template.
  template <class T>
  T* Control(int page, int id) {
    return qobject_cast<T*>(sheet->Page(page).ItemWidget(id));
  }
  // Goes through the real button, so the sheet reads its pages as for a user. This fills `values`
  // and applies nothing to the settings; a test that wants that calls model.Apply itself.
  void ClickOk() {
    qobject_cast<QAbstractButton*>(sheet->ItemWidget(kIdOk))->click();
    UiTest::ProcessEvents();
  }

  // First member, so it is set up before the settings and outlives them. Tests also put their own
  // files under its path.
  CProfileScope scope;
  App::SUserSettings user;
  App::CSettingsCalvanet client;
  App::CProfileValues profile;
  CFakeOptionsHost host;
  COptionsSettings model;
  Engine::CNotificationBus bus;
  SOptionsValues values;
  std::unique_ptr<COptionsSheetV2> sheet;
  std::vector<std::string> boxes;
  // What each message box returns. ClearHistoryDeletesTheChatHistoryAtOnce sets it to Cancel to
  // see the question refused.
  int answer = kIdOk;
};

// A picture of every page; each row shows its page's icon and the eight
// rows fit in the list, which has no scroll bars.
// The picture `pictureId` drawn unstretched over the background of the
// control `controlId` of `page`, in the picture of `top`.
void ExpectPictureShown(const QImage& top, QWidget* topWidget, const CDialogWindow& page, int controlId,
                        int pictureId) {
  SCOPED_TRACE(pictureId);
  auto* image = dynamic_cast<CGdiImageCtrl*>(CWindow::FromId(page.GetItem(controlId)));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetImage().GetResourceId(), pictureId);
  QWidget* control = page.ItemWidget(controlId);
  QImage picture(QStringLiteral(":/zorv/pictures/%1.png").arg(pictureId));
  ASSERT_FALSE(picture.isNull());
  // Equal sizes show that the picture is not stretched, and they let the loop below use one pair
  // of coordinates for both images.
  ASSERT_EQ(control->size(), picture.size());
  QImage expected(picture.size(), QImage::Format_ARGB32);
  // The picture may have transparent pixels, so it is laid over the control's own background
  // colour before comparing, as it is on the screen.
  expected.fill(ToQColor(image->GetBkColor()));
  // The painter is a temporary and ends with this statement, so `expected` is complete when its
  // pixels are read below.
  QPainter(&expected).drawImage(0, 0, picture);
  // `top` is a picture of the whole window, so the control's corner is needed in that window's
  // coordinates.
  const QPoint at = control->mapTo(topWidget, QPoint(0, 0));
  // The corner pixel stands for the background. Pixels of the expected image that differ from it
  // are counted as drawn.
  const QRgb background = expected.pixel(0, 0);
  int drawn = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb want = expected.pixel(x, y), have = top.pixel(at.x() + x, at.y() + y);
      // The three colour differences are added up and may reach 6. A pixel that is 2 off in each
      // colour passes; one that is 3 off in each gives 9 and fails.
      EXPECT_LE(std::abs(qRed(want) - qRed(have)) + std::abs(qGreen(want) - qGreen(have)) +
                    std::abs(qBlue(want) - qBlue(have)),
                6)
          << x << "," << y;
      if (want != background) ++drawn;
    }
  }
  // Without this count a blank picture would pass, since it matches an empty control pixel for
  // pixel.
  EXPECT_GT(drawn, 40);  // a picture, not its background
}

// The pictures beside the rows of General, Privacy and Notifications.
void ExpectPagePictures(COptionsSheetV2& sheet, int page) {
  // Two views of the page classes' constant arrays that run side by side: control i shows picture
  // i. The loop below counts by `controls`, so `pictureIds` must be at least as long.
  struct SPictures {
    std::span<const int> controls, pictureIds;
  };
  const std::map<int, SPictures> pages = {
      {kPageGeneral, {COptionsPageGeneral::kPictures, COptionsPageGeneral::kPictureIds}},
      {kPagePrivacy, {COptionsPagePrivacy::kPictures, COptionsPagePrivacy::kPictureIds}},
      {kPageNotifications, {COptionsPageNotfications::kPictures, COptionsPageNotfications::kPictureIds}},
  };
  const auto found = pages.find(page);
  // A page that is not in the map has nothing to compare, so the caller can pass any row.
  if (found == pages.end()) return;
  // One grab serves all pictures of the page; it has to be taken while that page is the one shown.
  const QImage shown = sheet.TopWidget()->grab().toImage();
  for (size_t i = 0; i < found->second.controls.size(); ++i) {
    ExpectPictureShown(shown, sheet.TopWidget(), sheet.Page(page), found->second.controls[i],
                       found->second.pictureIds[i]);
  }
}

TEST(OptionsSheetWindow, PictureOfEveryPage) {
  SSheetBench bench;
  bench.Open(0);
  auto* list = qobject_cast<QTreeWidget*>(bench.sheet->ItemWidget(COptionsSheetV2::kPageList));
  ASSERT_NE(list, nullptr);
  for (int row = 0; row < kPageCount; ++row) EXPECT_TRUE(bench.sheet->HasRowIcon(row)) << row;
  EXPECT_EQ(list->iconSize(), QSize(24, 24));
  // If the bottom of the last row lies inside the viewport, all rows fit without scrolling.
  EXPECT_LE(list->visualItemRect(list->topLevelItem(kPageCount - 1)).bottom(), list->viewport()->height());
  // File name endings by row index, so their order has to follow the order of the sheet's rows.
  const char* names[kPageCount] = {"general", "privacy", "notifications", "sound-devices",
                                   "hotkeys", "connection", "advanced", "call-settings"};
  for (int page = 0; page < kPageCount; ++page) {
    bench.sheet->SelectPage(page);
    // Lets the newly selected page be laid out and painted before its picture is taken.
    UiTest::ProcessEvents();
    UiTest::WritePng(bench.sheet->TopWidget(), std::string("dialog-215-options-") + names[page]);
    SCOPED_TRACE(names[page]);
    ExpectPagePictures(*bench.sheet, page);
  }
  bench.Close();
}

TEST(OptionsSheetWindow, OpensOnThePageShownLastOrTheOneAskedFor) {
  // One bench for all cases, because the page shown last lives in its model. The order of the
  // cases matters: row 3 is asked for, then -1 has to bring row 3 back, and 12 falls back to
  // General.
  SSheetBench bench;
  struct Case {
    const char* name;
    int requested;
    int shown;
  } cases[] = {
      {"first opening: General", -1, kPageGeneral},
      {"asked for Sound Devices", 3, kPageSoundDevices},
      {"then remembered", -1, kPageSoundDevices},
      {"a page outside the rows: General", 12, kPageGeneral},
  };
  for (const Case& c : cases) {
    bench.Open(c.requested);
    EXPECT_EQ(bench.sheet->CurrentPage(), c.shown) << c.name;
    // Checks the hidden pages as well, so a page left visible under the selected one is noticed.
    for (int page = 0; page < kPageCount; ++page) {
      EXPECT_EQ(bench.sheet->Page(page).IsVisible(), page == c.shown) << c.name << " page " << page;
    }
    bench.Close();
  }
  // Left on Hotkeys by Cancel: remembered all the same.
  bench.Open(-1);
  // Selects the row in the list as a user would, so the page change comes from the list's
  // notification and not from a call to SelectPage.
  CListCtrl(bench.sheet->GetItem(COptionsSheetV2::kPageList)).SetSelected(kPageHotkeys, true);
  UiTest::ProcessEvents();
  EXPECT_EQ(bench.sheet->CurrentPage(), kPageHotkeys);
  qobject_cast<QAbstractButton*>(bench.sheet->ItemWidget(kIdCancel))->click();
  UiTest::ProcessEvents();
  bench.Close();
  // Read from the model after the sheet is gone: this is what the next opening with -1 uses.
  EXPECT_EQ(bench.model.LastPage(), kPageHotkeys);
}

TEST(OptionsSheetWindow, OkKeepsTheSheetOpenOnAPageThatCannotBeTaken) {
  SSheetBench bench;
  bench.Open(kPageGeneral);
  struct Case {
    const char* name;
    int page;
    int control;
    const char* text;
    // The page the sheet must show after OK, which is also the page that refused.
    int stays;  // -1: closes
  } cases[] = {
      {"most-used count 0", kPageAdvanced, COptionsPageAdvanced::kCount, "0", kPageAdvanced},
      {"most-used count 11", kPageAdvanced, COptionsPageAdvanced::kCount, "11", kPageAdvanced},
      {"an emptied minutes box", kPageGeneral, 1019, "", kPageGeneral},
      {"most-used count 10 closes", kPageAdvanced, COptionsPageAdvanced::kCount, "10", -1},
  };
  for (const Case& c : cases) {
    // Each case starts on Hotkeys, a page that none of them expects, so ending on `stays` proves
    // that OK moved there.
    bench.sheet->SelectPage(kPageHotkeys);
    // The page being edited is not the one shown. Its controls exist all the same, and OK reads
    // them.
    bench.Control<QLineEdit>(c.page, c.control)->setText(c.text);
    // Emptied so that the comparison below sees just the boxes of this OK.
    bench.boxes.clear();
    bench.ClickOk();
    if (c.stays < 0) {
      EXPECT_FALSE(bench.sheet->TopWidget()->isVisible()) << c.name;
      // The sheet has closed, so a case that closes it has to be the last in the list.
      break;
    }
    EXPECT_TRUE(bench.sheet->TopWidget()->isVisible()) << c.name;
    EXPECT_EQ(bench.sheet->CurrentPage(), c.stays) << c.name;
    // The two refusals arrive differently: the count's as a notice beside the field, the minutes'
    // as a message box.
    if (c.page == kPageAdvanced) {
      EXPECT_EQ(bench.sheet->LastNotice(), "Please enter a value between 1 and 10") << c.name;
    } else {
      EXPECT_EQ(bench.boxes, std::vector<std::string>{"Enter an integer."}) << c.name;
      // The refused text has not touched the value: 5 is still what was loaded.
      EXPECT_EQ(bench.values.awayMinutes, 5) << c.name;
      // Makes General readable again; otherwise the last case would stop there and not reach its
      // own count of 10. In this case the count still holds the 11 of the case before, yet the
      // sheet stops at General, whose row comes first.
      bench.Control<QLineEdit>(c.page, c.control)->setText("7");
    }
  }
  // 10 is the upper end of the range and is accepted.
  EXPECT_EQ(bench.values.mostUsedCount, 10);
  EXPECT_EQ(bench.values.awayMinutes, 7);
  bench.Close();
}

TEST(OptionsSheetWindow, ConnectionPagePortAndStatus) {
  SSheetBench bench;
  // The saved port. It shows in the box although the box is disabled until the switch is clicked,
  // and it is what a refused entry falls back to.
  bench.user.useOwnerPort = 4000;
  bench.Open(kPageConnection);
  auto& page = static_cast<COptionsPageConnection&>(bench.sheet->Page(kPageConnection));
  QLineEdit* port = bench.Control<QLineEdit>(kPageConnection, COptionsPageConnection::kPort);
  EXPECT_FALSE(port->isEnabled());
  bench.Control<QAbstractButton>(kPageConnection, COptionsPageConnection::kUsePort)->click();
  UiTest::ProcessEvents();
  EXPECT_TRUE(port->isEnabled());
  // Above 65535. The page checks while the text changes, without waiting for OK: it shows its box
  // and puts 4000 back.
  port->setText("70000");
  UiTest::ProcessEvents();
  // Exactly one box: putting the old text back must not raise a second one.
  ASSERT_EQ(bench.boxes.size(), 1u);
  EXPECT_EQ(bench.boxes[0], "Use port value between 0 and 65535");
  EXPECT_EQ(port->text().toStdString(), "4000");
  port->setText("5060");
  EXPECT_EQ(page.GetItemText(COptionsPageConnection::kStatus),
            "You are directly connected to the Plovik service using UDP.\r\nYour public IP address is "
            "198.51.100.7.\r\n\r\nYou are connected to the Internet through a full or restricted cone NAT.");
  // Logged off while the page is open: the text follows.
  bench.host.details = {};
  // The page asks the host for its details again on this call, so the emptied details above turn
  // into the text for no connection.
  page.OnConnectionState(0);
  EXPECT_EQ(page.GetItemText(COptionsPageConnection::kStatus),
            "You are currently not connected to the Plovik service.");
  // isVisibleTo tells whether the control itself is hidden within the sheet, apart from whether
  // the sheet is on the screen.
  EXPECT_FALSE(bench.Control<QLineEdit>(kPageConnection, COptionsPageConnection::kGateway)->isVisibleTo(
      bench.sheet->TopWidget()));
  bench.ClickOk();
  EXPECT_TRUE(bench.values.usePort);
  EXPECT_EQ(bench.values.ownPort, 5060);
  bench.Close();
}

TEST(OptionsSheetWindow, SoundDevicesKeepAnUnpluggedDeviceMarked) {
  SSheetBench bench;
  bench.Open(kPageSoundDevices);
  QComboBox* output = bench.Control<QComboBox>(kPageSoundDevices, COptionsPageSoundDevices::kOutput);
  // The missing ring device is added to its own list and not to this one, which holds just the two
  // outputs present. The host names Speakers first, so Headphones at row 0 shows that the list is
  // sorted.
  ASSERT_EQ(output->count(), 2);
  EXPECT_EQ(output->itemText(0).toStdString(), "Headphones");
  EXPECT_EQ(output->currentText().toStdString(), "Speakers");
  QComboBox* ring = bench.Control<QComboBox>(kPageSoundDevices, COptionsPageSoundDevices::kRing);
  EXPECT_EQ(ring->currentText().toStdString(), "Old Sound Card (Not available)");
  bench.ClickOk();
  // The values carry the text as shown, mark included. Apply takes the mark off again, so the
  // stored name still matches the device when it is plugged in later.
  EXPECT_EQ(bench.values.ring, "Old Sound Card (Not available)");
  bench.Close();
  bench.model.Apply(bench.values, "alice");
  EXPECT_EQ(bench.user.ring, "Old Sound Card");
}

TEST(OptionsSheetWindow, HotkeysListTheEntriesAndAChangedKeyIsEnabled) {
  SSheetBench bench;
  bench.Open(kPageHotkeys);
  auto& page = static_cast<COptionsPageHotKeys&>(bench.sheet->Page(kPageHotkeys));
  CListCtrl list(page.GetItem(COptionsPageHotKeys::kList));
  ASSERT_EQ(list.GetItemCount(), 5);
  // The entries as they stand without saved changes, one row each: name, state and key text.
  const char* rows[5][3] = {{"Clipboard Dial Hotkey", "Enabled", "F12"},
                            {"Dial Hotkey", "Disabled", "CTRL + SHIFT + D"},
                            {"Hangup Hotkey", "Disabled", "CTRL + SHIFT + H"},
                            {"Answer Hotkey", "Disabled", "CTRL + SHIFT + A"},
                            {"Offhook Hotkey", "Disabled", "CTRL + SHIFT + O"}};
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(list.GetItemText(r, c), rows[r][c]) << r << "," << c;
  }
  // Row 2 is the hangup entry, which starts disabled, so the change below can show that it becomes
  // enabled.
  list.SetSelected(2, true);
  UiTest::ProcessEvents();
  EXPECT_EQ(page.CurrentRow(), 2);
  // Stands in for the key dialog, which would wait for a user. Returning true means a key was
  // chosen, and the three references carry it back.
  page.SetKeyEditor([](uint32_t& key, uint32_t& modifiers, std::string& text) {
    key = 'K';
    // The value that KeyEditorTakesAltShiftK reads from the real dialog for Alt and Shift
    // together.
    modifiers = 5;
    text = "Alt + Shift + K";
    return true;
  });
  bench.Control<QAbstractButton>(kPageHotkeys, COptionsPageHotKeys::kChange)->click();
  UiTest::ProcessEvents();
  EXPECT_EQ(list.GetItemText(2, 1), "Enabled");
  EXPECT_EQ(list.GetItemText(2, 2), "Alt + Shift + K");
  // Already in the values before OK: the page writes a changed key to them at once.
  EXPECT_TRUE(bench.values.hotkeys[2].enabled);
  // The global switch off greys the list and buttons; the entries keep their flags.
  bench.Control<QAbstractButton>(kPageHotkeys, COptionsPageHotKeys::kGlobal)->click();
  UiTest::ProcessEvents();
  for (int id : {COptionsPageHotKeys::kList, COptionsPageHotKeys::kToggle, COptionsPageHotKeys::kChange}) {
    EXPECT_FALSE(page.ItemWidget(id)->isEnabled()) << id;
  }
  bench.ClickOk();
  EXPECT_FALSE(bench.values.hotkeysEnabled);
  // Entry 0 was enabled from the start and stays so: the global switch is a value of its own and
  // does not clear the entries' flags.
  EXPECT_TRUE(bench.values.hotkeys[0].enabled);
  EXPECT_EQ(bench.values.hotkeys[2].modifiers, 5u);
  bench.Close();
}

TEST(OptionsSheetWindow, KeyEditorTakesAltShiftK) {
  // No sheet is opened here. The bench starts the application that the dialog's window needs.
  SSheetBench bench;
  CSetHotkey editor(kNoWindow);
  // Key code 123 without modifiers, which the editor has to show as F12.
  editor.SetHotkey(123, 0);
  ASSERT_TRUE(editor.Create());
  editor.Show(true);
  UiTest::ProcessEvents();
  QWidget* box = editor.ItemWidget(CSetHotkey::kEditor);
  EXPECT_EQ(qobject_cast<QLineEdit*>(box)->text().toStdString(), "F12");
  // A key press with both modifiers sent to the box itself, since the editor takes the combination
  // from the keyboard and not from typed text.
  QTest::keyClick(box, Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier);
  UiTest::ProcessEvents();
  UiTest::WritePng(editor.TopWidget(), "dialog-223-set-hotkey");
  qobject_cast<QAbstractButton*>(editor.ItemWidget(kIdOk))->click();
  UiTest::ProcessEvents();
  // 75 is the code of the letter K, the same value as 'K' in the hotkeys test.
  EXPECT_EQ(editor.KeyCode(), 75u);
  EXPECT_EQ(editor.Modifiers(), 5u);
  EXPECT_EQ(editor.KeyText(), "Alt + Shift + K");
  editor.DestroyWindow();
}

TEST(OptionsSheetWindow, CallSettingsForwardingFollowsTheLogonAndTheAreaCodeTakesDigits) {
  SSheetBench bench;
  // Set before Open, so the page starts as it does for a user who is logged off, with the
  // forwarding controls grey.
  bench.host.loggedOn = false;
  bench.host.profile.forwardCondition = 0;
  bench.Open(kPageCallSettings);
  auto& page = static_cast<COptionsPageCallSettings&>(bench.sheet->Page(kPageCallSettings));
  QComboBox* mode = bench.Control<QComboBox>(kPageCallSettings, COptionsPageCallSettings::kMode);
  QLineEdit* number = bench.Control<QLineEdit>(kPageCallSettings, COptionsPageCallSettings::kNumber);
  EXPECT_FALSE(mode->isEnabled());
  EXPECT_FALSE(number->isEnabled());
  // Logged on while the page is open: the service's forwarding shows.
  bench.host.loggedOn = true;
  bench.host.profile.forwardCondition = 1;
  bench.host.profile.forwardAlternatives[0] = "+3120555";
  bench.host.profile.areaCode = "020";
  // The page fetches the profile from the host when it hears this state, so the host's fields are
  // changed first. Condition 1 then selects row 1, and the first alternative fills the number box.
  page.OnConnectionState(COptionsPageCallSettings::kLoggedOnState);
  UiTest::ProcessEvents();
  EXPECT_TRUE(mode->isEnabled());
  EXPECT_EQ(mode->currentIndex(), 1);
  EXPECT_TRUE(number->isEnabled());
  EXPECT_EQ(number->text().toStdString(), "+3120555");
  // As the user picks a row.
  const auto choose = [mode](int row) {
    mode->setCurrentIndex(row);
    // Qt emits activated for a choice by the user but not for setCurrentIndex, so the test emits
    // it for the page to react.
    Q_EMIT mode->activated(row);
    UiTest::ProcessEvents();
  };
  choose(0);
  EXPECT_FALSE(number->isEnabled());
  choose(1);
  EXPECT_TRUE(number->isEnabled());

  QLineEdit* area = bench.Control<QLineEdit>(kPageCallSettings, COptionsPageCallSettings::kAreaCode);
  // Three digits with a letter among them. The page drops the letter and keeps the rest in order,
  // giving 081, and explains it in a notice.
  area->setText("08a1");
  UiTest::ProcessEvents();
  EXPECT_EQ(area->text().toStdString(), "081");
  EXPECT_EQ(page.LastNotice(), "The character you entered is invalid.\r\nValid characters are 0 through 9.");
  bench.Control<QLineEdit>(kPageCallSettings, COptionsPageCallSettings::kOwnNumber)->setText("+31612345678");
  bench.ClickOk();
  EXPECT_EQ(bench.values.areaCode, "081");
  EXPECT_EQ(bench.values.forwardingMode, 1);
  EXPECT_EQ(bench.values.ownNumber, "+31612345678");
  bench.Close();
}

// The call settings' texts with links: a click on each link, where the
// page drew it, opens its page of the web site.
TEST(OptionsSheetWindow, CallSettingsLinksOpenTheirPagesOfTheWebSite) {
  // Records the addresses the page asks for, so no browser is started.
  struct SShell final : IShellServices {
    void OpenUrl(const std::string& url) override { opened.push_back(url); }
    void SendMailText(bool, bool, const std::string&, const std::string&, const std::string&) override {}
    std::vector<std::string> opened;
  } shell;
  // The shell is a local object, so it has to be taken back before this test returns.
  SetShellServices(&shell);
  SSheetBench bench;
  bench.Open(kPageCallSettings);
  auto& page = static_cast<COptionsPageCallSettings&>(bench.sheet->Page(kPageCallSettings));
  // The links' rectangles come from drawing the text, so the page must have been painted before
  // they are read.
  page.Widget()->repaint();
  UiTest::ProcessEvents();
  UiTest::WritePng(bench.sheet->TopWidget(), "dialog-215-options-call-settings-links");
  struct SCase {
    int text;
    int link;  // in the text's reading order
    int page;
  };
  for (const SCase c : {SCase{COptionsPageCallSettings::kChargingText, 0, App::kPageRates},
                        SCase{COptionsPageCallSettings::kChargingText, 1, App::kPageCallForwarding},
                        SCase{COptionsPageCallSettings::kDirectCallText, 0, App::kPageDirectCall2},
                        SCase{COptionsPageCallSettings::kAreaCodeText, 0, App::kPageAreaCode}}) {
    const std::string wanted = App::GetWebsiteUrl(c.page);
    SCOPED_TRACE(wanted);
    const CHtmlDraw* draw = page.LinkText(c.text);
    ASSERT_NE(draw, nullptr) << "the page drew the text";
    std::vector<const CHtmlDraw::TPart*> links;
    for (const CHtmlDraw::TPart& part : draw->GetParts()) {
      // A link can be drawn in several parts, for example when it wraps. Neighbouring parts with
      // the same address count as one link, so parts A, A, B give two links. Parts with an empty
      // rectangle cannot be clicked and are skipped.
      if (part.link && !part.rect.IsEmpty() && (links.empty() || links.back()->url != part.url)) links.push_back(&part);
    }
    ASSERT_GT(links.size(), static_cast<size_t>(c.link));
    EXPECT_EQ(links[c.link]->url, wanted);
    // Clicked where it shows, on whatever window is there.
    const SRect rect = links[c.link]->rect;
    const QPoint at((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    // childAt gives the child window under the point, or null where the page itself lies open. The
    // click goes to whichever would get a real one, in that window's own coordinates.
    QWidget* target = page.Widget()->childAt(at);
    if (target == nullptr) target = page.Widget();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(page.Widget(), at));
    UiTest::ProcessEvents();
    ASSERT_FALSE(shell.opened.empty());
    EXPECT_EQ(shell.opened.back(), wanted);
  }
  // Four clicks and four addresses: no click opened its page twice.
  EXPECT_EQ(shell.opened.size(), 4u);
  bench.Close();
  SetShellServices(nullptr);
}

// A page's link to the profile editor looks like a link (blue, underlined,
// the hand cursor) and a click on it opens the editor.
void ExpectProfileLink(COptionsPage& page, int controlId, SSheetBench& bench) {
  auto* link = dynamic_cast<CStaticAdvanced*>(CWindow::FromId(page.GetItem(controlId)));
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->IsEnabled());
  EXPECT_EQ(link->GetTextColor(), Rgb(0, 0, 255));
  EXPECT_TRUE(link->GetLogFont().underline);
  EXPECT_EQ(page.ItemWidget(controlId)->cursor().shape(), Qt::PointingHandCursor);
  // Emptied so that the log compared below holds what this one click caused.
  bench.host.log.clear();
  // The link is a static control and not a button, so it gets a real mouse click at its centre.
  QTest::mouseClick(page.ItemWidget(controlId), Qt::LeftButton);
  UiTest::ProcessEvents();
  EXPECT_EQ(bench.host.log, std::vector<std::string>{"edit profile"});
}

// The General page's "Edit my Plovik profile", and the caller-id page, which
// the sheet keeps without a row or window: made in a page's place, it shows
// its picture, and its link opens the profile editor too.
TEST(OptionsSheetWindow, TheProfileLinksOfGeneralAndCallerIdOpenTheProfileEditor) {
  SSheetBench bench;
  bench.Open(kPageGeneral);
  COptionsPage& general = bench.sheet->Page(kPageGeneral);
  EXPECT_EQ(general.GetItemText(COptionsPageGeneral::kEditProfile), "Edit my Plovik profile");
  UiTest::WritePng(bench.sheet->TopWidget(), "dialog-192-options-general-profile-link");
  ExpectProfileLink(general, COptionsPageGeneral::kEditProfile, bench);
  // Taken from General before it is hidden and turned into the sheet's coordinates, so the
  // caller-id page can be put in exactly the same place.
  const SRect area = bench.sheet->ScreenToClient(general.GetWindowRect());
  general.Show(false);
  COptionsPageCallerId page(bench.values, bench.host);
  ASSERT_TRUE(page.Create(page.GetTemplateId(), bench.sheet->GetId()));
  page.MoveWindow(area);
  page.Show(true);
  UiTest::ProcessEvents();
  UiTest::WritePng(bench.sheet->TopWidget(), "dialog-859-options-caller-id");
  auto* picture = dynamic_cast<CGdiImageCtrl*>(CWindow::FromId(page.GetItem(COptionsPageCallerId::kPicture)));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetImage().GetResourceId(), COptionsPageCallerId::kPictureId);
  ExpectProfileLink(page, COptionsPageCallerId::kLink, bench);
  // The page is a child of the sheet's window, so its window goes first.
  page.DestroyWindow();
  bench.Close();
}

// The voicemail page, which the sheet keeps without a row or window, made
// in a page's place over fake sound devices: the switches enable what they
// govern, Play plays the built-in greeting on the main window's output
// device and turns into Stop until the greeting ends, and Record records
// the user's own greeting, which Play then plays.
class VoicemailPageWindow : public ::testing::Test {
 protected:
  // The player's messages reach the page as the program's do.
  class CPoster final : public Audio::IWindowMessagePoster {
   public:
    // Registers itself for as long as it lives, which here is the life of the fixture.
    CPoster() { Audio::SetWindowMessagePoster(this); }
    ~CPoster() { Audio::SetWindowMessagePoster(nullptr); }
    void PostWindowMessage(Audio::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
      // Queued and not delivered directly: the page gets the message at the next ProcessEvents.
      // The test of stopping and restarting depends on this gap.
      PostAppMessage(static_cast<WindowId>(window), message, wParam, lParam);
    }
  };

  VoicemailPageWindow() {
    using Audio::EDataFlow;
    using Audio::ESampleType;
    // The rates are chosen for exact comparison. The built-in greeting reaches the 8000 Hz
    // headphones unchanged, and a recording made at 22050 Hz reaches the USB headset unchanged.
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Int16, 1, 8000}});
    sound_.AddDevice({"hs", "Headphones", EDataFlow::Render, {ESampleType::Int16, 1, 8000}});
    sound_.AddDevice({"usb", "USB Headset", EDataFlow::Render, {ESampleType::Int16, 1, 22050}});
    sound_.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 22050}});
    sound_.AddDevice({"hsmic", "Headset Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 22050}});
    // The tone is put on this one microphone, so finding 440 Hz in the recording shows that the
    // page used the right device.
    sound_.SetGenerator("hsmic", Audio::CFakeSoundSystem::Tone(440, 0.3));
    // These are device names and not ids. The output differs from the saved one, Speakers, so a
    // test can tell which of the two the page uses.
    bench_.host.currentOutput = "Headphones";
    bench_.host.currentInput = "Headset Microphone";
    bench_.host.welcomeFile = (std::filesystem::path(bench_.scope.Path()) / "Welcome_alice.wav").string();
  }
  // The page's window is a child of the sheet, so it goes first. The audio sessions are reset in
  // this body, while the fake sound system and clock still exist. Close needs a sheet, so a test
  // of this fixture has to call Open.
  ~VoicemailPageWindow() override {
    if (page_) page_->DestroyWindow();
    page_.reset();
    bench_.Close();
    Audio::CAudioSessions::ResetForTest();
  }
  // Puts the voicemail page where General was. The ASSERT leaves just this function, so tests wrap
  // the call in ASSERT_NO_FATAL_FAILURE.
  void Open() {
    bench_.Open(kPageGeneral);
    COptionsPage& general = bench_.sheet->Page(kPageGeneral);
    const SRect area = bench_.sheet->ScreenToClient(general.GetWindowRect());
    general.Show(false);
    page_ = std::make_unique<COptionsPageVoicemail>(bench_.values, bench_.host);
    ASSERT_TRUE(page_->Create(page_->GetTemplateId(), bench_.sheet->GetId()));
    page_->MoveWindow(area);
    page_->Show(true);
    UiTest::ProcessEvents();
  }
  QAbstractButton* Button(int id) { return qobject_cast<QAbstractButton*>(page_->ItemWidget(id)); }
  void Click(int id) {
    Button(id)->click();
    UiTest::ProcessEvents();
  }
  // The devices' time moves on in 10 ms steps; the page's messages are
  // delivered after each.
  bool Run(uint64_t ms) {
    // Time is rounded up to whole steps: 25 ms runs three of them. It stops at the first step that
    // fails.
    for (uint64_t t = 0; t < ms; t += 10) {
      if (!Audio::Testing::AdvanceAndQuiet(clock_, 10)) return false;
      UiTest::ProcessEvents();
    }
    return true;
  }
  // The same until `done` holds (at most `ms`).
  bool RunUntil(const std::function<bool()>& done, uint64_t ms) {
    // The condition is tested before each step and once more at the end, so one that holds already
    // costs no time and one met by the last step still counts.
    for (uint64_t t = 0; t < ms; t += 10) {
      if (done()) return true;
      if (!Run(10)) return false;
    }
    return done();
  }
  // The button's text doubles as the playing state: Stop while a greeting plays, Play otherwise.
  std::string PlayText() { return Button(COptionsPageVoicemail::kPlay)->text().toStdString(); }
  // What a device played that was not silence, as 16-bit samples.
  std::vector<int16_t> Heard(const std::string& device) {
    std::vector<int16_t> heard;
    // Full scale is 32768, so 0.5 becomes 16384. Zeros inside the sound are dropped too, as
    // NotSilent does for the expected samples, so the two lists can be compared.
    for (float value : sound_.Air(device))
      if (value != 0) heard.push_back(static_cast<int16_t>(std::lround(value * 32768)));
    return heard;
  }
  static std::vector<int16_t> NotSilent(const uint8_t* data, uint32_t length) {
    std::vector<int16_t> samples;
    // Takes whole samples only: with 5 bytes it reads those at 0 and 2 and leaves the last byte.
    for (uint32_t i = 0; i + 1 < length; i += 2) {
      int16_t value;
      // Copied because a byte buffer need not be aligned for 16-bit reads.
      std::memcpy(&value, data + i, 2);
      if (value != 0) samples.push_back(value);
    }
    return samples;
  }

  // The order matters: the clock and sound system come before the overrides that install them, and
  // all of these before the bench and the page. Destruction runs the other way, so the page and
  // sheet go while the fakes are still in place.
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  Audio::CFakeSoundSystem sound_;
  Audio::CSoundSystemOverride useSound_{sound_};
  CPoster poster_;
  SSheetBench bench_;
  std::unique_ptr<COptionsPageVoicemail> page_;
};

TEST_F(VoicemailPageWindow, SwitchesEnableWhatTheyGovernAndPlayPlaysTheBuiltInGreeting) {
  using P = COptionsPageVoicemail;
  // Set before Open, which loads the values that the page shows.
  bench_.client.SetVoiceMailEnabled(false);
  bench_.client.SetNotifyBySms(true);
  bench_.client.SetNotifyNumbers("+3120555, +3120556");
  ASSERT_NO_FATAL_FAILURE(Open());
  auto enabled = [&](int id) { return page_->ItemWidget(id)->isEnabled(); };
  auto* picture = dynamic_cast<CGdiImageCtrl*>(CWindow::FromId(page_->GetItem(P::kPicture)));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetImage().GetResourceId(), P::kPictureId);
  EXPECT_EQ(page_->GetItemText(P::kDelay), "25");
  EXPECT_EQ(page_->GetItemText(P::kSmsNumbers), "+3120555, +3120556");
  // Voicemail off: only the switch itself and Play take input.
  for (int id : {P::kDelay, P::kNotifyBySms, P::kSmsNumbers, P::kAllowNumbers, P::kNumbers, P::kCustomGreeting,
                 P::kRecord})
    EXPECT_FALSE(enabled(id)) << id;
  EXPECT_TRUE(enabled(P::kPlay));
  Click(P::kEnabled);
  for (int id : {P::kDelay, P::kNotifyBySms, P::kSmsNumbers, P::kAllowNumbers, P::kCustomGreeting})
    EXPECT_TRUE(enabled(id)) << id;
  // These two stay grey although voicemail is on, because each also depends on a switch of its own
  // that is still off.
  EXPECT_FALSE(enabled(P::kNumbers));
  EXPECT_FALSE(enabled(P::kRecord));
  Click(P::kAllowNumbers);
  EXPECT_TRUE(enabled(P::kNumbers));
  Click(P::kNotifyBySms);
  EXPECT_FALSE(enabled(P::kSmsNumbers));
  UiTest::WritePng(bench_.sheet->TopWidget(), "dialog-200-options-voicemail");

  // Play: the built-in greeting, whole, on the main window's output device.
  Audio::CWaveSound greeting;
  ASSERT_TRUE(greeting.LoadFromResource(P::kGreetingSound));
  const std::vector<int16_t> expected = NotSilent(greeting.GetData(), greeting.GetLength());
  // Guards the comparison below: an empty or nearly silent greeting would match without proving
  // anything.
  ASSERT_GT(expected.size(), 8000u) << "a greeting of a second or more";
  Click(P::kPlay);
  EXPECT_EQ(PlayText(), "Stop");
  ASSERT_TRUE(RunUntil([&] { return PlayText() == "Play"; }, 10000));
  EXPECT_EQ(Heard("hs"), expected);
  // Speakers is the output saved in the user's settings. The page must follow the main window's
  // current device instead.
  EXPECT_TRUE(Heard("spk").empty());

  // Stopped and started again at once: the end of the stopped greeting
  // arrives while the new one plays and leaves its button as it is.
  Click(P::kPlay);
  ASSERT_TRUE(Run(200));
  // Clicked directly, since Click would process events and deliver the stopped greeting's end
  // before the new one starts.
  Button(P::kPlay)->click();
  EXPECT_EQ(PlayText(), "Play");
  Button(P::kPlay)->click();
  EXPECT_EQ(PlayText(), "Stop");
  EXPECT_GE(PendingAppMessages(), 1u) << "the stopped greeting's end is on its way";
  UiTest::ProcessEvents();
  // The old end message has been delivered by now and must not be taken for the end of the new
  // greeting.
  EXPECT_EQ(PlayText(), "Stop");
  ASSERT_TRUE(RunUntil([&] { return PlayText() == "Play"; }, 10000));
  // The new greeting played whole after the piece of the stopped one.
  const std::vector<int16_t> heard = Heard("hs");
  // The headphones have heard the first greeting whole, a piece of the stopped one and the new one
  // whole, so more than twice its length. The comparison below takes the last part.
  ASSERT_GT(heard.size(), 2 * expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), heard.end() - static_cast<std::ptrdiff_t>(expected.size())));
}

TEST_F(VoicemailPageWindow, RecordMakesTheUsersOwnGreetingWhichPlayThenPlays) {
  using P = COptionsPageVoicemail;
  bench_.client.SetVoiceMailEnabled(true);
  ASSERT_NO_FATAL_FAILURE(Open());
  // The own greeting chosen but not recorded: nothing to play yet.
  Click(P::kCustomGreeting);
  EXPECT_TRUE(Button(P::kRecord)->isEnabled());
  EXPECT_FALSE(Button(P::kPlay)->isEnabled());

  // Half a second from the main window's input device.
  Click(P::kRecord);
  EXPECT_EQ(Button(P::kRecord)->text().toStdString(), "Stop");
  // Half a second of device time in 10 ms steps, not real time.
  ASSERT_TRUE(Run(500));
  Click(P::kRecord);
  EXPECT_EQ(Button(P::kRecord)->text().toStdString(), "Record");
  EXPECT_TRUE(Button(P::kPlay)->isEnabled());
  Audio::SWaveFormat format;
  std::vector<uint8_t> bytes;
  std::string reason;
  ASSERT_TRUE(Audio::ReadWaveFile(bench_.host.welcomeFile, format, bytes, &reason)) << reason;
  EXPECT_EQ(format.formatTag, Audio::kWaveFormatPcm);
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.samplesPerSec, 22050u);
  EXPECT_EQ(format.bitsPerSample, 16);
  // At least 0.4 of the 0.5 seconds: 22050 samples of 2 bytes times 4/10 is 17640 bytes. The rest
  // allows for starting and stopping.
  EXPECT_GE(bytes.size(), 2u * 22050 * 4 / 10);
  const std::vector<int16_t> recorded = NotSilent(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The headset microphone's 440 Hz: as many sign changes a second as a
  // tone of that pitch has.
  ASSERT_GE(recorded.size(), 22050u * 4 / 10);
  size_t changes = 0;
  // Zero samples were left out above, so each neighbouring pair has a clear sign to compare.
  for (size_t i = 1; i < recorded.size(); ++i) changes += (recorded[i - 1] < 0) != (recorded[i] < 0);
  // A tone changes sign twice in each period. Half a second at 440 Hz gives 440 changes in 11025
  // samples: 440 / 2 / 0.5 is 440 again.
  const double pitch = changes / 2.0 / (static_cast<double>(recorded.size()) / 22050);
  EXPECT_NEAR(pitch, 440, 20);

  // Play: the recording, not the built-in greeting (on a device of its
  // rate, which plays it sample for sample).
  bench_.host.currentOutput = "USB Headset";
  Click(P::kPlay);
  EXPECT_EQ(PlayText(), "Stop");
  ASSERT_TRUE(RunUntil([&] { return PlayText() == "Play"; }, 10000));
  EXPECT_EQ(Heard("usb"), recorded);
  // OK takes the switch back with the other values.
  ASSERT_TRUE(page_->Read());
  EXPECT_TRUE(bench_.values.useCustomWelcomeMessage);
}

TEST(OptionsSheetWindow, ClearHistoryDeletesTheChatHistoryAtOnce) {
  // A fresh bench for each answer, so the files deleted after OK are not missing from another
  // round.
  for (int answer : {kIdCancel, kIdOk}) {
    SSheetBench bench;
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(bench.scope.Path()) / "user";
    fs::create_directories(folder);
    // Two chat histories and one file of another kind, which must survive both answers.
    for (const char* name : {"ChatHistory_bob.xml", "ChatHistory_carol.xml", "History_alice.dat"}) {
      // The stream is a temporary, so the file is written and closed before the page looks for it.
      std::ofstream(folder / name) << "x";
    }
    // Set before Open, since the button is enabled only if the page finds chat histories in this
    // folder.
    bench.host.userFolder = folder.string();
    bench.answer = answer;
    bench.Open(kPagePrivacy);
    QAbstractButton* clear = bench.Control<QAbstractButton>(kPagePrivacy, COptionsPagePrivacy::kClearHistory);
    ASSERT_TRUE(clear->isEnabled());
    clear->click();
    UiTest::ProcessEvents();
    // After OK nothing is left to clear and the button turns grey; after Cancel the files and the
    // button stay. The sheet's own OK is not pressed, so the deletion does not wait for it.
    EXPECT_EQ(clear->isEnabled(), answer != kIdOk) << answer;
    EXPECT_EQ(fs::exists(folder / "ChatHistory_bob.xml"), answer != kIdOk) << answer;
    EXPECT_EQ(fs::exists(folder / "ChatHistory_carol.xml"), answer != kIdOk) << answer;
    EXPECT_TRUE(fs::exists(folder / "History_alice.dat"));
    bench.Close();
  }
  // Without history files the button stays grey.
  SSheetBench bench;
  bench.Open(kPagePrivacy);
  EXPECT_FALSE(bench.Control<QAbstractButton>(kPagePrivacy, COptionsPagePrivacy::kClearHistory)->isEnabled());
  bench.Close();
}

}  // namespace
}  // namespace Zorv::Options
