// Where a test finds the source tree (its test data and scripts) and the
// build tree (the pictures it writes, the state of the peers it starts):
//
//   ReadWholeFile(ZORV_SOURCE_DIR + "/calls/testdata/history_call.txt", text);
//
// Both are std::string. They are compiled into TestPaths.cpp alone, so that
// a test source compiles the same in every clone of the tree and the
// compiler cache serves a second clone (CI's) what the first compiled.
#pragma once

#include <string>

namespace Zorv::TestPaths {
const std::string& SourceDir();
const std::string& BinaryDir();
}  // namespace Zorv::TestPaths

#define ZORV_SOURCE_DIR (::Zorv::TestPaths::SourceDir())
#define ZORV_BINARY_DIR (::Zorv::TestPaths::BinaryDir())
