// The system's DNS servers, for requests that do not name their own: the
// IPv4 "nameserver" lines of /etc/resolv.conf in their order (our
// transports speak IPv4 only, so IPv6 servers are left out).
//
// Tests point the reader at a file of their own with SetResolvConfPath.
// Safe from any thread.
#pragma once

#include <string>
#include <vector>

namespace Zorv::Ng::Dns {

inline constexpr const char* kResolvConfPath = "/etc/resolv.conf";

// The servers of the file set last (the system's file by default); empty
// when it cannot be read or names none.
std::vector<std::string> ReadSystemDnsServers();
// The servers named in the text of a resolv.conf file.
std::vector<std::string> ParseResolvConf(const std::string& text);
// Empty: back to the system's file.
void SetResolvConfPath(const std::string& path);

}  // namespace Zorv::Ng::Dns
