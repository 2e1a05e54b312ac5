// Fuzz targets for decoders of outside input.
//
// A target lives beside the code it exercises, in a file named
// <Name>_fuzz.cpp, and is written once:
//
//   ZORV_FUZZ_TARGET(MessageDecode) {
//     ... decode data/size, check the properties, return 0 ...
//   }
//
// Its committed corpus lives in <folder>/corpus/<Name>/ (an optional
// libFuzzer dictionary in <folder>/corpus/<Name>.dict). Every ordinary test
// build replays each corpus file through the target (FuzzReplay_test.cpp);
// a clang build with ZORV_BUILD_FUZZ=ON turns each file into a libFuzzer
// program fuzz_<Name> that scripts/fuzz runs. A property that fails calls
// ZORV_FUZZ_CHECK, which aborts, so both kinds of run report it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Zorv::Fuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);

struct STarget {
  const char* name;
  TargetFunction function;
  const STarget* next;
};

// The registered targets of this program, most recent first.
const STarget* Targets();
void RegisterTarget(STarget* target);

struct CRegistration {
  CRegistration(STarget* target) { RegisterTarget(target); }
};

}  // namespace Zorv::Fuzz

#define ZORV_FUZZ_CHECK(condition)                                                       \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", #condition, __FILE__, \
                   __LINE__);                                                            \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

#if defined(ZORV_FUZZ_LIBFUZZER)
#define ZORV_FUZZ_TARGET(Name)                                                 \
  static int ZorvFuzz_##Name(const uint8_t* data, size_t size);                \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {    \
    return ZorvFuzz_##Name(data, size);                                        \
  }                                                                            \
  static int ZorvFuzz_##Name(const uint8_t* data, size_t size)
#else
#define ZORV_FUZZ_TARGET(Name)                                                 \
  static int ZorvFuzz_##Name(const uint8_t* data, size_t size);                \
  static ::Zorv::Fuzz::STarget ZorvFuzzTarget_##Name{#Name, &ZorvFuzz_##Name,  \
                                                     nullptr};                 \
  static ::Zorv::Fuzz::CRegistration ZorvFuzzRegistration_##Name{              \
      &ZorvFuzzTarget_##Name};                                                 \
  static int ZorvFuzz_##Name(const uint8_t* data, size_t size)
#endif
