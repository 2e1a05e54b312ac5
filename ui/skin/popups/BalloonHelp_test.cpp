/*
 * Checks where balloons are placed, how they fade and what closes them. Placement is tested as a
 * pure function against a table; the other tests create real windows but swap in fake timers, so
 * ticks are fired by hand and alpha values can be checked exactly. A recording parent and a
 * recording shell show which notifications and links a click produced. The fixture installs the
 * fakes before a test and takes them out afterwards, as the balloon code holds them through global
 * pointers.
 */
#include "ui/skin/popups/BalloonHelp.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <vector>

#include "ui/platform/TestSupport.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/popups/PopupsTestSupport.h"
#include "ui/skin/popups/TrayIconPosition.h"

namespace Zorv::Ui {
namespace {

// The message the owner asks the balloon to send it.
constexpr uint32_t kBalloonNotify = kAppMessage + 1;

// The expected windows follow from anchor minus tip, then the shift onto the desktop. For the
// bottom edge, 799 - 98 = 701 would end at 801, so the window moves up by one to 700.
TEST(BalloonPlacement, QuadrantsAndClampingTable) {
  const SRect desktop{0, 0, 1000, 800};
  struct Case {
    const char* name;
    SPoint anchor;
    SSize size;
    int quadrant;
    SRect window;
    SPoint tip;  // in window coordinates
  };
  // q = (W - 20) / 4; W = 220 gives q = 50.
  const Case cases[] = {
      {"upper right hangs below, tail at three quarters", {700, 100}, {220, 100}, 0, {530, 99, 750, 199}, {170, 1}},
      {"upper left hangs below, tail at a quarter", {300, 100}, {220, 100}, 1, {250, 99, 470, 199}, {50, 1}},
      {"lower right stands above", {700, 700}, {220, 100}, 2, {530, 602, 750, 702}, {170, 98}},
      {"lower left stands above", {300, 700}, {220, 100}, 3, {250, 602, 470, 702}, {50, 98}},
      {"the middle counts as right and lower", {500, 400}, {220, 100}, 2, {330, 302, 550, 402}, {170, 98}},
      {"tray corner: shifted left, the tip still at the anchor",
       {996, 786},
       {220, 100},
       2,
       {780, 688, 1000, 788},
       {216, 98}},
      {"top-left corner: shifted right", {2, 2}, {220, 100}, 1, {0, 1, 220, 101}, {2, 1}},
      {"bottom edge: shifted up", {300, 799}, {220, 100}, 3, {250, 700, 470, 800}, {50, 98}},
      {"narrow balloon: tail points clamped into the body", {700, 700}, {30, 60}, 2, {678, 642, 708, 702}, {22, 58}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SBalloonPlacement p = PlaceBalloon(c.anchor, c.size, desktop);
    EXPECT_EQ(p.quadrant, c.quadrant);
    EXPECT_EQ(p.window, c.window);
    EXPECT_EQ(p.tail[1], c.tip);
    // The tail's base stays inside the body; only the tip follows the anchor.
    for (const SPoint& point : {p.tail[0], p.tail[2]}) {
      EXPECT_GE(point.x, 8);
      // Mirrors the bound in PlaceBalloon, where a width below 16 leaves 8 as the one permitted
      // value.
      EXPECT_LE(point.x, c.size.cx - 8 < 8 ? 8 : c.size.cx - 8);
    }
    // The tail takes 20 pixels of the window's height in every quadrant, above or below the body.
    EXPECT_EQ(p.body.Height(), c.size.cy - 20);
  }
}

// Records the number and wParam of messages in order of arrival, so a test can compare the whole
// list and notice a repeated notification.
class CParent final : public CWindow {
 public:
  std::vector<std::pair<uint32_t, uintptr_t>> notes;

 protected:
  intptr_t OnMessage(SAppMessage& message) override {
    notes.emplace_back(message.message, message.wParam);
    return 0;
  }
};

// Stands in for the system shell: opened addresses are collected and no browser starts.
class CShell final : public IShellServices {
 public:
  std::vector<std::string> opened;
  void OpenUrl(const std::string& url) override { opened.push_back(url); }
  void SendMailText(bool, bool, const std::string&, const std::string&, const std::string&) override {}
};

class Balloon : public ::testing::Test {
 protected:
  void SetUp() override {
    UiTest::Application();
    // The global pointer refers to a member of the fixture, so TearDown has to reset it before the
    // fixture goes.
    CBalloonHelp::SetTimerSource(&timers_);
    // The parent needs a window of its own to have an id that balloons can notify.
    ASSERT_TRUE(parent_.Attach(new QWidget));
    SetShellServices(&shell_);
    QCursor::setPos(0, 0);
  }
  void TearDown() override {
    SetShellServices(nullptr);
    CBalloonHelp::SetTimerSource(nullptr);
    // Lets queued work run before the next test begins.
    UiTest::ProcessEvents();
  }
  CFakeWindowTimers timers_;
  CParent parent_;
  CShell shell_;
};

// Follows one balloon through its whole life. It lives on the stack, so it is created without
// BALLOON_DELETE_WHEN_DESTROYED and can still be asked for HasWindow after its window has gone.
TEST_F(Balloon, FadesInThenLivesItsLifetimeThenFadesOut) {
  CBalloonHelp balloon;
  ASSERT_TRUE(
      balloon.CreateBalloon("Heading", "Body text", SPoint{600, 500}, BALLOON_TOPMOST, parent_.GetId(), "", 3000));
  EXPECT_EQ(balloon.GetAlpha(), 5);
  EXPECT_EQ(timers_.Interval(balloon, CBalloonHelp::kFadeInTimer), 25u);
  for (int tick = 1; tick <= 9; ++tick) timers_.Fire(balloon, CBalloonHelp::kFadeInTimer);
  // 5 + 9 * 25 = 230.
  EXPECT_EQ(balloon.GetAlpha(), 230);
  timers_.Fire(balloon, CBalloonHelp::kFadeInTimer);
  EXPECT_EQ(balloon.GetAlpha(), 255);  // the tenth tick
  EXPECT_FALSE(timers_.Runs(balloon, CBalloonHelp::kLifetimeTimer));
  timers_.Fire(balloon, CBalloonHelp::kFadeInTimer);  // the eleventh starts the lifetime
  EXPECT_FALSE(timers_.Runs(balloon, CBalloonHelp::kFadeInTimer));
  EXPECT_EQ(timers_.Interval(balloon, CBalloonHelp::kLifetimeTimer), 3000u);
  timers_.Fire(balloon, CBalloonHelp::kLifetimeTimer);
  EXPECT_EQ(balloon.GetAlpha(), 250);
  // Ten ticks take 250 down to 0, and the eleventh falls below 0 and destroys the window.
  EXPECT_EQ(timers_.FireUntilStopped(balloon, CBalloonHelp::kFadeOutTimer), 11);
  EXPECT_FALSE(balloon.HasWindow());
}

TEST_F(Balloon, SizeFromHeadingAndBody) {
  CBalloonHelp empty;
  ASSERT_TRUE(empty.CreateBalloon("", "Body", SPoint{600, 500}, 0, parent_.GetId(), "", 0));
  const SSize bodyOnly = empty.GetClientExtent();
  EXPECT_GT(bodyOnly.cx, 0);
  CBalloonHelp full;
  ASSERT_TRUE(full.CreateBalloon("Heading", "Body", SPoint{600, 500}, BALLOON_CLOSE_BUTTON, parent_.GetId(), "", 0));
  // Without a heading row the height is the gap plus the body; the close box alone adds at least
  // 16.
  EXPECT_GT(full.GetClientExtent().cy, bodyOnly.cy);
  // The 16 is the margin of 8 on both sides; the 36 is the same 16 plus 20 for the tail.
  EXPECT_EQ(full.GetWindowRect().Size(), (SSize{full.GetClientExtent().cx + 16, full.GetClientExtent().cy + 36}));
  // A long body wraps at half the desktop's width.
  CBalloonHelp wide;
  ASSERT_TRUE(
      wide.CreateBalloon("", std::string(2000, 'x').replace(100, 1, " "), SPoint{600, 500}, 0, parent_.GetId(), "", 0));
  const int desktop = QGuiApplication::primaryScreen()->geometry().width();
  EXPECT_LE(wide.GetClientExtent().cx, desktop - desktop / 2);
}

TEST_F(Balloon, ClicksKeysAndMouseMoves) {
  // A closing left click notifies the parent.
  CBalloonHelp click;
  ASSERT_TRUE(click.CreateBalloon("Update", "A new version is ready.", SPoint{600, 500},
                                  BALLOON_CLOSE_ON_LEFT_CLICK | BALLOON_CLOSE_ON_RIGHT_CLICK, parent_.GetId(), "", 0));
  click.SetNotifyMessage(kBalloonNotify);
  const SRect body = click.GetPlacement().body;
  // The body is plain text, so no link takes the click and it reaches the closing branch.
  QTest::mouseClick(click.Widget(), Qt::LeftButton, {}, QPoint(body.left + 20, body.top + 14));
  EXPECT_TRUE(timers_.Runs(click, CBalloonHelp::kFadeOutTimer));
  EXPECT_EQ(parent_.notes, (std::vector<std::pair<uint32_t, uintptr_t>>{{kBalloonNotify, 0x202}}));

  // A key closes those that asked for it.
  CBalloonHelp key;
  ASSERT_TRUE(key.CreateBalloon("", "Press a key", SPoint{600, 500}, BALLOON_CLOSE_ON_KEY, parent_.GetId(), "", 0));
  // The key goes to the parent's widget, not to the balloon, which shows that the watch covers the
  // whole application.
  QTest::keyClick(parent_.Widget(), Qt::Key_A);
  EXPECT_TRUE(timers_.Runs(key, CBalloonHelp::kFadeOutTimer));

  // Mouse moves within the tolerance keep it, beyond it close it, but never
  // during the fade-in.
  QCursor::setPos(610, 300);
  CBalloonHelp move;
  ASSERT_TRUE(move.CreateBalloon("", "Move", SPoint{600, 500}, BALLOON_CLOSE_ON_MOUSE_MOVE, parent_.GetId(), "", 0));
  QCursor::setPos(650, 340);
  timers_.Fire(move, CBalloonHelp::kMouseTimer);
  // The pointer is 40 pixels away in both directions, but alpha is still 5.
  EXPECT_FALSE(timers_.Runs(move, CBalloonHelp::kFadeOutTimer));
  timers_.FireUntilStopped(move, CBalloonHelp::kFadeInTimer);
  // Exactly 3 away from (610, 300) on both axes, which the default tolerance of 3 still permits;
  // the next position is 4 away in x and closes.
  QCursor::setPos(613, 297);
  timers_.Fire(move, CBalloonHelp::kMouseTimer);
  EXPECT_FALSE(timers_.Runs(move, CBalloonHelp::kFadeOutTimer));
  QCursor::setPos(614, 300);
  timers_.Fire(move, CBalloonHelp::kMouseTimer);
  EXPECT_TRUE(timers_.Runs(move, CBalloonHelp::kFadeOutTimer));
}

TEST_F(Balloon, BodyLinkOpensWithoutClosing) {
  CBalloonHelp balloon;
  ASSERT_TRUE(balloon.CreateBalloon("", "<a href=https://www.plovik.example/download>Download</a>", SPoint{600, 500},
                                    BALLOON_CLOSE_ON_LEFT_CLICK, parent_.GetId(), "", 0));
  // Painting has to come before the click, since the link is looked up in the laid-out body.
  ASSERT_TRUE(UiTest::Painted(balloon.Widget()));  // lays the texts out
  const SRect body = balloon.GetPlacement().body;
  // The body starts 8 below the client area, which starts 8 inside the body.
  QTest::mouseClick(balloon.Widget(), Qt::LeftButton, {}, QPoint(body.left + 14, body.top + 22));
  EXPECT_EQ(shell_.opened, std::vector<std::string>{"https://www.plovik.example/download"});
  // The balloon would close on a left click, but a link in the body is handled first.
  EXPECT_FALSE(timers_.Runs(balloon, CBalloonHelp::kFadeOutTimer));
}

// Runs the tray icon lookup and a self-deleting balloon together, with or without a real tray on
// the machine.
TEST_F(Balloon, AtTheTrayIcon) {
  QSystemTrayIcon icon;
  CTrayIconPosition position;
  SPoint point{-5, -5};
  // With no icon attached the lookup reports -1 and must leave the point as it was.
  EXPECT_EQ(position.GetIconPoint(point), -1);
  EXPECT_EQ(point, (SPoint{-5, -5}));
  position.Attach(&icon, 100);
  const int found = position.GetIconPoint(point);
  if (found == 0) {
    // No tray runs here: the balloon goes where trays usually sit.
    const SRect corner = CTrayIconPosition::GetTrayAreaRect();
    point = SPoint{corner.left + 4, corner.top + 6};
  }
  // The lifetime of 86400000 ms is 24 hours, so it cannot end during the test.
  const WindowId id = CBalloonHelp::OpenBalloon(
      "A new version is available",
      "Version <b>4.2</b> of Plovik can be installed.\n<a href=https://www.plovik.example/download>Download it "
      "now</a>",
      point, -1, BALLOON_TOPMOST | BALLOON_CLOSE_ON_LEFT_CLICK | BALLOON_CLOSE_ON_RIGHT_CLICK | BALLOON_CLOSE_BUTTON,
      parent_.GetId(), "", 86400000, kBalloonNotify);
  ASSERT_NE(id, kNoWindow);
  auto* balloon = static_cast<CBalloonHelp*>(CWindow::FromId(id));
  // Expects the anchor in the lower right part of the primary screen, where the balloon stands
  // above it.
  EXPECT_EQ(balloon->GetPlacement().quadrant, 2);
  const SRect window = balloon->GetWindowRect();
  const SPoint tip = balloon->GetPlacement().tail[1];
  // Holds even when the balloon was pushed in from the right edge, because the tip is moved back
  // by the same amount.
  EXPECT_EQ(window.left + tip.x, point.x);
  EXPECT_EQ(window.top + tip.y, point.y);
  UiTest::WritePng(balloon->TopWidget(), "balloon-at-tray");
  // Self-deleting: the object goes with its window.
  balloon->BeginFadeOut();
  // The last tick destroys the window and queues the deletion, so the pointer must not be used
  // once events run again.
  timers_.FireUntilStopped(*balloon, CBalloonHelp::kFadeOutTimer);
  // The deletion is a zero-delay Qt timer, not one of the fake ones, so the event loop has to turn
  // before the count drops.
  ASSERT_TRUE(UiTest::WaitFor([] { return CBalloonHelp::LiveCount() == 0; }));
}

}  // namespace
}  // namespace Zorv::Ui
