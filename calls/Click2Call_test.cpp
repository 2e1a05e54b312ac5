// Click-to-call against a real engine (CKernel on the engine's recording
// fakes): the start message it sends through the engine, the service's
// progress and end messages routed to it by the engine, UI codes on a
// recording bus, and its timers on the process-wide timer engine driven by
// a stepped clock.
#include "calls/Click2Call.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "calls/CallsServices.h"
#include "calls/PhoneInfoList.h"
#include "engine/KernelTestSupport.h"
#include "engine/brand/LabelInfo.h"
#include "engine/history/HistoryCall.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/timers/SteppedClock.h"
#include "framework/timers/TimerEngine.h"
#include "platform/LocalTime.h"

namespace Zorv::Calls {
namespace {

using M = CVoipSignalingMessageV2;
using Engine::Test::SKernelBench;

// The engine posts UI codes to a window by id, so SetUp registers this same value with the bus.
// Ui() later drops what went to another window or under another message number.
constexpr Engine::WindowId kWindow = 7;
constexpr uint32_t kUiMessage = Engine::CKernel::kWmApp + 18;
// The id that the fixture's slot service hands out. It must match the call id in the built
// messages and the key in the bench's reference map, because the engine finds the click-to-call
// through it.
constexpr int kSlot = 5;
const char kANumber[] = "+31205550100";
const char kBNumber[] = "+4930555123";

// A service message for the click-to-call's slot.
M ServiceMessage(uint32_t type) {
  M message;
  message.m_tHeader.messagetype = static_cast<M::EMessageType>(type);
  message.SetPresent(M::ieCallIdV1);
  // The initiator flag is false because these messages come from the service. The start message
  // that the program sends carries the same slot id with the flag true.
  message.m_tCallIdV1 = {false, kSlot};
  return message;
}

// A negative cause or location leaves that element out of the message altogether, which differs
// from sending the value 0. The text travels inside the end cause element, so it is lost when the
// cause is negative.
M EndMessage(uint32_t type, int cause, int location = -1, const std::string& text = "") {
  M message = ServiceMessage(type);
  if (cause >= 0) {
    message.SetPresent(M::ieEndCauseV1);
    message.m_tEndCauseV1 = {static_cast<M::EEndCause>(cause), text};
  }
  if (location >= 0) {
    message.SetPresent(M::ieEndLocationV1);
    message.m_tEndLocationV1.eEndLocation = static_cast<M::EEndLocation>(location);
  }
  return message;
}

// Joins a real engine to recording fakes, so that a test can drive one click-to-call from both
// sides: service messages go in through the engine, and UI codes, outgoing messages and usage
// events are read back. The call services hold lambdas over this fixture, which is why SetUp
// installs them and TearDown takes them away again.
class Click2CallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The timer engine is shared by the whole process, so each test starts it here with the
    // framework lock and stops it in TearDown. Settling the clock comes next, before the bench and
    // the services are set up.
    GetTimerEngine().Start(&Ng::FrameworkLock());
    ASSERT_TRUE(clock.Settle());
    ASSERT_TRUE(bench.Init());
    bench.kernel.SetStateForTest(Engine::LOGGED_ON);
    bench.bus.AddWindow(kWindow);
    SCallsServices services;
    services.kernel = &bench.kernel;
    services.bus = &bench.bus;
    // Stands in for the engine's slot allocation. Putting the owner in the reference map is what
    // lets later messages and EndCall reach it by slot. On refusal the id stays untouched, and the
    // Start helper relies on that when it expects -1.
    services.startClick2CallSession = [this](CP2PReference* owner, int& id) {
      if (!slotsFree) return false;
      id = kSlot;
      bench.p2p.references[kSlot] = owner;
      return true;
    };
    services.formatCreditAmount = [](int64_t millionths) {
      return "EUR " + std::to_string(millionths / 1000000) + "." + std::to_string(millionths % 1000000 / 10000);
    };
    services.countUsageEvent = [this](uint32_t event) { usage.push_back(event); };
    // The lambda reads the fixture's member at each call, so a test can switch the setting after
    // SetUp without installing the services again.
    services.autoPhonebook = [this] { return autoPhonebook; };
    SetCallsServices(services);
    CPhoneInfoList::GetInstance().SetSelected("+31205550199");
  }
  void TearDown() override {
    // The click-to-call goes first, while the timer engine and its services still exist. The
    // services are cleared afterwards because their lambdas point into this fixture, which is
    // about to be destroyed.
    click.reset();
    GetTimerEngine().Stop();
    SetCallsServices({});
    CPhoneInfoList::GetInstance().SetSelected("");
  }

  // Moves the clock on; every timer due meanwhile has fired on return.
  void Advance(uint64_t ms) {
    clock.Advance(ms);
    // A failed assertion here leaves just this helper, not the test that called it. The test would
    // run on and fail at its own checks.
    ASSERT_TRUE(clock.Settle());
  }
  bool Start(bool destinationIsContact = false) {
    // Each start uses a new object, since the tests look at one click-to-call at a time. A test
    // that starts a second one first erases the old slot from the reference map, so that the
    // engine keeps no pointer to a destroyed object.
    click = std::make_unique<CClick2Call>(kWindow, kUiMessage);
    // Set to -1 beforehand so that the check below proves two things: a successful start returns
    // the slot, and a failed one leaves the caller's id alone.
    int id = -1;
    const bool started = click->Start(kANumber, kBNumber, 31, false, id, destinationIsContact);
    EXPECT_EQ(id, started ? kSlot : -1);
    return started;
  }
  // Takes the way through the engine instead of calling the object directly, so the routing by
  // call id is tested along with the state machine.
  void Deliver(const M& message) { bench.kernel.HandleSignalingMessage(-1, message); }
  void Progress(const std::vector<uint32_t>& types) {
    for (uint32_t type : types) Deliver(ServiceMessage(type));
  }
  // The UI codes posted to the click-to-call's window since the last call,
  // "code" or "code:text" for those that carry a text; each id-carrying
  // code must carry the click-to-call's id.
  std::string Ui() {
    std::string codes;
    // Take empties the bus, so each call to Ui() reports just what was posted since the one
    // before. Tests also call it without using the result, to drop codes that don't matter to the
    // next check.
    for (const auto& post : bench.bus.Take()) {
      if (post.window != kWindow || post.message != kUiMessage) continue;
      if (!codes.empty()) codes += ' ';
      codes += std::to_string(post.wParam);
      // A post with a string payload is written as code and text, for example "13:limit reached".
      // For the others the lParam has to be the click-to-call's id, so click must still exist when
      // Ui() is called.
      if (auto* text = Engine::PayloadValue<std::string>(post.payload.get())) {
        codes += ":" + *text;
      } else {
        EXPECT_EQ(post.lParam, click->GetId()) << "code " << post.wParam;
      }
    }
    return codes;
  }
  // The messages the engine sent since the last call.
  std::vector<M> Sent() {
    std::vector<M> sent;
    for (const auto& message : bench.p2p.messages) sent.push_back(message.Decoded());
    // Clearing the recording makes the next call start from nothing, so a count of messages covers
    // a single step of the test.
    bench.p2p.messages.clear();
    return sent;
  }
  // Brings a started click-to-call to Connected.
  void Connect() {
    ASSERT_TRUE(Start());
    // Takes the shortest path, with both ringing states left out. The UI codes and the start
    // message of this phase are then thrown away, so a test begins its own checks from an empty
    // record.
    Progress({M::mtASideDialing, M::mtASideConnected, M::mtBSideDialing, M::mtBSideConnected});
    ASSERT_EQ(click->GetState(), CClick2Call::kConnected);
    Ui();
    Sent();
  }

  // The stepped clock starts at 1,700,000,000,000 ms, which the start message test finds again as
  // 1,700,000,000 seconds. It is declared before the override that refers to it, since members are
  // built in this order and destroyed in reverse.
  Ng::Testing::CSteppedClock clock{1'700'000'000'000};
  Platform::CClockOverride clockOverride{clock};
  SKernelBench bench;
  std::unique_ptr<CClick2Call> click;
  std::vector<uint32_t> usage;
  bool autoPhonebook = false;
  bool slotsFree = true;
};

TEST_F(Click2CallTest, OrdinaryClickToCallFromStartToCleanup) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(click->GetState(), CClick2Call::kConnecting);
  // Entering Connecting posts the update (8) first, then started (0), then start sent (3). The
  // exact order is part of what the window sees.
  EXPECT_EQ(Ui(), "8 0 3");
  ASSERT_EQ(Sent().size(), 1u);
  Progress({M::mtASideDialing, M::mtASideRinging, M::mtASideConnected, M::mtBSideDialing, M::mtBSideRinging,
            M::mtBSideConnected});
  // Six progress messages give eight codes. Each change of state posts an 8; A-side connected adds
  // 4 with the A-number after its 8, while B-side connected posts 5 before its 8.
  EXPECT_EQ(Ui(), std::string("8 8 8 4:") + kANumber + " 8 8 5 8");
  EXPECT_EQ(usage, std::vector<uint32_t>{CClick2Call::kUsageConnClick2Call});
  EXPECT_TRUE(click->InProgress());

  // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds, which gives "01:02:05" while
  // the click-to-call is still connected.
  Advance(3725 * 1000);
  std::string duration;
  ASSERT_TRUE(click->GetDurationText(duration));
  EXPECT_EQ(duration, "01:02:05");

  click->End("Onhook button pressed", 1);
  const std::vector<M> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(sent[0].m_tHeader.messagetype), M::mtSessionEnd);
  EXPECT_EQ(sent[0].m_tCallIdV1.uiCallId, static_cast<uint32_t>(kSlot));
  EXPECT_EQ(static_cast<uint32_t>(sent[0].m_tEndCauseV1.eCause), 1u);
  EXPECT_EQ(click->GetState(), CClick2Call::kEnded);
  EXPECT_EQ(click->GetEndLocation(), CClick2Call::kLocationThisClient);
  const std::string ticks = Ui();
  // The duration timer has posted an 8 at each tick, so the string is long. Its last five
  // characters are the codes of the end itself: append to history, ended, update.
  EXPECT_EQ(ticks.substr(ticks.size() - 5), "2 9 8");  // after one "8" per Duration tick

  // The history file's lines end in CR LF.
  TextLines::CLineWriter writer;
  click->Save(writer);
  const std::string record = writer.Take();
  EXPECT_NE(record.find("ANR=+31205550100\r\nBNR=+4930555123\r\nENDCAUSE=1\r\n"), std::string::npos) << record;
  // The file writes the duration without leading zeros, 1:2:5, where the views show 01:02:05 for
  // the same value.
  EXPECT_NE(record.find("\nDURATION=1:2:5\r\n----------\r\n"), std::string::npos) << record;

  Advance(CClick2Call::kCleanupMs);
  EXPECT_EQ(click->GetState(), CClick2Call::kNull);
  // The cleanup posts the update for the change to Null before code 7. Code 7 tells the window to
  // drop the object, so it has to come last. The duration outlives the cleanup, as the check below
  // shows.
  EXPECT_EQ(Ui(), "8 7");
  ASSERT_TRUE(click->GetDurationText(duration));
  EXPECT_EQ(duration, "01:02:05");
}

TEST_F(Click2CallTest, ProgressSequencesInAndOutOfOrder) {
  // One message with the state and the UI codes expected right after it. An empty ui means that
  // nothing at all may be posted, which is how ignored progress is told from accepted progress.
  struct Step {
    uint32_t message;
    uint32_t state;
    std::string ui;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } const cases[] = {
      {"ringing states skipped",
       {{M::mtASideDialing, 3, "8"},
        {M::mtASideConnected, 5, std::string("8 4:") + kANumber},
        {M::mtBSideDialing, 6, "8"},
        {M::mtBSideConnected, 8, "5 8"}}},
      {"B-side ringing while A-side dialing changes nothing",
       {{M::mtASideDialing, 3, "8"}, {M::mtBSideRinging, 3, ""}, {M::mtASideRinging, 4, "8"}}},
      {"B-side connected before B-side dialing changes nothing",
       {{M::mtASideDialing, 3, "8"},
        {M::mtASideConnected, 5, std::string("8 4:") + kANumber},
        {M::mtBSideConnected, 5, ""},
        {M::mtBSideDialing, 6, "8"}}},
      {"progress before the first answer changes nothing",
       {{M::mtASideRinging, 2, ""}, {M::mtBSideDialing, 2, ""}, {M::mtASideDialing, 3, "8"}}},
      {"repeated and backward progress changes nothing",
       {{M::mtASideDialing, 3, "8"},
        {M::mtASideRinging, 4, "8"},
        {M::mtASideRinging, 4, ""},
        {M::mtASideDialing, 4, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start());
    // Drops the codes of the start, and from the second case on also those that the previous
    // case's End left on the bus.
    Ui();
    for (const Step& step : c.steps) {
      Deliver(ServiceMessage(step.message));
      EXPECT_EQ(click->GetState(), step.state) << "after " << step.message;
      EXPECT_EQ(Ui(), step.ui) << "after " << step.message;
    }
    // Ends and destroys the click-to-call, then frees its slot in the reference map, so the next
    // case can claim slot 5 with a new object. Sent() discards the start and end messages of this
    // case.
    click->End("next case", 1);
    click.reset();
    bench.p2p.references.erase(kSlot);
    Sent();
  }
}

TEST_F(Click2CallTest, StartMessageCarriesItsElements) {
  // This text in place of a number makes the start message mark the source as restricted. The text
  // itself still goes out as the caller id, as both checks below show.
  CPhoneInfoList::GetInstance().SetSelected("presentation restricted");
  ASSERT_TRUE(Start(true));
  std::vector<M> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  const M& m = sent[0];
  EXPECT_EQ(static_cast<uint32_t>(m.m_tHeader.messagetype), M::mtSessionStart);
  ASSERT_TRUE(m.IsPresent(M::ieCallIdV1));
  EXPECT_TRUE(m.m_tCallIdV1.bInitiator);
  EXPECT_EQ(m.m_tCallIdV1.uiCallId, static_cast<uint32_t>(kSlot));
  ASSERT_TRUE(m.IsPresent(M::ieSessionTypeV1));
  // Element values are compared as plain numbers, because these are what goes over the wire to the
  // service.
  EXPECT_EQ(static_cast<uint32_t>(m.m_tSessionTypeV1.eSessionType), 4u);
  ASSERT_TRUE(m.IsPresent(M::ieProcessVersionV1));
  EXPECT_EQ(static_cast<uint32_t>(m.m_tProcessVersionV1.process), 1u);
  EXPECT_EQ(m.m_tProcessVersionV1.major, 3u);
  EXPECT_EQ(m.m_tProcessVersionV1.minor, 1u);
  EXPECT_EQ(m.m_tProcessVersionV1.build, 722u);
  ASSERT_TRUE(m.IsPresent(M::ieMacAddressV1));
  EXPECT_EQ(m.m_tMacAddressV1.address, bench.host.mac);
  ASSERT_TRUE(m.IsPresent(M::ieSourceV3));
  EXPECT_EQ(static_cast<uint32_t>(m.m_tSourceV3.eType), 2u);
  EXPECT_EQ(m.m_tSourceV3.sSource, kANumber);
  EXPECT_TRUE(m.m_tSourceV3.bPresentationRest);
  EXPECT_EQ(m.m_tSourceV3.Country, 31);
  ASSERT_TRUE(m.IsPresent(M::ieCallerIdV2));
  EXPECT_FALSE(m.m_tCallerIdV2.bDoNotModifyCallerId);
  EXPECT_EQ(m.m_tCallerIdV2.CallerId, "presentation restricted");
  ASSERT_TRUE(m.IsPresent(M::ieDestinationV1));
  EXPECT_EQ(static_cast<uint32_t>(m.m_tDestinationV1.eType), 2u);
  EXPECT_EQ(m.m_tDestinationV1.sDestination, kBNumber);
  ASSERT_TRUE(m.IsPresent(M::ieDateTimeV1));
  // The message carries its own date format, so the value is converted back before comparing. The
  // result is the clock's start in whole seconds, which shows that the time comes from the
  // overridden clock.
  EXPECT_EQ(M::LegacyDateTimeToCTime(m.m_tDateTimeV1.datetime), 1'700'000'000);
  ASSERT_TRUE(m.IsPresent(M::ieProductInfoV1));
  EXPECT_EQ(m.m_tProductInfoV1.product, Engine::GetProductNumber());
  EXPECT_EQ(m.m_tProductInfoV1.brand, Engine::GetBrandNumber());
  ASSERT_TRUE(m.IsPresent(M::ieMediaInfoV2));
  EXPECT_EQ(m.m_tMediaInfoV2, IEMediaInfoV2{});
  ASSERT_TRUE(m.IsPresent(M::ieClickToCallTypeV1));
  EXPECT_EQ(static_cast<uint32_t>(m.m_tClickToCallTypeV1.eClickToCallType), 2u);
  EXPECT_TRUE(m.IsPresent(M::ieDestinationIsContactV1));

  // Without a readable version, an adapter, a restricted caller id or a
  // contact as destination, their elements stay out.
  click.reset();
  bench.p2p.references.erase(kSlot);
  // The second start runs with the version and the adapter address unavailable. The start must
  // still succeed and leave those two elements out, so a receiver has to test for their presence.
  bench.host.versionReadable = false;
  bench.host.haveMac = false;
  CPhoneInfoList::GetInstance().SetSelected("+31205550199");
  ASSERT_TRUE(Start(false));
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_FALSE(sent[0].IsPresent(M::ieProcessVersionV1));
  EXPECT_FALSE(sent[0].IsPresent(M::ieMacAddressV1));
  EXPECT_FALSE(sent[0].m_tSourceV3.bPresentationRest);
  EXPECT_EQ(sent[0].m_tCallerIdV2.CallerId, "+31205550199");
  EXPECT_FALSE(sent[0].IsPresent(M::ieDestinationIsContactV1));
}

TEST_F(Click2CallTest, StartNeedsTheLogonAndASlot) {
  // While the logon is still going on, Start refuses before it claims a slot or sends anything. It
  // records cause 22 at this client but stays in Null and posts no UI code, so the return value is
  // what tells the caller.
  bench.kernel.SetStateForTest(Engine::LOGGING_ON);
  EXPECT_FALSE(Start());
  EXPECT_EQ(click->GetState(), CClick2Call::kNull);
  EXPECT_EQ(click->GetEndCause(), 22u);
  EXPECT_EQ(click->GetEndLocation(), CClick2Call::kLocationThisClient);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Ui(), "");

  bench.kernel.SetStateForTest(Engine::LOGGED_ON);
  // Now the logon is there but the slot service refuses. The state has to stay Null and no start
  // message may leave, because without a slot id the service's answers could not be routed back.
  slotsFree = false;
  EXPECT_FALSE(Start());
  EXPECT_EQ(click->GetState(), CClick2Call::kNull);
  EXPECT_TRUE(Sent().empty()) << "nothing goes out for a click-to-call without a slot";
}

TEST_F(Click2CallTest, UserEndWhileASideDialingThenCleanup) {
  ASSERT_TRUE(Start());
  Deliver(ServiceMessage(M::mtASideDialing));
  Ui();
  Sent();
  // The end comes through the engine by slot id, as from the user interface. The text serves
  // tracing alone: the message to the service carries cause 1 with an empty text.
  bench.kernel.EndCall(kSlot, "Onhook button pressed", 1, 8000);
  const std::vector<M> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(sent[0].m_tHeader.messagetype), M::mtSessionEnd);
  EXPECT_EQ(static_cast<uint32_t>(sent[0].m_tEndCauseV1.eCause), 1u);
  EXPECT_EQ(sent[0].m_tEndCauseV1.sCause, "");
  EXPECT_EQ(Ui(), "2 9 8");
  EXPECT_EQ(click->GetEndCauseString(), "You ended the call");
  std::string text;
  // The B side was never connected, so the duration is 0. GetDurationText then returns false and
  // the history record has no DURATION line.
  EXPECT_FALSE(click->GetDurationText(text));
  TextLines::CLineWriter writer;
  click->Save(writer);
  EXPECT_EQ(writer.Take().find("DURATION="), std::string::npos);

  // The two steps place the cleanup exactly: nothing is posted at 4900 ms after the end, and codes
  // 8 and 7 are there at 5000 ms.
  Advance(CClick2Call::kCleanupMs - 100);
  EXPECT_EQ(Ui(), "");
  Advance(100);
  EXPECT_EQ(Ui(), "8 7");
  EXPECT_EQ(click->GetState(), CClick2Call::kNull);
  // The mark that it was appended to the history is still set after the return to Null.
  EXPECT_TRUE(click->IsAppended());
}

// The service ends the click-to-call: its end cause decides cause, text and
// the UI codes; before Connected code 6 follows.
TEST_F(Click2CallTest, ServiceEndsTheClickToCall) {
  // Each case starts a click-to-call, delivers the progress, waits connectedMs and then delivers
  // the end message. The other fields are what must be left afterwards: cause, location, the kept
  // text and the UI codes of the end alone.
  struct Case {
    const char* name;
    std::vector<uint32_t> progress;
    uint64_t connectedMs;
    M end;
    uint32_t cause, location;
    std::string text, ui;
  } const cases[] = {
      {"refused start", {}, 0, EndMessage(M::mtSessionStartResponse, 9, 7, "bad"), 9, 2, "bad", "2 9 8 6"},
      {"no cause", {M::mtASideDialing}, 0, EndMessage(M::mtSessionEnd, -1), 24, 2, "", "2 9 8 6"},
      {"B side did not answer",
       {M::mtASideDialing, M::mtASideRinging},
       0,
       EndMessage(M::mtSessionEnd, 3, 7),
       3,
       7,
       "",
       "2 9 8 6"},
      {"cause without location", {M::mtASideDialing}, 0, EndMessage(M::mtSessionEnd, 1), 1, 0, "", "2 9 8 6"},
      {"no credit", {}, 0, EndMessage(M::mtSessionEnd, 5), 5, 2, "", "12 17 2 9 8 6"},
      {"not free", {M::mtASideDialing}, 0, EndMessage(M::mtSessionEnd, 6, 7), 6, 7, "", "11 17 2 9 8 6"},
      {"time limit before connect",
       {M::mtASideDialing, M::mtASideConnected, M::mtBSideDialing},
       0,
       EndMessage(M::mtSessionEnd, 19, 7, "limit reached"),
       19,
       7,
       "",
       std::string("13:limit reached 17 2 9 8 6")},
      {"no such destination",
       {M::mtASideDialing},
       0,
       EndMessage(M::mtSessionEnd, 29, 7),
       29,
       7,
       "",
       std::string("15:") + kBNumber + " 2 9 8 6"},
      {"free calls used up", {}, 0, EndMessage(M::mtSessionEnd, 30, 0, "x"), 30, 2, "", "16 2 9 8 6"},
      {"connected, other side hangs up",
       {M::mtASideDialing, M::mtASideConnected, M::mtBSideDialing, M::mtBSideConnected},
       2000,
       EndMessage(M::mtSessionEnd, 1, 7),
       1,
       7,
       "",
       "2 9 8"},
      {"connected, end without cause keeps the cause",
       {M::mtASideDialing, M::mtASideConnected, M::mtBSideDialing, M::mtBSideConnected},
       0,
       EndMessage(M::mtSessionEnd, -1),
       0,
       0,
       "",
       "2 9 8"},
      {"connected, time limit after ten seconds",
       {M::mtASideDialing, M::mtASideConnected, M::mtBSideDialing, M::mtBSideConnected},
       10000,
       EndMessage(M::mtSessionEnd, 20, 6, "free minutes used"),
       20,
       6,
       "",
       "14:free minutes used 18 2 9 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start());
    Progress(c.progress);
    // Zero for the cases that end before Connected. The Ui() and Sent() calls that follow remove
    // the codes of progress and duration ticks and the start message, so the expected strings hold
    // the end alone.
    Advance(c.connectedMs);
    Ui();
    Sent();
    Deliver(c.end);
    EXPECT_EQ(click->GetState(), CClick2Call::kEnded);
    EXPECT_EQ(click->GetEndCause(), c.cause);
    EXPECT_EQ(click->GetEndLocation(), c.location);
    EXPECT_EQ(click->GetEndText(), c.text);
    const std::string ui = Ui();
    EXPECT_EQ(ui, c.ui);
    EXPECT_TRUE(Sent().empty()) << "the service ended it: nothing to tell the service";
    click.reset();
    bench.p2p.references.erase(kSlot);
  }
}

TEST_F(Click2CallTest, NoAnswerFromTheServiceWithinThirtySeconds) {
  ASSERT_TRUE(Start());
  Ui();
  // Checks both sides of the limit: at 29,900 ms it is still connecting, at 30,000 ms it has ended
  // with cause 4 at this client. Code 6 is absent because the service did not end it.
  Advance(CClick2Call::kResponseExpectedMs - 100);
  EXPECT_EQ(click->GetState(), CClick2Call::kConnecting);
  Advance(100);
  EXPECT_EQ(click->GetState(), CClick2Call::kEnded);
  EXPECT_EQ(click->GetEndCause(), 4u);
  EXPECT_EQ(click->GetEndLocation(), CClick2Call::kLocationThisClient);
  EXPECT_EQ(Ui(), "2 9 8");

  // An answer in time stops the wait.
  click.reset();
  bench.p2p.references.erase(kSlot);
  ASSERT_TRUE(Start());
  Advance(1000);
  Deliver(ServiceMessage(M::mtASideDialing));
  // The answer came after 1 second, so the original limit would fall 29 seconds later. Moving on
  // by 30 seconds passes it, and the state shows that the timer was stopped.
  Advance(CClick2Call::kResponseExpectedMs);
  EXPECT_EQ(click->GetState(), CClick2Call::kASideDialing);
}

TEST_F(Click2CallTest, EngineEndsOrAbortsIt) {
  struct Case {
    const char* name;
    bool connected;
    bool endClickToCalls;
    uint32_t cause;
    size_t messages;
  } const cases[] = {
      {"abort while connecting: ended as logged off, the service told", false, false, 22, 1},
      {"end all with a cause while connecting", false, true, 23, 1},
      {"abort while connected: nothing to the service", true, false, 22, 0},
      {"end all with a cause while connected", true, true, 23, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.connected) {
      Connect();
    } else {
      ASSERT_TRUE(Start());
      Sent();
    }
    bench.kernel.EndAllSessions(23, c.endClickToCalls);
    EXPECT_EQ(click->GetState(), CClick2Call::kEnded);
    EXPECT_EQ(click->GetEndCause(), c.cause);
    EXPECT_EQ(click->GetEndLocation(), CClick2Call::kLocationThisClient);
    const std::vector<M> sent = Sent();
    ASSERT_EQ(sent.size(), c.messages);
    if (!sent.empty()) {
      EXPECT_EQ(static_cast<uint32_t>(sent[0].m_tEndCauseV1.eCause), c.cause);
    }
    click.reset();
    bench.p2p.references.erase(kSlot);
  }
}

TEST_F(Click2CallTest, LossOfTheLogonIsNoticedAtTheNextDurationTick) {
  Connect();
  Advance(CClick2Call::kDurationMs);
  EXPECT_EQ(Ui(), "8");
  // Changes the engine's state without telling the click-to-call, which therefore stays connected
  // until its own duration timer looks, 500 ms after the last tick.
  bench.kernel.SetStateForTest(Engine::NULL_STATE);
  Advance(CClick2Call::kDurationMs - 1);
  EXPECT_EQ(click->GetState(), CClick2Call::kConnected);
  Advance(1);
  EXPECT_EQ(click->GetState(), CClick2Call::kEnded);
  EXPECT_EQ(click->GetEndCause(), 22u);
  EXPECT_EQ(click->GetEndLocation(), CClick2Call::kLocationThisClient);
  // The first 8 is the update of the tick itself; 2 9 8 are the codes of the end it leads to.
  // Nothing is sent, as there is no logon left to send over.
  EXPECT_EQ(Ui(), "8 2 9 8");
  EXPECT_TRUE(Sent().empty());
  std::string text;
  EXPECT_EQ(click->GetStateText(), "Call ended (The call was still in progress when client logged off.)");
}

TEST_F(Click2CallTest, AutoAddContactOnlyWithTheSetting) {
  ASSERT_TRUE(Start());
  Ui();
  click->SetAutoAddContactTimer(5000);
  Advance(5000);
  // With the setting off, a full wait of 5 seconds posts nothing. The setting is then switched on
  // before the timer is set again, and code 10 arrives at 5000 ms, not at 4999.
  EXPECT_EQ(Ui(), "");
  autoPhonebook = true;
  click->SetAutoAddContactTimer(5000);
  Advance(4999);
  EXPECT_EQ(Ui(), "");
  Advance(1);
  EXPECT_EQ(Ui(), "10");
}

TEST_F(Click2CallTest, StateTexts) {
  // Indexed by state, from 0 Null to 8 Connected, so the order must follow EState. The entry for
  // Ended is a placeholder: that text is put together from the end cause and checked separately at
  // the end.
  const char* const texts[] = {"",
                               "",
                               "Connecting...",
                               "A-side dialing...",
                               "A-side ringing... (pick up your phone !)",
                               "A-side connected",
                               "B-side dialing...",
                               "B-side ringing...",
                               "Connected"};
  click = std::make_unique<CClick2Call>(kWindow, kUiMessage);
  EXPECT_EQ(click->GetStateText(), texts[0]);
  ASSERT_TRUE(Start());
  const uint32_t progress[] = {M::mtASideDialing, M::mtASideRinging, M::mtASideConnected,
                               M::mtBSideDialing, M::mtBSideRinging, M::mtBSideConnected};
  EXPECT_EQ(click->GetStateText(), texts[2]);
  for (uint32_t type : progress) {
    Deliver(ServiceMessage(type));
    EXPECT_EQ(click->GetStateText(), texts[click->GetState()]);
  }
  click->End("", 1);
  EXPECT_EQ(click->GetStateText(), "Call ended (You ended the call)");
}

TEST_F(Click2CallTest, EndCauseTexts) {
  // The same cause reads differently by location: cause 1 is "You ended" at this client (4), "The
  // other party ended" at the B side (7) and neutral at the service (2). A cause without a text of
  // its own, such as 40 or 49, falls back to an unknown error, worded by location in the same way.
  struct Case {
    uint32_t cause, location;
    std::string text;
  } const cases[] = {
      {1, 4, "You ended the call"},
      {1, 7, "The other party ended the call"},
      {1, 2, "The call was ended"},
      {2, 4, ""},
      {2, 6, "You were busy with another call"},
      {3, 3, "The other party did not answer your call"},
      {3, 6, "You missed this call"},
      {4, 6, "Sorry, a local network problem ended this call"},
      {22, 4, "The call was still in progress when client logged off."},
      {22, 7, "The other party logged off"},
      {27, 6, "Sorry, no data received from the other party"},
      {32, 5, "Sorry, the other party is not able to receive computer-to-computer calls"},
      {32, 4, "Sorry, you are not able to make computer-to-computer calls"},
      {5, 4,
       "Sorry, you do not have enough credit to complete this call. <a href=\"" + Engine::GetAutoLogonUrl() +
           "\">Go to your accountpage to buy credit!</a>"},
      {6, 7, "Sorry, this destination is not free. Please buy credit and call again"},
      {19, 0, "The timelimit of this call has been reached. Buy credit and make unlimited calls!"},
      {17, 6, "Sorry, you are not allowed to make this call"},
      {13, 6, "Sorry, a network problem ended this call"},
      {24, 2, "The other party rejected the call"},
      {48, 4, "Phone to phone calls are not supported"},
      {0, 4, "Due to an unknown error this client ended the call"},
      {40, 7, "The other party ended the call due to an unknown error"},
      {49, 2, "Due to an unknown error the call was ended"},
  };
  for (const Case& c : cases) {
    click = std::make_unique<CClick2Call>();
    // Loading a history record sets any cause and location without running a call. The ANR line
    // has to be there, or Load returns false.
    const std::string lines =
        "ANR=1\nENDCAUSE=" + std::to_string(c.cause) + "\nENDLOCATION=" + std::to_string(c.location) + "\n";
    TextLines::CLineReader reader(lines);  // reads the text in place
    ASSERT_TRUE(click->Load(reader));
    EXPECT_EQ(click->GetEndCauseString(), c.text) << c.cause << " at " << c.location;
  }
}

TEST_F(Click2CallTest, TariffTexts) {
  struct Case {
    const char* name;
    IEClickToCallChargeInfoV1 charge;
    bool fairUse;
    std::string text;
  } const cases[] = {
      {"A-side fee, B side free", {100000, 0, 60, 0, 0, 60}, false,
       "A-side: EUR 0.10 per call, B-side: This call is FREE!"},
      {"rates and a fee", {0, 20000, 60, 1500000, 90000, 60}, false,
       "A-side: EUR 0.2 / Minute, B-side: EUR 0.9 / Minute (connection fee: EUR 1.50)"},
      {"fair use exceeded", {0, 0, 60, 0, 0, 60}, true,
       "A-side: This call is FREE!, B-side: This call is FREE! (fair use policy exceeded)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start());
    std::string text;
    EXPECT_FALSE(click->GetTariffText(text)) << "no charge information yet";
    M dialing = ServiceMessage(M::mtASideDialing);
    dialing.SetPresent(M::ieClickToCallChargeInfoV1);
    dialing.m_tClickToCallChargeInfoV1 = c.charge;
    // Presence of this element is the whole signal; it carries no value that the test would have
    // to fill in.
    if (c.fairUse) dialing.SetPresent(M::ieFairUsePolicyExceededV1);
    Deliver(dialing);
    ASSERT_TRUE(click->GetTariffText(text));
    EXPECT_EQ(text, c.text);
    click->End("", 1);
    EXPECT_FALSE(click->GetTariffText(text)) << "ended";
    click.reset();
    bench.p2p.references.erase(kSlot);
  }
}

TEST_F(Click2CallTest, StartTimeTexts) {
  ASSERT_TRUE(Start());
  Platform::SSystemTime start;
  // The expected text is built from the same conversion to local time, so the test does not depend
  // on the machine's time zone.
  ASSERT_TRUE(Platform::UnixTimeToLocalTime(click->GetStartTime(), start));
  char clockText[32], date[64];
  std::snprintf(clockText, sizeof clockText, "%02u:%02u:%02u", start.hour, start.minute, start.second);
  std::snprintf(date, sizeof date, ", %02u-%02u-%04u %s", start.day, start.month, start.year, clockText);
  std::string text;
  ASSERT_TRUE(click->GetTimeText(text, true));
  EXPECT_EQ(text, clockText);
  ASSERT_TRUE(click->GetTimeText(text, false));
  EXPECT_EQ(text, std::string("Today") + date);
  // No answer ever comes, so during this day the click-to-call ends after 30 seconds and returns
  // to Null 5 seconds later. The start time has to survive both.
  Advance(24 * 3600 * 1000);
  ASSERT_TRUE(click->GetTimeText(text, false));
  // Below 28 the following day lies in the same month, whatever the month.
  if (start.day < 28) {
    EXPECT_EQ(text, std::string("Yesterday") + date);
  }
  // Four days after the start neither "Today" nor "Yesterday" fits. The weekday shown is that of
  // the start, not of the current day.
  Advance(3 * 24 * 3600 * 1000);
  ASSERT_TRUE(click->GetTimeText(text, false));
  const char* const weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  EXPECT_EQ(text, std::string(weekdays[start.dayOfWeek]) + date);

  CClick2Call fromHistory;
  EXPECT_FALSE(fromHistory.GetTimeText(text, false)) << "no start time";
}

TEST_F(Click2CallTest, HistoryRecordReadBack) {
  struct Case {
    const char* name;
    std::string lines;
    bool valid;
    const char* startTime;    // as written back, empty: none
    const char* connectTime;
    uint32_t duration;
  } const cases[] = {
      {"older start time sets both", "ANR=1\nSTARTTIME=2009-5-6 7:8:9\n", true, "2009-5-6 7:8:9", "2009-5-6 7:8:9", 0},
      {"year 1970 read as 1980", "ANR=1\nCALLSTARTTIME=1970-1-2 3:4:5\n", true, "1980-1-2 3:4:5", "", 0},
      {"bad time line skipped", "ANR=1\nCALLSTARTTIME=2009-5\nDURATION=0:1:5\n", true, "", "", 65},
      {"duration not three numbers", "ANR=1\nDURATION=5\n", true, "", "", 0},
      {"no ANR line", "BNR=2\nENDCAUSE=3\n", false, "", "", 0},
      {"stops at the terminator", "ANR=1\n----------\nDURATION=1:0:0\n", true, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CClick2Call record;
    TextLines::CLineReader reader(c.lines);
    EXPECT_EQ(record.Load(reader), c.valid);
    TextLines::CLineWriter writer;
    record.Save(writer);
    const std::string saved = writer.Take();
    // An empty string in the table means that no check is made for that time line.
    if (*c.startTime) {
      EXPECT_NE(saved.find(std::string("CALLSTARTTIME=") + c.startTime), std::string::npos) << saved;
    }
    if (*c.connectTime) {
      EXPECT_NE(saved.find(std::string("CONNSTARTTIME=") + c.connectTime), std::string::npos) << saved;
    }
    std::string duration;
    EXPECT_EQ(record.GetDurationText(duration), c.duration != 0);
    EXPECT_EQ(saved.find("DURATION=") != std::string::npos, c.duration != 0) << saved;
  }
}

TEST_F(Click2CallTest, EngineCopiesTheRecordOut) {
  Connect();
  Advance(7000);
  Deliver(EndMessage(M::mtSessionEnd, 1, 7));
  CClick2Call copy;
  // The slot is still in the reference map, as the clock has not moved since the end and the
  // cleanup is yet to come. The engine finds the object by slot and lets it copy itself into the
  // record.
  bench.kernel.CopyClick2Call(kSlot, copy);
  std::string a, b;
  copy.GetAnrAndBnr(a, b);
  EXPECT_EQ(a, kANumber);
  EXPECT_EQ(b, kBNumber);
  EXPECT_EQ(copy.GetEndCause(), 1u);
  EXPECT_EQ(copy.GetEndLocation(), 7u);
  EXPECT_EQ(copy.GetStartTime(), click->GetStartTime());
  std::string duration;
  ASSERT_TRUE(copy.GetDurationText(duration));
  EXPECT_EQ(duration, "00:00:07");
  EXPECT_EQ(copy.GetState(), CClick2Call::kNull) << "a copy is a record, not a running click-to-call";
  const auto record = click->MakeHistoryRecord();
  // The history record takes the duration in whole seconds: the 7000 ms connected above give 7,
  // matching the "00:00:07" of the copy.
  EXPECT_EQ(record->duration, 7);
  EXPECT_EQ(record->aNumber, kANumber);
}

}  // namespace
}  // namespace Zorv::Calls
