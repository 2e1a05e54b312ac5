/*
 * Tests the window layer against real Qt widgets: timers, command routing, input, painting, texts,
 * child lookup, destruction, attaching and geometry. The tests drive the widgets through Qt or the
 * window calls, then read what the CProbe handlers recorded in its public members. The hooks
 * onTimer and onCommand let a test act from inside a running handler, while reflect and paint
 * choose what the handlers answer. UiTest::Application() comes before the first window, since Qt
 * widgets need an application object.
 */
#include "ui/platform/Window.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <map>
#include <thread>

#include "ui/platform/Painter.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"

namespace Zorv::Ui {
namespace {

// A top-level window that records what reaches it.
class CProbe : public CWindow {
 public:
  // Makes a parentless popup, so a default-built probe already has a window; a test that wants an
  // unattached object must destroy it first.
  CProbe() { EXPECT_TRUE(CreatePopup(SRect::FromSize(100, 100, 300, 200), kPopupFrameless, kNoWindow)); }
  CProbe(const std::string& className, WindowId parent, int controlId, uint32_t style = 0) {
    EXPECT_TRUE(CreateControl(className, "", style, SRect::FromSize(10, 10, 80, 24), parent, controlId));
  }

  struct SCommand {
    int id;
    int code;
    WindowId from;
  };
  std::vector<SCommand> commands;
  // Reading a missing id through [] inserts a zero, so a timer that has not ticked compares as 0.
  std::map<uint32_t, int> fired;
  std::vector<SMouseEvent> mouse;
  std::vector<uint32_t> keys;
  std::function<void(uint32_t)> onTimer;
  std::function<void(int)> onCommand;
  bool reflect = false;
  bool destroyed = false;
  ColorRef paint = 0xFFFFFFFF;  // none
  std::vector<SRect> painted;     // the clip box of each paint

 protected:
  bool OnCommand(int id, int code, WindowId from) override {
    // Recorded before the hook runs, because the hook may destroy this window.
    commands.push_back({id, code, from});
    if (onCommand) onCommand(id);
    return true;
  }
  // The result decides the route: true ends the command here, false lets it go on to the parent.
  // The record carries id 0 and the probe's own window id.
  bool OnReflectedCommand(int code) override {
    if (reflect) commands.push_back({0, code, GetId()});
    return reflect;
  }
  void OnTimer(uint32_t id) override {
    // Counted before the hook, so a handler that kills its own timer still has that tick counted.
    ++fired[id];
    if (onTimer) onTimer(id);
  }
  bool OnMouse(const SMouseEvent& event) override {
    mouse.push_back(event);
    return false;
  }
  bool OnKeyDown(const SKeyEvent& key) override {
    keys.push_back(key.key);
    return true;
  }
  // False leaves the drawing to the window's default, true says it is done; the clip box is
  // recorded either way.
  bool OnPaint(CPainter& dc) override {
    painted.push_back(dc.GetClipBox());
    if (paint == 0xFFFFFFFF) return false;
    dc.FillSolidRect(GetClientRect(), paint);
    return true;
  }
  void OnDestroy() override { destroyed = true; }
};

TEST(Window, TimersByIdFireRestartAndStop) {
  UiTest::Application();
  CProbe window;
  ASSERT_TRUE(window.SetTimer(1, 5));
  ASSERT_TRUE(window.SetTimer(2, 5));
  ASSERT_TRUE(UiTest::WaitFor([&] { return window.fired[1] >= 3 && window.fired[2] >= 3; }));

  // Stopped: no more ticks of 1 while 2 keeps ticking.
  EXPECT_TRUE(window.KillTimer(1));
  EXPECT_FALSE(window.KillTimer(1));
  EXPECT_FALSE(window.HasTimer(1));
  // Both counts are taken after the kill. Five more ticks of 2 give timer 1 time to show itself if
  // it still ran.
  const int stoppedAt = window.fired[1];
  const int twoAt = window.fired[2];
  ASSERT_TRUE(UiTest::WaitFor([&] { return window.fired[2] >= twoAt + 5; }));
  EXPECT_EQ(window.fired[1], stoppedAt);

  // Set again under the same id: the new interval replaces the old one.
  ASSERT_TRUE(window.SetTimer(2, 3600 * 1000));
  EXPECT_TRUE(window.HasTimer(2));
  const int restartedAt = window.fired[2];
  ASSERT_TRUE(window.SetTimer(3, 5));
  ASSERT_TRUE(UiTest::WaitFor([&] { return window.fired[3] >= 5; }));
  EXPECT_EQ(window.fired[2], restartedAt);

  // A handler may stop its own timer (a one-shot) and start another.
  window.onTimer = [&](uint32_t id) {
    if (id == 4) {
      window.KillTimer(4);
      window.SetTimer(5, 5);
    }
  };
  ASSERT_TRUE(window.SetTimer(4, 5));
  ASSERT_TRUE(UiTest::WaitFor([&] { return window.fired[5] >= 3; }));
  EXPECT_EQ(window.fired[4], 1);
}

TEST(Window, TimersEndWithTheirWindow) {
  UiTest::Application();
  auto window = std::make_unique<CProbe>();
  ASSERT_TRUE(window->SetTimer(1, 1));
  // This ends the window but not the object, whose methods and counts are still asked below.
  window->DestroyWindow();
  EXPECT_FALSE(window->HasTimer(1));
  EXPECT_FALSE(window->SetTimer(1, 1));
  // Ticks of a second window show that timer events were delivered. None were processed between
  // setting timer 1 and destroying its window, so its count must stay 0.
  CProbe other;
  other.SetTimer(9, 1);
  ASSERT_TRUE(UiTest::WaitFor([&] { return other.fired[9] >= 3; }));
  EXPECT_EQ(window->fired[1], 0);
}

TEST(Window, ControlsReportToTheirParentAfterTheirOwnReflection) {
  UiTest::Application();
  CProbe parent;
  // Made without a CProbe of its own, so no reflection handler stands between the click and the
  // parent.
  const WindowId button =
      CreateControlWindow(SControlInfo{"Button", "Go", 0, 1001}, SRect::FromSize(5, 5, 60, 24), parent.GetId());
  ASSERT_NE(button, kNoWindow);
  qobject_cast<QPushButton*>(WidgetOf(button))->click();
  ASSERT_EQ(parent.commands.size(), 1u);
  EXPECT_EQ(parent.commands[0].id, 1001);
  EXPECT_EQ(parent.commands[0].code, kNotifyClicked);
  EXPECT_EQ(parent.commands[0].from, button);

  // A control class that handles its own click keeps it from the parent.
  CProbe own("Button", parent.GetId(), 1002);
  own.reflect = true;
  qobject_cast<QPushButton*>(own.Widget())->click();
  // Still the one command of the first button: the second click did not get through.
  EXPECT_EQ(parent.commands.size(), 1u);
  ASSERT_EQ(own.commands.size(), 1u);
  EXPECT_EQ(own.commands[0].code, kNotifyClicked);
}

TEST(Window, StaticReportsClicksOnlyWithTheNotifyStyle) {
  UiTest::Application();
  CProbe parent;
  parent.Show(true);
  CProbe label("Static", parent.GetId(), 1003);
  QTest::mouseClick(label.Widget(), Qt::LeftButton);
  EXPECT_TRUE(parent.commands.empty());
  label.ModifyStyle(0, kStaticNotify);  // as a link control does when it takes a static over
  QTest::mouseClick(label.Widget(), Qt::LeftButton);
  ASSERT_EQ(parent.commands.size(), 1u);
  EXPECT_EQ(parent.commands[0].id, 1003);
  EXPECT_EQ(parent.commands[0].code, kNotifyClicked);
}

TEST(Window, MouseAndKeysReachTheHandlersInClientCoordinates) {
  UiTest::Application();
  CProbe window;
  window.Show(true);
  QTest::mouseClick(window.Widget(), Qt::LeftButton, Qt::ShiftModifier, QPoint(12, 34));
  // Other mouse events may precede the press, so the pair is read from the end: press second to
  // last, release last.
  ASSERT_GE(window.mouse.size(), 2u);
  const SMouseEvent& down = window.mouse[window.mouse.size() - 2];
  EXPECT_EQ(down.kind, EMouseEvent::kDown);
  EXPECT_EQ(down.button, EMouseButton::kLeft);
  EXPECT_EQ(down.point, (SPoint{12, 34}));
  EXPECT_EQ(down.modifiers, kModShift);
  EXPECT_EQ(window.mouse.back().kind, EMouseEvent::kUp);

  QTest::keyClick(window.Widget(), Qt::Key_Return);
  QTest::keyClick(window.Widget(), Qt::Key_A);
  QTest::keyClick(window.Widget(), Qt::Key_F5);
  // The letter arrives as its capital's code, and function keys count up from F1, which makes F5
  // kVkF1 + 4.
  EXPECT_EQ(window.keys, (std::vector<uint32_t>{kVkReturn, 'A', kVkF1 + 4}));
}

TEST(Window, PaintHandlerDrawsTheWindow) {
  UiTest::Application();
  RegisterCustomWindowClass("ProbeCustom");
  CProbe parent;
  CProbe custom("ProbeCustom", parent.GetId(), 1004);
  custom.paint = Rgb(0, 0, 255);
  // grab() renders the widget into a pixmap, which runs OnPaint although the window was not shown.
  const QImage image = custom.Widget()->grab().toImage();
  EXPECT_EQ(image.pixelColor(5, 5), QColor(0, 0, 255));
  custom.paint = 0xFFFFFFFF;  // the plain custom window erases in the button face
  const QImage plain = custom.Widget()->grab().toImage();
  EXPECT_EQ(FromQColor(plain.pixelColor(5, 5)), GetSysColor(ESysColor::kBtnFace));
}

TEST(Window, UpdateWindowPaintsWhatIsInvalidAtOnce) {
  UiTest::Application();
  CProbe probe;
  probe.paint = Rgb(0, 255, 0);
  probe.Show(true);
  // Lets the paints caused by showing finish, so that nothing is left invalid when the records are
  // cleared.
  UiTest::ProcessEvents();
  probe.painted.clear();
  probe.UpdateWindow();  // nothing invalid: nothing painted
  EXPECT_TRUE(probe.painted.empty());
  probe.InvalidateRect({10, 20, 50, 38});
  // No events are processed between this call and the checks, so the paint must happen inside it.
  probe.UpdateWindow();
  ASSERT_EQ(probe.painted.size(), 1u);
  EXPECT_EQ(probe.painted[0], (SRect{10, 20, 50, 38}));  // the clip box is the invalid part
}

TEST(Window, TextsOfTheStandardClasses) {
  UiTest::Application();
  CProbe parent;
  struct Case {
    const char* className;
    uint32_t style;
    const char* text;
  };
  const Case cases[] = {
      {"Button", 0, "&Apply"},
      {"Button", kButtonGroupBox, "Frame"},
      {"Static", 0, "Line one\r\nline two"},
      {"Edit", 0, "typed"},
      {"Edit", kEditMultiLine, "first\r\nsecond"},
      {"ComboBox", kComboDropDown, "entry"},
      {"ProbeCustom", 0, "own text"},
  };
  // Must precede the loop, whose last case creates this class. The paint test registers the same
  // name, so in a shared run the call has to bear repeating.
  RegisterCustomWindowClass("ProbeCustom");
  int id = 2000;
  for (const Case& c : cases) {
    const WindowId window = CreateControlWindow(SControlInfo{c.className, "", c.style, ++id},
                                                SRect::FromSize(0, 0, 90, 40), parent.GetId());
    ASSERT_NE(window, kNoWindow) << c.className;
    SetWindowTextOf(window, c.text);
    EXPECT_EQ(GetWindowTextOf(window), c.text) << c.className;
    EXPECT_EQ(GetClassNameOf(window), c.className);
  }
  EXPECT_EQ(CreateControlWindow(SControlInfo{"NoSuchClass", "", 0, 1}, SRect{}, parent.GetId()), kNoWindow);
}

TEST(Window, ChildrenInCreationOrderAndFoundById) {
  UiTest::Application();
  CProbe parent;
  std::vector<WindowId> made;
  // Ids out of order: a child list sorted by id, 10, 20, 30, would not equal made.
  for (int id : {30, 10, 20}) {
    made.push_back(
        CreateControlWindow(SControlInfo{"Static", "", 0, id}, SRect::FromSize(0, 0, 10, 10), parent.GetId()));
  }
  EXPECT_EQ(parent.GetChildren(), made);
  EXPECT_EQ(parent.GetItem(10), made[1]);
  EXPECT_EQ(parent.GetItem(99), kNoWindow);
  EXPECT_EQ(GetParentOf(made[0]), parent.GetId());
}

TEST(Window, DestroyingFromItsOwnHandlerEndsTheIdsAtOnce) {
  UiTest::Application();
  auto parent = std::make_unique<CProbe>();
  CProbe child("Button", parent->GetId(), 1005);
  // Copied now, because GetId() answers kNoWindow once the window is gone.
  const WindowId parentId = parent->GetId();
  const WindowId childId = child.GetId();
  QPointer<QWidget> widget = parent->Widget();
  parent->onCommand = [&](int) { parent->DestroyWindow(); };
  qobject_cast<QPushButton*>(child.Widget())->click();  // the button's own event is still running

  // Checked before events are processed: the ids must be dead as soon as click() returns. The
  // widgets may go later, as Qt is still inside the button's code while the handler runs.
  EXPECT_FALSE(IsWindow(parentId));
  EXPECT_FALSE(IsWindow(childId));
  EXPECT_TRUE(child.destroyed);
  EXPECT_TRUE(parent->destroyed);
  EXPECT_EQ(child.GetId(), kNoWindow);
  UiTest::ProcessEvents();
  EXPECT_TRUE(widget.isNull());
}

TEST(Window, ObjectAndWidgetEndTogether) {
  UiTest::Application();
  QPointer<QWidget> widget;
  WindowId id = kNoWindow;
  {
    CProbe window;
    widget = window.Widget();
    id = window.GetId();
    EXPECT_TRUE(IsWindow(id));
    bool fromOther = false;
    // IsWindow must also answer off the GUI thread. join() comes before fromOther is read, so the
    // two threads do not touch it at once.
    std::thread other([&] { fromOther = IsWindow(id); });
    other.join();
    EXPECT_TRUE(fromOther);
  }
  EXPECT_FALSE(IsWindow(id));
  EXPECT_TRUE(widget.isNull());

  // A widget that Qt deletes leaves its object detached.
  CProbe parent;
  CProbe child("Static", parent.GetId(), 7);
  delete child.Widget();
  EXPECT_TRUE(child.destroyed);
  EXPECT_FALSE(child.HasWindow());
}

TEST(Window, AttachRefusesASecondObjectAndSubclassFindsTheItem) {
  UiTest::Application();
  CProbe parent;
  const WindowId item =
      CreateControlWindow(SControlInfo{"Edit", "", 0, 1010}, SRect::FromSize(0, 0, 50, 20), parent.GetId());
  CProbe first;
  // Drops the popup made by the constructor, so the object is free to take over another window.
  first.DestroyWindow();
  ASSERT_TRUE(first.SubclassItem(1010, parent.GetId()));
  EXPECT_EQ(first.GetId(), item);
  CProbe second;
  second.DestroyWindow();
  // Refused because the item already has first as its object; 4242 fails because parent has no
  // such child.
  EXPECT_FALSE(second.SubclassItem(1010, parent.GetId()));
  EXPECT_FALSE(second.SubclassItem(4242, parent.GetId()));
  first.Detach();
  EXPECT_TRUE(IsWindow(item));  // detaching leaves the window
  EXPECT_TRUE(second.SubclassItem(1010, parent.GetId()));
}

TEST(Window, GeometryInClientAndScreenCoordinates) {
  UiTest::Application();
  CProbe parent;
  parent.Show(true);
  CProbe child("Static", parent.GetId(), 1);
  child.MoveWindow(SRect::FromSize(20, 30, 40, 50));
  EXPECT_EQ(child.GetClientRect(), (SRect{0, 0, 40, 50}));
  const SRect onScreen = child.GetWindowRect();
  // The child was placed in the parent's client coordinates, so converting its screen rectangle
  // back must give the same numbers wherever the desktop put the parent.
  EXPECT_EQ(parent.ScreenToClient(onScreen), (SRect::FromSize(20, 30, 40, 50)));
  EXPECT_EQ(child.ClientToScreen(SPoint{0, 0}), onScreen.TopLeft());
  parent.SetWindowSize(320, 240);
  EXPECT_EQ(parent.GetWindowRect().Size(), (SSize{320, 240}));
}

}  // namespace
}  // namespace Zorv::Ui
