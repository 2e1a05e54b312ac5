/*
 * Derives a device kind and a version text from files and calls of the Linux kernel.
 * ReadPowerStatus condenses the power supply folder into a line status and a battery flag,
 * DeviceModel maps that pair to a name, and SystemVersion parses the release from uname;
 * GetDeviceInfo joins them. The random number generator at the end is independent of all this.
 */
#include "vtp/DeviceInfo.h"

#include <dirent.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/Text.h"

namespace Misc {

namespace {

// Gives an empty text when the file is missing, so callers treat an absent attribute like an empty
// one. The newline is dropped, which lets them compare with plain words.
std::string ReadLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

uint8_t BatteryFlag(const std::string& supply) {
  const std::string capacityText = ReadLine(supply + "/capacity");
  uint8_t flag = 0;
  if (!capacityText.empty()) {
    const int capacity = std::atoi(capacityText.c_str());
    // From 67 up is high, 5 to 32 low, below 5 critical; 33 to 66 sets no flag. Critical must be
    // tested before low, whose condition it also meets.
    flag = capacity > 66 ? kBatteryHigh : capacity < 5 ? kBatteryCritical : capacity < 33 ? kBatteryLow : 0;
  }
  // Charging is added to the level: 70 percent while charging gives 1 | 8 = 9.
  if (ReadLine(supply + "/status") == "Charging") flag |= kBatteryCharging;
  return flag;
}

}  // namespace

bool ReadPowerStatus(const std::string& powerSupplyFolder, SPowerStatus& status) {
  DIR* folder = opendir(powerSupplyFolder.c_str());
  if (folder == nullptr) return false;
  // Reset only once the folder is open, so a failed read leaves the caller's status as it was.
  status = SPowerStatus{};
  bool sawBattery = false;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string supply = powerSupplyFolder + "/" + name;
    const std::string type = ReadLine(supply + "/type");
    if (type == "Mains") {
      const bool online = ReadLine(supply + "/online") == "1";
      // One online supply is enough, in whatever order the folder lists them: offline replaces
      // only unknown, while online replaces either.
      if (online || status.lineStatus == kLineUnknown) status.lineStatus = online ? kLineOnline : kLineOffline;
    } else if (type == "Battery" && ReadLine(supply + "/scope") != "Device" && !sawBattery) {
      // A mouse's or headset's battery ("scope" Device) is not the system's.
      sawBattery = true;
      status.batteryFlag = BatteryFlag(supply);
    }
  }
  closedir(folder);
  return true;
}

std::string DeviceModel(bool statusRead, const SPowerStatus& status) {
  if (!statusRead) return "Unknown";
  switch (status.lineStatus) {
    case kLineOffline: return "Mobile computer";
    case kLineUnknown: return "Desktop";
    case kLineOnline:
      // Compares the whole flag rather than its bits, so 0, a battery at 33 to 66 percent that is
      // not charging, is also "Unknown".
      switch (status.batteryFlag) {
        case kBatteryHigh:
        case kBatteryLow:
        case kBatteryCritical:
        case kBatteryCharging: return "Mobile computer";
        case kNoSystemBattery: return "Desktop";
        default: return "Unknown";
      }
    default: return "Unknown";
  }
}

std::string SystemVersion(const std::string& release) {
  int major = 0, minor = 0, patch = 0;
  const int read = std::sscanf(release.c_str(), "%d.%d.%d", &major, &minor, &patch);
  // Parts not read stay 0, so "5.10" gives 5.10.0; only a text without a leading number fails.
  if (read < 1) return "Unknown";
  return Zorv::Platform::Format("v=%d.%d.%d sp=%d.%d pid=%d", major, minor, patch, 0, 0, 0);
}

void GetDeviceInfo(std::string& model, std::string& version, const std::string& powerSupplyFolder) {
  SPowerStatus status;
  const bool read = ReadPowerStatus(powerSupplyFolder, status);
  model = DeviceModel(read, status);
  utsname names{};
  version = uname(&names) == 0 ? SystemVersion(names.release) : "Unknown";
  ZORV_TRACE("parameter output:sModel  {%s}", model.c_str());
  ZORV_TRACE("parameter output:sVersion{%s}", version.c_str());
}

}  // namespace Misc

int32_t GetRandomNumber() {
  thread_local std::minstd_rand generator(Zorv::Platform::Clock().TickCount());
  // The sum is unsigned because RAND_MAX may be the largest int, where adding 1 would overflow.
  return static_cast<int32_t>(generator() % (static_cast<uint32_t>(RAND_MAX) + 1u));
}
