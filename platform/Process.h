// Environment and process identity: environment variables, the command line,
// the computer's name, the user's folders and the local IPv4 addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Zorv::Platform {

// Environment variables. Safe from any thread as long as nothing outside
// these three touches the environment. Set and Unset answer false (last
// error ERROR_INVALID_PARAMETER) for a name that is empty or holds '='.
std::optional<std::string> GetEnv(const std::string& name);
bool SetEnv(const std::string& name, const std::string& value);
bool UnsetEnv(const std::string& name);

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
// Where a program keeps the user's data (history, contacts, pictures):
// $XDG_DATA_HOME, else ~/.local/share.
std::string UserDataFolder();
// Where a program keeps what it writes about itself (logs, traces):
// $XDG_STATE_HOME, else ~/.local/state.
std::string UserStateFolder();
// A folder only this user can use, for locks and sockets: $XDG_RUNTIME_DIR
// (when it is an absolute path to a folder), else ~/.cache/zorv-runtime, else
// /tmp/zorv-runtime-<uid>; the last two are created with mode 0700 and used
// only when they are real folders owned by the user. Empty (last error
// ERROR_ACCESS_DENIED) when none of them will do.
std::string UserRuntimeFolder();

// One row of the machine's IPv4 address table.
struct SIPv4Address {
  uint32_t address = 0;  // host order
  uint32_t mask = 0;     // host order
  std::string interfaceName;
  uint32_t interfaceIndex = 0;
  uint32_t broadcast = 0;  // host order; 0 when the interface has none
};

// The machine's IPv4 addresses on interfaces that are up, loopback
// included, in the system's order.
std::vector<SIPv4Address> LocalIPv4Addresses();
// Test hook: answer `addresses` instead of the machine's; nullopt restores.
void SetLocalIPv4AddressesForTest(std::optional<std::vector<SIPv4Address>> addresses);

}  // namespace Zorv::Platform
