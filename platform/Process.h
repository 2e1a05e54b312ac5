// Environment and process identity: environment variables, the command line,
// the computer's name, the user's folders and the local IPv4 addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zorv::Platform {

std::optional<std::string> GetEnv(const std::string& name);
void SetEnv(const std::string& name, const std::string& value);
void UnsetEnv(const std::string& name);

// main() records its arguments here; until then they come from /proc.
void SetCommandLine(int argc, const char* const* argv);
// Every argument, the program first.
std::vector<std::string> CommandLineArguments();
// The arguments joined by blanks, each with blanks or quotes quoted.
std::string CommandLine();

std::string ComputerName();
uint32_t ProcessId();

// $HOME (or the password database's home folder).
std::string HomeFolder();
// $XDG_CONFIG_HOME, else ~/.config.
std::string UserConfigFolder();
// A folder only this user can use, for locks and sockets: $XDG_RUNTIME_DIR,
// else ~/.cache/zorv-runtime (created with mode 0700).
std::string UserRuntimeFolder();

struct SIPv4Address {
  uint32_t address = 0;  // host order
  uint32_t mask = 0;     // host order
  std::string interfaceName;
};

// The machine's IPv4 addresses, loopback included, in the system's order.
std::vector<SIPv4Address> LocalIPv4Addresses();
// Test hook: answer `addresses` instead of the machine's; nullopt restores.
void SetLocalIPv4AddressesForTest(std::optional<std::vector<SIPv4Address>> addresses);

}  // namespace Zorv::Platform
