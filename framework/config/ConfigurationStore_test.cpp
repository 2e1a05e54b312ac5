#include "framework/config/ConfigurationStore.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "framework/config/ConfigurationSection.h"
#include "framework/config/PushService.h"
#include "platform/LastError.h"
#include "platform/TestSupport.h"

namespace Zorv::Ng::Configuration {
namespace {

using namespace Platform;

class ConfigurationStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    SetRegistryFolder(folder_);
  }
  void TearDown() override {
    SetRegistryFolder("");
  }
  static void WriteInt(const std::string& key, const char* name, uint32_t value) {
    HRegKey handle = 0;
    ASSERT_EQ(RegistryCreateKey(kRegCurrentUser, std::string(CConfigurationStore::kDefaultRegistryKey) + "\\" + key,
                                kKeyAllAccess, handle),
              kErrorSuccess);
    RegistrySetValue(handle, name, kRegDword, &value, 4);
    RegistryCloseKey(handle);
  }
  static void WriteText(const std::string& key, const char* name, const std::string& text) {
    HRegKey handle = 0;
    ASSERT_EQ(RegistryCreateKey(kRegCurrentUser, std::string(CConfigurationStore::kDefaultRegistryKey) + "\\" + key,
                                kKeyAllAccess, handle),
              kErrorSuccess);
    RegistrySetValue(handle, name, kRegSz, text.c_str(), text.size() + 1);
    RegistryCloseKey(handle);
  }

  CTestTempFolder temp_;
  const std::string folder_ = temp_.Path();
  CConfigurationStore& store_ = CConfigurationStore::GetInstance();
};

class CActivitySection : public CConfigurationSection {
 public:
  CActivitySection() {
    BindIntNoDefault(applicationPart, "applicationpart");
    BindIntNoDefault(activity, "activity");
    BindInt(enable, "enable", 0);
  }
  int32_t applicationPart = 0;
  int32_t activity = 0;
  int32_t enable = 0;
};

TEST_F(ConfigurationStoreTest, ReadsNumbersAndTextsOfRelativeAndAbsoluteKeys) {
  WriteInt("system\\NgFrameworkLockUsage", "HighLockUsageThreshold", 70);
  WriteText("system\\Storage\\Log\\local", "directory", "/var/log/plovik");
  WriteInt("machines\\m1", "x", 1);

  CConfigurationValue value;
  ASSERT_TRUE(store_.GetValue("ngframeworklockusage", "highlockusagethreshold", value));
  EXPECT_EQ(value.GetType(), CConfigurationValue::kTypeInt);
  EXPECT_EQ(value.GetInt(), 70);
  ASSERT_TRUE(store_.GetValue("Storage\\Log\\local\\", "DIRECTORY", value));
  EXPECT_EQ(value.GetType(), CConfigurationValue::kTypeString);
  EXPECT_EQ(value.GetString(), "/var/log/plovik");
  EXPECT_TRUE(store_.GetValue("\\machines\\m1", "x", value));
  EXPECT_FALSE(store_.GetValue("machines\\m1", "x", value));  // relative: below "system"
  EXPECT_FALSE(store_.GetValue("Storage\\Log\\local", "missing", value));
  EXPECT_EQ(value.GetInt(), 1);  // a miss leaves the record alone

  EXPECT_EQ(CConfigurationStore::ResolveKeyPath("Storage\\Trace\\"), "\\system\\storage\\trace");
  EXPECT_EQ(CConfigurationStore::ResolveKeyPath("\\Abs\\Path"), "\\abs\\path");
}

TEST_F(ConfigurationStoreTest, EnumeratesTheKeyAndItsDirectSubkeysThatFillTheSection) {
  const std::string set = "system\\storage\\trace\\activities\\activity";
  WriteInt(set + "\\b", "applicationpart", 2);
  WriteInt(set + "\\b", "activity", 20);
  WriteInt(set + "\\b", "Enable", 1);
  WriteInt(set + "\\a", "applicationpart", 1);
  WriteInt(set + "\\a", "activity", 10);  // "enable" has a default
  WriteInt(set + "\\c", "applicationpart", 3);  // no "activity": passed over
  WriteInt(set + "\\a\\deeper", "applicationpart", 9);
  WriteInt(set + "\\a\\deeper", "activity", 9);
  WriteText(set + "\\d", "applicationpart", "text");  // wrong type: not applied
  WriteInt(set + "\\d", "activity", 4);

  CActivitySection section;
  std::vector<std::string> keys;
  std::vector<int32_t> enables;
  for (bool found = store_.FindFirst("Storage\\Trace\\Activities\\Activity", section); found;
       found = store_.FindNext(section)) {
    keys.push_back(section.GetKeyPath());
    enables.push_back(section.enable);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"\\system\\storage\\trace\\activities\\activity\\a",
                                            "\\system\\storage\\trace\\activities\\activity\\b"}));
  EXPECT_EQ(enables, (std::vector<int32_t>{0, 1}));
  EXPECT_FALSE(store_.FindNext(section));
  EXPECT_FALSE(store_.FindFirst("storage\\none", section));
}

TEST(ConfigurationSectionTest, AppliesValuesByNameAndCompletesWithDefaults) {
  struct CSection : CConfigurationSection {
    CSection() {
      BindInt(a, "a", 5);
      BindIntNoDefault(b, "b");
      BindStringWithDefault(text, "Text", "none");
    }
    int32_t a = 0, b = 0;
    std::string text;
  } section;

  section.ResetBindings();
  EXPECT_FALSE(section.ApplyString("b", "x"));  // wrong type: ignored
  EXPECT_FALSE(section.ApplyInt("c", 1));
  EXPECT_EQ(section.b, 0);
  EXPECT_FALSE(section.CompleteKey("\\k1"));  // "b" has no value and no default
  EXPECT_EQ(section.a, 5);
  EXPECT_EQ(section.text, "none");

  section.ResetBindings();
  EXPECT_TRUE(section.ApplyInt("B", 7));
  EXPECT_TRUE(section.ApplyString("text", "t"));
  EXPECT_TRUE(section.CompleteKey("\\k2"));
  EXPECT_EQ(section.b, 7);
  EXPECT_EQ(section.text, "t");
  EXPECT_EQ(section.GetKeyPath(), "\\k2");
}

TEST(PushServiceTest, FindsAndEndsSubscriptions) {
  struct CValueSubscriber : IPushService {
    void OnValueChanged(uintptr_t, const std::string&, const std::string&, const CConfigurationValue&, bool) override {}
    void OnChangesComplete(uintptr_t) override {}
  } valueSubscriber;
  struct CSetSubscriber : IPushServiceSet {
    CConfigurationSection* CreateSection(uintptr_t, const std::string&) override { return nullptr; }
    void IPushServiceSetChange(uintptr_t, const std::string&, const CConfigurationSection*,
                               const CConfigurationSection&) override {}
    void IPushServiceSetDelete(uintptr_t, const std::string&, const CConfigurationSection&) override {}
    void OnSetChangesComplete(uintptr_t) override {}
    void ReleaseSection(uintptr_t, const std::string&, CConfigurationSection*) override {}
  } setSubscriber;

  CPushService service;
  service.Register("Storage\\Trace", "MemTraceLevel", &valueSubscriber, 1);
  service.Register("NgFrameworkLockUsage", "", &valueSubscriber, 2);
  service.RegisterKey("Storage\\Log\\local", &setSubscriber, 3);

  EXPECT_EQ(service.GetValueSubscriptions("storage\\trace", "memtracelevel").size(), 1u);
  EXPECT_TRUE(service.GetValueSubscriptions("storage\\trace", "other").empty());
  EXPECT_EQ(service.GetValueSubscriptions("ngframeworklockusage", "anything").size(), 1u);
  auto keys = service.GetKeySubscriptions("\\SYSTEM\\storage\\log\\local");
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].subscriber, &setSubscriber);
  EXPECT_EQ(keys[0].clientReference, 3u);

  service.UnregisterAll(3);
  EXPECT_TRUE(service.GetKeySubscriptions("storage\\log\\local").empty());
  EXPECT_EQ(service.GetValueSubscriptions("storage\\trace", "memtracelevel").size(), 1u);
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
