// Facts about the machine and the user that the client reports with its
// problem reports and shows in its dialogs, read from Linux: the network
// configuration (getifaddrs, /proc/net/route), the host name and its
// address, uname, /proc/uptime, the process's user and address space, and
// the user's locale.
//
//   uint32_t address = 0;                 // network byte order
//   if (GetLocalIpAddress(address)) ...
//   STimeSpan up;
//   if (GetSystemUptime(up)) FormatTimeSpan(up)   // "3 days 04:05:06"
//
// The readers of /proc take the file's path so that tests can hand them a
// file of their own. Any thread may call these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace Zorv::App {

// The interface names that a default route leaves through, from a routing
// table in the form of /proc/net/route; empty when it cannot be read.
std::vector<std::string> DefaultRouteInterfaces(const std::string& routeFile = "/proc/net/route");
// The address the machine is reached at: the first address of the first
// interface (loopback left out), unless a later interface carries a default
// route, whose first address then wins. False when there is none.
bool ChooseLocalIpAddress(const std::vector<Platform::SIPv4Address>& addresses,
                          const std::vector<std::string>& routedInterfaces, uint32_t& address);
// The same over the machine's interfaces; the address in network byte order.
bool GetLocalIpAddress(uint32_t& address);

// The machine's name resolved to its first IPv4 address, dotted; "Unresolved"
// when it does not resolve. The first failure of a run is reported to the
// service once ("Unable to get computername").
std::string GetHostIpAddress();
// The machine's host name; empty when it cannot be read.
std::string GetComputerNameString();
// The name of the user the program runs as; "Unknown" when it cannot be had.
std::string GetWindowsUserName();

// The platform number the report page files this system's reports under.
inline constexpr uint32_t kPlatformLinux = 3;
// The kernel's release as numbers ("6.1.0-18-amd64" gives 6, 1, 0); false
// when uname fails or the release does not start with a number.
bool GetOsVersion(uint32_t& platformId, uint32_t& major, uint32_t& minor, uint32_t& build);
// The numbers at the start of a kernel release text; missing ones are 0.
bool ParseKernelRelease(const std::string& release, uint32_t& major, uint32_t& minor, uint32_t& build);

struct STimeSpan {
  int64_t days = 0;
  int32_t hours = 0;
  int32_t minutes = 0;
  int32_t seconds = 0;
};
STimeSpan TimeSpanFromSeconds(int64_t seconds);
// "%lld days %02d:%02d:%02d".
std::string FormatTimeSpan(const STimeSpan& span);
// Since the machine started: /proc/uptime, else the boot-time clock.
bool GetSystemUptime(STimeSpan& span, const std::string& uptimeFile = "/proc/uptime");

// Whether the process runs with the administrator's rights (as root).
bool IsProcessElevated(bool& elevated);
// What separates items of a list for the user's locale: ";" where the
// decimal separator is a comma, else ",".
std::string GetListSeparator();
// The process's address space and what is still free of it, in MiB: its
// limit (or the whole user address space), less what is mapped.
bool GetVirtualMemoryMiB(double& total, double& available, const std::string& statusFile = "/proc/self/status");

// Questions about the machine, answered from Linux's own sources: the
// distribution's name (/etc/os-release) and the kernel (uname), the
// processor (/proc/cpuinfo), memory (/proc/meminfo: physical memory, its
// available part as the kernel estimates it, swap as the page file; the
// address space as virtual memory), the mounted file systems (the mount
// table less the kernel's own) and their space (statvfs), the up time
// (/proc/uptime). Nothing is cached. The readers take their files' paths
// so that tests can hand them files of their own.
class CSystemInfo {
 public:
  virtual ~CSystemInfo() = default;

  enum EMemoryKind {
    kTotalPhysical = 0,
    kAvailablePhysical = 1,
    kTotalPageFile = 2,
    kAvailablePageFile = 3,
    kTotalVirtual = 4,
    kAvailableVirtual = 5,
  };
  enum EDiskKind { kDiskTotal = 0, kDiskFree = 1 };
  enum EUnit { kBytes = 0, kKilobytes = 1, kMegabytes = 2, kGigabytes = 3, kPercent = 4 };

  // "<distribution> (x64)"; with the build, the kernel's release follows
  // the distribution's name: "Debian GNU/Linux 12 (bookworm) (Linux
  // 6.1.0-18-amd64) (x64)". Empty when neither can be read.
  static std::string GetOSName(bool withBuild, const std::string& osReleaseFile = "/etc/os-release");
  // True; `x64` tells whether the machine is x86-64.
  static bool IsX64(bool& x64);
  // The processor's model followed by " <n> MHz" (" unknown MHz").
  static std::string GetProcessorName(const std::string& cpuInfoFile = "/proc/cpuinfo");
  // The first processor's clock in MHz, rounded; -1 when unknown.
  static int32_t GetProcessorSpeed(const std::string& cpuInfoFile = "/proc/cpuinfo");
  // A memory figure in the unit: whole kilo-, mega- or gigabytes (divided
  // by 1024 without remainder at each step), or the whole percent of its
  // group's total (a total of 0 leaves bytes). -1 when unreadable.
  static double GetMemorySize(int kind, int unit, const std::string& memInfoFile = "/proc/meminfo");
  // The mount points of the file systems that hold files, in the mount
  // table's order; always true.
  static bool GetDrives(std::vector<std::string>& drives, const std::string& mountsFile = "/proc/self/mounts");
  // The file system's size or its free space (for all users), in the unit
  // (percent of the size, not rounded); -1 when it cannot be read.
  static double GetDiskSpace(const std::string& root, int kind, int unit);
  // Since the machine started; false with the reason appended to `error`.
  static bool GetUptime(STimeSpan& span, std::string* error = nullptr, int* status = nullptr);
  // The same; the span stays as it was when the time cannot be read.
  static bool GetUptimeLocalised(STimeSpan& span);

  // The conversions of GetMemorySize and GetDiskSpace.
  static double ConvertMemory(uint64_t figure, uint64_t reference, int unit);
  static double ConvertDisk(double figure, double reference, int unit);
};

}  // namespace Zorv::App
