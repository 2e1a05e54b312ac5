#include "calls/Call.h"

#include <gtest/gtest.h>

#include "calls/CallTestSupport.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using Engine::kCallConnected;

TEST(CallTest, OutboundCallIsAnsweredAndHungUp) {
  CCallRig rig;
  CCall& call = rig.NewCall();
  int id = -1;
  ASSERT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", &id, nullptr, -1, false));
  EXPECT_EQ(7, id);
  EXPECT_EQ(Engine::kCallLocalStarting, call.GetState());
  call.MessageFromOtherParty(StartResponse(1, GatewayMedia(5000, {2, 1})));
  EXPECT_EQ(Engine::kCallRemoteAccepted, call.GetState());
  call.MessageFromOtherParty(CallRinging());
  call.MessageFromOtherParty(CallConnected());
  EXPECT_EQ(kCallConnected, call.GetState());
  rig.Advance(3000);
  call.End("Onhook button pressed", kEndNormal, 8000);
  EXPECT_EQ(Engine::kCallLocalEnding, call.GetState());
  call.MessageFromOtherParty(SessionEndResponse());
  EXPECT_EQ(Engine::kCallFinal, call.GetState());
  rig.Advance(8000);
  EXPECT_EQ(Engine::kCallNull, call.GetState());
  EXPECT_EQ(3u, call.GetDuration());
  EXPECT_EQ((Log{"start", "end 1 1", "stats"}), rig.TakeSent());
}

}  // namespace
}  // namespace Zorv::Calls
