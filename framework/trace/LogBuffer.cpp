/*
 * Stamps a formatted message with the local time and appends it as one line to the fallback file,
 * opening no storage of its own.
 */
#include "framework/trace/LogBuffer.h"

#include <cstdarg>

#include "framework/trace/LogTraceBase.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace Zorv::Ng::LogTrace {

CLogBuffer& CLogBuffer::GetInstance() {
  static CLogBuffer buffer;
  return buffer;
}

std::string CLogBuffer::FileName() {
  const SOutputIdentity identity = GetOutputIdentity();
  // Application "Echo" with instance 2 gives "Echo[2].trc".
  return Platform::Format("%s[%d].trc", identity.applicationName.c_str(), static_cast<int>(identity.instanceNumber));
}

void CLogBuffer::Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Platform::FormatV(format, args);
  va_end(args);
  const Platform::SSystemTime now = Platform::Clock().LocalTime();
  // The finished text goes in as a %s argument, so percent signs in it are not read as a format
  // again.
  const std::string line = Platform::Format("%04u-%02u-%02u %02u:%02u:%02u %s\n", now.year, now.month, now.day,
                                            now.hour, now.minute, now.second, text.c_str());
  Platform::AppendToFile(FileName(), line);
}

}  // namespace Zorv::Ng::LogTrace
