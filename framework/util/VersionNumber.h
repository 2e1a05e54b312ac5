// A four-part version number (major, minor, build, revision) with the two
// text forms the program uses: "3.01 build 007" while the revision is unset,
// "3.1.7.2" once it is set.
//
//   CVersionNumber installed, offered;
//   if (installed.FromString("3.01 Build 007") && offered.FromString(text) && offered > installed) ...
//
// A plain value; no lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Zorv::Ng {

class CVersionNumber {
 public:
  static constexpr int32_t kUnset = -1;

  // Every part unset (-1).
  CVersionNumber() = default;
  CVersionNumber(int32_t major, int32_t minor, int32_t build, int32_t revision = kUnset)
      : major_(major), minor_(minor), build_(build), revision_(revision) {}

  // Reads "%d.%d build %d" (case does not matter; the revision is left as it
  // was) or else "%d.%d.%d.%d". False when neither form reads whole; the
  // parts that the failed attempts did read keep their new values.
  bool FromString(std::string_view text);
  // "%d.%02d build %03d" while the revision is unset, else "%d.%d.%d.%d".
  std::string ToString() const;

  int32_t Major() const { return major_; }
  int32_t Minor() const { return minor_; }
  int32_t Build() const { return build_; }
  int32_t Revision() const { return revision_; }

  // Number by number from the major one, as signed numbers.
  bool operator==(const CVersionNumber& other) const;
  bool operator<(const CVersionNumber& other) const;
  bool operator>(const CVersionNumber& other) const { return other < *this; }
  bool operator>=(const CVersionNumber& other) const { return !(*this < other); }

 private:
  int32_t major_ = kUnset;
  int32_t minor_ = kUnset;
  int32_t build_ = kUnset;
  int32_t revision_ = kUnset;
};

// The scanners behind FromString, as the C library's sscanf reads those
// formats: the number of values read before the text stopped matching (0
// to 3, or 0 to 4), each value stored as soon as it is read. Numbers
// beyond the 32-bit range are clamped.
int ScanBuildForm(std::string_view text, int32_t* major, int32_t* minor, int32_t* build);
int ScanDottedForm(std::string_view text, int32_t* parts[4]);

}  // namespace Zorv::Ng
