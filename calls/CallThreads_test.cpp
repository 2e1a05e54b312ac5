// A call's entries from several threads at once: the voice engine's frame
// thread, the network's receive thread and the timer thread (here the
// test's), each under the framework lock.
#include <gtest/gtest.h>

#include <thread>

#include "calls/Call.h"
#include "calls/CallTestSupport.h"
#include "framework/lock/FrameworkLock.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;

TEST(CallThreadsTest, FramesFromTheEngineAndTheNetworkWhileTheCallIsHeldAndResumed) {
  constexpr int kFrames = 500;
  CCallRig rig;
  CCall& call = rig.NewCall();
  ASSERT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
  call.MessageFromOtherParty(StartResponse(1));
  call.MessageFromOtherParty(CallConnected());
  call.SetDataTimeoutOff(true);
  CFakeVoiceEngine* engine = rig.lastVoiceEngine;
  {
    Ng::CFrameworkLock lock;
    rig.Clear();
  }

  std::thread microphone([&] {
    std::vector<uint8_t> frame(CCall::kFrameHeaderRoom + 160);
    for (int i = 0; i < kFrames; ++i) engine->FireFrame(frame.data(), static_cast<uint32_t>(frame.size()));
  });
  std::thread network([&] {
    std::vector<uint8_t> frame(CCall::kFrameHeaderRoom + 160);
    for (int i = 0; i < kFrames; ++i) call.RemoteData(frame.data(), static_cast<uint32_t>(frame.size()), i);
  });
  for (int i = 0; i < 20; ++i) {
    call.Hold(i % 2 == 0, false);
    Ng::CFrameworkLock lock;
    rig.Advance(100);
  }
  microphone.join();
  network.join();

  Ng::CFrameworkLock lock;
  EXPECT_EQ(kCallConnected, call.GetState());
  // Every frame was either sent (advancing the RTP sequence by one) or held back.
  EXPECT_EQ(call.GetRtpSequence(), rig.p2p.frames.size());
  EXPECT_EQ(call.GetRtpSequence() * CCall::kSamplesPerFrame, call.GetRtpTimestamp());
  EXPECT_LE(rig.p2p.frames.size(), static_cast<size_t>(kFrames));
  call.End("x", kEndNormal, 8000);
}

}  // namespace
}  // namespace Zorv::Calls
