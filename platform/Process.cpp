#include "platform/Process.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/File.h"
#include "platform/LastError.h"

namespace Zorv::Platform {

namespace {
std::mutex gMutex;
std::vector<std::string> gArguments;  // guarded by gMutex
bool gArgumentsSet = false;
std::optional<std::vector<SIPv4Address>> gTestAddresses;
}  // namespace

std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

void SetEnv(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

void UnsetEnv(const std::string& name) { ::unsetenv(name.c_str()); }

void SetCommandLine(int argc, const char* const* argv) {
  std::lock_guard lock(gMutex);
  gArguments.assign(argv, argv + argc);
  gArgumentsSet = true;
}

std::vector<std::string> CommandLineArguments() {
  {
    std::lock_guard lock(gMutex);
    if (gArgumentsSet) return gArguments;
  }
  std::string raw;
  std::vector<std::string> arguments;
  if (!ReadWholeFile("/proc/self/cmdline", raw)) return arguments;
  size_t start = 0;
  while (start < raw.size()) {
    const size_t end = raw.find('\0', start);
    arguments.push_back(raw.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

std::string CommandLine() {
  std::string line;
  for (const std::string& argument : CommandLineArguments()) {
    if (!line.empty()) line += ' ';
    if (argument.find_first_of(" \t\"") == std::string::npos && !argument.empty()) {
      line += argument;
      continue;
    }
    line += '"';
    for (char c : argument) {
      if (c == '"') line += '\\';
      line += c;
    }
    line += '"';
  }
  return line;
}

std::string ComputerName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    SetLastErrorFromErrno();
    return {};
  }
  return name;
}

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

std::string HomeFolder() {
  if (auto home = GetEnv("HOME"); home && !home->empty()) return *home;
  passwd entry{};
  passwd* result = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result) {
    return result->pw_dir;
  }
  return "/";
}

std::string UserConfigFolder() {
  if (auto config = GetEnv("XDG_CONFIG_HOME"); config && !config->empty() && (*config)[0] == '/') {
    return *config;
  }
  return JoinPath(HomeFolder(), ".config");
}

std::string UserRuntimeFolder() {
  if (auto runtime = GetEnv("XDG_RUNTIME_DIR"); runtime && !runtime->empty() && FolderExists(*runtime)) {
    return *runtime;
  }
  const std::string folder = JoinPath(HomeFolder(), ".cache/zorv-runtime");
  CreateFolders(folder);
  ::chmod(folder.c_str(), 0700);
  return folder;
}

std::vector<SIPv4Address> LocalIPv4Addresses() {
  {
    std::lock_guard lock(gMutex);
    if (gTestAddresses) return *gTestAddresses;
  }
  std::vector<SIPv4Address> result;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    SetLastErrorFromErrno();
    return result;
  }
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    SIPv4Address address;
    address.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    if (entry->ifa_netmask) {
      address.mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
    }
    address.interfaceName = entry->ifa_name ? entry->ifa_name : "";
    result.push_back(std::move(address));
  }
  ::freeifaddrs(list);
  return result;
}

void SetLocalIPv4AddressesForTest(std::optional<std::vector<SIPv4Address>> addresses) {
  std::lock_guard lock(gMutex);
  gTestAddresses = std::move(addresses);
}

}  // namespace Zorv::Platform
