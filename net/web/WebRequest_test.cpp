/*
 * Runs text, size and file requests against servers and proxies that the tests start themselves,
 * and compares the complete list of reports. CRecorder writes each callback as a text and collects
 * breaches of the contract. Fetch starts a request, waits for its final report and then until no
 * session is left, so that a late report is noticed and no request runs on into the next case. Web
 * settings and the proxy environment are held by scope objects, which have to live as long as the
 * requests they are meant for.
 */
#include "net/web/WebRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "framework/lock/FrameworkLock.h"
#include "net/web/WebTestPeers.h"
#include "platform/LastError.h"
#include "platform/TestSupport.h"
#include "platform/Thread.h"

namespace Zorv {
namespace {

using Ng::Web::SWebProxy;
using Ng::Web::SWebSettings;
using namespace Ng::Web::Testing;
using Platform::CTestTempFolder;
using Platform::Eventually;
using Session = CWebRequest::CWebRequestSession;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Bounds the wait for a final report and the wait for the sessions to go; a final report ends its
// wait at once.
constexpr auto kReportLimit = std::chrono::seconds(30);

// Records every report as one text ("Line:first", "Size:10",
// "Progress:5/10", "File:<path>:10", "Failed:<reason>", "Done") and checks
// what every report must hold: the framework lock, the requester's data and
// session, nothing after the final report.
class CRecorder final : public IWebRequestText, public IWebRequestSize, public IWebRequestFile {
 public:
  // This one override serves all three interfaces, since each brings its own IWebRequest base with
  // the same method. A failure is final for every kind of request.
  void IWebRequest_Failed(void* data, Session* session, const std::string& reason) override {
    Add(data, session, "Failed:" + reason, true);
  }
  void IWebRequestText_Line(void* data, Session* session, const std::string& line) override {
    Add(data, session, "Line:" + line, false);
  }
  void IWebRequestText_Done(void* data, Session* session) override { Add(data, session, "Done", true); }
  void IWebRequestSize_Size(void* data, Session* session, uint32_t size) override {
    Add(data, session, "Size:" + std::to_string(size), true);
  }
  void IWebRequestFile_Done(void* data, Session* session, const std::string& path, uint32_t bytes) override {
    Add(data, session, "File:" + path + ":" + std::to_string(bytes), true);
  }
  void IWebRequestFile_Progress(void* data, Session* session, uint32_t soFar, uint32_t total) override {
    Add(data, session, "Progress:" + std::to_string(soFar) + "/" + std::to_string(total), false);
  }

  // Called with each report, under the framework lock like the report.
  std::function<void(const std::string&)> onReport;
  // Filled in by the Request call and never cleared, so Add can still compare a report that comes
  // too late.
  Session* session = nullptr;

  bool WaitForFinal() {
    std::unique_lock lock(mutex_);
    // Lines and progress do not end the wait; only a report marked final raises the count.
    return changed_.wait_for(lock, kReportLimit, [this] { return finals_ > 0; });
  }
  std::vector<std::string> Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // Empty when every report was sound.
  std::string Faults() {
    std::lock_guard lock(mutex_);
    return faults_;
  }

 private:
  void Add(void* data, Session* from, const std::string& report, bool final) {
    // The hook runs before the mutex is taken, so it may call back into this recorder, and before
    // the report is recorded, so a report whose hook cancels the request still gets into the list.
    // It has to be set before the request starts, because the worker reads it without the mutex.
    if (onReport) onReport(report);
    std::lock_guard lock(mutex_);
    if (!Ng::FrameworkLock().IsHeldByCurrentThread()) faults_ += "without the lock: " + report + "\n";
    // userData has to come back as the very address that StartRequest passed in.
    if (data != this) faults_ += "wrong requester data: " + report + "\n";
    if (Platform::CurrentThreadName() != "Zorv.WebRequestSession") faults_ += "on another thread: " + report + "\n";
    if (from != session) faults_ += "wrong session: " + report + "\n";
    // Tested before the count goes up: the final report itself is fine, while anything after it, a
    // second final one included, is a fault.
    if (finals_ > 0) faults_ += "after the final report: " + report + "\n";
    reports_.push_back(report);
    if (final) ++finals_;
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> reports_;
  std::string faults_;
  int finals_ = 0;
};

enum class EKind { Text, Size, File };

bool AllSessionsGone() {
  // The count covers the whole process, so this waits for every request and not just the caller's.
  // A test that left a request running would hold up the next one here.
  return Eventually([] { return CWebRequest::GetInstance().GetWebRequestSessionCount() == 0; }, kReportLimit);
}

bool StartRequest(CRecorder& recorder, EKind kind, const std::string& url, const std::string& folder = {},
                  const std::string& name = {}) {
  CWebRequest& web = CWebRequest::GetInstance();
  // The session is handed out before the worker starts: the recorder sees
  // it set from the first report on.
  Ng::CFrameworkLock lock;
  switch (kind) {
    // The first &recorder converts to the interface of the kind and may point inside the object,
    // while the second becomes a void pointer to the whole recorder. Add relies on the second when
    // it compares the data with this.
    case EKind::Text: return web.RequestText(url.c_str(), &recorder, &recorder, recorder.session);
    case EKind::Size: return web.RequestSize(url.c_str(), &recorder, &recorder, recorder.session);
    case EKind::File: return web.RequestFile(url.c_str(), &recorder, &recorder, recorder.session, folder, name);
  }
  return false;
}

// Runs one request to its final report and the end of its worker.
std::vector<std::string> Fetch(EKind kind, const std::string& url, const std::string& folder = {},
                               const std::string& name = {}) {
  // The worker calls into this local object, so the function must not return while the request's
  // session exists.
  CRecorder recorder;
  EXPECT_TRUE(StartRequest(recorder, kind, url, folder, name));
  EXPECT_TRUE(recorder.WaitForFinal()) << url;
  EXPECT_TRUE(AllSessionsGone());
  EXPECT_EQ(recorder.Faults(), "");
  return recorder.Reports();
}

std::string ReadOrEmpty(const std::string& path) {
  std::string contents;
  // The result is not looked at: a failed read shows up as contents that differ from the expected
  // ones.
  Platform::ReadWholeFile(path, contents);
  return contents;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  // The iterator gives names in no fixed order, so callers compare exact lists only where at most
  // one name is expected. Temporary files are listed too, which is how a leftover one is found.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The text holds the line ends that matter: a carriage return before a line feed, an empty line,
// and a last line without a line feed.
const std::string kLines = "first\r\nsecond\n\nlast";
// The carriage return stays, the empty line gets a report of its own, and "last" is reported
// although no line feed ends it.
const std::vector<std::string> kLineReports = {"Line:first\r", "Line:second", "Line:", "Line:last", "Done"};
constexpr size_t kFileBytes = 250000;  // two full blocks and a short one

// Every kind of request over every way to its server: plain and TLS,
// directly and through the user's proxy (found in the environment).
TEST(WebRequestTest, TextSizeAndFileOverHttpAndHttpsDirectAndThroughTheProxy) {
  CTestTempFolder folder;
  CNginx nginx;
  ASSERT_TRUE(nginx.Start(folder / "nginx")) << folder.Path();
  ASSERT_TRUE(nginx.Put("chunked/lines.txt", kLines));
  ASSERT_TRUE(nginx.Put("data.bin", Pattern(kFileBytes)));

  const SWebTestCertificates& made = TestCertificates();
  ASSERT_EQ(made.error, "");
  const std::string& tlsAddress = made.address;
  const TestPeers::STestCertificates& certs = made.certs;
  ASSERT_TRUE(Platform::CreateFolders(folder / "tls"));
  // No length for the text: a text request needs none.
  ASSERT_TRUE(CTlsFileServer::Put(folder / "tls", "lines.txt", kLines, false));
  ASSERT_TRUE(CTlsFileServer::Put(folder / "tls", "data.bin", Pattern(kFileBytes)));
  // A page asked for over TLS must not continue in the clear.
  ASSERT_TRUE(Platform::WriteFileAtomically(
      folder / "tls/down.txt", "HTTP/1.0 302 Found\r\nLocation: " + nginx.Url("/chunked/lines.txt") + "\r\n\r\n"));
  CTlsFileServer tls;
  ASSERT_TRUE(tls.Start(folder / "tls", tlsAddress, certs.serverCert, certs.serverKey));

  CTinyproxy proxy;
  ASSERT_TRUE(Platform::CreateFolders(folder / "proxy"));
  ASSERT_TRUE(proxy.Start(folder / "proxy")) << proxy.Output();

  SWebSettings settings;
  // The TLS routes verify only because the test authority is named here.
  settings.caFile = certs.caCert;
  CWebSettingsScope scope(settings);

  struct Route {
    const char* name;
    std::string text, data;
    bool viaProxy;
  };
  const Route routes[] = {
      {"http", nginx.Url("/chunked/lines.txt"), nginx.Url("/data.bin"), false},
      {"https", tls.Url("/lines.txt"), tls.Url("/data.bin"), false},
      {"http through the proxy", nginx.Url("/chunked/lines.txt"), nginx.Url("/data.bin"), true},
      {"https through the proxy", tls.Url("/lines.txt"), tls.Url("/data.bin"), true},
  };
  ASSERT_TRUE(Platform::CreateFolders(folder / "downloads"));
  const std::string target = folder / "downloads/data.bin";
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    // Stays empty on a direct route. On the others it lives until the end of this pass, so the
    // proxy is in the environment for all three requests of the route and not for those of the
    // next.
    std::optional<CProxyEnvironment> environment;
    if (route.viaProxy) environment.emplace(proxy.Url());

    EXPECT_EQ(Fetch(EKind::Text, route.text), kLineReports);
    // A size and a file request need an announced length, which is why they ask for data.bin and
    // not for the text.
    EXPECT_THAT(Fetch(EKind::Size, route.data), ElementsAre("Size:" + std::to_string(kFileBytes)));
    // Progress comes after each full block of 102400 bytes and once more at the end: 250000 bytes
    // are two blocks, 204800 bytes, and a rest of 45200.
    EXPECT_THAT(Fetch(EKind::File, route.data, folder / "downloads", "data.bin"),
                ElementsAre("Progress:102400/250000", "Progress:204800/250000", "Progress:250000/250000",
                            "File:" + target + ":250000"));
    // Compared inside EXPECT_TRUE, so a mismatch does not print the whole contents.
    EXPECT_TRUE(ReadOrEmpty(target) == Pattern(kFileBytes));
    // The target alone may be left: the temporary file has to be gone after the rename.
    EXPECT_EQ(Entries(folder / "downloads"), std::vector<std::string>{"data.bin"});
    // With the file removed, the next route cannot pass on what this one downloaded.
    Platform::DeleteFile(target);
  }
  const std::string proxied = proxy.Output();
  // A proxy gets a plain request as a GET with the full URL and a TLS one as a CONNECT to the
  // host. Finding both in its output shows that the proxied routes did not quietly go direct.
  EXPECT_THAT(proxied, HasSubstr("GET " + nginx.Url("/data.bin")));
  EXPECT_THAT(proxied, HasSubstr("CONNECT " + tlsAddress));
  // The redirect leads to a page that the plain route has just read without trouble, so only the
  // change from TLS to plain HTTP can make this fail.
  const auto downgraded = Fetch(EKind::Text, tls.Url("/down.txt"));
  // The first element is read next, so a list of another length has to end the test here.
  ASSERT_EQ(downgraded.size(), 1u);
  EXPECT_THAT(downgraded[0], HasSubstr("Failed:Protocol \"http\" not supported"));
  // The chunked answer really had no length.
  EXPECT_THAT(Fetch(EKind::Size, nginx.Url("/chunked/lines.txt")),
              ElementsAre("Failed:Unable to get the length of the requested data (error: 12150)"));
}

TEST(WebRequestTest, StatusesAndBrokenExchangesGiveTheirResults) {
  CTestTempFolder folder;
  CAnswerServer server;
  ASSERT_TRUE(server.Start(folder.Path())) << server.Output();
  const std::string nobody = PickLoopbackAddress();
  // A free port on an address without a listener, so the connection is refused.
  const std::string refused = "http://" + nobody + ":" + std::to_string(FreeTcpPort(nobody));
  struct Case {
    const char* name;
    EKind kind;
    std::string url;
    std::vector<std::string> reports;
  };
  const std::string noLength = "Failed:Unable to get the length of the requested data (error: 12150)";
  // 199, 299 and 300 stand at the edges of the accepted range. The redirect has to give the size
  // of the answer it leads to, 7. The 299 answer shows that a length of 0 counts as a length,
  // while a missing one fails both the size and the file request.
  const Case cases[] = {
      {"199", EKind::Text, server.Url("/status/199"), {"Failed:Http result is not ok (result: 199)"}},
      {"200", EKind::Text, server.Url("/status/200"), {"Done"}},
      {"a redirect is followed", EKind::Size, server.Url("/redirect/7"), {"Size:7"}},
      {"299", EKind::Size, server.Url("/status/299"), {"Size:0"}},
      {"300", EKind::Size, server.Url("/status/300"), {"Failed:Http result is not ok (result: 300)"}},
      {"404", EKind::File, server.Url("/status/404"), {"Failed:Http result is not ok (result: 404)"}},
      {"no length, size", EKind::Size, server.Url("/nolength/10"), {noLength}},
      {"no length, file", EKind::File, server.Url("/nolength/10"), {noLength}},
      {"not a url", EKind::Text, "no url at all", {"Failed:Url could not be parsed"}},
      {"not http", EKind::Size, "ftp://" + PickLoopbackAddress() + "/x", {"Failed:Url could not be parsed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Folder and name are passed for every kind, but StartRequest uses them for a file request
    // only.
    EXPECT_EQ(Fetch(c.kind, c.url, folder.Path(), "file.bin"), c.reports);
    // Matters most for the file cases, whose target must not appear when the request fails.
    EXPECT_FALSE(Platform::FileExists(folder / "file.bin"));
  }
  // A refused connection fails with the transport's own description.
  const auto reports = Fetch(EKind::Text, refused);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0], HasSubstr("Failed:Failed to connect"));
}

TEST(WebRequestTest, FileDownloadsAreWholeOrLeaveNothing) {
  CTestTempFolder folder;
  CAnswerServer server;
  ASSERT_TRUE(server.Start(folder.Path())) << server.Output();
  const std::string downloads = folder / "downloads";
  ASSERT_TRUE(Platform::CreateFolders(downloads));
  const std::string target = downloads + "/file.bin";
  struct Case {
    const char* name;
    std::string url, folder, fileName;
    std::vector<std::string> reports;
    std::vector<std::string> left;  // the folder's entries afterwards
  };
  // Progress is reported for each full block and once more at the end. A body of exactly 102400
  // bytes therefore gives the same report twice, 3 bytes give one, and an empty body gives only
  // the closing 0/0. In "../escape" the first dot and the slash each become an underscore, which
  // leaves "_._escape" with no step to the parent folder. The short body reports its 5 bytes as
  // progress before it fails, and its temporary file has to be gone.
  const Case cases[] = {
      {"empty body",
       server.Url("/bytes/0"),
       downloads,
       "file.bin",
       {"Progress:0/0", "File:" + target + ":0"},
       {"file.bin"}},
      {"one whole block",
       server.Url("/bytes/102400"),
       downloads,
       "file.bin",
       {"Progress:102400/102400", "Progress:102400/102400", "File:" + target + ":102400"},
       {"file.bin"}},
      {"short body",
       server.Url("/short/10/5"),
       downloads,
       "file.bin",
       {"Progress:5/10", "Failed:Only 5 of 10 bytes where read"},
       {}},
      {"a name from outside stays in its folder",
       server.Url("/bytes/3"),
       downloads,
       "../escape",
       {"Progress:3/3", "File:" + downloads + "/_._escape:3"},
       {"_._escape"}},
      {"a missing folder",
       server.Url("/bytes/3"),
       downloads + "/missing",
       "file.bin",
       {"Failed:File could not be created (OsError: " + std::to_string(Platform::kErrorPathNotFound) + ")"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Fetch(EKind::File, c.url, c.folder, c.fileName), c.reports);
    // Checks downloads even where the case names another folder, so a file put there by mistake
    // would be seen.
    EXPECT_EQ(Entries(downloads), c.left);
    // Emptied after each case, so that the entries found belong to that case alone.
    std::filesystem::remove_all(downloads);
    Platform::CreateFolders(downloads);
  }
  // The downloads folder is one of the two entries; a file that got out of it would be a third.
  EXPECT_EQ(Entries(folder.Path()).size(), 2u) << "nothing written beside the downloads folder";
}

TEST(WebRequestTest, ALineLongerThanTheLimitFailsTheRequest) {
  CTestTempFolder folder;
  CAnswerServer server;
  ASSERT_TRUE(server.Start(folder.Path())) << server.Output();
  SWebSettings settings;
  settings.maxLineBytes = 8;
  CWebSettingsScope scope(settings);
  // The 1000 bytes go far past the limit of 8. The single report shows that no part of the
  // overlong line is handed out before the failure.
  EXPECT_THAT(Fetch(EKind::Text, server.Url("/bytes/1000")), ElementsAre("Failed:A line is longer than 8 bytes"));
}

// A cancel stops the line reports at the next line, and a request cancelled
// before its answer reports nothing; both release their sessions and leave
// no file behind.
TEST(WebRequestTest, ACancelledRequestReportsNothingMore) {
  CTestTempFolder folder;
  CAnswerServer server;
  ASSERT_TRUE(server.Start(folder.Path())) << server.Output();

  CRecorder reading;
  // Runs on the worker's thread inside a report, where the framework lock is already held as
  // Cancel requires. The session is therefore cancelled from within its own callback and has to
  // outlive it.
  reading.onReport = [&](const std::string&) { CWebRequest::GetInstance().Cancel(reading.session); };
  ASSERT_TRUE(StartRequest(reading, EKind::Text, server.Url("/hold")));
  // The closed connection shows that the cancel ended the transfer itself and did not just silence
  // the reports.
  EXPECT_TRUE(server.WaitFor("closed /hold"));
  EXPECT_TRUE(AllSessionsGone());
  // The first line was already being reported when the cancel came, so it stays in the list;
  // neither another line nor Done may follow.
  EXPECT_EQ(reading.Reports(), std::vector<std::string>{"Line:first"});

  ASSERT_TRUE(Platform::CreateFolders(folder / "downloads"));
  for (EKind kind : {EKind::Text, EKind::Size, EKind::File}) {
    CRecorder waiting;
    ASSERT_TRUE(StartRequest(waiting, kind, server.Url("/hang"), folder / "downloads", "file.bin"));
    // Waiting for the request to reach the server makes sure that the cancel meets a transfer in
    // progress.
    ASSERT_TRUE(server.WaitFor("GET /hang"));
    {
      // Unlike the hook above, this thread is in no callback, so it has to take the lock itself.
      Ng::CFrameworkLock lock;
      CWebRequest::GetInstance().Cancel(waiting.session);
    }
    // Waits for the worker to finish before the list is read and before the recorder goes out of
    // scope at the end of the pass.
    EXPECT_TRUE(AllSessionsGone());
    EXPECT_THAT(waiting.Reports(), IsEmpty());
  }
  EXPECT_THAT(Entries(folder / "downloads"), IsEmpty());
}

TEST(WebRequestTest, AServerThatCannotBeVerifiedFails) {
  CTestTempFolder folder;
  const SWebTestCertificates& made = TestCertificates();
  ASSERT_EQ(made.error, "");
  const std::string& address = made.address;
  const TestPeers::STestCertificates& certs = made.certs;
  // The page exists and is served, so that only the certificate can make the requests fail.
  ASSERT_TRUE(CTlsFileServer::Put(folder.Path(), "lines.txt", kLines));
  SWebSettings settings;
  settings.caFile = certs.caCert;
  CWebSettingsScope scope(settings);
  struct Case {
    const char* name;
    std::string cert, key;
  };
  // The same address and page are used for all three, and the authority in the settings stays the
  // same, so the cases differ only in the certificate and its key.
  const Case cases[] = {
      {"untrusted authority", certs.untrustedCert, certs.untrustedKey},
      {"other host", certs.otherHostCert, certs.otherHostKey},
      {"expired", certs.expiredCert, certs.expiredKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTlsFileServer tls;
    ASSERT_TRUE(tls.Start(folder.Path(), address, c.cert, c.key));
    const auto reports = Fetch(EKind::Text, tls.Url("/lines.txt"));
    // Exactly one report means that no line of the page was handed out before the failure.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_THAT(reports[0], HasSubstr("Failed:"));
  }
}

// The user's proxy as proxy detection hands it over, with credentials.
class CFixedProxy final : public Ng::Web::IWebProxyProvider {
 public:
  explicit CFixedProxy(SWebProxy proxy) : proxy_(std::move(proxy)) {}
  // The URL plays no part: each request gets the same proxy and credentials.
  SWebProxy ProxyForUrl(const std::string&) override { return proxy_; }

 private:
  SWebProxy proxy_;
};

TEST(WebRequestTest, PasswordsNeverReachTheTrace) {
  CTestTempFolder folder;
  CAnswerServer server;
  ASSERT_TRUE(server.Start(folder.Path())) << server.Output();
  CTinyproxy proxy;
  ASSERT_TRUE(proxy.Start(folder.Path(), "proxyuser", "proxysecret")) << proxy.Output();
  CTraceCapture trace;

  // The passwords of both proxies and the one in the URL contain the same word, so a single search
  // of the trace at the end covers them all.
  CFixedProxy rightPassword({SWebProxy::EMode::Proxy, proxy.Url(), "proxyuser", "proxysecret"});
  CFixedProxy wrongPassword({SWebProxy::EMode::Proxy, proxy.Url(), "proxyuser", "proxysecret-not"});
  SWebSettings settings;
  std::string url = server.Url("/bytes/3");
  // find gives the start of "://" and 3 steps over it, so the user part lands right before the
  // host.
  url.insert(url.find("://") + 3, "someone:urlsecret@");
  // The settings hold only a pointer, so the provider has to live longer than the scope that uses
  // it; both are declared before the settings.
  settings.proxyProvider = &rightPassword;
  {
    CWebSettingsScope scope(settings);
    EXPECT_EQ(Fetch(EKind::Size, url), std::vector<std::string>{"Size:3"});
  }
  settings.proxyProvider = &wrongPassword;
  {
    // The first scope has ended by now, and this one puts the settings with the changed provider
    // into force.
    CWebSettingsScope scope(settings);
    // The proxy's refusal is the answer (its status is the proxy's choice).
    EXPECT_THAT(Fetch(EKind::Size, url), ElementsAre(HasSubstr("Failed:Http result is not ok (result: 40")));
  }
  // Shows that the URL was traced at all, with its password masked. Without this check the search
  // below would also pass on a trace that never mentioned the request.
  EXPECT_TRUE(CTraceCapture::Contains("someone:***@"));
  for (const std::string& line : CTraceCapture::Lines()) {
    EXPECT_THAT(line, ::testing::Not(HasSubstr("secret")));
  }
}

}  // namespace
}  // namespace Zorv
