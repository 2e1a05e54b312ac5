/*
 * Places real static windows on a popup page, attaches the controls to them and checks what comes
 * out: pixels, shell calls and messages to the parent. Looks are judged from grabbed pictures by
 * the rows in which dark or light pixels occur, so the tests do not depend on exact letter shapes.
 * Clicks are sent through Qt, while the page records each notification and command that reaches
 * it. Flash ticks are called by hand, and the last test only writes a picture to look at.
 */
#include "ui/skin/controls/StaticAdvanced.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

// The parent of the statics under test. It keeps notifications and commands apart, since a link
// that tells its parent causes one of each.
class CPage final : public CWindow {
 public:
  explicit CPage(SSize size = SSize{260, 200}) {
    EXPECT_TRUE(CreatePopup(SRect::FromSize(0, 0, size.cx, size.cy), kPopupFrameless, kNoWindow));
    SetBackgroundColor(GetSysColor(ESysColor::kBtnFace));
    Show(true);
  }
  std::vector<SNotify> notes;
  std::vector<std::pair<int, int>> commands;

 protected:
  bool OnNotify(const SNotify& note) override {
    notes.push_back(note);
    return true;
  }
  bool OnCommand(int id, int code, WindowId) override {
    commands.emplace_back(id, code);
    return true;
  }
};

// Flashes on demand instead of every 500 ms.
class CFlashing final : public CStaticAdvanced {
 public:
  void Tick() { OnTimer(kFlashTimer); }
};

// SubclassItem finds the window by its id, so the window has to exist first and ids on one page
// must differ.
template <class T>
void Place(T& control, CPage& page, int id, const std::string& text, uint32_t style, SRect rect) {
  CreateControlWindow(SControlInfo{"Static", text, style, id}, rect, page.GetId());
  EXPECT_TRUE(control.SubclassItem(id, page.GetId()));
}

QImage Shot(CWindow& window) {
  UiTest::ProcessEvents();
  return window.Widget()->grab().toImage();
}

// The two limits leave a gap for middle greys: a background of 128 counts as neither dark nor
// light, so only ink or embossing is found.
bool Dark(QRgb pixel) { return qGray(pixel) < 64; }
bool Light(QRgb pixel) { return qGray(pixel) > 200; }

// The first and last rows holding a pixel of that kind, -1 when none.
template <class TKind>
std::pair<int, int> RowsOf(const QImage& image, TKind kind) {
  int first = -1;
  int last = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (kind(image.pixel(x, y))) {
        if (first < 0) first = y;
        last = y;
        // One match settles the row; the scan goes on with the next row so that `last` ends on the
        // lowest one.
        break;
      }
    }
  }
  return {first, last};
}

TEST(StaticAdvanced, AGradientHasOneBandAPixelWhenNarrowerThanItsBands) {
  UiTest::Application();
  CPage page;
  CStaticAdvanced band;
  Place(band, page, 1201, "", 0, SRect::FromSize(0, 0, 100, 10));
  band.SetBackground(Rgb(0, 0, 0), Rgb(255, 255, 255), true);
  const QImage image = Shot(band);
  // 100 pixels are fewer than the 300 bands, so each pixel is a band. Red grows by 652 / 256,
  // about 2.5, a pixel, so each one is brighter than its left neighbour by 2 or 3.
  for (int x = 1; x < 100; ++x) {
    EXPECT_GT(qRed(image.pixel(x, 5)), qRed(image.pixel(x - 1, 5))) << x;
  }
  EXPECT_EQ(qRed(image.pixel(0, 5)), 0);
}

TEST(StaticAdvanced, EmbossedAndFlashingText) {
  UiTest::Application();
  CPage page;
  CFlashing text;
  Place(text, page, 1202, "Emboss", 0, SRect::FromSize(0, 0, 120, 30));
  text.SetBackground(Rgb(128, 128, 128)).SetTextColor(Rgb(0, 0, 0)).SetFontPointSize(14);
  // Black on middle grey has no light pixels, so those found from here on come from the white
  // embossing.
  EXPECT_EQ(RowsOf(Shot(text), Light).first, -1);
  text.SetEmbossed(true, true);
  const auto below = RowsOf(Shot(text), Light);
  const auto ink = RowsOf(Shot(text), Dark);
  ASSERT_GE(below.first, 0);
  EXPECT_GT(below.second, ink.second);  // drawn again one pixel down and right
  text.SetEmbossed(true, false);
  // Up-left embossing moves the copy one row up, so the topmost light row lies above the topmost
  // dark one.
  EXPECT_LT(RowsOf(Shot(text), Light).first, RowsOf(Shot(text), Dark).first);
  text.SetEmbossed(false, false);

  // Flashing: the hidden phase paints the text in the background's colour.
  text.SetFlashText(true);
  EXPECT_TRUE(text.HasTimer(CStaticAdvanced::kFlashTimer));
  EXPECT_FALSE(text.IsFlashPhaseOn());
  EXPECT_EQ(RowsOf(Shot(text), Dark).first, -1);
  text.Tick();
  EXPECT_GE(RowsOf(Shot(text), Dark).first, 0);
  text.Tick();
  EXPECT_EQ(RowsOf(Shot(text), Dark).first, -1);
  // Two ticks have brought the phase back to hidden, so the text can show again only because the
  // flash kind is reset.
  text.SetFlashText(false);
  EXPECT_FALSE(text.HasTimer(CStaticAdvanced::kFlashTimer));
  EXPECT_GE(RowsOf(Shot(text), Dark).first, 0);
}

TEST(StaticAdvanced, ACentredImageStyleCentresOneLineBothWaysAndTwoOnlyAcross) {
  UiTest::Application();
  CPage page;
  CStaticAdvanced one;
  CStaticAdvanced two;
  Place(one, page, 1203, "Centre", kStaticCenterImage, SRect::FromSize(0, 0, 120, 60));
  Place(two, page, 1204, "Top\r\nline", kStaticCenterImage, SRect::FromSize(0, 70, 120, 60));
  for (CStaticAdvanced* text : {&one, &two}) text->SetBackground(Rgb(255, 255, 255)).SetTextColor(Rgb(0, 0, 0));
  const auto oneRows = RowsOf(Shot(one), Dark);
  // The middle of a 60-pixel box is 30; the tolerance of 3 allows for letters whose ink is not
  // centred in their line.
  EXPECT_NEAR((oneRows.first + oneRows.second) / 2.0, 30, 3);
  // The line break rules out vertical centring, so the first line starts at the top edge.
  EXPECT_LT(RowsOf(Shot(two), Dark).first, 5);
}

TEST(StaticAdvanced, LinksOpenMailOrTellTheParent) {
  UiTest::Application();
  // Catches the addresses handed to the shell, so the clicks below can be checked by what they
  // would open.
  Testing::CRecordingShell shell;
  CPage page;
  CStaticAdvanced site;
  CStaticAdvanced mail;
  CStaticAdvanced told;
  CStaticAdvanced plain;
  Place(site, page, 1205, "www.plovik.example", 0, SRect::FromSize(0, 0, 120, 20));
  Place(mail, page, 1206, "help@plovik.example", 0, SRect::FromSize(0, 30, 120, 20));
  Place(told, page, 1207, "Import", 0, SRect::FromSize(0, 60, 120, 20));
  Place(plain, page, 1208, "Plain", 0, SRect::FromSize(0, 90, 120, 20));
  site.SetUrlLink(true, false).SetLinkTarget("https://www.plovik.example/");
  mail.SetMailLink(true, false);
  // A web link that tells its parent: the press sends a notification and nothing is opened.
  told.SetUrlLink(true, true);
  EXPECT_TRUE(site.GetStyle() & kStaticNotify);
  EXPECT_EQ(site.Widget()->cursor().shape(), Qt::PointingHandCursor);
  // The hand is the default link cursor of this static too, but it is not shown without
  // kStaticNotify.
  EXPECT_NE(plain.Widget()->cursor().shape(), Qt::PointingHandCursor);

  for (CStaticAdvanced* link : {&site, &mail, &told, &plain}) QTest::mouseClick(link->Widget(), Qt::LeftButton);
  // The site opens its link target rather than its text, while the mail link puts the scheme
  // before its text. The other two add nothing.
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://www.plovik.example/", "mailto:help@plovik.example"}));
  ASSERT_EQ(page.notes.size(), 1u);
  EXPECT_EQ(page.notes[0].controlId, 1207);
  EXPECT_EQ(page.notes[0].code, kStaticAdvancedClicked);
  // The static's own click still reaches the parent.
  EXPECT_EQ(page.commands, (std::vector<std::pair<int, int>>{{1205, 0}, {1206, 0}, {1207, 0}}));

  site.SetUrlLink(false, false);
  // Switching the link off takes the style bit away again, and with it the static's presses.
  EXPECT_FALSE(site.GetStyle() & kStaticNotify);
}

TEST(StaticAdvanced, SettersStoreBeforeTheWindowExistsButTheLabelNeedsIt) {
  UiTest::Application();
  CStaticAdvanced text;
  // The label is dropped for lack of a window, but the calls chained after it still take effect.
  text.SetLabelText("ignored", true).SetFontBold(true).SetTextAngle(90, true);
  EXPECT_EQ(text.GetLogFont().weight, kFontWeightBold);
  CPage page;
  Place(text, page, 1209, "old", 0, SRect::FromSize(0, 0, 120, 20));
  // The label set earlier was not kept for later: the window still has the text it was created
  // with.
  EXPECT_EQ(text.GetText(), "old");
  text.SetLabelText("new", true);
  EXPECT_EQ(text.GetText(), " new");
}

TEST(StaticAdvanced, PictureOfItsLooks) {
  UiTest::Application();
  CPage page(SSize{260, 230});
  CStaticAdvanced statics[7];
  const char* texts[] = {"Gradient title",     "Embossed text", "Framed, 4 pixels in", "Sunken edge",
                         "www.plovik.example", "Turned",        "Transparent"};
  for (int i = 0; i < 6; ++i) {
    // The turned text needs more height than the others. Starting at 10 + 30 * 5 = 160, it ends at
    // 220, inside the page's 230.
    const int height = i == 5 ? 60 : 24;
    Place(statics[i], page, 1300 + i, texts[i], i == 4 ? uint32_t{kStaticCenter} : 0u,
          SRect::FromSize(10, 10 + 30 * i, 160, height));
  }
  // Narrow and tall, as its text is turned by 90 degrees and runs upwards from the centre.
  Place(statics[6], page, 1306, texts[6], 0, SRect::FromSize(180, 10, 70, 200));
  statics[0]
      .SetBackground(Rgb(0, 64, 160), Rgb(255, 255, 255), true)
      .SetTextColor(Rgb(255, 255, 255))
      .SetFontBold(true);
  statics[1]
      .SetBackground(Rgb(160, 160, 160))
      .SetTextColor(Rgb(40, 40, 40))
      .SetEmbossed(true, true)
      .SetFontPointSize(11);
  statics[2].SetBorder(true).SetBackground(Rgb(255, 255, 255));
  statics[3].SetSunken(true);
  statics[4].SetUrlLink(true, false).SetTextColor(Rgb(0, 0, 255)).SetFontUnderline(true);
  statics[5].SetTextAngle(20, true).SetFontItalic(true).SetFontFace("DejaVu Serif");
  statics[6].SetTransparent(true).SetTextAngle(90, true);
  UiTest::ProcessEvents();
  UiTest::WritePng(page.Widget(), "advanced-static");
}

}  // namespace
}  // namespace Zorv::Ui
