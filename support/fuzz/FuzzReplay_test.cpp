// Replays the committed corpus of every fuzz target linked into this test
// program, so that each CI run checks the decoders against every input the
// fuzzers have kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/fuzz/FuzzTarget.h"
#include "support/testpaths/TestPaths.h"

namespace Zorv::Fuzz {
namespace {
const STarget* gTargets = nullptr;
}

const STarget* Targets() { return gTargets; }

void RegisterTarget(STarget* target) {
  target->next = gTargets;
  gTargets = target;
}

namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpusReplay, EveryTargetReplaysItsCommittedCorpus) {
  ASSERT_NE(Targets(), nullptr) << "no fuzz target registered";
  for (const STarget* target = Targets(); target; target = target->next) {
    SCOPED_TRACE(target->name);
    const std::filesystem::path dir =
        std::filesystem::path(ZORV_SOURCE_DIR) / ZORV_FOLDER / "corpus" / target->name;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << "missing corpus " << dir;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << "empty corpus " << dir;
    for (const auto& file : files) {
      const std::vector<uint8_t> bytes = ReadBytes(file);
      target->function(bytes.data(), bytes.size());
    }
  }
}

}  // namespace
}  // namespace Zorv::Fuzz
