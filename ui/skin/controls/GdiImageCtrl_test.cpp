/*
 * Runs the picture control in real windows and judges it by pixels grabbed from its widget. Most
 * tests build SPictureDialog, whose dialog takes over a plain and a bordered control, then load a
 * picture of four coloured quadrants and sample the corners. The others cover animation,
 * destruction while frames are running, creation without a dialog resource, and a written picture
 * of three controls side by side. Loads come from memory, so no picture files are needed.
 */
#include "ui/skin/controls/GdiImageCtrl.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "ui/platform/DialogWindow.h"
#include "ui/platform/Resources.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/base/ImageTestSupport.h"
#include "ui/skin/base/ResourceTable.h"

namespace Zorv::Ui {
namespace {

using namespace Testing;

// Four colours that differ clearly, one for each quadrant, so a mirrored or shifted picture puts
// the wrong colour in a sampled corner.
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kYellow(255, 255, 0);
constexpr int kPictureId = 1187;
constexpr int kFramedPictureId = 1188;

// A dialog as a page would place the control: by its window class in the
// resource, taken over by the page's own CGdiImageCtrl members.
SDialogTemplate PictureTemplate() {
  SDialogTemplate tpl;
  tpl.caption = "Picture";
  // Template rectangles are in dialog units, not pixels. The tests therefore take their sampling
  // positions from the client rectangle of the live control.
  tpl.units = SRect::FromSize(0, 0, 140, 60);
  tpl.style = kDialogCaption;
  tpl.controls.push_back(SControlTemplate{kPictureId, kGdiImageControlClass, "", SRect::FromSize(7, 7, 40, 30), 0});
  tpl.controls.push_back(
      SControlTemplate{kFramedPictureId, kGdiImageControlClass, "", SRect::FromSize(60, 7, 40, 30), kStyleBorder});
  return tpl;
}

// Takes over both controls and records each command as a pair of id and code before passing it on,
// so a test can compare the whole list of clicks.
class CPictureDialog final : public CDialogWindow {
 public:
  CGdiImageCtrl picture;
  CGdiImageCtrl framed;
  std::vector<std::pair<int, int>> commands;

 protected:
  bool OnInitDialog() override { return picture.SubclassItem(kPictureId, GetId()) && framed.SubclassItem(kFramedPictureId, GetId()); }
  bool OnCommand(int id, int code, WindowId from) override {
    commands.emplace_back(id, code);
    return CDialogWindow::OnCommand(id, code, from);
  }
};

// The shown dialog with its template and picture bytes. The dialog is given a pointer to tpl, so
// tpl is declared first: members are destroyed in reverse order, and the template outlives the
// dialog.
struct SPictureDialog {
  SDialogTemplate tpl = PictureTemplate();
  CPictureDialog dialog;
  // The colours go top left, top right, bottom left, bottom right, as the corner checks expect.
  std::vector<uint8_t> png = PngBytes(QuadrantImage(QSize(4, 4), kRed, kGreen, kBlue, kYellow));

  SPictureDialog() {
    dialog.UseTemplate(&tpl);
    EXPECT_TRUE(dialog.Create());
    dialog.Show(true);
  }
  QImage Shot(CGdiImageCtrl& control) const { return control.Widget()->grab().toImage(); }
  // A rectangle of the given size placed from the left and top, or from the right and bottom when
  // an offset is negative. In a client area 100 wide, fromRight -1 with width 12 gives x = 100 - 1
  // - 12 = 87, so columns 87 to 98 are sampled and the last one is left out. Zero means the left
  // or top edge itself.
  QRect Inside(CGdiImageCtrl& control, int fromRight, int fromBottom, int width, int height) const {
    const SRect client = control.GetClientRect();
    return QRect(fromRight < 0 ? client.Width() + fromRight - width : fromRight,
                 fromBottom < 0 ? client.Height() + fromBottom - height : fromBottom, width, height);
  }
};

TEST(GdiImageCtrlTest, ADialogResourcePlacesItByItsWindowClass) {
  SPictureDialog test;
  CPictureDialog& dialog = test.dialog;
  EXPECT_EQ(dialog.picture.GetClassName(), "GDIIMAGECONTROL_CLASS");
  EXPECT_EQ(dialog.picture.GetControlId(), kPictureId);
  // The resource gives 40 by 30 dialog units, and the dialog converts them to pixels by its own
  // mapping, so the sizes are compared after that conversion.
  EXPECT_EQ(dialog.picture.GetWindowRect().Size(), dialog.MapDialogRect(SRect::FromSize(7, 7, 40, 30)).Size());
  ASSERT_TRUE(dialog.picture.LoadImageFromMemory(test.png.data(), test.png.size()));
  const QImage shot = test.Shot(dialog.picture);
  // The boxes are small and stay in the corners, away from the middle lines where scaling may mix
  // neighbouring colours.
  EXPECT_EQ(UniformColor(shot, test.Inside(dialog.picture, 0, 0, 12, 8)), kRed);
  EXPECT_EQ(UniformColor(shot, test.Inside(dialog.picture, -1, 0, 12, 8)), kGreen);
  EXPECT_EQ(UniformColor(shot, test.Inside(dialog.picture, 0, -1, 12, 8)), kBlue);
  EXPECT_EQ(UniformColor(shot, test.Inside(dialog.picture, -1, -1, 12, 8)), kYellow);
}

TEST(GdiImageCtrlTest, ADisabledControlShowsTheGreyCopy) {
  SPictureDialog test;
  CGdiImageCtrl& picture = test.dialog.picture;
  ASSERT_TRUE(picture.LoadImageFromMemory(test.png.data(), test.png.size()));
  picture.Enable(false);
  QImage shot = test.Shot(picture);
  // Red gives 0.3 * 255 = 76.5, rounded to 77; yellow gives 0.89 * 255 = 226.95, rounded to 227.
  EXPECT_EQ(UniformColor(shot, test.Inside(picture, 0, 0, 12, 8)), QColor(77, 77, 77));        // 0.3 of red
  EXPECT_EQ(UniformColor(shot, test.Inside(picture, -1, -1, 12, 8)), QColor(227, 227, 227));  // 0.89 of yellow
  // Enabling must bring the colours back without another load.
  picture.Enable(true);
  shot = test.Shot(picture);
  EXPECT_EQ(UniformColor(shot, test.Inside(picture, 0, 0, 12, 8)), kRed);
}

TEST(GdiImageCtrlTest, TheBorderStyleDrawsThePictureInsideASunkenEdge) {
  SPictureDialog test;
  CGdiImageCtrl& framed = test.dialog.framed;
  ASSERT_TRUE(framed.LoadImageFromMemory(test.png.data(), test.png.size()));
  const QImage shot = test.Shot(framed);
  const QPalette palette = framed.Widget()->palette();
  const SRect client = framed.GetClientRect();
  // A sunken edge is dark at the top left and light at the bottom right; a raised one would swap
  // the two.
  EXPECT_EQ(shot.pixel(0, 0), palette.color(QPalette::Dark).rgb());  // the shadowed outer edge
  EXPECT_EQ(shot.pixel(client.right - 1, client.bottom - 1), palette.color(QPalette::Light).rgb());  // the lit one
  // Offset 2 is the first pixel inside the edge, and -2 ends at the last pixel before the opposite
  // edge, so a picture drawn too small or under the edge fails here.
  EXPECT_EQ(UniformColor(shot, test.Inside(framed, 2, 2, 10, 6)), kRed);
  EXPECT_EQ(UniformColor(shot, test.Inside(framed, -2, -2, 10, 6)), kYellow);
}

TEST(GdiImageCtrlTest, AClickReachesTheOwnerAsACommand) {
  SPictureDialog test;
  CGdiImageCtrl& picture = test.dialog.picture;
  QTest::mouseClick(picture.Widget(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(picture.Widget(), Qt::RightButton, {}, QPoint(5, 5));
  // The whole list is compared, which also proves that the right click sent nothing.
  EXPECT_EQ(test.dialog.commands, (std::vector<std::pair<int, int>>{{kPictureId, 0}}));

  picture.SetHandCursor(true);
  EXPECT_EQ(picture.Widget()->cursor().shape(), Qt::PointingHandCursor);
  picture.SetHandCursor(false);
  EXPECT_EQ(picture.Widget()->cursor().shape(), Qt::ArrowCursor);
  picture.SetToolTipText("Your picture", true);
  EXPECT_EQ(picture.Widget()->toolTip(), "Your picture");
  picture.SetToolTipText("Your picture", false);
  EXPECT_TRUE(picture.Widget()->toolTip().isEmpty());
}

// The steps build on each other: each starts from the picture the one before it left, so their
// order matters.
TEST(GdiImageCtrlTest, FailedLoadsAndEmptySourcesLeaveTheRightPicture) {
  SPictureDialog test;
  CGdiImageCtrl& picture = test.dialog.picture;
  const QColor background = ToQColor(picture.GetBkColor());
  const QRect whole = test.Inside(picture, 0, 0, picture.GetClientRect().Width(), picture.GetClientRect().Height());
  ASSERT_TRUE(picture.LoadImageFromMemory(test.png.data(), test.png.size()));
  // An empty source is refused before anything changes, unlike the failed load below, which does
  // lose the old picture.
  EXPECT_FALSE(picture.SetImage(CGdiImage()));
  EXPECT_EQ(UniformColor(test.Shot(picture), test.Inside(picture, 0, 0, 12, 8)), kRed);  // the old picture kept

  const std::string garbage = "not a picture";
  EXPECT_FALSE(picture.LoadImageFromMemory(garbage.data(), garbage.size()));
  EXPECT_EQ(UniformColor(test.Shot(picture), whole), background);
  EXPECT_FALSE(picture.LoadImageFromFile("/nonexistent/picture.png"));

  RegisterResource(9500, "PNG", test.png.data(), test.png.size());
  EXPECT_TRUE(picture.LoadImageFromResource(9500, "PNG"));
  // The id is compared with that of the current picture first, so false here does not mean that
  // the picture is gone.
  EXPECT_FALSE(picture.LoadImageFromResource(9500, "PNG"));  // shown already
  EXPECT_EQ(UniformColor(test.Shot(picture), test.Inside(picture, 0, 0, 12, 8)), kRed);
  // Takes the id out again while the bytes in test.png are still alive.
  UnregisterResource(9500, "PNG");

  // The new colour is set before clearing, so a wholly blue control proves both that the colour is
  // used and that no picture is left.
  picture.SetBkColor(Rgb(0, 0, 255));
  picture.ClearImages();
  EXPECT_EQ(UniformColor(test.Shot(picture), whole), kBlue);
}

TEST(GdiImageCtrlTest, AnAnimatedGifPlaysAtTheTopLeftInItsOwnSize) {
  SPictureDialog test;
  CGdiImageCtrl& picture = test.dialog.picture;
  picture.SetBkColor(Rgb(0, 0, 255));
  // Three frames of 8 by 6 pixels, far smaller than the control, so a stretched animation would
  // spill into the background checked below.
  const std::vector<uint8_t> gif = MakeColorCycleGif(8, 6, {kRed, kGreen, kYellow}, {5, 5, 5});
  ASSERT_TRUE(picture.LoadImageFromMemory(gif.data(), gif.size()));
  ASSERT_TRUE(picture.GetImage().IsAnimated());
  const QColor colors[] = {kRed, kGreen, kYellow};
  // Waiting for frame 0 last makes the animation run past its final frame and start over.
  for (const size_t frame : {1u, 2u, 0u}) {
    EXPECT_TRUE(UiTest::WaitFor([&] {
      // The frames advance by themselves, so the number and the pixels are read together and
      // polled. If the frame changes between the two reads, the colours disagree and the next poll
      // tries again.
      const size_t shown = picture.GetImage().GetShownFrame();
      return shown == frame && UniformColor(test.Shot(picture), QRect(0, 0, 8, 6)) == colors[shown];
    })) << frame;
  }
  // The rest of the control is its background: its paint leaves the
  // picture to the animation.
  const SRect client = picture.GetClientRect();
  const QImage shot = test.Shot(picture);
  // Two strips cover all but the 8 by 6 frame: everything to its right, then everything below it.
  EXPECT_EQ(UniformColor(shot, QRect(8, 0, client.Width() - 8, client.Height())), kBlue);
  EXPECT_EQ(UniformColor(shot, QRect(0, 6, 8, client.Height() - 6)), kBlue);
  EXPECT_TRUE(picture.GetGreyImage().IsLoaded());
}

TEST(GdiImageCtrlTest, AControlDestroyedWhileAnimatingStopsItsAnimation) {
  auto test = std::make_unique<SPictureDialog>();
  CGdiImageCtrl& picture = test->dialog.picture;
  const std::vector<uint8_t> gif = MakeColorCycleGif(8, 6, {kRed, kGreen}, {1, 1});
  ASSERT_TRUE(picture.LoadImageFromMemory(gif.data(), gif.size()));
  // Waits for the second frame, so that the animation is known to be running when the window goes.
  EXPECT_TRUE(UiTest::WaitFor([&] { return picture.GetImage().GetShownFrame() == 1; }));
  test->dialog.DestroyWindow();  // the window goes first: its frame thread with it
  // The control object still exists here; its picture was freed when the window was destroyed.
  EXPECT_FALSE(picture.GetImage().IsLoaded());
  // Delivers what was still queued for the destroyed window before the control object goes too.
  UiTest::ProcessEvents();
  test.reset();
}

TEST(GdiImageCtrlTest, AnOwnerMayPlaceItWithoutAResource) {
  UiTest::Application();
  QWidget window;
  window.resize(80, 60);
  // A plain widget gets a window id this way, which Create needs for its parent.
  const WindowId parent = RegisterWindow(&window, "Pane");
  CGdiImageCtrl picture;
  const std::vector<uint8_t> png = PngBytes(SolidImage(QSize(3, 3), kGreen));
  // Loading comes first on purpose: the picture has to be kept until Create makes the window.
  ASSERT_TRUE(picture.LoadImageFromMemory(png.data(), png.size()));  // before it has a window
  ASSERT_TRUE(picture.Create(SRect::FromSize(10, 10, 30, 20), parent, 77));
  window.show();
  EXPECT_EQ(picture.GetControlId(), 77);
  EXPECT_EQ(UniformColor(window.grab().toImage(), QRect(10, 10, 30, 20)), kGreen);
}

// A picture as a display picture might be: a sky, a sun and a hill.
QImage Landscape() {
  QImage picture(96, 96, QImage::Format_ARGB32);
  QPainter painter(&picture);
  QLinearGradient sky(0, 0, 0, 96);
  sky.setColorAt(0, QColor(70, 130, 220));
  sky.setColorAt(1, QColor(190, 220, 250));
  // A new QImage has undefined pixels, so the sky must fill all of it before the rest is drawn.
  painter.fillRect(picture.rect(), sky);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(250, 200, 40));
  painter.drawEllipse(QPoint(68, 26), 14, 14);
  painter.setBrush(QColor(60, 150, 60));
  // The centre lies below the picture's bottom at 96: with a vertical radius of 45 the hill's top
  // is at 110 - 45 = 65.
  painter.drawEllipse(QPoint(30, 110), 70, 45);
  return picture;
}

TEST(GdiImageCtrlTest, PicturesOfTheControlEnabledDisabledAndWithABorder) {
  UiTest::Application();
  SDialogTemplate tpl;
  tpl.caption = "Pictures";
  tpl.units = SRect::FromSize(0, 0, 200, 84);
  tpl.style = kDialogCaption;
  for (int i = 0; i < 3; ++i) {
    // The left edges are 8, 72 and 136, which leaves gaps of 8 units, and 136 + 56 = 192 leaves 8
    // at the right. Only the third control has the border.
    tpl.controls.push_back(SControlTemplate{kPictureId + i, kGdiImageControlClass, "",
                                            SRect::FromSize(8 + i * 64, 8, 56, 68), i == 2 ? kStyleBorder : 0u});
  }
  class CThreePictures final : public CDialogWindow {
   public:
    CGdiImageCtrl pictures[3];

   protected:
    bool OnInitDialog() override {
      const std::vector<uint8_t> png = PngBytes(Landscape());
      for (int i = 0; i < 3; ++i) {
        if (!pictures[i].SubclassItem(kPictureId + i, GetId())) return false;
        pictures[i].LoadImageFromMemory(png.data(), png.size());
      }
      // Only the middle control is disabled; it got the same bytes as the others, so the grey
      // comes from the control.
      pictures[1].Enable(false);
      return true;
    }
  } dialog;
  dialog.UseTemplate(&tpl);
  ASSERT_TRUE(dialog.Create());
  dialog.Show(true);
  UiTest::WritePng(dialog.TopWidget(), "image-control");
  const QImage colour = dialog.pictures[0].Widget()->grab().toImage();
  const QImage grey = dialog.pictures[1].Widget()->grab().toImage();
  // Scales the sun's centre (68, 26) from the 96 by 96 picture to the control: at a width of 112,
  // x is 112 * 68 / 96 = 79. The point serves for both shots because the two controls have equal
  // size.
  const QPoint sun(colour.width() * 68 / 96, colour.height() * 26 / 96);
  EXPECT_TRUE(PixelNear(colour, sun.x(), sun.y(), QColor(250, 200, 40), 2)) << PixelText(colour, sun.x(), sun.y());
  const QColor greySun = grey.pixelColor(sun);
  // Equal channels are enough to show a grey.
  EXPECT_TRUE(greySun.red() == greySun.green() && greySun.green() == greySun.blue()) << ColorText(greySun);
}

}  // namespace
}  // namespace Zorv::Ui
