/*
 * Finds the DNS servers by reading a resolv.conf text line by line. ReadSystemDnsServers picks the
 * path and loads the whole file, then ParseResolvConf keeps the addresses it can use; nothing is
 * cached, so each call sees the file as it is then.
 */
#include "net/dns/DnsServers.h"

#include <arpa/inet.h>

#include <fstream>
#include <mutex>
#include <sstream>

namespace Zorv::Ng::Dns {

namespace {

std::mutex gPathLock;
std::string gPath;  // guarded by gPathLock; empty: the system's file

}  // namespace

std::vector<std::string> ParseResolvConf(const std::string& text) {
  std::vector<std::string> servers;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string keyword, address;
    // A line with no second word fails the read; text behind the address is not looked at.
    if (!(words >> keyword >> address) || keyword != "nameserver") continue;
    in_addr parsed{};
    // Only the plain dotted form, as the transports send to it.
    if (inet_pton(AF_INET, address.c_str(), &parsed) == 1) servers.push_back(address);
  }
  return servers;
}

std::vector<std::string> ReadSystemDnsServers() {
  std::string path;
  {
    std::lock_guard<std::mutex> lock(gPathLock);
    path = gPath.empty() ? kResolvConfPath : gPath;
  }
  std::ifstream file(path);
  if (!file) return {};
  std::ostringstream text;
  text << file.rdbuf();
  return ParseResolvConf(text.str());
}

void SetResolvConfPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(gPathLock);
  gPath = path;
}

}  // namespace Zorv::Ng::Dns
