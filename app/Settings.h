// The base of a settings store whose members many threads read and write:
// every get and set runs under the framework lock, and a set that changes a
// member marks the store modified, so that saving writes only after a change.
//
//   class CMySettings : public CSettings {
//     int32_t delay_ = 25;
//    public:
//     int32_t GetDelay() const { return GetInt(delay_); }
//     bool SetDelay(int32_t delay) { return SetInt(delay_, delay); }   // true: changed
//   };
//
// The modified flag is guarded by the framework lock, as are the members.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::App {

class CSettings {
 public:
  CSettings() = default;
  CSettings(const CSettings&) = delete;
  CSettings& operator=(const CSettings&) = delete;

 protected:
  ~CSettings() = default;

  std::string GetString(const std::string& member) const;
  bool GetBool(const bool& member) const;
  int32_t GetInt(const int32_t& member) const;
  // Each assigns only a different value, marks the store modified and
  // answers true; the same value changes nothing and answers false.
  bool SetString(std::string& member, const std::string& value);
  bool SetBool(bool& member, bool value);
  bool SetInt(int32_t& member, int32_t value);

  // With the framework lock held.
  bool IsModified() const { return modified_; }
  void ClearModified() { modified_ = false; }

 private:
  template <typename T>
  bool Set(T& member, const T& value);

  bool modified_ = false;
};

}  // namespace Zorv::App
