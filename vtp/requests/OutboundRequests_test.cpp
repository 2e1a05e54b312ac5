#include <gtest/gtest.h>

#include <optional>

#include "framework/lock/FrameworkLock.h"
#include "vtp/requests/RequestTestSupport.h"
#include "vtp/requests/UserServerRequests.h"

namespace Session {
namespace {

namespace CS = Outbound::ConnectionServer;
namespace US = Outbound::ConnectionServer::UserServer;
using Zorv::ConnServer::CConnectionServerStandIn;
using Reply = CConnectionServerStandIn::SReply;
using Testing::CStandInEngine;

// Records the one report of a connection-server request.
struct CConnectionServerRecorder : CS::IConnectionServer {
  void IConnectionServerFailed(CS::CConnectionServerRef, uintptr_t context, const std::string& text) override {
    // The prefix tells which callback ran, so one string comparison checks both the callback and
    // its text.
    reports.push_back("failed:" + text);
    contexts.push_back(context);
  }
  void IConnectionServerMessage(CS::CConnectionServerRef, uintptr_t, CConnectionServerMessage&) override {
    // No case expects this report, so if one arrives, the comparison with the expected text fails.
    reports.push_back("message");
  }
  void IConnectionServerStopped(CS::CConnectionServerRef, uintptr_t context,
                                CConnectionServerMessage& message) override {
    // This is the report of a successful end: a reply described as "fine" is recorded as
    // "stopped:fine".
    reports.push_back("stopped:" + message.m_cResult.sDescription.Get());
    contexts.push_back(context);
  }
  std::vector<std::string> reports;
  std::vector<uintptr_t> contexts;
};

struct CUserServerRecorder : US::IUserServer {
  void IUserServerFailed(US::CUserServerRef, uintptr_t, const std::string& text) override {
    reports.push_back("failed:" + text);
  }
  void IUserServerSuccess(US::CUserServerRef, uintptr_t, CUserServerMessageNG& message) override {
    reports.push_back("success:" + message.m_cResult.sDescription.Get());
  }
  std::vector<std::string> reports;
};

// One recorder listens to both kinds of request; the differing words in the reports keep an add
// from passing for a delete.
struct CPhoneRecorder : US::AddPhoneNumber::IAddPhoneNumber, US::DeletePhoneNumber::IDeletePhoneNumber {
  void IAddPhoneNumberSuccess(US::AddPhoneNumber::CAddPhoneNumberRef, uintptr_t) override {
    reports.push_back("added");
  }
  void IAddPhoneNumberFailed(US::AddPhoneNumber::CAddPhoneNumberRef, uintptr_t, const std::string& text) override {
    reports.push_back("add failed:" + text);
  }
  void IDeletePhoneNumberSuccess(US::DeletePhoneNumber::CDeletePhoneNumberRef, uintptr_t,
                                 const std::string& number) override {
    reports.push_back("deleted:" + number);
  }
  void IDeletePhoneNumberFailed(US::DeletePhoneNumber::CDeletePhoneNumberRef, uintptr_t,
                                const std::string& text) override {
    reports.push_back("delete failed:" + text);
  }
  std::vector<std::string> reports;
};

// Builds the inner message of a reply. An empty `success` leaves the Result element out
// altogether, which is a different case from 0, where Result is present and says failure. A null
// `phoneNumber` likewise leaves that element out.
std::vector<uint8_t> EncodeUserServerReply(std::optional<uint8_t> success, const std::string& description,
                                           const char* phoneNumber = nullptr) {
  CUserServerMessageNG reply;
  if (success) {
    reply.m_cResult.bSuccess.Set(*success);
    reply.m_cResult.sDescription.Set(description);
    reply.m_cResult.SetPresent(true);
  }
  if (phoneNumber != nullptr) {
    reply.m_cPhoneNumber.sPhoneNumber.Set(phoneNumber);
    reply.m_cPhoneNumber.SetPresent(true);
  }
  // As it stands: a server may send a description with a success.
  reply.EncodeAt(0);
  // Copies the bytes out, because the pointer comes from a message that ends with this function.
  return {reply.GetEncodedData(), reply.GetEncodedData() + reply.GetEncodedLength()};
}

void DecodeInner(const CConnectionServerStandIn::SRequest& request, CUserServerMessageNG& inner) {
  // A failed decode marks the test as failed but does not stop it, so the checks on `inner` after
  // it still run.
  EXPECT_TRUE(inner.Decode(request.payload.data(), static_cast<uint32_t>(request.payload.size())));
}

class OutboundRequestsTest : public ::testing::Test {
 protected:
  // The list is shared by the tests of the process, so a request left open here would spill into
  // the next one. The engine is still installed at this point, since the fixture's members are
  // destroyed after TearDown.
  void TearDown() override { EXPECT_EQ(CSessionList::GetInstance().GetOpenCount(), 0u); }

  CStandInEngine engine_;
};

TEST_F(OutboundRequestsTest, AddPhoneNumberGoesOutAs1000AndItsAnswerIsMatchedByQueryId) {
  CPhoneRecorder recorder;
  US::AddPhoneNumber::CAddPhoneNumberRef first = nullptr, second = nullptr;
  {
    Zorv::Ng::CFrameworkLock lock;
    ASSERT_TRUE(US::AddPhoneNumber::Start(&recorder, 7, first, "alice", CUserServerMessageNG::EPhoneNrType(3),
                                          "+3161234"));
    ASSERT_TRUE(US::AddPhoneNumber::Start(&recorder, 8, second, "alice", CUserServerMessageNG::EPhoneNrType(1),
                                          "+3120555"));
  }
  // Both fields keep the latest send only, so these values belong to the second request.
  EXPECT_EQ(engine_.lastDeliveryMode, 1);
  EXPECT_EQ(engine_.lastCallId, -1);
  const auto requests = engine_.server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // Only the step between the two ids is checked, so the test does not depend on where the
  // numbering stands when it begins.
  EXPECT_EQ(requests[1].queryId, requests[0].queryId + 1);
  EXPECT_EQ(requests[0].relayType, CConnectionServerMessage::IEMessageType::kRelayToUserServer);
  CUserServerMessageNG inner;
  DecodeInner(requests[0], inner);
  EXPECT_EQ(inner.m_cMessageType.eType.Get(), CUserServerMessageNG::IEMessageType::kAddPhoneNumber);
  EXPECT_EQ(inner.m_cUserName.sUserName.Get(), "alice");
  EXPECT_EQ(inner.m_cPhoneNumber.sPhoneNumber.Get(), "+3161234");
  EXPECT_EQ(static_cast<int>(inner.m_cPhoneNumberType.eType.Get()), 3);
  // Start was given no platform; the request fills this element in by itself.
  EXPECT_EQ(static_cast<int>(inner.m_cPlatform.ePlatform.Get()), 1);

  // The replies arrive in the opposite order: each still meets its own request.
  std::swap(engine_.pending.front(), engine_.pending.back());
  engine_.DispatchReplies();
  EXPECT_EQ(recorder.reports, (std::vector<std::string>{"added", "added"}));
}

TEST_F(OutboundRequestsTest, ConnectionServerRepliesAreJudgedInOrder) {
  // An envelope with nothing but its MessageType, so that it decodes and the missing Result is the
  // first thing to be found wrong.
  const std::vector<uint8_t> noResult = [] {
    CConnectionServerMessage message;
    message.m_cMessageType.eValue.Set(CConnectionServerMessage::IEMessageType::kTest);
    message.m_cMessageType.SetPresent(true);
    message.SetEncodeOffset(0);
    message.Encode();
    return std::vector<uint8_t>(message.GetEncodedData(), message.GetEncodedData() + message.GetEncodedLength());
  }();
  struct Case {
    const char* name;
    Reply reply;
    // Only the beginning of the report, because the text for an undecodable envelope continues
    // after the parenthesis with details that the test does not fix.
    std::string expected;
  };
  // Each reply gets one check further than the one before it. The first carries a good envelope
  // with a successful result, which shows that the kind of the reply is judged before its content.
  const Case cases[] = {
      {"1002 fails whatever it carries", Reply{Reply::EKind::kFailed, CConnectionServerStandIn::MakeEnvelope(true, "", nullptr), true},
       "failed:Session failed"},
      {"no binary data", Reply{Reply::EKind::kEnd, {}, true}, "failed:Missing IE BinaryDataV1"},
      {"undecodable envelope", Reply{Reply::EKind::kEnd, {1, 2, 3}, true},
       "failed:Unable to decode ConnectionServerMessage ("},
      {"no result", Reply{Reply::EKind::kEnd, noResult, true}, "failed:Missing IE Result in ConnectionServerMessage"},
      {"result not success", Reply{Reply::EKind::kEnd, CConnectionServerStandIn::MakeEnvelope(false, "busy", nullptr), true},
       "failed:ConnectionServer result is not success (busy)"},
      {"success", Reply{Reply::EKind::kEnd, CConnectionServerStandIn::MakeEnvelope(true, "fine", nullptr), true},
       "stopped:fine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The responder runs during Start, so the reply for this case is already queued when
    // DispatchReplies is called.
    engine_.server.SetResponder([&](const CConnectionServerStandIn::SRequest&) { return c.reply; });
    CConnectionServerRecorder recorder;
    CConnectionServerMessage message;
    message.m_cMessageType.eValue.Set(CConnectionServerMessage::IEMessageType::kTest);
    message.m_cMessageType.SetPresent(true);
    CS::CConnectionServerRef request = nullptr;
    {
      Zorv::Ng::CFrameworkLock lock;
      ASSERT_TRUE(CS::Start(&recorder, 42, request, message));
    }
    engine_.DispatchReplies();
    // Has to stop the test on failure, as the lines below read element 0.
    ASSERT_EQ(recorder.reports.size(), 1u);
    // rfind with position 0 can match only at the very start, which makes this a prefix test; a
    // longer report still passes.
    EXPECT_EQ(recorder.reports[0].rfind(c.expected, 0), 0u) << recorder.reports[0];
    // The context given to Start must come back unchanged, with a failure as well as with a
    // success.
    EXPECT_EQ(recorder.contexts[0], 42u);
  }
}

// The envelope reports success in every case, so the connection-server layer lets it through and
// the inner message alone decides the outcome.
TEST_F(OutboundRequestsTest, UserServerRepliesAreJudgedInOrder) {
  struct Case {
    const char* name;
    // Tells a reply without a Payload element from one whose payload is bad: when false,
    // MakeEnvelope gets a null pointer instead of the bytes.
    bool withPayload;
    std::vector<uint8_t> payload;
    std::string expected;
  };
  const Case cases[] = {
      {"payload missing", false, {}, "failed:The PayLoad is missing from the ConnectionServerMessage"},
      {"payload undecodable", true, {9, 9}, "failed:Unable to decode the UserServerMessageNG"},
      {"no result", true, EncodeUserServerReply(std::nullopt, ""), "failed:No result present in UserServerMessageNG"},
      {"not success, no description", true, EncodeUserServerReply(0, ""), "failed:The result is not success"},
      {"not success, described", true, EncodeUserServerReply(0, "no such user"), "failed:no such user"},
      {"success with a description", true, EncodeUserServerReply(1, "noted"), "success:noted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.server.SetResponder([&](const CConnectionServerStandIn::SRequest&) {
      return Reply{Reply::EKind::kEnd,
                   CConnectionServerStandIn::MakeEnvelope(true, "", c.withPayload ? &c.payload : nullptr), true};
    });
    CUserServerRecorder recorder;
    CUserServerMessageNG message;
    US::CUserServerRef request = nullptr;
    {
      Zorv::Ng::CFrameworkLock lock;
      ASSERT_TRUE(US::Start(&recorder, 0, request, message));
    }
    engine_.DispatchReplies();
    // Compares the whole list, so a second report would fail as well. A refusal with an empty
    // description gets the fixed text "The result is not success", while "no such user" is passed
    // on as the server wrote it.
    EXPECT_EQ(recorder.reports, std::vector<std::string>{c.expected});
  }
}

TEST_F(OutboundRequestsTest, ACancelledRequestIgnoresItsLateAnswer) {
  CPhoneRecorder recorder;
  US::DeletePhoneNumber::CDeletePhoneNumberRef request = nullptr;
  {
    Zorv::Ng::CFrameworkLock lock;
    ASSERT_TRUE(US::DeletePhoneNumber::Start(&recorder, 0, request, "bob", "+3161"));
    // The answer is already queued by now but not yet dispatched, so the cancel comes between the
    // two.
    US::DeletePhoneNumber::Cancel(request);
  }
  // Proves that there is an answer to ignore; without this, an empty report list could simply mean
  // that none was sent.
  ASSERT_EQ(engine_.pending.size(), 1u);
  engine_.DispatchReplies();
  EXPECT_TRUE(recorder.reports.empty());
}

TEST_F(OutboundRequestsTest, DeleteSucceedsOnlyWithTheNumberInTheReply) {
  // The cast gives both list elements the type const char*; a bare nullptr next to a string
  // literal would not let the compiler deduce one.
  for (const char* number : {static_cast<const char*>(nullptr), "+3161"}) {
    engine_.server.SetResponder([&](const CConnectionServerStandIn::SRequest&) {
      const std::vector<uint8_t> payload = EncodeUserServerReply(1, "", number);
      return Reply{Reply::EKind::kEnd, CConnectionServerStandIn::MakeEnvelope(true, "", &payload), true};
    });
    CPhoneRecorder recorder;
    US::DeletePhoneNumber::CDeletePhoneNumberRef request = nullptr;
    {
      Zorv::Ng::CFrameworkLock lock;
      ASSERT_TRUE(US::DeletePhoneNumber::Start(&recorder, 0, request, "bob", "+3161"));
    }
    engine_.DispatchReplies();
    // Both replies carry a successful Result. Without the number, the request still turns the
    // first one into a failure.
    EXPECT_EQ(recorder.reports, std::vector<std::string>{number != nullptr
                                                             ? "deleted:+3161"
                                                             : "delete failed:A mandatory IE (PhoneNumber or "
                                                               "PhoneNumberType or PhoneNumberIndex) is missing from "
                                                               "the result"});
  }
}

TEST_F(OutboundRequestsTest, RefusedSendsAndStrayAnswersLeaveNothingBehind) {
  CPhoneRecorder recorder;
  US::AddPhoneNumber::CAddPhoneNumberRef request = nullptr;
  // Makes the engine return false before it encodes anything, so no reply is queued for this
  // request.
  engine_.refuse = true;
  {
    Zorv::Ng::CFrameworkLock lock;
    EXPECT_FALSE(US::AddPhoneNumber::Start(&recorder, 0, request, "a", CUserServerMessageNG::EPhoneNrType(0), "1"));
  }
  // A refused Start reports through its return value and leaves the reference null, so there is
  // nothing to cancel. The check for an empty report list further down covers this attempt too.
  EXPECT_EQ(request, nullptr);
  engine_.refuse = false;

  // An answer without a query id, and one for an id nobody asked for.
  engine_.server.SetResponder([](const CConnectionServerStandIn::SRequest&) {
    return Reply{Reply::EKind::kFailed, {}, false};
  });
  {
    Zorv::Ng::CFrameworkLock lock;
    ASSERT_TRUE(US::AddPhoneNumber::Start(&recorder, 0, request, "a", CUserServerMessageNG::EPhoneNrType(0), "1"));
  }
  engine_.DispatchReplies();
  EXPECT_TRUE(recorder.reports.empty());
  {
    Zorv::Ng::CFrameworkLock lock;
    // The stray answer matched nothing and the request is still waiting; without this cancel,
    // TearDown would count it as open.
    US::AddPhoneNumber::Cancel(request);
  }
}

TEST_F(OutboundRequestsTest, ClientInfoAndWanResultsCarryTheirElements) {
  {
    Zorv::Ng::CFrameworkLock lock;
    US::SendClientInfo::Start("carol");
    US::StoreWanTestResults::Start("carol", "198.51.100.7",
                                   {{3, 20, 41, 30, 1, 2, "127.0.0.9"}, {3, -1, -1, -1, 50, 100, "127.0.0.10"}});
  }
  // The client information is forgotten at once: its answer finds nobody.
  EXPECT_EQ(CSessionList::GetInstance().GetOpenCount(), 1u);
  engine_.DispatchReplies();

  const auto requests = engine_.server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  CUserServerMessageNG info;
  DecodeInner(requests[0], info);
  EXPECT_EQ(info.m_cMessageType.eType.Get(), CUserServerMessageNG::IEMessageType::kClientInformation);
  // The caller passed only a user name: the session id, the caller id and, further down, the build
  // number 1017 come from the engine.
  EXPECT_EQ(info.m_cSessionInfo.uiSessionID.Get(), 4711u);
  EXPECT_EQ(info.m_cCallerId.sCallerId.Get(), "+31201234567");

  CUserServerMessageNG wan;
  DecodeInner(requests[1], wan);
  EXPECT_EQ(wan.m_cMessageType.eType.Get(), CUserServerMessageNG::IEMessageType::kStoreWanTestResults);
  EXPECT_EQ(wan.m_cIpAddressV2.cIpAddress.GetText(), "198.51.100.7");
  EXPECT_EQ(wan.m_cProcessVersion.uiBuildNumber.Get(), 1017u);
  // Must stop the test on failure, since elements 0 and 1 are read below.
  ASSERT_EQ(wan.m_aBandwidthStats.GetCount(), 2u);
  const auto& first = wan.m_aBandwidthStats.GetElement(0);
  // Round trips are stored halved.
  EXPECT_EQ(first.iMinDelay.Get(), 10);
  // The halving drops the remainder: 41 becomes 20, while 20 and 30 become 10 and 15.
  EXPECT_EQ(first.iMaxDelay.Get(), 20);
  EXPECT_EQ(first.iAvgDelay.Get(), 15);
  EXPECT_EQ(first.iLost.Get(), 1);
  EXPECT_EQ(first.sServerAddress.Get(), "127.0.0.9");
  EXPECT_EQ(wan.m_aBandwidthStats.GetElement(1).iLostPercentage.Get(), 100);
}

}  // namespace
}  // namespace Session
