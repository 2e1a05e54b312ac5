// The desktop: hands a file to the application the user's desktop opens it
// with (xdg-open), as a double click in a file manager would.
#pragma once

#include <string>

namespace Zorv::Platform {

// Starts the desktop's opener for `path` without waiting for it; false when
// it cannot be started (the reason is the thread's last error).
bool OpenWithDesktop(const std::string& path);

}  // namespace Zorv::Platform
