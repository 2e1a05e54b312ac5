/*
 * Checks the order of keys, path resolution, reading, changing, enumerating, walking and
 * forwarding, along with the equality of values. Table tests use a store with the registry
 * fallback switched off, so their results depend only on what they set. One test compares
 * enumeration with a simple filter over random keys. Forwarding runs against a physical store that
 * holds its contexts until the test completes them. The fixture at the end writes registry values
 * below the default settings key and reads them back alone and merged with the table.
 */
#include "framework/config/ConfigurationStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "framework/config/ConfigurationSection.h"
#include "framework/config/ConfigurationValueTestSupport.h"
#include "framework/config/PhysicalStoreNone.h"
#include "platform/LastError.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::Configuration {
namespace {

using namespace Platform;

// Filled from a key's values: "applicationpart" and "activity" required.
class CActivitySection : public CConfigurationSection {
 public:
  CActivitySection() {
    BindInt(applicationPart, "applicationpart");
    BindInt(activity, "activity");
    // The default lets a key without this value still be delivered, unlike one that lacks either
    // of the two above.
    BindInt(enable, "enable", 0);
  }
  int32_t applicationPart = 0;
  int32_t activity = 0;
  int32_t enable = 0;
};

// A store that reads no user settings, so only its table counts.
class CTableStore : public CConfigurationStore {
 public:
  // With an empty settings key, GetValue stops after the table and FindFirst skips the registry.
  CTableStore() { SetRegistryKey(kRegCurrentUser, ""); }
};

// Runs one enumeration to its end. The same section must be used throughout, as the store finds
// the snapshot by its address, and each path is copied out before the next call refills the
// section.
std::vector<std::string> KeysOf(CConfigurationStore& store, const std::string& keyPath,
                                int32_t scope = CConfigurationStore::kScopeSystem) {
  CActivitySection section;
  std::vector<std::string> keys;
  for (bool found = store.FindFirst(keyPath, section, scope); found; found = store.FindNext(section)) {
    keys.push_back(section.GetKeyPath());
  }
  return keys;
}

// Sets just the two required values, so the key is complete and will be delivered. The path goes
// to SetValue unresolved, so the tests pass absolute ones.
void SetActivity(CConfigurationStore& store, const std::string& keyPath) {
  store.SetValue(keyPath, "applicationpart", Int(1));
  store.SetValue(keyPath, "activity", Int(2));
}

TEST(ConfigurationValue, EqualityNeedsTypeContentsAndMark) {
  struct Case {
    const char* name;
    CConfigurationValue a, b;
    bool equal;
  } cases[] = {
      {"same number", Int(3), Int(3), true},
      {"other number", Int(3), Int(4), false},
      {"same text", Text("a"), Text("a"), true},
      {"texts differ in case", Text("a"), Text("A"), false},
      {"number and text", Int(0), Text(""), false},
      {"one of them enciphered", Text("a", true), Text("a"), false},
      {"both enciphered", Text("a", true), Text("a", true), true},
      {"two of type none", CConfigurationValue(), CConfigurationValue(), false},
  };
  // Both operators are checked for each row, so that they cannot drift apart. The last row fixes a
  // special case: two values of type none are unequal, even though nothing tells them apart.
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
  }
  // An enciphered text must not show up in masked form, while a plain number prints as it is.
  EXPECT_EQ(Text("secret", true).MaskedText(), "<hidden>");
  EXPECT_EQ(Int(7).MaskedText(), "7");
}

TEST(ConfigurationStore, KeysSortTheirSubkeysBeforeSiblingsThatContinueTheirName) {
  // Each row sorts before the next.
  const TConfigurationKey ordered[] = {
      {"\\a", ""},       {"\\a", "x"},     {"\\a", "y"},   {"\\a\\b", ""}, {"\\a\\b\\c", "z"},
      {"\\a\\bx", "a"},  {"\\a!", "a"},    {"\\ab", ""},   {"\\b", ""},
  };
  CConfigurationKeyLess less;
  // Each neighbouring pair is compared both ways, which also catches an order that calls two
  // different keys equal. The telling rows are "\a\bx" before "\a!" and "\a!" before "\ab":
  // sub-keys come first, then siblings that merely continue the name.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(less(ordered[i], ordered[i + 1])) << ordered[i].keyPath << " " << ordered[i].valueName;
    EXPECT_FALSE(less(ordered[i + 1], ordered[i])) << ordered[i].keyPath;
  }
  EXPECT_EQ(CompareKeyPaths("\\a", "\\a"), 0);
  // Bytes above 0x7f compare as negative numbers, so before the letters.
  EXPECT_LT(CompareKeyPaths("\\\xc3\xa9", "\\a"), 0);
}

TEST(ConfigurationStore, ResolvesRelativeKeyPathsInEachScope) {
  struct Case {
    const char* name;
    const char* base;  // nullptr: never set
    const char* keyPath;
    int32_t scope;
    const char* resolved;
  } cases[] = {
      {"before the base is set, system", nullptr, "Storage\\Trace", 0, "system\\storage\\trace"},
      {"before the base is set, application", nullptr, "x\\", 1, "application\\x"},
      {"root base, system", "\\", "Storage\\Trace\\", 0, "\\system\\storage\\trace"},
      {"root base, application", "\\", "Storage", 1, "\\application\\storage"},
      {"root base, base scope", "\\", "Storage", 2, "\\storage"},
      {"root base, empty path in base scope", "\\", "", 2, "\\"},
      {"machine base, system", "m", "Storage\\Trace", 0, "\\machines\\h\\app\\7\\system\\storage\\trace"},
      {"machine base, base scope", "m", "Distribution", 2, "\\machines\\h\\app\\7\\distribution"},
      {"absolute keeps its trailing backslash", "m", "\\Tooling\\", 0, "\\tooling\\"},
      {"absolute ignores the scope", "\\", "\\A\\B", 1, "\\a\\b"},
  };
  // A new store for each row, since a base path set by one row would otherwise remain for the
  // next.
  for (const Case& c : cases) {
    CTableStore store;
    // The base column is a switch rather than a path: "\" selects TerminateBasePath and "m" the
    // machine form, which lower-cases to "\machines\h\app\7\". With nullptr the base stays empty,
    // so relative paths gain only the scope name.
    if (c.base && std::string(c.base) == "\\") store.TerminateBasePath();
    if (c.base && std::string(c.base) == "m") store.SetMachineBasePath("H", "App", "7");
    EXPECT_EQ(store.ResolveKeyPath(c.keyPath, c.scope), c.resolved) << c.name;
  }
}

TEST(ConfigurationStore, BasePathForms) {
  CTableStore store;
  EXPECT_EQ(store.GetBasePath(), "");
  store.SetMachineBasePath("Host", "Plovik", "0");
  EXPECT_EQ(store.GetBasePath(), "\\machines\\host\\plovik\\0\\");
  EXPECT_TRUE(store.IsMachineBased());
  // The one-argument form replaces the whole base and also takes the machine-based mark back.
  store.SetMachineBasePath("Host");
  EXPECT_EQ(store.GetBasePath(), "\\machines\\host\\");
  EXPECT_FALSE(store.IsMachineBased());
  store.TerminateBasePath();
  // A second call must change nothing; it sets the base and does not append to it.
  store.TerminateBasePath();
  EXPECT_EQ(store.GetBasePath(), "\\");
}

TEST(ConfigurationStore, MakesKeyPathsRelativeToTheBase) {
  CTableStore store;
  store.SetMachineBasePath("h", "a", "0");
  struct Case {
    const char* keyPath;
    const char* relative;
  } cases[] = {
      {"\\machines\\h\\a\\0\\Application\\X", "x"},
      {"\\machines\\h\\a\\0\\system\\storage\\trace", "storage\\trace"},
      {"\\machines\\h\\a\\0\\Distribution", "distribution"},
      {"\\machines\\other\\x", "\\machines\\other\\x"},
      {"Relative\\Path", "relative\\path"},
  };
  // A scope name directly below the base is cut along with it, so "application\x" becomes "x",
  // while "distribution" loses only the base. A path of another machine is not shortened, and a
  // relative one is only lower-cased.
  for (const Case& c : cases) EXPECT_EQ(store.MakeRelativeKeyPath(c.keyPath), c.relative) << c.keyPath;
  // With the root as base nothing is cut, not even "\system\", so the path stays absolute.
  store.TerminateBasePath();
  EXPECT_EQ(store.MakeRelativeKeyPath("\\System\\X"), "\\system\\x");
}

TEST(ConfigurationStore, ValuesAreFoundInTheirScopeWhateverTheCase) {
  CTableStore store;
  store.TerminateBasePath();
  // Stored under absolute paths, because SetValue does not resolve. The relative look-ups below
  // must arrive at the same keys: "storage\trace" in the system scope becomes
  // "\system\storage\trace".
  EXPECT_TRUE(store.SetValue("\\System\\Storage\\Trace", "MemTraceLevel", Int(3)));
  EXPECT_TRUE(store.SetValue("\\application\\x", "name", Text("app")));
  EXPECT_TRUE(store.SetValue("\\tooling\\", "v", Int(1)));

  CConfigurationValue value;
  ASSERT_TRUE(store.GetValue("storage\\trace", "memtracelevel", value));
  EXPECT_EQ(value, Int(3));
  ASSERT_TRUE(store.GetValue("X", "NAME", value, CConfigurationStore::kScopeApplication));
  EXPECT_EQ(value.GetString(), "app");
  // Resolves to "\system\x", while the value lies at "\application\x".
  EXPECT_FALSE(store.GetValue("X", "name", value));  // not in the system scope
  EXPECT_EQ(value.GetString(), "app") << "a miss leaves the record alone";
  EXPECT_TRUE(store.GetValue("\\tooling\\", "v", value));
  EXPECT_FALSE(store.GetValue("\\tooling", "v", value)) << "the trailing backslash makes another key";
}

TEST(ConfigurationStore, SetValueOverwritesWholeRecordsAndDeleteValueWholeKeys) {
  CTableStore store;
  // Stored with the enciphered mark, so that the overwrite below can show that the mark goes
  // together with the old text.
  EXPECT_TRUE(store.SetValue("\\a\\b", "x", Text("t", true)));
  EXPECT_FALSE(store.SetValue("\\A\\B", "X", Int(5))) << "an existing key is overwritten, not added";
  CConfigurationValue value;
  ASSERT_TRUE(store.GetValue("\\a\\b", "x", value));
  EXPECT_EQ(value.GetType(), CConfigurationValue::kTypeInt);
  EXPECT_FALSE(value.IsEncrypted());

  // Surrounds the key to be deleted with a sub-key and with a sibling that shares its prefix;
  // neither may go when "\a\b" is emptied.
  store.SetValue("\\a\\b", "y", Int(1));
  store.SetValue("\\a\\b\\c", "x", Int(2));
  store.SetValue("\\a\\bc", "x", Int(3));
  store.DeleteValue("\\A\\b", "");
  EXPECT_FALSE(store.GetValue("\\a\\b", "x", value));
  EXPECT_FALSE(store.GetValue("\\a\\b", "y", value));
  EXPECT_TRUE(store.GetValue("\\a\\b\\c", "x", value)) << "values of sub-keys stay";
  EXPECT_TRUE(store.GetValue("\\a\\bc", "x", value));
  store.DeleteValue("\\a\\b\\c", "X");
  EXPECT_FALSE(store.GetValue("\\a\\b\\c", "x", value));
  // Deleting a key that was never set must pass without effect.
  store.DeleteValue("\\none", "x");  // nothing to remove
}

TEST(ConfigurationStore, EnumeratesTheKeyAndItsDirectSubkeysOnly) {
  CTableStore store;
  store.TerminateBasePath();
  // Besides the base and its direct sub-keys, this sets a key two levels down, one three levels
  // down whose parent "\a\d\e" has no values, and the sibling "\ab".
  for (const char* key : {"\\a", "\\a\\b", "\\a\\b\\c", "\\ab", "\\a\\d", "\\a\\d\\e\\f"}) SetActivity(store, key);
  store.SetValue("\\a\\c", "applicationpart", Int(1));  // "activity" missing: passed over
  // Apply passes a text to ApplyString, so the number binding stays unset and the key counts as
  // incomplete.
  store.SetValue("\\a\\e", "applicationpart", Text("x"));  // a text for a number: not applied
  store.SetValue("\\a\\e", "activity", Int(1));

  EXPECT_EQ(KeysOf(store, "\\A"), (std::vector<std::string>{"\\a", "\\a\\b", "\\a\\d"}))
      << "deeper keys and the sibling \\ab stay out";
  // The root has depth 0, so only keys of depth 1 qualify; "\a\b" is already too deep here.
  EXPECT_EQ(KeysOf(store, "\\"), (std::vector<std::string>{"\\a", "\\ab"}));
  EXPECT_TRUE(KeysOf(store, "\\none").empty());

  CActivitySection section;
  // The same data from a lower base: "\a\b" has depth 2, so "\a\b\c" is now a direct sub-key and
  // is delivered.
  ASSERT_TRUE(store.FindFirst("\\a\\b", section));
  EXPECT_EQ(section.applicationPart, 1);
  EXPECT_EQ(section.enable, 0) << "the default";
  ASSERT_TRUE(store.FindNext(section));
  EXPECT_EQ(section.GetKeyPath(), "\\a\\b\\c");
  EXPECT_FALSE(store.FindNext(section));
  // The store dropped the snapshot at the end, so this call finds no enumeration for the section.
  EXPECT_FALSE(store.FindNext(section)) << "an ended enumeration stays ended";
}

// The enumeration against a plain filter over the same values: the key
// itself and its direct sub-keys whose values fill the section, in order.
TEST(ConfigurationStore, EnumerationMatchesABruteForceFilterOverRandomStores) {
  // A fixed seed gives the same stores on each run, so a failing round can be repeated.
  std::mt19937 random(20261216);
  // "ab" and "a!" continue the name "a", which provokes the cases where a plain byte order would
  // split a key from its sub-keys.
  const char* parts[] = {"a", "b", "ab", "a!", "c"};
  for (int round = 0; round < 200; ++round) {
    CTableStore store;
    store.TerminateBasePath();
    std::map<std::string, std::set<std::string>> keys;  // key path -> value names
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      std::string path;
      // One to three levels: the base, its direct sub-keys, and grandchildren that must be passed
      // over.
      const int depth = 1 + static_cast<int>(random() % 3);
      for (int d = 0; d < depth; ++d) path += std::string("\\") + parts[random() % std::size(parts)];
      for (const char* name : {"applicationpart", "activity"}) {
        // Leaves out about one value in four, so that incomplete keys turn up too.
        if (random() % 4 == 0) continue;
        store.SetValue(path, name, Int(1));
        // A path drawn twice adds to the same set, just as its values share one key in the table.
        keys[path].insert(name);
      }
    }
    const std::string base = std::string("\\") + parts[random() % std::size(parts)];
    std::vector<std::pair<TConfigurationKey, int>> expected;
    for (const auto& [path, names] : keys) {
      const bool self = path == base;
      // For base "\a", a child must be longer than "\a\", begin with it and hold no further
      // backslash: "\a\b" passes, "\a\b\c" does not.
      const bool child = path.size() > base.size() + 1 && path.compare(0, base.size() + 1, base + "\\") == 0 &&
                         path.find('\\', base.size() + 1) == std::string::npos;
      // Both names are needed, matching the two bindings without default.
      if ((self || child) && names.size() == 2) expected.push_back({{path, ""}, 0});
    }
    // The std::map above is in plain byte order, so the result is sorted again with the store's
    // own comparison. This test therefore checks which keys are delivered; the comparison has a
    // test of its own.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return CConfigurationKeyLess()(a.first, b.first); });
    std::vector<std::string> wanted;
    for (const auto& entry : expected) wanted.push_back(entry.first.keyPath);
    ASSERT_EQ(KeysOf(store, base), wanted) << "round " << round << " base " << base;
  }
}

TEST(ConfigurationStore, WalksTheTableAndTheValuesUnderAKey) {
  CTableStore store;
  store.TerminateBasePath();
  store.SetValue("\\system\\x", "v", Int(1));
  store.SetValue("\\system\\x\\y\\z", "w", Int(2));
  store.SetValue("\\system\\xy", "u", Int(3));
  store.SetValue("\\a", "b", Int(4));

  std::string keyPath, valueName, relative;
  CConfigurationValue value;
  std::vector<std::string> all;
  for (bool ok = store.GetFirstEntry(keyPath, valueName, value); ok; ok = store.GetNextEntry(keyPath, valueName, value)) {
    all.push_back(keyPath + "|" + valueName);
  }
  // "\system\x\y\z" comes before "\system\xy", since a key's sub-keys precede siblings that
  // continue its name.
  EXPECT_EQ(all, (std::vector<std::string>{"\\a|b", "\\system\\x|v", "\\system\\x\\y\\z|w", "\\system\\xy|u"}));

  std::vector<std::string> under;
  // "X" resolves to "\system\x". The walk must include "y\z" at any depth, report an empty
  // relative path for the key itself, and end before "\system\xy".
  for (bool ok = store.GetFirstValueUnder("X", relative, keyPath, valueName, value);  ok;
       ok = store.GetNextValueUnder(relative, keyPath, valueName, value)) {
    under.push_back(relative + "|" + keyPath + "|" + valueName);
  }
  EXPECT_EQ(under, (std::vector<std::string>{"|\\system\\x|v", "y\\z|\\system\\x\\y\\z|w"}));
  EXPECT_FALSE(store.GetFirstValueUnder("none", relative, keyPath, valueName, value));
  CTableStore empty;
  EXPECT_FALSE(empty.GetFirstEntry(keyPath, valueName, value));
}

// A physical store that keeps its requests pending until told.
class CPendingStore final : public CPhysicalStore {
 public:
  uint32_t LoadConfiguration(IPhysicalStore* sink, TRequestContext* context) override { return Keep(sink, context); }
  uint32_t WriteValue(const std::string& keyPath, const std::string& valueName, const CConfigurationValue& value,
                      IPhysicalStore* sink, TRequestContext* context, bool) override {
    // Recorded in the form the physical store receives, so a test can check that path and name
    // arrive in lower case.
    written = keyPath + "|" + valueName + "|" + value.GetString();
    return Keep(sink, context);
  }
  // Answers at once, so the context must not be kept: Forward deletes it as soon as this returns.
  uint32_t RemoveValue(const std::string&, const std::string&, IPhysicalStore*, TRequestContext*, bool) override {
    return kDone;
  }
  uint32_t CommitWrites(IPhysicalStore* sink, TRequestContext* context) override { return Keep(sink, context); }
  uint32_t RollbackWrites(IPhysicalStore*, TRequestContext*) override { return kDone; }
  // Completes the oldest request first, so the test's calls must follow the order in which the
  // requests were made. At least one must be pending.
  void Complete(bool success, const std::string& text, bool lastOne) {
    auto [sink, context] = pending.front();
    // Removed before the callback, which deletes the context; the list then holds no pointer to
    // it.
    pending.erase(pending.begin());
    sink->OnPhysicalStoreCompleted(context, success, text, lastOne);
  }
  std::vector<std::pair<IPhysicalStore*, TRequestContext*>> pending;
  std::string written;

 private:
  // Answering kPending leaves the context with this list until Complete passes it back.
  uint32_t Keep(IPhysicalStore* sink, TRequestContext* context) {
    pending.push_back({sink, context});
    return kPending;
  }
};

class CRequester final : public IConfigurationStore {
 public:
  void OnConfigurationResult(uintptr_t cookie, bool success, const std::string& text, bool lastOne) override {
    // Puts each outcome on one line, such as "7 failed disk full", so that the order and content
    // of all results can be compared together.
    results.push_back(std::to_string(cookie) + (success ? " ok " : " failed ") + text + (lastOne ? " last" : ""));
  }
  std::vector<std::string> results;
};

TEST(ConfigurationStore, ForwardsRequestsAndHandsPendingCompletionsBack) {
  CTableStore store;
  CRequester requester;
  EXPECT_EQ(store.LoadConfiguration(&requester, 1), CPhysicalStore::kDone) << "no physical store: done at once";

  CPhysicalStoreNone none;
  store.SetPhysicalStore(&none);
  store.SetValue("\\a", "x", Int(1));
  EXPECT_EQ(store.LoadConfiguration(&requester, 2), CPhysicalStore::kDone);
  // A final answer, so cookie 3 must not appear among the results checked at the end.
  EXPECT_EQ(store.WriteValue("\\a", "x", Int(2), &requester, 3, true), CPhysicalStore::kDone);
  CConfigurationValue value;
  ASSERT_TRUE(store.GetValue("\\a", "x", value));
  EXPECT_EQ(value, Int(1)) << "writing through the empty store leaves the table alone";

  CPendingStore pending;
  store.SetPhysicalStore(&pending);
  EXPECT_EQ(store.LoadConfiguration(&requester, 4), CPhysicalStore::kPending);
  // Without a requester the completion must still consume the context, only without telling
  // anybody.
  EXPECT_EQ(store.WriteValue("\\A\\B", "Name", Text("v"), nullptr, 5, false), CPhysicalStore::kPending);
  EXPECT_EQ(pending.written, "\\a\\b|name|v");
  EXPECT_EQ(store.RemoveValue("\\a", "x", &requester, 6, true), CPhysicalStore::kDone);
  EXPECT_EQ(store.CommitWrites(&requester, 7), CPhysicalStore::kPending);
  // The pending store does not override this request, and the inherited version answers kDone, so
  // nothing joins its list.
  EXPECT_EQ(store.ReloadConfiguration(&requester, 8), CPhysicalStore::kDone);
  // Three requests wait at this point: the load with cookie 4, the write with 5 and the commit
  // with 7.
  pending.Complete(true, "loaded", true);
  pending.Complete(true, "", false);  // nobody to tell
  pending.Complete(false, "disk full", false);
  // Only cookies 4 and 7 appear. Requests 1, 2, 3, 6 and 8 were answered at once, and 5 had no
  // requester.
  EXPECT_EQ(requester.results, (std::vector<std::string>{"4 ok loaded last", "7 failed disk full"}));
  store.OnPhysicalStoreCompleted(nullptr, true, "", true);  // ignored
}

// The user's settings file, read where the table has no value.
class ConfigurationStoreSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion leaves SetUp here, so an empty path is not passed on as the registry
    // folder.
    ASSERT_FALSE(temp_.Path().empty());
    SetRegistryFolder(temp_.Path());
  }
  void TearDown() override { SetRegistryFolder(""); }
  static void Write(const std::string& key, const char* name, const CConfigurationValue& value) {
    HRegKey handle = 0;
    // A failure here ends only this helper, not the calling test, as gtest assertions simply
    // return from the function they stand in.
    ASSERT_EQ(RegistryCreateKey(kRegCurrentUser, std::string(CConfigurationStore::kDefaultRegistryKey) + "\\" + key,
                                kKeyAllAccess, handle),
              kErrorSuccess);
    if (value.GetType() == CConfigurationValue::kTypeInt) {
      const int32_t number = value.GetInt();
      // Four bytes are written because the store accepts a DWORD only in that size.
      RegistrySetValue(handle, name, kRegDword, &number, 4);
    } else {
      // The extra byte is the terminating zero, up to which the store reads the text back.
      RegistrySetValue(handle, name, kRegSz, value.GetString().c_str(), value.GetString().size() + 1);
    }
    RegistryCloseKey(handle);
  }

  CTestTempFolder temp_;
};

TEST_F(ConfigurationStoreSettingsTest, ReadsTheSettingsRelativeToTheBasePath) {
  Write("system\\NgFrameworkLockUsage", "HighLockUsageThreshold", Int(70));
  Write("system\\Storage\\Log\\local", "directory", Text("/var/log/plovik"));
  Write("machines\\m1", "x", Int(1));

  // The settings are written once, relative to the base, and must be found with no base, the root
  // and a machine base alike, since the registry path leaves the base out.
  for (const char* base : {"", "\\", "machine"}) {
    CConfigurationStore store;
    if (std::string(base) == "\\") store.TerminateBasePath();
    if (std::string(base) == "machine") store.SetMachineBasePath("host", "plovik", "0");
    CConfigurationValue value;
    ASSERT_TRUE(store.GetValue("ngframeworklockusage", "highlockusagethreshold", value)) << base;
    EXPECT_EQ(value, Int(70));
    // The trailing backslash is trimmed when the relative path is resolved, so it makes no
    // difference here, unlike in an absolute path.
    ASSERT_TRUE(store.GetValue("Storage\\Log\\local\\", "DIRECTORY", value)) << base;
    EXPECT_EQ(value.GetString(), "/var/log/plovik");
    // This path lies outside all three bases, so it is looked up with all its components below the
    // settings key.
    EXPECT_TRUE(store.GetValue("\\machines\\m1", "x", value)) << base;
    EXPECT_FALSE(store.GetValue("machines\\m1", "x", value)) << base << ": relative lies below \"system\"";

    // The table wins over the file.
    store.SetValue(store.ResolveKeyPath("NgFrameworkLockUsage"), "HighLockUsageThreshold", Int(80));
    // The value was set under a resolved path because SetValue resolves nothing itself. The
    // registry still holds 70, so reading 80 shows that the table is asked first.
    ASSERT_TRUE(store.GetValue("ngframeworklockusage", "highlockusagethreshold", value));
    EXPECT_EQ(value, Int(80)) << base;
  }
}

TEST_F(ConfigurationStoreSettingsTest, EnumeratesTheSettingsAndTheTableTogether) {
  const std::string set = "system\\storage\\trace\\activities\\activity";
  Write(set + "\\b", "applicationpart", Int(2));
  Write(set + "\\b", "activity", Int(20));
  Write(set + "\\b", "Enable", Int(1));
  Write(set + "\\a", "applicationpart", Int(1));
  Write(set + "\\a", "activity", Int(10));
  Write(set + "\\c", "applicationpart", Int(3));  // no "activity": passed over
  // A complete key, but one level too deep: it must not appear, nor lend its values to "a".
  Write(set + "\\a\\deeper", "applicationpart", Int(9));
  Write(set + "\\a\\deeper", "activity", Int(9));

  CConfigurationStore store;
  store.SetMachineBasePath("host", "plovik", "0");
  // The absolute path to which the relative one in FindFirst resolves; only then do table and
  // registry values meet under the same keys.
  const std::string base = "\\machines\\host\\plovik\\0\\" + set;
  store.SetValue(base + "\\a", "enable", Int(1));    // completes the file's "a" with the table's value
  store.SetValue(base + "\\c", "activity", Int(30));  // and completes "c"
  CActivitySection section;
  std::vector<std::string> keys;
  std::vector<int32_t> enables;
  for (bool found = store.FindFirst("Storage\\Trace\\Activities\\Activity", section); found;
       found = store.FindNext(section)) {
    keys.push_back(section.GetKeyPath());
    enables.push_back(section.enable);
  }
  // "b" comes from the registry alone, yet stands between the two mixed keys: the order follows
  // the key path, not the source.
  EXPECT_EQ(keys, (std::vector<std::string>{base + "\\a", base + "\\b", base + "\\c"}));
  // "c" has no `enable` in either source and must show the default 0, although the same section
  // held 1 for "b" just before.
  EXPECT_EQ(enables, (std::vector<int32_t>{1, 1, 0}));
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
