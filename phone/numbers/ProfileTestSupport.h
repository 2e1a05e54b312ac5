// For tests only: the application profile's values in memory, each kept
// under its section and name joined by `separator` ("Dial|Count"), with a
// count of the writes.
//
//   PhoneNumbers::Testing::CMemoryProfile profile;
//   CNumberHistory history(&profile);
//   history.Load("Dial", "N");
//   history.Add("+31201");
//   EXPECT_EQ(profile.values["Dial|Count"], "1");
#pragma once

#include <map>
#include <string>
#include <utility>

#include "phone/numbers/NumberHistory.h"

namespace PhoneNumbers::Testing {

class CMemoryProfile final : public IProfileValues {
 public:
  explicit CMemoryProfile(std::string separator = "|") : separator_(std::move(separator)) {}

  std::map<std::string, std::string> values;
  int writes = 0;

  int GetProfileInt(const std::string& section, const std::string& name, int defaultValue) override {
    const auto found = values.find(Key(section, name));
    return found != values.end() ? std::stoi(found->second) : defaultValue;
  }
  std::string GetProfileString(const std::string& section, const std::string& name,
                               const std::string& defaultValue) override {
    const auto found = values.find(Key(section, name));
    return found != values.end() ? found->second : defaultValue;
  }
  bool WriteProfileInt(const std::string& section, const std::string& name, int value) override {
    ++writes;
    values[Key(section, name)] = std::to_string(value);
    return true;
  }
  bool WriteProfileString(const std::string& section, const std::string& name, const std::string& value) override {
    ++writes;
    values[Key(section, name)] = value;
    return true;
  }

 private:
  std::string Key(const std::string& section, const std::string& name) const { return section + separator_ + name; }

  std::string separator_;
};

}  // namespace PhoneNumbers::Testing
