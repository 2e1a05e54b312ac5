/*
 * Builds a list of interfaces from small one-line files, one folder per interface, and picks one
 * hardware address out of that list. A list installed through the test hook replaces the machine's
 * in NetworkAdapters, and so in the address choice as well, whereas NetworkAdaptersIn goes
 * straight to the folder it is given. The hook is shared by the whole process and is touched only
 * under its mutex. Nothing else is kept between calls, so a call without the hook reads the folder
 * afresh.
 */
#include "platform/NetworkAdapters.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sys/stat.h>

namespace Zorv::Platform {

namespace {

constexpr uint32_t kArphrdEther = 1;
const char* const kClassFolder = "/sys/class/net";

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<std::vector<SNetworkAdapter>>& Hook() {
  static std::optional<std::vector<SNetworkAdapter>> hook;
  return hook;
}

// A file that is missing or unreadable gives an empty string, which strtoul in the caller turns
// into 0.
std::string ReadLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Leaves the address untouched unless all six pairs parse. Text after the sixth pair is ignored,
// so a longer address has to be ruled out by the addr_len comparison beforehand.
bool ParseAddress(const std::string& text, uint8_t (&address)[6]) {
  unsigned v[6];
  if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
    return false;
  for (int i = 0; i < 6; ++i) address[i] = static_cast<uint8_t>(v[i]);
  return true;
}

}  // namespace

std::vector<SNetworkAdapter> NetworkAdapters() {
  {
    std::lock_guard<std::mutex> lock(HookMutex());
    // The copy is made while the lock is still held, so a concurrent change of the hook cannot
    // disturb it.
    if (Hook()) return *Hook();
  }
  return NetworkAdaptersIn(kClassFolder);
}

std::vector<SNetworkAdapter> NetworkAdaptersIn(const std::string& classFolder) {
  std::vector<SNetworkAdapter> adapters;
  DIR* folder = ::opendir(classFolder.c_str());
  if (folder == nullptr) return adapters;
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] == '.') continue;
    SNetworkAdapter adapter;
    adapter.name = entry->d_name;
    const std::string base = classFolder + "/" + adapter.name;
    adapter.index = static_cast<uint32_t>(std::strtoul(ReadLine(base + "/ifindex").c_str(), nullptr, 10));
    adapter.type = static_cast<uint32_t>(std::strtoul(ReadLine(base + "/type").c_str(), nullptr, 10));
    struct stat info {};
    // stat follows links, so a "device" link whose target is gone does not count.
    adapter.physical = ::stat((base + "/device").c_str(), &info) == 0;
    adapter.wireless =
        ::stat((base + "/wireless").c_str(), &info) == 0 || ::stat((base + "/phy80211").c_str(), &info) == 0;
    adapter.up = ReadLine(base + "/operstate") == "up";
    const std::string length = ReadLine(base + "/addr_len");
    if (!length.empty() && std::strtoul(length.c_str(), nullptr, 10) != sizeof adapter.address) continue;
    if (!ParseAddress(ReadLine(base + "/address"), adapter.address)) continue;
    adapters.push_back(adapter);
  }
  ::closedir(folder);
  // readdir promises no order, so the interface number supplies it.
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const SNetworkAdapter& a, const SNetworkAdapter& b) { return a.index < b.index; });
  return adapters;
}

bool FirstPhysicalAdapterAddress(uint8_t (&address)[6]) {
  std::memset(address, 0, sizeof address);
  const SNetworkAdapter* chosen = nullptr;
  const std::vector<SNetworkAdapter> adapters = NetworkAdapters();
  for (const SNetworkAdapter& adapter : adapters) {
    if (adapter.type != kArphrdEther || !adapter.physical) continue;
    // An up adapter replaces a down one but not another up one: down, up, up picks the second.
    if (chosen == nullptr || (adapter.up && !chosen->up)) chosen = &adapter;
  }
  if (chosen == nullptr) return false;
  std::memcpy(address, chosen->address, sizeof address);
  return true;
}

std::string FormatHardwareAddress(const uint8_t (&address)[6], char separator) {
  std::string text;
  char byte[3];
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && separator != '\0') text += separator;
    std::snprintf(byte, sizeof byte, "%02X", address[i]);
    text += byte;
  }
  return text;
}

void SetNetworkAdaptersForTest(std::optional<std::vector<SNetworkAdapter>> adapters) {
  std::lock_guard<std::mutex> lock(HookMutex());
  Hook() = std::move(adapters);
}

}  // namespace Zorv::Platform
