/*
 * A function-local static gives every caller the same options object.
 */
#include "framework/FrameworkOptions.h"

namespace Zorv::Ng {

CFrameworkOptions& GetFrameworkOptions() {
  static CFrameworkOptions options;
  return options;
}

}  // namespace Zorv::Ng
