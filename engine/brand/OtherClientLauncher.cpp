/*
 * Starts a program detached, with its arguments split at white space, at once or from the two
 * programs armed for the exit. LaunchAtExit does not look at startAtExit; that is left to its
 * caller.
 */
#include "engine/brand/OtherClientLauncher.h"

#include <sstream>
#include <vector>

#include "framework/trace/Trace.h"
#include "framework/util/Win32ErrorName.h"
#include "platform/LastError.h"
#include "platform/ProcessControl.h"

namespace Zorv::Engine {

COtherClientLauncher& COtherClientLauncher::GetInstance() {
  static COtherClientLauncher launcher;
  return launcher;
}

bool COtherClientLauncher::Launch(const std::string& path, const std::string& arguments) {
  ZORV_TRACE("COtherClientLauncher::Launch");
  if (path.empty()) return false;
  std::vector<std::string> words;
  std::istringstream split(arguments);
  for (std::string word; split >> word;) words.push_back(word);
  uint32_t child = 0;
  if (!Platform::StartDetached(path, words, &child)) {
    // Fetched first, before another call can replace the error.
    const uint32_t error = Platform::GetLastError();
    ZORV_TRACE("CreateProcess failed (%u).", error);
    ZORV_TRACE("  Error: %s", Ng::GetWin32ErrorName(error));
    return false;
  }
  return child != 0;
}

bool COtherClientLauncher::LaunchAtExit() {
  // When the second program fails to start, the first is not tried.
  if (!secondProgram.empty()) return Launch(secondProgram, secondArguments);
  if (!firstProgram.empty()) return Launch(firstProgram, firstArguments);
  return false;
}

}  // namespace Zorv::Engine
