/*
 * Checks how a control gets the picture behind it, by grabbing widgets and reading pixels, paint
 * counters or a log of viewport origins. The first two tests cover the window base, which looks up
 * its direct window parent by itself; the last covers the separate chain of painters that is
 * linked by hand. In both, the painter's origin has to be moved so that its background lands where
 * the control sits.
 */
#include "ui/skin/base/MyZorvWnd.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/PaintBackground.h"
#include "ui/skin/base/SkinBaseTestSupport.h"

namespace Zorv::Ui {
namespace {

// A skinned background: vertical bands whose colour follows x, so a
// misplaced copy of it shows.
ColorRef BandAt(int x) { return Rgb(static_cast<uint8_t>((x / 4) * 8 % 256), 40, 200); }

class CBackgroundDialog final : public CMyZorvWnd<CDialogWindow> {
 public:
  CBackgroundDialog() : CMyZorvWnd<CDialogWindow>(true) {}
  // Counts paints, so a test can tell whether a child made the dialog draw.
  int drawn = 0;
  void DrawClient(CPainter& dc) override {
    ++drawn;
    const SRect client = GetClientRect();
    for (int x = client.left; x < client.right; x += 4) {
      // Bands start at multiples of 4, as BandAt's x / 4 expects, so each has a single colour.
      // Band x = 44 gets 44 / 4 * 8 = 88 as its red; the colours repeat after 128 pixels.
      dc.FillSolidRect(SRect{x, client.top, x + 4, client.bottom}, BandAt(x));
    }
  }
};

// A control that draws only a small square and lets the rest show through.
class CSquare final : public CMyZorvWnd<CStaticWindow> {
 public:
  explicit CSquare(bool opaque) : CMyZorvWnd<CStaticWindow>(opaque) {}
  int drawn = 0;
  void DrawClient(CPainter& dc) override {
    ++drawn;
    dc.FillSolidRect(SRect::FromSize(2, 2, 4, 4), Rgb(0, 255, 0));
  }
};

const SDialogTemplate kTemplate = UiTest::MakeTemplate(
    61001, SRect::FromSize(0, 0, 120, 60), kDialogCaption,
    {{1, "Static", "", SRect::FromSize(21, 9, 30, 12)}, {2, "Static", "", SRect::FromSize(61, 9, 30, 12)}});

TEST(MyZorvWnd, NonOpaqueChildShowsItsParentsBackgroundInPlace) {
  UiTest::Application();
  CBackgroundDialog dialog;
  dialog.UseTemplate(&kTemplate);
  ASSERT_TRUE(dialog.Create());
  CSquare see(false);
  CSquare opaque(true);
  ASSERT_TRUE(see.SubclassItem(1, dialog.GetId()));
  ASSERT_TRUE(opaque.SubclassItem(2, dialog.GetId()));
  dialog.Show(true);

  // Only the difference counts, since showing the dialog may already have painted it.
  const int before = dialog.drawn;
  const QImage child = see.Widget()->grab().toImage();
  EXPECT_EQ(dialog.drawn, before + 1);  // the dialog drew once, for its child
  EXPECT_EQ(FromQColor(child.pixelColor(3, 3)), Rgb(0, 255, 0));
  // The template places the child in dialog units, so its pixel offset is read from the widget.
  // Child pixel x must carry the dialog's colour at left + x: with left at 36, pixel 8 would have
  // to show BandAt(44).
  const int left = see.Widget()->x();
  for (const int x : {0, 8, 17, see.Widget()->width() - 1}) {
    EXPECT_EQ(FromQColor(child.pixelColor(x, 10)), BandAt(left + x)) << "x " << x;
  }

  // An opaque child never asks its parent.
  const int beforeOpaque = dialog.drawn;
  opaque.Widget()->grab();
  EXPECT_EQ(dialog.drawn, beforeOpaque);
  EXPECT_EQ(opaque.drawn, 1);
}

TEST(MyZorvWnd, OnlyWindowBasesPaintForTheirChildren) {
  UiTest::Application();
  CDialogWindow plain;  // no window base: nothing is drawn behind its children
  plain.UseTemplate(&kTemplate);
  ASSERT_TRUE(plain.Create());
  CSquare see(false);
  ASSERT_TRUE(see.SubclassItem(1, plain.GetId()));
  // A plain CDialogWindow fails both casts in PaintParentBehind, so nothing is drawn behind and
  // the paint goes straight on to the square.
  see.Widget()->grab();
  EXPECT_EQ(see.drawn, 1);

  // A window without a parent paints only itself.
  class CLone final : public CMyZorvWnd<CWindow> {
   public:
    // Not opaque on purpose: an opaque window would never look for a parent, and this case would
    // show nothing.
    CLone() : CMyZorvWnd<CWindow>(false) { CreatePopup(SRect::FromSize(0, 0, 20, 20), kPopupFrameless, kNoWindow); }
    int drawn = 0;
    void DrawClient(CPainter& dc) override {
      ++drawn;
      dc.FillSolidRect(GetClientRect(), Rgb(1, 2, 3));
    }
  } lone;
  EXPECT_EQ(FromQColor(lone.Widget()->grab().toImage().pixelColor(5, 5)), Rgb(1, 2, 3));
  EXPECT_EQ(lone.drawn, 1);
}

// Three painters nested: pane > selector > button.
class CNested final : public CWindow, public CPaintBackground {
 public:
  // CWindow is the first base, so it is already built when its address goes to CPaintBackground.
  CNested(std::vector<std::string>& log, const char* name) : CPaintBackground(this), log_(log), name_(name) {}
  void DrawClient(CPainter& dc) override {
    // Logs the origin instead of painting: it is minus the control's corner as seen from this
    // painter.
    log_.push_back(std::string(name_) + "@" + std::to_string(dc.GetViewportOrg().x) + "," +
                   std::to_string(dc.GetViewportOrg().y));
  }

 protected:
  bool OnPaint(CPainter& dc) override {
    PaintBackground(dc);
    DrawClient(dc);
    return true;
  }

 private:
  std::vector<std::string>& log_;
  const char* name_;
};

TEST(PaintBackground, OutermostPainterFirstEachMovedToTheControl) {
  UiTest::Application();
  std::vector<std::string> log;
  CNested pane(log, "pane");
  ASSERT_TRUE(pane.CreatePopup(SRect::FromSize(0, 0, 200, 100), kPopupFrameless, kNoWindow));
  RegisterCustomWindowClass("NestedTest");
  CNested selector(log, "selector");
  ASSERT_TRUE(selector.CreateControl("NestedTest", "", 0, SRect::FromSize(10, 20, 150, 40), pane.GetId(), 1));
  CNested button(log, "button");
  ASSERT_TRUE(button.CreateControl("NestedTest", "", 0, SRect::FromSize(100, 5, 20, 20), selector.GetId(), 2));
  pane.Show(true);

  button.Widget()->grab();
  // The windows are already nested here, but the chain follows SetBackgroundParent and not the
  // window parents.
  EXPECT_TRUE(log == std::vector<std::string>{"button@0,0"});  // no parent painter yet: only itself

  selector.SetBackgroundParent(&pane);
  button.SetBackgroundParent(&selector);
  log.clear();
  button.Widget()->grab();
  // The button lies at (100, 5) in the selector and the selector at (10, 20) in the pane, so its
  // corner is (110, 25) for the pane. Each shift is undone before the next painter, or the
  // selector would log -210 instead of -100.
  EXPECT_EQ(log, (std::vector<std::string>{"pane@-110,-25", "selector@-100,-5", "button@0,0"}));
}

}  // namespace
}  // namespace Zorv::Ui
