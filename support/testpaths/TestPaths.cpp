/*
 * Hands out the two compiled-in tree roots as strings built on the first call.
 */
#include "support/testpaths/TestPaths.h"

namespace Zorv::TestPaths {

const std::string& SourceDir() {
  static const std::string dir = ZORV_TREE_SOURCE;
  return dir;
}

const std::string& BinaryDir() {
  static const std::string dir = ZORV_TREE_BUILD;
  return dir;
}

}  // namespace Zorv::TestPaths
