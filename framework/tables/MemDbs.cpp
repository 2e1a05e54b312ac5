#include "framework/tables/MemDbs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Zorv::Ng::_Private {

void MemDbsFatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("fatal: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::fflush(stderr);
  std::abort();
}

// The given name, not the stored one: an empty name leaves nothing between
// the parts ("CMemDbs() index").
std::string MemDbsPoolName(const std::string& name, const char* suffix) { return "CMemDbs(" + name + suffix; }

}  // namespace Zorv::Ng::_Private
