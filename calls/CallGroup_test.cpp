// Forked calls in a call group, through the real engine: the engine finds
// the calls by slot, ends them by id and keeps the group table; the calls
// run the telephone-call machine on the call rig's fakes.
#include "calls/CallGroup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "calls/Call.h"
#include "calls/CallTestSupport.h"
#include "engine/KernelTestSupport.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;

class CallGroupTest : public ::testing::Test {
 protected:
  CallGroupTest() {
    EXPECT_TRUE(engine_.Init());
    engine_.kernel.SetStateForTest(LOGGED_ON);
    host_ = MakeCallGroupHost(&engine_.kernel);
  }
  ~CallGroupTest() override {
    // The calls the engine did not delete go before the rig they use.
    for (int slot : slots_) {
      auto it = engine_.p2p.references.find(slot);
      if (it == engine_.p2p.references.end()) continue;
      delete it->second;
      engine_.p2p.references.erase(it);
    }
  }

  // An outbound telephone call in slot `slot`, ringing at the far side.
  CCall& Ringing(int slot) {
    rig_.p2p.nextId = slot;
    auto* call = new CCall(rig_.env, CCallRig::kWindow, CCallRig::kUiMessage);
    EXPECT_TRUE(call->StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
    call->MessageFromOtherParty(StartResponse(1));
    call->MessageFromOtherParty(CallRinging());
    engine_.p2p.references[slot] = call;
    slots_.push_back(slot);
    return *call;
  }
  // The calls in one group, which the engine's table takes.
  int Fork(const std::vector<CCall*>& calls, const std::string& text = "Anna") {
    auto group = std::make_unique<CCallGroup>(text, host_.get());
    for (CCall* call : calls) {
      group->AddMember(call->GetId());
      call->SetCallGroup(group.get());
    }
    return engine_.kernel.AddCallGroup(std::move(group));
  }
  // The ids whose history record the window was asked to write.
  std::vector<int64_t> HistoryPosts() {
    std::vector<int64_t> ids;
    for (const auto& post : rig_.ui.Take())
      if (post.wParam == msgAppendToHistory) ids.push_back(post.lParam);
    return ids;
  }
  bool Played(const std::string& line) {
    return std::find(rig_.media.begin(), rig_.media.end(), line) != rig_.media.end();
  }

  CCallRig rig_;
  Engine::Test::SKernelBench engine_;
  std::unique_ptr<ICallGroupHost> host_;
  std::vector<int> slots_;
};

TEST_F(CallGroupTest, TheFirstOfFourForkedCallsToAnswerEndsTheOthersWithCause31) {
  CCall& a = Ringing(3);
  CCall& b = Ringing(5);
  CCall& c = Ringing(7);
  CCall& d = Ringing(9);
  const int group = Fork({&a, &b, &c, &d});
  EXPECT_EQ(group, 65);
  EXPECT_EQ(b.GetGroupId(), 65);
  rig_.Clear();

  b.MessageFromOtherParty(CallConnected());
  EXPECT_EQ(b.GetState(), kCallConnected);
  for (CCall* other : {&a, &c, &d}) {
    EXPECT_EQ(other->GetState(), kCallLocalEnding) << other->GetId();
    EXPECT_EQ(other->GetEndCause(), kEndAnswered) << other->GetId();
  }
  EXPECT_EQ(rig_.TakeSent(), (Log{"end 1 31", "end 1 31", "end 1 31"}));

  // Each ended call keeps the group's cleanup delay of 8000 ms; no end
  // tone, no history record while the answered call talks.
  for (CCall* other : {&a, &c, &d}) other->MessageFromOtherParty(SessionEndResponse());
  EXPECT_FALSE(Played("local 1 183"));
  EXPECT_FALSE(Played("local 1 182"));
  EXPECT_TRUE(HistoryPosts().empty());
  rig_.Advance(7999);
  EXPECT_EQ(a.GetState(), kCallFinal);
  rig_.Advance(1);
  EXPECT_EQ(a.GetState(), kCallNull);
  EXPECT_EQ(d.GetState(), kCallNull);

  // The engine answers for the group by its id: the answered call's state.
  std::string text;
  engine_.kernel.GetCallStateText(text, group);
  EXPECT_EQ(text, b.GetStateText());

  // The answered call is written when it ends, like any call.
  b.End("Onhook button pressed", kEndNormal, 8000);
  b.MessageFromOtherParty(SessionEndResponse());
  EXPECT_EQ(HistoryPosts(), (std::vector<int64_t>{5}));
}

TEST_F(CallGroupTest, OfForkedCallsNobodyAnsweredOnlyTheLastToEndIsWritten) {
  CCall& a = Ringing(3);
  CCall& b = Ringing(5);
  CCall& c = Ringing(7);
  Fork({&a, &b, &c}, "Anna");
  rig_.Clear();

  // Early media of a forked call is not played, but keeps the call alive.
  uint8_t frame[178] = {};
  b.RemoteData(frame, sizeof frame, 1);
  EXPECT_FALSE(Played("ve frame 178 1"));

  c.MessageFromOtherParty(SessionEnd(3));
  EXPECT_EQ(c.GetState(), kCallFinal);
  a.MessageFromOtherParty(SessionEnd(3));
  EXPECT_TRUE(HistoryPosts().empty());
  EXPECT_FALSE(Played("local 1 183")) << "another call of the group still rings";
  b.MessageFromOtherParty(SessionEnd(3));
  EXPECT_EQ(HistoryPosts(), (std::vector<int64_t>{5}));
  EXPECT_TRUE(Played("local 1 183")) << "the last one tells the user";

  // The record stands for the conversation: the group's text, no number,
  // the type of an outbound call between users.
  const CHistoryCall record = b.ToHistoryRecord();
  EXPECT_EQ(record.number, "");
  EXPECT_EQ(record.name, "Anna");
  EXPECT_EQ(record.callType, static_cast<int32_t>(kCallP2POut));
  CCall copy;
  b.CopyInto(copy);
  EXPECT_EQ(copy.GetNumber(), "");
  EXPECT_EQ(copy.GetName(), "Anna");
  EXPECT_EQ(copy.GetCallType(), kCallP2POut);
}

TEST_F(CallGroupTest, TheEngineDeletesAGroupWithItsLastCallAndNeverReusesItsId) {
  CCall& a = Ringing(3);
  CCall& b = Ringing(5);
  const int first = Fork({&a, &b});
  ASSERT_EQ(first, 65);
  ICallForwardGroup* group = b.GetCallGroup();
  for (CCall* call : {&a, &b}) {
    call->End("Onhook button pressed", kEndNormal, 8000);
    call->MessageFromOtherParty(SessionEndResponse());
  }
  rig_.Advance(8000);

  int emptied = 0;
  engine_.kernel.RemoveCall(3, emptied);
  EXPECT_EQ(emptied, -1) << "one call left keeps the group";
  EXPECT_EQ(group->GetMembers(), (std::vector<int>{5}));
  EXPECT_EQ(engine_.kernel.GetCallGroup(65), group);
  engine_.kernel.RemoveCall(5, emptied);
  EXPECT_EQ(emptied, 65);
  EXPECT_EQ(engine_.kernel.GetCallGroup(65), nullptr);

  CCall& c = Ringing(3);
  EXPECT_EQ(Fork({&c}), 66);
}

TEST_F(CallGroupTest, IdsWithoutACallAreSkipped) {
  CCall& a = Ringing(3);
  CCallGroup group("Anna", host_.get());
  group.AddMember(40);  // a slot without a call
  group.AddMember(3);
  group.AddMember(3);   // a call joins once
  EXPECT_EQ(group.GetMembers(), (std::vector<int>{40, 3}));
  uint32_t direction = 0;
  EXPECT_TRUE(group.IsRinging(direction));
  EXPECT_EQ(direction, kCallOutbound);
  EXPECT_FALSE(group.HasOtherUnfinishedCall(3));
  EXPECT_TRUE(group.HasOtherUnfinishedCall(40));

  rig_.Clear();
  group.EndAll("Call group ended", kEndNormal);
  EXPECT_EQ(a.GetState(), kCallLocalEnding);
  EXPECT_EQ(rig_.TakeSent(), (Log{"end 1 1"}));
  EXPECT_FALSE(group.IsRinging());

  bool empty = false;
  EXPECT_EQ(group.RemoveCall(40, empty), 1);
  EXPECT_FALSE(empty);
  EXPECT_EQ(group.RemoveCall(3, empty), 0);
  EXPECT_TRUE(empty);
}

// The calls of the rig, by id.
class CRigCalls final : public ICallGroupHost {
 public:
  explicit CRigCalls(CCallRig& rig) : rig_(rig) {}
  CCall* GetCall(int id) override { return rig_.FindCall(id); }
  void EndCall(int id, const std::string& text, uint32_t cause, uint32_t cleanupMs) override {
    if (CCall* call = rig_.FindCall(id)) call->End(text, cause, cleanupMs);
  }

 private:
  CCallRig& rig_;
};

// A call to another user forwarded to a telephone leg and three other
// users: four calls in one group (the forwarded call, now the telephone
// leg, and one call to each user), and nobody answers. Only the last to
// end is written, as the conversation with the user first called.
TEST(CallGroupForwardingTest, FourForkedCallsNobodyAnsweredLeaveOneRecord) {
  CCallRig rig;
  CRigCalls calls(rig);
  rig.env.createCallGroup = [&calls](const std::string& name) -> std::unique_ptr<ICallForwardGroup> {
    return std::make_unique<CCallGroup>(name, &calls);
  };
  CCall& call = rig.NewCall();
  ASSERT_TRUE(call.StartOutboundP2P("bob", 31, false, nullptr, "", nullptr, kPartyClient, false));
  CVoipSignalingMessageV2 forward = StartResponse(31);
  forward.SetPresent(CVoipSignalingMessageV2::ieSAREnabledV1);
  forward.SetPresent(CVoipSignalingMessageV2::ieStartForwardInfoV1);
  forward.m_tStartForwardInfoV1.bPSTNCallStarted = true;
  forward.m_tStartForwardInfoV1.asNewP2PDestination[0] = "carol";
  forward.m_tStartForwardInfoV1.asNewP2PDestination[1] = "dave";
  forward.m_tStartForwardInfoV1.asNewP2PDestination[2] = "erin";
  call.MessageFromOtherParty(forward);
  ASSERT_EQ(rig.kernel.callGroups.size(), 1u);
  const std::vector<int> members = rig.kernel.callGroups[0]->GetMembers();
  ASSERT_EQ(members.size(), 4u);
  EXPECT_EQ(members.front(), call.GetId());
  rig.Clear();

  std::vector<int64_t> written;
  for (int id : members) {
    CCall* member = rig.FindCall(id);
    ASSERT_NE(member, nullptr);
    member->MessageFromOtherParty(SessionEnd(3));
    EXPECT_EQ(member->GetState(), kCallFinal) << id;
    for (const auto& post : rig.ui.Take())
      if (post.wParam == msgAppendToHistory) written.push_back(post.lParam);
  }
  EXPECT_EQ(written, (std::vector<int64_t>{members.back()}));
  const CHistoryCall record = rig.FindCall(members.back())->ToHistoryRecord();
  EXPECT_EQ(record.name, "bob");
  EXPECT_EQ(record.number, "");
  EXPECT_EQ(record.callType, static_cast<int32_t>(kCallP2POut));
}

}  // namespace
}  // namespace Zorv::Calls
