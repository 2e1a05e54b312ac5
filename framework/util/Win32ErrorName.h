// The symbolic names of Windows system error codes, for log lines and user
// messages that show a failure as name and number side by side ("Unable to
// restart the client due to error %s (%u)"). The platform layer keeps its
// failures as these codes (Platform::GetLastError), so the names stay
// meaningful on Linux.
#pragma once

#include <cstdint>

namespace Zorv::Ng {

// The code's name as the Windows headers spell it ("ERROR_FILE_NOT_FOUND"),
// "NO_ERROR" for 0, a sentence for 3, "Unspecified error" for codes without
// a name here. 0xFFFFFFFF stands for the calling thread's last error. The
// text is static; safe on any thread.
const char* GetWin32ErrorName(uint32_t code);

}  // namespace Zorv::Ng
