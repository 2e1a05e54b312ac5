/*
 * Runs COs_WebRequest against a TLS file server on a loopback address whose files are complete
 * HTTP answers, headers included. The first test checks what a callback receives for a body, an
 * error status and a refused connection. The second puts the emergency retrievers on top of the
 * same object and follows their stored links from document to document. Results arrive on worker
 * threads, so the tests poll for them and must not hold the framework lock while they wait.
 */
#include "vtp/OsWebRequest.h"

#include <gtest/gtest.h>

#include "framework/lock/FrameworkLock.h"
#include "net/web/WebTestPeers.h"
#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "vtp/EmergencyProxyAddressRetrievers.h"
#include "vtp/EmergencyRetrieverTestSupport.h"
#include "vtp/ProxyDocumentTestSupport.h"
#include "vtp/ProxyStatistics.h"

namespace VtpImplementations {
namespace {

using namespace Zorv;
using Ng::Web::Testing::CTlsFileServer;
using Platform::CTestTempFolder;
using Vtp::AddressRetriever::Testing::SDocumentItem;

// Writes the whole answer s_server sends for `name`.
bool PutAnswer(const std::string& folder, const std::string& name, const std::string& head, const std::string& body) {
  // The head comes without its final line break and may hold further header lines. "HTTP/1.0 404
  // Not Found" with the body "gone" gives that line, then "Content-Length: 4", an empty line and
  // the body.
  return Ng::Web::Testing::WriteTestFile(folder + "/" + name,
                                         head + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// One callback's arguments. hasData records whether the data pointer was non-null, which data
// alone cannot tell, as it is empty both for a null pointer and for an empty body.
struct SResult {
  uintptr_t handle, context;
  bool success;
  int32_t status;
  bool hasData;
  std::string data;
};

// Stores results on the worker's thread for the test's thread to collect, with mutex_ between the
// two.
class CRecorder : public Vtp::IOs_WebRequest::IResult {
 public:
  void IOs_WebRequestResult(uintptr_t handle, uintptr_t context, bool success, int32_t status, const uint8_t* data,
                            uint32_t size, const std::string&) override {
    std::lock_guard lock(mutex_);
    results_.push_back({handle, context, success, status, data != nullptr,
                        data ? std::string(reinterpret_cast<const char*>(data), size) : ""});
  }
  // Gives the first result, or nullopt if none came in time. The mutex is taken anew for each
  // poll, so the callback can get in between two of them.
  std::optional<SResult> Wait() {
    if (!Platform::Eventually([&] {
          std::lock_guard lock(mutex_);
          return !results_.empty();
        })) {
      return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    return results_.front();
  }

 private:
  std::mutex mutex_;
  std::vector<SResult> results_;
};

// Documents over HTTPS from a loopback server whose certificate the web
// settings trust.
class OsWebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::SetRegistryFolder(folder_.Path());
    const Ng::Web::Testing::SWebTestCertificates& made = Ng::Web::Testing::TestCertificates();
    ASSERT_EQ(made.error, "");
    ASSERT_TRUE(Platform::CreateFolders(folder_ / "www"));
    settings_.caFile = made.certs.caCert;
    // The CA file has to be in settings_ before the scope is built from it, and the scope must be
    // in place before a request is made.
    scope_.emplace(settings_);
    ASSERT_TRUE(Put("missing.bin", "HTTP/1.0 404 Not Found", "gone"));
    ASSERT_TRUE(server_.Start(folder_ / "www", made.address, made.certs.serverCert, made.certs.serverKey));
  }
  void TearDown() override { Platform::SetRegistryFolder(""); }

  bool Put(const std::string& name, const std::string& head, const std::string& body) {
    return PutAnswer(folder_ / "www", name, head, body);
  }
  std::string Url(const std::string& name) { return server_.Url("/" + name); }

  CTestTempFolder folder_;
  Ng::Web::SWebSettings settings_;
  std::optional<Ng::Web::Testing::CWebSettingsScope> scope_;
  CTlsFileServer server_;
  // Declared last and so destroyed first: its destructor cancels what still runs while the server
  // and the settings exist.
  COs_WebRequest web_;
};

TEST_F(OsWebRequestTest, ResultsCarryTheBodyOrTheStatus) {
  // The length is given because the bytes start with a zero; without it the string would end there
  // and be empty.
  const std::string binary("\0\x01\xff\n\r\n", 6);
  ASSERT_TRUE(Put("doc.bin", "HTTP/1.0 200 OK", binary));
  struct Case {
    const char* name;
    std::string url;
    bool success;
    int32_t status;
    bool hasData;
    std::string data;
  };
  const Case cases[] = {
      {"a binary document", Url("doc.bin"), true, 200, true, binary},
      {"a missing document", Url("missing.bin"), false, 404, false, ""},
      {"nobody listening", "https://" + TestPeers::PickLoopbackAddress() + ":1/x", false, 400, false, ""},
  };
  for (const Case& c : cases) {
    CRecorder recorder;
    uintptr_t handle = 0;
    // The case's own address serves as a context that differs from case to case, so a mixed-up or
    // lost context shows.
    const uintptr_t context = reinterpret_cast<uintptr_t>(&c);
    ASSERT_TRUE(web_.IOs_WebRequest_StartWebRequest(context, &recorder, c.url, handle)) << c.name;
    const std::optional<SResult> result = recorder.Wait();
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->handle, handle) << c.name;
    EXPECT_EQ(result->context, context) << c.name;
    EXPECT_EQ(result->success, c.success) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name;
    EXPECT_EQ(result->hasData, c.hasData) << c.name;
    EXPECT_EQ(result->data, c.data) << c.name;
  }
}

TEST_F(OsWebRequestTest, TheWebRetrieversFollowTheirLinksInOrder) {
  using namespace Vtp::AddressRetriever;
  ASSERT_TRUE(Put("d1.bin", "HTTP/1.0 200 OK",
                  Testing::DropBoxDocument({{true, "127.0.0.41:svc"}, {false, Url("d2.bin")}})));
  ASSERT_TRUE(Put("d2.bin", "HTTP/1.0 200 OK", Testing::DropBoxDocument({{true, "127.0.0.42"}})));
  ASSERT_TRUE(Put("g.html", "HTTP/1.0 200 OK\r\nContent-Type: text/html",
                  Testing::GoogleDocument({{true, "127.0.0.43:web"}})));
  Testing::WriteScrambledSetting(kDropboxLinksValue, kDropboxKey, {Url("missing.bin"), Url("d1.bin")});
  Testing::WriteScrambledSetting(kGoogleDocsLinksValue, kGoogleDocsKey, {Url("g.html")});
  struct Case {
    int32_t kind;
    std::vector<std::string> results;
    // Of the statistics' records, in order (empty for a success).
    std::vector<std::string> descriptions;
  };
  // A missing document (404) fails the download and yields no proxies.
  const Case cases[] = {
      {kEmergencyDropbox,
       {"success 127.0.0.41 svc", "success 127.0.0.42 "},
       {"Result of webrequest is not OK", "No proxies could be parsed", "", ""}},
      {kEmergencyGoogleDocs, {"success 127.0.0.43 web"}, {""}},
  };
  for (const Case& c : cases) {
    // The statistics are shared by the whole process, so records of an earlier case would
    // otherwise be counted in this one.
    Vtp::CAddressRetrieverStatistics::GetInstance().Clear();
    Testing::CResultLog log;
    std::unique_ptr<VtpEmergencyProxyAddressRetriever> retriever;
    std::string address, service;
    uint32_t extra = 0;
    {
      Ng::CFrameworkLock lock;
      retriever = CVtpEmergencyProxyAddressRetrieverFactory().CreateRetriever(c.kind, &log, nullptr, &web_);
    }
    // After each proxy found (whose connect fails) the retriever is asked again.
    for (size_t found = 0; found < c.results.size(); ++found) {
      {
        // Held for the Start call only. The web results come in under this lock, so keeping it
        // during the wait below would block them until the time-out.
        Ng::CFrameworkLock lock;
        ASSERT_EQ(retriever->Start(address, service, extra), VtpEmergencyProxyAddressRetriever::kSearching);
      }
      ASSERT_TRUE(Platform::Eventually([&] { return log.Count() == found + 1; })) << EmergencyProxyMethodName(c.kind);
    }
    EXPECT_EQ(log.Results(), c.results);
    // With all links used up, a further Start finds nothing. The lock stays until the end of this
    // round and so covers the retriever's destruction as well.
    Ng::CFrameworkLock lock;
    EXPECT_EQ(retriever->Start(address, service, extra), VtpEmergencyProxyAddressRetriever::kNothing);
    retriever.reset();
    std::vector<std::string> descriptions;
    for (const Vtp::RetrieverStatsRecord& record : Vtp::CAddressRetrieverStatistics::GetInstance().Records().Records()) {
      descriptions.push_back(record.Description);
    }
    EXPECT_EQ(descriptions, c.descriptions) << EmergencyProxyMethodName(c.kind);
  }
  Vtp::CAddressRetrieverStatistics::GetInstance().Clear();
}

}  // namespace
}  // namespace VtpImplementations
