/*
 * Drives real dialogs through Qt events and checks what their code and callers see afterwards.
 * Small subclasses of CDialogWindow record command ids and hold the fields that UpdateData moves
 * to and from the controls. A test that calls DoModal blocks in its loop, so it first queues a
 * step with WhenModal, which presses keys or clicks inside the open window and so ends it.
 * Templates come from the resources by number or from NumberTemplate through UseTemplate; the
 * latter are declared ahead of their dialog, so they are destroyed after it.
 */
#include "ui/platform/DialogWindow.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "ui/platform/Application.h"
#include "ui/platform/Font.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Resources.h"
#include "ui/platform/TestSupport.h"

namespace Zorv::Ui {
namespace {

// The skin chooser's dialog, as its code would drive it.
class CSkinChooser final : public CDialogWindow {
 public:
  CSkinChooser() : CDialogWindow(139) {}
  std::string path = "/skins/blue";
  int source = 1;
  int index = 0;
  int initialised = 0;
  std::vector<int> commands;

 protected:
  // The combo is filled before UpdateData(false), because the exchange selects an entry by index
  // and needs that entry to exist. Fields set before Create therefore show in the controls as soon
  // as it returns.
  bool OnInitDialog() override {
    ++initialised;
    auto* combo = qobject_cast<QComboBox*>(ItemWidget(1095));
    combo->addItems({"Blue", "Green"});
    UpdateData(false);
    return true;
  }
  void DoDataExchange(CDataExchange& dx) override {
    dx.Text(1015, path);
    dx.Radio(1016, source);
    dx.ListIndex(1095, index);
  }
  // The id is noted before the base class acts on it, so the OK or Cancel that ends the dialog is
  // in the list too. Notifications with other codes are passed on unrecorded.
  bool OnCommand(int id, int code, WindowId from) override {
    if (code == kNotifyClicked) commands.push_back(id);
    return CDialogWindow::OnCommand(id, code, from);
  }
};

// Runs `step` once the modal loop of the next dialog runs.
void WhenModal(std::function<void(QWidget*)> step) {
  // The timer is queued before the modal loop starts and fires inside it; the wait covers a window
  // that is not active yet at that moment. A failed ASSERT leaves just this lambda, so `step` is
  // not handed a null widget.
  QTimer::singleShot(0, [step] {
    ASSERT_TRUE(UiTest::WaitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    step(QApplication::activeModalWidget());
  });
}

TEST(DialogWindow, DialogUnitsOfTheDialogFont) {
  UiTest::Application();
  const CDialogUnits units(PointFont("DejaVu Sans", 8));
  EXPECT_EQ(units.BaseX(), 7);
  EXPECT_EQ(units.BaseY(), 13);
  // With bases 7 and 13, x units are multiplied by 7/4 and y units by 13/8: left 7 gives 12.25, so
  // 12, top 7 gives 11.375, so 11, and 160 by 40 gives exactly 280 by 65.
  EXPECT_EQ(units.ToPixels(SRect::FromSize(7, 7, 160, 40)), (SRect::FromSize(12, 11, 280, 65)));
}

TEST(DialogWindow, EveryControlSitsAtItsDialogUnitsAndIsFoundById) {
  UiTest::Application();
  CSkinChooser dialog;
  ASSERT_TRUE(dialog.Create());
  EXPECT_EQ(dialog.initialised, 1);
  struct Case {
    int id;
    const char* className;
    const char* text;
    SRect units;
  };
  // The skin chooser's template, control by control.
  const Case cases[] = {
      {-1, "Button", "", SRect::FromSize(7, 7, 160, 40)},
      {1016, "Button", "Default built-in skin", SRect::FromSize(15, 17, 142, 10)},
      {1095, "ComboBox", "Blue", SRect::FromSize(15, 28, 142, 48)},  // its first entry, once it has entries
      {-1, "Button", "", SRect::FromSize(7, 46, 160, 64)},
      {1017, "Button", "From skin-file", SRect::FromSize(15, 55, 119, 10)},
      {1047, "Button", "...", SRect::FromSize(140, 53, 17, 14)},
      {1018, "Button", "From skin-directory", SRect::FromSize(15, 71, 122, 10)},
      {1048, "Button", "...", SRect::FromSize(140, 69, 17, 14)},
      {1015, "Edit", "/skins/blue", SRect::FromSize(15, 87, 142, 14)},
      {1, "Button", "OK", SRect::FromSize(7, 116, 50, 14)},
      {2, "Button", "Cancel", SRect::FromSize(63, 116, 50, 14)},
      {3, "Button", "Apply", SRect::FromSize(117, 116, 50, 14)},
  };
  const std::vector<WindowId> children = dialog.GetChildren();
  // An ASSERT, since the loop below indexes `cases` by child position and must not run past its
  // end. The comparison also fixes the order in which the controls are made.
  ASSERT_EQ(children.size(), std::size(cases));
  // The base tells the axis: 7 is the horizontal one and is divided by 4, anything else by 8. This
  // works only while the two bases differ.
  const auto pixel = [](int units, int base) { return MulDiv(units, base, base == 7 ? 4 : 8); };
  for (size_t i = 0; i < children.size(); ++i) {
    const Case& c = cases[i];
    const QWidget* widget = WidgetOf(children[i]);
    const SRect expected = SRect::FromSize(pixel(c.units.left, 7), pixel(c.units.top, 13), pixel(c.units.Width(), 7),
                                           pixel(c.units.Height(), 13));
    const SRect placed = FromQRect(widget->geometry());
    EXPECT_EQ(placed.TopLeft(), expected.TopLeft()) << "control " << c.id;
    EXPECT_EQ(placed.Width(), expected.Width()) << "control " << c.id;
    if (std::string(c.className) != "ComboBox") {
      EXPECT_EQ(placed.Height(), expected.Height()) << "control " << c.id;  // a combo keeps its own height
    }
    EXPECT_EQ(GetControlIdOf(children[i]), c.id);
    EXPECT_EQ(GetClassNameOf(children[i]), c.className);
    EXPECT_EQ(GetWindowTextOf(children[i]), c.text) << "control " << c.id;
    // Both group boxes carry -1, so that id cannot name one control.
    if (c.id != -1) {
      EXPECT_EQ(dialog.GetItem(c.id), children[i]);
    }
  }
  EXPECT_NE(qobject_cast<QGroupBox*>(WidgetOf(children[0])), nullptr);
  EXPECT_NE(qobject_cast<QRadioButton*>(dialog.ItemWidget(1018)), nullptr);
  EXPECT_TRUE(qobject_cast<QPushButton*>(dialog.ItemWidget(1))->isDefault());
  EXPECT_EQ(dialog.GetDefaultButton(), 1);
  EXPECT_EQ(dialog.GetText(), "Select skin");
  EXPECT_EQ(dialog.GetClientRect().Size(), (SSize{MulDiv(174, 7, 4), MulDiv(137, 13, 8)}));
}

TEST(DialogWindow, AClickInsideAGroupBoxReachesTheControlThereAlsoWhenTheBoxLiesAbove) {
  UiTest::Application();
  CSkinChooser dialog;
  ASSERT_TRUE(dialog.Create());
  dialog.Show(true);
  // As a template that lists the frame after the radio buttons inside it.
  QWidget* box = WidgetOf(dialog.GetChildren()[3]);
  ASSERT_NE(qobject_cast<QGroupBox*>(box), nullptr);
  // Raising the box puts it over radio button 1018, which lies within it: the box spans y units 46
  // to 110, the button 71 to 81. A widget on top is normally the one childAt finds, and the click
  // would then go to the box.
  box->raise();
  QWidget* radio = dialog.ItemWidget(1018);
  const QPoint centre = radio->mapTo(dialog.TopWidget(), radio->rect().center());
  ASSERT_EQ(dialog.TopWidget()->childAt(centre), radio);
  QTest::mouseClick(dialog.TopWidget()->childAt(centre), Qt::LeftButton);
  UiTest::ProcessEvents();
  EXPECT_TRUE(dialog.IsButtonChecked(1018));
}

TEST(DialogWindow, DataExchangeBothWaysWithTheRadioGroup) {
  UiTest::Application();
  CSkinChooser dialog;
  // Set before Create, as OnInitDialog copies the fields into the controls. Radio index 2 counts
  // from 1016 and so means 1018; list index 1 is "Green".
  dialog.source = 2;
  dialog.index = 1;
  ASSERT_TRUE(dialog.Create());
  EXPECT_TRUE(dialog.IsButtonChecked(1018));
  EXPECT_FALSE(dialog.IsButtonChecked(1016));
  EXPECT_EQ(qobject_cast<QComboBox*>(dialog.ItemWidget(1095))->currentIndex(), 1);

  // The three radio buttons are one group across the controls between them.
  qobject_cast<QAbstractButton*>(dialog.ItemWidget(1016))->click();
  EXPECT_FALSE(dialog.IsButtonChecked(1018));
  dialog.SetItemText(1015, "/other");
  ASSERT_TRUE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.source, 0);
  EXPECT_EQ(dialog.path, "/other");

  dialog.source = -1;  // none checked
  // Index -1 has to clear the button that is checked at this point, 1016, and not just leave the
  // group as it was.
  dialog.UpdateData(false);
  EXPECT_FALSE(dialog.IsButtonChecked(1016) || dialog.IsButtonChecked(1017) || dialog.IsButtonChecked(1018));
}

TEST(DialogWindow, EnterPressesTheDefaultButtonEscapeAndCloseCancel) {
  UiTest::Application();
  {
    CSkinChooser dialog;
    WhenModal([](QWidget* modal) {
      // From the edit field, Enter reaches the dialog and presses OK.
      QTest::keyClick(modal->findChild<QLineEdit*>(), Qt::Key_Return);
    });
    EXPECT_EQ(dialog.DoModal(), kIdOk);
    EXPECT_EQ(dialog.commands, (std::vector<int>{kIdOk}));
    EXPECT_FALSE(dialog.HasWindow());  // a modal dialog's window ends with DoModal
  }
  {
    CSkinChooser dialog;
    WhenModal([](QWidget* modal) { QTest::keyClick(modal->findChild<QLineEdit*>(), Qt::Key_Escape); });
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
  }
  {
    CSkinChooser dialog;  // a key on the frame itself, no control focused
    WhenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
  }
  {
    CSkinChooser dialog;
    WhenModal([](QWidget* modal) { modal->close(); });
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    // Closing the frame goes through OnCommand like a click on Cancel, so an override of OnCommand
    // sees both in the same place.
    EXPECT_EQ(dialog.commands, (std::vector<int>{kIdCancel}));
  }
  {
    CSkinChooser dialog;
    WhenModal([](QWidget* modal) {
      // The base class does not end the dialog for Apply, so the second search still finds OK. The
      // order of the two loops gives {3, kIdOk}.
      for (QPushButton* button : modal->findChildren<QPushButton*>()) {
        if (button->text() == "Apply") button->click();
      }
      for (QPushButton* button : modal->findChildren<QPushButton*>()) {
        if (button->text() == "OK") button->click();
      }
    });
    EXPECT_EQ(dialog.DoModal(), kIdOk);
    EXPECT_EQ(dialog.commands, (std::vector<int>{3, kIdOk}));
  }
}

// Returned by value so that a test can alter its copy, adding a control or changing the style. OK
// is the default button, which lets Enter in the edit field reach it.
SDialogTemplate NumberTemplate() {
  SDialogTemplate tpl;
  tpl.id = 60001;
  tpl.caption = "Number";
  tpl.units = SRect::FromSize(0, 0, 100, 40);
  tpl.style = kDialogCaption;
  tpl.controls.push_back(SControlTemplate{1019, "Edit", "", SRect::FromSize(5, 5, 60, 12), kStyleBorder});
  tpl.controls.push_back(SControlTemplate{1, "Button", "OK", SRect::FromSize(5, 22, 40, 14), kButtonDefault});
  return tpl;
}

class CNumberDialog final : public CDialogWindow {
 public:
  int value = 0;

 protected:
  void DoDataExchange(CDataExchange& dx) override { dx.Number(1019, value); }
};

TEST(DialogWindow, RefusedValueKeepsTheDialogOpen) {
  UiTest::Application();
  std::vector<std::string> told;
  // The handler stands in for the message box, so a refused value opens no second modal window
  // that would wait for a click. It captures `told` by reference and is therefore taken out again
  // before the test ends.
  SetMessageBoxHandler([&](const SMessageBoxRequest& request) {
    told.push_back(request.text);
    return kIdOk;
  });
  const SDialogTemplate tpl = NumberTemplate();
  CNumberDialog dialog;
  dialog.UseTemplate(&tpl);
  // "12x" is refused, the message is recorded and DoModal goes on running. The inner timer then
  // fires in that same loop and enters "-12", which passes and ends the dialog. The captured edit
  // pointer is good for the inner step only because the dialog stays open in between.
  WhenModal([](QWidget* modal) {
    auto* edit = modal->findChild<QLineEdit*>();
    edit->setText("12x");
    QTest::keyClick(edit, Qt::Key_Return);
    QTimer::singleShot(0, [edit] {
      edit->setText("-12");
      QTest::keyClick(edit, Qt::Key_Return);
    });
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_EQ(dialog.value, -12);
  EXPECT_EQ(told, (std::vector<std::string>{"Please enter an integer."}));
  SetMessageBoxHandler(nullptr);
}

// A message of two long lines wraps inside a box of a readable width, with
// the sign its type asks for.
TEST(DialogWindow, MessageBoxWrapsLongLinesAndShowsItsSign) {
  UiTest::Application();
  const std::string text =
      "demo2 is not online and has no valid numbers in his/her profile that can be dialed.\r\nPlease contact this "
      "user later when he/she is online.";
  int width = 0;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // Width and icon are read before the click that ends the box. The width starts at 0, so the
  // check for more than 0 also proves that this step ran.
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    width = box->width();
    icon = box->icon();
    UiTest::WritePng(box, "message-box-warning");
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(ShowMessageBox(kNoWindow, text, "Plovik", kMbOk | kMbIconWarning), kIdOk);
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_GT(width, 0);
  EXPECT_LE(width, 560);
}

TEST(DialogWindow, UnknownClassOrMissingTemplateMakesNoDialog) {
  UiTest::Application();
  SDialogTemplate tpl = NumberTemplate();
  // The unknown class comes last, after an edit and a button that can be made, so the checks cover
  // a dialog that fails half built and must leave no window.
  tpl.controls.push_back(SControlTemplate{7, "NoSuchClass", "", SRect::FromSize(0, 0, 5, 5), 0});
  CDialogWindow broken;
  broken.UseTemplate(&tpl);
  EXPECT_EQ(broken.DoModal(), -1);
  EXPECT_FALSE(broken.Create());
  EXPECT_FALSE(broken.HasWindow());

  CDialogWindow missing(59999);
  EXPECT_EQ(missing.DoModal(), -1);
}

class CEditor final : public CDialogWindow {
 public:
  CEditor() : CDialogWindow(747) {}
  std::vector<int> commands;
  int menuOpened = 0;

 protected:
  bool OnCommand(int id, int code, WindowId from) override {
    if (code == kNotifyClicked) commands.push_back(id);
    return CDialogWindow::OnCommand(id, code, from);
  }
  void OnInitMenuPopup(CMenu&) override { ++menuOpened; }
};

TEST(DialogWindow, MenuBarCommandsReachTheDialogAndTheClientKeepsItsSize) {
  UiTest::Application();
  CEditor editor;
  ASSERT_TRUE(editor.Create());
  ASSERT_NE(editor.GetMenu(), nullptr);
  EXPECT_TRUE(editor.IsMenuBarShown());
  EXPECT_EQ(editor.GetMenu()->GetItemText(0), "File");
  EXPECT_EQ(editor.GetMenu()->GetSubMenu(1)->GetItemId(0), 32836);
  // The choice arrives in OnCommand with kNotifyClicked, else CEditor would not have recorded
  // 32836. To the dialog, a menu item thus looks like a button press.
  EXPECT_TRUE(editor.GetMenu()->Choose(32836));
  EXPECT_EQ(editor.commands, (std::vector<int>{32836}));

  const SSize client{MulDiv(394, 7, 4), MulDiv(312, 13, 8)};
  // The template's 394 by 312 units measure the client area alone, 312 * 13 / 8 = 507 pixels high,
  // so the menu bar has to add to the frame's height.
  EXPECT_EQ(editor.GetClientRect().Size(), client);
  EXPECT_GT(editor.TopWidget()->height(), client.cy);  // the bar sits above the client area
  editor.ShowMenuBar(false);
  EXPECT_EQ(editor.GetClientRect().Size().cy, editor.TopWidget()->height());

  // Enter and Escape never close it on their own: the dialog decides.
  editor.Show(true);
  QTest::keyClick(editor.ItemWidget(1261), Qt::Key_Escape);
  EXPECT_EQ(editor.commands.back(), kIdCancel);
  // The editor was shown just before, so this false comes from the Escape key and not from a
  // window that never appeared.
  EXPECT_FALSE(editor.IsVisible());  // the default Cancel hides a modeless dialog
  EXPECT_TRUE(editor.HasWindow());
}

class CPage final : public CDialogWindow {
 public:
  std::vector<int> commands;

 protected:
  // Takes every command without calling the base class, so not even OK or Cancel would end the
  // page.
  bool OnCommand(int id, int, WindowId) override {
    commands.push_back(id);
    return true;
  }
};

TEST(DialogWindow, ChildDialogLiesInsideItsParent) {
  UiTest::Application();
  CEditor host;
  ASSERT_TRUE(host.Create());
  SDialogTemplate tpl = NumberTemplate();
  // With the child style the template's left and top are a place inside the parent: 20 units down
  // are 20 * 13 / 8 = 32.5 pixels before rounding, and 100 by 40 units give 175 by 65.
  tpl.style = kDialogChild | kDialogVisible;
  tpl.units = SRect::FromSize(10, 20, 100, 40);
  CPage page;
  page.UseTemplate(&tpl);
  ASSERT_TRUE(page.Create(0, host.GetId()));
  EXPECT_EQ(page.GetParentId(), host.GetId());
  EXPECT_EQ(page.TopWidget(), page.Widget());
  EXPECT_EQ(FromQRect(page.Widget()->geometry()),
            (SRect::FromSize(MulDiv(10, 7, 4), MulDiv(20, 13, 8), MulDiv(100, 7, 4), MulDiv(40, 13, 8))));
  // Lookup by id stays within one dialog, so a host and its page may use the same ids.
  EXPECT_FALSE(host.GetItem(1019) != kNoWindow);  // the page's controls are the page's
  EXPECT_NE(page.GetItem(1019), kNoWindow);
  EXPECT_EQ(page.DoModal(), -1);  // an open page cannot run modally
}

TEST(DialogWindow, PicturesOfTheSampleDialogs) {
  UiTest::Application();
  CSkinChooser chooser;
  ASSERT_TRUE(chooser.Create());
  chooser.Show(true);
  // The picture is not compared with anything; the check fails only when WritePng returns an empty
  // result.
  EXPECT_FALSE(UiTest::WritePng(chooser.TopWidget(), "dialog-139-select-skin").empty());
  CEditor editor;
  ASSERT_TRUE(editor.Create());
  editor.Show(true);
  EXPECT_FALSE(UiTest::WritePng(editor.TopWidget(), "dialog-747-language-editor").empty());
}

}  // namespace
}  // namespace Zorv::Ui
