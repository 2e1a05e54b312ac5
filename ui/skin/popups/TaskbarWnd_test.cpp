/*
 * Drives both popup forms through whole lives of slide in, hold, slide out and clicks, without
 * waiting for real time. The fixture installs a fake timer source whose ticks the tests fire by
 * hand, so positions, fades and tick counts come out exact. COwner and CShell record what the
 * popups send or open, and the tests compare those records. Mouse hover is simulated by moving the
 * real cursor. Timers, background, menus and main window are class-wide settings, which is why the
 * fixture sets or clears them around each test.
 */
#include "ui/skin/popups/TaskbarWnd.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <vector>

#include "ui/platform/Menu.h"
#include "ui/platform/Resources.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/popups/FaderWnd.h"
#include "ui/skin/popups/PopupsTestSupport.h"
#include "ui/skin/popups/TaskbarWndV2.h"

namespace Zorv::Ui {
namespace {

// The messages the owner asks the popups to send it.
constexpr uint32_t kPopupRequest = kAppMessage + 8;
constexpr uint32_t kLogonPopup = kAppMessage + 22;

// Stands in for the shell: a followed link ends up in a list that the tests can count, and no
// browser is started.
class CShell final : public IShellServices {
 public:
  std::vector<std::string> opened;
  void OpenUrl(const std::string& url) override { opened.push_back(url); }
  void SendMailText(bool, bool, const std::string&, const std::string&, const std::string&) override {}
};

// Plays the main window: it is the owner of kept popups, the target of button messages and the
// receiver of the second form's clicks. Each call is counted or stored, so a test can also see
// that something did not happen.
class COwner final : public CWindow, public ITaskbarOwner {
 public:
  std::vector<std::pair<uintptr_t, std::string>> buttons;  // command, number
  std::vector<int> chats;
  std::vector<uintptr_t> notices;  // the second form's clicks
  int read = 0;
  int nextShown = 0;

  WindowId GetWindowId() override { return GetId(); }
  void MarkCurrentMessageRead() override { ++read; }
  void ShowNextUnreadMessage() override { ++nextShown; }
  void ChatWithCaller(int callId) override { chats.push_back(callId); }

 protected:
  intptr_t OnMessage(SAppMessage& message) override {
    if (message.message == kLogonPopup) {
      notices.push_back(message.wParam);
      return 0;
    }
    // Any message other than kLogonPopup is taken for a button click, so lParam must point to a
    // TaskbarButtonInfo. The number is copied out here because the pointer holds only during the
    // call.
    const auto* info = reinterpret_cast<const TaskbarButtonInfo*>(message.lParam);
    buttons.emplace_back(message.wParam, info->number);
    return 0;
  }
};

class TaskbarPopups : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    CTaskbarWnd::SetTimerSource(&timers_);
    CTaskbarWndV2::SetTimerSource(&timers_);
    CFaderWnd::SetTimerSource(&timers_);
    // A null picture gives the plain 200 by 200 popup that the coordinates in most tests rely on.
    // It also undoes a picture left behind by a test that stopped early.
    CTaskbarWnd::SetBackground(QImage(), GetSysColor(ESysColor::kBtnFace));
    ASSERT_TRUE(owner_.Attach(new QWidget));
    SetShellServices(&shell_);
    // Parks the cursor away from the bottom-right corner, since a mouse resting on a popup would
    // lengthen its hold and pause its slide-out.
    QCursor::setPos(0, 0);
    work_ = QGuiApplication::primaryScreen()->availableGeometry();
    screen_ = QGuiApplication::primaryScreen()->geometry();
  }
  void TearDown() override {
    // The sources point into this fixture, so they are cleared before its members are destroyed.
    SetShellServices(nullptr);
    CTaskbarWnd::SetTimerSource(nullptr);
    CTaskbarWndV2::SetTimerSource(nullptr);
    CFaderWnd::SetTimerSource(nullptr);
    CTaskbarWnd::SetMenuSource(nullptr);
    CTaskbarWnd::SetMainWindow(nullptr);
    // Events still queued run here, while owner_, shell_ and timers_ exist.
    UiTest::ProcessEvents();
  }
  // Slides in all the way; the ticks it took.
  int Arrive(CTaskbarWnd& popup) { return timers_.FireUntilStopped(popup, CTaskbarWnd::kSlideInTimer); }
  // The point is taken from where the popup is now, 5 pixels inside its top-left corner, so call
  // this after the popup has moved to the place under test.
  void Hover(CTaskbarWnd& popup, bool over) {
    const SRect r = popup.GetWindowRect();
    QCursor::setPos(over ? QPoint(r.left + 5, r.top + 5) : QPoint(0, 0));
  }

  CFakeWindowTimers timers_;
  COwner owner_;
  CShell shell_;
  QRect work_;
  QRect screen_;
};

TEST_F(TaskbarPopups, SlidesInFromBelowTheScreenAndRestsAtTheWorkAreasCorner) {
  CTaskbarWnd popup;
  ASSERT_TRUE(popup.Create(&owner_));
  EXPECT_FALSE(popup.IsVisible());
  popup.Show("<b>3</b> missed calls", "<a href=https://www.plovik.example/history>History</a>");
  // The + 1 turns QRect's inclusive right and bottom into the exclusive edges of SRect. The
  // start's bottom is therefore screen_.bottom() + 1 + 200, which is + 201.
  EXPECT_EQ(popup.GetStartRect(),
            (SRect{screen_.right() + 1 - 200, screen_.bottom() + 1, screen_.right() + 1, screen_.bottom() + 201}));
  EXPECT_EQ(popup.GetEndRect(),
            (SRect{work_.right() + 1 - 200, work_.bottom() + 1 - 200, work_.right() + 1, work_.bottom() + 1}));
  EXPECT_EQ(timers_.Interval(popup, CTaskbarWnd::kSlideInTimer), 25u);
  EXPECT_EQ(popup.GetTransparency(), 100);
  // The first tick leaves the popup fully transparent and the fade shows from the second on. These
  // two ticks are why Arrive counts 18 below and not 20.
  ASSERT_TRUE(timers_.Fire(popup, CTaskbarWnd::kSlideInTimer));
  EXPECT_EQ(popup.GetTransparency(), 100);
  ASSERT_TRUE(timers_.Fire(popup, CTaskbarWnd::kSlideInTimer));
  EXPECT_EQ(popup.GetTransparency(), 95);  // one step of 10 pixels out of 200
  EXPECT_EQ(Arrive(popup), 18);            // 20 steps of 10 pixels in all
  EXPECT_EQ(popup.GetWindowRect(), popup.GetEndRect());
  EXPECT_EQ(popup.GetTransparency(), 0);
  EXPECT_EQ(timers_.Interval(popup, CTaskbarWnd::kHoldTimer), 500u);
  UiTest::WritePng(popup.TopWidget(), "taskbar-popup");
  popup.Close();
}

TEST_F(TaskbarPopups, HoldsFiveAndAHalfSecondsOrSixtyUnderTheMouse) {
  struct Case {
    const char* name;
    bool mouseOver;
    int holdTicks;
  };
  const Case cases[] = {{"alone", false, 11}, {"under the mouse", true, 121}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTaskbarWnd popup;
    ASSERT_TRUE(popup.Create(&owner_));
    popup.Show("Hello");
    Arrive(popup);
    Hover(popup, c.mouseOver);
    EXPECT_EQ(timers_.FireUntilStopped(popup, CTaskbarWnd::kHoldTimer), c.holdTicks);
    EXPECT_EQ(timers_.Interval(popup, CTaskbarWnd::kSlideOutTimer), 25u);
    // Past 60.5 s the slide-out does not pause for the mouse any more.
    const int out = timers_.FireUntilStopped(popup, CTaskbarWnd::kSlideOutTimer);
    // In the second case the cursor still lies over the popup when the slide-out begins, so 20
    // ticks without a pause show that the hold limit has been used up.
    EXPECT_EQ(out, 20);
    EXPECT_FALSE(popup.IsVisible());
    EXPECT_EQ(popup.GetSlot(), -1);
  }
}

TEST_F(TaskbarPopups, SlideOutPausesOpaqueUnderTheMouse) {
  CTaskbarWnd popup;
  ASSERT_TRUE(popup.Create(&owner_));
  popup.Show("Hello");
  Arrive(popup);
  timers_.FireUntilStopped(popup, CTaskbarWnd::kHoldTimer);
  for (int i = 0; i < 5; ++i) timers_.Fire(popup, CTaskbarWnd::kSlideOutTimer);
  const SRect paused = popup.GetWindowRect();
  EXPECT_GT(popup.GetTransparency(), 0);
  Hover(popup, true);
  // Each Fire must succeed, which shows that the timer keeps running during the pause. The 11 hold
  // ticks, 5 slide ticks and these 50 make 5.5 + 0.125 + 1.25 = 6.875 s, well within the 60.5 s
  // limit.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(timers_.Fire(popup, CTaskbarWnd::kSlideOutTimer));
  EXPECT_EQ(popup.GetWindowRect(), paused);
  EXPECT_EQ(popup.GetTransparency(), 0);
  Hover(popup, false);
  // Paused ticks use up no steps: 5 before the pause and 15 after it make the usual 20.
  EXPECT_EQ(timers_.FireUntilStopped(popup, CTaskbarWnd::kSlideOutTimer), 15);
}

TEST_F(TaskbarPopups, StackingSlotsAreReusedAndNoStackHoldsOne) {
  CTaskbarWnd first, second, third, bottom;
  for (CTaskbarWnd* p : {&first, &second, &third, &bottom}) ASSERT_TRUE(p->Create(&owner_));
  first.Show("first");
  second.Show("second");
  Arrive(first);
  Arrive(second);
  // Slot 1 lies one popup height, 200 pixels, above slot 0.
  EXPECT_EQ(second.GetWindowRect().top, first.GetWindowRect().top - 200);
  first.Close();
  // Closing the lower popup frees slot 0 but does not move the upper one, which keeps slot 1. The
  // next Show then fills the gap.
  EXPECT_EQ(CTaskbarWnd::HeldSlots(), std::vector<int>{1});
  third.Show("third");
  EXPECT_EQ(third.GetSlot(), 0);
  EXPECT_EQ(third.GetEndRect(), first.GetEndRect());
  // A no-stack popup rests at the bottom yet holds a slot.
  third.Close();
  // Both slots must be free again so that the no-stack popup gets slot 0 and the next one slot 1.
  second.Close();
  bottom.SetNoStack(true);
  bottom.Show("bottom");
  first.Show("again");
  EXPECT_EQ(bottom.GetSlot(), 0);
  EXPECT_EQ(first.GetSlot(), 1);
  EXPECT_EQ(bottom.GetEndRect().top, work_.bottom() + 1 - 200);
  // Slot 1 counts although its neighbour below does not stack: two heights of 200 make the 400.
  EXPECT_EQ(first.GetEndRect().top, work_.bottom() + 1 - 400);
  // A Show while visible replaces the texts only.
  const SRect rect = first.GetWindowRect();
  first.Show("changed");
  EXPECT_EQ(first.GetSlot(), 1);
  EXPECT_EQ(first.GetWindowRect(), rect);
  bottom.Close();
  first.Close();
  EXPECT_TRUE(CTaskbarWnd::HeldSlots().empty());
}

TEST_F(TaskbarPopups, ButtonsDeliverTheirCommandAndDescriptor) {
  QImage picture(24, 24, QImage::Format_RGB32);
  picture.fill(QColor(0, 160, 0));
  // The two descriptors differ on purpose: the first has a number and no caption, the second a
  // caption and no number, so a mixed-up descriptor would show in the recorded pairs.
  TaskbarButtonInfo buttons[2];
  buttons[0].command = 0;
  buttons[0].number = "+31201234567";
  buttons[0].bitmap = picture;
  QImage hangUp(24, 24, QImage::Format_RGB32);
  hangUp.fill(QColor(200, 0, 0));
  buttons[1].command = 1;
  buttons[1].caption = "Hang up now please";
  buttons[1].bitmap = hangUp;
  CTaskbarWnd* popup = CTaskbarWnd::CreatePopup(owner_.GetId(), kPopupRequest, 2, buttons,
                                                "<b>Anna</b> is calling you.", true);
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->GetButtonCount(), 2);
  // 2 x 30 + 10 wide, centred, 40 above the bottom.
  EXPECT_EQ(popup->Button(1).GetWindowRect().left - popup->GetWindowRect().left, 100 - 35 + 40);
  // The caption is cut after 9 bytes, and the second space counts as one of them.
  EXPECT_EQ(popup->Button(1).GetText(), "Hang up n");
  Arrive(*popup);
  QTest::mouseClick(popup->Button(0).Widget(), Qt::LeftButton);
  QTest::mouseClick(popup->Button(1).Widget(), Qt::LeftButton);
  EXPECT_EQ(owner_.buttons, (std::vector<std::pair<uintptr_t, std::string>>{{0, "+31201234567"}, {1, ""}}));
  EXPECT_TRUE(popup->IsVisible());  // the receiver decides
  UiTest::WritePng(popup->TopWidget(), "taskbar-popup-incoming-call");
  // Four buttons are refused.
  TaskbarButtonInfo four[4];
  EXPECT_EQ(CTaskbarWnd::CreatePopup(owner_.GetId(), kPopupRequest, 4, four, "x", true), nullptr);
  // A click on the body closes a self-deleting popup.
  QTest::mouseClick(popup->Widget(), Qt::LeftButton, {}, QPoint(100, 60));
  // The popup deletes itself after this click, so its pointer must not be used again; the test
  // looks at the slot list and the number of live faders instead.
  ASSERT_TRUE(UiTest::WaitFor([] { return CTaskbarWnd::HeldSlots().empty() && CFaderWnd::LiveCount() > 0; }));
}

TEST_F(TaskbarPopups, ContextMenuChatsWithTheCaller) {
  // The chat request goes to the main window, not to the target given to CreatePopup. Here owner_
  // plays both parts.
  CTaskbarWnd::SetMainWindow(&owner_);
  CMenu* shown = nullptr;
  // This source writes to the local variable shown, so it must not outlive the test; it is
  // replaced further down and cleared in TearDown.
  CTaskbarWnd::SetMenuSource([&](int id) -> std::unique_ptr<CMenu> {
    if (id != 138) return nullptr;
    SMenuTemplate menu;
    menu.id = 138;
    for (int i = 0; i < 12; ++i) {
      SMenuItemTemplate popup;
      popup.kind = SMenuItemTemplate::EKind::kPopup;
      popup.text = "popup";
      // Positions count from 0, so the twelfth submenu is the 11 given to SetContextMenu. The
      // other submenus stay empty, and a wrong position would find no command to choose.
      if (i == 11)
        popup.items.push_back(
            SMenuItemTemplate{SMenuItemTemplate::EKind::kCommand, 33202, "Chat with caller...", 0, {}});
      menu.items.push_back(popup);
    }
    auto made = CMenu::FromTemplate(menu);
    // Points into the menu that is returned, so it is valid only as long as the popup keeps that
    // menu.
    shown = made->GetSubMenu(11);
    return made;
  });
  TaskbarButtonInfo buttons[2];
  // Only the first button carries a call id, and 77 is what must reach ChatWithCaller.
  buttons[0].callId = 77;
  CTaskbarWnd* popup = CTaskbarWnd::CreatePopup(owner_.GetId(), kPopupRequest, 2, buttons, "call", true);
  ASSERT_NE(popup, nullptr);
  popup->SetContextMenu(138, 11);
  Arrive(*popup);
  // Queued before the click so that the choice is made from the event loop once the click has
  // loaded the menu. Closing the active popup widget afterwards lets the menu end.
  QTimer::singleShot(0, [&] {
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->Choose(33202));
    if (QWidget* open = QApplication::activePopupWidget()) open->close();
  });
  QTest::mouseClick(popup->Widget(), Qt::RightButton, {}, QPoint(100, 60));
  ASSERT_TRUE(UiTest::WaitFor([&] { return !owner_.chats.empty(); }));
  EXPECT_EQ(owner_.chats, std::vector<int>{77});
  EXPECT_TRUE(popup->IsVisible());
  // A menu that cannot be loaded shows nothing; the popup stays.
  CTaskbarWnd::SetMenuSource([](int) { return std::unique_ptr<CMenu>(); });
  QTest::mouseClick(popup->Widget(), Qt::RightButton, {}, QPoint(100, 60));
  EXPECT_TRUE(popup->IsVisible());
  // Without a context menu a right click closes it.
  CTaskbarWnd* plain = CTaskbarWnd::CreatePopup(owner_.GetId(), kPopupRequest, 0, nullptr, "notice", true);
  ASSERT_NE(plain, nullptr);
  QTest::mouseClick(plain->Widget(), Qt::RightButton, {}, QPoint(100, 60));
  // The first popup still holds slot 0, so the plain one had slot 1. Seeing just 0 left means that
  // the right click closed the plain one and not the other.
  ASSERT_TRUE(UiTest::WaitFor([] { return CTaskbarWnd::HeldSlots() == std::vector<int>{0}; }));
  QTest::mouseClick(popup->Widget(), Qt::LeftButton, {}, QPoint(100, 60));
  ASSERT_TRUE(UiTest::WaitFor([] { return CTaskbarWnd::HeldSlots().empty(); }));
}

TEST_F(TaskbarPopups, CloseBoxAndLinksOfAKeptPopup) {
  CTaskbarWnd popup;
  ASSERT_TRUE(popup.Create(&owner_));
  popup.ShowCloseButton(true);
  popup.Show("You have a message", "<a href=https://www.plovik.example/inbox>Read it</a>");
  Arrive(popup);
  ASSERT_TRUE(UiTest::Painted(popup.Widget()));  // lays the texts out
  const SRect box = popup.GetCloseBox();
  // The box is 15 pixels square and 10 from the top and right edges: 200 - 10 = 190 and 190 - 15 =
  // 175. The presses at (180, 15) therefore fall inside it.
  EXPECT_EQ(box, (SRect{175, 10, 190, 25}));
  // Pressed in the box, released outside: it stays.
  QTest::mousePress(popup.Widget(), Qt::LeftButton, {}, QPoint(180, 15));
  QTest::mouseMove(popup.Widget(), QPoint(100, 100));
  QTest::mouseRelease(popup.Widget(), Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_TRUE(popup.IsVisible());
  // The footer's link opens and the popup stays up.
  QWidget* w = popup.Widget();
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(20, 184));  // on the last line
  const bool opened = !shell_.opened.empty();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(popup.IsVisible());
  // A click on the body closes it, reads the message, opens no link again.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_FALSE(popup.IsVisible());
  EXPECT_EQ(shell_.opened.size(), 1u);
  // Exactly one each: neither the press dragged out of the box nor the click on the link marked
  // the message as read, only the click that closed the popup.
  EXPECT_EQ(owner_.read, 1);
  EXPECT_EQ(owner_.nextShown, 1);
  // Pressed and released in the box: closed.
  popup.Show("again");
  Arrive(popup);
  ASSERT_TRUE(UiTest::Painted(popup.Widget()));  // lays the texts out
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(180, 15));
  QTest::mouseMove(w, QPoint(181, 16));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(181, 16));
  EXPECT_FALSE(popup.IsVisible());
}

TEST_F(TaskbarPopups, SkinBackgroundGivesTheSize) {
  QImage background(200, 150, QImage::Format_RGB32);
  background.fill(QColor(230, 240, 255));
  // Set before Create, because the window takes its size from the picture.
  CTaskbarWnd::SetBackground(background, Rgb(230, 240, 255));
  CTaskbarWnd popup;
  ASSERT_TRUE(popup.Create(&owner_));
  EXPECT_EQ(popup.GetWindowRect().Size(), (SSize{200, 150}));
  CTaskbarWnd::SetBackground(QImage(), GetSysColor(ESysColor::kBtnFace));
}

// A picture with a band across its top keeps the texts below the band; a
// heading long enough to reach the bottom pushes the footer below it
// instead of under it.
TEST_F(TaskbarPopups, TextsBeginBelowTheGivenTopAndTheFooterBelowTheHeading) {
  QImage background(200, 150, QImage::Format_RGB32);
  background.fill(QColor(255, 255, 255));
  CTaskbarWnd::SetBackground(background, Rgb(255, 255, 255), 40);
  const std::string heading =
      "A heading long enough to take most of the popup: it wraps over one line after another until it comes "
      "near the bottom where the footer would stand, and on, and on, with more words than the popup has room "
      "for, so that nothing is left below it.";
  CTaskbarWnd alone, both;
  // Two popups with the same heading, one with a footer and one without, so that any difference
  // between their pictures comes from the footer.
  ASSERT_TRUE(alone.Create(&owner_));
  ASSERT_TRUE(both.Create(&owner_));
  alone.Show(heading, "");
  both.Show(heading, "the footer");
  // RGB32 makes every pixel opaque, so that comparing with qRgb works whatever format the grab
  // has.
  const QImage a = alone.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage b = both.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Restored only after both grabs, since the background is shared by the whole class.
  CTaskbarWnd::SetBackground(QImage(), GetSysColor(ESysColor::kBtnFace));
  // Any pixel that is not pure white counts as text, which works because the background is plain
  // white.
  const auto inked = [](const QImage& image, int row) {
    for (int col = 0; col < image.width(); ++col) {
      if (image.pixel(col, row) != qRgb(255, 255, 255)) return true;
    }
    return false;
  };
  int lastInk = -1;
  for (int row = 0; row < a.height(); ++row) {
    if (inked(a, row)) lastInk = row;
    if (row < 40) {
      EXPECT_FALSE(inked(a, row)) << "text above the given top, row " << row;
    }
  }
  // Guards the check below: with a short heading the footer would have room of its own, and the
  // comparison would prove nothing.
  ASSERT_GT(lastInk, 120) << "the heading reaches far down";
  for (int row = 0; row <= lastInk; ++row) {
    // Compared row by row down to the heading's last inked row, so a failure names the row where
    // the footer intrudes.
    EXPECT_EQ(a.copy(0, row, a.width(), 1), b.copy(0, row, b.width(), 1)) << "the footer over the heading, row " << row;
  }
  UiTest::WritePng(both.Widget(), "taskbar-popup-long-heading");
}

TEST_F(TaskbarPopups, SecondFormReportsBodyAndCloseClicks) {
  CTaskbarWnd stacked;
  ASSERT_TRUE(stacked.Create(&owner_));
  stacked.Show("holds slot 0");
  CTaskbarWndV2 notice;
  ASSERT_TRUE(notice.Create(owner_.GetId(), owner_.GetId(), kLogonPopup));
  notice.DisableAutoHide();
  notice.SetCenterVertically(true);
  notice.ShowCloseButton(true);
  notice.Show("You logged on at another computer.");
  // Still only the slot of the stacked popup. The notice then rests at the bottom of the work area
  // although slot 0 is taken.
  EXPECT_EQ(CTaskbarWnd::HeldSlots(), std::vector<int>{0});  // it takes no slot
  EXPECT_EQ(timers_.FireUntilStopped(notice, CTaskbarWndV2::kSlideInTimer), 20);
  EXPECT_FALSE(timers_.Runs(notice, CTaskbarWndV2::kHoldTimer));  // rests until closed
  EXPECT_EQ(notice.GetWindowRect().bottom, work_.bottom() + 1);
  EXPECT_EQ(notice.GetTransparency(), 0);
  QWidget* w = notice.Widget();
  // Painting has to come first, since it updates the close box that the click at (180, 15) must
  // hit.
  ASSERT_TRUE(UiTest::Painted(w));
  UiTest::WritePng(notice.TopWidget(), "taskbar-popup-second-form");
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(100, 150));
  EXPECT_TRUE(notice.IsVisible());
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(180, 15));
  EXPECT_FALSE(notice.IsVisible());
  // The click on the body sent 0 and left the notice up; the click in the box sent 1 and closed
  // it.
  EXPECT_EQ(owner_.notices, (std::vector<uintptr_t>{0, 1}));
  stacked.Close();
  // Closing a notice that is already hidden does nothing and returns false as well.
  EXPECT_FALSE(notice.Close());
}

}  // namespace
}  // namespace Zorv::Ui
