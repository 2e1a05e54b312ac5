/*
 * Exercises CRegistryKey together with the free helpers and the application-key functions against
 * a registry kept in a temporary folder. The fixture gives each test its own folder and names the
 * application key Software\Company\Product, so a test can write through one layer and read back
 * through another. Several tests rely on values being enumerated in the order they were written.
 * Value types that the helpers do not write are stored directly with RegistrySetValue through
 * Handle().
 */
#include "framework/util/RegistryKey.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "framework/util/RegistryHelpers.h"
#include "platform/LastError.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng {
namespace {

using namespace Platform;

// SetUp must point the registry at the folder before a test touches a key.
class RegistryHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so nothing is written without a
    // folder.
    ASSERT_FALSE(folder_.Path().empty());
    SetRegistryFolder(folder_.Path());
    SetAppRegistryKey("Company", "Product");
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the registry is pointed elsewhere while
    // folder_ still exists.
    SetRegistryFolder("");
  }
  CTestTempFolder folder_;
};

TEST_F(RegistryHelpersTest, WritesAndReadsOneValueAtATime) {
  EXPECT_TRUE(RegWriteString(kRegCurrentUser, "Software\\Company\\Product", "TempNumber", "+4712345"));
  EXPECT_TRUE(RegWriteDWORD(kRegCurrentUser, "Software\\Company\\Product", "Count", 7));
  // 1 << 40 does not fit in 32 bits, so a truncated value would show. It is written with a view
  // flag under the full path and read back below without one, through the application key.
  EXPECT_TRUE(RegWriteQWORDEx(kKeyWow64_64Key, kRegCurrentUser, "Software\\Company\\Product", "Big", 1ull << 40));
  EXPECT_EQ(RegReadString(kRegCurrentUser, "Software\\Company\\Product", "TempNumber", "none"), "+4712345");
  EXPECT_EQ(RegReadDWORD(kRegCurrentUser, "Software\\Company\\Product", "Count", 0), 7u);
  EXPECT_EQ(AppRegGetQWORD("", "Big", 0), 1ull << 40);
  // Wrong type or missing: the default.
  EXPECT_EQ(RegReadDWORD(kRegCurrentUser, "Software\\Company\\Product", "TempNumber", 99), 99u);
  EXPECT_EQ(RegReadString(kRegCurrentUser, "Software\\Company\\Product", "Count", "d"), "d");
  EXPECT_EQ(RegReadString(kRegCurrentUser, "Software\\Nothing", "x", "d"), "d");
}

TEST_F(RegistryHelpersTest, ThreeLeadingBackslashesNameTheSameKey) {
  const std::string bare = "Software\\Company\\Links";
  // The literal holds three backslashes, each written as an escaped pair.
  const std::string slashed = "\\\\\\" + bare;
  EXPECT_TRUE(RegWriteString(kRegClassesRoot, slashed, "", "open"));
  EXPECT_EQ(RegReadDefaultString(kRegClassesRoot, bare, ""), "open");
  EXPECT_EQ(RegReadDefaultString(kRegClassesRoot, slashed, ""), "open");
  EXPECT_TRUE(RegWriteDWORDEx(0, kRegClassesRoot, slashed, "n", 3));
  EXPECT_EQ(RegReadDWORD(kRegClassesRoot, slashed, "n", 0), 3u);

  CRegistryKey key;
  EXPECT_TRUE(key.Open(kRegClassesRoot, slashed, false));
  EXPECT_EQ(key.GetDWORD("n", 0), 3u);
  CRegistryKey sub;
  EXPECT_TRUE(sub.OpenSubKey(key, "\\\\\\Deeper", true));
  EXPECT_TRUE(key.CreateSubKey("\\\\\\Other"));
  CRegistryKey readOnly;
  EXPECT_TRUE(readOnly.OpenReadOnlyEx(0, kRegClassesRoot, slashed));
  // Deeper and Other, both created above through `key`, are seen through this separate handle.
  EXPECT_EQ(readOnly.GetSubKeyCount(), 2u);
  EXPECT_FALSE(readOnly.SetDWORD("n", 4));  // opened for reading only
  EXPECT_TRUE(RegDeleteKeyTree(kRegClassesRoot, slashed));
  // Open closes the handle `key` still holds from above and then finds the key gone, although the
  // deletion used the slashed path and this call the bare one.
  EXPECT_FALSE(key.Open(kRegClassesRoot, bare, false));
}

TEST_F(RegistryHelpersTest, OpenCreatesOnlyWhenAsked) {
  CRegistryKey key;
  // Neither New nor Key exists yet; the later call with `create` makes both levels at once.
  EXPECT_FALSE(key.Open(kRegCurrentUser, "Software\\New\\Key", false));
  EXPECT_FALSE(key.IsOpen());
  EXPECT_FALSE(key.SetDWORD("a", 1));
  EXPECT_EQ(key.GetDWORD("a", 5), 5u);
  EXPECT_TRUE(key.Open(kRegCurrentUser, "Software\\New\\Key", true));
  EXPECT_TRUE(key.SetDWORD("a", 1));
  // Closing and reopening without `create` shows that key and value are in the registry and not
  // just in the object.
  key.Close();
  EXPECT_TRUE(key.Open(kRegCurrentUser, "Software\\New\\Key", false));
  EXPECT_EQ(key.GetDWORD("a", 5), 1u);
}

TEST_F(RegistryHelpersTest, ExpandableStringsReachOnlyTheGeneralReader) {
  CRegistryKey key;
  ASSERT_TRUE(key.Open(kRegCurrentUser, "Software\\Expand", true));
  // The length 9 covers the 8 visible characters and the terminating zero, as SetString would
  // store them.
  const std::string text("%HOME%\\x", 9);
  ASSERT_EQ(RegistrySetValue(key.Handle(), "Path", kRegExpandSz, text.data(), text.size()), kErrorSuccess);
  // The helper takes plain strings only, while GetString below goes through Read, which accepts
  // expandable ones without expanding them.
  EXPECT_EQ(RegReadString(kRegCurrentUser, "Software\\Expand", "Path", "default"), "default");
  EXPECT_EQ(key.GetString("Path", "default"), "%HOME%\\x");
}

TEST_F(RegistryHelpersTest, AStringIsReadBackByEveryReader) {
  // Two accented letters of two bytes each make this 11 bytes long, so the stored size checked
  // below is 12.
  const std::string text = "Hello \xC3\xA9t\xC3\xA9";
  CRegistryKey key;
  ASSERT_TRUE(key.OpenAppSubKey("Settings", true));
  ASSERT_TRUE(key.SetString("Greeting", text));

  std::string out;
  EXPECT_TRUE(key.QueryString("Greeting", out));
  EXPECT_EQ(out, text);
  EXPECT_EQ(key.GetString("Greeting", ""), text);
  // Greeting is the section's only value, hence index 0.
  EXPECT_TRUE(key.GetValueString(0, out));
  EXPECT_EQ(out, text);
  uint32_t size = 0;
  EXPECT_TRUE(key.GetValueSize("Greeting", size));
  EXPECT_EQ(size, text.size() + 1);
  EXPECT_EQ(RegReadString(kRegCurrentUser, "Software\\Company\\Product\\Settings", "Greeting", ""), text);
  EXPECT_TRUE(AppRegReadString("Settings", "Greeting", out));
  EXPECT_EQ(out, text);
  EXPECT_EQ(AppRegGetString("Settings", "Greeting", ""), text);
  uint32_t number = 0;
  EXPECT_FALSE(AppRegReadDWORD("Settings", "Greeting", number));
}

TEST_F(RegistryHelpersTest, TheGeneralReaderFillsOnlyTheOutputsGiven) {
  CRegistryKey key;
  ASSERT_TRUE(key.Open(kRegCurrentUser, "Software\\Reader", true));
  ASSERT_TRUE(key.SetBinary("Blob", "\x01\x02\x03", 3));
  ASSERT_TRUE(key.SetDWORD("Number", 0x1234));
  // Five bytes: "a", zero, "b", zero and the closing zero. Reading stops at the first zero and
  // gives "a".
  ASSERT_EQ(RegistrySetValue(key.Handle(), "Multi", kRegMultiSz, "a\0b\0\0", 5), kErrorSuccess);
  ASSERT_EQ(RegistrySetValue(key.Handle(), "Nothing", kRegNone, "", 0), kErrorSuccess);

  std::vector<uint8_t> blob;
  EXPECT_TRUE(key.QueryBinary("Blob", blob));
  EXPECT_EQ(blob, (std::vector<uint8_t>{1, 2, 3}));
  std::string text;
  EXPECT_TRUE(key.QueryString("Multi", text));
  EXPECT_EQ(text, "a");
  uint32_t type = 0;
  // Number was written second and therefore has index 1; sorted by name, Multi would be there.
  EXPECT_TRUE(key.GetValueType(1, type));
  EXPECT_EQ(type, kRegDword);
  // A number asked of a string: nothing to fill, and no name, type or size asked.
  uint32_t number = 0;
  EXPECT_FALSE(key.QueryDWORD("Multi", number));
  // A type that no output takes.
  CRegistryKey::SQuery query;
  query.type = &type;
  // `type` is requested, which would be enough for a known type, but Read refuses kRegNone
  // regardless.
  EXPECT_FALSE(key.QueryValue(std::string("Nothing"), query));
  // The kRegNone value is included, since counting does not look at types.
  EXPECT_EQ(key.GetValueCount(), 4u);
}

TEST_F(RegistryHelpersTest, DeletesAWholeSubtree) {
  // Each write creates the missing levels of its path, so A11 brings A and A1 with it.
  for (const char* path : {"Software\\Tree\\A\\A1\\A11", "Software\\Tree\\A\\A2", "Software\\Tree\\B"}) {
    EXPECT_TRUE(RegWriteDWORD(kRegCurrentUser, path, "v", 1));
  }
  auto subKeys = RegListSubKeys(kRegCurrentUser, "Software\\Tree");
  ASSERT_TRUE(subKeys);
  // Direct subkeys only; A1, A11 and A2 are not listed.
  EXPECT_EQ(*subKeys, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(RegDeleteKeyTree(kRegCurrentUser, "Software\\Tree"));
  EXPECT_FALSE(RegListSubKeys(kRegCurrentUser, "Software\\Tree"));
  EXPECT_FALSE(RegDeleteKeyTree(kRegCurrentUser, "Software\\Tree"));
  // SetUp merely names the application key without creating it, otherwise Company would be listed
  // here.
  auto software = RegListSubKeys(kRegCurrentUser, "Software");
  EXPECT_FALSE(software);  // Software is left without subkeys: no list

  CRegistryKey key;
  ASSERT_TRUE(key.Open(kRegCurrentUser, "Software\\Other\\X", true));
  key.Close();
  ASSERT_TRUE(key.Open(kRegCurrentUser, "Software\\Other", false));
  EXPECT_TRUE(key.DeleteSubKeyTree("X"));
  EXPECT_EQ(key.GetSubKeyCount(), 0u);
}

TEST_F(RegistryHelpersTest, ListsValueNames) {
  EXPECT_TRUE(RegWriteDWORD(kRegUsers, "Hive\\Usernames", "Name1", 1));
  EXPECT_TRUE(RegWriteString(kRegUsers, "Hive\\Usernames", "Name2", "x"));
  auto names = RegListValueNames(kRegUsers, "Hive\\Usernames");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"Name1", "Name2"}));
  // Hive has a subkey but no values, and Usernames has values but no subkeys; either way the empty
  // list comes back as null.
  EXPECT_FALSE(RegListValueNames(kRegUsers, "Hive"));
  EXPECT_FALSE(RegListSubKeys(kRegUsers, "Hive\\Usernames"));
}

TEST_F(RegistryHelpersTest, CopyKeyTreeStopsAtA64BitValue) {
  CRegistryKey source;
  ASSERT_TRUE(source.Open(kRegUsers, "Old\\Users", true));
  CRegistryKey child;
  ASSERT_TRUE(child.OpenSubKey(source, "alice", true));
  ASSERT_TRUE(child.SetString("Name", "Alice"));
  ASSERT_TRUE(child.SetDWORD("Age", 30));
  ASSERT_TRUE(source.SetBinary("Blob", "\xFF", 1));
  // Placed between Blob and After, so the copy has one value to finish before the stop and one it
  // must not reach.
  ASSERT_EQ(RegistrySetValue(source.Handle(), "Big", kRegQword, "12345678", 8), kErrorSuccess);
  ASSERT_TRUE(source.SetDWORD("After", 1));

  CRegistryKey destination;
  ASSERT_TRUE(destination.Open(kRegCurrentUser, "New\\Users", true));
  EXPECT_FALSE(CRegistryKey::CopyKeyTree(source, destination));
  // The child arrives complete despite the failure, because subkeys are copied before values.
  EXPECT_EQ(RegReadString(kRegCurrentUser, "New\\Users\\alice", "Name", ""), "Alice");
  EXPECT_EQ(RegReadDWORD(kRegCurrentUser, "New\\Users\\alice", "Age", 0), 30u);
  std::vector<uint8_t> blob;
  EXPECT_TRUE(destination.QueryBinary("Blob", blob));
  EXPECT_EQ(destination.GetDWORD("After", 0), 0u);  // enumerated after the 64-bit value: not copied

  ASSERT_TRUE(source.DeleteValue("Big"));
  // The second run goes into a destination that already holds alice and Blob, and existing keys
  // and values do not make it fail.
  EXPECT_TRUE(CRegistryKey::CopyKeyTree(source, destination));
  EXPECT_EQ(destination.GetDWORD("After", 0), 1u);
}

TEST_F(RegistryHelpersTest, ApplicationKeyFunctionsWorkBelowTheNamedKey) {
  EXPECT_TRUE(AppRegWriteInt("Window", "Left", 12));
  EXPECT_EQ(AppRegGetInt("Window", "Left", 0), 12u);
  EXPECT_TRUE(AppRegWriteQWORD("Stats", "StatStartTime", 1700000000123ull));
  uint64_t start = 0;
  // The first non-null output chooses the type to read, here the 64-bit number.
  EXPECT_TRUE(AppRegRead("Stats", "StatStartTime", nullptr, nullptr, &start));
  EXPECT_EQ(start, 1700000000123ull);
  const std::string text = "t";
  EXPECT_TRUE(AppRegWrite("Stats", "Text", nullptr, &text, nullptr));
  EXPECT_EQ(AppRegGetString("Stats", "Text", ""), "t");
  CRegistryKey key;
  EXPECT_TRUE(key.OpenAppKey());
  // Window and Stats; the second write to Stats reused the section.
  EXPECT_EQ(key.GetSubKeyCount(), 2u);
  EXPECT_FALSE(key.OpenAppSubKey("Missing", false));
}

}  // namespace
}  // namespace Zorv::Ng
