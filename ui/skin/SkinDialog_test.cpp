// The main window and its seven panes skinned from the built-in skin, and
// again from another skin; skins that fail fall back to the built-in one.
#include "ui/skin/SkinDialog.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "platform/File.h"
#include "support/testpaths/TestPaths.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/SkinTestSupport.h"
#include "ui/skin/base/ImageTestSupport.h"
#include "ui/skin/controls/ControlsTestSupport.h"
#include "ui/skin/zip/ZipTestSupport.h"

namespace Zorv::Ui {
namespace {

using Testing::CHarnessMain;
using Testing::CTraceCapture;
using Testing::CStandInButton;
using Testing::CStandInControl;
using Testing::KeyedPicture;
using Testing::PictureFile;
using Testing::SSkinFile;

// Reads a test file from the source tree, so that tree has to be there at run time. EXPECT_TRUE is
// used because ASSERT_TRUE works only in functions returning void; after a failed read the caller
// goes on with whatever text it gets.
std::string Fixture(const char* name) {
  std::string text;
  EXPECT_TRUE(Platform::ReadWholeFile(ZORV_SOURCE_DIR + "/ui/skin/testdata/" + name, text)) << name;
  return text;
}

// The second skin: its skin.xml and the pictures it names.
std::vector<SSkinFile> EveningSkin() {
  // skin.xml has to stay the first entry: BrokenSkinsFallBackToTheBuiltInSkin takes its text from
  // front() and leaves it out by starting at begin() + 1. The picture sizes matter too, as
  // expected places repeat them: round.bmp is 30 x 30 like "options", key.bmp 36 x 36 like
  // "numpad.2".
  return {
      {"skin.xml", Fixture("evening-skin.xml")},
      {"back.bmp", PictureFile(KeyedPicture(48, 40, QColor(30, 36, 48)), "BMP")},
      {"mark.png", PictureFile(KeyedPicture(60, 24, QColor(240, 180, 60)), "PNG")},
      {"round.bmp", PictureFile(KeyedPicture(30, 30, QColor(60, 140, 220), 8), "BMP")},
      {"key.bmp", PictureFile(KeyedPicture(36, 36, QColor(90, 100, 120), 4), "BMP")},
      {"offline.png", PictureFile(KeyedPicture(40, 30, QColor(200, 40, 40)), "PNG")},
  };
}

std::string WriteSkinArchive(const std::string& path, const std::vector<SSkinFile>& files) {
  std::vector<Testing::SZipEntry> entries;
  for (const SSkinFile& file : files) entries.push_back({file.name, file.data});
  const Testing::Bytes zip = Testing::MakeZip(entries);
  Platform::WriteFileAtomically(path, std::string(zip.begin(), zip.end()));
  return path;
}

// The skin's files with one replaced or added.
std::vector<SSkinFile> With(std::vector<SSkinFile> files, const std::string& name, const std::string& data) {
  // The list came in by value, so the caller's own stays as it was and calls can be nested. A file
  // of that name keeps its place in the order; a new name goes to the end.
  for (SSkinFile& file : files) {
    if (file.name == name) {
      file.data = data;
      return files;
    }
  }
  files.push_back({name, data});
  return files;
}

// The header of a BMP that claims a size: enough for a reader to measure it.
std::string BmpHeaderOnly(int width, int height) {
  // 54 bytes are the 14-byte file header and the 40-byte info header of a BMP, with no pixels
  // after them.
  std::string bmp(54, '\0');
  // Numbers in a BMP are little-endian, lowest byte first: 4096 is 0x1000 and becomes 00 10 00 00.
  auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>(value >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The file size and the start of the pixels are both 54, which agrees with what is there; only
  // width and height, at 18 and 22, claim more. A 4096 x 4096 picture thus costs the skin 54
  // bytes.
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  bmp[26] = 1;
  bmp[28] = 24;
  return bmp;
}

// Replaces the first occurrence only. A text that is not found fails the test, so a changed skin
// file cannot silently turn a case into one that uses the unchanged skin.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class SkinMainWindowTest : public ::testing::Test {
 protected:
  // The order counts: the control classes before Create, the window before its skin, and the
  // events last, so that sizes and visibility have settled. Each test therefore begins with the
  // built-in skin shown and the numpad tab open.
  void SetUp() override {
    Testing::RegisterStandInControls();
    GetSkinManager().Load();
    ASSERT_TRUE(main_.Create());
    ASSERT_TRUE(main_.ApplySkinSource(kSkinSourceBuiltIn, "", 0));
    main_.Show(true);
    main_.ShowTab("numpad");
    UiTest::ProcessEvents();
  }

  // Where a control of the main window or of a pane stands, in its dialog.
  SRect RectOf(const CSkinDialog& dialog, const char* id) const {
    // The place is given in the client area of the dialog passed in, so a pane's control is
    // measured from the pane and not from the main window. A missing control fails the test and
    // gives an empty rectangle.
    CWindow* window = dialog.GetSkinControl(id);
    EXPECT_NE(window, nullptr) << id;
    if (window == nullptr) return SRect{};
    return dialog.ScreenToClient(window->GetWindowRect());
  }
  SRect PaneRect(const char* name) const {
    CHarnessPane* pane = main_.Pane(name);
    return main_.ScreenToClient(pane->GetWindowRect());
  }
  bool Shown(const CSkinDialog& dialog, const char* id) const {
    CWindow* window = dialog.GetSkinControl(id);
    return window != nullptr && window->IsVisible();
  }
  using CHarnessPane = Testing::CHarnessPane;

  // Declared before main_, so it is constructed before the window, destroyed after it, and covers
  // the window's whole life.
  Testing::CTraceCapture trace_;
  CHarnessMain main_;
};

TEST_F(SkinMainWindowTest, EveryElementStandsWhereTheBuiltInSkinSays) {
  EXPECT_EQ(main_.GetClientRect(), (SRect{0, 0, 435, 550}));  // 530 and the status bar
  EXPECT_EQ(main_.ScreenToClient(main_.GetStatusBar()->GetWindowRect()), (SRect{0, 530, 435, 550}));
  EXPECT_TRUE(main_.HasViewCaption());
  EXPECT_EQ(main_.GetBackgroundColor(), Rgb(255, 255, 255));

  struct Place {
    const char* id;
    SRect rect;
  } mainPlaces[] = {
      {"AddContact", SRect::FromSize(233, 14, 41, 43)},      {"Search", SRect::FromSize(272, 14, 42, 43)},
      {"Profile", SRect::FromSize(311, 14, 42, 43)},         {"options", SRect::FromSize(350, 14, 42, 43)},
      {"SpeakerPhone", SRect::FromSize(389, 14, 41, 43)},    {"show.start", SRect::FromSize(5, 76, 54, 16)},
      {"show.contacts", SRect::FromSize(61, 76, 60, 16)},    {"show.dialpad", SRect::FromSize(123, 76, 54, 16)},
      {"show.directcall", SRect::FromSize(179, 76, 80, 16)}, {"show.sms", SRect::FromSize(261, 76, 34, 16)},
      {"show.calllist", SRect::FromSize(297, 76, 54, 16)},   {"show.activecalls", SRect::FromSize(390, 76, 23, 17)},
      {"offhook", SRect::FromSize(297, 409, 36, 36)},        {"onhook", SRect::FromSize(337, 409, 36, 36)},
      {"volume", SRect::FromSize(32, 402, 248, 20)},
  };
  for (const Place& p : mainPlaces) {
    EXPECT_EQ(RectOf(main_, p.id), p.rect) << p.id;
    EXPECT_TRUE(Shown(main_, p.id)) << p.id;
  }
  const SRect combo = RectOf(main_, "infocombo");
  EXPECT_EQ(combo.TopLeft(), (SPoint{37, 424}));
  EXPECT_EQ(combo.Width(), 240);  // the whole of its hint
  for (const char* name : Testing::kPaneNames) EXPECT_EQ(PaneRect(name), SRect::FromSize(8, 94, 420, 293)) << name;

  // Controls the skin does not name are hidden; so is the banner, for want of a browser.
  for (const char* id : {"close", "minimize", "maximize", "Chat", "buycredit", "offhook.directcall", "button.size",
                         "liveupdate", "link.addcredits", "link.todo", "link.changes", "recording", "credits",
                         "freedays"}) {
    // A record exists for each of these ids although the skin does not name them, so the lookup
    // must succeed; that the skin left them out shows in applied being false.
    EXPECT_FALSE(Shown(main_, id)) << id;
    SkinControlRecord* record = nullptr;
    ASSERT_TRUE(main_.GetSkinRecord(id, record));
    EXPECT_FALSE(record->applied) << id;
  }
  EXPECT_EQ(main_.GetSkinControl("banner"), nullptr);

  // The main view's image elements.
  struct Image {
    const char* id;
    SRect rect;
  } images[] = {
      {"logo", SRect{0, 0, 122, 56}},
      {"gradienttop", SRect{0, 0, 435, 94}},
      {"gradientbottom", SRect{0, 390, 435, 546}},
      {"greybottomline", SRect{0, 527, 435, 528}},
  };
  for (const Image& image : images) {
    SkinControlRecord* record = nullptr;
    ASSERT_TRUE(main_.GetSkinRecord(image.id, record)) << image.id;
    // At the skin's own size the design rectangle and the rectangle drawn are the same. They part
    // when the window grows: GetImageRect then moves gradientbottom from 390 to 440.
    EXPECT_EQ(record->designRect, image.rect) << image.id;
    EXPECT_EQ(main_.GetImageRect(*record), image.rect) << image.id;
  }
  // The tray popup's pictures reach the records the main window keeps.
  EXPECT_TRUE(main_.taskBar.applied);
  EXPECT_EQ(main_.taskBar.bitmap.size(), QSize(200, 150));
  EXPECT_EQ(main_.taskBarHangup.bitmap.size(), QSize(36, 36));
  EXPECT_EQ(main_.taskBarAnswer.imageName, "button.offhook.bmp");
}

TEST_F(SkinMainWindowTest, ThePanesControlsStandWhereTheSkinSays) {
  struct Place {
    const char* pane;
    const char* id;
    SRect rect;
  } places[] = {
      {"numpad", "numpad.1", SRect::FromSize(147, 40, 42, 46)},
      {"numpad", "numpad.2", SRect::FromSize(192, 40, 42, 46)},
      {"numpad", "numpad.3", SRect::FromSize(236, 40, 42, 46)},
      {"numpad", "numpad.5", SRect::FromSize(192, 84, 42, 46)},
      {"numpad", "numpad.9", SRect::FromSize(236, 128, 42, 46)},
      {"numpad", "numpad.asterisk", SRect::FromSize(147, 173, 42, 46)},
      {"numpad", "numpad.0", SRect::FromSize(192, 173, 42, 46)},
      {"numpad", "numpad.hash", SRect::FromSize(236, 173, 42, 46)},
      {"DirectCall", "directcall.st_anr", SRect::FromSize(135, 18, 250, 15)},
      {"DirectCall", "directcall.st_bnr", SRect::FromSize(135, 68, 250, 15)},
      {"DirectCall", "directcall.tb_bnr", SRect::FromSize(135, 85, 150, 18)},
      {"DirectCall", "directcall.phonebook", SRect::FromSize(295, 84, 75, 20)},
      {"DirectCall", "directcall.call", SRect::FromSize(135, 120, 100, 20)},
      {"DirectCall", "directcall.help", SRect::FromSize(255, 122, 16, 16)},
      {"sms", "sms.st_callerid", SRect::FromSize(25, 13, 90, 15)},
      {"sms", "sms.callerid", SRect::FromSize(290, 11, 75, 20)},
      {"sms", "sms.tb_recipient", SRect::FromSize(110, 40, 170, 48)},
      {"sms", "sms.st_charsleft", SRect::FromSize(25, 113, 90, 150)},
      {"sms", "sms.tb_text", SRect::FromSize(110, 98, 255, 62)},
      {"sms", "sms.rb_now", SRect::FromSize(110, 170, 15, 15)},
      {"sms", "sms.st_later", SRect::FromSize(135, 190, 30, 15)},
      {"sms", "sms.dt_date", SRect::FromSize(185, 187, 85, 20)},
      {"sms", "sms.dt_time", SRect::FromSize(280, 187, 85, 20)},
      {"sms", "sms.send", SRect::FromSize(110, 220, 90, 20)},
      {"sms", "sms.st_currenttime", SRect::FromSize(185, 170, 250, 15)},
      {"contacts", "contactlist", SRect{0, 0, 420, 293}},
      {"CallList", "calllist1", SRect{0, 0, 420, 293}},
      {"ActiveCalls", "activecalllist", SRect{0, 0, 420, 273}},
      {"ActiveCalls", "miclevel", SRect::FromSize(15, 273, 403, 10)},
      {"ActiveCalls", "speakerlevel", SRect::FromSize(15, 283, 403, 10)},
  };
  // Each rectangle is in the client area of its pane. Panes of hidden tabs are measured as well,
  // so applying a skin lays them out without showing them. sms.st_currenttime runs to 185 + 250 =
  // 435, past the pane's width of 420, and is not cut.
  for (const Place& p : places) EXPECT_EQ(RectOf(*main_.Pane(p.pane), p.id), p.rect) << p.id;
  const SRect callerId = RectOf(*main_.Pane("DirectCall"), "directcall.cb_callerid");
  EXPECT_EQ(callerId.TopLeft(), (SPoint{135, 35}));
  EXPECT_EQ(callerId.Width(), 150);

  SkinControlRecord* record = nullptr;
  ASSERT_TRUE(main_.Pane("ActiveCalls")->GetSkinRecord("microphone", record));
  EXPECT_EQ(record->designRect, (SRect{2, 273, 12, 284}));
  ASSERT_TRUE(main_.Pane("ActiveCalls")->GetSkinRecord("speaker", record));
  EXPECT_EQ(record->designRect, (SRect{2, 283, 14, 293}));
  // The SMS pane's "#watermark" makes no record.
  EXPECT_FALSE(main_.Pane("sms")->GetSkinRecord("#watermark", record));
  // Only the pane of the shown tab is visible.
  EXPECT_TRUE(main_.Pane("numpad")->IsVisible());
  EXPECT_FALSE(main_.Pane("contacts")->IsVisible());
}

TEST_F(SkinMainWindowTest, ResizingMovesControlsByTheirAnchors) {
  // The frame is part of both sizes, so the client area grows by the same 100 and 50. The shifts
  // below follow from that: a right anchor moves by 100, a bottom one by 50, and a centred control
  // by half, as numpad.1 does from (147, 40) to (197, 65).
  main_.SetWindowSize(main_.GetWindowRect().Width() + 100, main_.GetWindowRect().Height() + 50);
  UiTest::ProcessEvents();
  ASSERT_EQ(main_.GetClientRect(), (SRect{0, 0, 535, 600}));
  EXPECT_EQ(main_.ScreenToClient(main_.GetStatusBar()->GetWindowRect()), (SRect{0, 580, 535, 600}));
  EXPECT_EQ(RectOf(main_, "AddContact"), SRect::FromSize(333, 14, 41, 43));          // right
  EXPECT_EQ(RectOf(main_, "show.start"), SRect::FromSize(5, 76, 54, 16));            // left
  EXPECT_EQ(RectOf(main_, "show.activecalls"), SRect::FromSize(490, 76, 23, 17));    // right
  EXPECT_EQ(RectOf(main_, "offhook"), SRect::FromSize(347, 459, 36, 36));            // bottom, centre
  EXPECT_EQ(RectOf(main_, "volume"), SRect::FromSize(82, 452, 248, 20));
  EXPECT_EQ(PaneRect("numpad"), SRect::FromSize(8, 94, 520, 343));                   // stretched
  EXPECT_EQ(RectOf(*main_.Pane("numpad"), "numpad.1"), SRect::FromSize(197, 65, 42, 46));  // centred
  // A hidden pane is laid out again when its tab shows it.
  main_.ShowTab("contacts");
  UiTest::ProcessEvents();
  EXPECT_EQ(RectOf(*main_.Pane("contacts"), "contactlist"), (SRect{0, 0, 520, 343}));
  main_.ShowTab("ActiveCalls");
  UiTest::ProcessEvents();
  EXPECT_EQ(RectOf(*main_.Pane("ActiveCalls"), "miclevel"), SRect::FromSize(15, 323, 403, 10));
  SkinControlRecord* record = nullptr;
  ASSERT_TRUE(main_.GetSkinRecord("gradientbottom", record));
  EXPECT_EQ(main_.GetImageRect(*record), (SRect{0, 440, 535, 596}));
  // The least size is the skin's.
  EXPECT_EQ(main_.GetMinTrackSize(), (SSize{435, 530}));
}

TEST_F(SkinMainWindowTest, WritesThePicturesOfTheMainWindow) {
  const std::pair<const char*, const char*> tabs[] = {
      {"numpad", "skin-main-window-dialpad"},      {"contacts", "skin-main-window-contacts"},
      {"DirectCall", "skin-main-window-direct-call"}, {"sms", "skin-main-window-sms"},
      {"CallList", "skin-main-window-history"},    {"ActiveCalls", "skin-main-window-active-calls"},
  };
  for (const auto& [tab, png] : tabs) {
    main_.ShowTab(tab);
    UiTest::ProcessEvents();
    UiTest::WritePng(main_.TopWidget(), png);
  }
  // The skin's pictures are drawn: the band at the top, the keys.
  main_.ShowTab("numpad");
  UiTest::ProcessEvents();
  // White at either point would mean that no picture was painted there. (200, 5) is in
  // gradienttop, right of the logo and above the buttons. (175, 164) is inside the key numpad.1:
  // the pane's corner (8, 94) plus the key's (147, 40) plus (20, 30).
  const QImage shot = main_.TopWidget()->grab().toImage();
  EXPECT_NE(shot.pixelColor(200, 5), QColor(Qt::white));
  EXPECT_NE(shot.pixelColor(8 + 147 + 20, 94 + 40 + 30), QColor(Qt::white));
}

// What the built-in skin gives, in brief: after every fallback this holds.
void ExpectBuiltInSkin(CHarnessMain& main) {
  // The source kind tells the built-in skin from one that merely looks alike; the client size and
  // one button then show that its values were applied.
  EXPECT_EQ(main.GetClientRect(), (SRect{0, 0, 435, 550}));
  EXPECT_EQ(main.GetSourceKind(), CSkinDialog::kSourceResource);
  EXPECT_EQ(main.ScreenToClient(main.GetSkinControl("AddContact")->GetWindowRect()), SRect::FromSize(233, 14, 41, 43));
  EXPECT_TRUE(main.GetSkinControl("AddContact")->IsVisible());
}

TEST_F(SkinMainWindowTest, AnotherSkinFromAnArchiveOrAFolderReskinsTheOpenWindow) {
  Platform::CTestTempFolder temp;
  const std::string archive = WriteSkinArchive(temp / "evening.skin", EveningSkin());
  const std::string folder = Testing::WriteSkinFolder(temp / "evening", EveningSkin());
  // The same files go in both ways and must give the same window. The folder's turn begins with
  // the window already skinned from the archive.
  const std::pair<int, std::string> skins[] = {{kSkinSourceArchive, archive}, {kSkinSourceFolder, folder}};
  for (const auto& [source, path] : skins) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(main_.ApplySkinSource(source, path, 0));
    main_.ShowTab("numpad");
    UiTest::ProcessEvents();
    EXPECT_EQ(main_.GetSourceKind(), source == kSkinSourceArchive ? CSkinDialog::kSourceFile : CSkinDialog::kSourceFolder);
    EXPECT_EQ(main_.GetClientRect(), (SRect{0, 0, 480, 420}));
    EXPECT_FALSE(main_.HasViewCaption());
    EXPECT_TRUE(main_.TopWidget()->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(main_.GetBackgroundColor(), Rgb(0x1E, 0x24, 0x30));
    EXPECT_EQ(main_.GetBackgroundBitmap().size(), QSize(48, 40));
    EXPECT_EQ(RectOf(main_, "options"), SRect::FromSize(440, 8, 30, 30));
    EXPECT_EQ(RectOf(main_, "Profile"), SRect::FromSize(400, 8, 30, 30));
    EXPECT_EQ(RectOf(main_, "show.start"), SRect::FromSize(10, 50, 60, 22));
    EXPECT_EQ(RectOf(main_, "offhook"), SRect::FromSize(190, 350, 30, 30));
    EXPECT_EQ(PaneRect("numpad"), SRect::FromSize(10, 80, 460, 270));  // the status bar counts here
    EXPECT_EQ(RectOf(*main_.Pane("numpad"), "numpad.2"), SRect::FromSize(50, 10, 36, 36));
    // What this skin leaves out is hidden, with nothing of the first skin left in it.
    for (const char* id : {"AddContact", "Search", "SpeakerPhone", "volume", "infocombo", "show.sms"}) {
      EXPECT_FALSE(Shown(main_, id)) << id;
      SkinControlRecord* record = nullptr;
      // The record is checked as well as the visibility, because a leftover picture or anchor
      // would go unseen on a hidden control.
      ASSERT_TRUE(main_.GetSkinRecord(id, record));
      EXPECT_FALSE(record->applied);
      EXPECT_TRUE(record->imageName.empty()) << id;
      EXPECT_EQ(record->anchors, 0) << id;
    }
    EXPECT_FALSE(Shown(*main_.Pane("numpad"), "numpad.3"));
    // Image elements of the first skin stay, unapplied; the logo has this skin's picture.
    SkinControlRecord* record = nullptr;
    ASSERT_TRUE(main_.GetSkinRecord("gradienttop", record));
    EXPECT_FALSE(record->applied);
    ASSERT_TRUE(main_.GetSkinRecord("logo", record));
    EXPECT_TRUE(record->applied);
    EXPECT_EQ(record->designRect, SRect::FromSize(10, 8, 60, 24));
    const auto* options = dynamic_cast<CStandInButton*>(main_.GetSkinControl("options"));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->normal.GetWidth(), 30);
    UiTest::WritePng(main_.TopWidget(), source == kSkinSourceArchive ? "skin-main-window-second-skin" : "skin-main-window-second-skin-folder");
  }
  ASSERT_TRUE(main_.ApplySkinSource(kSkinSourceBuiltIn, "", 0));
  ExpectBuiltInSkin(main_);
  EXPECT_FALSE(main_.TopWidget()->windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(SkinMainWindowTest, BrokenSkinsFallBackToTheBuiltInSkin) {
  Platform::CTestTempFolder temp;
  const std::vector<SSkinFile> good = EveningSkin();
  // front() is skin.xml. The cases change this text or a picture and take the rest of the skin as
  // it is, so that a refusal can be traced to the change.
  const std::string xml = good.front().data;
  // This picture does exist, one level above the folder of the "outside" case, so "../outside.bmp"
  // would lead to it. The refusal is then due to the path and not to a missing file.
  Platform::WriteFileAtomically(temp / "outside.bmp", PictureFile(KeyedPicture(4, 4, Qt::red), "BMP"));
  // reason is a piece of the message expected in the trace, which ties a refusal to its cause. The
  // two size cases differ: one picture of 5000 x 8 is refused for its own measure, while four of
  // 4096 x 4096 trip over the sum, 4 x 16777216 = 67108864 pixels.
  struct Case {
    const char* name;
    std::vector<SSkinFile> files;
    const char* reason;
  } cases[] = {
      {"malformed", With(good, "skin.xml", Replaced(xml, "</View>\n  </View>", "</View>")), "does not parse"},
      {"missing-picture", With(good, "skin.xml", Replaced(xml, "Key.bmp\"/>", "Gone.bmp\"/>")),
       "\"Gone.bmp\", which the skin does not hold"},
      {"outside", With(good, "skin.xml", Replaced(xml, "Key.bmp\"/>", "../outside.bmp\"/>")), "does not hold"},
      {"not-a-picture", With(good, "key.bmp", "not a picture at all"), "which is no picture"},
      {"absurd-place", With(good, "skin.xml", Replaced(xml, "left=\"R-40\"", "left=\"R-99999\"")), "lies beyond"},
      {"absurd-font", With(good, "skin.xml", Replaced(xml, "text=\"Home\"", "fontsize=\"100000\"")),
       "is larger than"},
      {"huge-picture", With(good, "key.bmp", PictureFile(KeyedPicture(5000, 8, Qt::gray), "PNG")),
       "5000 x 8 pixels"},
      {"too-many-pixels",
       With(With(With(With(good, "back.bmp", BmpHeaderOnly(4096, 4096)), "round.bmp", BmpHeaderOnly(4096, 4096)),
                 "key.bmp", BmpHeaderOnly(4096, 4096)),
            "offline.png", BmpHeaderOnly(4096, 4096)),
       "pixels together"},
      {"no-skin-xml", std::vector<SSkinFile>(good.begin() + 1, good.end()), "no"},
  };
  for (const Case& c : cases) {
    for (const int source : {kSkinSourceArchive, kSkinSourceFolder}) {
      SCOPED_TRACE(std::string(c.name) + (source == kSkinSourceArchive ? " archive" : " folder"));
      const std::string path = source == kSkinSourceArchive
                                   ? WriteSkinArchive(temp / (std::string(c.name) + ".skin"), c.files)
                                   : Testing::WriteSkinFolder(temp / c.name, c.files);
      CTraceCapture trace;
      // True comes back although the skin is refused, since the built-in skin has taken its place.
      // The window showed that skin before the call as well, so it is the trace that proves the
      // fallback ran.
      ASSERT_TRUE(main_.ApplySkinSource(source, path, 0));
      ExpectBuiltInSkin(main_);
      EXPECT_TRUE(CTraceCapture::Contains("the built-in skin is used")) << CTraceCapture::All();
      EXPECT_TRUE(CTraceCapture::Contains(c.reason)) << CTraceCapture::All();
    }
  }
  // Files that are no skin archive, and places that do not exist.
  Platform::WriteFileAtomically(temp / "garbage.skin", "PK garbage");
  const std::pair<int, std::string> places[] = {{kSkinSourceArchive, temp / "garbage.skin"},
                                                {kSkinSourceArchive, temp / "none.skin"},
                                                {kSkinSourceFolder, temp / "none"},
                                                {7, std::string()}};
  for (const auto& [source, path] : places) {
    CTraceCapture trace;
    ASSERT_TRUE(main_.ApplySkinSource(source, path, 0)) << path;
    ExpectBuiltInSkin(main_);
    EXPECT_TRUE(CTraceCapture::Contains("the built-in skin is used")) << path;
  }
}

TEST_F(SkinMainWindowTest, TheOfflineViewDrawsItsTextAndImages) {
  Platform::CTestTempFolder temp;
  ASSERT_TRUE(main_.ApplySkinSource(kSkinSourceFolder, Testing::WriteSkinFolder(temp / "evening", EveningSkin()), 0));
  main_.ShowTab("");  // the panes give way, as they do when offline
  main_.SetOfflineText("You are offline. The connection is tried again in 30 seconds.");
  main_.SetOfflineView();
  UiTest::ProcessEvents();
  EXPECT_FALSE(main_.IsOnline());
  UiTest::WritePng(main_.TopWidget(), "skin-main-window-offline");
  const QImage shot = main_.Widget()->grab().toImage();
  // Client 480 x 420: the box 20 in from every side, its centre at (240, 210).
  const int centreY = (20 + 400) / 2;
  // The picture is 40 x 30 and ends 25 above the centre, so it covers x from 220 and y from 155 up
  // to 260 and 185, and (240, 170) is its middle. The next check, at x = 219, is the first pixel
  // left of it.
  EXPECT_EQ(shot.pixelColor(240, centreY - 25 - 15), QColor(200, 40, 40));  // the offline picture
  EXPECT_EQ(shot.pixelColor(240 - 21, centreY - 40), QColor(0x1E, 0x24, 0x30));  // beside it the plain colour
  // Counts the pixels that differ from the background in rows 220 to 235, where the text is
  // expected. A limit of 100 out of 400 x 16 = 6400 leaves room for differing glyph shapes.
  int textPixels = 0;
  for (int y = centreY + 10; y < centreY + 26; ++y) {
    for (int x = 40; x < 440; ++x) textPixels += shot.pixelColor(x, y) != QColor(0x1E, 0x24, 0x30);
  }
  EXPECT_GT(textPixels, 100);
  // Hidden while offline, back online, unless held hidden.
  SkinControlRecord* offhook = nullptr;
  ASSERT_TRUE(main_.GetSkinRecord("offhook", offhook));
  // The pointer leads to the record the dialog itself uses, so the flag can be set from here. The
  // window is already offline, so it goes online first and the flag then meets a real change of
  // view.
  offhook->hideWhenOffline = true;
  main_.SetOnlineView();
  main_.SetOfflineView();
  EXPECT_FALSE(main_.GetSkinControl("offhook")->IsVisible());
  EXPECT_TRUE(main_.GetSkinControl("onhook")->IsVisible());
  main_.SetOnlineView();
  EXPECT_TRUE(main_.GetSkinControl("offhook")->IsVisible());
  // With heldHidden set the control stays hidden after SetOnlineView, where the same round just
  // before brought it back.
  offhook->heldHidden = true;
  main_.SetOfflineView();
  main_.SetOnlineView();
  EXPECT_FALSE(main_.GetSkinControl("offhook")->IsVisible());
  // A skin applied while offline leaves the marked controls hidden.
  main_.SetOfflineView();
  // The offline state outlasts a change of skin: options is visible at once, infocombo only after
  // SetOnlineView.
  ASSERT_TRUE(main_.ApplySkinSource(kSkinSourceBuiltIn, "", 0));
  EXPECT_FALSE(main_.GetSkinControl("infocombo")->IsVisible());
  EXPECT_TRUE(main_.GetSkinControl("options")->IsVisible());
  main_.SetOnlineView();
  EXPECT_TRUE(main_.GetSkinControl("infocombo")->IsVisible());
}

TEST_F(SkinMainWindowTest, TheCreditBoxIsCentredWithoutWhatTheSkinLeavesOut) {
  Platform::CTestTempFolder temp;
  // The widths and the left of 0 are not what the controls end up with, as the layout takes their
  // text widths and centres them. The tops hold: B-40 in a view 300 high is 260.
  const std::string credit = R"(<Skin><View id="MainView" width="400" height="300" caption="true">
      <text id="credits" left="0" top="B-40" width="10" height="16"/>
      <text id="freedays" left="0" top="B-40" width="10" height="16"/>
      <button id="buycredit" left="0" top="B-42" width="90" height="20"/>
    </View></Skin>)";
  ASSERT_TRUE(main_.ApplySkinSource(kSkinSourceFolder, Testing::WriteSkinFolder(temp / "a", {{"skin.xml", credit}}), 0));
  // The main window shows the credit line itself, then lays it out.
  for (const char* id : {"credits", "freedays", "buycredit"}) main_.GetSkinControl(id)->Show(true);
  main_.LayoutCreditBox();
  UiTest::ProcessEvents();
  const int credits = main_.Credits()->GetTextWidth();
  const int freeDays = main_.FreeDays()->GetTextWidth();
  const auto* buy = dynamic_cast<CStandInButton*>(main_.GetSkinControl("buycredit"));
  ASSERT_NE(buy, nullptr);
  const int buyWidth = buy->GetTextWidth();
  // More than 20 means there is a real text to measure, wider than the 10 the skin gives, so the
  // sums below are not met by chance.
  ASSERT_GT(credits, 20);
  // 200 is the middle of the 400 wide view and 40 the two gaps of 20. With text widths of 60, 50
  // and 70 the box is 220 wide and starts at 200 - 110 = 90; freedays follows at 170, buycredit at
  // 240, and it ends at 310, again 90 from the edge.
  int x = 200 - (credits + freeDays + buyWidth + 40) / 2;
  EXPECT_EQ(RectOf(main_, "credits"), SRect::FromSize(x, 300 - 40, credits, 16));
  x += credits + 20;
  EXPECT_EQ(RectOf(main_, "freedays"), SRect::FromSize(x, 300 - 40, freeDays, 16));
  x += freeDays + 20;
  EXPECT_EQ(RectOf(main_, "buycredit").left, x);
  EXPECT_EQ(RectOf(main_, "buycredit").Width(), buyWidth);

  // Without "freedays" the other two close up.
  ASSERT_TRUE(main_.ApplySkinSource(
      kSkinSourceFolder,
      Testing::WriteSkinFolder(temp / "b", {{"skin.xml", Replaced(credit, "id=\"freedays\"", "id=\"other\"")}}), 0));
  main_.LayoutCreditBox();
  UiTest::ProcessEvents();
  EXPECT_FALSE(Shown(main_, "freedays"));
  // One gap is left, hence 20 and not 40. The hidden freedays must add neither its width nor a
  // gap.
  x = 200 - (credits + buyWidth + 20) / 2;
  EXPECT_EQ(RectOf(main_, "credits").left, x);
  EXPECT_EQ(RectOf(main_, "buycredit").left, x + credits + 20);
  // A resize keeps them centred.
  main_.SetWindowSize(main_.GetWindowRect().Width() + 60, main_.GetWindowRect().Height());
  UiTest::ProcessEvents();
  // LayoutCreditBox is not called here, so the resize itself has to lay the box out. 60 more in
  // width moves the centre, and with it x, by 30.
  EXPECT_EQ(RectOf(main_, "credits").left, x + 30);
}

TEST_F(SkinMainWindowTest, AMaskedViewTakesTheShapeAndSizeOfItsPicture) {
  Platform::CTestTempFolder temp;
  const std::string masked = R"(<Skin><View id="MainView" bitmap="shape.bmp" bkmode="mask" maskcolor="255,0,255"/></Skin>)";
  const std::string folder = Testing::WriteSkinFolder(
      temp / "masked", {{"skin.xml", masked}, {"shape.bmp", PictureFile(KeyedPicture(200, 150, Qt::darkCyan, 20), "BMP")}});
  ASSERT_TRUE(main_.ApplySkinSource(kSkinSourceFolder, folder, 0));
  UiTest::ProcessEvents();
  // The view gives no width or height, so the window as a whole, not just its client area, takes
  // the 200 x 150 of the picture.
  EXPECT_EQ(main_.GetWindowRect().Size(), (SSize{200, 150}));
  const QRegion shape = main_.TopWidget()->mask();
  // The corners of the picture are cut out of the window's shape, and (199, 149) is its very last
  // pixel. (20, 0) on the top edge already belongs to the shape, so no more than the first 20
  // pixels of that edge are missing.
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(199, 149)));
  EXPECT_TRUE(shape.contains(QPoint(100, 75)));
  EXPECT_TRUE(shape.contains(QPoint(20, 0)));
  EXPECT_TRUE(main_.TopWidget()->windowFlags().testFlag(Qt::FramelessWindowHint));
  // A skin without the mask takes the shape away.
  ASSERT_TRUE(main_.ApplySkinSource(kSkinSourceBuiltIn, "", 0));
  // In Qt an empty mask region means that no mask is set, so the window is a plain rectangle
  // again.
  EXPECT_TRUE(main_.TopWidget()->mask().isEmpty());
  ExpectBuiltInSkin(main_);
}

TEST_F(SkinMainWindowTest, AViewWithoutASizeMovesTheWindowAndKeepsItsSize) {
  Platform::CTestTempFolder temp;
  const SSize before = main_.GetClientRect().Size();
  ASSERT_TRUE(main_.ApplySkinSource(
      kSkinSourceFolder,
      Testing::WriteSkinFolder(temp / "s", {{"skin.xml", R"(<Skin><View id="MainView" left="30" top="40" caption="yes"/></Skin>)"}}),
      0));
  UiTest::ProcessEvents();
  // The frame's corner there (the offscreen platform draws a frame of two
  // pixels that it reports only once the window shows again).
  const SPoint corner = main_.GetWindowRect().TopLeft();
  EXPECT_TRUE(std::abs(corner.x - 30) <= 2 && std::abs(corner.y - 40) <= 2) << corner.x << "," << corner.y;
  EXPECT_EQ(main_.GetClientRect().Size(), before);
  EXPECT_EQ(main_.GetStyle() & (kDialogCaption | kDialogThickFrame), uint32_t{kDialogCaption} | kDialogThickFrame);
}

// Runs without the fixture, because its SetUp would already apply a skin. The classes are
// therefore registered and the window shown by hand.
TEST(SkinMainWindowBeforeASkinTest, AResizeMovesOnlyTheStatusBar) {
  UiTest::Application();
  Testing::RegisterStandInControls();
  CHarnessMain main;
  ASSERT_TRUE(main.Create());
  main.Show(true);
  UiTest::ProcessEvents();
  const SRect options = main.ScreenToClient(main.GetSkinControl("options")->GetWindowRect());
  main.SetWindowSize(500, 420);
  UiTest::ProcessEvents();
  const SRect client = main.GetClientRect();
  EXPECT_EQ(main.ScreenToClient(main.GetStatusBar()->GetWindowRect()),
            (SRect{0, client.bottom - kSkinStatusBarHeight, client.right, client.bottom}));
  EXPECT_EQ(main.ScreenToClient(main.GetSkinControl("options")->GetWindowRect()), options);
  // The design rectangle is empty until a skin is applied. Until then options keeps its place from
  // before the resize, while the status bar is placed from the client area alone.
  EXPECT_TRUE(main.GetDesignClientRect().IsEmpty());
}

TEST_F(SkinMainWindowTest, LinkedImagesShowTheHandAndOpenTheirLinks) {
  Platform::CTestTempFolder temp;
  const std::string skin = R"(<Skin><View id="MainView" width="300" height="200" caption="true">
      <image id="help" left="10" top="10" bitmap="dot.bmp" hyperlink="https://plovik.example/help"/>
      <image id="alsohelp" left="12" top="12" bitmap="dot.bmp" hyperlink="https://plovik.example/more"/>
      <image id="plain" left="100" top="10" bitmap="dot.bmp"/>
    </View></Skin>)";
  ASSERT_TRUE(main_.ApplySkinSource(
      kSkinSourceFolder,
      Testing::WriteSkinFolder(temp / "s", {{"skin.xml", skin}, {"dot.bmp", PictureFile(KeyedPicture(20, 20, Qt::blue), "BMP")}}),
      0));
  main_.ShowTab("");
  main_.Widget()->repaint();  // the images learn their places when painted
  Testing::CRecordingShell shell;
  // (15, 15) lies in both linked images, which cover 10 to 30 and 12 to 32 in each direction.
  // (105, 15) lies in "plain", which has no link, so it shows the arrow and a click there must
  // leave the count at 2.
  QTest::mouseMove(main_.Widget(), QPoint(15, 15));
  EXPECT_EQ(main_.Widget()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(main_.Widget(), QPoint(105, 15));
  EXPECT_EQ(main_.Widget()->cursor().shape(), Qt::ArrowCursor);
  QTest::mouseClick(main_.Widget(), Qt::LeftButton, {}, QPoint(15, 15));
  // Both images under the pointer open their links, in the order of their ids.
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://plovik.example/more", "https://plovik.example/help"}));
  QTest::mouseClick(main_.Widget(), Qt::LeftButton, {}, QPoint(105, 15));
  EXPECT_EQ(shell.opened.size(), 2u);
}

}  // namespace
}  // namespace Zorv::Ui
