// Times of files and records in local time: when a file was last written,
// as the framework's file-version reader reports it (seconds on the local
// clock: the calendar time as the local time zone shows it, counted like
// Unix time), and a stored time as text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"

namespace Zorv::Platform {

// The open file's last-write time, seconds since 1970-01-01 UTC. False with
// the last error set when the system cannot tell.
bool LastWriteTime(const CFile& file, int64_t& unixSeconds);

// The same instant as the local time zone shows it, counted in seconds as if
// that wall-clock time were UTC. False (ERROR_INVALID_PARAMETER) for a time
// the system cannot convert.
bool ToLocalSeconds(int64_t unixSeconds, int64_t& localSeconds);

// The instant in local time, formatted with strftime's `format`
// ("%Y-%m-%d %H:%M:%S"); empty when it cannot be converted.
std::string FormatLocalTime(int64_t unixSeconds, const char* format) __attribute__((format(strftime, 2, 0)));

}  // namespace Zorv::Platform
