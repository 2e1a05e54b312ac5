// When a file was last written, as the framework's file-version reader
// reports it: seconds on the local clock (the calendar time as the local
// time zone shows it, counted like Unix time).
#pragma once

#include <cstdint>

#include "platform/File.h"

namespace Zorv::Platform {

// The open file's last-write time, seconds since 1970-01-01 UTC. False with
// the last error set when the system cannot tell.
bool LastWriteTime(const CFile& file, int64_t& unixSeconds);

// The same instant as the local time zone shows it, counted in seconds as if
// that wall-clock time were UTC. False (ERROR_INVALID_PARAMETER) for a time
// the system cannot convert.
bool ToLocalSeconds(int64_t unixSeconds, int64_t& localSeconds);

}  // namespace Zorv::Platform
