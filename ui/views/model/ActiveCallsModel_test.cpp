// The active-call list and the active-calls pane on the engine with calls
// of the test's own in its slots: the rows' texts, the state text's lines,
// hold and resume by the rows' rules, the call menu trimmed per call, the
// commands, the level meters; the list's geometry, scrolling, selection,
// keys, drag and the account-page logon through a row's link.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "engine/ConnectionStates.h"
#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "framework/lock/FrameworkLock.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/ActiveCallsModel.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/ViewsTestSupport.h"

namespace Zorv::Views {
namespace {

using Engine::Test::CFakeCall;
using Engine::Test::CFakeClick2Call;
using M = CVoipSignalingMessageV2;
using EArea = CActiveCallListModel::EArea;
using EScroll = IActiveCallListView::EScroll;
using Testing::Logged;

constexpr Engine::WindowId kListWindow = 41;

}  // namespace

void PrintTo(const CActiveCallsModel::SStateLines& lines, std::ostream* out) {
  *out << "{\"" << lines.line2 << "\", \"" << lines.line3 << "\", \"" << lines.html << "\"}";
}

namespace {

// The local conference, as the engine hands calls to it (its own factory:
// the engine's Init makes it).
class CFakeConference final : public Engine::IKernelConference, public Engine::IKernelConferenceFactory {
 public:
  Engine::IKernelConference* CreateConference() override { return this; }
  void DeleteConference(Engine::IKernelConference*) override {}
  bool Add(Engine::IKernelCall& call) override {
    added.push_back(call.GetId());
    return true;
  }
  void PullFromConference(Engine::IKernelCall& call) override { pulled.push_back(call.GetId()); }
  std::vector<int> added, pulled;
};

class ActiveCallsPane : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::SKernelServices services;
    services.p2p = &engine.p2p;
    services.dns = &engine.dns;
    services.internetTest = &engine.internet;
    services.vtp = &engine.vtp;
    services.webConfig = &engine.webConfig;
    services.keyContainer = &engine.keys;
    services.settings = &engine.settings;
    services.credentials = &engine.credentials;
    services.host = &engine.host;
    services.timerThread = &engine.timerThread;
    services.timers = &engine.timers;
    services.bus = &engine.bus;
    services.conferenceFactory = &conference;
    engine.kernel.SetServices(services);
    ASSERT_TRUE(engine.Init());
    engine.kernel.SetStateForTest(Engine::LOGGED_ON);
    engine.kernel.SetSessionId(77);
    engine.bus.AddWindow(kListWindow);
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, false);
    pane.List().SetWindowId(kListWindow);
    pane.List().SetClientSize(400, 300);
  }
  void TearDown() override { engine.p2p.references.clear(); }

  CFakeCall& Call(int slot, uint32_t state, uint32_t direction = Engine::kCallOutbound) {
    calls.push_back(std::make_unique<CFakeCall>(&callLog, slot, Engine::kCallPstnOut));
    CFakeCall& call = *calls.back();
    call.state = state;
    call.direction = direction;
    engine.p2p.references[slot] = &call;
    return call;
  }
  // A call's hold state as the engine's hold requests leave it.
  void FollowHolds() {
    for (const std::string& line : callLog) {
      const int slot = std::stoi(line);
      auto* call = dynamic_cast<CFakeCall*>(engine.p2p.references[slot]);
      if (call == nullptr) continue;
      if (line.find(":hold") != std::string::npos) call->state = Engine::kCallLocalHeld;
      if (line.find(":resume") != std::string::npos) call->state = Engine::kCallConnected;
    }
  }
  CActiveCallListModel::TCall& Row(int id) { return *pane.List().FindRow(id); }

  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  CFakeConference conference;
  CLoginCredentials credentials;
  Engine::Test::CallLog callLog;
  std::vector<std::unique_ptr<CFakeCall>> calls;
  Testing::ViewLog log;
  Testing::CFakeViewsHost host{log};
  Testing::CFakeListView listView{log};
  Testing::CFakeActiveCallsWindow window{log};
  CActiveCallsModel pane{window, listView, host, engine.kernel, credentials};
};

TEST_F(ActiveCallsPane, RowsShowTheirCallsTexts) {
  CFakeCall& first = Call(3, Engine::kCallConnected);
  first.number = "+31201234567";
  first.name = "Shop";
  first.duration = "00:01:02";
  first.tariff = "0,02 / Minute";
  CFakeCall& second = Call(4, Engine::kCallRemoteRinging);
  second.number = "+4930123456";
  pane.AddCall(3);
  pane.AddCall(4);
  ASSERT_EQ(pane.GetCallCount(), 2);
  EXPECT_EQ(pane.GetCallIdAt(1), 4);
  EXPECT_EQ(pane.GetCallIdAt(2), -1);
  EXPECT_EQ(Row(3).title, "Shop (+31201234567)");
  EXPECT_EQ(Row(3).line2, "state10");
  EXPECT_EQ(Row(3).lowerRight, "00:01:02");
  EXPECT_EQ(Row(3).upperRight, "12:00:00");
  EXPECT_EQ(Row(3).line4, "0,02 / Minute");
  EXPECT_EQ(Row(4).title, "+4930123456");
  EXPECT_EQ(Row(4).lowerRight, "");
  // A call named by its own number shows the number once.
  CFakeCall& dialled = Call(5, Engine::kCallRemoteRinging);
  dialled.number = "31201234567";
  dialled.name = "31201234567";
  pane.AddCall(5);
  EXPECT_EQ(Row(5).title, "31201234567");
  pane.RemoveCall(5);
  engine.p2p.references.erase(5);
  EXPECT_EQ(pane.GetDisplayNameAt(0), "Shop");

  // A held call is marked; an update repaints only what changed.
  first.state = Engine::kCallLocalHeld;
  listView.areas.clear();
  pane.UpdateCall(3);
  EXPECT_TRUE(Row(3).held);
  EXPECT_EQ(Row(3).line2, "state5");
  EXPECT_EQ(listView.areas, (std::vector<SListRect>{pane.List().Area(0, EArea::kLine2),
                                                    pane.List().Area(0, EArea::kPicture)}));
  // A direct call's row.
  auto click = std::make_unique<CFakeClick2Call>(&callLog, 6);
  engine.p2p.references[6] = click.get();
  pane.AddCall(6);
  EXPECT_EQ(Row(6).title, "Phone-to-phone (anr to bnr)");
  EXPECT_EQ(Row(6).line2, "click4");
  EXPECT_EQ(Row(6).line4, "click tariff");
  EXPECT_EQ(Row(6).lowerRight, "00:00:07");
  pane.RemoveCall(6);
  EXPECT_FALSE(pane.ContainsCall(6));
  engine.p2p.references.erase(6);
  // Rows that are not there change nothing.
  pane.UpdateCall(9);
}

TEST_F(ActiveCallsPane, StateTextsAreSplitAtFiftyCharactersAndTheirLinkMoved) {
  const std::string fifty = std::string(20, 'a') + " " + std::string(29, 'b');
  const std::string link = "<a href=\"http://www.plovik.example\">Go to your accountpage to buy credit!</a>";
  const std::string longText = "Call ended (Sorry, you do not have enough credit to complete this call.";
  struct Case {
    const char* name;
    std::string text;
    CActiveCallsModel::SStateLines lines;
  };
  const Case cases[] = {
      {"fifty characters stay whole", fifty, {fifty, "", ""}},
      {"fifty-one without a blank from fifty on", std::string(51, 'x'), {"", std::string(51, 'x'), ""}},
      {"broken at the first blank from fifty on", std::string(52, 'x') + " tail end", {std::string(52, 'x'), "tail end", ""}},
      {"a short text with its link", "Call ended. " + link, {"Call ended.", "", link}},
      {"a long text with a link further on", longText + " " + link + ")",
       {longText.substr(0, longText.find(' ', 50)), longText.substr(longText.find(' ', 50) + 1) + ")", link}},
      {"a long text with a link before fifty", "Ended: " + link + " and more text that makes it long", {"Ended:", "", link}},
      {"a link at the very start is no link", link,
       {link.substr(0, link.find(' ', 50)), link.substr(link.find(' ', 50) + 1), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CActiveCallsModel::SplitStateText(c.text), c.lines);
  }
}

TEST_F(ActiveCallsPane, ADoubleClickTogglesHoldAndResumingHoldsTheOthersFirst) {
  Call(3, Engine::kCallLocalHeld);
  Call(4, Engine::kCallConnected);
  pane.AddCall(3);
  pane.AddCall(4);

  // First click selects the row alone; the double click toggles its hold.
  pane.List().OnLeftButtonDown(100, 10, 0);
  pane.List().OnLeftButtonUp(100, 10, 0);
  EXPECT_TRUE(Logged(log, "selected 3"));
  pane.List().OnDoubleClick(100, 10);
  EXPECT_TRUE(Logged(log, "double 3"));
  pane.OnListDoubleClick();
  EXPECT_EQ(callLog, (std::vector<std::string>{"4:hold", "3:resume"}));
  FollowHolds();

  // Not held: held. Being set up: left alone, and no resume then.
  callLog.clear();
  pane.ToggleHold(3);
  EXPECT_EQ(callLog, (std::vector<std::string>{"3:hold"}));
  CFakeCall& ringing = Call(5, Engine::kCallRemoteRinging);
  pane.AddCall(5);
  callLog.clear();
  pane.ToggleHold(5);
  EXPECT_TRUE(callLog.empty());
  pane.ToggleHold(4);  // held, while call 5 is being set up
  EXPECT_TRUE(callLog.empty());
  EXPECT_TRUE(Logged(log, "box Sorry, you cannot resume a call while another call is being set-up."));
  ringing.state = Engine::kCallFinal;

  // A double click on empty space clears the selection and toggles nothing.
  pane.List().OnLeftButtonDown(100, 290, 0);
  pane.List().OnDoubleClick(100, 290);
  EXPECT_TRUE(Logged(log, "double -1"));
  EXPECT_EQ(pane.GetSelectedCallId(), -1);
  callLog.clear();
  pane.OnListDoubleClick();
  EXPECT_TRUE(callLog.empty());
}

TEST_F(ActiveCallsPane, TheCallMenuIsTrimmedForItsCall) {
  Call(3, Engine::kCallConnected);
  Call(4, Engine::kCallLocalRinging, Engine::kCallInbound);
  Call(5, Engine::kCallLocalHeld).inConference = true;
  Call(6, Engine::kCallRemoteRinging);
  using E = SCallMenuEntry;
  namespace A = ActiveCalls;
  struct Case {
    int id;
    std::vector<E> entries;
  };
  const Case cases[] = {
      {3, {{A::kEndCall}, {A::kHoldCall, false}, {A::kAddToConference}}},
      {4, {{A::kAnswerCall}, {A::kEndCall}, {A::kAddToConference}}},
      {5, {{A::kEndCall}, {A::kHoldCall, true}, {A::kRemoveFromConference}}},
      {6, {{A::kEndCall}, {A::kAddToConference}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(pane.CallMenu(c.id), c.entries);
  }

  // Two rows selected: the main window's menu; a right click on another row
  // selects it alone and shows the call menu.
  for (int id : {3, 4, 5, 6}) pane.AddCall(id);
  pane.List().OnLeftButtonDown(100, 10, 0);
  pane.List().OnLeftButtonDown(100, 100, 2);  // Ctrl
  EXPECT_EQ(pane.GetSelectedCount(), 2);
  pane.List().OnRightButtonDown(100, 10);
  pane.OnContextMenu(50, 60);
  EXPECT_TRUE(Logged(log, "main menu 50 60"));
  EXPECT_FALSE(Logged(log, "call menu"));
  pane.List().OnRightButtonDown(100, 100 + 88);
  EXPECT_EQ(pane.GetSelectedCount(), 1);
  EXPECT_EQ(pane.GetSelectedCallId(), 5);
  window.menuAnswer = ActiveCalls::kRemoveFromConference;
  pane.OnContextMenu(50, 60);
  EXPECT_EQ(window.menu, cases[2].entries);
  EXPECT_EQ(conference.pulled, std::vector<int>{5});
  EXPECT_EQ(pane.GetRingingInboundCall(), 4);
}

TEST_F(ActiveCallsPane, CommandsAnswerEndAndJoinTheSelectedCalls) {
  Call(3, Engine::kCallConnected);
  Call(4, Engine::kCallLocalRinging, Engine::kCallInbound);
  Call(5, Engine::kCallLocalHeld);
  for (int id : {3, 4, 5}) pane.AddCall(id);
  pane.List().OnLeftButtonDown(100, 100, 0);  // row 4
  EXPECT_EQ(pane.GetRingingInboundCall(), 4);
  pane.OnCommand(ActiveCalls::kAnswerCall);
  EXPECT_TRUE(Logged(log, "answer 4"));
  pane.AnswerRingingCall();
  EXPECT_EQ(std::count(log.begin(), log.end(), "answer 4"), 2);

  pane.List().OnLeftButtonDown(100, 190, 2);  // and row 5
  pane.OnCommand(ActiveCalls::kAddToConference);
  EXPECT_EQ(conference.added, (std::vector<int>{3, 4, 5}));
  pane.OnCommand(ActiveCalls::kEndCall);
  // The engine makes a refused inbound call's cause "busy".
  EXPECT_EQ(callLog, (std::vector<std::string>{"4:end 'Call ended through popup in activecalls window' 2 8000",
                                               "5:end 'Call ended through popup in activecalls window' 1 8000"}));
  EXPECT_EQ(pane.CountCallsInProgress(), 3);
  EXPECT_TRUE(pane.IsAnySelectedCallInProgress());

  pane.OnShow(true);
  EXPECT_TRUE(Logged(log, "focus list"));
  pane.OnVolume(40);
  EXPECT_TRUE(Logged(log, "volume 40"));
  pane.OnDisclaimer();
  EXPECT_TRUE(Logged(log, "url http://www.plovik.example/disclaimer/?username=anna&language=25966"));
}

TEST_F(ActiveCallsPane, TheMetersShowTheConnectedCallsLevels) {
  pane.OnTimer(CActiveCallsModel::kLevelTimer);
  EXPECT_EQ(window.speakerLevel, -70);
  EXPECT_EQ(window.micLevel, -70);
  CFakeCall& call = Call(3, Engine::kCallConnected);
  call.hasVoiceEngine = true;  // its fake levels are all minus its slot
  pane.AddCall(3);
  pane.OnTimer(CActiveCallsModel::kLevelTimer);
  EXPECT_EQ(window.speakerLevel, -3);
  EXPECT_EQ(window.micLevel, -3);
  // Hidden meters are left alone.
  window.metersVisible = false;
  window.speakerLevel = 1;
  pane.OnTimer(CActiveCallsModel::kLevelTimer);
  EXPECT_EQ(window.speakerLevel, 1);
}

// The meters' timer runs only while there is something to measure: the
// first expiry without a call rests the meters (also hidden ones) and stops
// it, the next call starts it, a second call leaves it running.
TEST_F(ActiveCallsPane, TheMetersTimerRunsOnlyWhileThePaneHoldsCalls) {
  window.metersVisible = false;
  pane.OnTimer(CActiveCallsModel::kLevelTimer);
  EXPECT_FALSE(window.meterTimer);
  EXPECT_EQ(window.speakerLevel, -70);
  EXPECT_EQ(window.micLevel, -70);
  window.metersVisible = true;
  CFakeCall& call = Call(3, Engine::kCallConnected);
  call.hasVoiceEngine = true;
  pane.AddCall(3);
  EXPECT_TRUE(window.meterTimer);
  pane.OnTimer(CActiveCallsModel::kLevelTimer);
  EXPECT_EQ(window.speakerLevel, -3);
  Call(4, Engine::kCallConnected);
  window.meterTimer = false;
  pane.AddCall(4);
  EXPECT_FALSE(window.meterTimer) << "started once, not again";
  window.meterTimer = true;
  pane.RemoveCall(3);
  pane.OnTimer(CActiveCallsModel::kLevelTimer);
  EXPECT_TRUE(window.meterTimer) << "a call is left";
  pane.RemoveCall(4);
  pane.OnTimer(CActiveCallsModel::kLevelTimer);
  EXPECT_FALSE(window.meterTimer);
  EXPECT_EQ(window.speakerLevel, -70);
  EXPECT_FALSE(pane.MetersRunning());
}

TEST_F(ActiveCallsPane, TheListScrollsSelectsAndDragsAsARowListDoes) {
  CActiveCallListModel& list = pane.List();
  // No rows: no scroll bar; rows that fit exactly: none either.
  EXPECT_FALSE(listView.scrollEnabled);
  list.SetClientSize(400, 175);
  list.AddCall(1);
  list.AddCall(2);
  EXPECT_FALSE(listView.scrollEnabled) << "176 - 1 is not above 175";
  list.AddCall(3);
  EXPECT_TRUE(listView.scrollEnabled);
  EXPECT_EQ(listView.scrollMaximum, 263);
  EXPECT_EQ(listView.scrollPage, 175);

  // The parts of a row.
  EXPECT_EQ(list.Area(1, EArea::kTitle), (SListRect{70, 93, 305, 111}));
  EXPECT_EQ(list.Area(1, EArea::kHtml), (SListRect{70, 159, 305, 171}));
  EXPECT_EQ(list.Area(1, EArea::kUpperRight), (SListRect{300, 88, 395, 132}));
  EXPECT_EQ(list.Area(1, EArea::kLowerRight), (SListRect{300, 132, 395, 176}));

  // Lines of 18 pixels, pages, ends; never past either end.
  list.OnVScroll(EScroll::kLineDown);
  EXPECT_EQ(list.GetScrollPosition(), 18);
  list.OnVScroll(EScroll::kBottom);
  EXPECT_EQ(list.GetScrollPosition(), 264 - 175);
  list.OnVScroll(EScroll::kPageDown);
  EXPECT_EQ(list.GetScrollPosition(), 89);
  list.OnVScroll(EScroll::kTop);
  list.OnVScroll(EScroll::kLineUp);
  EXPECT_EQ(list.GetScrollPosition(), 0);
  list.OnMouseWheel(-240);
  EXPECT_EQ(listView.scrolls, std::vector<EScroll>(6, EScroll::kLineDown));
  list.SetWheelScrollLines(CActiveCallListModel::kWheelPageScrolling);
  listView.scrolls.clear();
  list.OnMouseWheel(120);
  EXPECT_EQ(listView.scrolls, std::vector<EScroll>{EScroll::kPageUp});

  // Up and Down wrap; the row comes into view.
  list.OnKey(CActiveCallListModel::EKey::kUp);
  EXPECT_EQ(list.GetRowId(list.GetFirstSelected()), 3);
  EXPECT_EQ(list.GetScrollPosition(), 89);
  list.OnKey(CActiveCallListModel::EKey::kDown);
  EXPECT_EQ(list.GetRowId(list.GetFirstSelected()), 1);
  EXPECT_EQ(list.GetScrollPosition(), 0);

  // Ctrl-click on a selected row deselects it and keeps its focus.
  list.OnLeftButtonDown(10, 10, 2);
  EXPECT_EQ(list.GetSelectedCount(), 0u);
  EXPECT_TRUE(list.GetRow(0)->focused);

  // A drag starts beyond 2 pixels, shows the row's title and scrolls near
  // the bottom edge.
  list.GetRow(0)->title = "Anna";
  list.OnLeftButtonDown(10, 10, 0);
  list.OnMouseMove(11, 12, true);
  EXPECT_FALSE(list.IsDragging());
  list.OnMouseMove(10, 14, true);
  EXPECT_TRUE(list.IsDragging());
  EXPECT_TRUE(listView.captured);
  EXPECT_EQ(listView.dragTitle, "Anna");
  list.OnMouseMove(10, 170, true);
  EXPECT_EQ(listView.timers[CActiveCallListModel::kAutoScrollTimer], 50u);
  list.OnTimer(CActiveCallListModel::kAutoScrollTimer);
  EXPECT_EQ(list.GetScrollPosition(), 18);
  list.OnMouseMove(10, 80, true);
  EXPECT_EQ(listView.timers.count(CActiveCallListModel::kAutoScrollTimer), 0u);
  list.OnLeftButtonUp(10, 80, 0);
  EXPECT_FALSE(list.IsDragging());
  EXPECT_FALSE(listView.captured);
}

TEST_F(ActiveCallsPane, ARowsLinkOpensItselfOrLogsOnToTheAccountPage) {
  CFakeCall& call = Call(3, Engine::kCallFinal);
  call.endCause = 5;
  pane.AddCall(3);
  listView.links[0] = {100, 200};
  // An ordinary row's link opens directly and leaves the selection alone.
  Row(3).autoLogonLink = false;
  pane.List().OnLeftButtonDown(150, 80, 0);
  EXPECT_TRUE(Logged(log, "link opened 0"));
  EXPECT_EQ(pane.GetSelectedCount(), 0);
  pane.List().OnMouseMove(150, 80, false);
  EXPECT_EQ(listView.cursor, IActiveCallListView::ECursor::kHand);

  // With the account-page logon: a request with a new token, then the page.
  Row(3).autoLogonLink = true;
  const size_t sent = engine.p2p.messages.size();
  pane.List().OnLeftButtonDown(150, 80, 0);
  ASSERT_EQ(engine.p2p.messages.size(), sent + 1);
  const M request = engine.p2p.messages.back().Decoded();
  EXPECT_EQ(request.m_tHeader.messagetype, M::mtLogonToMyAccount);
  EXPECT_EQ(request.m_tGuidV1.Text, pane.List().AutoLogonToken());
  EXPECT_TRUE(pane.List().IsAutoLogonPending());
  EXPECT_EQ(listView.timers[CActiveCallListModel::kAutoLogonTimer], 7000u);
  pane.List().OnLeftButtonDown(150, 80, 0);  // pending: no second request
  EXPECT_EQ(engine.p2p.messages.size(), sent + 1);

  M answer;
  answer.m_tHeader.messagetype = M::mtLogonToMyAccountResponse;
  answer.m_tResultV1.result = 1;
  answer.SetPresent(M::ieResultV1);
  const uint16_t query = static_cast<uint16_t>(request.m_tQueryIdV1.queryid);
  pane.List().OnAutoLogonReply(static_cast<uint32_t>(query) << 16, &answer);
  EXPECT_FALSE(pane.List().IsAutoLogonPending());
  EXPECT_EQ(listView.timers.count(CActiveCallListModel::kAutoLogonTimer), 0u);
  EXPECT_TRUE(Logged(log, "shell https://www.plovik.example/myaccount/autologon.php?username=anna&guid=" +
                              pane.List().AutoLogonToken() + "&actionid=4"));

  // A user name from outside cannot add to the address.
  std::string password = "pw";
  credentials.SetCredentials("a&actionid=1", password, false);
  EXPECT_EQ(pane.List().AutoLogonPageUrl().find("&actionid=1"), std::string::npos);
}

}  // namespace
}  // namespace Zorv::Views
