// Sessions over a real VTP link to the proxy stand-in: the connection-server
// session carrying client-server envelopes (and in them the outbound requests
// and their answers), and an RTP session echoed with a scripted series of
// sequence bytes.
#include <gtest/gtest.h>

#include <mutex>

#include "messaging/CalvanetAndConnectionServerMessage.h"
#include "tools/vtpproxy/StandInServices.h"
#include "vtp/ApplicationTimers.h"
#include "vtp/SslConnector.h"
#include "vtp/VtpProxyTestSupport.h"
#include "vtp/requests/UserServerRequests.h"
#include "vtp/sessions/ConnectionServerSession.h"
#include "vtp/sessions/Rtp.h"
#include "vtp/ConnectionControlFakes.h"
#include "vtp/sessions/SessionTestSupport.h"
#include "vtp/sessions/VtpLinkTestSupport.h"

namespace Vtp::Test {
namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::Messaging::CCalvanetAndConnectionServerMessage;
using Zorv::Platform::Eventually;
using Zorv::VtpProxy::CConnectionServerStub;
using Zorv::VtpProxy::CRtpEchoService;
using Zorv::VtpProxy::CVtpProxy;
namespace US = Session::Outbound::ConnectionServer::UserServer;
using Lines = std::vector<std::string>;

constexpr uint32_t kLegacyPrefix = 18;

// The engine's side: legacy messages go out in envelopes on the
// connection-server session, and 1001/1002 that come back go to the request list.
class CKernel final : public Session::IEngine, public ConnectionServerSession::IConnectionServerSession {
 public:
  // Registers itself as the engine, which is how the phone number requests reach IEngine_Send
  // without being given a kernel. The destructor takes the registration back, so the kernel has to
  // live as long as requests may be sent.
  explicit CKernel(ConnectionServerSession::CConnectionServerSession& session, CEventLog& log)
      : session_(session), log_(log) {
    Session::SetEngine(this);
  }
  ~CKernel() { Session::SetEngine(nullptr); }

  // Two encodings are nested: the legacy message is encoded into its own buffer, and those bytes
  // become the signalling part of the envelope. False means that one of these steps failed. True
  // means handed to the session, not delivered, because the session's Send returns nothing.
  bool IEngine_Send(CVoipSignalingMessageV2& message, int32_t, int32_t) override {
    if (!message.Encode(CVoipSignalingMessageV2::kCheckConnectionServerSession, kLegacyPrefix, false)) return false;
    CCalvanetAndConnectionServerMessage envelope;
    if (!envelope.SetVoipSignalingMessage(message.m_pucBuffer.get(), message.m_uiEncodedLength)) return false;
    session_.Send(envelope);
    return true;
  }
  uint32_t IEngine_GetSessionId() override { return 1; }
  std::string IEngine_GetCallerIdForCalls() override { return ""; }
  void IEngine_GetProductVersion(uint32_t&, uint32_t&, uint32_t&) override {}

  // Unpacks in the reverse order of IEngine_Send: envelope first, then the legacy message carried
  // in it, which goes to the request list to find its request. Each failure logs a line of its
  // own, so a broken answer shows up in the log that a failed assertion prints.
  void IConnectionServerSession_Data(uintptr_t, const uint8_t* bytes, uint32_t length) override {
    CCalvanetAndConnectionServerMessage envelope;
    CVoipSignalingMessageV2 legacy;
    if (!envelope.Decode(bytes, length) || !envelope.m_cVoipSignalingMessage.IsPresent()) {
      log_.Add("kernel undecodable envelope");
      return;
    }
    const auto& carried = envelope.m_cVoipSignalingMessage.cMessage;
    if (!legacy.Decode(carried.GetData(), carried.GetLength())) {
      log_.Add("kernel undecodable legacy message");
      return;
    }
    // Logged before the request list handles the message, so one answered request accounts for two
    // lines: this one and the listener's.
    log_.Add("kernel legacy " + std::to_string(legacy.m_tHeader.messagetype));
    Session::CSessionList::GetInstance().Handle(legacy);
  }
  void IConnectionServerSession_SessionStopped(uintptr_t, int32_t code, const std::string& text) override {
    log_.Add("kernel Stopped " + std::to_string(code) + " " + text);
  }
  void IConnectionServerSession_SessionFailed(uintptr_t, int32_t code, const std::string& text) override {
    log_.Add("kernel Failed " + std::to_string(code) + " " + text);
  }
  void IConnectionServerSession_StopRequest(uintptr_t) override { log_.Add("kernel StopRequest"); }

 private:
  ConnectionServerSession::CConnectionServerSession& session_;
  CEventLog& log_;
};

// Logs the context that was given to Start, which tells the two requests apart: a success for
// context 1 reads "added 1", a failure for context 2 reads "add failed 2" and the error text.
class CPhoneListener final : public US::AddPhoneNumber::IAddPhoneNumber {
 public:
  explicit CPhoneListener(CEventLog& log) : log_(log) {}
  void IAddPhoneNumberSuccess(US::AddPhoneNumber::CAddPhoneNumberRef, uintptr_t context) override {
    log_.Add("added " + std::to_string(context));
  }
  void IAddPhoneNumberFailed(US::AddPhoneNumber::CAddPhoneNumberRef, uintptr_t context,
                             const std::string& text) override {
    log_.Add("add failed " + std::to_string(context) + " " + text);
  }

 private:
  CEventLog& log_;
};

// Writes sequence number, timestamp and payload into one line, so that a single comparison checks
// all three, as in "rtp 5 800 cccc".
class CRtpCall final : public Rtp::IRtp {
 public:
  explicit CRtpCall(CEventLog& log) : log_(log) {}
  void IRtp_Data(CVtpChannel*, uintptr_t, uint16_t sequence, uint32_t timestamp, const uint8_t* payload,
                 uint32_t length) override {
    log_.Add("rtp " + std::to_string(sequence) + " " + std::to_string(timestamp) + " " + Text(payload, length));
  }
  void IRtp_SessionStopped(CVtpChannel*, uintptr_t, int32_t code, const std::string& text) override {
    log_.Add("rtp stopped " + std::to_string(code) + " " + text);
  }

 private:
  CEventLog& log_;
};

class SessionsOverVtpTest : public CVtpLinkTest {
 protected:
  void SetUp() override {
    configuration.IOs_Configuration_SetWellKnownServerAddressList("ConnectionServer", {{"10.20.0.1", 3000}});
    Rtp::Session::CRtpSession::SetTransport(&transport);
    proxy.RegisterService("10.20.0.1:3000", stub);
    CVtpLinkTest::SetUp();
  }
  void TearDown() override {
    // The base class shuts down first, while the RTP layer still points at the fixture's
    // transport. The pointer is a global that outlasts the fixture, so it is then reset to keep a
    // later test from using a destroyed transport.
    CVtpLinkTest::TearDown();
    Rtp::Session::CRtpSession::SetTransport(nullptr);
  }

  std::shared_ptr<CConnectionServerStub> stub = std::make_shared<CConnectionServerStub>();
  // Built on the fixture's sessions instead of the process-wide ones. As a member of the derived
  // class it is destroyed before them.
  ConnectionServerSession::CConnectionServerSession csSession{&sessions};
};

// Requests sent before the session is connected wait for it; the stand-in's
// connection server answers one with 1001 and one with 1002, and each answer
// meets its own request by query id.
TEST_F(SessionsOverVtpTest, RequestsTravelInEnvelopesOverTheConnectionServerSession) {
  ASSERT_TRUE(TransportUp());
  // The parity of the query id picks the answer, so two consecutive ids give one success and one
  // failure whichever number the first has.
  stub->Server().SetResponder([](const Zorv::ConnServer::CConnectionServerStandIn::SRequest& request) {
    using Standin = Zorv::ConnServer::CConnectionServerStandIn;
    return request.queryId % 2 == 0 ? Standin::DefaultReply(request) : Standin::SReply::Failed();
  });
  CKernel kernel(csSession, log);
  CPhoneListener listener(log);
  {
    // Starts and sends need the framework lock, and so do the events that bring the answers. The
    // block ends before the wait below, because holding the lock there would keep the answers from
    // being delivered.
    CFrameworkLock lock;
    std::string reason;
    // Has to come before the requests: they are sent on this session at once, and without one the
    // Send would end in the error callback, which the kernel leaves empty.
    ASSERT_TRUE(csSession.Start(0, &kernel, reason)) << reason;
    US::AddPhoneNumber::CAddPhoneNumberRef first = nullptr, second = nullptr;
    ASSERT_TRUE(US::AddPhoneNumber::Start(&listener, 1, first, "dave", CUserServerMessageNG::EPhoneNrType(3), "+3161"));
    ASSERT_TRUE(US::AddPhoneNumber::Start(&listener, 2, second, "dave", CUserServerMessageNG::EPhoneNrType(3), "+3162"));
  }
  // Two answers at two lines each, one from the kernel and one from the listener, make four.
  ASSERT_TRUE(Eventually([&] { return log.Lines().size() >= 4; })) << ::testing::PrintToString(log.Lines());
  const auto requests = stub->Server().Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Expected results are worked out from the ids that reached the stub, taking its first request
  // to be context 1. With ids 7 and 8 they are "add failed 1 Session failed" and "added 2".
  const std::string firstOutcome = requests[0].queryId % 2 == 0 ? "added 1" : "add failed 1 Session failed";
  const std::string secondOutcome = requests[1].queryId % 2 == 0 ? "added 2" : "add failed 2 Session failed";
  EXPECT_TRUE(Logged(firstOutcome)) << ::testing::PrintToString(log.Lines());
  EXPECT_TRUE(Logged(secondOutcome));
  EXPECT_EQ(stub->Envelopes().size(), 2u);
  EXPECT_EQ(stub->Sessions(), 1);

  // The stand-in ends the session: the engine hears it once.
  proxy.SendEndSession(stub->LastChannel(), 4, "server going down");
  EXPECT_TRUE(Logged("kernel Stopped 4 server going down"));
  // The session pointer is cleared before the kernel logs the stop, so once that line has been
  // seen HasSession must be false.
  CFrameworkLock lock;
  EXPECT_FALSE(csSession.HasSession());
}

TEST_F(SessionsOverVtpTest, RtpEchoArrivesWithRebuiltSequenceNumbersAndTimestamps) {
  // The echo service answers the five frames with these sequence bytes in turn. The step from 2 to
  // 5 is a gap, and the 0 after 255 is a wrap that must come out as 256.
  proxy.RegisterService("RTP", std::make_shared<CRtpEchoService>(proxy, std::vector<uint8_t>{1, 2, 5, 255, 0}));
  ASSERT_TRUE(TransportUp());
  CRtpCall call(log);
  CVtpChannel* session = nullptr;
  {
    CFrameworkLock lock;
    std::string reason;
    // Frame size 160 sets the timestamp step and payload size 4 matches the four letters of each
    // frame below.
    ASSERT_TRUE(Rtp::CRtp::GetInstance().SessionStart(0, "10.0.0.7", 5004, 8, 160, 4, &call, session, reason))
        << reason;
    for (const char* frame : {"aaaa", "bbbb", "cccc", "dddd", "eeee"}) {
      Rtp::Session::CRtpSession::Send(session, reinterpret_cast<const uint8_t*>(frame));
    }
  }
  ASSERT_TRUE(Logged("rtp 256 40960 eeee")) << ::testing::PrintToString(log.Lines());
  // Each timestamp is the rebuilt sequence number times 160: 5 gives 800, 255 gives 40800, and 256
  // gives 40960 instead of starting again at 0.
  EXPECT_EQ(log.Take(), (Lines{"rtp 1 160 aaaa", "rtp 2 320 bbbb", "rtp 5 800 cccc", "rtp 255 40800 dddd",
                               "rtp 256 40960 eeee"}));
  // Cancelled: frames still on their way reach nobody.
  {
    CFrameworkLock lock;
    Rtp::Session::CRtpSession::Cancel(session);
  }
  proxy.SendRtp(static_cast<uint8_t>(session->channelNumber), 1, "late");
  // Without this wait an empty log would prove nothing, since the late frame might still be on its
  // way.
  ASSERT_TRUE(proxy.Sync());
  EXPECT_TRUE(log.Lines().empty());
}

}  // namespace
}  // namespace Vtp::Test
