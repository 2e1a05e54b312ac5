// Starting and ending whole programs: a program started on its own (a
// restart of the client, which must outlive the process that starts it),
// and the end of another process of this user, given only after the caller
// has made sure the process is the one it means.
//
//   std::string error;
//   StartDetached(ExecutablePath(), {"-nosplash", "-pid:4711"});
//   TerminateProcessIf(pid, [](uint32_t p) { return RunsThisProgram(p); });
//
// The arguments go to the program as they are, one by one: no shell reads
// them. Any thread may call these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Zorv::Platform {

// Runs a program (found in $PATH when the first argument has no '/') to its
// end with no input, its errors discarded, and `environment` ("NAME=value")
// in place of inherited variables of those names. `output` (may be null)
// receives at most `maxOutput` bytes of what it wrote, without the final
// line end. True when it ran and exited with status 0.
bool RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr,
                const std::vector<std::string>& environment = {}, size_t maxOutput = 64 * 1024);

// Starts `program` (a full path) with `arguments` in a session of its own,
// not a child of this process (nothing waits for it, and it outlives this
// process). False with the last error when it could not be started (the
// program missing or not executable among them).
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                   uint32_t* processId = nullptr);

// Whether process `processId` runs the program file this process was
// started from (the same path, also after the file was replaced).
bool RunsThisProgram(uint32_t processId);

// Ends process `processId` at once (as a kill that it cannot catch) when
// `isTheOne` answers true for it; `isTheOne` is asked while the process is
// held, so the id cannot pass to another process between the question and
// the end. False with the last error when the process is gone, was not the
// one, or may not be ended by this user.
bool TerminateProcessIf(uint32_t processId, const std::function<bool(uint32_t processId)>& isTheOne);

}  // namespace Zorv::Platform
