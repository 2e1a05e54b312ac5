// A list of country keys (ISO 3166 numeric) in the order they were added;
// a key may appear more than once. The web configuration's countries that
// must use VTP are one.
//
// No lock: its owner serialises every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CCountryList {
 public:
  void Add(int32_t country) { countries_.push_back(country); }
  // Searches from the head.
  bool Find(int32_t country) const;
  size_t GetCount() const { return countries_.size(); }
  int32_t GetAt(size_t index) const { return countries_[index]; }
  void RemoveAll() { countries_.clear(); }
  // The same count, and each list holds every key of the other.
  bool Equals(const CCountryList& other) const;
  bool operator==(const CCountryList& other) const { return Equals(other); }
  // Every key of the other, in its order.
  void Assign(const CCountryList& other) { countries_ = other.countries_; }

 private:
  std::vector<int32_t> countries_;
};
