/*
 * Checks the configuration adaptor on a real storage file in a temporary folder, then the list
 * texts and the file storage by themselves. The fixture supplies the machine secret, so a test can
 * change machines while the file stays the same. Some tests go round the configuration, reading or
 * altering the stored text directly, to see what is on the disk and how damaged or moved values
 * read. Line counts of that file stand for the number of stored values.
 */
#include "vtp/Configuration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "platform/ValueCipher.h"
#include "vtp/VtpFileStorage.h"

namespace Vtp::win32 {
namespace {

using Zorv::Platform::CTestTempFolder;

// A configuration on a storage file of the test's own, with a machine
// secret the test chooses.
class ConfigurationTest : public ::testing::Test {
 protected:
  // The members are built in the order of their declaration, so folder_ has to stay ahead of
  // storage_, which needs its path.
  ConfigurationTest() : storage_(folder_.Path()) {
    UseMachine("machine-a");
    configuration_.Init(&storage_);
  }
  // The chosen secret does not belong to the fixture object, so it is taken back here lest it
  // reach later tests.
  ~ConfigurationTest() override { Zorv::Platform::SetMachineSecretForTest(std::nullopt); }

  // Both steps are needed: the configuration caches what it derived from the secret, and without
  // forgetting it would go on using the old machine's key.
  void UseMachine(const std::string& secret) {
    Zorv::Platform::SetMachineSecretForTest(secret);
    configuration_.ForgetIdentityForTest();
  }
  // The file's raw text, for checks that must not pass through the deciphering.
  std::string StoredFile() {
    std::string contents;
    Zorv::Platform::ReadWholeFile(storage_.Path(), contents);
    return contents;
  }

  CTestTempFolder folder_;
  CVtpFileStorage storage_;
  CConfiguration configuration_;
};

TEST_F(ConfigurationTest, ValuesRoundTripEnciphered) {
  // The empty service name in the middle would shift the later entries if the reader skipped empty
  // lines.
  const std::vector<SProxyAddress> proxies = {{"127.0.0.5", "svc-one"}, {"127.0.0.6", ""}, {"127.0.0.7", "svc-three"}};
  configuration_.IOs_Configuration_SetProxyList(proxies);
  // 4000000000 is above the largest int32_t, 2147483647, so the time must be written and read as
  // unsigned. The negative position checks the signed half.
  configuration_.IOs_Configuration_SetTimedStartPosition(4000000000u, -3);
  configuration_.IOs_Configuration_SetOption("Proxy_GroupSize", "7");
  configuration_.IOs_Configuration_SetWellKnownServerAddressList("cs", {{"127.0.0.8", 5060}, {"127.0.0.9", -1}});

  std::vector<SProxyAddress> readProxies;
  configuration_.IOs_Configuration_GetProxyList(readProxies);
  EXPECT_EQ(readProxies, proxies);
  uint32_t time = 0;
  int32_t position = 0;
  ASSERT_TRUE(configuration_.IOs_Configuration_GetTimedStartPosition(time, position));
  EXPECT_EQ(time, 4000000000u);
  EXPECT_EQ(position, -3);
  std::string option;
  ASSERT_TRUE(configuration_.IOs_Configuration_GetOption("Proxy_GroupSize", option));
  EXPECT_EQ(option, "7");
  // An option never written gives false.
  EXPECT_FALSE(configuration_.IOs_Configuration_GetOption("Proxy_NrOfProbePackets", option));
  std::vector<SServerAddress> servers;
  ASSERT_TRUE(configuration_.IOs_Configuration_GetWellKnownServerAddressList("cs", servers));
  EXPECT_EQ(servers, (std::vector<SServerAddress>{{"127.0.0.8", 5060}, {"127.0.0.9", -1}}));
  EXPECT_FALSE(configuration_.IOs_Configuration_GetWellKnownServerAddressList("other", servers));
  // The list still held the two servers of the previous read, so this shows that a failed read
  // clears it.
  EXPECT_TRUE(servers.empty());

  // Neither names, values nor the option's name are in the file in the
  // clear; the file is the user's alone.
  const std::string file = StoredFile();
  for (const char* plain : {"127.0.0.5", "svc-one", "Proxy_GroupSize", "4000000000", "5060"}) {
    EXPECT_EQ(file.find(plain), std::string::npos) << plain;
  }
  // The service name is part of the value name, which the file keeps readable; a tab separates it
  // from the value.
  EXPECT_NE(file.find("VtpWKS_cs\t"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(stat(storage_.Path().c_str(), &status), 0);
  // The mask leaves the permission bits: read and write for the owner, nothing for group and
  // others.
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  // The same option written again lands under the same value name.
  configuration_.IOs_Configuration_SetOption("Proxy_GroupSize", "9");
  ASSERT_TRUE(configuration_.IOs_Configuration_GetOption("Proxy_GroupSize", option));
  EXPECT_EQ(option, "9");
  size_t lines = 0;
  // The comparison adds 1 for each line feed and 0 otherwise.
  for (char c : StoredFile()) lines += c == '\n';
  // Proxy list, timed start, one option and one server list make four, and the two indexes make
  // six. A rewrite landing under a new name would make seven.
  EXPECT_EQ(lines, 6u);  // the four values and the indexes of options and server lists
}

// A value opens only under the name it was stored under: moved to another
// name it reads as absent.
TEST_F(ConfigurationTest, ValuesMovedToAnotherNameReadAsAbsent) {
  configuration_.IOs_Configuration_SetWellKnownServerAddressList("first", {{"127.0.0.8", 5060}});
  configuration_.IOs_Configuration_SetWellKnownServerAddressList("second", {{"127.0.0.9", 80}});
  std::string stored;
  ASSERT_TRUE(storage_.IVtpStorage_Load("VtpWKS_first", stored));
  // Copies the first service's sealed text over the second's, so the key is right and only the
  // name differs.
  storage_.IVtpStorage_Save("VtpWKS_second", stored);
  std::vector<SServerAddress> servers;
  EXPECT_FALSE(configuration_.IOs_Configuration_GetWellKnownServerAddressList("second", servers));
  // Still readable under its own name, so the failure above comes from the move and not from
  // damaged text.
  EXPECT_TRUE(configuration_.IOs_Configuration_GetWellKnownServerAddressList("first", servers));
}

// Names a service supplies do not pile up: past the limit the name written
// longest ago is forgotten, and writing a name again makes it the latest.
TEST_F(ConfigurationTest, StoredOptionAndServerNamesAreBounded) {
  const size_t limit = CConfiguration::kMaxStoredOptions;
  auto name = [](size_t i) { return "option" + std::to_string(i); };
  // Fills the index exactly to its limit with option0 to option127; nothing is forgotten yet.
  for (size_t i = 0; i < limit; ++i) configuration_.IOs_Configuration_SetOption(name(i), "v");
  // Moves option0 from the oldest place to the latest, which leaves option1 as the oldest.
  configuration_.IOs_Configuration_SetOption(name(0), "again");
  // option128 and option129 go past the limit by one each, pushing out option1 and then option2.
  // option3 is now the oldest one kept.
  for (size_t i = limit; i < limit + 2; ++i) configuration_.IOs_Configuration_SetOption(name(i), "v");
  std::string value;
  EXPECT_TRUE(configuration_.IOs_Configuration_GetOption(name(0), value));
  EXPECT_EQ(value, "again");
  EXPECT_FALSE(configuration_.IOs_Configuration_GetOption(name(1), value));
  EXPECT_FALSE(configuration_.IOs_Configuration_GetOption(name(2), value));
  EXPECT_TRUE(configuration_.IOs_Configuration_GetOption(name(3), value));
  EXPECT_TRUE(configuration_.IOs_Configuration_GetOption(name(limit + 1), value));

  const size_t lists = CConfiguration::kMaxStoredServerLists;
  // 35 services against a limit of 32: service0, service1 and service2 are forgotten, and service3
  // is the oldest left.
  for (size_t i = 0; i < lists + 3; ++i) {
    configuration_.IOs_Configuration_SetWellKnownServerAddressList("service" + std::to_string(i), {{"127.0.0.8", 1}});
  }
  std::vector<SServerAddress> servers;
  EXPECT_FALSE(configuration_.IOs_Configuration_GetWellKnownServerAddressList("service2", servers));
  EXPECT_TRUE(configuration_.IOs_Configuration_GetWellKnownServerAddressList("service3", servers));

  size_t lines = 0;
  for (char c : StoredFile()) lines += c == '\n';
  // 128 options, 32 server lists and two indexes give 162 lines, so the forgotten values have left
  // the file and not just the index.
  EXPECT_EQ(lines, limit + lists + 2);  // the values and the two indexes
}

TEST_F(ConfigurationTest, ValuesOfAnotherMachineOrChangedOnDiskReadAsAbsent) {
  configuration_.IOs_Configuration_SetProxyList({{"127.0.0.5", "svc"}});
  configuration_.IOs_Configuration_SetOption("Proxy_GroupSize", "7");
  configuration_.IOs_Configuration_SetTimedStartPosition(10, 1);
  const std::string identityA = configuration_.IOs_Configuration_GetMachineId();

  // The file is unchanged; only the secret differs, and with it the identity and the key.
  UseMachine("machine-b");
  EXPECT_NE(configuration_.IOs_Configuration_GetMachineId(), identityA);
  std::vector<SProxyAddress> proxies;
  configuration_.IOs_Configuration_GetProxyList(proxies);
  EXPECT_TRUE(proxies.empty());
  std::string option;
  EXPECT_FALSE(configuration_.IOs_Configuration_GetOption("Proxy_GroupSize", option));
  uint32_t time = 0;
  int32_t position = 0;
  EXPECT_FALSE(configuration_.IOs_Configuration_GetTimedStartPosition(time, position));

  // With the first secret back, the same identity and key are derived again. The failed reads in
  // between removed nothing.
  UseMachine("machine-a");
  EXPECT_EQ(configuration_.IOs_Configuration_GetMachineId(), identityA);
  std::string stored;
  ASSERT_TRUE(storage_.IVtpStorage_Load(CConfiguration::kProxyListName, stored));
  std::string bytes = *Zorv::Platform::Base64Decode(stored);
  // The stored text is Base64, so it is decoded to flip a single bit of the sealed bytes and
  // encoded again. The text stays valid Base64, which leaves the refusal to the cipher.
  bytes[14] ^= 0x01;
  storage_.IVtpStorage_Save(CConfiguration::kProxyListName, Zorv::Platform::Base64Encode(bytes));
  configuration_.IOs_Configuration_GetProxyList(proxies);
  EXPECT_TRUE(proxies.empty());
  // The damage is confined to the one value; the timed start still opens.
  ASSERT_TRUE(configuration_.IOs_Configuration_GetTimedStartPosition(time, position));
  EXPECT_EQ(time, 10u);
}

TEST_F(ConfigurationTest, IdentityConnectionTypeEnforcedProxyAndClock) {
  const std::string identity = configuration_.IOs_Configuration_GetMachineId();
  EXPECT_EQ(identity.size(), 32u);
  // The identity must not show the secret it is derived from.
  EXPECT_EQ(identity.find("machine-a"), std::string::npos);
  EXPECT_EQ(configuration_.IOs_Configuration_GetInternetConnectionType(), 2);

  std::string address, service;
  EXPECT_FALSE(configuration_.IOs_Configuration_GetEnforcedProxyAddress(address, service));
  configuration_.IOs_Configuration_SetEnforcedProxyAddress("127.0.0.5", "svc");
  ASSERT_TRUE(configuration_.IOs_Configuration_GetEnforcedProxyAddress(address, service));
  EXPECT_EQ(address + "/" + service, "127.0.0.5/svc");
  EXPECT_FALSE(configuration_.IOs_Configuration_GetEnforcedProxyAddress(address, service)) << "handed out once";
  // Set again after being handed out, so that Init has a pending address to clear.
  configuration_.IOs_Configuration_SetEnforcedProxyAddress("127.0.0.5", "svc");
  configuration_.Init(&storage_);
  EXPECT_FALSE(configuration_.IOs_Configuration_GetEnforcedProxyAddress(address, service)) << "Init clears it";

  const uint64_t first = configuration_.IOs_Configuration_GetMilliseconds();
  // Two readings may fall in the same millisecond, so equal values are allowed.
  EXPECT_GE(configuration_.IOs_Configuration_GetMilliseconds(), first);
}

TEST(ConfigurationListTest, ProxyListTexts) {
  std::vector<SProxyAddress> thousands;
  std::string thousandsText = "2000\n";
  for (int i = 0; i < 2000; ++i) {
    // The remainder keeps the last part of the address between 0 and 249.
    thousands.push_back({"127.0.0." + std::to_string(i % 250), "s" + std::to_string(i)});
    thousandsText += thousands.back().address + "\n" + thousands.back().serviceName + "\n";
  }
  struct Case {
    const char* name;
    std::string text;
    bool readable;
    std::vector<SProxyAddress> list;
  };
  // For the 2001 entries, substr(5) cuts off "2000\n" and the added "x" and "y" form the last
  // entry. That text is complete, so only the limit can reject it. The last case has four lines
  // where a count of 2 needs five.
  const Case cases[] = {
      {"no entries is the count line alone", "0\n", true, {}},
      {"an empty service name is kept", "2\n127.0.0.5\n\n127.0.0.6\nsvc\n", true, {{"127.0.0.5", ""}, {"127.0.0.6", "svc"}}},
      {"an empty last field is kept", "1\n127.0.0.5\n\n", true, {{"127.0.0.5", ""}}},
      {"the limit of 2000 entries", thousandsText, true, thousands},
      {"2001 entries are not read", "2001\n" + thousandsText.substr(5) + "x\ny\n", false, {}},
      {"a negative count", "-1\n", false, {}},
      {"a count that is no number", "many\n", false, {}},
      {"an empty text", "", false, {}},
      {"a missing last line", "2\n127.0.0.5\nsvc\n127.0.0.6\n", false, {}},
  };
  for (const Case& c : cases) {
    // Starts with a stale entry, so a readable text must replace the list and not append to it.
    std::vector<SProxyAddress> list = {{"left", "over"}};
    EXPECT_EQ(CConfiguration::ProxyListFromString(c.text, list), c.readable) << c.name;
    if (c.readable) {
      EXPECT_EQ(list, c.list) << c.name;
      // Checks the other direction too: writing the expected list gives the very same text.
      EXPECT_EQ(CConfiguration::ProxyListToString(c.list), c.text) << c.name;
    }
  }
}

TEST(ConfigurationListTest, ServerListTexts) {
  struct Case {
    const char* name;
    std::string text;
    bool readable;
    std::vector<SServerAddress> list;
  };
  const Case cases[] = {
      {"two servers", "2\n127.0.0.5\n443\n127.0.0.6\n-1\n", true, {{"127.0.0.5", 443}, {"127.0.0.6", -1}}},
      {"an empty address is kept", "1\n\n80\n", true, {{"", 80}}},
      {"a port that is no number", "1\n127.0.0.5\nhttp\n", false, {}},
      {"a missing port", "1\n127.0.0.5\n", false, {}},
      {"2001 servers", "2001\n", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<SServerAddress> list;
    EXPECT_EQ(CConfiguration::FromString(c.text, list), c.readable) << c.name;
    // The list starts empty and must still be empty after an unreadable text, even where the
    // address was read before the port failed.
    EXPECT_EQ(list, c.list) << c.name;
    if (c.readable) {
      EXPECT_EQ(CConfiguration::ServerListToString(c.list), c.text) << c.name;
    }
  }
}

TEST(VtpFileStorageTest, ValuesSurviveAnotherStorageAndABrokenFileIsSetAside) {
  CTestTempFolder folder;
  {
    // This storage is gone before the next one opens, so the values read later can only come from
    // the file.
    CVtpFileStorage storage(folder.Path());
    std::string value;
    EXPECT_FALSE(storage.IVtpStorage_Load("Vtp0", value));
    // The file puts a tab between name and value and ends each value with a line feed, so these
    // characters inside a value must be escaped to come back whole.
    storage.IVtpStorage_Save("Vtp0", "a\tb\\c\nd");
    storage.IVtpStorage_Save("VtpWKS_x y", "");
  }
  CVtpFileStorage storage(folder.Path());
  std::string value;
  ASSERT_TRUE(storage.IVtpStorage_Load("Vtp0", value));
  EXPECT_EQ(value, "a\tb\\c\nd");
  ASSERT_TRUE(storage.IVtpStorage_Load("VtpWKS_x y", value));
  // The storage itself tells an empty value from a missing one; it is the configuration that reads
  // both as absent.
  EXPECT_EQ(value, "");

  // Replaces the file under the open storage with a line that lacks its ending.
  ASSERT_TRUE(Zorv::Platform::WriteFileAtomically(storage.Path(), "Vtp0\tcut sh"));
  EXPECT_FALSE(storage.IVtpStorage_Load("Vtp0", value));
  std::string kept;
  ASSERT_TRUE(Zorv::Platform::ReadWholeFile(storage.Path() + ".bad", kept));
  // The unreadable contents are kept word for word beside the storage file.
  EXPECT_EQ(kept, "Vtp0\tcut sh");
  // The same storage object goes on working with a new file after setting the broken one aside.
  storage.IVtpStorage_Save("Vtp1", "x");
  ASSERT_TRUE(storage.IVtpStorage_Load("Vtp1", value));
  EXPECT_EQ(value, "x");
}

}  // namespace
}  // namespace Vtp::win32
