// What connection control tells the service about this device: its kind
// ("Mobile computer", "Desktop" or "Unknown", from the power supplies the
// kernel lists under /sys/class/power_supply) and the system's version
// ("v=<major>.<minor>.<patch> sp=0.0 pid=0" from uname's release; this
// system has no service packs or platform ids), or "Unknown".
#pragma once

#include <cstdint>
#include <string>

namespace Misc {

// The power status as the device-kind rule reads it.
inline constexpr uint8_t kLineOffline = 0;
inline constexpr uint8_t kLineOnline = 1;
inline constexpr uint8_t kLineUnknown = 255;
inline constexpr uint8_t kBatteryHigh = 1;
inline constexpr uint8_t kBatteryLow = 2;
inline constexpr uint8_t kBatteryCritical = 4;
inline constexpr uint8_t kBatteryCharging = 8;
inline constexpr uint8_t kNoSystemBattery = 128;

struct SPowerStatus {
  uint8_t lineStatus = kLineUnknown;
  uint8_t batteryFlag = kNoSystemBattery;
};

// False when the folder cannot be read.
bool ReadPowerStatus(const std::string& powerSupplyFolder, SPowerStatus& status);
// On line with a battery whose flags combine (charging and high, say) is
// "Unknown", as it always was.
std::string DeviceModel(bool statusRead, const SPowerStatus& status);
// From a kernel release text such as "6.1.0-13-amd64"; "Unknown" when it
// holds no version.
std::string SystemVersion(const std::string& release);

void GetDeviceInfo(std::string& model, std::string& version,
                   const std::string& powerSupplyFolder = "/sys/class/power_supply");

}  // namespace Misc

// A pseudo-random number from 0 to RAND_MAX, from a generator of the calling
// thread seeded with the tick count on its first use there.
int32_t GetRandomNumber();
