/*
 * Runs the skin manager on texts, archives and folders made on the spot, and on the built-in skin.
 * The fixture gives each test a manager of its own instead of the one from GetSkinManager, so a
 * skin loaded in one test does not reach the next. The archive folder, the profile and the command
 * line are shared beyond the manager, so a test that changes them has to keep the change from
 * reaching others. Generated pictures get different sizes, which tell which file was read.
 */
#include "ui/skin/SkinManager.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/util/RegistryHelpers.h"
#include "platform/File.h"
#include "ui/skin/SkinTestSupport.h"
#include "ui/skin/base/BitmapUtils.h"
#include "ui/skin/base/GdiImage.h"
#include "ui/skin/base/ImageTestSupport.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/zip/ZipTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::MakeZip;
using Testing::SZipEntry;

// Encodes a one-colour picture in memory and returns the file's bytes as a string, the form in
// which the zip entries below take their content.
std::string PngOf(QSize size, QColor color) {
  QImage image = Testing::SolidImage(size, color);
  QByteArray bytes;
  // The buffer writes into `bytes` through a pointer, so `bytes` must be declared first and live
  // longer.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

std::string BmpOf(QSize size, QColor color) {
  // Converted to a format without an alpha channel before it is written.
  QImage image = Testing::SolidImage(size, color).convertToFormat(QImage::Format_RGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return bytes.toStdString();
}

TEST(SkinColorTest, ReadsHexadecimalAndDecimalColours) {
  // `color` counts only where `ok` is true. "#F80" fails because "F8" and "0" use up the digits
  // and leave none for blue; "255;128;0" fails at the first separator.
  struct Case {
    const char* text;
    bool ok;
    ColorRef color;
  } cases[] = {
      {"#FF8000", true, Rgb(255, 128, 0)},
      {"#ff8000", true, Rgb(255, 128, 0)},
      {"255,128,0", true, Rgb(255, 128, 0)},
      {" 255, 128, 0", true, Rgb(255, 128, 0)},  // blanks before each number
      {"300,0,0", true, Rgb(44, 0, 0)},         // the low 8 bits
      {"-1,0,0", true, Rgb(255, 0, 0)},
      {"#F80", false, 0},
      {"255;128;0", false, 0},
      {"255 ,128,0", false, 0},  // no blank before a comma
      {"255,128", false, 0},
      {"", false, 0},
      {"red", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects this colour, so a value written in spite of a failure would show.
    ColorRef color = Rgb(1, 2, 3);
    EXPECT_EQ(ParseSkinColor(c.text, color), c.ok) << c.text;
    EXPECT_EQ(color, c.ok ? c.color : Rgb(1, 2, 3)) << c.text;
  }
}

class SkinManagerTest : public ::testing::Test {
 protected:
  // Each test starts with the built-in skin loaded and its archive open, until the test loads
  // something else.
  void SetUp() override { manager_.Load(); }
  CSkinManager manager_;
};

// Names, ids and values mix upper and lower case, so each query has to rely on the folding.
// CallList is a view within a view and is reached as skin/view/view.
constexpr const char* kQuerySkin = R"(<Skin Version="3">
  <View id="MainView" bkColor="#102030">
    <Button id="button.size" SmallX="120" smally="12px" largex="x" autohide="Yes" hide="1"/>
    <Text id="Credits" color="10,20,30"/>
    <image id="first" bitmap="a.bmp"/>
    <image id="#skipped" bitmap="b.bmp"/>
    <image id="Third" file="c.png"/>
    <View id="CallList">
      <List id="CallList1" BkColor1="#FFFFFF" bkcolor2="1,2,3"/>
    </View>
  </View>
</Skin>)";

TEST_F(SkinManagerTest, AnswersQueriesInAnyLetterCase) {
  ASSERT_TRUE(manager_.ParseXml(kQuerySkin));
  EXPECT_EQ(manager_.GetVersion(), 3);
  std::string text;
  EXPECT_TRUE(manager_.GetElementAttribute("skin/view/button", "BUTTON.SIZE", "smallX", text));
  EXPECT_EQ(text, "120");
  // No attribute holds -7, so the value shows whether the query wrote to it.
  int value = -7;
  EXPECT_TRUE(manager_.GetElementInt("skin/view/button", "button.size", "smally", value));
  // The attribute is "12px": reading stops at the first character that is no digit.
  EXPECT_EQ(value, 12);
  EXPECT_TRUE(manager_.GetElementInt("skin/view/button", "button.size", "largex", value));
  // "x" has no number at its start. The attribute exists, so the answer is true and the value 0.
  EXPECT_EQ(value, 0);
  bool flag = false;
  EXPECT_TRUE(manager_.GetElementBool("skin/view/button", "button.size", "autohide", flag));
  EXPECT_TRUE(flag);
  // Set to true first, so that the false checked below must come from the query.
  flag = true;
  EXPECT_TRUE(manager_.GetElementBool("skin/view/button", "button.size", "hide", flag));  // found, but not yes
  EXPECT_FALSE(flag);
  ColorRef color = 0;
  // A path that starts with "//" finds the same element as one without it.
  EXPECT_TRUE(manager_.GetElementColor("//skin/View/View/list", "CallList1", "bkcolor2", color));
  EXPECT_EQ(color, Rgb(1, 2, 3));
  EXPECT_TRUE(manager_.GetElementColor("skin/view/view/list", "calllist1", "BKCOLOR1", color));
  EXPECT_EQ(color, Rgb(255, 255, 255));
  EXPECT_TRUE(manager_.GetElementColor("skin/view/text", "credits", "color", color));
  EXPECT_EQ(color, Rgb(10, 20, 30));
  // Every text comes back in lower case.
  EXPECT_TRUE(manager_.GetElementAttribute("skin/view/image", "third", "file", text));
  EXPECT_EQ(text, "c.png");
  std::vector<std::string> ids;
  EXPECT_TRUE(manager_.GetChildAttributes("skin/view", "MainView", "image", ids));
  // The id with '#' is listed too: leaving such items out is up to the caller. The nested view is
  // missing because only image children were asked for.
  EXPECT_EQ(ids, (std::vector<std::string>{"first", "#skipped", "third"}));
}

TEST_F(SkinManagerTest, AQueryThatFindsNothingLeavesTheCallersValue) {
  ASSERT_TRUE(manager_.ParseXml(kQuerySkin));
  int value = -7;
  EXPECT_FALSE(manager_.GetElementInt("skin/view/button", "nothing", "smallx", value));
  EXPECT_FALSE(manager_.GetElementInt("skin/view/button", "button.size", "nothing", value));
  ColorRef color = Rgb(9, 9, 9);
  // The attribute is there, but its text "x" is no colour, and the caller's colour stays as it
  // was.
  EXPECT_FALSE(manager_.GetElementColor("skin/view/button", "button.size", "largex", color));  // found, no colour
  EXPECT_EQ(value, -7);
  EXPECT_EQ(color, Rgb(9, 9, 9));
  std::vector<std::string> ids;
  EXPECT_FALSE(manager_.GetChildAttributes("skin/view", "nothing", "image", ids));
  // An id out of a skin cannot change what a query selects.
  std::string text = "kept";
  // Written into the expression, the quote would end the id and make the condition true for each
  // button. As a variable it is one odd id that no button has.
  EXPECT_FALSE(manager_.GetElementAttribute("skin/view/button", "x' or '1'='1", "smallx", text));
  // A path that is no valid expression answers false like one that finds nothing.
  EXPECT_FALSE(manager_.GetElementAttribute("skin/view[", "button.size", "smallx", text));
  EXPECT_EQ(text, "kept");
}

TEST_F(SkinManagerTest, VersionsAndTextsThatDoNotParse) {
  ASSERT_TRUE(manager_.ParseXml(kQuerySkin));
  // This replaces a skin of version 3, so a 0 below shows that the old number was not carried
  // over.
  ASSERT_TRUE(manager_.ParseXml("<skin><view id='a' width='1'/></skin>"));
  EXPECT_EQ(manager_.GetVersion(), 0);  // no version: a first-generation skin, whatever came before
  std::string text;
  EXPECT_TRUE(manager_.GetElementAttribute("skin/view", "a", "width", text));
  // The view is not closed, so the text is refused; the document parsed before it is gone too, as
  // the next query shows.
  EXPECT_FALSE(manager_.ParseXml("<skin><view id='a'></skin>"));
  EXPECT_FALSE(manager_.GetElementAttribute("skin/view", "a", "width", text));
  ASSERT_TRUE(manager_.ParseXml(kQuerySkin));
  // The 9 is not taken over, because the version is read only after a successful parse.
  EXPECT_FALSE(manager_.ParseXml("<skin version='9'>"));
  EXPECT_EQ(manager_.GetVersion(), 3);  // a text that does not parse changes nothing of it
  manager_.Unload();
  // Unload sets 1, which differs from the 0 of a loaded skin that names no version.
  EXPECT_EQ(manager_.GetVersion(), 1);
  EXPECT_FALSE(manager_.IsLoaded());
  // There is no document any more; the query notices that and answers false.
  EXPECT_FALSE(manager_.GetAttribute("skin", "version", text));
}

TEST_F(SkinManagerTest, TheBuiltInSkinHoldsEveryPictureAtItsSize) {
  // The built-in skin is a zip as well, so loading it leaves the manager's archive open.
  EXPECT_TRUE(manager_.IsArchiveOpen());
  EXPECT_EQ(manager_.GetVersion(), 0);  // a first-generation skin
  std::string width;
  EXPECT_TRUE(manager_.GetElementAttribute("skin/view", "MainView", "width", width));
  EXPECT_EQ(width, "435");
  struct Picture {
    const char* name;
    int width;
    int height;
  } pictures[] = {
      {"GettingStarted.png", 200, 462}, {"TaskbarWnd.bmp", 200, 150}, {"Logo.bmp", 122, 56},
      {"gradient_bottom.bmp", 14, 156}, {"Button.Options.bmp", 42, 43}, {"Button.Options.pressed.bmp", 42, 43},
      {"button.profile.bmp", 42, 43}, {"button.profile.pressed.bmp", 42, 43}, {"button.search.bmp", 42, 43},
      {"button.search.pressed.bmp", 42, 43}, {"button.addcontact.bmp", 41, 43},
      {"button.addcontact.pressed.bmp", 41, 43}, {"button.handsfree.off.bmp", 41, 43},
      {"button.handsfree.on.bmp", 41, 43}, {"button.handsfree.on.pressed.bmp", 41, 43},
      {"button.hook.dimmed.bmp", 40, 40}, {"button.offhook.bmp", 36, 36}, {"button.offhook.pressed.bmp", 36, 36},
      {"button.offhook.dimmed.bmp", 36, 36}, {"button.onhook.bmp", 36, 36}, {"button.onhook.pressed.bmp", 36, 36},
      {"button.onhook.dimmed.bmp", 36, 36}, {"button.offhook.popup.bmp", 35, 35},
      {"button.onhook.popup.bmp", 35, 35}, {"tab2-off.bmp", 80, 19}, {"tab2-on.bmp", 80, 19},
      {"tab-off.bmp", 60, 19}, {"tab-on.bmp", 60, 19}, {"tabBack80.bmp", 80, 16}, {"tabBack60.bmp", 60, 16},
      {"tabBack54.bmp", 54, 16}, {"tabBack34.bmp", 34, 16}, {"tab_activecall.bmp", 23, 17},
      {"tab_activecall_pressed.bmp", 23, 17}, {"button.help.png", 16, 16}, {"expand.bmp", 12, 19},
      {"gradient_top2.bmp", 11, 94}, {"speaker.bmp", 12, 10}, {"microphone.bmp", 10, 11},
      {"gradient.bmp", 1, 135}, {"gradient_top.bmp", 1, 81}, {"menugradient.bmp", 1, 17},
      {"greypixel.bmp", 1, 1},
  };
  for (const Picture& p : pictures) {
    CGdiImage image;
    // Stops the test at the first picture that cannot be loaded; a wrong size is only noted and
    // the loop goes on.
    ASSERT_TRUE(manager_.LoadSkinImage(p.name, &image, nullptr)) << p.name;
    EXPECT_EQ(image.GetWidth(), p.width) << p.name;
    EXPECT_EQ(image.GetHeight(), p.height) << p.name;
  }
  for (const char* key : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "asterisk", "hash"}) {
    CGdiImage image;
    // Builds "Numpad.0.bmp" to "Numpad.hash.bmp"; the twelve keys share one size.
    ASSERT_TRUE(manager_.LoadSkinImage(std::string("Numpad.") + key + ".bmp", &image, nullptr)) << key;
    EXPECT_EQ(image.GetWidth(), 42);
    EXPECT_EQ(image.GetHeight(), 46);
  }
  // A BMP comes as it is, other pictures over black.
  QImage bitmap;
  EXPECT_TRUE(manager_.LoadSkinImage("greypixel.bmp", nullptr, &bitmap));
  EXPECT_EQ(bitmap.size(), QSize(1, 1));
  EXPECT_TRUE(manager_.LoadSkinImage("button.help.png", nullptr, &bitmap));
  // black() is 255 less the brightest of the three channels, so more than 200 means that each
  // channel is below 55. Alpha 255 shows that no transparency is left.
  EXPECT_TRUE(bitmap.pixelColor(0, 0).alpha() == 255 && bitmap.pixelColor(0, 0).black() > 200);
  // The built-in skin has no picture of this name, so the call fails instead of giving an empty
  // bitmap.
  EXPECT_FALSE(manager_.LoadSkinImage("sms.watermark.bmp", nullptr, &bitmap));
}

TEST_F(SkinManagerTest, AnArchiveWithSkinXmlInAFolder) {
  // Two folders hold a skin.xml, and versions 2 and 5 tell which one was taken.
  const Testing::Bytes zip = MakeZip({
      {"readme.txt", "x"},
      {"Blue/Skin.XML", "<skin version='2'><view id='main' width='7'/></skin>"},
      {"Blue/logo.png", PngOf(QSize(5, 4), Qt::blue)},
      {"Red/skin.xml", "<skin version='5'/>"},
  });
  CZipReader reader;
  ASSERT_TRUE(reader.OpenFromMemory(zip.data(), zip.size()));
  std::string text;
  ASSERT_TRUE(ReadArchiveSkinText(reader, text));
  // The slash at the end belongs to the folder, since item names are simply appended to it.
  EXPECT_EQ(SkinArchiveFolder(), "Blue/");  // the first in archive order
  ASSERT_TRUE(manager_.LoadFromZip(text, reader));
  EXPECT_EQ(manager_.GetVersion(), 2);
  CGdiImage image;
  // The archive has no entry with the bare name, so the second try under "Blue/" finds the picture
  // that is 5 wide.
  EXPECT_TRUE(manager_.LoadSkinImage("LOGO.png", &image, nullptr));  // under the skin's folder
  EXPECT_EQ(image.GetWidth(), 5);
  // The entry exists and its bytes can be read, but they do not decode as an image.
  EXPECT_TRUE(manager_.LoadSkinImage("Red/skin.xml", nullptr, nullptr) == false);  // no picture
  // The folder is shared by the whole program, so it is cleared before another test can look up
  // names under it.
  SkinArchiveFolder().clear();
}

TEST_F(SkinManagerTest, AFolderSkinReadsOnlyItsOwnFilesInAnyLetterCase) {
  Platform::CTestTempFolder temp;
  const std::string folder = temp / "skin";
  std::filesystem::create_directories(std::filesystem::path(folder) / "Pictures");
  ASSERT_TRUE(Platform::WriteFileAtomically(folder + "/Skin.XML", "<skin><view id='main'/></skin>"));
  ASSERT_TRUE(Platform::WriteFileAtomically(folder + "/Pictures/Key.BMP", BmpOf(QSize(3, 2), Qt::green)));
  // Lies beside the skin folder, not in it; the names tried below aim at this file.
  ASSERT_TRUE(Platform::WriteFileAtomically(temp / "secret.bmp", BmpOf(QSize(9, 9), Qt::red)));
  // The link itself is an entry of the skin folder, so only the check of where it really leads can
  // refuse it.
  std::filesystem::create_symlink(temp / "secret.bmp", std::filesystem::path(folder) / "link.bmp");

  // The file is found under its own spelling, "Skin.XML". The answer is a canonical path, so the
  // comparison also needs a temporary folder whose path contains no links.
  EXPECT_EQ(FindFolderSkinFile(folder), folder + "/Skin.XML");
  std::string text;
  ASSERT_TRUE(Platform::ReadWholeFile(FindFolderSkinFile(folder), text));
  ASSERT_TRUE(manager_.LoadFromFolder(text, folder));
  EXPECT_FALSE(manager_.IsArchiveOpen());  // the built-in archive no longer answers
  CGdiImage image;
  EXPECT_TRUE(manager_.LoadSkinImage("pictures/key.bmp", &image, nullptr));
  // A backslash separates folders as a slash does, and each part is matched in any letter case.
  EXPECT_TRUE(manager_.LoadSkinImage("Pictures\\KEY.bmp", &image, nullptr));
  EXPECT_EQ(image.GetWidth(), 3);
  // The first four names lead out of the folder, the second only after a start inside it.
  // "Logo.bmp" is a picture of the built-in skin, which must not answer for a folder skin.
  for (const char* outside : {"../secret.bmp", "Pictures/../../secret.bmp", "link.bmp", "/etc/passwd", "Logo.bmp"}) {
    EXPECT_FALSE(manager_.LoadSkinImage(outside, &image, nullptr)) << outside;
  }
  std::string path;
  EXPECT_FALSE(ResolveSkinFolderFile(folder, "..", path));
  // It exists and lies inside the skin folder, so it passes each check but the one for a regular
  // file.
  EXPECT_FALSE(ResolveSkinFolderFile(folder, "Pictures", path));  // a folder is no file
}

// Works without the fixture, since the command line and the profile must be set before Load reads
// them.
TEST(SkinManagerLoadTest, TheProfilesSkinCountsOnlyInSkinEditMode) {
  UiTest::Application();
  Testing::CSkinProfileScope profile;
  Platform::CTestTempFolder temp;
  const std::string folder = temp / "chosen";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(Platform::WriteFileAtomically(folder + "/skin.xml", "<skin version='7'><view id='mainview'/></skin>"));
  Ng::AppRegWriteInt(kActiveSkinSection, kSkinSourceValue, kSkinSourceFolder);
  const std::string path = folder;
  Ng::AppRegWrite(kActiveSkinSection, kSkinPathValue, nullptr, &path, nullptr);

  // Without the switch the profile's folder is ignored: version 0 is the built-in skin's, while
  // the folder's skin has 7.
  SetCommandLine("plovik -n:1");
  CSkinManager plain;
  plain.Load();
  EXPECT_TRUE(plain.IsArchiveOpen());
  EXPECT_EQ(plain.GetVersion(), 0);

  // The switch counts with a slash before it and in mixed letter case.
  SetCommandLine("plovik /EditSkin");
  CSkinManager editing;
  editing.Load();
  EXPECT_EQ(editing.GetFolder(), folder);
  EXPECT_EQ(editing.GetVersion(), 7);

  // A profile skin that cannot be read gives the built-in one.
  const std::string missing = temp / "missing";
  // Only the path changes; the source in the profile is still a folder, so Load tries that first
  // and then falls back.
  Ng::AppRegWrite(kActiveSkinSection, kSkinPathValue, nullptr, &missing, nullptr);
  // Has to exist before Load runs, since the line looked for below is traced during that call.
  Testing::CTraceCapture trace;
  CSkinManager fallback;
  fallback.Load();
  EXPECT_TRUE(fallback.IsArchiveOpen());
  EXPECT_TRUE(Testing::CTraceCapture::Contains("the built-in skin is loaded")) << Testing::CTraceCapture::All();
  // The command line is shared by the process; with the switch left on, managers loaded later
  // would read the profile.
  SetCommandLine("");
}

}  // namespace
}  // namespace Zorv::Ui
