#include "app/SystemInfo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

#include "app/ProblemReport.h"
#include "app/TextFormats.h"
#include "framework/trace/Trace.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::App {

namespace {

constexpr const char* kUnresolved = "Unresolved";
constexpr uint32_t kRouteUp = 0x0001;       // RTF_UP
constexpr uint32_t kRouteGateway = 0x0002;  // RTF_GATEWAY
// The user part of the x86-64 address space, when no limit is set.
constexpr double kUserAddressSpaceBytes = 140737488355328.0;  // 2^47
constexpr double kBytesPerMiB = 1024.0 * 1024.0;

// Set once the first failure of GetHostIpAddress was reported.
std::atomic<bool> gHostAddressReported{false};

bool IsLoopback(uint32_t address) { return (address >> 24) == 127; }

// The diagnostic of GetHostIpAddress, reported from a thread of its own.
void ReportHostAddressFailure(const std::string& diagnostic) {
  if (gHostAddressReported.exchange(true)) return;
  SendMailText(true, true, "", "Unable to get computername", "%s", diagnostic.c_str());
}

}  // namespace

std::vector<std::string> DefaultRouteInterfaces(const std::string& routeFile) {
  std::vector<std::string> interfaces;
  std::ifstream file(routeFile);
  std::string line;
  std::getline(file, line);  // the column names
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string name, destination, gateway, flags;
    if (!(fields >> name >> destination >> gateway >> flags)) continue;
    const auto flagBits = static_cast<uint32_t>(std::strtoul(flags.c_str(), nullptr, 16));
    const bool isDefault = std::strtoul(destination.c_str(), nullptr, 16) == 0;
    const bool hasGateway = std::strtoul(gateway.c_str(), nullptr, 16) != 0;
    if (!isDefault || !hasGateway || (flagBits & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) continue;
    if (std::find(interfaces.begin(), interfaces.end(), name) == interfaces.end()) interfaces.push_back(name);
  }
  return interfaces;
}

bool ChooseLocalIpAddress(const std::vector<Platform::SIPv4Address>& addresses,
                          const std::vector<std::string>& routedInterfaces, uint32_t& address) {
  // The interfaces in order, each with its first address.
  std::vector<const Platform::SIPv4Address*> firsts;
  for (const Platform::SIPv4Address& entry : addresses) {
    if (IsLoopback(entry.address)) continue;
    const bool seen = std::any_of(firsts.begin(), firsts.end(), [&](const Platform::SIPv4Address* first) {
      return first->interfaceName == entry.interfaceName;
    });
    if (!seen) firsts.push_back(&entry);
  }
  bool found = false;
  if (!firsts.empty() && firsts.front()->address != 0) {
    address = htonl(firsts.front()->address);
    found = true;
  }
  for (const Platform::SIPv4Address* first : firsts) {
    const bool routed =
        std::find(routedInterfaces.begin(), routedInterfaces.end(), first->interfaceName) != routedInterfaces.end();
    if (routed && first->address != 0) {
      address = htonl(first->address);
      return true;
    }
  }
  return found;
}

bool GetLocalIpAddress(uint32_t& address) {
  return ChooseLocalIpAddress(Platform::LocalIPv4Addresses(), DefaultRouteInterfaces(), address);
}

std::string GetHostIpAddress() {
  const std::string name = Platform::ComputerName();
  if (name.empty()) {
    ReportHostAddressFailure(Platform::Format("GetComputerName failed with error %u", Platform::GetLastError()));
    return kUnresolved;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int error = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (error != 0 || found == nullptr) {
    ReportHostAddressFailure(Platform::Format("gethostbyname failed with error %d", error));
    return kUnresolved;
  }
  const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const uint32_t host = ntohl(ipv4->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return Platform::Format("%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF);
}

std::string GetComputerNameString() { return Platform::ComputerName(); }

std::string GetWindowsUserName() {
  passwd entry{};
  passwd* result = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_name[0]) {
    return result->pw_name;
  }
  return "Unknown";
}

bool ParseKernelRelease(const std::string& release, uint32_t& major, uint32_t& minor, uint32_t& build) {
  unsigned parts[3] = {0, 0, 0};
  if (std::sscanf(release.c_str(), "%u.%u.%u", &parts[0], &parts[1], &parts[2]) < 1) return false;
  major = parts[0];
  minor = parts[1];
  build = parts[2];
  return true;
}

bool GetOsVersion(uint32_t& platformId, uint32_t& major, uint32_t& minor, uint32_t& build) {
  utsname names{};
  if (::uname(&names) != 0 || !ParseKernelRelease(names.release, major, minor, build)) return false;
  platformId = kPlatformLinux;
  return true;
}

STimeSpan TimeSpanFromSeconds(int64_t seconds) {
  STimeSpan span;
  if (seconds < 0) seconds = 0;
  span.days = seconds / 86400;
  span.hours = static_cast<int32_t>(seconds % 86400 / 3600);
  span.minutes = static_cast<int32_t>(seconds % 3600 / 60);
  span.seconds = static_cast<int32_t>(seconds % 60);
  return span;
}

std::string FormatTimeSpan(const STimeSpan& span) {
  return Platform::Format("%lld days %02d:%02d:%02d", static_cast<long long>(span.days), span.hours, span.minutes,
                          span.seconds);
}

bool GetSystemUptime(STimeSpan& span, const std::string& uptimeFile) {
  std::ifstream file(uptimeFile);
  double seconds = -1;
  if (file >> seconds && seconds >= 0) {
    span = TimeSpanFromSeconds(static_cast<int64_t>(seconds));
    return true;
  }
  timespec boot{};
  if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return false;
  span = TimeSpanFromSeconds(boot.tv_sec);
  return true;
}

bool IsProcessElevated(bool& elevated) {
  elevated = ::geteuid() == 0;
  return true;
}

std::string GetListSeparator() { return CurrentLocaleFormat().decimalSeparator == "," ? ";" : ","; }

bool GetVirtualMemoryMiB(double& total, double& available, const std::string& statusFile) {
  rlimit limit{};
  double totalBytes = kUserAddressSpaceBytes;
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    totalBytes = std::min(totalBytes, static_cast<double>(limit.rlim_cur));
  }
  std::ifstream file(statusFile);
  std::string line;
  double mappedBytes = -1;
  while (std::getline(file, line)) {
    unsigned long long kib = 0;
    if (std::sscanf(line.c_str(), "VmSize: %llu kB", &kib) == 1) {
      mappedBytes = static_cast<double>(kib) * 1024.0;
      break;
    }
  }
  if (mappedBytes < 0) return false;
  total = totalBytes / kBytesPerMiB;
  available = std::max(0.0, totalBytes - mappedBytes) / kBytesPerMiB;
  return true;
}

}  // namespace Zorv::App
