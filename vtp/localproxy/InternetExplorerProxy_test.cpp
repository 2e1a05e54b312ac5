/*
 * Drives the facade with real listening sockets but a fake settings store and in-memory options,
 * then checks the GNOME store against gsettings in a temporary folder. Facade tests read three
 * things after each step: what the store holds, what copy could be loaded, and whether the port
 * answers. Facade calls are made under the framework lock, and calling Init again on the same
 * object plays the part of another VTP start.
 */
#include "vtp/localproxy/InternetExplorerProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

#include "platform/TestSupport.h"
#include "support/testpeers/TestPeers.h"
#include "vtp/localproxy/DirectTunnelTestSupport.h"
#include "vtp/localproxy/GnomeProxySettings.h"
#include "vtp/sessions/SessionTestSupport.h"

namespace Vtp::InternetExplorerProxy {
namespace {

using Zorv::Ng::CFrameworkLock;

// The desktop's settings; absent: the desktop has none to read or write.
class CFakeStore final : public IInetProxySettingsStore {
 public:
  bool QueryInetProxySettings(CInetProxySettings& out) override {
    if (absent) return false;
    out = settings;
    return true;
  }
  bool ApplyInetProxySettings(const CInetProxySettings& in) override {
    if (absent) return false;
    settings = in;
    // Counts only settings that were taken, so a test can prove that a call applied nothing.
    ++applies;
    return true;
  }
  CInetProxySettings settings;
  bool absent = false;
  int applies = 0;
};

// The VTP options, as text.
class COptions final : public IOs_Configuration {
 public:
  // Only the option getter and setter below keep state; the other members give fixed answers or do
  // nothing.
  std::string IOs_Configuration_GetMachineId() override { return "machine"; }
  int32_t IOs_Configuration_GetInternetConnectionType() override { return 2; }
  void IOs_Configuration_GetProxyList(std::vector<SProxyAddress>&) override {}
  uint64_t IOs_Configuration_GetMilliseconds() override { return 0; }
  bool IOs_Configuration_GetTimedStartPosition(uint32_t&, int32_t&) override { return false; }
  bool IOs_Configuration_GetOption(const std::string& name, std::string& value) override {
    const auto found = options.find(name);
    // Leaves value alone for an unknown name, which is how a missing copy looks to Load.
    if (found == options.end()) return false;
    value = found->second;
    return true;
  }
  bool IOs_Configuration_GetWellKnownServerAddressList(const std::string&, std::vector<SServerAddress>&) override {
    return false;
  }
  bool IOs_Configuration_GetEnforcedProxyAddress(std::string&, std::string&) override { return false; }
  void IOs_Configuration_SetProxyList(const std::vector<SProxyAddress>&) override {}
  void IOs_Configuration_SetTimedStartPosition(uint32_t, int32_t) override {}
  void IOs_Configuration_SetOption(const std::string& name, const std::string& value) override {
    options[name] = value;
  }
  void IOs_Configuration_SetWellKnownServerAddressList(const std::string&, const std::vector<SServerAddress>&) override {}
  void IOs_Configuration_SetEnforcedProxyAddress(const std::string&, const std::string&) override {}

  std::map<std::string, std::string> options;
};

// A plain listening socket that holds a port. It takes the port even while a
// connection the proxy closed there lingers in TIME_WAIT, as the proxy's own
// listener does; a port someone listens on still refuses it.
// The engine lets go of a closed listener's port a moment after it stops
// answering on it, so Hold() waits for the port.
class CPortHolder {
 public:
  // Reports failure through ok instead of throwing, so Hold can try again.
  CPortHolder(const std::string& address, uint32_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    // Listening is part of holding the port: on Linux, sockets that both set SO_REUSEADDR can
    // share a port that is merely bound, but not one that is listened on.
    ok = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd_, 1) == 0;
  }
  ~CPortHolder() { ::close(fd_); }
  // Each try needs a new holder, since binding happens in the constructor. The last one is
  // returned even when it failed, so callers must check ok.
  static std::unique_ptr<CPortHolder> Hold(const std::string& address, uint32_t port) {
    std::unique_ptr<CPortHolder> holder;
    Zorv::Platform::Eventually([&] {
      holder = std::make_unique<CPortHolder>(address, port);
      return holder->ok;
    });
    return holder;
  }
  bool ok = false;

 private:
  int fd_ = -1;
};

const CInetProxySettings kUsers{CInetProxySettings::kDirect | CInetProxySettings::kProxy, 8080, "proxy.test",
                                "localhost;*.lan"};

// Each test gets its own facade instead of the GetInstance() one, so listening state and saved
// pointers do not pass from test to test.
class InternetExplorerProxyTest : public ::testing::Test {
 protected:
  // Has to precede Init, which compares the current settings with this address.
  void SetUp() override { facade.SetListenAddress(address); }
  // Runs after tests that called Exit themselves too; by then the settings no longer name the
  // local proxy, so this second Exit restores nothing.
  void TearDown() override {
    CFrameworkLock lock;
    facade.Exit();
  }
  void Init() {
    CFrameworkLock lock;
    facade.Init(Zorv::Ng::FrameworkLock(), &options, &store, &tunnels);
  }
  // What EnableLocalProxy should have applied: flags 3, the port, the test's address and an empty
  // bypass list.
  CInetProxySettings Local(uint32_t port) const {
    return {CInetProxySettings::kDirect | CInetProxySettings::kProxy, port, address, ""};
  }
  bool Answers(uint32_t port) { return Zorv::TestPeers::TcpAnswers(address, static_cast<uint16_t>(port)); }
  // The listening socket goes after the stop, once the engine has let go of it.
  bool Stopped(uint32_t port) {
    // Waits instead of asking once, because the port may still answer for a moment after the proxy
    // was told to close.
    return Zorv::Platform::Eventually([&] { return !Answers(port); });
  }
  // Reads through Load, so a cleared copy and a missing one both give nullopt.
  std::optional<CInetProxySettings> Saved() {
    CInetProxySettings saved;
    if (!CSavedInetProxySettings(&options).Load(saved)) return std::nullopt;
    return saved;
  }

  const std::string address = Zorv::TestPeers::PickLoopbackAddress();
  CFakeStore store;
  COptions options;
  HttpProxy::Testing::CDirectTcpTunnels tunnels{Zorv::Ng::FrameworkLock()};
  // Declared last and so destroyed first, while the store, options and tunnels it points to still
  // exist.
  CInternetExplorerProxy facade;
};

TEST_F(InternetExplorerProxyTest, PointsTheSettingsAtTheProxyWhileNeededAndPutsTheUsersBack) {
  store.settings = kUsers;
  Init();
  EXPECT_EQ(Saved(), kUsers);
  EXPECT_FALSE(Answers(5060)) << "the proxy listens only while it is needed";
  {
    CFrameworkLock lock;
    ASSERT_TRUE(facade.EnableLocalProxy());
  }
  EXPECT_EQ(store.settings, Local(5060));
  EXPECT_TRUE(Answers(5060));
  {
    CFrameworkLock lock;
    facade.DisableLocalProxy();
  }
  EXPECT_EQ(store.settings, kUsers);
  EXPECT_TRUE(Stopped(5060));
  EXPECT_EQ(Saved(), kUsers) << "the copy stays until the exit";

  // A user without a proxy ends without one again.
  store.settings = {CInetProxySettings::kDirect, 0, "", ""};
  // The second start finds settings that are not the local proxy's and saves them over the first
  // copy. Their empty address must count as a copy, or the disabling below would restore nothing.
  Init();
  {
    CFrameworkLock lock;
    ASSERT_TRUE(facade.EnableLocalProxy());
    facade.DisableLocalProxy();
  }
  EXPECT_EQ(store.settings, (CInetProxySettings{CInetProxySettings::kDirect, 0, "", ""}));
}

TEST_F(InternetExplorerProxyTest, TakesTheNextFreePortAndChangesNothingWhenNoneIsFree) {
  store.settings = kUsers;
  Init();
  std::vector<std::unique_ptr<CPortHolder>> held;
  // Taken without Hold: the proxy has not yet listened on 5060 in this test.
  held.push_back(std::make_unique<CPortHolder>(address, 5060));
  ASSERT_TRUE(held.back()->ok);
  {
    CFrameworkLock lock;
    ASSERT_TRUE(facade.EnableLocalProxy());
    EXPECT_EQ(facade.LocalPort(), 5061u);
    facade.DisableLocalProxy();
  }
  EXPECT_EQ(store.settings, kUsers);
  ASSERT_TRUE(Stopped(5061));

  for (uint32_t port = 5061; port <= 5068; ++port) {
    // Hold is needed for 5061, which the proxy has only just closed. With 5060 from above, all
    // nine ports of the range are then taken.
    held.push_back(CPortHolder::Hold(address, port));
    ASSERT_TRUE(held.back()->ok) << port;
  }
  // Already 2 here, one from enabling and one from disabling, as Init only saved. The failed call
  // must leave it at 2.
  const int applies = store.applies;
  {
    CFrameworkLock lock;
    EXPECT_FALSE(facade.EnableLocalProxy());
  }
  EXPECT_EQ(store.applies, applies);
  EXPECT_EQ(store.settings, kUsers);
}

TEST_F(InternetExplorerProxyTest, AStartRepairsWhatACrashLeftSet) {
  struct SCase {
    const char* name;
    CInetProxySettings current;
    std::optional<CInetProxySettings> saved;
    bool cleared;  // the saved address is the cleared marker
    CInetProxySettings after;
    std::optional<CInetProxySettings> savedAfter;
  };
  // Flags 3 are kDirect and kProxy together, as EnableLocalProxy sets them. Port 5069 is the first
  // one past the range.
  const CInetProxySettings left5060{3, 5060, address, ""};
  const CInetProxySettings left5066{3, 5066, address, ""};
  const CInetProxySettings outside{3, 5069, address, ""};
  // With the local proxy left set, Init restores a usable copy and keeps it, and changes nothing
  // when there is none. In the last two rows the settings count as the user's own, so Init saves
  // them, over an old copy or over the marker.
  const SCase kCases[] = {
      {"local proxy left at the first port", left5060, kUsers, false, kUsers, kUsers},
      {"local proxy left at another port of the range", left5066, kUsers, false, kUsers, kUsers},
      {"local proxy left, copy cleared", left5060, kUsers, true, left5060, std::nullopt},
      {"local proxy left, no copy", left5060, std::nullopt, false, left5060, std::nullopt},
      {"a port outside the range is the user's own", outside, kUsers, false, outside, outside},
      {"the user's own settings are saved", kUsers, std::nullopt, true, kUsers, kUsers},
  };
  for (const SCase& test : kCases) {
    SCOPED_TRACE(test.name);
    // Options from the row before would otherwise serve as this row's saved copy.
    options.options.clear();
    if (test.saved) CSavedInetProxySettings(&options).Save(*test.saved);
    // After Save, which writes a real address and would undo the marker.
    if (test.cleared) CSavedInetProxySettings(&options).Clear();
    store.settings = test.current;
    Init();
    EXPECT_EQ(store.settings, test.after);
    EXPECT_EQ(Saved(), test.savedAfter);
  }
}

TEST_F(InternetExplorerProxyTest, ExitPutsTheUsersSettingsBackAndClearsTheCopy) {
  store.settings = kUsers;
  Init();
  {
    CFrameworkLock lock;
    ASSERT_TRUE(facade.EnableLocalProxy());
    // Exit comes while the local proxy is still set, as when VTP ends with the browser window
    // open; DisableLocalProxy has not run.
    facade.Exit();
  }
  EXPECT_EQ(store.settings, kUsers);
  EXPECT_EQ(options.options["InetProxySetting_ProxyAddress"], "<<CLEARED>>");
  EXPECT_TRUE(Stopped(5060));
}

TEST_F(InternetExplorerProxyTest, ADesktopWithoutProxySettingsIsLeftAlone) {
  store.absent = true;
  Init();
  // Init stops at the failed query, before it saves, so not even the marker is written.
  EXPECT_TRUE(options.options.empty());
  CFrameworkLock lock;
  // The port is opened before the settings are applied, so the proxy can be listening although
  // this fails; the call below closes it.
  EXPECT_FALSE(facade.EnableLocalProxy());
  facade.DisableLocalProxy();
}

// The GNOME store against gsettings with its settings in a file of a
// temporary folder.
TEST(GnomeProxySettings, ReadsBackWhatItApplied) {
  Zorv::Platform::CTestTempFolder folder;
  CGnomeProxySettings gnome({"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + folder.Path()});
  // Each row is applied over the one before, so a value that was not reset would show: the second
  // row must read back port 0 and no address after kUsers. The last row puts a quote, a backslash
  // and blanks through the quoting.
  const CInetProxySettings kSettings[] = {
      kUsers,
      {CInetProxySettings::kDirect, 0, "", ""},
      {CInetProxySettings::kDirect | CInetProxySettings::kAutoDetect, 0, "", "localhost"},
      {CInetProxySettings::kDirect | CInetProxySettings::kProxy, 5061, "127.0.0.1", ""},
      {CInetProxySettings::kDirect | CInetProxySettings::kProxy, 3128, "it's \\ a host", "a b;c'd"},
  };
  for (const CInetProxySettings& settings : kSettings) {
    SCOPED_TRACE(settings.proxyAddress);
    ASSERT_TRUE(gnome.ApplyInetProxySettings(settings));
    CInetProxySettings read;
    ASSERT_TRUE(gnome.QueryInetProxySettings(read));
    EXPECT_EQ(read, settings);
  }

  // Without the schema nothing is read or written.
  CGnomeProxySettings without(
      {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + folder.Path(), "XDG_DATA_DIRS=" + folder.Path()});
  CInetProxySettings read;
  EXPECT_FALSE(without.QueryInetProxySettings(read));
  EXPECT_FALSE(without.ApplyInetProxySettings(kUsers));
}

TEST(GnomeProxySettings, QuotesAndUnquotesSettingsText) {
  std::string value;
  ASSERT_TRUE(CGnomeProxySettings::UnquoteString(CGnomeProxySettings::QuoteString("a'b\\c"), value));
  EXPECT_EQ(value, "a'b\\c");
  // GVariant text puts a string in double quotes when it contains a single one, so both forms must
  // be readable.
  EXPECT_TRUE(CGnomeProxySettings::UnquoteString("\"it's\"", value));
  EXPECT_EQ(value, "it's");
  std::vector<std::string> items;
  ASSERT_TRUE(CGnomeProxySettings::UnquoteList("['localhost', '127.0.0.0/8', '::1']", items));
  EXPECT_EQ(items, (std::vector<std::string>{"localhost", "127.0.0.0/8", "::1"}));
  // "@as []" is how GVariant writes an empty array of strings, with its type in front. The items
  // of the previous call must be gone afterwards.
  ASSERT_TRUE(CGnomeProxySettings::UnquoteList("@as []", items));
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(CGnomeProxySettings::UnquoteList("['open", items));
}

}  // namespace
}  // namespace Vtp::InternetExplorerProxy
