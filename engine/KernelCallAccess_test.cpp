// The views' questions and commands about calls, call groups and
// click-to-calls, asked by id: which object answers, the counts over the
// slots, ending with the refined cause, and removing calls and groups.
#include <gtest/gtest.h>

#include "engine/KernelCallsTestSupport.h"
#include "engine/KernelTestSupport.h"

namespace Zorv::Engine::Test {
namespace {

// The bench logs on an initialised kernel and places fake calls in the p2p reference table, which
// is enough for the kernel to find them by slot.
struct SCalls : SKernelBench {
  SCalls() {
    EXPECT_TRUE(Init());
    kernel.SetStateForTest(LOGGED_ON);
  }
  // A call the engine may delete; the slot is taken until then.
  CFakeCall& Add(int slot, uint32_t type, uint32_t state, uint32_t direction = kCallOutbound) {
    // Created with plain new because RemoveCall deletes the object itself; the destructor below
    // takes care of those still left in the table.
    auto* call = new CFakeCall(&log, slot, type);
    call->state = state;
    call->direction = direction;
    p2p.references[slot] = call;
    owned.push_back(slot);
    return *call;
  }
  // The destructor body runs before the log member goes, so the fakes are deleted while the log
  // they were given still exists.
  ~SCalls() {
    for (int slot : owned) {
      // A call that the kernel has removed is no longer in the table, so looking it up again by
      // slot avoids deleting it twice.
      auto it = p2p.references.find(slot);
      if (it != p2p.references.end()) delete it->second;
    }
  }
  CallLog log;
  std::vector<int> owned;
};

TEST(KernelCallAccess, LookupsKeepSlotsAndGroupsApart) {
  SCalls bench;
  bench.Add(5, kCallPstnOut, kCallConnected);
  // 64 is one past the last slot and one below the first group id, so it names neither.
  EXPECT_EQ(bench.kernel.GetSlotKind(64), 0);
  EXPECT_EQ(bench.kernel.GetCall(-1), nullptr);
  EXPECT_NE(bench.kernel.GetCall(5), nullptr);
  const int first = bench.kernel.AddCallGroup(std::make_unique<CFakeCallGroup>("Office", std::vector<int>{5}));
  const int second = bench.kernel.AddCallGroup(std::make_unique<CFakeCallGroup>("Home", std::vector<int>{}));
  EXPECT_EQ(first, 65);
  EXPECT_EQ(second, 66);
  EXPECT_EQ(bench.kernel.GetCall(first), nullptr);
  EXPECT_EQ(bench.kernel.GetSlotKind(first), 0);
  EXPECT_EQ(bench.kernel.GetCallGroup(first)->GetId(), first);
}

TEST(KernelCallAccess, NamesTextsAndStatesByCallOrGroup) {
  SCalls bench;
  CFakeCall& ringing = bench.Add(3, kCallP2PIn, kCallLocalRinging, kCallInbound);
  ringing.name = "bert";
  CFakeCall& plain = bench.Add(5, kCallPstnOut, kCallLocalStarting);
  CFakeCall& held = bench.Add(7, kCallPstnOut, kCallLocalHeld);
  held.number = "+3120555";
  held.tariff = "This call is FREE!";
  // Slot 40 has no call and must be skipped. Members 5 and 3 stand in that order, so a query that
  // takes the first fitting member passes 5 before it reaches 3.
  const int group =
      bench.kernel.AddCallGroup(std::make_unique<CFakeCallGroup>("Office", std::vector<int>{5, 3, 40}));

  std::string text;
  bench.kernel.GetCallDisplayName(text, 5);
  EXPECT_EQ(text, "Callid 5");
  bench.kernel.GetCallDisplayName(text, 7);
  EXPECT_EQ(text, "+3120555");
  bench.kernel.GetCallDisplayName(text, group);
  EXPECT_EQ(text, "Office");
  bench.kernel.GetCallStateText(text, group);  // the member furthest on
  EXPECT_EQ(text, "state8");
  EXPECT_TRUE(bench.kernel.GetCallTariffText(7, text));
  EXPECT_FALSE(bench.kernel.GetCallTariffText(group, text));  // no member has one

  EXPECT_TRUE(bench.kernel.GetOtherPartyName(3, text));
  EXPECT_EQ(text, "bert");
  EXPECT_FALSE(bench.kernel.GetOtherPartyName(7, text));  // a telephone call
  EXPECT_TRUE(bench.kernel.GetOtherPartyName(group, text));
  EXPECT_EQ(text, "bert");

  uint32_t direction = 0;
  EXPECT_TRUE(bench.kernel.IsCallRinging(group, direction));
  EXPECT_EQ(direction, kCallInbound);
  EXPECT_TRUE(bench.kernel.IsCallBeingSetUp(5, direction));
  EXPECT_TRUE(bench.kernel.IsCallHeld(7));
  EXPECT_FALSE(bench.kernel.IsCallHeld(group));
  EXPECT_TRUE(bench.kernel.IsCallConnectedOrHeld(7));
  EXPECT_EQ(bench.kernel.FindCallByName("BERT"), 3);
  ringing.nameHidden = true;
  // The search that matched in capitals above now fails, because a hidden name compares as empty.
  EXPECT_EQ(bench.kernel.FindCallByName("bert"), -1);

  plain.state = kCallLocalEnding;  // ending calls are not active
  std::vector<int> ids;
  EXPECT_EQ(bench.kernel.GetActiveCalls(&ids), 2);
  EXPECT_EQ(ids, (std::vector<int>{3, 7}));
  // Call 3 is active but is a call between users, so only call 7 counts.
  EXPECT_EQ(bench.kernel.CountNetworkCallsInProgress(), 1);
  EXPECT_EQ(bench.kernel.CountHeldCalls(), 1);
  EXPECT_EQ(bench.kernel.FindHeldCall(), 7);
  EXPECT_EQ(bench.kernel.CountLocalRingingCalls(), 1);
  EXPECT_EQ(bench.kernel.FindConnectedCall(), -1);
  EXPECT_EQ(bench.kernel.GetLoggedOnUser(), "anna");
  bench.kernel.SetStateForTest(LOGGING_OFF);
  EXPECT_EQ(bench.kernel.GetLoggedOnUser(), "");
}

TEST(KernelCallAccess, CommandsReachTheCallOrEveryMember) {
  SCalls bench;
  bench.Add(3, kCallPstnIn, kCallLocalRinging, kCallInbound);
  bench.Add(5, kCallPstnOut, kCallConnected);
  bench.Add(6, kCallP2POut, kCallConnected);
  const int group = bench.kernel.AddCallGroup(std::make_unique<CFakeCallGroup>("G", std::vector<int>{5, 6}));
  bench.kernel.AnswerCall(5);  // outbound: nothing to answer
  bench.kernel.AnswerCall(3);
  bench.kernel.HoldCall(group, true, false);
  bench.kernel.SendCallDtmf(5, '7');
  bench.kernel.SetAutoAddContactTimer(6, 100);  // a call between users never offers
  bench.kernel.SetAutoAddContactTimer(5, 100);
  // The log also proves by absence: 5 has no answer entry and 6 no autoadd entry, while the
  // group's hold reached both members in member order.
  EXPECT_EQ(bench.log, (std::vector<std::string>{"3:answer", "5:hold", "6:hold", "5:dtmf 7", "5:autoadd 100"}));
}

TEST(KernelCallAccess, DecliningARingingCallRefinesTheCause) {
  struct Case {
    const char* name;
    bool otherConnected;
    bool versionKnown;
    uint32_t major, minor, build;
    uint32_t cause;
  };
  // In the first row the caller does know rejection, but the connected call is found first. In the
  // last row 9.9.9 would pass the version test, so the expected 1 shows that an unknown version is
  // not used.
  const Case cases[] = {
      {"another call is connected", true, true, 3, 0, 0, 2},
      {"caller knows rejection", false, true, 2, 7, 238, 24},
      {"caller too old", false, true, 2, 7, 237, 1},
      {"newer minor version", false, true, 2, 8, 0, 24},
      {"caller version unknown", false, false, 9, 9, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench for each row keeps the calls of one row out of the slots of the next.
    SCalls bench;
    CFakeCall& ringing = bench.Add(3, kCallP2PIn, kCallLocalRinging, kCallInbound);
    ringing.versionKnown = c.versionKnown;
    ringing.version[0] = c.major;
    ringing.version[1] = c.minor;
    ringing.version[2] = c.build;
    if (c.otherConnected) bench.Add(9, kCallPstnOut, kCallConnected);
    bench.kernel.EndCall(3, "", 1, 8000);
    EXPECT_EQ(ringing.endCause, c.cause);
  }
  SCalls bench;  // an outbound call or another cause stays as given
  CFakeCall& outbound = bench.Add(3, kCallP2POut, kCallRemoteRinging, kCallOutbound);
  bench.Add(9, kCallPstnOut, kCallConnected);
  bench.kernel.EndCall(3, "", 1, 0);
  EXPECT_EQ(outbound.endCause, 1u);
  const int group = bench.kernel.AddCallGroup(std::make_unique<CFakeCallGroup>("G", std::vector<int>{3, 9}));
  // Cleared so that the ending of call 3 above does not show up among the entries compared below.
  bench.log.clear();
  // The delay passed is 0, yet the log shows 8000 for both members, the fixed value for groups.
  // Cause 16 is not the normal one and arrives unrefined.
  bench.kernel.EndCall(group, "bye", 16, 0);
  EXPECT_EQ(bench.log, (std::vector<std::string>{"3:end 'bye' 16 8000", "9:end 'bye' 16 8000"}));
}

TEST(KernelCallAccess, RemovingTheLastMemberDeletesTheGroup) {
  SCalls bench;
  // RemoveCall finds the group through the call's own group id, so it must be set here; the member
  // list alone would not do.
  bench.Add(3, kCallPstnOut, kCallFinal).group = 65;
  bench.Add(4, kCallPstnOut, kCallFinal).group = 65;
  // This is an ASSERT because the literal 65 is already written into both calls, and the rest of
  // the test means nothing with another id.
  ASSERT_EQ(bench.kernel.AddCallGroup(std::make_unique<CFakeCallGroup>("G", std::vector<int>{3, 4})), 65);
  // Starts at 0 so that the -1 expected below must have been written by RemoveCall.
  int emptied = 0;
  bench.kernel.RemoveCall(3, emptied);
  EXPECT_EQ(emptied, -1);
  EXPECT_EQ(bench.p2p.references.count(3), 0u);
  EXPECT_EQ(bench.kernel.GetCall(3), nullptr);
  bench.kernel.RemoveCall(4, emptied);
  EXPECT_EQ(emptied, 65);
  EXPECT_EQ(bench.kernel.GetCallGroup(65), nullptr);
  EXPECT_EQ(bench.p2p.endedSessions, (std::vector<int>{3, 4}));
  bench.kernel.RemoveCall(4, emptied);  // nothing left there
  EXPECT_EQ(emptied, -1);
}

}  // namespace
}  // namespace Zorv::Engine::Test
