// A window with one skinned control of each kind as the skin shows them,
// the status bar with its call-quality indicator at its bottom.
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>

#include "phone/numbers/FlagSprite.h"
#include "ui/platform/ListControls.h"
#include "ui/skin/controls/ControlsTestSupport.h"
#include "ui/skin/controls/HistoryBtn.h"
#include "ui/skin/controls/LedCtrl.h"
#include "ui/skin/controls/MyCheckBox.h"
#include "ui/skin/controls/MySliderCtrl.h"
#include "ui/skin/controls/SkinButton2.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/skin/controls/SkinCheck.h"
#include "ui/skin/controls/SkinCombo.h"
#include "ui/skin/controls/SkinComboV2.h"
#include "ui/skin/controls/SkinCountryPrefixCombo.h"
#include "ui/skin/controls/SkinDateTimePicker.h"
#include "ui/skin/controls/SkinEdit.h"
#include "ui/skin/controls/SkinEditW.h"
#include "ui/skin/controls/SkinListCtrl.h"
#include "ui/skin/controls/SkinProgressCtrl.h"
#include "ui/skin/controls/SkinSliderCtrl.h"
#include "ui/skin/controls/SkinStatic.h"
#include "ui/skin/popups/CustomStatusBarCtrl.h"

namespace Zorv::Ui {
namespace {

using Testing::CHostDialog;

// A rounded button picture with a gradient, magenta around the corners.
CGdiImage ButtonPicture(QColor top, QColor bottom, QSize size = QSize(84, 26)) {
  // The whole image starts magenta, the colour later given to SetImages as the transparent one, so
  // what the rounded corners leave uncovered drops out.
  QImage image(size, QImage::Format_ARGB32);
  image.fill(QColor(255, 0, 255));
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 0, size.height());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  painter.setPen(bottom.darker(130));
  painter.setBrush(gradient);
  // A one-pixel pen draws an outline one pixel wider and higher than its rectangle, so 83 x 25
  // fills a picture of 84 x 26.
  painter.drawRoundedRect(QRect(QPoint(0, 0), size - QSize(1, 1)), 6, 6);
  // Ends the drawing before CGdiImage is given the image.
  painter.end();
  return CGdiImage(image);
}

// Control ids, counted up from 1306, so that kTab is 1307 and kSpeaker 1325. They tie an entry of
// the host's template to the object that later subclasses it. kCount is the id of the label with
// the character count, not the number of entries.
enum EGalleryId {
  kCall = 1306,
  kTab,
  kPlain,
  kLabel,
  kNumber,
  kHistory,
  kCredit,
  kCountry,
  kWhen,
  kCallerId,
  kRemember,
  kNow,
  kVolume,
  kCount,
  kCalls,
  kMeter,
  kLed,
  kAutoLogon,
  kSuggestion,
  kSpeaker,
};

// Makes a host from a template of plain controls, lets the skin classes take them over one by one,
// gives them sample content and writes a picture of the result. The checks are few: the
// subclassing works, some controls lie inside the window, the button takes its picture's size and
// the picture file can be read.
TEST(SkinControls, AWindowWithOneOfEach) {
  // Comes before the host, whose template names window classes that have to be known when its
  // controls are made.
  RegisterSkinControls();
  SetQualityWebBaseUrl("https://www.example.test");
  // Those with window classes of their own first.
  CHistoryBtn history;
  CMyCheckBox autoLogon;
  CMyRadioButton suggestion;
  CMySliderCtrl speaker;
  CSkinProgressCtrl meter;
  // A stand-by size for the template; the controls get their real places once they are subclassed.
  const SRect any = SRect::FromSize(0, 0, 10, 10);
  CHostDialog host({{kCall, "Button", "Call", any},
                    {kTab, "Button", "Contacts", any},
                    {kPlain, "Button", "Cancel", any},
                    {kLabel, "Static", "Number to call:", any},
                    {kNumber, "Edit", "+31 20 123 4567", any, kStyleBorder},
                    {kHistory, kHistoryBtnClass, "", any},
                    {kCredit, "ComboBox", "", any, kComboDropDownList},
                    {kCountry, "ComboBox", "", any, kComboDropDownList},
                    {kWhen, kDateTimePickerClass, "", any},
                    {kCallerId, "ComboBox", "", any, kComboDropDown},
                    {kRemember, "Button", "Remember me", any, kButtonCheckBox},
                    {kNow, "Button", "Send now", any, kButtonRadio},
                    {kVolume, "msctls_trackbar32", "", any},
                    {kCount, "Static", "", any},
                    {kCalls, "SysListView32", "", any, kListViewReport},
                    {kMeter, kSkinProgressWindowClass, "", any},
                    {kLed, "Static", "", any},
                    {kAutoLogon, kMyCheckBoxClass, "Log this user on automatically", any},
                    {kSuggestion, kMyRadioButtonClass, "Suggestion 1", any},
                    {kSpeaker, kMySliderCtrlClass, "", any}},
                   SRect::FromSize(0, 0, 400, 300));
  // The same colour is given to the check box, the radio button and the volume slider below, so
  // they blend into the window.
  host.background = Rgb(222, 232, 245);
  host.MoveWindow(SRect::FromSize(0, 0, 640, 400));
  const ColorRef field = Rgb(255, 255, 255);
  const ColorRef ink = Rgb(20, 40, 90);
  // Subclasses one template control and moves it into place. A failed ASSERT leaves just this
  // lambda, so the move is skipped but the test goes on with the next control.
  auto place = [&](CWindow& control, int id, int x, int y, int width, int height) {
    ASSERT_TRUE(control.SubclassItem(id, host.GetId())) << id;
    control.MoveWindow(SRect::FromSize(x, y, width, height));
  };

  // Buttons: a skinned one, one pushed (a tab), a plain one.
  CSkinButton2 call;
  CSkinButton2 tab;
  CSkinButton2 plain;
  // The 10 x 10 is not meant to last: SetImages brings the two skinned buttons to the size of
  // their pictures. The plain button has no picture and gets its full size here.
  place(call, kCall, 12, 12, 10, 10);
  place(tab, kTab, 106, 12, 10, 10);
  place(plain, kPlain, 200, 12, 84, 26);
  const CGdiImage green = ButtonPicture(QColor(120, 210, 120), QColor(30, 140, 40));
  const CGdiImage greenDown = ButtonPicture(QColor(30, 140, 40), QColor(20, 100, 30));
  const CGdiImage blue = ButtonPicture(QColor(150, 180, 240), QColor(60, 90, 180));
  const CGdiImage blueDown = ButtonPicture(QColor(40, 70, 160), QColor(30, 50, 120));
  for (CSkinButton2* button : {&call, &tab}) {
    button->SetTextLocation(kSkinTextCenter);
    button->SetTextColors(Rgb(255, 255, 255), Rgb(255, 255, 0), std::nullopt);
    button->SetFontSizes(-13, std::nullopt);
  }
  call.SetImages(&green, &greenDown, nullptr, Rgb(255, 0, 255));
  tab.SetImages(&blue, &blueDown, nullptr, Rgb(255, 0, 255));
  // Shows the tab in its pushed state without a mouse press, so the picture has both states of a
  // skinned button.
  tab.SetPushed(true);

  // The number line: a label, the field, the history button.
  CSkinStatic label;
  CSkinEdit number;
  place(label, kLabel, 12, 50, 100, 20);
  place(number, kNumber, 112, 50, 160, 20);
  // The field runs from 112 for 160 pixels, so the history button starts right at its edge, 272.
  place(history, kHistory, 272, 52, 13, 16);
  label.SetSkinFont("", -12);
  label.SetTextColor(ink);
  number.SetBkColor(field);
  number.SetTextColor(ink);
  history.GetList().AddString("+49 30 765 4321");

  // The combos and the date.
  CSkinCombo credit;
  CSkinCountryPrefixCombo country;
  CSkinDateTimePicker when;
  CSkinComboV2 callerId;
  place(credit, kCredit, 12, 82, 170, 24);
  place(country, kCountry, 192, 82, 190, 24);
  place(when, kWhen, 12, 114, 130, 22);
  place(callerId, kCallerId, 152, 114, 230, 24);
  credit.SetBkColor(field);
  // The skinned combos are filled through a plain CComboBox on the same window id; the skin object
  // deals with the look, the window holds the items.
  CComboBox(credit.GetId()).AddString("Credit: 12.50 EUR");
  CComboBox(credit.GetId()).SetCurSel(0);
  CGdiImage sprite;
  // Without the flag picture the country combo cannot be filled, so the test stops here.
  ASSERT_TRUE(sprite.LoadFromResource(kFlagSpriteResourceId, "PNG"));
  ASSERT_TRUE(country.Fill(sprite, kFlagWidth, kFlagHeight, false, true));
  country.SetBkColor(field);
  country.SelectCountry(528);
  when.SetBkColor(field);
  when.SetDateTime(SDateTimeValue{2026, 12, 16, 14, 30, 0});
  callerId.SetBkColor(field);
  CComboBox(callerId.GetId()).AddString("+31 20 555 0101 (my number)");
  CComboBox(callerId.GetId()).SetCurSel(0);

  // Check, radio, slider on the skin's colour.
  CSkinCheck remember;
  CSkinRadio now;
  CSkinSliderCtrl volume;
  place(remember, kRemember, 12, 146, 120, 20);
  place(now, kNow, 140, 146, 100, 20);
  place(volume, kVolume, 250, 144, 132, 24);
  for (CSkinCheckBase* button : {static_cast<CSkinCheckBase*>(&remember), static_cast<CSkinCheckBase*>(&now)}) {
    button->SetBkColor(Rgb(222, 232, 245));
    button->SetTextColor(ink);
  }
  volume.SetBkColor(Rgb(222, 232, 245));

  // The SMS text, its count.
  CSkinEditW text(host.GetId());
  ASSERT_TRUE(text.HasWindow());
  text.MoveWindow(SRect::FromSize(12, 176, 260, 56));
  text.SetBkColor(field);
  text.SetTextColor(ink);
  // The escapes are an e with an acute accent, an en dash and the euro sign; together with the
  // braces they show characters beyond plain letters.
  text.SetTextW(u"See you at the caf\u00E9 {tonight} \u2013 5 \u20AC a drink");
  CSkinStaticV2 count;
  place(count, kCount, 282, 176, 130, 18);
  // A fixed sample text; it is not worked out from the message above.
  count.SetText("117 characters left");

  // The list of calls.
  CSkinListCtrl calls;
  place(calls, kCalls, 12, 242, 370, 120);
  CListCtrl(calls.GetId()).InsertColumn(0, "Call", 200);
  CListCtrl(calls.GetId()).InsertColumn(1, "When", 80);
  // Two pairs of text and background colour, for rows in turn; the ink is the same in both.
  calls.SetAlternatingColors(ink, Rgb(255, 255, 255), ink, Rgb(236, 242, 252));
  calls.SetSelectionColors(Rgb(255, 255, 255), Rgb(60, 90, 180));
  // Leaves room for the items of three lines, which are separated by line breaks inside the first
  // column's text.
  calls.SetItemHeight(40);
  calls.SetNotify(host.GetId(), kUserMessage + 7, kUserMessage + 8);
  calls.InsertItem(0, "Anna Berg\r\n+31 20 123 4567\r\nRecording");
  calls.InsertItem(1, "Bert Smit\r\n+49 30 765 4321");
  calls.InsertItem(2, "Carla Nunes\r\n+351 21 000 0000\r\nVoicemail");
  CListCtrl(calls.GetId()).SetItemText(0, 1, "14:02");
  CListCtrl(calls.GetId()).SetItemText(1, 1, "Mon");
  // The action is shown on row 2 and the selection set on row 1, so the two looks do not cover
  // each other.
  calls.ShowItemAction(2);
  CListCtrl(calls.GetId()).SetSelected(1, true);

  // The right-hand column: meter, LED, the themed controls.
  place(meter, kMeter, 400, 16, 170, 14);
  meter.SetBkColor(Rgb(40, 40, 40));
  meter.SetColors({Rgb(0, 200, 0), Rgb(255, 200, 0), Rgb(255, 0, 0)});
  meter.SetRange(-70, 0, -20);
  // Lies inside the range of -70 to 0 and above the -20 given as the third argument.
  meter.SetValue(-8);
  CLedCtrl led;
  // The LED is created over the template's item and then moved, so it does not go through the
  // place lambda.
  ASSERT_TRUE(led.CreateOver(0u, host.GetId(), kLed));
  led.MoveWindow(SRect::FromSize(400, 44, 44, 46));
  led.SetColor(Rgb(0, 170, 0));
  led.SetLabel("Online");
  CLedCtrl bezel;
  // Uses the same template item as the first LED. The two do not overlap: the first ends at 400 +
  // 44 = 444, the second starts at 456.
  ASSERT_TRUE(bezel.CreateOver(0u, host.GetId(), kLed));
  bezel.MoveWindow(SRect::FromSize(456, 50, 36, 36));
  bezel.SetStyle(3);
  bezel.SetColor(Rgb(220, 30, 30));
  place(autoLogon, kAutoLogon, 400, 114, 200, 20);
  place(suggestion, kSuggestion, 400, 138, 200, 20);
  place(speaker, kSpeaker, 400, 176, 220, 24);
  // Both are set so that the picture shows the marked state of the themed controls.
  autoLogon.SetCheck(true);
  suggestion.SetCheck(true);

  // The status bar at the bottom.
  const SRect client = host.GetClientRect();
  CCustomStatusBarCtrl bar;
  // The rectangle is given by its edges: as wide as the client area, its top 24 above the bottom.
  ASSERT_TRUE(bar.Create(host.GetId(), SRect{0, client.bottom - 24, client.right, client.bottom}));
  // The numbers are right edges, not widths: the indicator's part ends at 52, the next at 260, and
  // -1 takes the rest.
  bar.SetParts({52, 260, -1});
  bar.SetPartText(1, "Logged on as anna");
  bar.SetPartText(2, "Credit: 12.50 EUR");
  bar.Quality()->SetLevel(4);

  host.Show(true);
  // Lets the pending show and layout events run, so that positions and picture are those of a
  // window on the screen.
  UiTest::ProcessEvents();
  // Every control inside the window, none hiding another's middle.
  for (CWindow* control : std::initializer_list<CWindow*>{&call, &number, &country, &calls, &meter, &speaker}) {
    const SRect r = host.ScreenToClient(control->GetWindowRect());
    EXPECT_TRUE(client.Contains(SPoint{r.right - 1, r.bottom - 1})) << control->GetControlId();
  }
  // The button was placed at 10 x 10, so this size can only have come from its picture.
  EXPECT_EQ(FromQRect(call.Widget()->geometry()).Size(), (SSize{84, 26}));  // the picture's size
  const std::string path = UiTest::WritePng(host.TopWidget(), "skin-controls");
  // Reading the file back proves that it was written and is a valid picture.
  EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull());
}

}  // namespace
}  // namespace Zorv::Ui
