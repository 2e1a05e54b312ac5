// The application profile's values by section and name (the shell's profile
// API): sections are keys below the profile key (ProfileKeys.h), numbers
// are DWORD values, texts string values. What is missing, or of another
// type, reads as the default.
//
//   CProfileValues profile;
//   CNumberHistory names(&profile);
//   names.Load("Usernames", "Name");
//
// Any thread may call these; each call opens the section anew.
#pragma once

#include <string>

#include "phone/numbers/NumberHistory.h"

namespace Zorv::App {

class CProfileValues final : public IProfileValues {
 public:
  int GetProfileInt(const std::string& section, const std::string& name, int defaultValue) override;
  std::string GetProfileString(const std::string& section, const std::string& name,
                               const std::string& defaultValue) override;
  bool WriteProfileInt(const std::string& section, const std::string& name, int value) override;
  bool WriteProfileString(const std::string& section, const std::string& name, const std::string& value) override;
};

}  // namespace Zorv::App
