#include "framework/services/Mail.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/services/MailProxyMessage.h"
#include "framework/services/PortalTestSupport.h"
#include "platform/Event.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"

namespace Zorv::Ng::Mail::_Private {
namespace {

using PortalV2::THandle;
using PortalV2::TPayload;
using PortalV2::_Private::CPortal;
using PortalV2::Testing::CPortalNode;
using TestPeers::CPeerProcess;

constexpr auto kWait = std::chrono::seconds(30);

TPayload Encoded(CMailProxyMessage& message) {
  message.Encode();
  // The encoded bytes end at GetEncodedEnd, not necessarily start at the buffer's beginning: with
  // an end of 100 and a length of 40 the payload is bytes 60 to 99.
  const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
  return TPayload(start, start + message.GetEncodedLength());
}

// The stand-in mail proxy answers by the subject: "ok" takes the mail,
// "refused" refuses it with a reason, "noresult" answers without a result,
// "garbage" with bytes that are no message, "silent" ends the session
// without an answer, "hold" never answers. It prints what it received.
class CMailProxyStandIn final : public PortalV2::ISessionAcceptor {
 public:
  void AcceptSession(THandle, uintptr_t, THandle session, const TPayload& first, PortalV2::ISession*&,
                     uintptr_t&) override {
    CMailProxyMessage mail;
    if (!mail.Decode(first.data(), static_cast<uint32_t>(first.size()))) return;
    const auto& header = mail.m_cMailHeader;
    const std::string subject = header.Subject.Get();
    std::printf("mail %d product %d from=%s to=%s cc=%s bcc=%s subject=%s html=%d body=%s\n",
                mail.m_cMessageType.Type.Get(), mail.m_cQoxProductNumber.Value.Get(), header.From.Get().c_str(),
                header.To.Get().c_str(), header.Cc.Get().c_str(), header.Bcc.Get().c_str(), subject.c_str(),
                mail.m_cMailBody.Html.Get() ? 1 : 0, mail.m_cMailBody.Body.Get().c_str());
    // Output to a pipe or file is buffered, and the tests wait for this line while the process
    // keeps running.
    std::fflush(stdout);
    // Leaves only after printing, so a test can tell that the proxy has the mail and that it will
    // stay pending.
    if (subject == "hold") return;
    CMailProxyMessage answer;
    if (subject == "ok" || subject == "refused") {
      answer.m_cResult.SetPresent(true);
      answer.m_cResult.bSuccess.Set(subject == "ok");
      answer.m_cResult.sDescription.Set(subject == "ok" ? "" : "550 mailbox unavailable");
    } else {
      answer.m_cMessageType.SetPresent(true);
      answer.m_cMessageType.Type.Set(CMailProxyMessage::IEMessageType::SendMail);
    }
    TPayload payload = subject == "garbage" ? TPayload{0xff, 0x01, 0x02} : Encoded(answer);
    // Without a payload the client's OnSessionEnded gets null, which it reports as no result
    // message.
    portal->AnswerSession(session, subject == "silent" ? nullptr : &payload, true);
  }
  CPortal* portal = nullptr;
};

// The mail proxy process of the tests. Runs until it is ended.
TEST(MailProxyProcess, Run) {
  // SetUp passes this variable to the process it starts; an ordinary run of the tests lacks it and
  // skips.
  const char* address = std::getenv("ZORV_MAIL_PROXY");
  if (address == nullptr) GTEST_SKIP() << "the mail proxy process of the mail tests";
  CPortalNode node("proxy", 0);
  ASSERT_TRUE(node.Started());
  CMailProxyStandIn proxy;
  CPortal& portal = node.Make("mailproxy", 0, &proxy);
  // The portal is made with its acceptor, so the pointer back can only be set afterwards. It has
  // to be there before Listen, as AcceptSession answers through it.
  proxy.portal = &portal;
  portal.SetUp(true);
  in_addr parsed{};
  inet_pton(AF_INET, address, &parsed);
  // inet_pton leaves the address in network order and Listen gets it in host order, 0x7F000001 for
  // 127.0.0.1. Port 0 leaves the choice open, which is why the port is printed below.
  portal.Listen(0, ntohl(parsed.s_addr));
  ASSERT_NE(portal.GetListenPort(), 0);
  // SetUp searches for this text and reads the number right behind it, so the two must stay alike.
  std::printf("mail proxy listening %u\n", portal.GetListenPort());
  std::fflush(stdout);
  Platform::CEvent never;
  // Nothing sets the event: the process serves until it is stopped, or for ten minutes at most if
  // nobody does.
  never.Wait(600000);
}

// What completions and the result interface heard, under the framework lock.
class CMailOutcomes final : public IMailResult {
 public:
  TMailCompletion Completion(const std::string& name) {
    return [this, name](std::shared_ptr<IAsyncMailRequest> done) {
      // Takes no lock of its own, as completions run with the framework lock held; Heard takes it
      // to copy the list for the test's thread.
      heard.push_back(name + ": " + (done->IsSuccess() ? "sent" : "failed \"" + done->GetDescription() + "\""));
    };
  }
  void OnMailSent(IAsyncMailRequest*, uintptr_t context) override {
    heard.push_back("result " + std::to_string(context) + ": sent");
  }
  void OnMailFailed(IAsyncMailRequest*, uintptr_t context, const std::string& description) override {
    heard.push_back("result " + std::to_string(context) + ": failed \"" + description + "\"");
  }
  std::vector<std::string> Heard() {
    CFrameworkLock lock;
    return heard;
  }
  // `count` is the total since the fixture began, not the number of new outcomes.
  bool WaitFor(size_t count) {
    return Platform::Eventually([&] { return Heard().size() >= count; }, kWait);
  }
  std::vector<std::string> heard;
};

class MailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client_.Started());
    CPortal& portal = client_.Make("mailproxy", 0, nullptr);
    portal.SetUp(true);
    const std::string address = TestPeers::PickLoopbackAddress();
    ASSERT_TRUE(proxy_.Start({Platform::ExecutablePath(), "--gtest_filter=MailProxyProcess.Run"}, folder_.Path(),
                             {"ZORV_MAIL_PROXY=" + address}));
    const std::string marker = "mail proxy listening ";
    ASSERT_TRUE(proxy_.WaitForOutput(marker, kWait)) << proxy_.Output();
    const std::string output = proxy_.Output();
    // atoi starts just behind the marker and stops at the line's end: "mail proxy listening 40123"
    // gives 40123.
    portal.Connect(address, static_cast<uint16_t>(std::atoi(output.c_str() + output.find(marker) + marker.size())));
    // Connect does not mean connected: the tests begin once the proxy's instance is up, so that
    // their mails can start a session.
    ASSERT_TRUE(Platform::Eventually(
        [&] {
          CFrameworkLock lock;
          return portal.UpInstances(0) == std::vector<std::string>{"proxy"};
        },
        kWait));
    mail_.SetPortal(portal.GetHandle());
  }
  std::shared_ptr<IAsyncMailRequest> Send(const std::string& subject, TMailCompletion completion) {
    return mail_.SendMailAsync("me@example.org", "you@example.org", "cc@example.org", "", subject, true,
                               "<p>hello</p>", std::move(completion), true);
  }

  Platform::CTestTempFolder folder_;
  // The service and what it heard outlive the client's portal, whose links
  // may still report.
  CMailOutcomes outcomes_;
  CMail mail_;
  CPortalNode client_{"client"};
  // Declared last and so destroyed first, while the client, the service and the outcomes still
  // exist.
  CPeerProcess proxy_;
};

// Each answer of the proxy and what the caller learns from it.
TEST_F(MailTest, TheProxysAnswerDecidesTheOutcome) {
  const std::pair<const char*, const char*> cases[] = {
      {"ok", "ok: sent"},
      {"refused", "refused: failed \"550 mailbox unavailable\""},
      {"noresult", "noresult: failed \"The Result IE is missing from the response\""},
      {"garbage", "garbage: failed \"MailProxy message decode failed\""},
      {"silent", "silent: failed \"No result message received from AutoLoginServer\""},
  };
  for (const auto& [subject, expected] : cases) {
    SCOPED_TRACE(subject);
    // Outcomes pile up over the cases, so each one waits for one more than there were before it.
    const size_t before = outcomes_.Heard().size();
    std::shared_ptr<IAsyncMailRequest> request = Send(subject, outcomes_.Completion(subject));
    EXPECT_FALSE(request->SessionStartFailed());
    ASSERT_TRUE(outcomes_.WaitFor(before + 1));
    EXPECT_EQ(outcomes_.Heard().back(), expected);
    EXPECT_TRUE(request->IsFinished());
  }
  EXPECT_TRUE(proxy_.WaitForLine("mail 1 product 193 from=me@example.org to=you@example.org cc=cc@example.org bcc= "
                                 "subject=ok html=1 body=<p>hello</p>"))
      << proxy_.Output();
  // No wait is needed: the outcome is recorded and the request removed under one hold of the
  // framework lock, and Heard could only see the first after the second.
  EXPECT_EQ(mail_.GetOutstandingCount(), 0u);

  // The result interface of SendMail.
  IAsyncMailRequest* request = nullptr;
  ASSERT_TRUE(mail_.SendMail("me@example.org", "you@example.org", "", "", "ok", false, "hi", &outcomes_, 7, request));
  ASSERT_NE(request, nullptr);
  ASSERT_TRUE(mail_.SendMail("me@example.org", "you@example.org", "", "", "refused", false, "hi", &outcomes_, 8, request));
  // Five cases and these two mails make seven outcomes; the last two are compared, told apart by
  // their contexts 7 and 8.
  ASSERT_TRUE(outcomes_.WaitFor(std::size(cases) + 2));
  const std::vector<std::string> heard = outcomes_.Heard();
  EXPECT_EQ(std::vector<std::string>(heard.end() - 2, heard.end()),
            (std::vector<std::string>{"result 7: sent", "result 8: failed \"550 mailbox unavailable\""}));
  mail_.Stop(0);
}

// A pending mail cancelled: no completion, "Cancelled", the service idle
// again; a second cancel changes nothing. A mail held when the proxy goes
// fails with the link's reason; one held at the stop is cancelled after
// the stop's limit.
TEST_F(MailTest, CancelStopAndALostProxyEndPendingMails) {
  std::shared_ptr<IAsyncMailRequest> held = Send("hold", outcomes_.Completion("held"));
  // Once the proxy has printed the mail it is known to have arrived, and the checks below see a
  // request that is truly waiting for an answer.
  ASSERT_TRUE(proxy_.WaitForOutput("subject=hold", kWait));
  EXPECT_FALSE(held->IsFinished());
  EXPECT_EQ(mail_.GetOutstandingCount(), 1u);
  // The list gives up its reference here; `held` keeps the request alive for the checks that
  // follow.
  mail_.CancelMail(held.get());
  EXPECT_TRUE(held->IsFinished());
  EXPECT_FALSE(held->IsSuccess());
  EXPECT_EQ(held->GetDescription(), "Cancelled");
  held->Cancel();
  EXPECT_EQ(held->GetDescription(), "Cancelled");
  EXPECT_EQ(mail_.GetOutstandingCount(), 0u);
  mail_.Stop(0);  // nothing outstanding: at once

  std::shared_ptr<IAsyncMailRequest> stopped = Send("hold", outcomes_.Completion("stopped"));
  // The proxy never answers "hold", so the full 100 ms pass before the request is cancelled.
  mail_.Stop(100);
  EXPECT_EQ(stopped->GetDescription(), "Cancelled");
  EXPECT_EQ(mail_.GetOutstandingCount(), 0u);
  EXPECT_TRUE(outcomes_.Heard().empty()) << "a cancelled mail tells nobody";

  std::shared_ptr<IAsyncMailRequest> lost = Send("hold", outcomes_.Completion("lost"));
  // The proxy has it (its third "hold") before it goes.
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        const std::string output = proxy_.Output();
        size_t count = 0;
        // The output still contains the two earlier mails, so waiting for the text alone would
        // succeed at once; the matches are counted instead.
        for (size_t at = output.find("subject=hold"); at != std::string::npos; at = output.find("subject=hold", at + 1)) {
          ++count;
        }
        return count == 3;
      },
      kWait));
  proxy_.Stop();
  // One is enough: the two cancelled mails reported nothing, so this is the first outcome heard in
  // the test.
  ASSERT_TRUE(outcomes_.WaitFor(1));
  EXPECT_EQ(outcomes_.Heard(), std::vector<std::string>{"lost: failed \"MailProxy session failed: Connection closed\""});
}

// Without a portal that leads to the proxy a mail does not start.
TEST(MailWithoutProxyTest, AMailWithoutAPortalFailsAtOnce) {
  CMail mail;
  CMailOutcomes outcomes;
  for (const THandle portal : {THandle{0}, THandle{123456}}) {
    mail.SetPortal(portal);
    // A value that is not null, never followed, so that the null seen afterwards must have been
    // written by SendMail.
    IAsyncMailRequest* request = reinterpret_cast<IAsyncMailRequest*>(1);
    EXPECT_FALSE(mail.SendMail("a", "b", "", "", "s", false, "body", &outcomes, 1, request));
    EXPECT_EQ(request, nullptr) << "nothing to use after a failed send";
    std::shared_ptr<IAsyncMailRequest> quiet =
        mail.SendMailAsync("a", "b", "", "", "s", false, "body", outcomes.Completion("quiet"), false);
    std::shared_ptr<IAsyncMailRequest> told =
        mail.SendMailAsync("a", "b", "", "", "s", false, "body", outcomes.Completion("told"), true);
    EXPECT_TRUE(quiet->IsFinished());
    EXPECT_TRUE(quiet->SessionStartFailed());
    EXPECT_EQ(quiet->GetDescription(), "Unable to start session to MailProxy");
  }
  // One entry for each of the two portal handles, both from `told`: SendMail reports a failed
  // start by its return value, and `quiet` asked not to be notified.
  EXPECT_EQ(outcomes.Heard(), (std::vector<std::string>{"told: failed \"Unable to start session to MailProxy\"",
                                                        "told: failed \"Unable to start session to MailProxy\""}));
  EXPECT_EQ(mail.GetOutstandingCount(), 0u);
  // Requests that fail to start are never listed, so the service stayed idle throughout and the
  // stop has nothing to wait for.
  mail.Stop(0);
}

}  // namespace
}  // namespace Zorv::Ng::Mail::_Private
