#include "net/web/WebTransfer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/web/WebTestPeers.h"

namespace Zorv::Ng::Web {
namespace {

class CCollectingSink final : public ITransferSink {
 public:
  bool OnAnswer(uint32_t answered, int64_t) override {
    status = answered;
    return true;
  }
  bool OnBody(const char* data, size_t size) override {
    body.append(data, size);
    return true;
  }
  uint32_t status = 0;
  std::string body;
};

TEST(WebTransferTest, APostSendsItsBody) {
  Platform::CTestTempFolder folder;
  Testing::CAnswerServer server;
  ASSERT_TRUE(server.Start(folder.Path())) << server.Output();
  SWebSettings settings;
  settings.proxy.mode = SWebProxy::EMode::Direct;
  const std::string body = "line 1\r\nline 2 \xC3\xA9";
  CWebTransfer transfer;
  CCollectingSink sink;
  const std::atomic<bool> cancelled{false};
  const STransferResult result = transfer.Post(server.Url("/echo"), "agent", settings, body, sink, cancelled);
  EXPECT_EQ(result.outcome, STransferResult::EOutcome::Complete) << result.errorText;
  EXPECT_EQ(sink.status, 200u);
  EXPECT_EQ(sink.body, body);
  EXPECT_TRUE(server.WaitFor("POST /echo"));
}

TEST(WebTransferTest, UrlPasswordsAreMaskedForTheTrace) {
  struct Case {
    const char* url;
    const char* masked;
  };
  const Case cases[] = {
      {"http://user:pw@host/x?a=b", "http://user:***@host/x?a=b"},
      {"https://user:p@ss:w/rd@host:8080/", "https://user:***@host:8080/"},
      {"http://user@host/", "http://user@host/"},
      {"http://host:80/mail@x", "http://host:***@x"},  // too much masked is harmless
      {"http://host/?q=a:b@c", "http://host/?q=a:b@c"},
      {"user:pw@host", "user:***@host"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskUrlPassword(c.url), c.masked) << c.url;
}

// A transfer asked to stop before it starts: it runs no request.
void RunCancelledTransfer() {
  SWebSettings settings;
  settings.proxy.mode = SWebProxy::EMode::Direct;
  CWebTransfer transfer;
  CCollectingSink sink;
  const std::atomic<bool> cancelled{true};
  transfer.Run("http://127.0.0.1:9/", "agent", settings, sink, cancelled);
}

// Built before every global without a priority, so destroyed after them
// all: a transfer run then stands for one that a pool thread (which is
// never joined) starts or ends while the process ends.
struct SAfterTheGlobals {
  ~SAfterTheGlobals() {
    if (runTransfer) RunCancelledTransfer();
  }
  bool runTransfer = false;
};
SAfterTheGlobals gAfterTheGlobals __attribute__((init_priority(101)));

TEST(WebTransferDeathTest, ATransferWhileTheProcessEndsTouchesNothingGone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RunCancelledTransfer();
        gAfterTheGlobals.runTransfer = true;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Zorv::Ng::Web
