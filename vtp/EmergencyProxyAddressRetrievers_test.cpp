/*
 * Runs the retrievers against hand-operated adaptors: a fake records each start and keeps the
 * callback, and the test decides when and how to answer. Settings written into a temporary
 * registry folder replace the built-in lists. Each scenario is then checked from three sides: what
 * Start answered, what reached the result log, and what was recorded in the statistics. The
 * statistics are one shared instance, so they have to be cleared between scenarios.
 */
#include "vtp/EmergencyProxyAddressRetrievers.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/Registry.h"
#include "platform/TestSupport.h"
#include "vtp/EmergencyRetrieverTestSupport.h"
#include "vtp/ProxyDocumentTestSupport.h"
#include "vtp/ProxyStatistics.h"

namespace Vtp::AddressRetriever {
namespace {

using Testing::CResultLog;
using Testing::WriteScrambledSetting;

// Lookups the test answers by hand; names in `refused` do not start.
class CFakeDns : public IOs_Dns {
 public:
  bool IOs_Dns_Start(uintptr_t context, uintptr_t& handle, const std::string& hostName,
                     IDnsResult* callback) override {
    // Recorded ahead of the refusal, so started lists every attempt and not just the lookups that
    // ran.
    started.push_back(hostName);
    if (refused.count(hostName)) return false;
    handle = ++lastHandle;
    running[handle] = {context, callback};
    return true;
  }
  void IOs_Dns_Cancel(uintptr_t handle) override {
    // Noting the handle lets a test tell a cancelled lookup from one that was answered.
    cancelled.push_back(handle);
    running.erase(handle);
  }
  // Answers the one running lookup.
  void Answer(const std::vector<std::string>* addresses) {
    // The retrievers run one lookup at a time; anything else ends the answer here and fails the
    // test.
    ASSERT_EQ(running.size(), 1u);
    // A copy, because the entry is erased before the callback is called.
    const auto [handle, lookup] = *running.begin();
    // Emptied before the callback, which may start the next lookup at once; clearing afterwards
    // would lose that one.
    running.clear();
    if (addresses != nullptr) {
      lookup.second->IDnsResultSuccess(handle, lookup.first, *addresses);
    } else {
      lookup.second->IDnsResultFailed(handle, lookup.first);
    }
  }

  std::set<std::string> refused;
  std::vector<std::string> started;
  std::vector<uintptr_t> cancelled;
  // The context and the callback by handle, so that an answer can return both.
  std::map<uintptr_t, std::pair<uintptr_t, IDnsResult*>> running;
  uintptr_t lastHandle = 0;
};

class CFakeWeb : public IOs_WebRequest {
 public:
  bool IOs_WebRequest_StartWebRequest(uintptr_t, IResult* callback, const std::string& url,
                                      uintptr_t& handle) override {
    started.push_back(url);
    if (refused.count(url)) return false;
    // Handles count from 1, since the web retrievers take 0 to mean that no download runs.
    handle = ++lastHandle;
    running[handle] = callback;
    return true;
  }
  void IOs_WebRequest_CancelWebRequest(uintptr_t handle) override {
    cancelled.push_back(handle);
    running.erase(handle);
  }
  // Answers the one running download. A null document becomes null data of size 0, while an empty
  // one gives a valid pointer of size 0; the retriever records the two differently.
  void Answer(bool success, int32_t status, const std::string* document) {
    ASSERT_EQ(running.size(), 1u);
    const auto [handle, callback] = *running.begin();
    // Cleared first for the same reason as in the fake DNS: the callback may start another
    // download.
    running.clear();
    callback->IOs_WebRequestResult(handle, 0, success, status,
                                   document ? reinterpret_cast<const uint8_t*>(document->data()) : nullptr,
                                   document ? static_cast<uint32_t>(document->size()) : 0, "");
  }

  std::set<std::string> refused;
  std::vector<std::string> started;
  std::vector<uintptr_t> cancelled;
  std::map<uintptr_t, IResult*> running;
  uintptr_t lastHandle = 0;
};

// "kind status address description" of each record.
std::vector<std::string> StatisticsTexts() {
  std::vector<std::string> texts;
  for (const RetrieverStatsRecord& r : CAddressRetrieverStatistics::GetInstance().Records().Records()) {
    // Status 1 is a success and 2 a failure. A record without a description ends after the
    // address, as in "Dns 1 c.zorv.test".
    texts.push_back(std::string(EmergencyProxyMethodName(r.kind)) + " " + std::to_string(r.status) + " " + r.Address +
                    (r.Description.empty() ? "" : " " + r.Description));
  }
  return texts;
}

// Gives each test its own registry folder and empty statistics, and a log that takes the place of
// connection control.
class RetrieverTest : public ::testing::Test {
 protected:
  RetrieverTest() {
    Zorv::Platform::SetRegistryFolder(folder_.Path());
    CAddressRetrieverStatistics::GetInstance().Clear();
  }
  ~RetrieverTest() override {
    // Cleared again at the end, so that tests outside this fixture do not find these records.
    CAddressRetrieverStatistics::GetInstance().Clear();
    Zorv::Platform::SetRegistryFolder("");
  }
  // Start's answer, with the address and service name it wrote.
  static std::string StartText(VtpEmergencyProxyAddressRetriever& retriever) {
    // The dashes would show up in the text if Start answered with an address but left one of the
    // outputs unwritten.
    std::string address = "-", service = "-";
    uint32_t extra = 0;
    const int32_t result = retriever.Start(address, service, extra);
    // The numbers are Start's answers: 0 an address, 1 searching, 2 nothing. The outputs are shown
    // for 0 only.
    return std::to_string(result) + (result == 0 ? " " + address + " " + service : "");
  }

  Zorv::Platform::CTestTempFolder folder_;
  CResultLog log_;
};

TEST_F(RetrieverTest, FixedHandsOutItsListThenStartsOver) {
  std::vector<std::string> addresses;
  for (unsigned i = 0; i < 4; ++i) addresses.push_back(Testing::AddressBytes(127, 0, 0, 10 + i));
  WriteScrambledSetting(kFixedAddressesValue, kHostKey, addresses);
  // One name more than there are addresses: "s4" is never used.
  WriteScrambledSetting(kFixedServiceNamesValue, kHostKey, {"s0", "s1", "s2", "s3", "s4"});
  VtpEmergencyProxyAddressRetrieverFixed fixed(&log_);
  // The fifth call finds the end and answers 2 once; the sixth is back at the first address.
  const std::vector<std::string> expected = {"0 127.0.0.10 s0", "0 127.0.0.11 s1", "0 127.0.0.12 s2",
                                             "0 127.0.0.13 s3", "2", "0 127.0.0.10 s0"};
  for (const std::string& answer : expected) EXPECT_EQ(StartText(fixed), answer);
  // Handing out a stored address is no lookup, so the fixed retriever records nothing.
  EXPECT_TRUE(StatisticsTexts().empty());

  // Names are taken round: entry i has name i mod count.
  WriteScrambledSetting(kFixedServiceNamesValue, kHostKey, {"a", "b"});
  // A new retriever is needed, as the names are read in the constructor.
  VtpEmergencyProxyAddressRetrieverFixed twoNames(&log_);
  for (const char* answer : {"0 127.0.0.10 a", "0 127.0.0.11 b", "0 127.0.0.12 a"}) EXPECT_EQ(StartText(twoNames), answer);

  Zorv::Ng::Dns::DnsTest::WriteSystemSetting(kSettingsKey, kFixedAddressesValue, "");
  VtpEmergencyProxyAddressRetrieverFixed empty(&log_);
  EXPECT_EQ(StartText(empty), "2");
  // The fixed retriever answers through Start alone and does not use the result interface.
  EXPECT_TRUE(log_.Results().empty());
}

// With no setting written, the values compiled in are used. A wrong key or damaged data would show
// in the first entry of each list.
TEST_F(RetrieverTest, TheBuiltInDataDescrambles) {
  VtpEmergencyProxyAddressRetrieverFixed fixed(&log_);
  EXPECT_EQ(StartText(fixed), "0 192.0.2.10 vtp-emergency-a");
  // Declared before the retriever and so destroyed after it: the lookup is still running at the
  // end of the test, and the retriever's destructor cancels it here.
  CFakeDns dns;
  VtpEmergencyProxyAddressRetrieverDns byDns(&log_, &dns);
  EXPECT_EQ(StartText(byDns), "1");
  EXPECT_EQ(dns.started, (std::vector<std::string>{"ep1.example.net"}));
  CFakeWeb web;
  VtpEmergencyProxyAddressRetrieverDropbox dropbox(&log_, &web);
  EXPECT_EQ(StartText(dropbox), "1");
  EXPECT_EQ(web.started, (std::vector<std::string>{"https://files.example.net/emergency-1.bin"}));
}

TEST_F(RetrieverTest, DnsTriesEachNameOnceAndDescramblesTheAddress) {
  // One name for each outcome: a does not start, b answers without an address, c gives one, and d
  // fails.
  WriteScrambledSetting(kDnsHostNamesValue, kHostKey, {"a.zorv.test", "b.zorv.test", "c.zorv.test", "d.zorv.test"});
  CFakeDns dns;
  dns.refused = {"a.zorv.test"};
  auto retriever = std::make_unique<VtpEmergencyProxyAddressRetrieverDns>(&log_, &dns);
  // The refusal of a is handled inside this call, which goes on to b.
  EXPECT_EQ(StartText(*retriever), "1");
  const std::vector<std::string> none;
  dns.Answer(&none);  // b: no addresses, so c is asked
  // The owner hears nothing of b's failure while other names remain.
  EXPECT_TRUE(log_.Results().empty());
  // The second address is plain and would descramble to something else; only the first may be
  // used.
  const std::vector<std::string> answer = {Testing::ScrambledDnsAddress(127, 0, 0, 9), "127.0.0.1"};
  dns.Answer(&answer);
  EXPECT_EQ(log_.Results(), (std::vector<std::string>{"success 127.0.0.9 "}));
  EXPECT_EQ(StartText(*retriever), "1");  // d, after a failed connect
  dns.Answer(nullptr);
  EXPECT_EQ(log_.Results(), (std::vector<std::string>{"success 127.0.0.9 ", "failed"}));
  // The names stay used up; unlike the fixed list, this one does not start over.
  EXPECT_EQ(StartText(*retriever), "2");
  EXPECT_EQ(dns.started, (std::vector<std::string>{"a.zorv.test", "b.zorv.test", "c.zorv.test", "d.zorv.test"}));
  EXPECT_EQ(StatisticsTexts(), (std::vector<std::string>{"Dns 2 a.zorv.test Unable to start the dns query",
                                                         "Dns 2 b.zorv.test no proper result received",
                                                         "Dns 1 c.zorv.test", "Dns 2 d.zorv.test the dns request failed"}));

  // A retriever deleted while its lookup runs cancels it.
  auto again = std::make_unique<VtpEmergencyProxyAddressRetrieverDns>(&log_, &dns);
  // Progress belongs to the object, so the new one begins with a again, is refused, and runs b.
  EXPECT_EQ(StartText(*again), "1");
  // Read before the reset, since cancelling removes the entry.
  const uintptr_t running = dns.running.begin()->first;
  again.reset();
  EXPECT_EQ(dns.cancelled, (std::vector<uintptr_t>{running}));
}

TEST_F(RetrieverTest, WebDocumentsGiveProxiesAndFurtherLinksInOrder) {
  WriteScrambledSetting(kGoogleDocsLinksValue, kGoogleDocsKey, {"https://u1", "https://u2"});
  CFakeWeb web;
  VtpEmergencyProxyAddressRetrieverGoogleDocs retriever(&log_, &web);
  EXPECT_EQ(StartText(retriever), "1");
  const std::string first = Testing::GoogleDocument(
      {{true, "127.0.0.5:svc"}, {false, "https://u3"}, {true, "127.0.0.6"}, {true, "127.0.0.7:"}});
  web.Answer(true, 200, &first);
  // Only the first proxy arrives through the result interface; the next two calls of Start fetch
  // the others without a download.
  EXPECT_EQ(log_.Results(), (std::vector<std::string>{"success 127.0.0.5 svc"}));
  EXPECT_EQ(StartText(retriever), "0 127.0.0.6 ");
  EXPECT_EQ(StartText(retriever), "0 127.0.0.7 ");
  // The stored proxies are used up, so u2 is downloaded. The link u3 came from the document and
  // waits behind it.
  EXPECT_EQ(StartText(retriever), "1");
  // A document that is missing still goes through the parser.
  const std::string missing = Testing::GoogleDocument({{true, "127.0.0.8:x"}});
  // The status is recorded as a failure, yet the proxy in the page is used and recorded as a
  // success of the same link.
  web.Answer(true, 404, &missing);
  EXPECT_EQ(StartText(retriever), "1");
  // The missing success flag is checked first, so neither the status 400 nor the null data gets a
  // record of its own.
  web.Answer(false, 400, nullptr);
  EXPECT_EQ(log_.Results(), (std::vector<std::string>{"success 127.0.0.5 svc", "success 127.0.0.8 x", "failed"}));
  EXPECT_EQ(web.started, (std::vector<std::string>{"https://u1", "https://u2", "https://u3"}));
  EXPECT_EQ(StatisticsTexts(), (std::vector<std::string>{
                                   "GoogleDocs 1 https://u1", "GoogleDocs 2 https://u2 Http resultcode is not OK (404)",
                                   "GoogleDocs 1 https://u2", "GoogleDocs 2 https://u3 Result of webrequest is not OK",
                                   "GoogleDocs 2 https://u3 No proxies could be parsed"}));
  // All links have been fetched and no proxy is stored.
  EXPECT_EQ(StartText(retriever), "2");
}

// Documents that link to themselves and on to ever new ones end: each link
// is fetched once, at most kMaxDocuments in all, and a link found in a
// document is followed only over https.
TEST_F(RetrieverTest, FoundLinksAreFollowedOnceOverHttpsUpToACap) {
  WriteScrambledSetting(kGoogleDocsLinksValue, kGoogleDocsKey, {"https://u0"});
  CFakeWeb web;
  VtpEmergencyProxyAddressRetrieverGoogleDocs retriever(&log_, &web);
  EXPECT_EQ(StartText(retriever), "1");
  // Of these four only the last is followed: u0 was fetched already, http and ftp are refused, and
  // the case of the scheme does not matter.
  const std::string first = Testing::GoogleDocument(
      {{false, "https://u0"}, {false, "http://u9"}, {false, "ftp://u9"}, {false, "HTTPS://u1"}});
  web.Answer(true, 200, &first);
  // Document i names itself and document i + 1, a chain without an end. The limit of 100 is there
  // only to stop this loop if the cap should fail.
  for (int i = 1; i < 100 && !web.running.empty(); ++i) {
    const std::string next = Testing::GoogleDocument(
        {{false, "HTTPS://u" + std::to_string(i)}, {false, "HTTPS://u" + std::to_string(i + 1)}});
    web.Answer(true, 200, &next);
  }
  ASSERT_EQ(web.started.size(), CWebRequestRetrieverBase::kMaxDocuments);
  EXPECT_EQ(web.started[1], "HTTPS://u1");
  // The first fetch is u0, so sixteen fetches end with u15; the link to u16 is dropped.
  EXPECT_EQ(web.started.back(), "HTTPS://u" + std::to_string(CWebRequestRetrieverBase::kMaxDocuments - 1));
  EXPECT_EQ(std::set<std::string>(web.started.begin(), web.started.end()).size(), web.started.size());
  // No document lists a proxy, so the owner gets a single failure at the very end and none for the
  // documents between.
  EXPECT_EQ(log_.Results(), (std::vector<std::string>{"failed"}));
}

TEST_F(RetrieverTest, UnusableDownloadsAreRecordedAndTheNextLinkTaken) {
  const std::string empty;
  const std::string noProxies = Testing::DropBoxDocument({{false, "https://more"}});
  struct Case {
    const char* name;
    bool success;
    int32_t status;
    const std::string* document;
    std::vector<std::string> statistics;
  };
  // The outcome checks are one chain, so each bad download leaves a single record for its first
  // fault, followed by the one for the parse that found nothing. A sound document without proxies
  // leaves only the latter.
  const Case cases[] = {
      {"not successful", false, 404, nullptr,
       {"Dropbox 2 https://d1 Result of webrequest is not OK", "Dropbox 2 https://d1 No proxies could be parsed"}},
      {"status below 200", true, 199, &noProxies,
       {"Dropbox 2 https://d1 Http resultcode is not OK (199)", "Dropbox 2 https://d1 No proxies could be parsed"}},
      {"no data", true, 200, nullptr,
       {"Dropbox 2 https://d1 Data pointer is NULL", "Dropbox 2 https://d1 No proxies could be parsed"}},
      {"no bytes", true, 200, &empty,
       {"Dropbox 2 https://d1 Datasize is 0", "Dropbox 2 https://d1 No proxies could be parsed"}},
      {"a document without proxies", true, 200, &noProxies, {"Dropbox 2 https://d1 No proxies could be parsed"}},
  };
  WriteScrambledSetting(kDropboxLinksValue, kDropboxKey, {"https://d0", "https://d1", "https://d2"});
  for (const Case& c : cases) {
    CAddressRetrieverStatistics::GetInstance().Clear();
    CFakeWeb web;
    // Start has to get past d0 by itself, so the answer below belongs to d1.
    web.refused = {"https://d0"};
    CResultLog log;
    auto retriever = std::make_unique<VtpEmergencyProxyAddressRetrieverDropbox>(&log, &web);
    EXPECT_EQ(StartText(*retriever), "1") << c.name;
    CAddressRetrieverStatistics::GetInstance().Clear();  // d0's refusal
    web.Answer(c.success, c.status, c.document);
    EXPECT_EQ(StatisticsTexts(), c.statistics) << c.name;
    // The link inside noProxies is queued behind d2, so d2 is next in every case.
    EXPECT_EQ(web.started.back(), "https://d2") << c.name;
    EXPECT_TRUE(log.Results().empty()) << c.name;
    // Deleted while d2 downloads: the download is cancelled.
    const uintptr_t running = web.running.begin()->first;
    retriever.reset();
    EXPECT_EQ(web.cancelled, (std::vector<uintptr_t>{running})) << c.name;
  }
}

TEST(SplitProxyTextTest, TheFirstColonSplits) {
  struct Case {
    const char* text;
    const char* address;
    const char* service;
  };
  // With ":svc" the address is empty: the split does not judge its parts.
  const Case cases[] = {{"127.0.0.5", "127.0.0.5", ""},
                        {"127.0.0.5:", "127.0.0.5", ""},
                        {"127.0.0.5:svc", "127.0.0.5", "svc"},
                        {"127.0.0.5:a:b", "127.0.0.5", "a:b"},
                        {":svc", "", "svc"}};
  for (const Case& c : cases) {
    EXPECT_EQ(SplitProxyText(c.text), (SProxyAddress{c.address, c.service})) << c.text;
  }
}

TEST(RetrieverFactoryTest, MakesEachKind) {
  CVtpEmergencyProxyAddressRetrieverFactory factory;
  CResultLog log;
  // Plain numbers instead of the constants, so the test also fixes the value of each kind. The
  // null adaptors do no harm, since nothing is started and the destructors check for them.
  EXPECT_TRUE(dynamic_cast<VtpEmergencyProxyAddressRetrieverFixed*>(factory.CreateRetriever(1, &log, nullptr, nullptr).get()));
  EXPECT_TRUE(dynamic_cast<VtpEmergencyProxyAddressRetrieverDns*>(factory.CreateRetriever(2, &log, nullptr, nullptr).get()));
  EXPECT_TRUE(dynamic_cast<VtpEmergencyProxyAddressRetrieverGoogleDocs*>(factory.CreateRetriever(3, &log, nullptr, nullptr).get()));
  EXPECT_TRUE(dynamic_cast<VtpEmergencyProxyAddressRetrieverDropbox*>(factory.CreateRetriever(4, &log, nullptr, nullptr).get()));
  EXPECT_FALSE(factory.CreateRetriever(0, &log, nullptr, nullptr));
  EXPECT_FALSE(factory.CreateRetriever(5, &log, nullptr, nullptr));
}

}  // namespace
}  // namespace Vtp::AddressRetriever
