/*
 * Drives worker requests against servers the tests start themselves and compares the report of
 * each as one text. CRequester turns the callbacks into such texts and notes breaches of the
 * contract. Fetch starts a request, waits for its report and then for the trace line of the
 * request's destructor, so a case ends only when its request is gone. The tests cover bodies and
 * statuses, failures with their codes, a cancel while the answer is awaited, and the memory an
 * oversized answer takes.
 */
#include "net/web/WebRequestWorker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "framework/lock/FrameworkLock.h"
#include "net/web/WebTestPeers.h"
#include "platform/TestSupport.h"
#include "platform/Thread.h"

namespace WebRequest {
namespace {

using namespace Zorv::Ng::Web::Testing;
using Zorv::Ng::Web::SWebSettings;
using Zorv::Platform::CTestTempFolder;
using Zorv::Platform::Eventually;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Bounds the wait for a report and the wait for the release; a report ends its wait as soon as it
// arrives.
constexpr auto kReportLimit = std::chrono::seconds(30);
constexpr const char* kAgent = "Mozilla/5.0 (zorv test)";

// Records the report as "Success:<status>:<body>" or
// "Failed:<code>:<reason>" and checks that it came once, under the
// framework lock, with the requester's handle and context.
class CRequester final : public IWebRequest {
 public:
  void IWebRequestSuccess(_Private::CWebRequest* request, void* context, uint32_t status, const char* body,
                          uint32_t length) override {
    // The body is copied by its length during the call, as the buffer goes away with the request;
    // zero bytes inside it are kept.
    Add(request, context, "Success:" + std::to_string(status) + ":" + std::string(body, length));
  }
  void IWebRequestFailed(_Private::CWebRequest* request, void* context, const std::string& reason,
                         uint32_t code) override {
    Add(request, context, "Failed:" + std::to_string(code) + ":" + reason);
  }

  _Private::CWebRequest* handle = nullptr;

  bool WaitForReport() {
    std::unique_lock lock(mutex_);
    // The predicate also covers a report that came before the wait began, which would otherwise be
    // missed.
    return changed_.wait_for(lock, kReportLimit, [this] { return !reports_.empty(); });
  }
  std::vector<std::string> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::string Faults() {
    std::lock_guard lock(mutex_);
    return faults_;
  }

 private:
  void Add(_Private::CWebRequest* request, void* context, const std::string& report) {
    std::lock_guard lock(mutex_);
    // Breaches are gathered as text and compared by Fetch on the test's own thread. The report is
    // recorded even after a breach, so the waiting test still wakes up.
    if (!Zorv::Ng::FrameworkLock().IsHeldByCurrentThread()) faults_ += "without the lock\n";
    if (Zorv::Platform::CurrentThreadName() != "WebRequest") faults_ += "on another thread\n";
    if (request != handle || context != this) faults_ += "wrong handle or context\n";
    // Looked at before the push, so the first report finds the list empty and only a later one
    // counts.
    if (!reports_.empty()) faults_ += "a second report\n";
    reports_.push_back(report);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> reports_;
  std::string faults_;
};

bool StartRequest(CRequester& requester, const std::string& url) {
  // The worker needs this lock to report, so no report can come before Start has returned. The
  // requester is also its own context, which lets Add compare the context with this.
  Zorv::Ng::CFrameworkLock lock;
  return Start(&requester, &requester, requester.handle, kAgent, url);
}

// The worker releases the request as its last step.
bool Released(_Private::CWebRequest* handle) {
  // The address is only printed, never followed, since the request may be gone already. The text
  // matches the end of the line that the destructor traces.
  const std::string line = Zorv::Platform::Format("~CWebRequest (%p)", static_cast<void*>(handle));
  return Eventually([&] { return CTraceCapture::Contains(line); }, kReportLimit);
}

// Runs one request to its report and the end of its worker.
std::string Fetch(const std::string& url) {
  // Capturing has to begin before the request does, or the destructor's line could be missed.
  CTraceCapture trace;
  CRequester requester;
  EXPECT_TRUE(StartRequest(requester, url));
  EXPECT_TRUE(requester.WaitForReport()) << url;
  // Waiting for the destructor before the lists are read also gives a wrong second report the time
  // to show up.
  EXPECT_TRUE(Released(requester.handle));
  EXPECT_EQ(requester.Faults(), "");
  const auto reports = requester.Reports();
  // An empty text stands for a missing report and equals no expected one, as those begin with
  // Success or Failed.
  return reports.empty() ? std::string() : reports.front();
}

TEST(WebRequestWorkerTest, HandsOverTheWholeBodyWithItsStatus) {
  CTestTempFolder folder;
  CAnswerServer server;
  ASSERT_TRUE(server.Start(folder.Path())) << server.Output();
  CNginx nginx;
  ASSERT_TRUE(nginx.Start(folder / "nginx"));
  ASSERT_TRUE(nginx.Put("chunked/page.txt", "line one\r\nline two"));
  const SWebTestCertificates& made = TestCertificates();
  ASSERT_EQ(made.error, "");
  const std::string& address = made.address;
  const Zorv::TestPeers::STestCertificates& certs = made.certs;
  ASSERT_TRUE(Zorv::Platform::CreateFolders(folder / "tls"));
  // The last argument leaves the length out, so this body is complete only by the end of the
  // connection.
  ASSERT_TRUE(CTlsFileServer::Put(folder / "tls", "page.txt", "over TLS", false));
  CTlsFileServer tls;
  ASSERT_TRUE(tls.Start(folder / "tls", address, certs.serverCert, certs.serverKey));
  SWebSettings settings;
  // Without the test authority's certificate the TLS case would fail its verification.
  settings.caFile = certs.caCert;
  CWebSettingsScope scope(settings);

  struct Case {
    const char* name;
    std::string url, report;
  };
  // The carriage return has to come back unchanged, since the worker hands over bytes and not
  // lines. 299 is the highest status that OnAnswer accepts.
  const Case cases[] = {
      {"chunked", nginx.Url("/chunked/page.txt"), "Success:200:line one\r\nline two"},
      {"over TLS without a length", tls.Url("/page.txt"), "Success:200:over TLS"},
      {"the caller's agent text", server.Url("/agent"), std::string("Success:200:") + kAgent},
      {"empty", server.Url("/bytes/0"), "Success:200:"},
      {"299", server.Url("/status/299"), "Success:299:"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fetch(c.url), c.report) << c.name;
}

TEST(WebRequestWorkerTest, FailuresCarryTheStatusOr400) {
  CTestTempFolder folder;
  CAnswerServer server;
  ASSERT_TRUE(server.Start(folder.Path())) << server.Output();
  const SWebTestCertificates& made = TestCertificates();
  ASSERT_EQ(made.error, "");
  const std::string& address = made.address;
  const Zorv::TestPeers::STestCertificates& certs = made.certs;
  ASSERT_TRUE(CTlsFileServer::Put(folder.Path(), "page.txt", "unseen"));
  CTlsFileServer untrusted;
  ASSERT_TRUE(untrusted.Start(folder.Path(), address, certs.untrustedCert, certs.untrustedKey));
  SWebSettings settings;
  settings.caFile = certs.caCert;
  CWebSettingsScope scope(settings);
  // Nothing listens at a free port of this address, so a connection to it is refused.
  const std::string nobody = PickLoopbackAddress();

  struct Case {
    const char* name;
    std::string url, report;
  };
  // 300 and 199 lie just outside the accepted range and come back as their own code, while the
  // failures without such a status carry 400. The short body has already passed OnAnswer, so this
  // case also shows that bytes collected so far are not handed over as a success.
  const Case cases[] = {
      {"404", server.Url("/status/404"), "Failed:404:Http result is not ok (result: 404)"},
      {"300", server.Url("/status/300"), "Failed:300:Http result is not ok (result: 300)"},
      {"199", server.Url("/status/199"), "Failed:199:Http result is not ok (result: 199)"},
      {"refused", "http://" + nobody + ":" + std::to_string(FreeTcpPort(nobody)) + "/", "Failed:400:12029"},
      {"short body", server.Url("/short/10/5"), "Failed:400:12030"},
      {"untrusted certificate", untrusted.Url("/page.txt"), "Failed:400:12045"},
      {"not a url", "no url", "Failed:400:Url could not be parsed"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fetch(c.url), c.report) << c.name;
}

TEST(WebRequestWorkerTest, ACancelBeforeTheAnswerReportsNothing) {
  CTestTempFolder folder;
  CAnswerServer server;
  ASSERT_TRUE(server.Start(folder.Path())) << server.Output();
  CTraceCapture trace;
  CRequester requester;
  ASSERT_TRUE(StartRequest(requester, server.Url("/hang")));
  // Once the server has seen the request, the cancel is sure to meet a transfer that is waiting
  // for its answer.
  ASSERT_TRUE(server.WaitFor("GET /hang"));
  {
    Zorv::Ng::CFrameworkLock lock;
    Cancel(requester.handle);
  }
  EXPECT_TRUE(server.WaitFor("closed /hang"));
  // After its deletion the request can report nothing, so the empty list checked next is final.
  EXPECT_TRUE(Released(requester.handle));
  EXPECT_THAT(requester.Reports(), IsEmpty());
}

// The resident size's peak since `ResetPeakResidentSize`, and the size now.
int64_t StatusKilobytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // rfind at position 0 is a prefix test. From "VmRSS:   5120 kB" the name and the colon are cut
    // off; stoll skips the blanks and stops at the unit, giving 5120.
    if (line.rfind(name + ":", 0) == 0) return std::stoll(line.substr(name.size() + 1));
  }
  return -1;
}

bool ResetPeakResidentSize() {
  // On Linux, writing 5 here sets the peak resident size back to the current one. The flush makes
  // a refused write show in the stream's state before it is read.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

// An answer longer than the limit is refused whether its length is
// announced or not, and the process never holds more than about the limit
// for it (the answers are 64 times the limit).
TEST(WebRequestWorkerTest, AnAnswerPastTheLimitIsRefusedWithoutGrowing) {
  constexpr size_t kLimit = 1 << 20;
  constexpr size_t kHuge = 64 * kLimit;
  CTestTempFolder folder;
  CAnswerServer server;
  ASSERT_TRUE(server.Start(folder.Path())) << server.Output();
  CNginx nginx;
  ASSERT_TRUE(nginx.Start(folder / "nginx"));
  // A body of exactly the limit has to pass, as only a larger one is refused.
  ASSERT_TRUE(nginx.Put("fits.bin", Pattern(kLimit)));
  ASSERT_TRUE(nginx.Put("huge.bin", ""));
  std::filesystem::resize_file(nginx.Www() + "/huge.bin", kHuge);  // sparse: nothing to write
  SWebSettings settings;
  settings.maxBodyBytes = kLimit;
  CWebSettingsScope scope(settings);

  // Compared whole, printed in part: a body of megabytes makes no message.
  const std::string fits = Fetch(nginx.Url("/fits.bin"));
  EXPECT_TRUE(fits == "Success:200:" + Pattern(kLimit)) << fits.substr(0, 80);
  const std::string refused = "Failed:400:The answer is larger than the limit of " + std::to_string(kLimit) + " bytes";
  struct Case {
    const char* name;
    std::string url;
  };
  // The announced length is refused in OnAnswer before any body is kept. The chunked answer has no
  // length and is stopped in OnBody by the first block that would pass the limit. Both give the
  // same text.
  const Case cases[] = {
      {"announced", nginx.Url("/huge.bin")},
      {"chunked", server.Url("/stream/" + std::to_string(kHuge))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The peak is set back before the current size is read, so memory used by an earlier fetch
    // does not count as growth.
    ASSERT_TRUE(ResetPeakResidentSize());
    const int64_t before = StatusKilobytes("VmRSS");
    const std::string report = Fetch(c.url);
    EXPECT_TRUE(report == refused) << report.substr(0, 80);
    // Both values are in kilobytes, so the factor turns the growth into bytes, the unit of kLimit.
    const int64_t growth = (StatusKilobytes("VmHWM") - before) * 1024;
    // Room for the buffer's last doubling and the sanitizers' shadow of it
    // (ThreadSanitizer's comes to about five times the limit); far below
    // the 64 times the limit that holding the answer would take.
    EXPECT_LT(growth, static_cast<int64_t>(12 * kLimit)) << growth;
  }
}

}  // namespace
}  // namespace WebRequest
