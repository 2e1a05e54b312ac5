/*
 * Tests the device kind twice: as a plain table over DeviceModel, and from folders laid out like
 * the kernel's that run through GetDeviceInfo. The version parser is tested with fixed release
 * texts, since the real one depends on the machine.
 */
#include "vtp/DeviceInfo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Misc {
namespace {

TEST(DeviceInfoTest, ModelFromThePowerStatus) {
  struct Case {
    bool read;
    uint8_t line, battery;
    const char* model;
  };
  // The line status decides first: offline is mobile even without a battery, and unknown is a
  // desktop even with one. Only online looks at the battery flag.
  const Case cases[] = {
      {false, kLineOnline, kBatteryHigh, "Unknown"},
      {true, kLineOffline, kNoSystemBattery, "Mobile computer"},
      {true, kLineUnknown, kBatteryHigh, "Desktop"},
      {true, kLineOnline, kBatteryHigh, "Mobile computer"},
      {true, kLineOnline, kBatteryLow, "Mobile computer"},
      {true, kLineOnline, kBatteryCritical, "Mobile computer"},
      {true, kLineOnline, kBatteryCharging, "Mobile computer"},
      {true, kLineOnline, kBatteryHigh | kBatteryCharging, "Unknown"},
      {true, kLineOnline, 0, "Unknown"},
      {true, kLineOnline, kNoSystemBattery, "Desktop"},
      {true, 7, kNoSystemBattery, "Unknown"},
  };
  for (const Case& c : cases) {
    // The casts print numbers; a uint8_t would go to the stream as a character.
    EXPECT_EQ(DeviceModel(c.read, {c.line, c.battery}), c.model) << int(c.line) << "/" << int(c.battery);
  }
}

TEST(DeviceInfoTest, PowerSuppliesAsTheKernelListsThem) {
  struct SSupply {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
  };
  struct Case {
    const char* name;
    std::vector<SSupply> supplies;
    const char* model;
  };
  // At 90 percent and "Full" the flag is high alone, which is mobile; at 70 and "Charging" it is 1
  // | 8 = 9, which matches no single flag. The mouse's battery is passed over, so the flag keeps
  // its default of no system battery.
  const Case cases[] = {
      {"no supplies", {}, "Desktop"},
      {"mains only", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, "Desktop"},
      {"on battery", {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "80"}}}},
       "Mobile computer"},
      {"plugged in, full",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "90"}, {"status", "Full"}}}},
       "Mobile computer"},
      {"plugged in, high and charging",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "70"}, {"status", "Charging"}}}},
       "Unknown"},
      {"a mouse's battery is not the system's",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}}, {"hid", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "50"}}}},
       "Desktop"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that supplies of one do not show up in the next.
    Zorv::Platform::CTestTempFolder folder;
    for (const SSupply& supply : c.supplies) {
      ASSERT_TRUE(Zorv::Platform::CreateFolders(folder / supply.name));
      for (const auto& [file, text] : supply.files) std::ofstream(folder / supply.name + "/" + file) << text << "\n";
    }
    std::string model, version;
    GetDeviceInfo(model, version, folder.Path());
    EXPECT_EQ(model, c.model) << c.name;
    // The release is that of the running kernel, so only the start of the text can be checked.
    EXPECT_EQ(version.rfind("v=", 0), 0u) << version;
  }
  std::string model, version;
  GetDeviceInfo(model, version, "/nonexistent/power_supply");
  // Here the folder cannot be opened, unlike the "no supplies" case, where it opens and is empty.
  EXPECT_EQ(model, "Unknown");
}

TEST(DeviceInfoTest, VersionFromTheKernelRelease) {
  // Scanning stops at the dash after the third number.
  EXPECT_EQ(SystemVersion("6.1.0-13-amd64"), "v=6.1.0 sp=0.0 pid=0");
  EXPECT_EQ(SystemVersion("5.10"), "v=5.10.0 sp=0.0 pid=0");
  EXPECT_EQ(SystemVersion("custom"), "Unknown");
}

}  // namespace
}  // namespace Misc
