// LP analysis conversions on filters with a known answer.
#include "voice/g729/LpAnalysis.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "voice/g729/Lpc.h"

namespace G729 {
namespace {

// LSFs to a filter and back: the root search finds the LSPs the filter was
// made from, also for a sharply resonant filter whose polynomial
// coefficients do not fit the usual Q11 form and are searched in Q10; by
// the searches of both coders. (The filter's Q12 coefficients, not the
// search, set the error's floor.)
TEST(G729LpAnalysis, LspSearchRecoversTheFiltersLsps) {
  struct Case {
    const char* name;
    Word16 lsf[kOrder];  // Q13, 0 to pi
  };
  const Case cases[] = {
      {"evenly spread", {2339, 4679, 7018, 9358, 11698, 14037, 16377, 18717, 21056, 23396}},
      {"speech-like", {1800, 2500, 3600, 6000, 9000, 11000, 14000, 17000, 20000, 22500}},
      {"strong low resonances (Q10 search)", {2850, 3874, 5984, 7520, 9926, 10760, 12819, 14371, 16029, 18538}},
  };
  for (const Case& c : cases) {
    Word16 lsp[kOrder];
    LsfToLsp(c.lsf, lsp);
    Word16 a[kOrder + 1];
    LspToLp(lsp, a);
    Word16 found[kOrder];
    const Word16 fallback[kOrder] = {};
    LpToLsp(a, found, fallback);
    Word16 fine[kOrder];
    LpToLspFull(a, fine, fallback);
    for (int i = 0; i < kOrder; ++i) {
      EXPECT_LE(std::abs(found[i] - lsp[i]), 24) << c.name << " lsp " << i;
      EXPECT_LE(std::abs(fine[i] - lsp[i]), 24) << c.name << " lsp " << i << " (full search)";
    }
  }
}

}  // namespace
}  // namespace G729
