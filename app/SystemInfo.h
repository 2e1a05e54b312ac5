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

}  // namespace Zorv::App
