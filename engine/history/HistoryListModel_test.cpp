/*
 * Drives CHistoryListModel through its public methods, with one recorder in the place of both the
 * window and the engine, and compares what was recorded with what the list reports. The recorder
 * never calls back: posted scroll requests and started timers just stay in its vectors, and the
 * tests deliver scroll requests, replies, time-outs and timer ticks by hand. GoogleTest builds a
 * new fixture for each test, but inside a test the state carries over from step to step, so the
 * steps depend on their order.
 */
#include "engine/history/HistoryListModel.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using EScroll = IHistoryListView::EScroll;
using M = CVoipSignalingMessageV2;
using Row = CHistoryListModel::TItem;

// The window and the engine, recording what the list asks of them.
class CRecorder final : public IHistoryListView, public IHistoryListActionHost {
 public:
  void HistoryList_ItemSelected(uint32_t data) override { selected.push_back(data); }
  // The wider signed type holds every uint32_t value and still leaves -1 free to mark a double
  // click on empty space.
  void HistoryList_DoubleClick(const uint32_t* data) override { doubleClicks.push_back(data ? int64_t(*data) : -1); }
  bool HistoryList_LinkAt(size_t index, int x, int, bool open) override {
    const bool hit = linkRows.count(index) > 0 && x >= 200;  // links lie right of x = 200
    if (hit && open) opened.push_back("link " + std::to_string(index));
    return hit;
  }
  void HistoryList_PostScroll(EScroll request) override { posted.push_back(request); }
  void HistoryList_SetScrollBar(int maximum, int page, bool enabled) override {
    scrollBars.push_back(std::to_string(maximum) + "/" + std::to_string(page) + (enabled ? " on" : " off"));
  }
  // Repaints are not recorded, so the tests do not depend on how often the list asks for one.
  void HistoryList_Repaint() override {}

  std::string GetUsername() override { return user; }
  bool CreateGuidString(std::string& guid) override {
    // The counter makes successive GUIDs differ, so an expected request or address shows which
    // action it belongs to.
    guid = "5d0c7e4a-1111-4222-8333-00000000000" + std::to_string(++guids);
    return true;
  }
  bool StartRequest(M& message, uint32_t timeoutMs, int32_t replies, uint16_t& queryId) override {
    // Recorded before the acceptance check, so a refused request is listed too.
    requests.push_back(std::to_string(message.m_tHeader.messagetype) + " " + message.m_tGuidV1.Text + " " +
                       std::to_string(timeoutMs) + " " + std::to_string(replies));
    // A refusal leaves queryId untouched; the list has to reset its own copy.
    if (!acceptRequests) return false;
    queryId = nextQueryId;
    return true;
  }
  void StopRequest(uint16_t queryId) override { stopped.push_back(queryId); }
  std::string GetAutoLogonUrl() override { return "https://www.plovik.test/myaccount/autologon.php"; }
  bool IsConnectedViaVtp() override { return viaVtp; }
  void OpenUrl(const std::string& url) override { opened.push_back("browser " + url); }
  void OpenWithShell(const std::string& url) override { opened.push_back("shell " + url); }
  void StartTimer(uint32_t id, uint32_t ms) override {
    timers.push_back("start " + std::to_string(id) + " " + std::to_string(ms));
  }
  void StopTimer(uint32_t id) override { timers.push_back("stop " + std::to_string(id)); }

  std::vector<uint32_t> selected;
  std::vector<int64_t> doubleClicks;
  std::vector<EScroll> posted;
  std::vector<std::string> scrollBars, requests, opened, timers;
  std::vector<uint16_t> stopped;
  std::set<size_t> linkRows;
  std::string user = "anna*1";
  bool acceptRequests = true;
  bool viaVtp = false;
  int guids = 0;
  uint16_t nextQueryId = 7;
};

class HistoryListModelTest : public ::testing::Test {
 protected:
  void AddRows(int count) {
    // Data values 100, 101 and so on record the order of insertion, so a row can still be
    // recognised after a sort or a deletion.
    for (int i = 0; i < count; ++i) list.AddItem(static_cast<uint32_t>(100 + i));
  }
  // y of the middle of row `index`.
  int Middle(int index) const { return list.RowTop(static_cast<size_t>(index)) + 32; }
  void Click(int index, bool ctrl = false, bool shift = false) {
    // x = 10 lies left of the recorder's links, so these clicks always reach the selection rules.
    list.OnLeftButtonDown(10, Middle(index), ctrl, shift);
    list.OnLeftButtonUp(10, Middle(index), ctrl, shift);
  }
  std::vector<uint32_t> Selected() const {
    std::vector<uint32_t> data;
    // Collects in list order, not in the order of the clicks, and exercises the first/next
    // iteration on the way.
    for (const Row* row = list.GetFirstSelectedItem(); row != nullptr; row = list.GetNextSelectedItem(row)) {
      data.push_back(row->data);
    }
    return data;
  }
  static std::unique_ptr<M> Reply(uint16_t type, int result) {
    auto message = std::make_unique<M>();
    message->m_tHeader.messagetype = LegacyEnums::EMessageType(type);
    // A negative result leaves the result element out of the message altogether.
    if (result >= 0) {
      message->SetPresent(M::ieResultV1);
      message->m_tResultV1.result = static_cast<uint16_t>(result);
    }
    return message;
  }

  // Must be declared before the list, which keeps references to it: members are built in this
  // order and destroyed in reverse.
  CRecorder recorder;
  CHistoryListModel list{recorder, recorder};
};

TEST_F(HistoryListModelTest, RowsAndTheirOrder) {
  AddRows(4);
  // Rows 100 and 102 share the time 300, which makes the stability of the sort visible.
  const int64_t times[] = {300, 100, 300, 200};
  const char* names[] = {"dora", "Anna", "carl", "ben"};
  for (int i = 0; i < 4; ++i) {
    list.SetItemLine1(list.GetItem(i), names[i]);
    list.SetItemLine2(list.GetItem(i), "time " + std::to_string(times[i]), times[i]);
  }
  list.SetItemLine2(list.GetItem(1), "time 100", 999);  // the same text: the time stays
  EXPECT_EQ(list.GetItem(1)->sortTime, 100);

  const auto order = [&] {
    std::vector<uint32_t> data;
    for (int i = 0; i < int(list.GetItemCount()); ++i) data.push_back(list.GetItemData(list.GetItem(i)));
    return data;
  };
  list.Sort(false, CHistoryListModel::kSortByTime);  // newest first, equal times in their order
  // 100 and 102 (both 300) stay in their order, then come 103 (200) and 101 (100).
  EXPECT_EQ(order(), (std::vector<uint32_t>{100, 102, 103, 101}));
  list.Sort(true, CHistoryListModel::kSortByTime);
  // The equal pair keeps its order in the ascending sort as well; an implementation that merely
  // reversed the list would give 102 before 100.
  EXPECT_EQ(order(), (std::vector<uint32_t>{101, 103, 100, 102}));
  list.Sort(true, CHistoryListModel::kSortNone);  // all equal: nothing moves
  EXPECT_EQ(order(), (std::vector<uint32_t>{101, 103, 100, 102}));
  list.Sort(true, 7);  // by the first line, case-sensitive
  EXPECT_EQ(order(), (std::vector<uint32_t>{101, 103, 102, 100}));
  EXPECT_EQ(list.GetSortMode(), 7);

  EXPECT_EQ(list.GetItemData(nullptr), CHistoryListModel::kNoData);
  EXPECT_EQ(list.FindItemByData(102)->line1, "carl");
  EXPECT_EQ(list.FindItemByData(5), nullptr);
  EXPECT_EQ(list.GetItem(4), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);
  list.DeleteItem(list.FindItemByData(102));
  EXPECT_EQ(order(), (std::vector<uint32_t>{101, 103, 100}));
  // Null matches no row, so the call is ignored.
  list.DeleteItem(nullptr);
  list.DeleteAllItems();
  EXPECT_EQ(list.GetItemCount(), 0u);
}

TEST_F(HistoryListModelTest, ScrollRangeRequestsAndWheel) {
  list.SetClientSize(400, 300);
  // Comparing the whole vector also checks that the bar was set exactly once, although the maximum
  // of 0 equals the initial value.
  EXPECT_EQ(recorder.scrollBars, (std::vector<std::string>{"0/300 off"}));  // empty: disabled
  AddRows(10);
  // Ten rows of 64 pixels make 640, and the inclusive range ends at 639.
  EXPECT_EQ(recorder.scrollBars.back(), "639/300 on");
  EXPECT_EQ(list.GetScrollMaximum(), 639);

  struct Step {
    EScroll request;
    int track;
    int position;
  };
  // The limit is 639 - 300 + 1 = 340, and each step starts where the one before it ended. The
  // second page down aims at 600 and is cut to 340; the page up from there gives 40; the line up
  // from 10 aims at -8 and gives 0.
  const Step steps[] = {
      {EScroll::kLineDown, 0, 18},      {EScroll::kLineUp, 0, 0},     {EScroll::kLineUp, 0, 0},
      {EScroll::kPageDown, 0, 300},     {EScroll::kPageDown, 0, 340}, {EScroll::kLineDown, 0, 340},  // at the bottom
      {EScroll::kThumbTrack, 10, 10},   {EScroll::kLineUp, 0, 0},     {EScroll::kBottom, 0, 340},
      {EScroll::kPageUp, 0, 40},        {EScroll::kTop, 0, 0},        {EScroll::kEnd, 0, 0},
      {EScroll::kThumbTrack, 999, 340},
  };
  for (const Step& step : steps) {
    list.OnVScroll(step.request, step.track);
    EXPECT_EQ(list.GetScrollPosition(), step.position) << int(step.request);
  }
  EXPECT_EQ(list.RowAt(0), 5);  // 340 / 64
  // 299 + 340 = 639, and 639 / 64 = 9: the last pixel of the window shows the last row.
  EXPECT_EQ(list.RowAt(299), 9);

  struct Wheel {
    int lines, delta;
    std::vector<EScroll> posted;
  };
  // Positive deltas scroll up. In page mode -360 is three notches and so three pages; with three
  // lines per notch a delta of 20 comes to 60 / 120 = 0 and posts nothing.
  const Wheel wheels[] = {
      {3, 120, {EScroll::kLineUp, EScroll::kLineUp, EScroll::kLineUp}},
      {3, -240, std::vector<EScroll>(6, EScroll::kLineDown)},
      {CHistoryListModel::kWheelPageScrolling, 120, {EScroll::kPageUp}},
      {CHistoryListModel::kWheelPageScrolling, -360, std::vector<EScroll>(3, EScroll::kPageDown)},
      {3, 20, {}},
  };
  for (const Wheel& wheel : wheels) {
    recorder.posted.clear();
    list.SetWheelScrollLines(wheel.lines);
    list.OnMouseWheel(wheel.delta);
    EXPECT_EQ(recorder.posted, wheel.posted) << wheel.lines << " " << wheel.delta;
  }
  recorder.posted.clear();
  for (const auto key : {CHistoryListModel::EKey::kPageUp, CHistoryListModel::EKey::kPageDown,
                         CHistoryListModel::EKey::kHome, CHistoryListModel::EKey::kEnd}) {
    list.OnKey(key);
  }
  // These keys post requests without moving the list or touching the selection.
  EXPECT_EQ(recorder.posted,
            (std::vector<EScroll>{EScroll::kPageUp, EScroll::kPageDown, EScroll::kTop, EScroll::kBottom}));

  // Fewer rows than the window holds: no range, back at the top.
  for (int i = 0; i < 6; ++i) list.DeleteItem(list.GetItem(0));
  // Four rows are left, 256 pixels in a window of 300, so the range goes to 0 and the old position
  // of 340 is clamped to 0 with it.
  EXPECT_EQ(recorder.scrollBars.back(), "0/300 off");
  EXPECT_EQ(list.GetScrollPosition(), 0);
}

TEST_F(HistoryListModelTest, SelectionByMouseAndKeys) {
  list.SetClientSize(400, 200);
  list.OnKey(CHistoryListModel::EKey::kDown);  // an empty list: nothing
  EXPECT_TRUE(recorder.selected.empty());
  AddRows(5);

  list.OnKey(CHistoryListModel::EKey::kUp);  // no selection: the last
  EXPECT_EQ(Selected(), std::vector<uint32_t>{104});
  EXPECT_GT(list.GetScrollPosition(), 0);  // scrolled into view
  // Row 4 spans 256 to 320, so the list scrolls by 320 - 200 = 120, just enough to put the row's
  // lower edge on the window's.
  EXPECT_EQ(list.RowTop(4) + CHistoryListModel::kRowHeight, 200);
  list.OnKey(CHistoryListModel::EKey::kDown);  // from the last: the first
  EXPECT_EQ(Selected(), std::vector<uint32_t>{100});
  EXPECT_EQ(list.GetScrollPosition(), 0);
  EXPECT_TRUE(list.GetItem(0)->focus);

  // Drops the notifications for 104 and 100 that the key steps caused.
  recorder.selected.clear();
  Click(1);  // a plain click: that row alone, one notification
  EXPECT_EQ(Selected(), std::vector<uint32_t>{101});
  // The press selects the row and notifies; the release selects it again but finds it already
  // selected and stays silent.
  EXPECT_EQ(recorder.selected, std::vector<uint32_t>{101});
  // Ctrl takes effect on the press; the release returns early, otherwise it would reduce the
  // selection to this row.
  Click(2, true);  // Ctrl: added
  EXPECT_EQ(Selected(), (std::vector<uint32_t>{101, 102}));
  Click(1, true);  // Ctrl on a selected row: deselected without a notification
  EXPECT_EQ(Selected(), std::vector<uint32_t>{102});
  EXPECT_EQ(recorder.selected, (std::vector<uint32_t>{101, 102}));
  Click(0, false, true);  // Shift selects nothing
  EXPECT_EQ(Selected(), std::vector<uint32_t>{102});

  // A press on one row released over another selects nothing more.
  list.OnLeftButtonDown(10, Middle(2), false, false);
  // Row 0 is not the pressed row, so the release is ignored. Row 2 was already selected, so the
  // press changed nothing either.
  list.OnLeftButtonUp(10, Middle(0), false, false);
  EXPECT_EQ(Selected(), std::vector<uint32_t>{102});

  list.OnRightButtonDown(10, Middle(2));  // on a selected row: unchanged
  EXPECT_EQ(Selected(), std::vector<uint32_t>{102});
  list.OnRightButtonDown(10, Middle(0));
  EXPECT_EQ(Selected(), std::vector<uint32_t>{100});
  list.SetClientSize(400, 400);                  // all five rows fit now
  EXPECT_EQ(list.GetScrollPosition(), 0);
  // Five rows end at y = 320, so 350 is empty space and a plain press there clears the selection.
  list.OnLeftButtonDown(10, 350, false, false);  // below the rows: nothing selected
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(list.GetSelectedCount(), 0u);

  list.OnDoubleClick(10, Middle(1));
  list.OnDoubleClick(10, -5);
  EXPECT_EQ(recorder.doubleClicks, (std::vector<int64_t>{101, -1}));
  // Never added to the list, so the search for the next selected row starts at row 0, which the
  // Down key has just selected.
  Row outsider;
  list.OnKey(CHistoryListModel::EKey::kDown);
  EXPECT_EQ(list.GetNextSelectedItem(&outsider)->data, 100u);  // a foreign row lies before the first
}

TEST_F(HistoryListModelTest, LinksAndTheAccountPageAction) {
  list.SetClientSize(400, 300);
  AddRows(3);
  // Rows 0 and 1 both have links, but only row 1 gets the action, so the two kinds of link click
  // can be compared.
  recorder.linkRows = {0, 1};
  list.SetItemAction(list.GetItem(1), true);

  // A link of a row without the action opens and selects nothing.
  list.OnLeftButtonDown(250, Middle(0), false, false);
  EXPECT_EQ(recorder.opened, std::vector<std::string>{"link 0"});
  EXPECT_TRUE(Selected().empty());

  // The action: a one-time logon first, then the page with it.
  recorder.opened.clear();
  list.OnLeftButtonDown(250, Middle(1), false, false);
  list.OnLeftButtonDown(250, Middle(1), false, false);  // pending: nothing more
  // One entry for two clicks. The fields are message type, GUID, time-out and number of replies;
  // the GUID ends in 1 because the second click returned before creating another.
  EXPECT_EQ(recorder.requests, std::vector<std::string>{"33 5d0c7e4a-1111-4222-8333-000000000001 5000 -1"});
  EXPECT_EQ(recorder.timers, std::vector<std::string>{"start 4 7000"});
  EXPECT_TRUE(recorder.opened.empty());
  // The list waits for id 7, so id 8 must leave the request pending and the timer running.
  list.OnRequestReply(8, 0, Reply(132, 1));  // another request's reply
  EXPECT_TRUE(list.IsAccountPageRequestPending());
  list.OnRequestReply(7, 0, Reply(132, 1));
  EXPECT_EQ(recorder.stopped, std::vector<uint16_t>{7});
  EXPECT_EQ(recorder.timers.back(), "stop 4");
  // The asterisk of the user name arrives encoded as %2A, and without VTP the page goes to the
  // desktop's shell.
  EXPECT_EQ(recorder.opened,
            std::vector<std::string>{"shell https://www.plovik.test/myaccount/autologon.php"
                                     "?username=anna%2A1&guid=5d0c7e4a-1111-4222-8333-000000000001&actionid=4"});
  EXPECT_FALSE(list.IsAccountPageRequestPending());

  struct Case {
    const char* name;
    bool accepted;
    bool viaVtp;
    int code;    // -1: no reply
    int result;  // of the LogonToMyAccountResponse
    bool timerFires;
    size_t opened;
    const char* openedBy;
  };
  // In the first case the reply carries result 0, which ends the wait without opening anything, so
  // the timer has to. In the second the notice opens the page itself. In the last no query id
  // exists, and OnTimer both opens the page and clears the pending flag.
  const Case cases[] = {
      {"refused by the service: the timer opens the page", true, false, 0, 0, true, 1, "shell"},
      {"timed out: at once", true, false, 1, -1, false, 1, "shell"},
      {"over VTP: the program's browser", true, true, 0, 1, false, 1, "browser"},
      {"a request the engine refuses: the timer", false, false, -1, -1, true, 1, "shell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.opened.clear();
    recorder.acceptRequests = c.accepted;
    recorder.viaVtp = c.viaVtp;
    list.OnLeftButtonDown(250, Middle(1), false, false);
    if (c.code >= 0) list.OnRequestReply(7, static_cast<uint16_t>(c.code), Reply(132, c.result));
    if (c.timerFires) list.OnTimer(CHistoryListModel::kAccountPageTimer);
    ASSERT_EQ(recorder.opened.size(), c.opened);
    // rfind with position 0 can match only at the start, so this checks the prefix that names the
    // opener.
    EXPECT_EQ(recorder.opened[0].rfind(c.openedBy, 0), 0u) << recorder.opened[0];
    // Also needed by the loop itself: a flag left set would make the next case's click do nothing.
    EXPECT_FALSE(list.IsAccountPageRequestPending());
  }

  // Without a user name the link does nothing.
  recorder.user.clear();
  recorder.requests.clear();
  list.OnLeftButtonDown(250, Middle(1), false, false);
  // The empty name is checked before a GUID is created or a request is sent.
  EXPECT_TRUE(recorder.requests.empty());
}

}  // namespace
