// The speed-dial dialog offscreen: it names the contact as the contacts
// pane gives it, shows the current key, gives back the typed key untrimmed
// on OK and refuses a key the speed-dial file could not give back; its
// picture.
#include "ui/views/contacts/SpeedDialDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/AppTestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowStyle.h"

namespace Zorv::Views {
namespace {

using namespace Ui;

// Runs `step` once the modal loop of the next dialog runs.
void WhenModal(std::function<void(QWidget*)> step) {
  // Queued before the caller enters DoModal, which blocks; the shot fires from the event loop that
  // runs inside it.
  QTimer::singleShot(0, [step] {
    // The shot may fire before the dialog has become modal, hence the wait. On a timeout the
    // assertion leaves the lambda, so `step` is not called with a null widget.
    ASSERT_TRUE(UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    step(QApplication::activeModalWidget());
  });
}

// Compares the whole caption, so the helper depends on the exact button text shown.
QPushButton* Button(QWidget* modal, const QString& text) {
  for (QPushButton* button : modal->findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

TEST(SpeedDialDialog, NamesTheContactAsThePaneGivesIt) {
  struct Case {
    const char* name;
    const char* contact;
    const char* display;
    uint32_t kind;
    const char* line;
  };
  const Case cases[] = {
      {"no display name: the name", "bert", "", 1, "Enter new Speed-Dial number for bert"},
      {"a user: display name and name", "bert", "Bert Berg", 1, "Enter new Speed-Dial number for Bert Berg (bert)"},
      {"a phone contact: display name alone", "+4712345", "Dora", 2, "Enter new Speed-Dial number for Dora"},
  };
  UiTest::Application();
  App::Testing::CProfileScope profile;
  for (const Case& c : cases) {
    CSpeedDialDlg dialog(kNoWindow);
    dialog.key = "5";
    std::string line, shown;
    // Capturing locals by reference works because DoModal does not return until this step has
    // clicked Cancel, so they outlive the call.
    WhenModal([&](QWidget* modal) {
      line = dialog.GetItemText(CSpeedDialDlg::kContactLine);
      shown = dialog.GetItemText(CSpeedDialDlg::kKeyEdit);
      // The picture is taken for one row, picked by the start of its name; renaming that row would
      // drop the picture.
      if (std::string(c.name).starts_with("a user")) UiTest::WritePng(modal, "dialog-830-speed-dial");
      // Ends the modal loop; without a click here DoModal would keep waiting.
      Button(modal, "Cancel")->click();
    });
    EXPECT_EQ(dialog.DoModal(c.contact, c.display, c.kind), kIdCancel) << c.name;
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_EQ(shown, "5") << c.name;
    EXPECT_EQ(dialog.key, "5") << c.name;  // Cancel leaves the key
  }
}

TEST(SpeedDialDialog, OkGivesBackTheTypedKeyAndRefusesOneTheFileWouldAlter) {
  struct Case {
    const char* name;
    const char* typed;
    bool accepted;
  };
  // The refused rows each hold one forbidden feature. "12 " against " 12" shows that a blank
  // matters at the front but is kept at the end.
  const Case cases[] = {
      {"a number", "12", true},
      {"a trailing blank stays", "12 ", true},
      {"empty: the key goes", "", true},
      {"a semicolon", "1;2", false},
      {"an equals sign", "1=2", false},
      {"a leading blank", " 12", false},
  };
  UiTest::Application();
  App::Testing::CProfileScope profile;
  std::vector<std::string> boxes;
  // Answers the warning at once in place of a real box, which would hold up the test, and records
  // its text so that refusals can be counted.
  SetMessageBoxHandler([&](const SMessageBoxRequest& box) {
    boxes.push_back(box.text);
    return kIdOk;
  });
  for (const Case& c : cases) {
    // Emptied for each row, so the count below belongs to this row alone.
    boxes.clear();
    CSpeedDialDlg dialog(kNoWindow);
    // Differs from every typed text, so an accepted row proves that OK replaced the key.
    dialog.key = "5";
    bool stayedOpen = false;
    WhenModal([&](QWidget* modal) {
      // Finds the edit by type, which relies on the key edit being the first line edit in the
      // dialog.
      modal->findChild<QLineEdit*>()->setText(c.typed);
      Button(modal, "OK")->click();
      // Lets the effects of the click settle before the active modal widget is looked at.
      UiTest::ProcessEvents();
      stayedOpen = QApplication::activeModalWidget() == modal;
      // A refused dialog is still open and must be cancelled for DoModal to return, which is why
      // refused rows expect kIdCancel below.
      if (stayedOpen) Button(modal, "Cancel")->click();
    });
    const int result = dialog.DoModal("bert", "", 1);
    EXPECT_EQ(result, c.accepted ? kIdOk : kIdCancel) << c.name;
    EXPECT_EQ(stayedOpen, !c.accepted) << c.name;
    EXPECT_EQ(boxes.size(), c.accepted ? 0u : 1u) << c.name;
    if (c.accepted) {
      EXPECT_EQ(dialog.key, c.typed) << c.name;
    }
  }
  // The handler refers to the local `boxes`, so it is removed before that vector is destroyed.
  SetMessageBoxHandler({});
}

}  // namespace
}  // namespace Zorv::Views
