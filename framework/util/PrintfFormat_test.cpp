/*
 * Checks the format parser on three levels: the list of reads for a format, the yes or no of
 * PrintfReadsExactly, and the mapping from C++ types to argument kinds. The first level goes
 * through Kinds, which turns the list into a short string, so that a table row can state a format
 * and its reads side by side.
 */
#include "framework/util/PrintfFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace Zorv::Ng {
namespace {

using A = EPrintfArgument;

// One letter per read, in order: "%*d" becomes "ii", the first for the '*' and the second for the
// value. A '?' marks an unsupported entry.
std::string Kinds(std::string_view format) {
  std::string kinds;
  for (const SPrintfConversion& read : PrintfConversions(format)) {
    switch (read.kind) {
      case A::kInt: kinds += 'i'; break;
      case A::kLong: kinds += 'L'; break;
      case A::kDouble: kinds += 'f'; break;
      case A::kLongDouble: kinds += 'F'; break;
      case A::kString: kinds += 's'; break;
      case A::kPointer: kinds += 'p'; break;
      case A::kUnsupported: kinds += '?'; break;
    }
  }
  return kinds;
}

TEST(PrintfFormatTest, WhatEachConversionReads) {
  // The rows can be traced by conversion: "%*d %.*s %-*.*f" gives ii, is and iif. A numbered
  // argument adds a '?' before the kind of its letter, so "%1$s" gives "?s". In "%I64d" the 'I' is
  // taken as a flag and 64 as a width, which leaves a plain int.
  struct Case {
    const char* name;
    const char* format;
    const char* kinds;
  } const cases[] = {
      {"plain text reads nothing", "Cancel", ""},
      {"percent signs and errno read nothing", "100%% done: %m", ""},
      {"int-sized integers", "%d %i %o %u %x %X %c %hd %hhu", "iiiiiiiii"},
      {"64-bit integers", "%ld %lld %lu %zu %jd %td %qd %Lx", "LLLLLLLL"},
      {"flags, widths and precisions read nothing", "%-5s|%+08.3f|% d|%#x|%'d|%Id", "sfiii" "i"},
      {"'*' reads an int before the value", "%*d %.*s %-*.*f", "iiisiif"},
      {"floating point", "%f %e %G %a %Lf", "ffffF"},
      {"pointer", "%p", "p"},
      {"writing through the argument", "%n", "?"},
      {"wide characters and texts", "%lc %ls %C %S", "????"},
      {"numbered arguments", "%1$s %*2$d", "?s" "?i"},
      {"unknown conversion letter", "%y", "?"},
      {"cut off by the end", "50%", "?"},
      {"the Windows 64-bit length is a flag and a width here", "%I64d", "i"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Kinds(c.format), c.kinds) << c.format;
  }
}

TEST(PrintfFormatTest, ReadsExactlyWhatIsPassed) {
  const A intAndText[] = {PrintfArgumentOf<int>(), PrintfArgumentOf<const char*>()};
  EXPECT_TRUE(PrintfReadsExactly("%d calls from %s", intAndText, 2));
  EXPECT_TRUE(PrintfReadsExactly("%5u of %-20s", intAndText, 2));  // signedness and widths may differ
  // The kinds match as a set but not in order, and order decides what printf fetches.
  EXPECT_FALSE(PrintfReadsExactly("%s calls from %d", intAndText, 2));
  EXPECT_FALSE(PrintfReadsExactly("%d calls", intAndText, 2));        // reads fewer
  EXPECT_FALSE(PrintfReadsExactly("%d %s %s", intAndText, 2));        // reads past the arguments
  EXPECT_FALSE(PrintfReadsExactly("%d %n", intAndText, 2));           // writes
  EXPECT_FALSE(PrintfReadsExactly("%ld from %s", intAndText, 2));     // a 64-bit read of an int

  const A pointer[] = {PrintfArgumentOf<const char*>()};
  // The text kind satisfies %p, the one case where unequal kinds are accepted.
  EXPECT_TRUE(PrintfReadsExactly("%p", pointer, 1));
  // The null array is fine because a count of 0 means no entry is read.
  EXPECT_TRUE(PrintfReadsExactly("no conversion", nullptr, 0));
}

TEST(PrintfFormatTest, ArgumentKindsOfCppTypes) {
  // The checks below are made at compile time, so a wrong mapping stops the build rather than
  // failing a run.
  enum EPlain { kPlain };
  static_assert(PrintfArgumentOf<char>() == A::kInt);
  static_assert(PrintfArgumentOf<bool>() == A::kInt);
  static_assert(PrintfArgumentOf<uint32_t>() == A::kInt);
  static_assert(PrintfArgumentOf<int64_t>() == A::kLong);
  // Holds where size_t has 8 bytes; the mapping goes by size and not by type name.
  static_assert(PrintfArgumentOf<size_t>() == A::kLong);
  static_assert(PrintfArgumentOf<float>() == A::kDouble);
  static_assert(PrintfArgumentOf<long double>() == A::kLongDouble);
  static_assert(PrintfArgumentOf<char*>() == A::kString);
  // A string literal has an array type; it decays to const char* before the kind is chosen.
  static_assert(PrintfArgumentOf<const char (&)[4]>() == A::kString);
  static_assert(PrintfArgumentOf<const void*>() == A::kPointer);
  // An enumeration is mapped through its underlying type, here one of at most 4 bytes.
  static_assert(PrintfArgumentOf<EPlain>() == A::kInt);
}

}  // namespace
}  // namespace Zorv::Ng
