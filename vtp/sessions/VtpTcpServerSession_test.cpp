/*
 * Drives the TCP server sessions, and the connection server session built on them, without a
 * network: the tests call the channel's callbacks by hand and compare a log. Channel starts, sends
 * and cancels go into the same log as the users' callbacks, so one comparison proves both what
 * happened and in which order. Each test, or each row of a table of cases, builds its own SBench
 * and so begins with free slots and no server picked yet. Taking the log empties it, so a second
 * Take in a test sees only what came since the first.
 */
#include "vtp/sessions/VtpTcpServerSession.h"

#include <gtest/gtest.h>

#include "vtp/sessions/ConnectionServerSession.h"
#include "vtp/sessions/SessionTestSupport.h"

namespace Vtp::Test {
namespace {

using Lines = std::vector<std::string>;
using VtpTcpServerSession::CSessionInfo;
using VtpTcpServerSession::IVtpTcpServerSession;
using VtpTcpServerSession::Private::CVtpTcpServerSessionPriv;

// Turns each callback into one log line headed by the context, so "user7" in an expected line
// proves that the context given to Start came back unchanged. The session pointer is not logged.
class CRecordingUser final : public IVtpTcpServerSession {
 public:
  explicit CRecordingUser(CEventLog& log) : log_(log) {}
  void IVtpTcpServerSession_Data(CSessionInfo*, uintptr_t context, const uint8_t* bytes, uint32_t length) override {
    log_.Add("user" + std::to_string(context) + " Data " + Text(bytes, length));
  }
  void IVtpTcpServerSession_SessionStopped(CSessionInfo*, uintptr_t context, int32_t code,
                                           const std::string& text) override {
    log_.Add("user" + std::to_string(context) + " Stopped " + std::to_string(code) + " " + text);
  }
  void IVtpTcpServerSession_SessionFailed(CSessionInfo*, uintptr_t context, int32_t code,
                                          const std::string& text) override {
    log_.Add("user" + std::to_string(context) + " Failed " + std::to_string(code) + " " + text);
  }
  void IVtpTcpServerSession_StopRequest(CSessionInfo*, uintptr_t context) override {
    log_.Add("user" + std::to_string(context) + " StopRequest");
  }

 private:
  CEventLog& log_;
};

// The log, the control and the sessions come from the base, which is built before the user member
// that keeps a reference to the log.
struct SBench : SRecordingSessions {
  SBench() {
    configuration.lists["ConnectionServer"] = {{"10.0.0.1", 4001}, {"10.0.0.2", 4002}, {"10.0.0.3", 4003}};
  }
  CSessionInfo* StartService(uintptr_t context, const char* service = "ConnectionServer") {
    CSessionInfo* session = nullptr;
    std::string error;
    EXPECT_TRUE(sessions.Start(context, service, &user, session, error)) << error;
    return session;
  }
  CSessionInfo* StartAddress(uintptr_t context) {
    CSessionInfo* session = nullptr;
    std::string error;
    EXPECT_TRUE(sessions.Start(context, "10.9.9.9", 80, &user, session, error)) << error;
    return session;
  }
  void Send(CSessionInfo* session, const std::string& text) {
    sessions.Send(session, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), false);
  }

  CRecordingUser user{log};
};

TEST(VtpTcpServerSession, WritesWaitForTheConnectionAndGoOutInOrder) {
  SBench bench;
  bench.configuration.milliseconds = 4;  // picks the second server of three
  CSessionInfo* session = bench.StartService(1);
  bench.Send(session, "one");
  bench.Send(session, "two");
  // Both writes are still queued here. The report must flush them in order before "three", which
  // is sent on a connected session, can follow.
  bench.control.Connected();
  bench.Send(session, "three");
  bench.control.last->rxVtp->IVtpProtocolRxVtp_Data(bench.control.last, bench.control.last->context,
                                                    reinterpret_cast<const uint8_t*>("hi"), 2);
  EXPECT_EQ(bench.log.Take(), (Lines{"start 10.0.0.2:4002", "send ch1 one", "send ch1 two", "send ch1 three",
                                      "user1 Data hi"}));
}

// The attempts wrap round the list: index 2, then 0, then 1. The third refusal leaves no untried
// server, so the user hears a single Stopped with -1, where a session by address would hear
// Failed.
TEST(VtpTcpServerSession, AServiceWhoseServersAllRefuseStopsOnceAndStartsOverAtRandom) {
  SBench bench;
  bench.configuration.milliseconds = 5;  // index 2
  bench.StartService(7);
  bench.control.Refused();
  bench.control.Refused();
  EXPECT_EQ(bench.log.Take(), (Lines{"start 10.0.0.3:4003", "start 10.0.0.1:4001", "start 10.0.0.2:4002"}));
  bench.control.Refused();
  EXPECT_EQ(bench.log.Take(), (Lines{"user7 Stopped -1 Server refuses connection"}));
  // The service's entry is gone, so the next start cannot go on from the old index and has to pick
  // afresh.
  EXPECT_EQ(bench.sessions.Selector().Entry("ConnectionServer"), nullptr);

  bench.configuration.milliseconds = 3;  // a new random pick: index 0
  bench.StartService(8);
  bench.control.Connected();
  bench.StartService(9);  // a working server is kept
  EXPECT_EQ(bench.log.Take(), (Lines{"start 10.0.0.1:4001", "start 10.0.0.1:4001"}));
}

// An address has no list to move along, so no second start line may stand between a start and its
// Failed. A refusal gets the fixed code -1 and a fixed text, while ConnectFailed hands on the code
// and reason it was given, here 10060.
TEST(VtpTcpServerSession, SessionsByAddressFailOnceWithTheReason) {
  SBench bench;
  bench.StartAddress(1);
  bench.control.Refused();
  bench.StartAddress(2);
  bench.control.last->rxVtp->IVtpProtocolRxVtp_ConnectFailed(bench.control.last, bench.control.last->context, 10060,
                                                             "timed out");
  EXPECT_EQ(bench.log.Take(), (Lines{"start 10.9.9.9:80", "user1 Failed -1 Server refuses connection",
                                      "start 10.9.9.9:80", "user2 Failed 10060 timed out"}));
}

// Each row stops the start one step later: no configuration at all, then no servers for the
// service name, then a transport that refuses the channel.
TEST(VtpTcpServerSession, StartFailuresFreeTheSlotAndSayWhy) {
  struct Case {
    const char* name;
    bool configured;
    const char* service;
    const char* refusal;
    const char* expected;
  };
  const Case cases[] = {
      {"before the facade's init", false, "ConnectionServer", "", "Config vector not set, init not called"},
      {"no list for the service", true, "VtpWebGateway", "",
       "Wellknown server [VtpWebGateway] could not be resolved or max retries exceeded"},
      {"the transport refuses", true, "ConnectionServer", "No proxy operational", "No proxy operational"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench for each row, so that a slot left in use by one case could not show up in the
    // check of the next.
    SBench bench;
    if (!c.configured) bench.sessions.SetConfiguration(nullptr);
    bench.control.refusal = c.refusal;
    CSessionInfo* session = nullptr;
    std::string error;
    EXPECT_FALSE(bench.sessions.Start(1, c.service, &bench.user, session, error));
    EXPECT_EQ(error, c.expected);
    EXPECT_FALSE(bench.sessions.Slot(0).inUse);
  }
}

TEST(VtpTcpServerSession, SlotsAreSearchedFromTheCursorWithWrapAround) {
  SBench bench;
  std::vector<CSessionInfo*> sessions;
  // None of the 256 sessions is ended, so the next start has no slot to claim and must fail.
  for (uint32_t i = 0; i < CVtpTcpServerSessionPriv::kSlotCount; ++i) sessions.push_back(bench.StartAddress(i));
  CSessionInfo* extra = nullptr;
  std::string error;
  EXPECT_FALSE(bench.sessions.Start(0, "10.9.9.9", 80, &bench.user, extra, error));
  EXPECT_EQ(error, "No free sessions available");

  // Only the slot before the cursor is free: still found.
  ASSERT_EQ(bench.sessions.GetCursor(), 255u);
  bench.sessions.Cancel(sessions[254]);
  EXPECT_TRUE(bench.sessions.Start(0, "10.9.9.9", 80, &bench.user, extra, error)) << error;
  // With the cursor at 255, the search has to pass the end of the array and go by the used slots 0
  // to 253 before it reaches 254.
  EXPECT_EQ(extra, sessions[254]);
}

TEST(VtpTcpServerSession, AStopRequestKeepsTheSessionUntilCancelled) {
  SBench bench;
  CSessionInfo* session = bench.StartAddress(3);
  bench.control.Connected();
  // Kept in a local because the test reports on this channel again after the session was
  // cancelled.
  CVtpChannel* channel = bench.control.last;
  channel->rxVtp->IVtpProtocolRxVtp_StopRequest(channel, channel->context);
  // A stop request only informs the user; the slot stays claimed until the user cancels.
  EXPECT_TRUE(session->inUse);
  bench.sessions.Cancel(session);
  EXPECT_FALSE(session->inUse);
  // The channel's late events find no session.
  channel->rxVtp->IVtpProtocolRxVtp_Stopped(channel, channel->context, 0, "late");
  EXPECT_EQ(bench.log.Take(), (Lines{"start 10.9.9.9:80", "user3 StopRequest", "cancel ch1"}));
}

// Lines are headed by a name instead of the context, which tells two callbacks apart when one
// takes over from the other.
class CRecordingKernel final : public ConnectionServerSession::IConnectionServerSession {
 public:
  explicit CRecordingKernel(CEventLog& log, std::string name) : log_(log), name_(std::move(name)) {}
  void IConnectionServerSession_Data(uintptr_t, const uint8_t* bytes, uint32_t length) override {
    log_.Add(name_ + " Data " + Text(bytes, length));
  }
  void IConnectionServerSession_SessionStopped(uintptr_t, int32_t code, const std::string& text) override {
    log_.Add(name_ + " Stopped " + std::to_string(code) + " " + text);
  }
  void IConnectionServerSession_SessionFailed(uintptr_t, int32_t code, const std::string& text) override {
    log_.Add(name_ + " Failed " + std::to_string(code) + " " + text);
  }
  void IConnectionServerSession_StopRequest(uintptr_t) override { log_.Add(name_ + " StopRequest"); }
  void IConnectionServerSession_Error(const std::string& text) override { log_.Add(name_ + " Error " + text); }

 private:
  CEventLog& log_;
  std::string name_;
};

TEST(ConnectionServerSession, OneSessionAtATimeAndOnlyItsEventsCount) {
  SBench bench;
  ConnectionServerSession::CConnectionServerSession cs(&bench.sessions);
  CRecordingKernel first(bench.log, "first"), second(bench.log, "second");
  std::string reason;
  ASSERT_TRUE(cs.Start(0, &first, reason)) << reason;
  bench.control.Connected();
  // Kept because control.last names the newer channel once the session is replaced.
  CVtpChannel* firstChannel = bench.control.last;

  // A second well-known start is refused, but its callback takes over.
  EXPECT_FALSE(cs.Start(0, &second, reason));
  EXPECT_EQ(reason, "Already a connection to the connectionserver present");
  firstChannel->rxVtp->IVtpProtocolRxVtp_StopRequest(firstChannel, firstChannel->context);
  EXPECT_TRUE(cs.HasSession());

  // A start by address replaces the session; the old one's events are dropped.
  ASSERT_TRUE(cs.Start(0, &second, "10.5.5.5", 2000, reason)) << reason;
  firstChannel->rxVtp->IVtpProtocolRxVtp_Data(firstChannel, firstChannel->context,
                                              reinterpret_cast<const uint8_t*>("old"), 3);
  bench.control.Refused();
  EXPECT_FALSE(cs.HasSession());
  // The first channel's stop request arrives at "second", which proves the callback changed hands
  // although its start was refused. The cancel stands before the new start, and the bytes "old"
  // appear nowhere.
  EXPECT_EQ(bench.log.Take(), (Lines{"start 10.0.0.1:4001", "second StopRequest", "cancel ch1", "start 10.5.5.5:2000",
                                      "second Failed -1 Server refuses connection"}));
}

TEST(ConnectionServerSession, ReplacedSessionThatFailsToStartLeavesSendingReported) {
  SBench bench;
  ConnectionServerSession::CConnectionServerSession cs(&bench.sessions);
  CRecordingKernel kernel(bench.log, "k");
  std::string reason;
  ASSERT_TRUE(cs.Start(0, &kernel, reason));
  // Set only after the first start succeeded, so that just the replacement is refused.
  bench.control.refusal = "All sessions are in use";
  EXPECT_FALSE(cs.Start(0, &kernel, "10.5.5.5", 2000, reason));
  EXPECT_EQ(reason, "All sessions are in use");
  Zorv::Ng::Messaging::CMessage message;
  cs.Send(message);
  // The old session is cancelled before the new one is tried, so a refused replacement leaves none
  // at all. The later Send then reports through Error instead of losing the message silently.
  EXPECT_EQ(bench.log.Take(), (Lines{"start 10.0.0.1:4001", "cancel ch1", "start 10.5.5.5:2000",
                                      "k Error Tried to write data but there is no session active"}));
}

}  // namespace
}  // namespace Vtp::Test
