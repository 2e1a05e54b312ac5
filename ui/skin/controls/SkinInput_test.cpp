// The skinned input controls and static texts: skin colours and fonts, the
// read-only mode, the SMS text's limit, the date picker.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "ui/platform/ListControls.h"
#include "ui/skin/controls/ControlsTestSupport.h"
#include "ui/skin/controls/SkinComboV2.h"
#include "ui/skin/controls/SkinDateTimePicker.h"
#include "ui/skin/controls/SkinEdit.h"
#include "ui/skin/controls/SkinEditW.h"
#include "ui/skin/controls/SkinStatic.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;
using Testing::Shot;

// Neither colour is a system colour by design of the tests: a match in a screenshot then means the
// skin's value arrived.
constexpr ColorRef kSkinBack = Rgb(255, 250, 230);
constexpr ColorRef kSkinText = Rgb(0, 0, 160);

// What a read-only control must not take: typing, pasting, the right and
// middle buttons, the context menu.
void ExpectNoInputTaken(QWidget* target, const std::function<std::string()>& text) {
  // Compared with the text at the end, so the helper works for a control with any content, an
  // empty one included.
  const std::string before = text();
  QTest::keyClicks(target, "abc");
  // Backspace and Delete are tried as well, since typing alone would not show that existing text
  // can be removed.
  QTest::keyClick(target, Qt::Key_Backspace);
  QTest::keyClick(target, Qt::Key_Delete);
  // The clipboard is filled first; with nothing to paste, the paste attempts below would prove
  // nothing.
  QApplication::clipboard()->setText(QStringLiteral("pasted"));
  QTest::keySequence(target, QKeySequence::Paste);
  // Shift+Insert is the second common key for pasting and reaches the control as a different key
  // press.
  QTest::keyClick(target, Qt::Key_Insert, Qt::ShiftModifier);
  // On X11 the middle button pastes the current selection.
  QTest::mouseClick(target, Qt::MiddleButton);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
  EXPECT_TRUE(QApplication::sendEvent(target, &menu));  // swallowed: no menu opens
  EXPECT_EQ(text(), before);
}

TEST(SkinEdit, TakesTheSkinsLookAndIsReadOnlyWhenAsked) {
  CHostDialog host({{1304, "Edit", "+44 20 7946 0000", SRect::FromSize(10, 10, 120, 14), kStyleBorder}});
  CSkinEdit edit;
  ASSERT_TRUE(edit.SubclassItem(1304, host.GetId()));
  host.Show(true);
  auto* line = qobject_cast<QLineEdit*>(edit.Widget());
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->hasFrame());  // the skin gives no border
  const QFont before = line->font();
  // These arguments leave the family and the pixel size as they were, which the next two checks
  // compare with the font saved before.
  EXPECT_TRUE(edit.SetSkinFont("", -1));
  EXPECT_EQ(line->font().family(), before.family());
  EXPECT_EQ(QFontInfo(line->font()).pixelSize(), QFontInfo(before).pixelSize());
  // A negative height is a size in pixels, so -15 gives a font of 15 pixels.
  EXPECT_TRUE(edit.SetSkinFont("DejaVu Serif", -15));
  EXPECT_EQ(line->font().family(), QStringLiteral("DejaVu Serif"));
  EXPECT_EQ(line->font().pixelSize(), 15);
  edit.SetBkColor(kSkinBack);
  edit.SetTextColor(kSkinText);
  // The point three pixels in from the right edge and from the top shows background, clear of the
  // number at the left.
  EXPECT_EQ(FromQColor(Shot(line).pixelColor(line->width() - 3, 3)), kSkinBack);

  edit.SetEditable(false);
  // The stored skin colour is not lost: read-only only changes what is shown, and the check after
  // SetEditable(true) finds kSkinBack again.
  EXPECT_EQ(FromQColor(Shot(line).pixelColor(line->width() - 3, 3)), GetSysColor(ESysColor::kBtnFace));
  EXPECT_EQ(edit.Input().ShownTextColor(), GetSysColor(ESysColor::kGrayText));
  line->setFocus();
  ExpectNoInputTaken(line, [&] { return edit.GetText(); });

  edit.SetEditable(true);
  EXPECT_EQ(FromQColor(Shot(line).pixelColor(line->width() - 3, 3)), kSkinBack);
  // Puts the caret at the end without selecting, so the typed "1" is appended and replaces
  // nothing.
  line->end(false);
  QTest::keyClicks(line, "1");
  EXPECT_EQ(edit.GetText(), "+44 20 7946 00001");
  // The skin's border, once the dialog sets it.
  edit.ModifyStyle(0, kStyleClientEdge);
  // ModifyStyle changes only the style bits; this call is here because setting the font runs
  // Apply, which reads them and switches the frame on.
  edit.SetSkinFont("", -1);
  EXPECT_TRUE(line->hasFrame());
}

TEST(SkinEdit, AMultiLineEditIsReadOnlyToo) {
  CHostDialog host({{1405, "Edit", "", SRect::FromSize(10, 10, 120, 40), uint32_t{kEditMultiLine} | kStyleBorder}});
  CSkinEdit edit;
  ASSERT_TRUE(edit.SubclassItem(1405, host.GetId()));
  host.Show(true);
  auto* text = qobject_cast<QPlainTextEdit*>(edit.Widget());
  ASSERT_NE(text, nullptr);
  edit.SetEditable(false);
  ExpectNoInputTaken(text, [&] { return edit.GetText(); });
  // The viewport is a separate widget that receives mouse events itself, so the filter has to
  // watch it as well as the edit.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
  EXPECT_TRUE(QApplication::sendEvent(text->viewport(), &menu));
  edit.SetEditable(true);
  // Typing works again once the filter is gone; the text was empty until now, so "ok" is the
  // entire content.
  QTest::keyClicks(text, "ok");
  EXPECT_EQ(edit.GetText(), "ok");
}

TEST(SkinComboV2, ReadOnlyKeepsItsChoiceFromTheKeyboard) {
  // Two kinds of combo box: 1303 only offers a choice and has no line edit, while 1304 can also be
  // typed into.
  CHostDialog host({{1303, "ComboBox", "", SRect::FromSize(10, 10, 120, 60), kComboDropDownList},
                    {1304, "ComboBox", "", SRect::FromSize(10, 40, 120, 60), kComboDropDown}});
  CSkinComboV2 list;
  CSkinComboV2 typed;
  ASSERT_TRUE(list.SubclassItem(1303, host.GetId()));
  ASSERT_TRUE(typed.SubclassItem(1304, host.GetId()));
  host.Show(true);
  CComboBox entries(list.GetId());
  entries.AddString("+31 20 123 4567");
  entries.AddString("+49 30 765 4321");
  entries.SetCurSel(0);
  list.SetBkColor(kSkinBack);
  list.SetEditable(false);
  // Down would normally move the choice from entry 0 to entry 1; the read-only filter swallows the
  // key, so it stays at 0. The same key moves it to 1 once the control is editable.
  QTest::keyClick(list.Widget(), Qt::Key_Down);
  EXPECT_EQ(entries.GetCurSel(), 0);
  list.SetEditable(true);
  QTest::keyClick(list.Widget(), Qt::Key_Down);
  EXPECT_EQ(entries.GetCurSel(), 1);

  auto* combo = qobject_cast<QComboBox*>(typed.Widget());
  typed.SetEditable(false);
  // The keys go to the line edit inside the combo box, which is where typed text arrives, so this
  // checks the filter on that part.
  ExpectNoInputTaken(combo->lineEdit(), [&] { return typed.GetText(); });
}

TEST(SkinDateTimePicker, ShowsAndReadsDatesAndTimesAndCanBeReadOnly) {
  // The class has to be registered before the host dialog makes its controls from it.
  ASSERT_TRUE(RegisterDateTimePickerClass());
  CHostDialog host({{1415, kDateTimePickerClass, "", SRect::FromSize(10, 10, 80, 14), kStyleBorder},
                    {1416, kDateTimePickerClass, "", SRect::FromSize(100, 10, 60, 14), kDateTimeTimeFormat}});
  CSkinDateTimePicker date;
  CSkinDateTimePicker time;
  ASSERT_TRUE(date.SubclassItem(1415, host.GetId()));
  ASSERT_TRUE(time.SubclassItem(1416, host.GetId()));
  host.Show(true);
  EXPECT_TRUE(date.SetDateTime(SDateTimeValue{2026, 12, 16, 0, 0, 0}));
  EXPECT_TRUE(time.SetDateTime(SDateTimeValue{2026, 12, 16, 14, 30, 0}));
  // 30 February is refused, and as this comes before the text is read, the check for 2026-12-16
  // also shows that the earlier date was kept.
  EXPECT_FALSE(date.SetDateTime(SDateTimeValue{2026, 2, 30, 0, 0, 0}));  // no such day
  auto* dateEdit = qobject_cast<QDateTimeEdit*>(date.Widget());
  auto* timeEdit = qobject_cast<QDateTimeEdit*>(time.Widget());
  EXPECT_EQ(dateEdit->text(), QStringLiteral("2026-12-16"));
  EXPECT_EQ(timeEdit->text(), QStringLiteral("14:30"));
  EXPECT_TRUE(dateEdit->calendarPopup());

  // The user's change reaches the parent; a read-only picker takes none.
  time.SetFocus();
  // Up changes the section the caret is in, so the hour is chosen first: 14:30 becomes 15:30.
  timeEdit->setCurrentSection(QDateTimeEdit::HourSection);
  QTest::keyClick(timeEdit, Qt::Key_Up);
  EXPECT_EQ(timeEdit->text(), QStringLiteral("15:30"));
  // At least one, as the number of notices for a single key press is not fixed here.
  EXPECT_GE(host.Commands(1416, kNotifyDateTimeChange), 1);
  time.SetEditable(false);
  // If this key got through, the hour read back below would be 16.
  QTest::keyClick(timeEdit, Qt::Key_Up);
  SDateTimeValue value;
  ASSERT_TRUE(time.GetDateTime(value));
  EXPECT_EQ(value.hour, 15);
  EXPECT_EQ(value.minute, 30);
}

// ---------------------------------------------------------------------------
// The SMS text and its limit

class SkinEditWTest : public ::testing::Test {
 protected:
  // The edit is made as a child of the host, so host_ must be declared before edit_: members are
  // built in that order and destroyed in the reverse one.
  SkinEditWTest() : host_({}), edit_(host_.GetId()) {
    edit_.SetControlId(1409);
    edit_.SetLimitText(160);
    // As the SMS view does on every change.
    host_.onCommand = [this](int id, int code) {
      if (id != 1409 || code != kNotifyEditChange) return;
      // The limit is enforced before the state is saved, so the state kept for the next change is
      // a text that already fits.
      edit_.EnforceLimit();
      edit_.SaveState();
    };
    host_.Show(true);
  }
  void Start(const std::u16string& text) {
    edit_.SetTextW(text);
    // Start and end are the same, so the caret stands after the last character with nothing
    // selected, ready for typing or pasting.
    edit_.SetSel(static_cast<int>(text.size()), static_cast<int>(text.size()));
    edit_.SaveState();
  }
  QPlainTextEdit* Text() const { return qobject_cast<QPlainTextEdit*>(edit_.Widget()); }

  CHostDialog host_;
  CSkinEditW edit_;
};

TEST_F(SkinEditWTest, MakesItsOwnMultiLineEditOnTheDialog) {
  // Without the handler nothing but the test itself calls SaveState, so IsChanged can be seen
  // turning true after the second text.
  host_.onCommand = nullptr;
  ASSERT_TRUE(edit_.HasWindow());
  EXPECT_EQ(edit_.GetParentId(), host_.GetId());
  ASSERT_NE(Text(), nullptr);
  EXPECT_EQ(edit_.GetClientRect().Size(), (SSize{250, 80}));
  EXPECT_TRUE(edit_.IsEmpty());
  edit_.SetTextW(u"Hallo \u20AC");
  EXPECT_EQ(edit_.GetTextW(), u"Hallo \u20AC");
  // The euro sign counts as one here: six characters of "Hallo " and one more make 7. Its double
  // cost matters only for the limit.
  EXPECT_EQ(edit_.GetTextLength(), 7);
  edit_.SaveState();
  EXPECT_FALSE(edit_.IsChanged());
  edit_.SetTextW(u"Hallo");
  EXPECT_TRUE(edit_.IsChanged());
}

TEST_F(SkinEditWTest, CountsTheExtensionCharactersThatStillFit) {
  // An extension character takes two places of the limit. In the last case five letters and the
  // first "^" take 5 + 2 = 7, the next letter makes 8, and the second "^" would need 10, so just
  // one counts.
  struct Case {
    const char* name;
    std::u16string text;
    int limit;
    int expected;
  } cases[] = {
      {"none", u"plain text", 160, 0},
      {"each of the nine", u"^{}\\[~]|\u20AC", 160, 9},
      {"side by side", u"a^{b", 160, 2},
      {"the euro sign", u"5 \u20AC", 160, 1},
      {"the last one no longer fits doubled", u"aaaaaaaa^", 9, 0},
      {"one fits, the next not", u"aaaaa^a^", 8, 1},
  };
  for (const Case& c : cases) {
    edit_.SetLimitText(c.limit);
    EXPECT_EQ(edit_.CountExtensionChars(c.text), c.expected) << c.name;
  }
}

TEST_F(SkinEditWTest, TypingAtTheLimitWithAnExtensionCharacterIsRefused) {
  // 158 letters and the inserted "^" make 159 characters but take 160 places, so the text is
  // exactly full.
  std::u16string text(158, u'a');
  text.insert(10, u"^");  // 159 characters, one of them sent twice
  Start(text);
  Text()->setFocus();
  QTest::keyClicks(Text(), "x");
  EXPECT_EQ(edit_.GetTextW(), text);  // 159 + 1 + 1 > 160
  int start = 0;
  int end = 0;
  edit_.GetSel(start, end);
  // The caret is back at the end of the old text, where it stood before the refused key.
  EXPECT_EQ(start, 159);

  // Without one the 160th character fits, and the 161st does not.
  const std::u16string plain(159, u'b');
  // No extension character here, so 159 characters take 159 places and one more is free.
  Start(plain);
  QTest::keyClicks(Text(), "y");
  EXPECT_EQ(edit_.GetTextLength(), 160);
  QTest::keyClicks(Text(), "z");
  EXPECT_EQ(edit_.GetTextW(), plain + u"y");
}

TEST_F(SkinEditWTest, APasteIsCutToWhatFits) {
  // 148 letters and two extension characters are 150 characters that take 152 places, which leaves
  // room for 8 of the pasted 20.
  std::u16string text(148, u'c');
  text += u"{\u20AC";  // 150 characters, two of them sent twice
  Start(text);
  Text()->setFocus();
  QApplication::clipboard()->setText(QString(20, QLatin1Char('d')));
  QTest::keySequence(Text(), QKeySequence::Paste);
  // The edit took 10 of the 20; then two more went for the doubled ones.
  const std::u16string shown = edit_.GetTextW();
  EXPECT_EQ(shown.size(), 158u);
  EXPECT_EQ(shown.substr(0, 150), text);
  int start = 0;
  int end = 0;
  edit_.GetSel(start, end);
  EXPECT_EQ(start, 158);  // at the limit, which is past the end
  EXPECT_EQ(end, 158);
  // A paste in the middle keeps what follows the caret.
  Start(std::u16string(150, u'e') + u"END");
  edit_.SetSel(10, 10);
  edit_.SaveState();
  QTest::keySequence(Text(), QKeySequence::Paste);
  const std::u16string middle = edit_.GetTextW();
  EXPECT_EQ(middle.size(), 160u);
  EXPECT_EQ(middle.substr(middle.size() - 3), u"END");
}

// ---------------------------------------------------------------------------
// Static texts

TEST(SkinStatic, DrawsInTheSkinsColourOverWhatIsBehind) {
  CHostDialog host({{1301, "Static", "Number to call:", SRect::FromSize(10, 10, 100, 12)}});
  CSkinStatic label;
  ASSERT_TRUE(label.SubclassItem(1301, host.GetId()));
  host.Show(true);
  EXPECT_TRUE(label.SetSkinFont("", -13));
  label.SetTextColor(Rgb(200, 0, 0));
  // Taken through the parent, so the pixels the label does not paint show the host's colour.
  const QImage shot = Testing::ShotInParent(label.Widget());
  int behind = 0;
  int red = 0;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      behind += FromQColor(c) == Testing::kHostColor;
      // The bounds are loose so that the softened edges of letters drawn in Rgb(200, 0, 0) count
      // too.
      red += c.red() > 150 && c.green() < 100;
    }
  }
  EXPECT_GT(behind, shot.width() * shot.height() / 2);  // between and around the letters
  EXPECT_GT(red, 20);
}

TEST(SkinStaticV2, ANewTextRepaintsCleanlyAndTheSameTextNotAtAll) {
  CHostDialog host({{1408, "Static", "160 characters left", SRect::FromSize(10, 10, 120, 12)}});
  CSkinStaticV2 left;
  ASSERT_TRUE(left.SubclassItem(1408, host.GetId()));
  host.Show(true);
  // Lets the first paint happen before the count is taken; otherwise it would be mistaken for one
  // caused by SetText.
  UiTest::ProcessEvents();
  const int paints = left.GetPaintCount();
  left.SetText("160 characters left");
  UiTest::ProcessEvents();
  EXPECT_EQ(left.GetPaintCount(), paints);
  left.SetText("9");
  // No events are processed between SetText and this check, so the paint must have happened inside
  // the call.
  EXPECT_GT(left.GetPaintCount(), paints);  // at once, not later
  EXPECT_EQ(left.GetText(), "9");
  // Nothing of the longer text stays.
  const QImage shot = Testing::ShotInParent(left.Widget());
  // From 30 pixels on, the single "9" no longer reaches, while the longer text before it did; one
  // uniform colour there means it was wiped out.
  EXPECT_EQ(FromQColor(Testing::UniformColor(shot, QRect(30, 0, shot.width() - 30, shot.height()))),
            Testing::kHostColor);
}

}  // namespace
}  // namespace Zorv::Ui
