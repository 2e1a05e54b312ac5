/*
 * Tests the web configuration at two levels: single lines put through the parser, and whole
 * fetches from a local server process. For a fetch, the test writes an answer file, points the
 * environment's base address at it and starts the configuration, whose outcome arrives as reports
 * in a recording listener. Fetches end on their own time, so the tests poll for reports or for an
 * empty request list before they check values. Where several fetches must overlap, the test holds
 * the framework lock while it starts them, which keeps them from ending early.
 */
#include "engine/webconfig/WebConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>

#include "framework/lock/FrameworkLock.h"
#include "net/web/WebTestPeers.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"

namespace {

using Zorv::Ng::CFrameworkLock;
using Zorv::Ng::Web::Testing::CTraceCapture;
using Zorv::Ng::Web::Testing::CWebSettingsScope;
using Zorv::Ng::Web::Testing::TestCertificates;
using Zorv::Platform::CTestTempFolder;
using Zorv::Platform::Eventually;
using Zorv::TestPeers::CPeerProcess;
using Zorv::TestPeers::FindProgram;
using Zorv::TestPeers::PickLoopbackAddress;
using Lines = std::vector<std::string>;

// Feeds the lines in order into one fresh record, so a setting that no line names still has its
// default and repeated keys act on the same record.
CWebConfigValues Parse(const Lines& lines) {
  CWebConfigValues values;
  for (const std::string& line : lines) CWebConfig::ParseLine(line, values);
  return values;
}

// An empty list gives an empty text, which is what the cases for lines that add nothing expect.
std::string Join(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ",") + text;
  return joined;
}

TEST(WebConfigParser, KeysValuesAndTheirEdgeCases) {
  using V = CWebConfigValues;
  // One row of the table: the lines go through Parse, read turns the one setting of interest into
  // text, and that text must equal expected. Reading everything as text lets flags, numbers and
  // lists share a single table.
  struct Case {
    const char* name;
    Lines lines;
    std::function<std::string(const V&)> read;
    std::string expected;
  };
  // Takes a pointer to a member and returns a reader for it, so a row names just the field it
  // looks at. A flag reads as 1 or 0.
  const auto flag = [](bool V::*field) { return [field](const V& v) { return std::string(v.*field ? "1" : "0"); }; };
  const auto number = [](int32_t V::*field) { return [field](const V& v) { return std::to_string(v.*field); }; };
  const auto geo = [](int32_t country) {
    return [country](const V& v) { return Join(v.geoAccessNumbers.Get(country)); };
  };
  // Each country is followed by a semicolon, so a list holding country 0 reads as "0;" and can't
  // be mistaken for an empty list, and a country entered twice shows up twice.
  const auto countries = [](const V& v) {
    std::string keys;
    for (size_t i = 0; i < v.vtpCountries.GetCount(); ++i) keys += std::to_string(v.vtpCountries.GetAt(i)) + ";";
    return keys;
  };
  const Case cases[] = {
      {"a key in lower case", {"forcevtp=TRUE"}, flag(&V::forceVtp), "1"},
      {"a value in lower case is false", {"FORCEVTP=true"}, flag(&V::forceVtp), "0"},
      {"a value after a blank is false", {"FORCEVTP= TRUE"}, flag(&V::forceVtp), "0"},
      {"an empty value is false", {"FORCEVTP="}, flag(&V::forceVtp), "0"},
      {"YES, 1 and ON are true", {"SHOWONLINECONTACTS=YES"}, flag(&V::showOnlineContacts), "1"},
      {"ON", {"CHANGEBANNERONCALL=ON"}, flag(&V::changeBannerOnCall), "1"},
      {"a default true flag set false", {"SHOWBUYBUTTON=NO"}, flag(&V::showBuyButton), "0"},
      {"letters read as 0", {"WEBCONFIGINTERVAL=abc"}, number(&V::webConfigIntervalMs), "0"},
      {"a negative number", {"HEARTBEATINTERVAL=-5"}, number(&V::heartbeatIntervalMs), "-5"},
      {"blanks, digits and a letter", {"LOWBALANCEMESSAGECENTS=  40x"}, number(&V::lowBalanceMessageCents), "40"},
      {"clamped to 32 bits", {"VERIFICATIONTIMEOUT=99999999999"}, number(&V::verificationTimeoutMs), "2147483647"},
      {"a key inside a line counts not", {"X-FORCEVTP=TRUE"}, flag(&V::forceVtp), "0"},
      {"an unknown key changes nothing", {"UNKNOWN=5", "no key at all"}, number(&V::webConfigIntervalMs), "43200000"},
      {"two access numbers, one plus each",
       {"GEOACCESSNUMBER=276,111", "GEOACCESSNUMBER=276,+222"},
       geo(276),
       "+111,+222"},
      {"country 0 adds nothing", {"GEOACCESSNUMBER=0,333"}, geo(0), ""},
      {"nothing after the comma adds nothing", {"GEOACCESSNUMBER=276,"}, geo(276), ""},
      {"no comma adds nothing", {"GEOACCESSNUMBER=276"}, geo(276), ""},
      {"split at the first comma", {"GEOACCESSNUMBER=56,1,2"}, geo(56), "+1,2"},
      {"digits and a letter add no country", {"VTPCOUNTRY=56a"}, countries, ""},
      {"an empty value is country 0", {"VTPCOUNTRY="}, countries, "0;"},
      {"a country twice", {"VTPCOUNTRY=56", "VTPCOUNTRY=56"}, countries, "56;56;"},
      {"languages lower-cased, sorted, unique",
       {"VERIFICATIONLANGUAGE=EN", "VERIFICATIONLANGUAGE=de", "VERIFICATIONLANGUAGE=en"},
       [](const V& v) { return Join(v.verificationLanguages); },
       "de,en"},
      {"default language given even empty",
       {"DEFAULTVERIFICATIONLANGUAGE="},
       [](const V& v) {
         // The prefix tells a key that came with an empty value from a key that never came; the
         // text is empty in both cases.
         return std::string(v.defaultVerificationLanguageGiven ? "given:" : "absent:") + v.defaultVerificationLanguage;
       },
       "given:"},
      {"tell-a-friend line breaks",
       {"TELLAFRIENDTEXT=one<br>two<BR/>"},
       [](const V& v) { return std::string(v.tellAFriendGiven ? "given:" : "absent:") + v.tellAFriendText; },
       "given:one\r\ntwo\r\n"},
      {"tell-a-friend empty",
       {"TELLAFRIENDTEXT="},
       [](const V& v) { return std::string(v.tellAFriendGiven ? "given:" : "absent:") + v.tellAFriendText; },
       "absent:"},
      {"values are not trimmed",
       {"NEWSLETTEREMAIL= news@x.test "},
       [](const V& v) { return v.newsletterEmail; },
       " news@x.test "},
      {"upload password with its letter case inverted",
       {"ftpuploadpassword=AbC12xY"},
       [](const V& v) { return v.uploadPassword; },
       "aBc12Xy"},
  };
  // Each row parses into its own record, so rows can't affect one another. The row's name is
  // printed when it fails, as the values alone would not tell which row it was.
  for (const Case& c : cases) EXPECT_EQ(c.read(Parse(c.lines)), c.expected) << c.name;
}

TEST(WebConfigParser, RecordsCompareByTheirContents) {
  const CWebConfigValues a = Parse({"GEOACCESSNUMBER=276,1", "GEOACCESSNUMBER=56,2", "VTPCOUNTRY=56", "VTPCOUNTRY=40"});
  const CWebConfigValues reordered =
      Parse({"GEOACCESSNUMBER=56,2", "GEOACCESSNUMBER=276,1", "VTPCOUNTRY=40", "VTPCOUNTRY=56"});
  // The same access numbers and countries in another order still make an equal record, so an
  // answer that merely lists them differently is no change.
  EXPECT_TRUE(a.Equals(reordered));
  // The number of entries is the same here and one access number differs, so this fails if the
  // comparison stops at the counts.
  EXPECT_TRUE(a.Differs(Parse({"GEOACCESSNUMBER=276,1", "GEOACCESSNUMBER=56,3", "VTPCOUNTRY=56", "VTPCOUNTRY=40"})));
  EXPECT_TRUE(a.Differs(Parse({"GEOACCESSNUMBER=276,1", "GEOACCESSNUMBER=56,2", "VTPCOUNTRY=56"})));
  EXPECT_TRUE(a.Differs(CWebConfigValues()));
  CWebConfigValues copy;
  copy.Assign(a);
  EXPECT_TRUE(copy.Equals(a));
  // The copy must bring the access number table along with its contents, not just compare equal.
  EXPECT_EQ(Join(copy.geoAccessNumbers.Get(276)), "+1");
  // The password takes part in the comparison, so a new password alone makes the records differ.
  EXPECT_TRUE(CWebConfigValues().Differs(Parse({"ftpuploadpassword=x"})));
}

// ---------------------------------------------------------------------------
// Fetches from a local web server, over TLS with the test authority's
// certificate as a deployment's client site is reached.

class CRecordingListener final : public IWebConfig {
 public:
  void IWebConfigLoaded() override { Add("loaded"); }
  void IWebConfigChanged() override { Add("changed"); }
  void IWebConfigFailed() override { Add("failed"); }
  // Returns a copy made under the mutex, because a report may be added while the test thread is
  // polling.
  Lines Reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  // Waits until `count` reports have come.
  bool WaitFor(size_t count) {
    // Returns as soon as the count is reached; the minute is just the upper limit. More reports
    // than asked for also satisfy it, so tests compare the whole list afterwards to catch a
    // surplus one.
    return Eventually([&] { return Reports().size() >= count; }, std::chrono::seconds(60));
  }

 private:
  void Add(const char* report) {
    std::lock_guard lock(mutex_);
    reports_.push_back(report);
  }
  std::mutex mutex_;
  Lines reports_;
};

class CEnvironment final : public IWebConfigEnvironment {
 public:
  std::string GetClientBaseUrl() override { return baseUrl; }
  // An empty version counts as not available, and the request address is then expected to have no
  // PV part.
  bool GetProductVersionText(std::string& text) override {
    text = version;
    return !version.empty();
  }
  bool IsLoggedOn() override { return loggedOn; }
  std::string GetConnectionTypeText() override { return "UDP"; }

  std::string baseUrl, version;
  bool loggedOn = false;
};

// Runs the Python test server as a child process and hands it a folder of answer files. Start must
// succeed before Put and Base are of use, since it sets both the folder and the address they build
// on.
class CConfigServer {
 public:
  bool Start(const std::string& folder, const std::string& address, const std::string& cert = {},
             const std::string& key = {}) {
    answers_ = folder + "/answers";
    if (!Zorv::Platform::CreateFolders(answers_)) return false;
    std::vector<std::string> argv = {FindProgram("/usr/bin/python3"), "-u",
                                     std::string(ZORV_SOURCE_DIR) + "/engine/webconfig/testdata/webconfig_server.py", address,
                                     answers_};
    // The certificate and key are passed as two further arguments only when given; without them
    // the address built below begins with http instead of https.
    if (!cert.empty()) argv.insert(argv.end(), {cert, key});
    if (!process_.Start(argv, folder) || !process_.WaitForOutput("port ")) return false;
    const std::string output = process_.Output();
    // The server picks its port and prints it. "port " is five characters long, so for an output
    // of "port 8123" the number is read from offset 5, and stoi stops at the first character after
    // the digits.
    url_ = (cert.empty() ? "http://" : "https://") + address + ":" +
           std::to_string(std::stoi(output.substr(output.find("port ") + 5)));
    return true;
  }
  // The answer of <url>/<name>/config.aspx.
  bool Put(const std::string& name, const std::string& body) {
    // The name ties the file to the address: Put("a", ...) writes a.txt in the answers folder, and
    // a client given Base("a") requests /a/config.aspx.
    return Zorv::Platform::WriteFileAtomically(answers_ + "/" + name + ".txt", body);
  }
  std::string Base(const std::string& name) const { return url_ + "/" + name; }
  // Waits for a line of the server's output, where each test looks for the request as the server
  // received it, path and query included.
  bool WaitForRequest(const std::string& line) { return process_.WaitForLine(line); }
  std::string Output() const { return process_.Output(); }

 private:
  CPeerProcess process_;
  std::string answers_, url_;
};

class WebConfigFetch : public ::testing::Test {
 protected:
  // The trust settings are in place before the configuration can start a fetch. A failed assertion
  // here skips the test body, but TearDown still runs, so Exit can come without a preceding Init.
  void SetUp() override {
    const auto& made = TestCertificates();
    ASSERT_EQ(made.error, "");
    Zorv::Ng::Web::SWebSettings settings;
    settings.caFile = made.certs.caCert;
    trust.emplace(settings);
    ASSERT_TRUE(server.Start(folder.Path(), made.address, made.certs.serverCert, made.certs.serverKey))
        << server.Output();
    config.Init(&listener, &environment);
  }
  void TearDown() override { config.Exit(); }

  // Every fetch has ended (and reported).
  static bool WaitIdle() {
    // The count is read under the framework lock, which is released between polls so that running
    // fetches can finish. Calling this with the lock already held would keep them from ending.
    return Eventually(
        [] {
          CFrameworkLock lock;
          return Vtp::CWebRequestVtpWrapper::GetInstance().Count() == 0;
        },
        std::chrono::seconds(60));
  }

  // Tests call this twice in a row with different answers, so they count on each fetch having its
  // own address by the time config.Start returns.
  bool Start(const std::string& answer, const std::string& user = "anna") {
    environment.baseUrl = server.Base(answer);
    return config.Start(user);
  }

  // Members are destroyed in reverse order: the configuration goes first, before the listener and
  // environment it was given pointers to, and the trust settings go last.
  std::optional<CWebSettingsScope> trust;
  CTestTempFolder folder;
  CConfigServer server;
  CRecordingListener listener;
  CEnvironment environment;
  CWebConfig config;
};

TEST_F(WebConfigFetch, LoadedChangedAndFailedAreEachReportedOnce) {
  // Answers a and b hold the same values and differ just in their line ends, CR LF against LF.
  // Answer c sets a single other key, so adopting it must return the rest to their defaults.
  ASSERT_TRUE(server.Put("a", "FORCEVTP=YES\r\nGEOACCESSNUMBER=276,111\r\nftpuploadpassword=Secret77\r\n"));
  ASSERT_TRUE(server.Put("b", "FORCEVTP=YES\nGEOACCESSNUMBER=276,111\nftpuploadpassword=Secret77\n"));
  ASSERT_TRUE(server.Put("c", "HEARTBEATINTERVAL=30000\n"));
  CTraceCapture trace;

  // The first result after a Start is loaded.
  ASSERT_TRUE(Start("a"));
  ASSERT_TRUE(listener.WaitFor(1));
  EXPECT_TRUE(config.IsVtpForced());  // CR LF line ends read as LF
  std::string number;
  EXPECT_TRUE(config.GetGeoAccessNumber(276, number));
  EXPECT_EQ(number, "+111");
  EXPECT_FALSE(config.GetGeoAccessNumber(56, number));

  // Two fetches of one Start in flight together, both with the values in
  // force: loaded for the first to end, nothing for the second.
  {
    CFrameworkLock lock;  // neither can end before both have started
    ASSERT_TRUE(Start("a"));
    ASSERT_TRUE(Start("b"));
  }
  // The lock is released by now, so both fetches can end; waiting for idle rather than for a
  // report count also gives a wrong extra report time to show.
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(listener.Reports(), (Lines{"loaded", "loaded"}));

  // Two with different values: loaded, then changed for the other.
  {
    CFrameworkLock lock;
    // Either fetch may end first. If b does, it matches the values in force and c then changes
    // them; if c does, b changes them back. Both orders give loaded, then changed.
    ASSERT_TRUE(Start("b"));
    ASSERT_TRUE(Start("c"));
  }
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(listener.Reports(), (Lines{"loaded", "loaded", "loaded", "changed"}));

  // A 500 answer fails once and leaves the values in force; so does a
  // missing page; the next fetch goes on.
  const CWebConfigValues before = config.GetValues();
  ASSERT_TRUE(Start("status500"));
  ASSERT_TRUE(Start("missing"));
  ASSERT_TRUE(WaitIdle());
  // Compared with a snapshot and not with fixed values, because the step before may have left
  // either b or c in force.
  EXPECT_TRUE(config.GetValues().Equals(before));
  // Brings the configuration to a known state, whichever answer was adopted last, so that the
  // checks on single values below can be exact.
  ASSERT_TRUE(Start("c"));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(listener.Reports(), (Lines{"loaded", "loaded", "loaded", "changed", "failed", "failed", "loaded"}));
  // A key that the adopted answer leaves out is back at its default.
  EXPECT_EQ(config.GetHeartbeatInterval(), 30000);
  EXPECT_FALSE(config.IsVtpForced());
  EXPECT_TRUE(config.IsGeoAccessNumberListEmpty());

  // The password arrives with its letter case inverted, so both spellings are searched for:
  // Secret77 as sent and sECRET77 as stored. Neither may appear in any traced line.
  for (const std::string& line : CTraceCapture::Lines()) {
    EXPECT_EQ(line.find("Secret77"), std::string::npos) << line;
    EXPECT_EQ(line.find("sECRET77"), std::string::npos) << line;
  }
}

TEST_F(WebConfigFetch, TheAddressCarriesTheUserVersionAndConnectionTypeEncoded) {
  ASSERT_TRUE(server.Put("a", "SHOWCREDITS=NO\n"));
  environment.version = "0.01 build 001";
  // The user name has a two-byte UTF-8 letter as well as & and =, which would split the query if
  // sent raw. Encoded, they become %C3%B6, %26 and %3D, and the blanks in the version become %20.
  ASSERT_TRUE(Start("a", "j\xC3\xB6rg&x=1"));
  ASSERT_TRUE(listener.WaitFor(1));
  EXPECT_TRUE(server.WaitForRequest("GET /a/config.aspx?PUN=j%C3%B6rg%26x%3D1&PV=0.01%20build%20001"))
      << server.Output();
  // Now the opposite case: logged on, the address gains CM, and with no version it loses PV. The
  // first request had PV and no CM.
  environment.loggedOn = true;
  environment.version.clear();
  ASSERT_TRUE(Start("a", "anna"));
  ASSERT_TRUE(listener.WaitFor(2));
  EXPECT_TRUE(server.WaitForRequest("GET /a/config.aspx?PUN=anna&CM=UDP")) << server.Output();
  // Credits are shown by default, so false proves that the answer was really adopted.
  EXPECT_FALSE(config.IsCreditsShown());
}

TEST_F(WebConfigFetch, StopAndExitCancelEveryFetchInFlight) {
  ASSERT_TRUE(server.Put("a", "SHOWCREDITS=NO\n"));
  {
    CFrameworkLock lock;  // no fetch can end before the cancel
    ASSERT_TRUE(Start("a"));
    ASSERT_TRUE(Start("a"));
    // One Stop has to cancel both fetches, not just the latest.
    config.Stop();
  }
  {
    CFrameworkLock lock;
    ASSERT_TRUE(Start("a"));
    config.Exit();
  }
  // Nothing can report any more; a later Start with a listener again does.
  config.Init(&listener, &environment);
  ASSERT_TRUE(Start("a"));
  ASSERT_TRUE(listener.WaitFor(1));
  // Four fetches were started and a single report is expected, the one of the last; a cancelled
  // fetch that still reported would lengthen the list.
  EXPECT_EQ(listener.Reports(), Lines{"loaded"});
  EXPECT_FALSE(config.IsCreditsShown());
}

// A site whose certificate does not verify (an authority the client does
// not trust, or another host's name) is refused: the fetch fails and the
// values in force stay.
TEST(WebConfigOverTls, ASiteWithAWrongCertificateIsRefused) {
  const auto& made = TestCertificates();
  ASSERT_EQ(made.error, "");
  Zorv::Ng::Web::SWebSettings settings;
  settings.caFile = made.certs.caCert;
  // The test authority is trusted here as well, so the refusal can come only from the certificate
  // each case serves.
  CWebSettingsScope scope(settings);
  const struct {
    const char* name;
    std::string cert, key;
  } cases[] = {
      {"an authority not trusted", made.certs.untrustedCert, made.certs.untrustedKey},
      {"another host's certificate", made.certs.otherHostCert, made.certs.otherHostKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTestTempFolder folder;
    CConfigServer server;
    ASSERT_TRUE(server.Start(folder.Path(), made.address, c.cert, c.key)) << server.Output();
    // The flag is off by default, so it would turn on if the answer were adopted despite the
    // certificate.
    ASSERT_TRUE(server.Put("a", "BONUSENABLED=YES\n"));
    CRecordingListener listener;
    CEnvironment environment;
    environment.baseUrl = server.Base("a");
    CWebConfig config;
    config.Init(&listener, &environment);
    ASSERT_TRUE(config.Start("anna"));
    ASSERT_TRUE(listener.WaitFor(1));
    EXPECT_EQ(listener.Reports(), Lines{"failed"});
    EXPECT_FALSE(config.IsBonusEnabled());
    // The connection must fail in the handshake, before the client sends a request: the address
    // carries the user name, and the server must not get to see it.
    EXPECT_EQ(server.Output().find("GET "), std::string::npos) << server.Output();
    config.Exit();
  }
}

// The counterpart of the refusals above: the same trust settings and the same answer, but a
// certificate that verifies, so a client that refused every site would fail here.
TEST(WebConfigOverTls, AnHttpsBaseAddressIsFetchedWithItsCertificateVerified) {
  const auto& made = TestCertificates();
  ASSERT_EQ(made.error, "");
  CTestTempFolder folder;
  CConfigServer server;
  ASSERT_TRUE(server.Start(folder.Path(), made.address, made.certs.serverCert, made.certs.serverKey))
      << server.Output();
  ASSERT_TRUE(server.Put("a", "BONUSENABLED=YES\n"));
  Zorv::Ng::Web::SWebSettings settings;
  settings.caFile = made.certs.caCert;
  CWebSettingsScope scope(settings);

  CRecordingListener listener;
  CEnvironment environment;
  environment.baseUrl = server.Base("a");
  // Makes sure the test really goes over TLS; searching backwards from position 0 matches only at
  // the very start of the address.
  ASSERT_EQ(environment.baseUrl.rfind("https://", 0), 0u);
  CWebConfig config;
  config.Init(&listener, &environment);
  ASSERT_TRUE(config.Start("anna"));
  ASSERT_TRUE(listener.WaitFor(1));
  EXPECT_EQ(listener.Reports(), Lines{"loaded"});
  EXPECT_TRUE(config.IsBonusEnabled());
  config.Exit();
}

}  // namespace
