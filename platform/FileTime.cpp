/*
 * Reads a file's last-write time through its open descriptor, and turns Unix seconds into local
 * time either as a shifted count or as text. Both conversions let localtime_r fill a struct on the
 * stack, so threads share no buffer.
 */
#include "platform/FileTime.h"

#include <sys/stat.h>

#include <ctime>

#include "platform/LastError.h"

namespace Zorv::Platform {

bool LastWriteTime(const CFile& file, int64_t& unixSeconds) {
  if (!file.IsOpen()) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  struct stat info {};
  if (::fstat(file.Descriptor(), &info) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  unixSeconds = int64_t(info.st_mtim.tv_sec);
  return true;
}

bool ToLocalSeconds(int64_t unixSeconds, int64_t& localSeconds) {
  const time_t time = time_t(unixSeconds);
  struct tm local {};
  if (::localtime_r(&time, &local) == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return false;
  }
  // tm_gmtoff is the offset east of UTC in force at that instant, daylight saving included: at
  // UTC+2, 1000 becomes 8200.
  localSeconds = unixSeconds + int64_t(local.tm_gmtoff);
  return true;
}

std::string FormatLocalTime(int64_t unixSeconds, const char* format) {
  const time_t time = time_t(unixSeconds);
  struct tm local {};
  if (::localtime_r(&time, &local) == nullptr) return {};
  char text[128];
  // The callers' formats are checked where they call (the declaration's
  // format attribute); strftime itself cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const size_t length = ::strftime(text, sizeof text, format, &local);
#pragma GCC diagnostic pop
  // strftime answers 0 when the text does not fit, which gives an empty string here.
  return std::string(text, length);
}

}  // namespace Zorv::Platform
