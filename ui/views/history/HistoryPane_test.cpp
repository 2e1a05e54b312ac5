// The call-history pane offscreen over a real engine's history list: the
// texts and icons of every kind of row, the links the rows carry (escaped
// server text, the "more info" link), the menus of each selection, deleting
// with its question, the day change on the fake clock, the names found one
// row at a time, the history file across a restart, the voicemail that is
// played or deleted only inside the user's folder; a picture of every row
// kind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <fstream>

#include "app/AppTestSupport.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelTestSupport.h"
#include "engine/brand/UserFolders.h"
#include "engine/history/HistoryList.h"
#include "framework/lock/FrameworkLock.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/LocalTime.h"
#include "platform/TestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/Color.h"
#include "ui/platform/Font.h"
#include "ui/platform/Menu.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/history/ChildDlgHistory.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
using TItem = CHistoryListModel::TItem;

// What the pane asked of the main window.
class CFakeHistoryHost final : public IHistoryPaneHost {
 public:
  // The tests compare these entries as exact text, so the format matters. The own number appears
  // only for a direct call, as in "dial 2 <target> direct from <own number>".
  bool Dial(uint32_t kind, const std::string& target, bool direct, const std::string& ownNumber) override {
    log.push_back("dial " + std::to_string(kind) + " " + target + (direct ? " direct from " + ownNumber : ""));
    return true;
  }
  bool CallContact(const CContactRecord& contact) override {
    log.push_back("call contact " + contact.userName);
    return true;
  }
  void AddContact(const std::string& number, const std::string& name) override {
    log.push_back("add contact " + number + " " + name);
  }
  void ClearHistory() override { log.push_back("clear history"); }
  void ShowNextUnreadMessage() override { log.push_back("next unread"); }
  // Reports that no popup shows the message, so viewing and deleting run without a popup to close.
  bool CloseMessagePopupOf(uint32_t) override { return false; }
  void ViewMessage(const std::string& header, const std::string& text, bool sms) override {
    log.push_back(std::string(sms ? "view sms " : "view message ") + header + ": " + text);
  }
  // Logs the question whatever the answer is, then returns the answer the test has chosen. A test
  // sets it to kIdNo to see that nothing is changed.
  int MessageBox(const std::string& text, uint32_t) override {
    log.push_back("ask " + text);
    return answer;
  }
  void PlayRecording(const std::string& path) override { log.push_back("play " + path); }
  int32_t CountryKey() override { return 31; }
  uint32_t LanguageId() override { return 1033; }
  bool IsOtherWindowInForeground() override { return false; }

  // Entries stand in the order of the calls. Tests clear the log before a command so that its
  // first entry belongs to that command.
  std::vector<std::string> log;
  int answer = kIdYes;
};

// Builds a call with the end location fixed at 2, which is why the expected error-page links end
// in "endlocation=2". A call without a duration counts as 0 seconds long.
std::unique_ptr<CHistoryCall> Call(const std::string& number, const std::string& name, int32_t type, int32_t cause,
                                   int64_t start, int32_t duration = 0) {
  auto call = std::make_unique<CHistoryCall>();
  call->number = number;
  call->name = name;
  call->callType = type;
  call->endCause = cause;
  call->endLocation = 2;
  call->callStartTime = start;
  call->duration = duration;
  return call;
}

// ---------------------------------------------------------------------------
// The rows' texts

TEST(HistoryRowTexts, EachEndOfACallHasItsTitleLinesAndIcon) {
  SHistoryRowContext context;
  // The space and the ampersand have to be escaped in the link's query, where they become "%20"
  // and "%26". Unescaped, the ampersand would start a new parameter.
  context.userName = "anna & co";
  context.languageId = 1033;
  context.errorPageUrl = "https://www.plovik.example/errors/default.php";
  // Knows one display name and returns false for the others, so the cases cover both a replaced
  // name and a name shown as it is stored.
  context.displayName = [](const std::string& name, std::string& display) {
    if (name != "bert") return false;
    display = "Bert B.";
    return true;
  };
  const CHistoryRowBuilder rows(context);
  // Expected link of the network trouble case, with call type 2 and cause 4 in its query. The time
  // limit case has other numbers and spells out its own link below.
  const std::string moreInfo =
      "<a href=\"https://www.plovik.example/errors/default.php?username=anna%20%26%20co&language=1033&calltype=2&"
      "cause=4&endlocation=2\">more info</a>";
  struct SCase {
    const char* what;
    std::string number, name;
    int32_t type, cause;
    std::string title, status, detail;
    int32_t icon;
    bool action;
  } cases[] = {
      {"private", "", "", 1, 1, "private number", "The other party ended the call", "", kIconInbound, false},
      {"display name and number", "+31201234567", "bert", 2, 1, "Bert B. (+31201234567)",
       "The other party ended the call", "", kIconOutbound, false},
      {"name and number", "+31201234567", "carl", 1, 3, "carl (+31201234567)", "You missed this call", "",
       kIconInboundMissed, false},
      {"name alone", "", "carl", 4, 2, "carl", "The other party was busy", "", kIconOutboundBusy, false},
      {"network trouble", "+31201234567", "", 2, 4, "+31201234567",
       "Sorry, a remote network problem ended this call (" + moreInfo + ")", "", kIconOutboundFailed, false},
      {"rejected", "+31201234567", "", 1, 24, "+31201234567", "", "", kIconInboundRejected, false},
      {"time limit", "+31201234567", "", 1, 7, "+31201234567",
       "The timelimit of this call has been reached.", "", kIconOutboundMissed, false},
      {"elsewhere", "+31201234567", "", 1, 85, "+31201234567", "", "", kIconInboundElsewhere, false},
      {"no credit", "+31201234567", "", 2, 5, "+31201234567",
       "Sorry, you do not have enough credit to complete this call.", "", kIconOutboundFailed, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one start time and a duration of 0, as only titles, status, icon and action
    // are of interest here.
    const auto call = Call(c.number, c.name, c.type, c.cause, 1'700'000'000, 0);
    const SHistoryRow row = rows.OfCall(*call);
    EXPECT_EQ(c.title, row.title);
    // An empty status in the table means it is not checked, not that the row must have none. The
    // rejected and elsewhere cases rely on that.
    if (!c.status.empty()) {
      EXPECT_EQ(c.status, row.status);
    }
    EXPECT_EQ(c.icon, row.icon);
    EXPECT_EQ(c.action, row.action);
    if (c.cause == 7) {
      // Two sentences: the second on line 4, the "more info" link after it.
      EXPECT_EQ("Buy credit and make unlimited calls! (" +
                    std::string("<a href=\"https://www.plovik.example/errors/default.php?username=anna%20%26%20co&"
                                "language=1033&calltype=1&cause=7&endlocation=2\">more info</a>)"),
                row.detail);
    }
    // This cause is also the one case whose row carries the action flag, which marks rows that use
    // the account-page logon.
    if (c.cause == 5) {
      // The text's own account-page link stays; no "more info" is added.
      EXPECT_NE(std::string::npos, row.detail.find("<a href=\"")) << row.detail;
      EXPECT_EQ(std::string::npos, row.detail.find("more info")) << row.detail;
    }
  }
}

// The first complete link with a web address survives, and its target is put in quotes when it had
// none. A second link, a script target, a target that is no full address and an unclosed tag are
// all escaped and shown as plain text. Ampersands are escaped in the text but stay unchanged
// inside the kept target.
TEST(HistoryRowTexts, ServerTextKeepsOneLinkAndShowsEverythingElseAsItStands) {
  const struct {
    std::string text, html;
  } cases[] = {
      {"plain <b>bold</b> & more", "plain &lt;b&gt;bold&lt;/b&gt; &amp; more"},
      {"see <a href=\"https://x.example/a?b=1&c=2\">here</a> now",
       "see <a href=\"https://x.example/a?b=1&c=2\">here</a> now"},
      {"<a href=https://x.example>one</a><a href=https://y.example>two</a>",
       "<a href=\"https://x.example\">one</a>&lt;a href=https://y.example&gt;two&lt;/a&gt;"},
      {"<a href=\"javascript:x\" onclick=y>z</a>", "&lt;a href=&quot;javascript:x&quot; onclick=y&gt;z&lt;/a&gt;"},
      {"<a href=x><img src=y></a>", "&lt;a href=x&gt;&lt;img src=y&gt;&lt;/a&gt;"},
      {"<a href=\"x\">unclosed", "&lt;a href=&quot;x&quot;&gt;unclosed"},
  };
  // The input is printed on failure, because the table's cases have no names.
  for (const auto& c : cases) EXPECT_EQ(c.html, HtmlWithOneLink(c.text)) << c.text;
}

// The end cause's text is cut after its comma: the first half, comma included, becomes the status
// and the rest the detail with the link. For an SMS the link carries call type 10, whereas calls
// pass their own type.
TEST(HistoryRowTexts, AFailedSmsSplitsAtItsCommaAndLinksTheErrorPage) {
  SHistoryRowContext context;
  context.userName = "anna";
  context.languageId = 1043;
  context.errorPageUrl = "https://e.example/errors/default.php";
  const CHistoryRowBuilder rows(context);
  CSmsItem sms;
  // Builds the SMS from the key and value lines that Load reads. No TIME line is given, as OfSms
  // receives the time as an argument.
  TextLines::CLineReader reader("OTHERPARTYNUMBER=31201234567\nSTATE=3\nDIRECTION=2\nENDCAUSE=35\n");
  ASSERT_TRUE(sms.Load(reader));
  const SHistoryRow row = rows.OfSms(sms, 1'700'000'000, false);
  EXPECT_EQ(kIconSmsFailed, row.icon);
  EXPECT_EQ("The number is part of a restricted region,", row.status);
  EXPECT_EQ("SMS to this region is prohibited (<a href=\"https://e.example/errors/default.php?username=anna&"
            "language=1043&calltype=10&cause=35&endlocation=2\">more info</a>)",
            row.detail);
}

// ---------------------------------------------------------------------------
// The pane

class HistoryPane : public ::testing::Test {
 protected:
  // The order matters: the fake clock is set before the engine starts, and the logged-on state
  // comes before the history is loaded. The user's folder is created last because the tests write
  // recordings into it.
  void SetUp() override {
    UiTest::Application();
    RegisterControlPictures();
    clock.SetUnixTimeAtZero(0);
    // With the clock's zero at Unix time 0, the milliseconds set here are Unix time times 1000, so
    // the rows' "Today" refers to the day of Noon().
    clock.SetTime(static_cast<uint64_t>(Noon()) * 1000);
    ASSERT_TRUE(engine.Init());
    engine.kernel.SetStateForTest(Engine::LOGGED_ON);
    // As at the logon: the user's (empty) history.
    engine.kernel.GetHistoryList().Load();
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, false);
    ASSERT_TRUE(main.CreatePopup(SRect::FromSize(0, 0, 420, 560), kPopupFrameless, kNoWindow));
    main.Show(true);
    ASSERT_TRUE(GetUserFolder("anna", userFolder));
    std::filesystem::create_directories(userFolder);
  }
  // Today, 12:00 local time.
  static int64_t Noon() {
    // Noon leaves room on both sides: the oldest item of FillEveryKind, 7200 seconds earlier, is
    // at 10:00 on the same day. Going through local time keeps this true in any time zone.
    Platform::SSystemTime day{};
    day.year = 2026;
    day.month = 12;
    day.day = 16;
    day.hour = 12;
    return Platform::LocalTimeToUnixTime(day);
  }
  // Gives the pane and its list the same fixed size, on which the pixel checks rely. Eight rows of
  // 64 pixels need 512 of the 560, so every kind of row is visible at once. Processing the events
  // lets the layout and the first paint finish.
  void Open(CChildDlgHistory& pane) {
    ASSERT_TRUE(pane.Create(CChildDlgHistory::kTemplateId, main.GetId()));
    pane.MoveWindow(SRect::FromSize(0, 0, 420, 560));
    pane.List().MoveWindow(SRect::FromSize(0, 0, 420, 560));
    pane.Show(true);
    UiTest::ProcessEvents();
  }
  // Finds the first row whose title matches exactly, which is the newest one when several share a
  // title. Returns nullptr without a match, so callers check it before use where a row may be
  // absent.
  TItem* RowOf(CChildDlgHistory& pane, const std::string& title) {
    CHistoryListModel& rows = pane.Rows();
    for (size_t i = 0; i < rows.GetItemCount(); ++i) {
      if (rows.GetItem(static_cast<int>(i))->line1 == title) return rows.GetItem(static_cast<int>(i));
    }
    return nullptr;
  }
  // Sets the flags directly and not through mouse events, so the list does not repaint by itself;
  // tests that look at pixels invalidate it afterwards. An empty list clears the selection.
  void Select(CChildDlgHistory& pane, std::initializer_list<TItem*> rows) {
    CHistoryListModel& model = pane.Rows();
    for (size_t i = 0; i < model.GetItemCount(); ++i) model.GetItem(static_cast<int>(i))->selected = false;
    for (TItem* row : rows) row->selected = true;
  }
  // A null menu gives an empty vector, so "no menu" can be compared like the other cases.
  // Separators appear as id 0.
  static std::vector<int> Entries(const CMenu* menu) {
    std::vector<int> ids;
    if (menu == nullptr) return ids;
    for (int i = 0; i < menu->GetItemCount(); ++i) ids.push_back(menu->GetItemId(i));
    return ids;
  }
  // Creates a regular file inside the user's folder, the kind of recording the pane accepts. The
  // stream is a temporary and closes at the end of its statement, so the file is complete when the
  // path is returned.
  std::string WriteRecording(const std::string& name) {
    const std::string path = userFolder + "/" + name;
    std::ofstream(path) << "RIFF";
    return path;
  }
  // One item of each kind, in the order of their times.
  void FillEveryKind(CChildDlgHistory& pane) {
    // Eight items, from the oldest to the newest, so every one after the first has to be put above
    // the rows already there. Their titles differ, which lets RowOf find each of them.
    const int64_t noon = Noon();
    // 192 seconds are 3 minutes and 12 seconds, which the row has to show as 00:03:12.
    pane.AddCall(Call("+31201234567", "", 2, 1, noon - 7200, 192));
    pane.AddCall(Call("+31207654321", "", 1, 3, noon - 6000));
    pane.AddCall(Call("", "", 1, 2, noon - 5000));
    auto voicemail = Call("+4420700000", "", 1, 1, noon - 4000, 31);
    // The file is written before the call is added, because the pane forgets a recording that is
    // not a regular file in the user's folder.
    voicemail->recording = WriteRecording("vm_1.wav");
    voicemail->newVoiceMail = true;
    pane.AddCall(std::move(voicemail));
    auto message = std::make_unique<CQueuedMessageItem>();
    message->time = noon - 3000;
    message->sender = "carl";
    // The tags test both ways of showing the text: the row escapes them, while the viewer receives
    // the message unchanged.
    message->message = "Call me <b>back</b>";
    pane.AddQueuedMessage(std::move(message));
    auto sms = std::make_unique<CSmsItem>();
    // The SMS gets its values through Load, so its time is first written as local date and time
    // text. State 4 is the one shown as successfully sent.
    const std::string lines = "TIME=" + TextLines::FormatLocalDateTime(noon - 2000) +
                              "\nOTHERPARTYNUMBER=31612345678\nSTATE=4\nDIRECTION=2\nMESSAGE=See you\n";
    TextLines::CLineReader reader(lines);
    sms->Load(reader);
    pane.AddSms(std::move(sms));
    auto click = std::make_unique<CHistoryClick2Call>();
    click->aNumber = "+31201111111";
    click->bNumber = "+31202222222";
    click->endCause = 1;
    click->callStartTime = noon - 1000;
    // 65 seconds, shown in the row as 00:01:05.
    click->duration = 65;
    pane.AddClick2Call(std::move(click));
    pane.AddCall(Call("+31205555555", "", 2, 5, noon - 500));
  }

  Platform::CFakeClock clock;
  // Members are constructed in the order of declaration and destroyed in reverse. The clock
  // therefore has to stand before the override that refers to it, and both before the engine,
  // which then runs on fake time from start to end.
  Platform::CClockOverride clockOverride{clock};
  // Comes before the engine so that the profile scope is already in force when the engine starts
  // and still is when it is destroyed.
  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  CLoginCredentials credentials;
  CFakeHistoryHost host;
  CWindow main;
  std::string userFolder;
};

TEST_F(HistoryPane, EveryKindOfItemIsARowNewestFirstAndThePictureShowsThem) {
  CChildDlgHistory pane(host, engine.kernel, credentials, main.GetId());
  Open(pane);
  FillEveryKind(pane);
  CHistoryListModel& rows = pane.Rows();
  ASSERT_EQ(8u, rows.GetItemCount());
  // Compares each row with the one above it; equal times are allowed.
  for (size_t i = 1; i < rows.GetItemCount(); ++i) {
    EXPECT_GE(rows.GetItem(static_cast<int>(i - 1))->sortTime, rows.GetItem(static_cast<int>(i))->sortTime);
  }
  const struct {
    std::string title;
    int32_t icon;
    std::string line2Start, status;
  } expected[] = {
      {"+31205555555", kIconOutboundFailed, "Today, ", "Sorry, you do not have enough credit to complete this call."},
      {"Phone-to-phone (+31201111111 to +31202222222)", kIconClick2Call, "Today, ", ""},
      {"carl", kIconMessageUnread, "Today, ", "Call me &lt;b&gt;back&lt;/b&gt;"},
      {"+4420700000", kIconVoiceMailNew, "Today, ", ""},
      {"private number", kIconInboundBusy, "Today, ", "You were busy with another call"},
      {"+31207654321", kIconInboundMissed, "Today, ", "You missed this call"},
      {"+31201234567", kIconOutbound, "Today, ", "The other party ended the call"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.title);
    TItem* row = RowOf(pane, e.title);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(e.icon, row->imageIndex);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // line begins with the expected text.
    EXPECT_EQ(0u, row->line2.rfind(e.line2Start, 0)) << row->line2;
    // An empty status is not compared, which leaves the texts of the voicemail and the direct call
    // open.
    if (!e.status.empty()) {
      EXPECT_EQ(e.status, row->line3);
    }
  }
  EXPECT_NE(std::string::npos, RowOf(pane, "+31201234567")->line2.find(", 00:03:12")) << RowOf(pane, "+31201234567")->line2;
  EXPECT_NE(std::string::npos, RowOf(pane, "Phone-to-phone (+31201111111 to +31202222222)")->line2.find(", duration 00:01:05"));
  EXPECT_TRUE(RowOf(pane, "+31205555555")->action);
  ASSERT_NE(nullptr, RowOf(pane, "+31612345678"));
  EXPECT_EQ(0u, RowOf(pane, "+31612345678")->line2.rfind("Today, ", 0));
  EXPECT_EQ(kIconSmsDelivered, RowOf(pane, "+31612345678")->imageIndex);
  EXPECT_EQ("The SMS was successfully sent.", RowOf(pane, "+31612345678")->line3);
  // The items are the engine's, in the user's file.
  EXPECT_EQ(8u, engine.kernel.GetHistoryList().GetCount(CHistoryList::kCall) +
                    engine.kernel.GetHistoryList().GetCount(CHistoryList::kQueuedMessage) +
                    engine.kernel.GetHistoryList().GetCount(CHistoryList::kSms) +
                    engine.kernel.GetHistoryList().GetCount(CHistoryList::kClick2Call));
  // One selected row puts the highlight into the picture. Select sets only the flag, so the list
  // has to be invalidated before the events are processed.
  Select(pane, {RowOf(pane, "carl")});
  pane.List().Invalidate();
  UiTest::ProcessEvents();
  // The picture is written for a person to look at; nothing compares it.
  UiTest::WritePng(pane.TopWidget(), "history-pane");
}

// A picture of one colour, with `keyed` its corners the skins' transparent magenta.
void WritePicture(const std::string& path, int width, int height, QColor color, bool keyed) {
  // The format has no alpha channel, so magenta pixels are the picture's only way to say where it
  // is transparent.
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(color);
  if (keyed) {
    // The last pixel is at width - 1 and height - 1, so the four points are the exact corners.
    for (const QPoint corner : {QPoint(0, 0), QPoint(width - 1, 0), QPoint(0, height - 1), QPoint(width - 1, height - 1)}) {
      picture.setPixelColor(corner, QColor(255, 0, 255));
    }
  }
  ASSERT_TRUE(picture.save(QString::fromStdString(path), "BMP"));
}

// The skin's images of the list lie on its background colour behind the
// rows, where the skin places them: a strip across the top that grows with
// the list, a mark that keeps its size at the lower right. A selected row
// covers them; a skin without them takes them away again.
TEST_F(HistoryPane, TheSkinsImagesLieBehindTheRowsWhereTheSkinPlacesThem) {
  CChildDlgHistory pane(host, engine.kernel, credentials, main.GetId());
  Open(pane);
  CHistoryListCtrl& list = pane.List();
  QWidget* widget = WidgetOf(list.GetId());
  // Each call renders the widget anew, so a shot shows the state at that moment and images taken
  // earlier do not change.
  auto shot = [&] { return widget->grab().toImage(); };
  const QColor back(0xF0, 0xF8, 0xE8), green(0, 160, 0), blue(30, 60, 200);

  // The program's own skin gives the list its white and no images.
  CSkinManager skin;
  ASSERT_TRUE(skin.Load());
  list.ApplySkin(skin);
  EXPECT_TRUE(list.SkinImages().Items().empty());
  // The point lies where the strip will be, so the same place is white first and green once the
  // second skin is applied.
  EXPECT_EQ(shot().pixelColor(200, 3), QColor(Qt::white));

  Platform::CTestTempFolder folder;
  WritePicture(folder / "strip.bmp", 10, 8, green, false);
  WritePicture(folder / "mark.bmp", 60, 40, blue, true);
  // "W", "R" and "B" stand for the list's width, right and bottom. In a list of 420 x 560 the
  // mark's left edge is at 420 - 10 - 60 = 350 and its top at 560 - 10 - 40 = 510.
  ASSERT_TRUE(skin.LoadFromFolder(R"(<Skin version="2"><View id="MainView"><View id="CallList">
      <list id="calllist1" bkcolor="#F0F8E8">
        <image id="strip" left="0" top="0" width="W" height="8" anchor="left,right,top,height" bitmap="strip.bmp"/>
        <image id="mark" right="R-10" bottom="B-10" width="60" height="40" anchor="right,bottom,width,height" bitmap="mark.bmp"/>
      </list></View></View></Skin>)",
                                  folder.Path()));
  list.ApplySkin(skin);
  ASSERT_EQ(2u, list.SkinImages().Items().size());
  // An empty list: the colour and the images only. The list is 420 x 560.
  QImage empty = shot();
  // The strip covers y 0 to 7: the last covered line is tested at the right edge, and y = 8 just
  // below has to show the background.
  EXPECT_EQ(empty.pixelColor(200, 3), green);
  EXPECT_EQ(empty.pixelColor(419, 7), green);
  EXPECT_EQ(empty.pixelColor(200, 8), back);
  EXPECT_EQ(empty.pixelColor(380, 530), blue);      // 350..410 x 510..550
  EXPECT_EQ(empty.pixelColor(350, 510), back);      // its magenta corner lets the colour through
  EXPECT_EQ(empty.pixelColor(351, 511), blue);
  // Five pixels left of the mark and, on the next line, three below it: both points lie just
  // outside, which pins down its place and its size.
  EXPECT_EQ(empty.pixelColor(345, 530), back);
  EXPECT_EQ(empty.pixelColor(380, 553), back);

  // Smaller: the strip spans the new width, the mark keeps its size 10 pixels from the corner.
  list.MoveWindow(SRect::FromSize(0, 0, 360, 500));
  // The two rows end at y = 128, so they cover the strip but stay clear of the mark.
  pane.AddCall(Call("+31201234567", "", 2, 1, Noon() - 600, 20));
  pane.AddCall(Call("+31207654321", "", 1, 3, Noon() - 300));
  UiTest::ProcessEvents();
  ASSERT_EQ(2u, pane.Rows().GetItemCount());
  // A scroll bar would take away width at the right, where the next points are tested.
  ASSERT_FALSE(list.ScrollEnabled());
  QImage rows = shot();
  // This point belongs to the first row but to none of its content: the icon starts at y = 7 and
  // the text at x = 30. The strip can show through because a row that is not selected paints no
  // background.
  EXPECT_EQ(rows.pixelColor(15, 3), green) << "behind the first row, which is drawn over it";
  // The text ends five pixels before the right edge, at 355, so no letter can cover this point.
  EXPECT_EQ(rows.pixelColor(355, 3), green);
  EXPECT_EQ(rows.pixelColor(320, 470), blue);  // 290..350 x 450..490
  EXPECT_EQ(rows.pixelColor(355, 470), back);
  UiTest::WritePng(pane.TopWidget(), "history-pane-skin-images");

  Select(pane, {pane.Rows().GetItem(0)});
  list.Invalidate();
  EXPECT_EQ(shot().pixelColor(15, 3), ToQColor(GetSysColor(ESysColor::kHighlight))) << "a selected row covers the strip";

  // A skin that gives the list nothing: the window colour, no images.
  ASSERT_TRUE(skin.ParseXml("<Skin/>"));
  list.ApplySkin(skin);
  EXPECT_TRUE(list.SkinImages().Items().empty());
  // The first row was still selected, and its highlight would cover the point at (200, 3).
  Select(pane, {});
  QImage bare = shot();
  const QColor window = ToQColor(GetSysColor(ESysColor::kWindow));
  // The strip was at the first point and the mark at the second, so both show that the images are
  // gone.
  EXPECT_EQ(bare.pixelColor(200, 3), window);
  EXPECT_EQ(bare.pixelColor(320, 470), window);
}

// The time line is in the desktop's icon-title font, the title in the
// same face, heavy and two pixels taller.
TEST_F(HistoryPane, TheTitleIsTheIconTitleFontHeavyAndTwoPixelsTaller) {
  CChildDlgHistory pane(host, engine.kernel, credentials, main.GetId());
  Open(pane);
  const SFontAttributes time = FontAttributesOf(pane.List().TimeFont());
  const SFontAttributes title = FontAttributesOf(pane.List().TitleFont());
  EXPECT_EQ("DejaVu Sans", time.face);
  // Heights are negative, so two pixels taller means -11 - 2 = -13 for the title, while the face
  // has to stay the same.
  EXPECT_EQ(-11, time.height);
  EXPECT_EQ(kFontWeightNormal, time.weight);
  EXPECT_EQ(time.face, title.face);
  EXPECT_EQ(-13, title.height);
  EXPECT_EQ(800, title.weight);
}

TEST_F(HistoryPane, TheHistoryFileKeepsTheRowsAcrossARestart) {
  {
    // The inner scope destroys the first pane before the history is emptied, as closing the
    // program would.
    CChildDlgHistory pane(host, engine.kernel, credentials, main.GetId());
    Open(pane);
    FillEveryKind(pane);
  }
  // A new start: the engine's list is read from the user's file again.
  engine.kernel.GetHistoryList().RemoveAll(false);
  // Starts with an empty engine list, so the eight rows counted below can come only from the file
  // that Reload reads.
  CChildDlgHistory pane(host, engine.kernel, credentials, main.GetId());
  Open(pane);
  pane.Reload();
  EXPECT_EQ(8u, pane.Rows().GetItemCount());
  ASSERT_NE(nullptr, RowOf(pane, "carl"));
  // The new-voicemail mark has to survive the file, and so does the recording it belongs to.
  EXPECT_EQ(kIconVoiceMailNew, RowOf(pane, "+4420700000")->imageIndex);
  EXPECT_EQ("+31205555555", pane.Rows().GetItem(0)->line1);
  // The message was saved unread, so loading the history has to ask the main window to show it.
  EXPECT_TRUE(std::find(host.log.begin(), host.log.end(), "next unread") != host.log.end());
}

// Entries are compared in order, with 0 for a separator, so the check also finds separators left
// over where commands were cut. Without a selection there is no menu. Two rows offer only viewing,
// deleting and clearing, and have no default entry; a queued message can only be viewed or
// deleted.
TEST_F(HistoryPane, EachSelectionHasItsMenu) {
  CChildDlgHistory pane(host, engine.kernel, credentials, main.GetId());
  Open(pane);
  FillEveryKind(pane);
  using P = CChildDlgHistory;
  const struct {
    const char* what;
    std::vector<std::string> titles;
    std::vector<int> entries;
    int defaultItem;
  } cases[] = {
      {"none", {}, {}, 0},
      {"two rows", {"carl", "+31201234567"}, {P::kView, 0, P::kDelete, P::kClearHistory}, 0},
      {"a call", {"+31201234567"}, {P::kCall, 0, P::kDelete, P::kClearHistory, 0, P::kAddToContacts}, P::kCall},
      {"a voicemail", {"+4420700000"},
       {P::kCall, P::kPlayback, 0, P::kDelete, P::kClearHistory, 0, P::kAddToContacts}, P::kCall},
      {"a queued message", {"carl"}, {P::kView, 0, P::kDelete}, P::kView},
      {"an SMS", {"+31612345678"}, {P::kView, P::kCall, 0, P::kDelete, P::kClearHistory, 0, P::kAddToContacts},
       P::kView},
      {"a direct call", {"Phone-to-phone (+31201111111 to +31202222222)"},
       {P::kCall, 0, P::kDelete, P::kClearHistory, 0, P::kAddToContacts}, P::kCall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TItem*> rows;
    for (const std::string& title : c.titles) {
      rows.push_back(RowOf(pane, title));
      // Stops before a missing row is used, since the loop below writes through these pointers.
      ASSERT_NE(nullptr, rows.back()) << title;
    }
    CHistoryListModel& model = pane.Rows();
    for (size_t i = 0; i < model.GetItemCount(); ++i) model.GetItem(static_cast<int>(i))->selected = false;
    for (TItem* row : rows) row->selected = true;
    std::unique_ptr<CMenu> menu = pane.BuildContextMenu();
    EXPECT_EQ(c.entries, Entries(menu.get()));
    if (menu) {
      // The default is read only from a menu that exists; the case without a selection has none.
      EXPECT_EQ(c.defaultItem, menu->GetDefaultItem());
    }
  }
}

TEST_F(HistoryPane, CommandsCallViewAddAndDeleteAfterTheQuestion) {
  CChildDlgHistory pane(host, engine.kernel, credentials, main.GetId());
  Open(pane);
  FillEveryKind(pane);
  const struct {
    const char* title;
    // A member pointer lets one loop run every command. They are called directly, without the menu
    // or its command ids.
    void (CChildDlgHistory::*command)();
    std::string logged;
  } cases[] = {
      {"+31201234567", &CChildDlgHistory::OnCalllistpopupCall, "dial 2 +31201234567"},
      {"Phone-to-phone (+31201111111 to +31202222222)", &CChildDlgHistory::OnCalllistpopupCall,
       "dial 2 +31202222222 direct from +31201111111"},
      {"+31612345678", &CChildDlgHistory::OnCalllistpopupCall, "dial 2 +31612345678"},
      {"carl", &CChildDlgHistory::OnCalllistpopupView, "view message carl: Call me <b>back</b>"},
      {"+31612345678", &CChildDlgHistory::OnCalllistpopupView, "view sms +31612345678: See you"},
      {"+31207654321", &CChildDlgHistory::OnCalllistpopupAddToContacts, "add contact +31207654321 "},
      {"+4420700000", &CChildDlgHistory::OnCalllistpopupPlayback, "play " + userFolder + "/vm_1.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    Select(pane, {RowOf(pane, c.title)});
    // Clearing first makes front() the first thing this command asked for, and a command that asks
    // nothing fails on the empty log. For the direct call, that is the second number dialled from
    // the first.
    host.log.clear();
    (pane.*c.command)();
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(c.logged, host.log.front());
  }
  // Viewing the message marked it read.
  EXPECT_EQ(kIconMessageRead, RowOf(pane, "carl")->imageIndex);

  // Delete: No keeps the rows; Yes removes both selected rows and the voicemail file.
  Select(pane, {RowOf(pane, "+4420700000"), RowOf(pane, "carl")});
  // The selection joins a voicemail, whose file has to go with its row, and a message, which has
  // no file.
  host.log.clear();
  host.answer = kIdNo;
  pane.OnCalllistpopupDelete();
  // The whole log is compared, so after No the question must be the only thing that happened.
  EXPECT_EQ(std::vector<std::string>{"ask Are you sure you want to delete the selected calls?"}, host.log);
  EXPECT_EQ(8u, pane.Rows().GetItemCount());
  host.answer = kIdYes;
  pane.OnCalllistpopupDelete();
  // Two of the eight rows are gone.
  EXPECT_EQ(6u, pane.Rows().GetItemCount());
  EXPECT_EQ(nullptr, RowOf(pane, "carl"));
  EXPECT_FALSE(Platform::FileExists(userFolder + "/vm_1.wav"));
  // The file holds what is left.
  CHistoryList reread;
  std::string path;
  ASSERT_TRUE(CHistoryList::GetFileName("anna", path));
  // Reads the file into a second list, which shows that the deletion was saved and not only made
  // in memory.
  reread.SetUserName("anna");
  reread.Load(path);
  EXPECT_EQ(0u, reread.GetCount(CHistoryList::kQueuedMessage));
  // FillEveryKind adds five calls, the voicemail among them, so four remain.
  EXPECT_EQ(4u, reread.GetCount(CHistoryList::kCall));
}

TEST_F(HistoryPane, ARecordingOutsideTheUsersFolderIsNeitherPlayedNorDeleted) {
  CChildDlgHistory pane(host, engine.kernel, credentials, main.GetId());
  Open(pane);
  // The file lies in the test's profile but above the user's folder, so no rule about the folder
  // may accept it.
  const std::string outside = profile.Path() + "/precious.wav";
  std::ofstream(outside) << "keep me";
  // Borrows the helper to get a path inside the user's folder, then removes the file so that a
  // symbolic link can take its name.
  const std::string link = WriteRecording("placeholder");
  std::remove(link.c_str());
  ASSERT_EQ(0, symlink(outside.c_str(), link.c_str()));
  // Three ways to name a recording that must be refused: a path outside the folder, a link inside
  // it that leads out, and a path that climbs out with ".." and comes back to a file that was not
  // created.
  for (const std::string& path : {outside, link, userFolder + "/../" + std::filesystem::path(userFolder).filename().string() + "/x.wav"}) {
    auto call = Call("+31201234567", "", 1, 1, Noon());
    call->recording = path;
    pane.AddCall(std::move(call));
  }
  CHistoryListModel& rows = pane.Rows();
  for (size_t i = 0; i < rows.GetItemCount(); ++i) {
    TItem* row = rows.GetItem(static_cast<int>(i));
    Select(pane, {row});
    // The row shows a plain inbound call, with no sign of a voicemail.
    EXPECT_EQ(kIconInbound, row->imageIndex);
    host.log.clear();
    pane.OnCalllistpopupPlayback();
    // An empty log means that the host was asked neither to play anything nor to show a question.
    EXPECT_TRUE(host.log.empty());
  }
  // Clearing with true also deletes recordings, so this is where a path still held by a call would
  // cost the outside file.
  pane.Clear(true);
  EXPECT_TRUE(Platform::FileExists(outside));
  EXPECT_EQ(0u, pane.Rows().GetItemCount());
}

TEST_F(HistoryPane, ANewDayRebuildsEveryRowOnTheNextCheck) {
  CChildDlgHistory pane(host, engine.kernel, credentials, main.GetId());
  Open(pane);
  pane.AddCall(Call("+31201234567", "", 2, 1, Noon() - 3600));
  // The pointer is kept through the checks below, so the test also needs the rebuild to change the
  // row in place and not replace it.
  TItem* row = pane.Rows().GetItem(0);
  ASSERT_EQ(0u, row->line2.rfind("Today, ", 0)) << row->line2;
  // 23:59:58, then past midnight.
  clock.SetTime(static_cast<uint64_t>(Noon() + 12 * 3600 - 2) * 1000);
  // The check is called directly, without waiting for the timer. Two seconds before midnight the
  // day is still the same, so the line must not change.
  pane.CheckDay();
  EXPECT_EQ(0u, row->line2.rfind("Today, ", 0)) << row->line2;
  // 4000 milliseconds after 23:59:58 it is 00:00:02 on the next day, and the same call now belongs
  // to yesterday.
  clock.Advance(4000);
  pane.CheckDay();
  EXPECT_EQ(0u, row->line2.rfind("Yesterday, ", 0)) << row->line2;
}

TEST_F(HistoryPane, NamesAreFoundOneRowPerStepAndSaved) {
  CChildDlgHistory pane(host, engine.kernel, credentials, main.GetId());
  Open(pane);
  {
    // The contacts are shared with the engine, so adding one needs the framework lock. The block
    // releases it before the pane starts its own work.
    Ng::CFrameworkLock lock;
    auto bert = std::make_unique<CContactRecord>();
    bert->userName = "bert";
    bert->kind = 0;
    bert->numbers[0] = "+31201234567";
    engine.kernel.GetContactStore().AddContact(std::move(bert));
  }
  // The first and the third call have the contact's number and the middle one an unknown number,
  // so the expected counts are the same from whichever end the pass starts.
  pane.AddCall(Call("+31201234567", "", 2, 1, Noon() - 20));
  pane.AddCall(Call("+31209999999", "", 2, 1, Noon() - 10));
  pane.AddCall(Call("+31201234567", "", 2, 1, Noon()));
  // Starts the pass after the rows exist, as each step looks at one of them.
  pane.ScheduleRefresh();
  CHistoryListModel& rows = pane.Rows();
  const auto named = [&] {
    int count = 0;
    // The comparison counts as 1 or 0, so the sum is the number of titles that contain the
    // contact's name.
    for (size_t i = 0; i < rows.GetItemCount(); ++i) count += rows.GetItem(static_cast<int>(i))->line1.find("bert") != std::string::npos;
    return count;
  };
  pane.ResolveNextName();
  EXPECT_EQ(1, named());
  // The step lands on the unknown number and leaves the count at 1, which shows that a step ends
  // with its row even when no name is found.
  pane.ResolveNextName();
  EXPECT_EQ(1, named());
  pane.ResolveNextName();
  EXPECT_EQ(2, named());
  // Three rows took three steps; the fourth finds no row left and ends the pass.
  pane.ResolveNextName();
  EXPECT_FALSE(pane.IsResolving());
  CHistoryList reread;
  std::string path;
  ASSERT_TRUE(CHistoryList::GetFileName("anna", path));
  // Reads the saved file into a separate list, so the name found must have been written and not
  // only shown in the row.
  reread.Load(path);
  uint32_t id = 0;
  ASSERT_TRUE(reread.GetFirst(id));
  EXPECT_EQ("bert", reread.GetCall(id)->name);
}

}  // namespace
}  // namespace Zorv::Views
