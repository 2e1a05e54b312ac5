// How a skinned dialog reads its part of a skin into the records of its
// controls, and in which order it hands the values to them.
#include <gtest/gtest.h>

#include <QFile>
#include <atomic>
#include <thread>

#include "framework/lock/FrameworkLock.h"
#include "platform/File.h"
#include "ui/skin/SkinDialog.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/SkinTestSupport.h"
#include "ui/skin/base/ImageTestSupport.h"
#include "ui/skin/xml/XmlDocument.h"

namespace Zorv::Ui {
namespace {

using Testing::CStandInButton;
using Testing::CStandInControl;
using Testing::CStandInList;
using Testing::KeyedPicture;
using Testing::PictureFile;
using Testing::SBinding;

// The same table builds the dialog template and later binds the skin controls, so an id and its
// control number agree in both places, and an entry added here is both created and bound.
const std::vector<SBinding>& Bindings() {
  static const std::vector<SBinding> bindings = {
      {kSkinTypeButton, "OK", 1, "Button", "OK", 0},
      {kSkinTypeButton, "shared", 2, "Button", "Shared", 0},
      {kSkinTypeButton, "directcall.call", 3, "Button", "Call", 0},
      {kSkinTypeList, "other", 4, "SysListView32", "", kListViewReport},
      {kSkinTypeList, "thelist", 5, "SysListView32", "", kListViewReport},
      {kSkinTypeEditBox, "name", 6, "Edit", "", kStyleBorder},
      {kSkinTypeProgress, "level", 7, "msctls_progress32", "", 0},
      {kSkinTypeList, "CallList1", 8, "SysListView32", "", kListViewReport},
  };
  return bindings;
}

// A plain skinned dialog named "main" with the controls above bound, and a
// list of its own registered as the contact list.
class CWalkDialog final : public CSkinDialog {
 public:
  // The base class is constructed before template_, so the template cannot go to its constructor
  // and is handed over in the body instead. Only a pointer is passed; as a member, template_ stays
  // there while the dialog is in use.
  CWalkDialog()
      : CSkinDialog(9200, false),
        template_(Testing::MakeSkinTemplate(9200, SRect{0, 0, 200, 150}, kDialogCaption, Bindings())) {
    UseTemplate(&template_);
    SetSkinName("main");
  }
  CStandInList people;

 protected:
  bool OnInitDialog() override {
    CSkinDialog::OnInitDialog();
    for (const SBinding& b : Bindings()) BindSkinControl(b.type, b.id, b.controlId);
    // This list is not in the template. It is created by hand as a child of the dialog and then
    // registered with AddSkinControl, which takes a finished control where BindSkinControl starts
    // from a control number.
    people.CreateControl("SysListView32", "", kListViewReport, SRect{0, 0, 50, 50}, GetId(), kIdStatic);
    AddSkinControl(kSkinTypeContactList, "People", &people);
    return true;
  }

 private:
  SDialogTemplate template_;
};

class SkinWalkTest : public ::testing::Test {
 protected:
  // The classes must be registered before Create, because OnInitDialog binds the controls, and
  // binding a kind without a registered class gives nullptr.
  void SetUp() override {
    Testing::RegisterStandInControls();
    ASSERT_TRUE(dialog_.Create());
  }
  // Fills the records from text alone, with no skin folder or pictures. The reset clears what an
  // earlier walk left. ASSERT_TRUE returns from Walk only, so after text that does not parse the
  // calling test still goes on.
  void Walk(const std::string& text) {
    CXmlDocument document;
    ASSERT_TRUE(document.LoadXml(text)) << document.GetLastError();
    dialog_.ResetSkinValues();
    dialog_.WalkSkin(document);
  }
  // Returns the record the dialog points to, not a copy. An unknown id fails the test but still
  // yields an empty record, which keeps the expectations that follow from dereferencing null.
  SkinControlRecord& Record(const char* id) {
    SkinControlRecord* record = nullptr;
    EXPECT_TRUE(dialog_.GetSkinRecord(id, record)) << id;
    static SkinControlRecord none;
    return record != nullptr ? *record : none;
  }
  CStandInControl& Control(const char* id) { return *dynamic_cast<CStandInControl*>(dialog_.GetSkinControl(id)); }

  CWalkDialog dialog_;
};

// The elements set cases against each other: mixed letter case, long and short attribute names
// (fontsize and fs), an element of another kind than the bound control, an unknown attribute, and
// a nested view that repeats the id of a bound button.
constexpr const char* kWalkSkin = R"(<Skin>
  <View id="Main" left="10" top="C-5" width="300" height="200" bkColor="1,2,3" caption="Yes" bkmode="tile stretch">
    <Button id="OK" right="50" left="R-60" top="5" fontsize="12" fzp="-12" anchor="left, right" text="Press Me"
            tc="#102030" TextColorHover="4,5,6" tl="rb" htm="3" vtm="4" cursor="HAND" bitmap="A.bmp"
            pressed="b.bmp" fixtext="On" border="1" unknown="x"/>
    <List id="other" bkcolor="#FFFFFF" itemheight="22" caption="no"/>
    <Button id="thelist" left="5"/>
    <List id="calllist1" left="1" selectedbkcolor="#DDDDDD"/>
    <Static id="people" tooltip="ContactList" left="3"/>
    <EditBox id="name" fs="0" color1="bad" anchor="centerx,CenterY" left="bottom"/>
    <Image id="logo" left="2" bitmap="logo.bmp" hyperlink="https://plovik.example/"/>
    <Image id="#watermark" bitmap="w.bmp"/>
    <OfflineImage id="away" bitmap="away.png"/>
    <View id="Pane"><Button id="ok" left="99"/><Image id="inpane"/></View>
  </View>
  <View id="Second">
    <Button id="shared" left="7"/>
    <Image id="notmine"/>
  </View>
</Skin>)";

TEST_F(SkinWalkTest, ReadsItsOwnViewAndTheValuesOfItsControls) {
  Walk(kWalkSkin);
  EXPECT_EQ(dialog_.GetBackgroundColor(), Rgb(1, 2, 3));
  EXPECT_TRUE(dialog_.HasViewCaption());
  EXPECT_EQ(dialog_.GetViewBackgroundMode(), kSkinBkStretch);  // stretch wins over tile

  const SkinControlRecord& ok = Record("ok");
  EXPECT_TRUE(ok.applied);
  // "right" before "left" measures from the left not yet given (-1).
  EXPECT_EQ(ok.position, (SkinValues{-60, 5, 51, -1}));
  // Positions stand in the order left, top, width, height. "right" gives a width, 50 - (-1) = 51.
  // Then left="R-60" stores -60 and marks the right edge as its origin, while the other three keep
  // origin 0.
  EXPECT_EQ(ok.origins, (SkinValues{kSkinOriginRight, 0, 0, 0}));
  // Font sizes end up negative whichever sign the skin writes: fontsize="12" and fzp="-12" both
  // give -12.
  EXPECT_EQ(ok.fontSize, -12);
  EXPECT_EQ(ok.pressedFontSize, -12);
  EXPECT_EQ(ok.anchors, kSkinAnchorLeft | kSkinAnchorRight);
  EXPECT_EQ(ok.text, "Press Me");  // as written
  EXPECT_EQ(ok.imageName, "a.bmp");
  EXPECT_TRUE(ok.textColorSet && ok.secondColorSet && ok.hoverColorSet && !ok.thirdColorSet);
  EXPECT_EQ(ok.textColor, Rgb(16, 32, 48));
  // The single attribute tc fills the first and the second colour, 0x10, 0x20, 0x30 being 16, 32,
  // 48. The third stays unset, and its flag says so.
  EXPECT_EQ(ok.secondColor, Rgb(16, 32, 48));
  EXPECT_EQ(ok.hoverColor, Rgb(4, 5, 6));
  EXPECT_EQ(ok.textLocation, kSkinTextRightBottom);
  EXPECT_EQ(ok.horizontalTextMargin, 3);
  EXPECT_EQ(ok.verticalTextMargin, 4);
  EXPECT_TRUE(ok.handCursor && ok.fixText);
  EXPECT_FALSE(ok.border);  // only yes, true and on

  const SkinControlRecord& name = Record("name");
  EXPECT_EQ(name.fontSize, 0);
  EXPECT_FALSE(name.textColorSet);
  EXPECT_EQ(name.anchors, kSkinAnchorCenterX | kSkinAnchorCenterY);
  EXPECT_EQ(name.position[kSkinLeft], 0);
  EXPECT_EQ(name.origins[kSkinLeft], kSkinOriginBottom);

  // Lists by their kinds; an element of another kind gives nothing.
  EXPECT_TRUE(Record("other").applied);
  EXPECT_EQ(Record("other").itemHeight, 22);
  EXPECT_EQ(Record("other").type, kSkinTypeList);
  EXPECT_FALSE(Record("thelist").applied);
  EXPECT_EQ(Record("calllist1").type, kSkinTypeCallList);
  EXPECT_TRUE(Record("calllist1").applied);
  EXPECT_EQ(Record("calllist1").selectedBkColor, Rgb(0xDD, 0xDD, 0xDD));
  // "contactlist" in any attribute and letter case makes the contact list kind.
  EXPECT_TRUE(Record("people").applied);
  EXPECT_EQ(Record("people").position[kSkinLeft], 3);

  // Images, offline images: records of their own, unless their id begins with '#'.
  EXPECT_EQ(Record("logo").type, kSkinTypeImage);
  EXPECT_TRUE(Record("logo").applied);
  EXPECT_EQ(Record("logo").hyperlink, "https://plovik.example/");
  EXPECT_EQ(Record("away").type, kSkinTypeOfflineImage);
  SkinControlRecord* none = nullptr;
  EXPECT_FALSE(dialog_.GetSkinRecord("#watermark", none));
  // A view one level down is not this dialog's; another View at this level
  // makes no records here but reaches the ids this dialog bound.
  EXPECT_EQ(Record("ok").position[kSkinLeft], -60);
  EXPECT_FALSE(dialog_.GetSkinRecord("inpane", none));
  EXPECT_FALSE(dialog_.GetSkinRecord("notmine", none));
  EXPECT_EQ(Record("shared").position[kSkinLeft], 7);
  // Ids in any letter case.
  EXPECT_EQ(dialog_.GetSkinControl("DIRECTCALL.CALL"), dialog_.GetSkinControl("directcall.call"));
  EXPECT_NE(dialog_.GetSkinControl("DirectCall.Call"), nullptr);
}

TEST_F(SkinWalkTest, ASecondSkinLeavesNothingOfTheFirstInWhatItDoesNotName) {
  Walk(kWalkSkin);
  Walk(R"(<Skin><View id="main" bkcolor="#000000"><Button id="shared" left="1"/></View></Skin>)");
  // These ids are bound in the dialog but absent from the second skin. Their records must return
  // to the unset state, -1 in every position and empty names, or a control would keep remnants
  // such as the "a.bmp" of the first skin.
  for (const char* id : {"ok", "other", "calllist1", "people", "name"}) {
    const SkinControlRecord& record = Record(id);
    EXPECT_FALSE(record.applied) << id;
    EXPECT_EQ(record.position, (SkinValues{-1, -1, -1, -1})) << id;
    EXPECT_TRUE(record.imageName.empty() && record.text.empty()) << id;
  }
  EXPECT_EQ(Record("shared").position[kSkinLeft], 1);
  // Image and offline-image records stay, unapplied.
  EXPECT_EQ(Record("logo").type, kSkinTypeImage);
  EXPECT_FALSE(Record("logo").applied);
  EXPECT_FALSE(Record("away").applied);
}

TEST_F(SkinWalkTest, BindingRefusesWhatCannotBeBound) {
  EXPECT_EQ(dialog_.BindSkinControl(kSkinTypeButton, "OK", 1), nullptr);        // bound already
  EXPECT_EQ(dialog_.BindSkinControl(kSkinTypeButton, "new", 4711), nullptr);     // no such control
  EXPECT_EQ(dialog_.BindSkinControl(kSkinTypeView, "view", 1), nullptr);         // not by binding
  EXPECT_EQ(dialog_.AddSkinControl(kSkinTypeButton, "mine", &dialog_.people), nullptr);
  UnregisterSkinControlClass(kSkinHyperlinkClass);
  EXPECT_EQ(dialog_.BindSkinControl(kSkinTypeHyperlink, "link", 2), nullptr);    // no class
  Testing::RegisterStandInControls();
  SkinControlRecord own;
  EXPECT_EQ(dialog_.AddSkinRecord("Own", &own), &own);
  EXPECT_EQ(own.type, kSkinTypeCtrl);
  EXPECT_EQ(own.id, "own");
}

TEST_F(SkinWalkTest, AppliedValuesReachTheControlsInTheirOrder) {
  Platform::CTestTempFolder temp;
  std::string font;
  // A real font is read from the system, so the test needs DejaVu Sans at this path and stops here
  // without it. The bytes go into the skin folder below, and their count is looked for again in
  // SetSkinFont.
  ASSERT_TRUE(Platform::ReadWholeFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", font));
  const std::string skin = R"(<Skin><View id="main" width="320" height="240">
      <Button id="OK" left="10" top="10" bitmap="A.bmp" pressed="B.bmp" text="Go" tc="#102030" tl="rb" htm="3"
              vtm="4" cursor="hand" fontname="DejaVu Sans" fs="11"/>
      <List id="other" left="0" top="40" width="W" height="100" bkcolor="#FFFFFF" selectedtextcolor="#000000"/>
      <EditBox id="name" left="5" top="150" width="100" height="20" ff="Font.ttf" fn="DejaVu Sans" fs="12"
               bkcolor="#EEEEEE" textcolor="1,2,3"/>
      <Progress id="level" left="5" top="180" width="100" height="8" orientation="LR" bkcolor="#FFFFFF"
                color1="92,59,121" color2="81,46,112"/>
    </View></Skin>)";
  const std::string folder = Testing::WriteSkinFolder(
      temp / "skin", {{"skin.xml", skin},
                      {"a.bmp", PictureFile(KeyedPicture(40, 30, Qt::green, 3), "BMP")},
                      {"b.bmp", PictureFile(KeyedPicture(40, 30, Qt::darkGreen, 3), "BMP")},
                      {"font.ttf", font}});
  ASSERT_TRUE(dialog_.ApplySkinFolder(folder, 0)) << dialog_.GetLastSkinError();
  dialog_.ApplySkin();

  auto* ok = dynamic_cast<CStandInButton*>(dialog_.GetSkinControl("ok"));
  ASSERT_NE(ok, nullptr);
  // The whole vector is compared, so an added, missing or reordered call fails too. A dash stands
  // for a value the skin leaves out: bitmap and pressed give "np-", tc gives two colours and no
  // third, and fs="11" gives -11 with no pressed size.
  EXPECT_EQ(ok->calls, (std::vector<std::string>{
                           "SetSkinId ok", "SetImages np-", "SetTextLocation 9", "SetTextMargins 3,4", "SetCaption Go",
                           "SetTextColors 16,32,48 16,32,48 -", "SetFontName dejavu sans", "SetFontSizes -11 -",
                           "SetFixText 0", "SetHandCursor 1"}));
  // With a picture the button keeps the picture's size.
  EXPECT_EQ(dialog_.ScreenToClient(ok->GetWindowRect()), SRect::FromSize(10, 10, 40, 30));

  EXPECT_EQ(Control("name").calls, (std::vector<std::string>{"SetSkinFont " + std::to_string(font.size()) +
                                                                  " dejavu sans -12",
                                                              "SetBkColor 238,238,238", "SetTextColor 1,2,3"}));
  EXPECT_EQ(Control("level").calls, (std::vector<std::string>{"SetBkColor 255,255,255", "SetOrientation 1",
                                                               "SetMeterColors 92,59,121 81,46,112"}));
  // Only the first three calls are compared in full. Of the fourth just the 0,0,0 from
  // selectedtextcolor is checked, as the skin names no selected background. The size check keeps
  // begin() + 3 and list[3] within the vector.
  const std::vector<std::string> list = Control("other").calls;
  ASSERT_GE(list.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(list.begin(), list.begin() + 3),
            (std::vector<std::string>{"SetColumnHeader 0", "ResetColors", "SetRowColors 0,0,0 255,255,255"}));
  EXPECT_EQ(list[3].rfind("SetSelectionColors 0,0,0 ", 0), 0u);

  // Changing only the second background gives alternating rows.
  Control("other").calls.clear();
  // The search text ends in " selected" so that it fits the List element and not the Progress bar,
  // which has the same bkcolor. Applying the same folder again must read the changed file.
  Platform::WriteFileAtomically(folder + "/skin.xml",
                                Testing::ReplacedText(skin, "bkcolor=\"#FFFFFF\" selected", "bkcolor=\"#FFFFFF\" bkcolor2=\"#E2EBB8\" selected"));
  ASSERT_TRUE(dialog_.ApplySkinFolder(folder, 0));
  dialog_.ApplySkin();
  // This is the place in the sequence where SetRowColors stood before, so the second background
  // swaps one call for another. 0xE2, 0xEB, 0xB8 are 226, 235, 184.
  EXPECT_EQ(Control("other").calls.at(2), "SetAlternatingRowColors 0,0,0 255,255,255 0,0,0 226,235,184");
}

// The modal loop gives the framework lock up, so that another thread can
// finish what the dialog waits for.
class CModalDialog final : public CSkinDialog {
 public:
  CModalDialog()
      : CSkinDialog(9201, false),
        template_(Testing::MakeSkinTemplate(9201, SRect{0, 0, 100, 60}, kDialogCaption, {})) {
    UseTemplate(&template_);
  }
  // Both flags cross threads and so are atomic. The dialog sets running; the other thread waits
  // for it, takes the lock and sets otherThreadHadTheLock, which OnTimer polls. The dialog is thus
  // closed from its own thread.
  std::atomic<bool> running{false};
  std::atomic<bool> otherThreadHadTheLock{false};

 protected:
  bool OnInitDialog() override {
    CSkinDialog::OnInitDialog();
    SetTimer(1, 1);
    running = true;
    return true;
  }
  void OnTimer(uint32_t) override {
    if (otherThreadHadTheLock) EndDialog(kIdOk);
  }

 private:
  SDialogTemplate template_;
};

// If DoModal kept the lock, the other thread would wait for it, the flag would stay false and the
// dialog would never close. The lock is held twice so that giving up a single level would not be
// enough.
TEST(SkinDialogModalTest, TheModalLoopRunsWithoutTheFrameworkLock) {
  UiTest::Application();
  Ng::CFrameworkLock held;
  Ng::CFrameworkLock heldTwice;
  CModalDialog dialog;
  std::thread other([&] {
    while (!dialog.running) std::this_thread::yield();
    Ng::CFrameworkLock lock;
    dialog.otherThreadHadTheLock = true;
  });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  other.join();
  // Both levels are taken back when the loop ends, so the two guards above can release what they
  // took.
  EXPECT_EQ(Ng::FrameworkLock().RecursionCount(), 2u);
}

}  // namespace
}  // namespace Zorv::Ui
