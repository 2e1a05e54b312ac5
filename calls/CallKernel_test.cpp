// A telephone call through the engine's own message builders: what the
// gateway would read of each message the call has the engine send.
#include "calls/CallKernel.h"

#include <gtest/gtest.h>

#include "calls/Call.h"
#include "calls/CallTestSupport.h"
#include "engine/KernelTestSupport.h"

namespace Zorv::Calls {
namespace {

using namespace Test;
using namespace Engine;
using Engine::Test::SKernelBench;
using M = CVoipSignalingMessageV2;

// The engine as calls see it, with the session key a logon would have
// agreed (the bench logs on without one).
class CKeyedKernel final : public ICallKernel {
 public:
  // Wraps the production adapter around the bench's kernel, so the messages under test still take
  // the real path and only a few answers are replaced.
  explicit CKeyedKernel(CKernel& kernel) : inner_(MakeCallKernel(&kernel)) {}
  bool IsLoggedOn() override { return inner_->IsLoggedOn(); }
  // Sixteen bytes of 1, a fixed key that keeps the runs repeatable.
  std::vector<uint8_t> GetSessionKey() override { return std::vector<uint8_t>(16, 1); }
  int FindConnectedCall() override { return inner_->FindConnectedCall(); }
  bool IsDtmfSignalling() override { return inner_->IsDtmfSignalling(); }
  uint32_t GetConnectionSpeed() override { return inner_->GetConnectionSpeed(); }
  void SendCallStartMessage(IKernelCall& call, const IEMediaInfoV2& own) override {
    inner_->SendCallStartMessage(call, own);
  }
  void SendCallStartResponseMessage(IKernelCall& call, const IEMediaInfoV2* media,
                                    std::optional<uint32_t> refusal) override {
    inner_->SendCallStartResponseMessage(call, media, refusal);
  }
  void SendCallRingingMessage(IKernelCall& call) override { inner_->SendCallRingingMessage(call); }
  void SendCallConnectedMessage(IKernelCall& call) override { inner_->SendCallConnectedMessage(call); }
  void SendCallEndMessage(IKernelCall& call, bool responseRequired, uint32_t cause,
                          const std::string& text) override {
    inner_->SendCallEndMessage(call, responseRequired, cause, text);
  }
  void SendCallEndResponseMessage(IKernelCall& call) override { inner_->SendCallEndResponseMessage(call); }
  void SendDtmfSignaling(IKernelCall& call, const std::string& digit) override {
    inner_->SendDtmfSignaling(call, digit);
  }
  void SendCallStatsMessage(IKernelCall& call) override { inner_->SendCallStatsMessage(call); }
  void SendCallHoldMessage(IKernelCall& call) override { inner_->SendCallHoldMessage(call); }
  void SendCallResumeMessage(IKernelCall& call) override { inner_->SendCallResumeMessage(call); }
  void SendCallForwardResponseMessage(IKernelCall& call, const IEMediaInfoV2& own) override {
    inner_->SendCallForwardResponseMessage(call, own);
  }
  void EndSession(int id) override { inner_->EndSession(id); }
  int AddCallGroup(std::unique_ptr<IKernelCallGroup> group) override { return inner_->AddCallGroup(std::move(group)); }
  void SendProblemReport(const std::string& subject, const std::string& text) override {
    inner_->SendProblemReport(subject, text);
  }
  // Answered here and not forwarded, so window hooks set elsewhere in the process play no part for
  // these three.
  void StartVoiceMailNoticeTimer() override {}
  void CountUsageEvent(uint32_t) override {}
  bool GetAutoPhonebook() override { return false; }

 private:
  std::unique_ptr<ICallKernel> inner_;
};

// The order of the members matters. keyed is built from bench.kernel, so bench comes first.
// Destruction runs backwards, so rig goes while the kernel its environment points to still exists.
struct SCallOverEngine {
  SCallOverEngine() : keyed(bench.kernel) {
    EXPECT_TRUE(bench.Init());
    // No logon runs here, so the state and the session id that it would leave are set by hand.
    bench.kernel.SetStateForTest(LOGGED_ON);
    bench.kernel.SetSessionId(77);
    // Has to be in place before a test makes a call, so that the call's requests go to the engine
    // and not to the rig's own kernel.
    rig.env.kernel = &keyed;
  }
  // Decodes what the transport recorded and empties it, so a result holds just the messages since
  // the previous call of Sent.
  std::vector<M> Sent() {
    std::vector<M> sent;
    for (const auto& message : bench.p2p.messages) sent.push_back(message.Decoded());
    bench.p2p.messages.clear();
    return sent;
  }
  SKernelBench bench;
  CKeyedKernel keyed;
  CCallRig rig;
};

TEST(CallKernelTest, OutboundCallSpeaksToTheGatewayThroughTheEngine) {
  SCallOverEngine over;
  CCall& call = over.rig.NewCall();
  ASSERT_TRUE(call.StartOutboundPSTN("+31201234567", 528, false, "", nullptr, nullptr, -1, false));
  std::vector<M> sent = over.Sent();
  ASSERT_EQ(1u, sent.size());
  const M start = sent[0];
  EXPECT_EQ(M::mtSessionStart, start.m_tHeader.messagetype);
  EXPECT_EQ("+31201234567", start.m_tDestinationV1.sDestination);
  EXPECT_TRUE(start.m_tCallIdV1.bInitiator);
  EXPECT_EQ(7u, start.m_tCallIdV1.uiCallId);  // the call's slot
  // A count followed by a list: four codecs are offered, with 1 first and 18 in the fourth place,
  // index 3.
  EXPECT_EQ(4, start.m_tMediaInfoV2.tCodecs.ValidCodecs);
  EXPECT_EQ(1, start.m_tMediaInfoV2.tCodecs.Codecs[0]);
  EXPECT_EQ(18, start.m_tMediaInfoV2.tCodecs.Codecs[3]);
  EXPECT_EQ(40000u, start.m_tMediaInfoV2.tPublicAddress.port);

  call.MessageFromOtherParty(StartResponse(1));
  call.MessageFromOtherParty(CallConnected());
  // Ending a connected call asks the gateway for a response, so the call is not finished yet; the
  // response below completes it.
  call.End("Onhook button pressed", kEndNormal, 8000);
  sent = over.Sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(M::mtSessionEnd, sent[0].m_tHeader.messagetype);
  EXPECT_EQ(1u, static_cast<uint32_t>(sent[0].m_tEndCauseV1.eCause));
  EXPECT_TRUE(sent[0].IsPresent(M::ieResponseRequiredV1));
  EXPECT_EQ(7u, sent[0].m_tCallIdV1.uiCallId);
  // Compared as greater, not as one more, so the test leaves room for other numbered messages in
  // between.
  EXPECT_GT(sent[0].m_tHeader.sequencenr, start.m_tHeader.sequencenr);

  call.MessageFromOtherParty(SessionEndResponse());
  sent = over.Sent();
  ASSERT_EQ(1u, sent.size());  // the call's statistics
  EXPECT_EQ(kCallFinal, call.GetState());
}

TEST(CallKernelTest, InboundCallAnswersWithItsCodecsAndRefusesWithItsCause) {
  SCallOverEngine over;
  CCall& call = over.rig.NewCall();
  // Media with port 0. The call is accepted all the same: result 1, with this side's codecs in the
  // answer.
  const IEMediaInfoV2 noAddress = GatewayMedia(0);
  ASSERT_TRUE(call.StartInboundPSTN(SessionStart(&noAddress, "31201234567", 12), nullptr, 0));
  std::vector<M> sent = over.Sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(M::mtSessionStartResponse, sent[0].m_tHeader.messagetype);
  EXPECT_EQ(1, sent[0].m_tResultV1.result);
  // The gateway began this call, so the initiator flag is off and the id is the 12 from its start
  // message, unlike the outbound call, which sends its slot.
  EXPECT_FALSE(sent[0].m_tCallIdV1.bInitiator);
  EXPECT_EQ(12u, sent[0].m_tCallIdV1.uiCallId);  // the service's id of the call
  EXPECT_EQ(4, sent[0].m_tMediaInfoV2.tCodecs.ValidCodecs);

  CCall& busy = over.rig.NewCall();
  const IEMediaInfoV2 media = GatewayMedia(5000);
  // A refusal also returns true, since the request was dealt with. The cause in the last argument
  // makes the call answer and reach its final state within this one step, while the first call
  // stays up.
  EXPECT_TRUE(busy.StartInboundPSTN(SessionStart(&media, "31201234567", 13), nullptr, kEndBusy));
  sent = over.Sent();
  // Further messages may follow the refusal, but the refusal must be the first.
  ASSERT_LE(1u, sent.size());
  EXPECT_EQ(M::mtSessionStartResponse, sent[0].m_tHeader.messagetype);
  EXPECT_NE(1, sent[0].m_tResultV1.result);
  EXPECT_EQ(kEndBusy, static_cast<uint32_t>(sent[0].m_tEndCauseV1.eCause));
  EXPECT_EQ(kCallFinal, busy.GetState());
  call.End("x", kEndNormal, 8000);
}

}  // namespace
}  // namespace Zorv::Calls
