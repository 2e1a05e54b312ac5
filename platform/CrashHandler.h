// What the process leaves behind when it crashes: a fatal signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT) or an exception that nothing catches
// writes a small text report into a folder opened at start, starts a
// helper program with the report's path, and lets the process end as the
// signal would have ended it.
//
//   Platform::CCrashHandler crashes({folder, {ExecutablePath(), "-crashreport:"}});
//   ...   // a crash: "<folder>/crash-<pid>-<seconds>.txt", then "<exe> -crashreport:<that path>"
//
// The report (at most kMaxReportSize bytes) is lines of "key: value":
//   crash report: 1
//   reason: signal 11 SIGSEGV            (or "uncaught exception")
//   exception: <type> / what: <text>     (an uncaught exception only)
//   code: 1 / address: 0x...             (the signal's code and fault address)
//   pid: / thread: <tid> <name> / time: <Unix seconds>
//   registers: rip 0x... rsp 0x... ...
//   frame: 0x<pc>                        (one per frame, the crashing one first)
//   module: 0x<start> 0x<end> 0x<load bias> <build-id hex or -> <path>
// A frame's address less its module's load bias is the address within the
// file, which symbols are looked up at (offline, by the build-id).
//
// The handler runs on an alternate signal stack of the thread that installs
// it (a stack overflow of that thread is reported too); it uses only calls
// that are safe in a signal handler: the report is assembled in a static
// buffer, the module map read from /proc/self/maps and from the loaded
// images, the stack unwound with libunwind (loaded at installation), the
// file written to a temporary name and renamed, the helper started with
// _Fork and execve. A second crash while the first is reported (another
// thread) waits for the first to end the process.
//
// One handler per process; it stays installed until the process ends (the
// destructor does nothing). Construct it on the main thread at start.
#pragma once

#include <string>
#include <vector>

namespace Zorv::Platform {

inline constexpr size_t kMaxReportSize = 65536;

struct SCrashHandlerSettings {
  // Where reports are written; created (mode 0700) when missing.
  std::string folder;
  // The helper's arguments, the program first; the report's path is added
  // to the last argument (or is the last one when the list ends with "").
  // Empty: no helper is started.
  std::vector<std::string> helper;
};

class CCrashHandler {
 public:
  explicit CCrashHandler(const SCrashHandlerSettings& settings);
  ~CCrashHandler() = default;
  CCrashHandler(const CCrashHandler&) = delete;
  CCrashHandler& operator=(const CCrashHandler&) = delete;

  // False when the folder could not be opened: nothing was installed.
  bool IsInstalled() const { return installed_; }

 private:
  bool installed_ = false;
};

// The report's lines as key and value, in order; for the helper and tests.
struct SCrashReportLine {
  std::string key, value;
};
std::vector<SCrashReportLine> ParseCrashReport(const std::string& text);

}  // namespace Zorv::Platform
