// The adapter whose address identifies the machine, chosen over a sysfs
// tree of the test's making, and the product version from the version
// block the build embeds.
#include "app/MachineIdentity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"

namespace Zorv::App {
namespace {

// The cases fill this by position, so the order of the fields matters. The defaults describe a
// device-backed adapter that is up and has a six-byte address; a case spells out only what
// differs, up to the last field it needs.
struct SFakeAdapter {
  std::string name;
  int index;
  int type;  // ARPHRD_
  std::string address;
  bool device = true;
  bool up = true;
  bool wireless = false;
  int addressLength = 6;
};

// The stream closes on return, so the text is on file before a scan reads it.
void Write(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text << "\n";
}

// A folder laid out as /sys/class/net.
class CFakeSysfs {
 public:
  explicit CFakeSysfs(const std::vector<SFakeAdapter>& adapters) {
    for (const SFakeAdapter& adapter : adapters) Add(adapter);
  }
  // Kept apart from the constructor because ASSERT_TRUE returns from the enclosing function on
  // failure, which GoogleTest allows only where the return type is void. It also lets a test add
  // an adapter after the first scan.
  void Add(const SFakeAdapter& adapter) {
    const std::string base = folder_ / adapter.name;
    ASSERT_TRUE(Platform::CreateFolders(base));
    Write(base + "/ifindex", std::to_string(adapter.index));
    Write(base + "/type", std::to_string(adapter.type));
    Write(base + "/address", adapter.address);
    Write(base + "/addr_len", std::to_string(adapter.addressLength));
    Write(base + "/operstate", adapter.up ? "up" : "down");
    // The folder's presence alone tells a device-backed interface from a virtual one; br0 in the
    // cases below goes without it and is passed over although it is up.
    if (adapter.device) {
      ASSERT_TRUE(Platform::CreateFolders(base + "/device"));
    }
    if (adapter.wireless) {
      ASSERT_TRUE(Platform::CreateFolders(base + "/wireless"));
    }
  }
  const std::string& Path() const { return folder_.Path(); }

 private:
  Platform::CTestTempFolder folder_;
};

// Each case builds its own tree and a fresh CNetworkAdapterInfo, so no cached address carries
// over. Both ways of asking are checked against the same expectation.
TEST(MachineIdentity, TheChosenAdapterFollowsTheRules) {
  // Refused on two counts: type 772 is not accepted, and there is no device folder.
  const SFakeAdapter loopback{"lo", 1, 772, "00:00:00:00:00:00", false};
  // Has a device and is up, and its first byte 0 would pass, so only type 512 keeps it out.
  const SFakeAdapter ppp{"ppp0", 9, 512, "00:00:00:00:00:00"};
  struct Case {
    const char* name;
    std::vector<SFakeAdapter> adapters;
    std::string expected;  // "" when none qualifies
  } cases[] = {
      {"only loopback and a dial-up link", {loopback, ppp}, ""},
      {"a disconnected cable before a connected wireless adapter",
       {loopback,
        {"eth0", 2, 1, "00:11:22:33:44:55", true, false},
        {"wlan0", 3, 1, "00:aa:bb:cc:dd:ee", true, true, true}},
       "00-AA-BB-CC-DD-EE"},
      {"two disconnected adapters: the first by number",
       {{"eth1", 5, 1, "00:00:00:00:00:05", true, false}, {"eth0", 2, 1, "00:00:00:00:00:02", true, false}},
       "00-00-00-00-00-02"},
      {"a virtual bridge that is up is no adapter",
       {{"br0", 2, 1, "02:42:ac:11:00:01", false, true}, {"eth0", 3, 1, "00:11:22:33:44:55", true, false}},
       "00-11-22-33-44-55"},
      {"a first byte outside the accepted ones",
       {{"eth0", 2, 1, "3c:22:fb:00:00:01"}, {"eth1", 3, 1, "ac:de:48:00:11:22", true, false}}, "AC-DE-48-00-11-22"},
      {"an address of another length", {{"ib0", 2, 1, "00:11:22:33:44:55", true, true, false, 20}}, ""},
      {"an IEEE 802.11 interface", {{"wlan0", 4, 801, "10:20:30:40:50:60"}}, "10-20-30-40-50-60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CFakeSysfs sysfs(c.adapters);
    CNetworkAdapterInfo info(sysfs.Path());
    EXPECT_EQ(info.FormatMacAddress('-'), c.expected);
    // Two bytes longer than an address and filled with 0xFF, so that both the zeroing on failure
    // and the zeroed tail on success show.
    uint8_t bytes[8];
    std::memset(bytes, 0xFF, sizeof bytes);
    // Where an adapter qualified, FormatMacAddress has already filled the cache and this call
    // answers from it; otherwise it scans a second time.
    EXPECT_EQ(info.GetMacAddressBytes(bytes, sizeof bytes), !c.expected.empty());
    if (c.expected.empty()) {
      for (uint8_t byte : bytes) EXPECT_EQ(byte, 0);
    } else {
      EXPECT_EQ(bytes[6], 0);  // only the six address bytes are copied
    }
  }
}

TEST(MachineIdentity, TheAddressIsKeptUntilTheCacheIsReset) {
  CFakeSysfs sysfs({{"eth0", 2, 1, "00:11:22:33:44:55"}});
  CNetworkAdapterInfo info(sysfs.Path());
  EXPECT_EQ(info.FormatMacAddress('\0'), "001122334455");
  // Number 1 comes before eth0's 2, so a new scan would choose this adapter. Getting the old
  // address next therefore proves that the cache answered.
  sysfs.Add({"eth-new", 1, 1, "00:99:88:77:66:55"});
  EXPECT_EQ(info.FormatMacAddress('-'), "00-11-22-33-44-55");
  info.ResetMacAddressCache();
  EXPECT_EQ(info.FormatMacAddress('-'), "00-99-88-77-66-55");
  // Shorter than the address: the copy stops at two bytes, 00 and 99, and the call still succeeds.
  uint8_t two[2];
  EXPECT_TRUE(info.GetMacAddressBytes(two, sizeof two));
  EXPECT_EQ(two[1], 0x99);

  // Nothing qualifying is not kept: the next request looks again.
  CFakeSysfs empty({});
  CNetworkAdapterInfo none(empty.Path());
  EXPECT_EQ(none.FormatMacAddress('-'), "");
  empty.Add({"eth0", 2, 1, "00:01:02:03:04:05"});
  EXPECT_EQ(none.FormatMacAddress('-'), "00-01-02-03-04-05");
}

TEST(MachineIdentity, TheProductVersionComesFromTheVersionBlock) {
  std::string identity;
  ASSERT_TRUE(Platform::ReadWholeFile(std::string(ZORV_SOURCE_DIR) + "/identity.ini", identity));
  // Looks for the key at the start of a line, then skips the line break, the name and the equals
  // sign: for VersionMajor, 12 characters, the number starts 14 past the match. std::stoul stops
  // at the first character that is no digit.
  auto number = [&](const std::string& name) {
    const size_t at = identity.find("\n" + name + "=");
    return static_cast<uint32_t>(std::stoul(identity.substr(at + name.size() + 2)));
  };
  // This describes the test program itself, so its own version block has to agree with
  // identity.ini.
  const SProductVersionInfo& info = GetProductVersionInfo();
  ASSERT_TRUE(info.valid);
  EXPECT_EQ(info.major, number("VersionMajor"));
  EXPECT_EQ(info.minor, number("VersionMinor"));
  EXPECT_EQ(info.build, number("VersionBuild"));
  char text[64];
  // Rebuilds the text from the numbers with the padding the block uses: 0, 1 and 1 give "0.01
  // build 001".
  std::snprintf(text, sizeof text, "%u.%02u build %03u", info.major, info.minor, info.build);
  EXPECT_EQ(info.text, text);

  // A file without a version block gives nothing.
  Platform::CTestTempFolder folder;
  ASSERT_TRUE(Platform::WriteFileAtomically(folder / "plain", "no block here"));
  EXPECT_FALSE(ReadProductVersionInfo(folder / "plain").valid);
}

}  // namespace
}  // namespace Zorv::App
