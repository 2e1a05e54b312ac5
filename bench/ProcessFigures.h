// What the benchmarks read of another process, the headless client they
// start: its CPU time and the values of its /proc status (resident size,
// context switches).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace Zorv::Bench {

// User + system CPU seconds of a process (all its threads).
inline double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double user = 0, system = 0;
  // Fields after the name, from the state (3rd): utime is the 14th, stime the 15th.
  for (int index = 3; fields >> field && index <= 15; ++index) {
    if (index == 14) user = std::stod(field);
    if (index == 15) system = std::stod(field);
  }
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A value of /proc/<pid>[/task/<tid>]/status ("VmRSS", "voluntary_ctxt_switches"),
// 0 when there is none.
inline uint64_t StatusValue(const std::string& statusPath, const std::string& key) {
  std::ifstream status(statusPath);
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::stoull(line.substr(key.size() + 1));
  }
  return 0;
}

// A process's resident size (VmRSS) in kB, -1 when it cannot be read.
inline long ResidentKb(pid_t pid) {
  const uint64_t kb = StatusValue("/proc/" + std::to_string(pid) + "/status", "VmRSS");
  return kb != 0 ? static_cast<long>(kb) : -1;
}

}  // namespace Zorv::Bench
