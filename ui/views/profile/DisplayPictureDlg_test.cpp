// The display-picture dialog offscreen: an imported image keeps its centred
// square at 96 x 96; the dialog opens on the built-in picture when the
// chosen one has no file, imports a file chosen through Browse, refuses a
// file that is no image, and removes a picture with its file. A picture of
// the dialog.
#include "ui/views/profile/DisplayPictureDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>

#include "engine/brand/LabelInfo.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/FileDialog.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using namespace DisplayPicture;

// 400 x 200: red, then the green square in the middle, then blue.
std::string WriteWideImage(const std::string& folder, const std::string& name) {
  QImage image(400, 200, QImage::Format_ARGB32);
  image.fill(Qt::green);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 100; ++x) {
      image.setPixelColor(x, y, Qt::red);
      image.setPixelColor(300 + x, y, Qt::blue);
    }
  }
  const std::string path = Platform::JoinPath(folder, name);
  EXPECT_TRUE(image.save(QString::fromStdString(path)));
  return path;
}

TEST(DisplayPictureImport, AWideImageKeepsItsCentredSquareAt96By96) {
  Platform::CTestTempFolder folder;
  const std::string source = WriteWideImage(folder.Path(), "wide.png");
  const std::string target = Platform::JoinPath(folder.Path(), "stored.png");
  ASSERT_TRUE(ImportPicture(source, target));
  QImage stored(QString::fromStdString(target));
  ASSERT_EQ(stored.size(), QSize(96, 96));
  for (const QPoint& p : {QPoint(1, 1), QPoint(94, 1), QPoint(48, 48), QPoint(1, 94), QPoint(94, 94)}) {
    EXPECT_EQ(stored.pixelColor(p).green(), 255) << p.x() << "," << p.y();
    EXPECT_EQ(stored.pixelColor(p).red(), 0) << p.x() << "," << p.y();
  }
  // No image: nothing stored.
  const std::string text = Platform::JoinPath(folder.Path(), "notes.png");
  ASSERT_TRUE(Platform::WriteFileAtomically(text, "no picture"));
  EXPECT_FALSE(ImportPicture(text, Platform::JoinPath(folder.Path(), "bad.png")));
  EXPECT_FALSE(Platform::FileExists(Platform::JoinPath(folder.Path(), "bad.png")));
  // Names that are no plain file names get no path.
  for (const char* name : {"", ".", "..", "a/b", "..\\x"}) EXPECT_EQ(PicturePath("anna", name), "") << name;
}

TEST(DisplayPictureDialog, ChoosesImportsAndRemovesPictures) {
  UiTest::Application();
  RegisterControlPictures();
  Platform::CTestTempFolder folder;
  const std::string user = "picture-chooser";
  const std::string product = Engine::GetProductName();
  // Leftovers of an earlier run go first.
  for (const char* name : {"holiday", "notes"}) Platform::DeleteFile(PicturePath(user, name));
  std::vector<std::string> boxes;
  SetMessageBoxHandler([&](const SMessageBoxRequest& box) {
    boxes.push_back(box.text);
    return kIdOk;
  });
  std::string chosen;
  SetFileDialogHandler([&](const SFileDialogRequest& request, std::string& path) {
    EXPECT_NE(request.filter.find("All Images (*.bmp;*.gif;*.jpg;*.jpeg;*.png;*.tif)"), std::string::npos);
    path = chosen;
    return !chosen.empty();
  });

  CDisplayPictureDlg dialog(user, kNoWindow);
  dialog.chosenName = "gone";  // no such file: the built-in picture is chosen
  ASSERT_TRUE(dialog.Create());
  dialog.Show(true);
  UiTest::ProcessEvents();
  EXPECT_TRUE(Platform::FileExists(PicturePath(user, product)));
  EXPECT_EQ(dialog.chosenName, product);
  EXPECT_EQ(dialog.PictureNames(), std::vector<std::string>{product});
  EXPECT_TRUE(dialog.ItemWidget(kRemove)->isEnabled());

  chosen = WriteWideImage(folder.Path(), "holiday.jpg");
  qobject_cast<QAbstractButton*>(dialog.ItemWidget(kBrowse))->click();
  UiTest::ProcessEvents();
  EXPECT_EQ(dialog.chosenName, "holiday");
  EXPECT_EQ(QImage(QString::fromStdString(PicturePath(user, "holiday"))).size(), QSize(96, 96));
  EXPECT_EQ(dialog.PictureNames(), (std::vector<std::string>{product, "holiday"}));
  UiTest::WritePng(dialog.TopWidget(), "dialog-887-display-picture");

  chosen = Platform::JoinPath(folder.Path(), "notes.txt");
  ASSERT_TRUE(Platform::WriteFileAtomically(chosen, "no picture"));
  qobject_cast<QAbstractButton*>(dialog.ItemWidget(kBrowse))->click();
  UiTest::ProcessEvents();
  EXPECT_EQ(boxes, std::vector<std::string>{"Sorry, unable to resize and save the file."});
  EXPECT_EQ(dialog.chosenName, "holiday");

  qobject_cast<QAbstractButton*>(dialog.ItemWidget(kRemove))->click();
  UiTest::ProcessEvents();
  EXPECT_FALSE(Platform::FileExists(PicturePath(user, "holiday")));
  EXPECT_EQ(dialog.PictureNames(), std::vector<std::string>{product});
  EXPECT_EQ(dialog.chosenName, product);  // the one before it

  qobject_cast<QAbstractButton*>(dialog.ItemWidget(kIdOk))->click();
  EXPECT_EQ(dialog.GetResult(), kIdOk);
  SetFileDialogHandler({});
  SetMessageBoxHandler({});
}

}  // namespace
}  // namespace Zorv::Views
