/*
 * Reads facts about the machine and the user from proc files and system calls, parses them and
 * converts the figures. The free functions in the first half also serve the CSystemInfo methods in
 * the second, which add a shared reader for "key : value" files and the unit conversions. Files
 * are opened anew at each call; the one state kept between calls is the flag that limits the
 * report of a failed host address. Depending on the function, failure shows as false, -1, an empty
 * text or a placeholder word.
 */
#include "app/SystemInfo.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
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
  // The exchange sets the flag and returns its old value in one step, so when several threads fail
  // at once, one of them reports.
  if (gHostAddressReported.exchange(true)) return;
  // The diagnostic goes in as an argument of "%s", not as the format itself, so a percent sign in
  // it does no harm.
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
    // A line with fewer than four fields is skipped, not treated as the end of the table.
    if (!(fields >> name >> destination >> gateway >> flags)) continue;
    // The table writes flags and addresses in hexadecimal without a prefix, hence base 16. The
    // addresses are only compared with zero, so their byte order does not matter here.
    const auto flagBits = static_cast<uint32_t>(std::strtoul(flags.c_str(), nullptr, 16));
    const bool isDefault = std::strtoul(destination.c_str(), nullptr, 16) == 0;
    const bool hasGateway = std::strtoul(gateway.c_str(), nullptr, 16) != 0;
    // The mask is compared with both bits, not just tested for non-zero: flags 0003 pass, while
    // 0001 (up, no gateway) and 0002 (gateway, not up) do not.
    if (!isDefault || !hasGateway || (flagBits & (kRouteUp | kRouteGateway)) != (kRouteUp | kRouteGateway)) continue;
    // Two default routes through one interface, say with different metrics, give its name once.
    // The order is that of the table, not of the metrics.
    if (std::find(interfaces.begin(), interfaces.end(), name) == interfaces.end()) interfaces.push_back(name);
  }
  return interfaces;
}

// Works in two passes: the first gathers one address per interface, the second looks for a routed
// one. When the result is false, address keeps the value the caller gave it.
bool ChooseLocalIpAddress(const std::vector<Platform::SIPv4Address>& addresses,
                          const std::vector<std::string>& routedInterfaces, uint32_t& address) {
  // The interfaces in order, each with its first address.
  std::vector<const Platform::SIPv4Address*> firsts;
  // The list holds pointers into the caller's vector, which stays unchanged for the length of the
  // call. Loopback is told by the address, so the interface's name plays no part in it.
  for (const Platform::SIPv4Address& entry : addresses) {
    if (IsLoopback(entry.address)) continue;
    const bool seen = std::any_of(firsts.begin(), firsts.end(), [&](const Platform::SIPv4Address* first) {
      return first->interfaceName == entry.interfaceName;
    });
    if (!seen) firsts.push_back(&entry);
  }
  bool found = false;
  if (!firsts.empty() && firsts.front()->address != 0) {
    // The entries hold host byte order; the caller gets network byte order.
    address = htonl(firsts.front()->address);
    found = true;
  }
  // The walk follows the order of the addresses, not of the routes, so with several routed
  // interfaces the one listed first among the addresses wins.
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
  // Asking for AF_INET alone is what makes the cast to sockaddr_in below valid. The stream type
  // keeps the resolver from listing the same address once per socket type.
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
  // The address is copied out before the list is freed, because ipv4 points into that list. In
  // host order the top byte is the first of the dotted form.
  const uint32_t host = ntohl(ipv4->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return Platform::Format("%u.%u.%u.%u", host >> 24, (host >> 16) & 0xFF, (host >> 8) & 0xFF, host & 0xFF);
}

std::string GetComputerNameString() { return Platform::ComputerName(); }

std::string GetWindowsUserName() {
  passwd entry{};
  passwd* result = nullptr;
  char buffer[4096];
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked. The
  // name lies in the local buffer and is copied into the returned string.
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &result) == 0 && result && result->pw_name[0]) {
    return result->pw_name;
  }
  return "Unknown";
}

bool ParseKernelRelease(const std::string& release, uint32_t& major, uint32_t& minor, uint32_t& build) {
  unsigned parts[3] = {0, 0, 0};
  // sscanf gives the count of numbers read. "4.19" gives 2 and leaves the build at 0, "unknown"
  // gives 0 and an empty text a negative count; in the last two cases the outputs stay untouched.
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

// Takes the remainder of the larger unit before dividing by the smaller one. 93784 seconds give 1
// day, then 7384 left for 2 hours, 184 for 3 minutes and 4 seconds. Negative input counts as 0.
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
  // Only the first number of the file is used, and its fraction is dropped. A missing file, text
  // that is no number or a negative value leads on to the clock below.
  if (file >> seconds && seconds >= 0) {
    span = TimeSpanFromSeconds(static_cast<int64_t>(seconds));
    return true;
  }
  timespec boot{};
  // CLOCK_BOOTTIME also counts the time the machine was suspended, which CLOCK_MONOTONIC on Linux
  // does not.
  if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return false;
  span = TimeSpanFromSeconds(boot.tv_sec);
  return true;
}

bool IsProcessElevated(bool& elevated) {
  // The effective user decides, so a program started with the set-user-id bit of root counts as
  // elevated. The answer is in the parameter; the return value is true in either case.
  elevated = ::geteuid() == 0;
  return true;
}

// With a decimal comma, a comma between items would be ambiguous: "1,5;2,5" is two numbers,
// "1,5,2,5" could be four.
std::string GetListSeparator() { return CurrentLocaleFormat().decimalSeparator == "," ? ";" : ","; }

bool GetVirtualMemoryMiB(double& total, double& available, const std::string& statusFile) {
  rlimit limit{};
  double totalBytes = kUserAddressSpaceBytes;
  // The soft limit counts only where it is lower than the user address space.
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    totalBytes = std::min(totalBytes, static_cast<double>(limit.rlim_cur));
  }
  std::ifstream file(statusFile);
  std::string line;
  double mappedBytes = -1;
  while (std::getline(file, line)) {
    unsigned long long kib = 0;
    // A blank in the format matches any run of blanks and tabs, which covers the padding of the
    // file. Other lines, such as VmPeak, fail at the literal text.
    if (std::sscanf(line.c_str(), "VmSize: %llu kB", &kib) == 1) {
      mappedBytes = static_cast<double>(kib) * 1024.0;
      break;
    }
  }
  // A negative value means that no VmSize line was read; the outputs are then left as they were.
  if (mappedBytes < 0) return false;
  total = totalBytes / kBytesPerMiB;
  // The limit can be set below what is already mapped, and the difference would then be negative;
  // it is held at 0.
  available = std::max(0.0, totalBytes - mappedBytes) / kBytesPerMiB;
  return true;
}

}  // namespace Zorv::App

namespace Zorv::App {

namespace {

// The value of `key` in a "key : value" file such as /proc/cpuinfo (the
// first occurrence), trimmed; empty when absent.
std::string ReadKeyedValue(const std::string& path, const std::string& key, char separator) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    // The line is split at the first separator, so the value may contain more of them. The name is
    // compared whole after its trailing padding is cut, so "cpu MHz" followed by tabs still
    // matches.
    const size_t at = line.find(separator);
    if (at == std::string::npos) continue;
    std::string name = line.substr(0, at);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name != key) continue;
    std::string value = line.substr(at + 1);
    // Quotes are stripped with the blanks because os-release puts its values in them. A value of
    // nothing but these characters gives an empty text, which callers treat like a missing key.
    const size_t first = value.find_first_not_of(" \t\"");
    const size_t last = value.find_last_not_of(" \t\"\r");
    return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
  }
  return {};
}

// A figure of /proc/meminfo in bytes; false when absent.
bool ReadMemInfo(const std::string& path, const char* key, uint64_t& bytes) {
  const std::string value = ReadKeyedValue(path, key, ':');
  if (value.empty()) return false;
  unsigned long long kib = 0;
  // Reading stops after the number, so the "kB" that follows is ignored. The figure is in units of
  // 1024 bytes.
  if (std::sscanf(value.c_str(), "%llu", &kib) != 1) return false;
  bytes = static_cast<uint64_t>(kib) * 1024;
  return true;
}

// File systems of the kernel's own, which hold no files of the user's.
bool IsKernelFileSystem(const std::string& type) {
  // A type that is not in the list counts as holding files, so overlay, ext4 and vfat pass without
  // being named.
  static const char* const kTypes[] = {
      "proc",       "sysfs",     "devtmpfs", "devpts",   "cgroup",     "cgroup2",   "mqueue",   "securityfs",
      "debugfs",    "tracefs",   "pstore",   "bpf",      "autofs",     "configfs",  "fusectl",  "hugetlbfs",
      "binfmt_misc", "nsfs",     "rpc_pipefs", "efivarfs", "selinuxfs", "ramfs",    "tmpfs",    "fuse.gvfsd-fuse",
      "fuse.portal"};
  for (const char* kernel : kTypes) {
    if (type == kernel) return true;
  }
  return false;
}

// The mount table's escapes ("\040" for a blank) undone.
std::string UnescapeMountField(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    // The bound makes sure three characters follow the backslash. "\040" is octal for 32, the
    // blank; a backslash without three octal digits after it is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string octal = field.substr(i + 1, 3);
      if (octal.size() == 3 && octal.find_first_not_of("01234567") == std::string::npos) {
        text += static_cast<char>(std::stoi(octal, nullptr, 8));
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

}  // namespace

std::string CSystemInfo::GetOSName(bool withBuild, const std::string& osReleaseFile) {
  std::string name = ReadKeyedValue(osReleaseFile, "PRETTY_NAME", '=');
  utsname system{};
  const bool haveKernel = ::uname(&system) == 0;
  if (name.empty() && haveKernel) name = system.sysname;
  if (name.empty()) return {};
  // The build part needs uname; when that fails, the name is returned without it.
  if (withBuild && haveKernel) name += std::string(" (") + system.sysname + " " + system.release + ")";
  if (bool x64 = false; IsX64(x64) && x64) name += " (x64)";
  return name;
}

bool CSystemInfo::IsX64(bool& x64) {
  utsname system{};
  // A failed uname gives x64 = false, and the return value is true all the same.
  x64 = ::uname(&system) == 0 && std::string(system.machine) == "x86_64";
  return true;
}

int32_t CSystemInfo::GetProcessorSpeed(const std::string& cpuInfoFile) {
  const std::string value = ReadKeyedValue(cpuInfoFile, "cpu MHz", ':');
  double mhz = 0;
  if (value.empty() || std::sscanf(value.c_str(), "%lf", &mhz) != 1 || mhz <= 0) return -1;
  // Adding a half and cutting the fraction rounds to the nearest: 2399.6 becomes 2400. The check
  // above leaves only positive values, for which this works.
  return static_cast<int32_t>(mhz + 0.5);
}

std::string CSystemInfo::GetProcessorName(const std::string& cpuInfoFile) {
  std::string name = ReadKeyedValue(cpuInfoFile, "model name", ':');
  if (name.empty()) name = ReadKeyedValue(cpuInfoFile, "Processor", ':');  // some ARM kernels
  if (name.empty()) name = "Unknown";
  const int32_t mhz = GetProcessorSpeed(cpuInfoFile);
  return name + (mhz < 0 ? std::string(" unknown MHz") : " " + std::to_string(mhz) + " MHz");
}

// The divisions are on integers, so a fraction is lost before the result becomes a double: 1048575
// bytes are 0 megabytes. An unknown unit gives bytes.
double CSystemInfo::ConvertMemory(uint64_t figure, uint64_t reference, int unit) {
  switch (unit) {
    case kKilobytes: return static_cast<double>(figure / 1024);
    case kMegabytes: return static_cast<double>(figure / 1024 / 1024);
    case kGigabytes: return static_cast<double>(figure / 1024 / 1024 / 1024);
    case kPercent:
      if (reference == 0) return static_cast<double>(figure);
      // 3 of 8 gigabytes are 37.5 percent, given as 37.
      return std::floor(static_cast<double>(figure) / static_cast<double>(reference) * 100.0);
    default: return static_cast<double>(figure);
  }
}

// Unlike ConvertMemory, this keeps the fraction.
double CSystemInfo::ConvertDisk(double figure, double reference, int unit) {
  switch (unit) {
    case kKilobytes: return figure / 1024.0;
    case kMegabytes: return figure / 1024.0 / 1024.0;
    case kGigabytes: return figure / 1024.0 / 1024.0 / 1024.0;
    case kPercent: return reference == 0 ? figure : figure / reference * 100.0;
    default: return figure;
  }
}

// The switch picks a figure and the total it belongs to, both in bytes, and ConvertMemory does the
// rest. The total is needed for kPercent, so it is read for the available kinds too.
double CSystemInfo::GetMemorySize(int kind, int unit, const std::string& memInfoFile) {
  uint64_t figure = 0, reference = 0;
  switch (kind) {
    case kTotalPhysical:
    case kAvailablePhysical:
      if (!ReadMemInfo(memInfoFile, "MemTotal", reference)) return -1;
      figure = reference;
      // MemFree is tried only when MemAvailable cannot be read. The reader leaves figure alone on
      // failure, so one failed attempt does not spoil the next.
      if (kind == kAvailablePhysical && !ReadMemInfo(memInfoFile, "MemAvailable", figure) &&
          !ReadMemInfo(memInfoFile, "MemFree", figure)) {
        return -1;
      }
      break;
    case kTotalPageFile:
    case kAvailablePageFile:
      if (!ReadMemInfo(memInfoFile, "SwapTotal", reference)) return -1;
      figure = reference;
      if (kind == kAvailablePageFile && !ReadMemInfo(memInfoFile, "SwapFree", figure)) return -1;
      break;
    case kTotalVirtual:
    case kAvailableVirtual: {
      double total = 0, available = 0;
      // The virtual kinds read the process's own status file, so memInfoFile has no effect on
      // them. The result is turned back from MiB into bytes, since ConvertMemory expects bytes.
      if (!GetVirtualMemoryMiB(total, available)) return -1;
      reference = static_cast<uint64_t>(total * 1024 * 1024);
      figure = kind == kTotalVirtual ? reference : static_cast<uint64_t>(available * 1024 * 1024);
      break;
    }
    default: return -1;
  }
  return ConvertMemory(figure, reference, unit);
}

bool CSystemInfo::GetDrives(std::vector<std::string>& drives, const std::string& mountsFile) {
  std::ifstream file(mountsFile);
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string source, target, type;
    if (!(fields >> source >> target >> type) || IsKernelFileSystem(type)) continue;
    // Unescaping must come after the split into fields: an escaped blank keeps a mount point in
    // one field, and a real one would cut it in two.
    target = UnescapeMountField(target);
    // Mount points are added to what the caller's list already holds, and a target that is in it
    // is not added again.
    if (std::find(drives.begin(), drives.end(), target) == drives.end()) drives.push_back(target);
  }
  return true;
}

double CSystemInfo::GetDiskSpace(const std::string& root, int kind, int unit) {
  struct statvfs figures {};
  if (root.empty() || ::statvfs(root.c_str(), &figures) != 0) return -1;
  // Block counts are in units of f_frsize, not f_bsize. Multiplying as doubles keeps large file
  // systems from overflowing an integer product.
  const double total = static_cast<double>(figures.f_blocks) * static_cast<double>(figures.f_frsize);
  const double free = static_cast<double>(figures.f_bfree) * static_cast<double>(figures.f_frsize);
  if (kind != kDiskTotal && kind != kDiskFree) return -1;
  return ConvertDisk(kind == kDiskTotal ? total : free, total, unit);
}

// Both pointers are optional. The error text is appended, so earlier text in it survives, and the
// span is not written on failure.
bool CSystemInfo::GetUptime(STimeSpan& span, std::string* error, int* status) {
  if (GetSystemUptime(span)) {
    if (status != nullptr) *status = 0;
    return true;
  }
  if (error != nullptr) *error += "Error collecting data";
  if (status != nullptr) *status = -1;
  return false;
}

bool CSystemInfo::GetUptimeLocalised(STimeSpan& span) {
  // Reads into a local span, so the caller's is written only on success; the return value does not
  // tell the two cases apart.
  STimeSpan read;
  if (GetSystemUptime(read)) span = read;
  return true;
}

}  // namespace Zorv::App
