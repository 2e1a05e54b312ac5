/*
 * Implements the access number table's comparison and lookup, and the sorted insert behind the
 * list of verification languages.
 */
#include "engine/webconfig/WebConfigValues.h"

#include <algorithm>

bool CGeoAccessNumbers::operator==(const CGeoAccessNumbers& other) const {
  if (Table().GetCount() != other.Table().GetCount()) return false;
  int32_t country = 0;
  std::string number;
  for (bool ok = Table().GetHead(country, number); ok; ok = Table().GetNextInOrder(country, number)) {
    const std::vector<std::string> theirs = other.Get(country);
    if (std::find(theirs.begin(), theirs.end(), number) == theirs.end()) return false;
  }
  return true;
}

// Moves the table's cursor to the end, so don't call it inside a walk over the same object.
std::vector<std::string> CGeoAccessNumbers::Get(int32_t country) const {
  std::vector<std::string> numbers;
  int32_t key = 0;
  std::string number;
  for (bool ok = Table().GetHead(key, number); ok; ok = Table().GetNextInOrder(key, number)) {
    if (key == country) numbers.push_back(number);
  }
  return numbers;
}

void CWebConfigValues::AddVerificationLanguage(const std::string& language) {
  // With de and fr listed, en goes in before fr, while a second de finds itself and is dropped.
  const auto place = std::lower_bound(verificationLanguages.begin(), verificationLanguages.end(), language);
  if (place != verificationLanguages.end() && *place == language) return;
  verificationLanguages.insert(place, language);
}
