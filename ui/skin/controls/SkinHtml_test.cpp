/*
 * Tests the mark-up box, and the credit lines beside it, on a real pane with a skin served from
 * memory. CSkin answers attribute lookups from a map, COwner records the callbacks, and CPane is
 * the shown parent window on which the controls are created and then taken over by id. The tests
 * that look at pixels grab the widget into an image and compare single points with the skin's
 * colours. The first test goes through the whole path, from applying the skin and painting to
 * hovering, clicking a link and closing.
 */
#include "ui/skin/controls/SkinHtml.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "ui/platform/Painter.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/base/MyZorvWnd.h"
#include "ui/skin/controls/SkinText.h"
#include "ui/skin/controls/SkinValues.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

// A skin answered from a table of "path|id|attribute" values; colours are
// "#RRGGBB" only.
class CSkin final : public ISkinValues {
 public:
  std::map<std::string, std::string> values;
  std::map<std::string, QImage> images;

  bool GetElementAttribute(std::string_view path, std::string_view id, std::string_view attribute,
                           std::string& value) const override {
    const auto it = values.find(std::string(path) + "|" + std::string(id) + "|" + std::string(attribute));
    // A missing entry leaves value untouched, which ApplySkin relies on to keep its defaults.
    if (it == values.end()) return false;
    value = it->second;
    return true;
  }
  bool GetElementColor(std::string_view path, std::string_view id, std::string_view attribute,
                       ColorRef& color) const override {
    std::string text;
    // Seven characters are the "#" and six hex digits. Anything else fails before color is
    // written, so the caller's default survives.
    if (!GetElementAttribute(path, id, attribute, text) || text.size() != 7 || text[0] != '#') return false;
    if (text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos) return false;
    color = CHtmlDraw::ParseColor(text);
    return true;
  }
  bool GetElementBool(std::string_view path, std::string_view id, std::string_view attribute,
                      bool& value) const override {
    std::string text;
    if (!GetElementAttribute(path, id, attribute, text)) return false;
    // An attribute that is present but says something else sets false; only a missing one leaves
    // the caller's value.
    value = text == "true" || text == "yes";
    return true;
  }
  // Serves pictures by name from the map, so no image file is needed; an unknown name fails as a
  // missing skin picture would.
  bool LoadSkinImage(const std::string& name, CGdiImage* holder, QImage*) override {
    const auto it = images.find(name);
    return it != images.end() && holder->LoadFromImage(it->second);
  }
};

class COwner final : public ISkinHtml {
 public:
  // Records whether the box was still visible at the moment of the call, which a check made
  // afterwards could not tell.
  void OnSkinHtmlClose(CSkinHtml* html) override { closedWhileVisible.push_back(html->IsVisible()); }
  void OnSkinHtmlLink(CSkinHtml*, const std::string& url) override { links.push_back(url); }
  std::vector<bool> closedWhileVisible;
  std::vector<std::string> links;
};

// A pane of the main window as a skin paints it, with the start page's tip
// box and the credit lines.
class CPane final : public CMyZorvWnd<CWindow> {
 public:
  // Shown at once, since the tests grab pixels and send mouse events to controls inside it.
  CPane() : CMyZorvWnd<CWindow>(true) {
    EXPECT_TRUE(CreatePopup(SRect::FromSize(0, 0, 300, 200), kPopupFrameless, kNoWindow));
    Show(true);
  }
  void DrawClient(CPainter& dc) override {
    dc.FillSolidRect(GetClientRect(), Rgb(222, 232, 246));
    dc.SetBkMode(EBkMode::kTransparent);
    dc.DrawText("Welcome back, Ann", SRect{12, 8, 290, 28}, kDtSingleLine | kDtNoPrefix);
  }
};

constexpr const char* kHtmlPath = "skin/view/view/html";
constexpr const char* kTextPath = "skin/view/text";
constexpr int kTipId = 1698;

CSkin PaneSkin() {
  CSkin skin;
  skin.values = {
      {"skin/view/view/html|tip|enabled", "true"},      {"skin/view/view/html|tip|bkcolor", "#FFFBE6"},
      {"skin/view/view/html|tip|textcolor", "#303030"}, {"skin/view/view/html|tip|bordercolor", "#C8A040"},
      {"skin/view/text|credits|bkcolor", "#DEE8F6"},    {"skin/view/text|credits|textcolor", "#104080"},
      {"skin/view/text|freedays|textcolor", "#106030"}, {"skin/view/text|freedays|bkimage", "days.png"},
  };
  QImage days(8, 8, QImage::Format_RGB32);
  days.fill(QColor(210, 240, 210));
  skin.images["days.png"] = days;
  return skin;
}

// The href value is unquoted and contains spaces; the test below expects all three words back as
// the target.
const std::string kTip =
    "<B>Tip:</B> bring your contacts along. <a href=import outlook contacts>Import contacts from outlook</a>"
    "<BR>Rates: see http://www.plovik.example/rates <I>(per minute)</I>";

TEST(SkinHtml, APaneWithATipBoxAndCreditLines) {
  UiTest::Application();
  Testing::CRecordingShell shell;
  CSkinHtml tip;  // registers "SkinHtml" before the pane places it
  CSkinText credits;
  CSkinText freedays;
  CPane pane;
  CreateControlWindow(SControlInfo{kSkinHtmlClass, "", 0, kTipId}, SRect::FromSize(12, 36, 276, 110), pane.GetId());
  CreateControlWindow(SControlInfo{kSkinTextClass, "Credits: -", 0, 1618}, SRect::FromSize(12, 156, 130, 18),
                      pane.GetId());
  CreateControlWindow(SControlInfo{kSkinTextClass, "Freedays: 0", 0, 1619}, SRect::FromSize(158, 156, 130, 18),
                      pane.GetId());
  ASSERT_TRUE(tip.SubclassItem(kTipId, pane.GetId()));
  ASSERT_TRUE(credits.SubclassItem(1618, pane.GetId()));
  ASSERT_TRUE(freedays.SubclassItem(1619, pane.GetId()));
  CSkin skin = PaneSkin();
  tip.ApplySkin(skin, kHtmlPath, "tip");
  credits.ApplySkin(skin, kTextPath, "credits");
  freedays.ApplySkin(skin, kTextPath, "freedays");
  COwner owner;
  tip.SetCallback(&owner);
  tip.SetText(kTip);
  credits.SetText("Credits: \u20ac 4.20");
  // A paint has to happen before the checks below: it sets the close box's rectangle and gives the
  // renderer the links that GetLinkAt finds.
  UiTest::ProcessEvents();
  pane.Widget()->repaint();

  EXPECT_TRUE(tip.IsSkinEnabled());
  EXPECT_EQ(tip.GetBkColor(), Rgb(0xFF, 0xFB, 0xE6));
  EXPECT_EQ(tip.GetTextColor(), Rgb(0x30, 0x30, 0x30));
  EXPECT_TRUE(tip.HasBorder());
  EXPECT_EQ(tip.GetBorderColor(), Rgb(0xC8, 0xA0, 0x40));
  EXPECT_EQ(credits.GetTextColor(), Rgb(0x10, 0x40, 0x80));
  EXPECT_EQ(freedays.GetBkImage(), "days.png");
  UiTest::WritePng(pane.Widget(), "pane-html-window");

  // The text keeps out of the close box's column.
  const QImage shot = tip.Widget()->grab().toImage();
  const QRgb back = ToQColor(tip.GetBkColor()).rgb();
  for (int y = CSkinHtml::kCloseBoxSize; y < shot.height() - 1; ++y) {
    // The shot is 276 wide, so this covers columns 259 to 274, from under the close box down to
    // the row above the frame. Column 275 is left out because the frame runs there.
    for (int x = shot.width() - 17; x < shot.width() - 1; ++x) ASSERT_EQ(shot.pixel(x, y), back) << x << "," << y;
  }
  EXPECT_EQ(shot.pixel(shot.width() - 1, 50), ToQColor(tip.GetBorderColor()).rgb());

  // Over a link the hand; a release on it hands the owner its target and
  // opens nothing.
  QWidget* widget = tip.Widget();
  std::string url;
  QPoint onLink;
  // Scans row by row for the first point of the link, so the test does not depend on font metrics.
  // The inner break leaves only the row; the outer loop ends because onLink is no longer null.
  for (int y = 0; y < shot.height() && onLink.isNull(); ++y) {
    for (int x = 0; x < shot.width() - 17; ++x) {
      if (tip.GetRenderer().GetLinkAt(SPoint{x, y}, &url) && url == "import outlook contacts") {
        // The two pixels move the point off the link's very edge, and also keep it from being (0,
        // 0), which QPoint calls null.
        onLink = QPoint(x + 2, y + 2);
        break;
      }
    }
  }
  ASSERT_FALSE(onLink.isNull());
  QTest::mouseMove(widget, onLink);
  EXPECT_EQ(widget->cursor().shape(), Qt::PointingHandCursor);
  // Near the bottom left corner, away from both the link and the close box, the hand has to go
  // again.
  QTest::mouseMove(widget, QPoint(5, shot.height() - 5));
  EXPECT_NE(widget->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(widget, Qt::LeftButton, {}, onLink);
  // A click is a press and a release; exactly one entry shows that only one of them reports the
  // link.
  EXPECT_EQ(owner.links, std::vector<std::string>{"import outlook contacts"});
  EXPECT_TRUE(shell.opened.empty());

  // The close box hides the box first, then tells the owner.
  const SRect box = tip.GetCloseBox();
  // The box is 276 wide and the close box 16, so its left edge is at 260.
  EXPECT_EQ(box, (SRect{260, 0, 276, 16}));
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(box.left + 8, box.top + 8));
  // One entry, and false: the owner was told once, with the box already hidden.
  EXPECT_EQ(owner.closedWhileVisible, std::vector<bool>{false});
  EXPECT_FALSE(tip.IsVisible());
}

TEST(SkinHtml, WhatTheSkinDoesNotGiveStaysAsTheDesktopHasIt) {
  UiTest::Application();
  CSkin skin;
  // "dark gold" is not in "#RRGGBB" form, so the colour lookup fails and the box gets no border,
  // although the attribute is there.
  skin.values = {{"skin/view/view/html|tip|bordercolor", "dark gold"},
                 {"skin/view/view/html|tip|bkimage", "missing.png"},
                 {"skin/view/view/html|tip|bkcolor", "#010203"}};
  // Never attached to a window: ApplySkin has to work without one, and only the stored values are
  // checked.
  CSkinHtml tip;
  tip.ApplySkin(skin, kHtmlPath, "tip");
  EXPECT_FALSE(tip.HasBorder());
  EXPECT_FALSE(tip.IsSkinEnabled());
  EXPECT_EQ(tip.GetBkColor(), Rgb(1, 2, 3));
  EXPECT_EQ(tip.GetTextColor(), GetSysColor(ESysColor::kWindowText));
  // A second skin without the colour goes back to the desktop's.
  CSkin plain;
  // Applied to the same object on purpose: it still holds #010203 from the first skin, so the
  // check fails if the colours are not reset.
  tip.ApplySkin(plain, kHtmlPath, "tip");
  EXPECT_EQ(tip.GetBkColor(), GetSysColor(ESysColor::kBtnFace));
}

TEST(SkinHtml, TheCloseBoxIsDrawnOverABackgroundPicture) {
  UiTest::Application();
  CSkin skin;
  skin.values = {{"skin/view/view/html|tip|bkimage", "red.png"}};
  QImage red(4, 4, QImage::Format_RGB32);
  // One flat colour, so the result does not depend on how the picture is scaled.
  red.fill(Qt::red);
  skin.images["red.png"] = red;
  CSkinHtml tip;
  CPane pane;
  CreateControlWindow(SControlInfo{kSkinHtmlClass, "x", 0, kTipId}, SRect::FromSize(10, 40, 100, 50), pane.GetId());
  ASSERT_TRUE(tip.SubclassItem(kTipId, pane.GetId()));
  tip.ApplySkin(skin, kHtmlPath, "tip");
  UiTest::ProcessEvents();
  const QImage shot = tip.Widget()->grab().toImage();
  // Far outside the picture's own 4 by 4 pixels and clear of the text at the top, so red here
  // shows that the picture fills the box.
  EXPECT_EQ(shot.pixel(10, 40), QColor(Qt::red).rgb());
  // The close box spans columns 84 to 99; (86, 2) lies two pixels inside its corner, where the
  // button face has to cover the red.
  EXPECT_EQ(shot.pixel(100 - 16 + 2, 2), ToQColor(GetSysColor(ESysColor::kBtnFace)).rgb());
}

TEST(SkinText, PressCapturesTheMouseAndTellsNobody) {
  UiTest::Application();
  CSkinText text;
  CPane pane;
  CreateControlWindow(SControlInfo{kSkinTextClass, "Credits: -", 0, 1618}, SRect::FromSize(10, 40, 100, 20),
                      pane.GetId());
  ASSERT_TRUE(text.SubclassItem(1618, pane.GetId()));
  // Press and release are sent separately so that the state between them can be checked; the
  // pressed flag and the mouse capture must both be set by the first and both be gone after the
  // second.
  QTest::mousePress(text.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(text.IsPressed());
  EXPECT_TRUE(text.HasCapture());
  QTest::mouseRelease(text.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(text.IsPressed());
  EXPECT_FALSE(text.HasCapture());
}

}  // namespace
}  // namespace Zorv::Ui
