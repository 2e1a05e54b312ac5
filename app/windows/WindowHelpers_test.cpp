// The window helpers on Qt's offscreen platform: what the user sees of a
// hint, a date chooser and a restored window, and the message box that
// leaves the framework lock to others while it shows.
#include "app/windows/WindowHelpers.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>
#include <thread>

#include "app/AppTestSupport.h"
#include "engine/brand/LabelInfo.h"
#include "framework/lock/FrameworkLock.h"
#include "ui/platform/Application.h"
#include "ui/platform/Menu.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/Window.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::App {
namespace {

using Testing::CProfileScope;

// A top-level window of the test's making, registered with the window layer.
struct CTopLevel {
  CTopLevel() {
    // A QWidget cannot be made before the application object exists, so this comes first and tests
    // that begin with a CTopLevel need no call of their own.
    Ui::UiTest::Application();
    widget = new QWidget;
    id = Ui::RegisterWindow(widget, "#32770");
  }
  ~CTopLevel() { Ui::DestroyWindow(id); }
  QWidget* widget;
  Ui::WindowId id;
};

Ui::WindowId Register(QWidget* widget, const char* className) { return Ui::RegisterWindow(widget, className); }

TEST(WindowHelpers, AHintShowsOnlyWhileTheFieldHasNotTheFocus) {
  CTopLevel form;
  auto* layout = new QVBoxLayout(form.widget);
  auto* search = new QLineEdit;
  auto* combo = new QComboBox;
  combo->setEditable(true);
  auto* plain = new QComboBox;
  layout->addWidget(search);
  layout->addWidget(combo);
  layout->addWidget(plain);
  SetEditCueBanner(Register(search, "Edit"), "Search contacts");
  // With the blank in front the text has 301 characters, of which 255 are expected to remain.
  SetComboCueBanner(Register(combo, "ComboBox"), std::string(300, 'x'));
  SetComboCueBanner(Register(plain, "ComboBox"), "nowhere to show");  // no edit field: nothing
  EXPECT_EQ(search->placeholderText().toStdString(), " Search contacts");
  EXPECT_EQ(combo->lineEdit()->placeholderText().size(), 255);

  // The form is not shown yet, so no real focus change happens; sending the event directly runs
  // the field's event filter at once.
  QFocusEvent in(QEvent::FocusIn);
  QCoreApplication::sendEvent(search, &in);
  EXPECT_TRUE(search->placeholderText().isEmpty());
  QFocusEvent out(QEvent::FocusOut);
  QCoreApplication::sendEvent(search, &out);
  EXPECT_EQ(search->placeholderText().toStdString(), " Search contacts");

  form.widget->resize(260, 110);
  form.widget->show();
  // Shown without this, the form could give the focus to the search field, whose hint would then
  // be missing from the picture.
  plain->setFocus();
  Ui::UiTest::ProcessEvents();
  EXPECT_FALSE(search->hasFocus());
  EXPECT_EQ(search->placeholderText().toStdString(), " Search contacts");
  Ui::UiTest::WritePng(form.widget, "app-cue-banners");
}

TEST(WindowHelpers, DateChoosersShowTheDateAndGiveItBack) {
  CTopLevel form;
  auto* layout = new QHBoxLayout(form.widget);
  QComboBox* boxes[3];
  Ui::WindowId ids[3];
  for (int i = 0; i < 3; ++i) {
    boxes[i] = new QComboBox;
    layout->addWidget(boxes[i]);
    ids[i] = Register(boxes[i], "ComboBox");
  }
  // Index 0 of the lists holds a placeholder such as "dd", so day 21 stands at index 21 and June
  // at index 6.
  FillDateCombos(ids[0], ids[1], ids[2], {1975, 6, 21});
  EXPECT_EQ(boxes[0]->currentText().toStdString(), "21");
  EXPECT_EQ(boxes[1]->currentText().toStdString(), "June");
  EXPECT_EQ(boxes[2]->currentText().toStdString(), "1975");
  EXPECT_EQ(boxes[1]->maxVisibleItems(), 13);
  EXPECT_EQ(GetDateFromCombos(ids[0], ids[1], ids[2]), (SDate{1975, 6, 21}));
  form.widget->show();
  Ui::UiTest::ProcessEvents();
  Ui::UiTest::WritePng(form.widget, "app-date-choosers");

  // Index 31 is day 31 and index 2 is February. Each choice is valid alone, but together they name
  // no day, so the empty date comes back.
  boxes[0]->setCurrentIndex(31);
  boxes[1]->setCurrentIndex(2);  // 31 February
  EXPECT_EQ(GetDateFromCombos(ids[0], ids[1], ids[2]), SDate{});
  FillDateCombos(ids[0], ids[1], ids[2], SDate{});
  EXPECT_EQ(boxes[0]->currentText().toStdString(), "dd");
  EXPECT_EQ(boxes[2]->currentText().toStdString(), "yyyy");
}

TEST(WindowHelpers, AWindowComesBackWhereItStoodAndOnTheScreen) {
  // Declared first and therefore destroyed last, after the windows that save and restore under it.
  CProfileScope profile;
  Ui::UiTest::Application();
  ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
  // Places are given relative to this area, so the expected numbers hold wherever the screen's
  // free area begins.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  {
    CTopLevel first;
    // Nothing is saved under the name yet, which must be reported as false.
    EXPECT_FALSE(RestoreWindowPosition(first.id, "Chat", true));
    first.widget->setGeometry(screen.x() + 40, screen.y() + 30, 320, 240);
    SaveWindowPosition(first.id, "Chat", true);
  }
  CTopLevel second;
  second.widget->setGeometry(screen.x(), screen.y(), 100, 100);
  second.widget->show();
  // Saved as 320 x 240 with a minimum of 400 x 100: the width rises to 400, while the height of
  // 240 is already above its minimum and stays.
  ASSERT_TRUE(RestoreWindowPosition(second.id, "Chat", true, SWindowSize{400, 100}));
  EXPECT_FALSE(second.widget->isVisible());  // shown by its caller
  EXPECT_EQ(second.widget->frameGeometry(), QRect(screen.x() + 40, screen.y() + 30, 400, 240));

  // A place off the screen (a monitor since removed) comes back onto it.
  SaveWindowPosition("Gone", {screen.right() + 2000, screen.bottom() + 500, 200, 150}, true);
  // The saved corner lies 2000 to the right of the screen and 500 below it, so it overlaps no
  // screen and the primary one is used. At 200 x 150 the frame is expected to fit in whole.
  ASSERT_TRUE(RestoreWindowPosition(second.id, "Gone", true));
  EXPECT_TRUE(screen.contains(second.widget->frameGeometry()));

  CTopLevel reference;
  reference.widget->setGeometry(screen.x() + 70, screen.y() + 80, 50, 50);
  // Only the corner is taken over: the size stays 200 x 150 from the restore before, not the
  // reference's 50 x 50.
  MoveWindowToWindow(second.id, reference.id);
  EXPECT_EQ(second.widget->frameGeometry().topLeft(), reference.widget->frameGeometry().topLeft());
  EXPECT_EQ(second.widget->frameGeometry().size(), QSize(200, 150));
}

TEST(WindowHelpers, TheMessageBoxLeavesTheFrameworkLockToOthers) {
  Ui::UiTest::Application();
  Ui::SMessageBoxRequest seen;
  bool otherThreadGotTheLock = false;
  // Answers in place of a real box, on the thread that called Message_Box. It captures locals by
  // reference, so it has to be taken out again before the test returns.
  Ui::SetMessageBoxHandler([&](const Ui::SMessageBoxRequest& request) {
    seen = request;
    std::thread other([&] {
      Ng::CFrameworkLock lock;
      otherThreadGotTheLock = true;
    });
    // Joining inside the handler proves that the lock is free while the box is up; if it were
    // still held, the other thread would wait for it and the test would hang here. The join also
    // makes the flag readable without a race.
    other.join();
    return Ui::kIdYes;
  });
  {
    // Taken twice on purpose: giving up just one level would still keep the other thread out.
    Ng::CFrameworkLock outer;
    Ng::CFrameworkLock inner;
    EXPECT_EQ(Message_Box(Ui::kNoWindow, "Save the changes?", "", Ui::kMbYesNo), Ui::kIdYes);
  }
  Ui::SetMessageBoxHandler({});
  EXPECT_TRUE(otherThreadGotTheLock);
  EXPECT_EQ(seen.caption, Engine::GetProductName());
  EXPECT_EQ(seen.text, "Save the changes?");
}

TEST(WindowHelpers, SmallWindowAndMenuHelpers) {
  CTopLevel form;
  SetWindowTextIfChanged(form.id, "Calls");
  EXPECT_EQ(Ui::GetWindowTextOf(form.id), "Calls");

  Ui::CMenu source;
  source.AppendItem(100, "&Open");
  // The wanted item sits one level down, so finding it needs the search through sub-menus.
  source.AppendPopup("More").AppendItem(200, "&Deep item");
  Ui::CMenu target;
  CopyMenuItem(target, source, 200);
  // The source has no such command, so the count below must stay at 1.
  CopyMenuItem(target, source, 999);
  ASSERT_EQ(target.GetItemCount(), 1);
  EXPECT_EQ(target.GetItemId(0), 200);
  EXPECT_EQ(target.GetItemText(0), "&Deep item");

  // Only the desktop's own kinds of address are handed to it.
  EXPECT_FALSE(OpenUrl("file:///etc/passwd"));
  EXPECT_FALSE(OpenUrl("javascript:alert(1)"));
  EXPECT_FALSE(OpenUrl("not an address"));
}

}  // namespace
}  // namespace Zorv::App
