/*
 * Answers questions about the process and its surroundings, from the C library, /proc and the
 * kernel's interface list. Arguments and IPv4 addresses can be set by the program, and a value set
 * that way is answered before the system is asked. The folder functions build on GetEnv and
 * HomeFolder; UserRuntimeFolder goes further by creating and checking its fallbacks. Separate
 * locks guard the recorded values and the environment, and neither is held while the other is
 * taken.
 */
#include "platform/Process.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Platform {

namespace {
std::mutex gMutex;
std::vector<std::string> gArguments;  // guarded by gMutex
// Kept apart from the list so that a recorded empty list still counts as set.
bool gArgumentsSet = false;           // guarded by gMutex
std::optional<std::vector<SIPv4Address>> gTestAddresses;  // guarded by gMutex
// getenv may read the environment while setenv moves it; every access
// through us takes this lock.
std::mutex gEnvironmentMutex;

// A folder we may keep sockets and locks in: a real folder (no link), ours,
// and closed to everybody else.
bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  // lstat, not stat: a link put in the folder's place is seen as a link and refused.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  // A folder of ours with mode 0755 has 055 for others, so it is narrowed to 0700 first.
  if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

bool MakePrivateFolder(const std::string& folder) {
  if (!CreateFolders(FolderOf(folder))) return false;
  // An existing entry is no failure here; IsPrivateFolder then decides whether it will do.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return IsPrivateFolder(folder);
}
}  // namespace

std::optional<std::string> GetEnv(const std::string& name) {
  std::lock_guard lock(gEnvironmentMutex);
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  // Copied under the lock, since a later setenv may overwrite what getenv points to.
  return std::string(value);
}

bool SetEnv(const std::string& name, const std::string& value) {
  std::lock_guard lock(gEnvironmentMutex);
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool UnsetEnv(const std::string& name) {
  std::lock_guard lock(gEnvironmentMutex);
  if (::unsetenv(name.c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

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
  // Each argument ends in a zero byte: "a\0\0b\0" gives "a", "" and "b", and the last zero brings
  // `start` to the size, which ends the loop.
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
    // An empty argument is quoted too, or it would vanish: the three arguments prog, a b and an
    // empty one become prog "a b" "".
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
  // The last byte stays zero, so a name cut short is still terminated.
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
  // A user without an entry gives 0 with a null result, so both are checked.
  if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result) {
    return result->pw_dir;
  }
  return "/";
}

std::string UserConfigFolder() {
  // A relative path is ignored, as the XDG rules ask.
  if (auto config = GetEnv("XDG_CONFIG_HOME"); config && !config->empty() && (*config)[0] == '/') {
    return *config;
  }
  return JoinPath(HomeFolder(), ".config");
}

std::string UserDataFolder() {
  if (auto data = GetEnv("XDG_DATA_HOME"); data && !data->empty() && (*data)[0] == '/') return *data;
  return JoinPath(HomeFolder(), ".local/share");
}

std::string UserStateFolder() {
  if (auto state = GetEnv("XDG_STATE_HOME"); state && !state->empty() && (*state)[0] == '/') return *state;
  return JoinPath(HomeFolder(), ".local/state");
}

std::string UserRuntimeFolder() {
  if (auto runtime = GetEnv("XDG_RUNTIME_DIR");
      runtime && !runtime->empty() && (*runtime)[0] == '/' && FolderExists(*runtime)) {
    return *runtime;
  }
  const std::string inHome = JoinPath(HomeFolder(), ".cache/zorv-runtime");
  // HOME may hold a relative path, which would depend on the current folder.
  if (inHome[0] == '/' && MakePrivateFolder(inHome)) return inHome;
  // No usable home (a service account, a read-only home): a folder of our
  // own in /tmp, which we only use when it is ours and closed to others.
  const std::string inTmp = Format("/tmp/zorv-runtime-%u", static_cast<unsigned>(::getuid()));
  if (MakePrivateFolder(inTmp)) return inTmp;
  SetLastError(kErrorAccessDenied);
  return {};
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
    // ifa_addr may be null for an interface without an address.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    // An interface that is down carries no traffic, so its address is not
    // one the machine can be reached at.
    if (!(entry->ifa_flags & IFF_UP)) continue;
    SIPv4Address address;
    address.address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    if (entry->ifa_netmask) {
      address.mask = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
    }
    // The broadcast field shares its storage with a point-to-point peer's address; the flag tells
    // which it holds.
    if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr) {
      address.broadcast = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_broadaddr)->sin_addr.s_addr);
    }
    address.interfaceName = entry->ifa_name ? entry->ifa_name : "";
    address.interfaceIndex = entry->ifa_name ? ::if_nametoindex(entry->ifa_name) : 0;
    result.push_back(std::move(address));
  }
  ::freeifaddrs(list);
  return result;
}

void SetLocalIPv4AddressesForTest(std::optional<std::vector<SIPv4Address>> addresses) {
  std::lock_guard lock(gMutex);
  // An empty list is an answer too; only nullopt brings back the machine's own.
  gTestAddresses = std::move(addresses);
}

}  // namespace Zorv::Platform
