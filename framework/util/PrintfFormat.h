// What a printf format reads from its arguments, as the C library's printf
// takes it: per conversion the '*' widths and precisions it reads and the
// kind of value its conversion reads. Texts that a language file or a
// resource supplies are checked with it before they are used as formats, so
// that a format never reads an argument of another kind, or one that was
// never passed.
//
//   const EPrintfArgument passed[] = {PrintfArgumentOf<int>(), PrintfArgumentOf<const char*>()};
//   if (PrintfReadsExactly(format, passed, 2)) text = Format(format, count, name);
//
// No state; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Zorv::Ng {

enum class EPrintfArgument : uint8_t {
  kInt,         // an int-sized integer: %d %i %o %u %x %X %c, with no length or hh, h; a '*'
  kLong,        // a 64-bit integer: the same with l, ll, L, q, j, z, Z or t
  kDouble,      // %f %F %e %E %g %G %a %A
  kLongDouble,  // the same with L
  kString,      // %s: a zero-terminated text
  kPointer,     // %p
  // What no caller of ours passes, or what writes through its argument: %n,
  // wide characters and texts (%lc %ls %C %S), numbered arguments ("%1$d"),
  // an unknown conversion letter, or a '%' that the format's end cuts off.
  kUnsupported,
};

struct SPrintfConversion {
  EPrintfArgument kind = EPrintfArgument::kInt;
  char conversion = 0;  // the conversion letter, '*' for a width or precision, 0 when cut off

  bool operator==(const SPrintfConversion&) const = default;
};

// Every value the format reads, in order. "%%" and "%m" read nothing.
std::vector<SPrintfConversion> PrintfConversions(std::string_view format);

// True when the format reads exactly `count` values of the kinds given, in
// that order, and nothing unsupported. A text (kString) passed for %p counts
// as a pointer.
bool PrintfReadsExactly(std::string_view format, const EPrintfArgument* passed, size_t count);

// The kind of value a C++ argument of type T hands to printf, after the
// default promotions. Types that printf cannot take (std::string, classes)
// do not compile.
template <typename T>
constexpr EPrintfArgument PrintfArgumentOf() {
  using U = std::remove_cv_t<std::decay_t<T>>;
  if constexpr (std::is_enum_v<U>) {
    return PrintfArgumentOf<std::underlying_type_t<U>>();
  } else if constexpr (std::is_integral_v<U>) {
    static_assert(sizeof(U) <= 8, "no printf conversion reads this integer");
    return sizeof(U) <= 4 ? EPrintfArgument::kInt : EPrintfArgument::kLong;
  } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
    return EPrintfArgument::kDouble;
  } else if constexpr (std::is_same_v<U, long double>) {
    return EPrintfArgument::kLongDouble;
  } else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    return EPrintfArgument::kString;
  } else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>) {
    return EPrintfArgument::kPointer;
  } else {
    static_assert(std::is_pointer_v<U>, "printf takes numbers, texts (const char*) and pointers only");
    return EPrintfArgument::kUnsupported;
  }
}

}  // namespace Zorv::Ng
