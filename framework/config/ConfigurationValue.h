// One typed value of the framework's configuration: nothing (type 0), a
// 32-bit number (1) or a text (2), and whether the value is kept enciphered
// in its physical store. The physical stores set the encrypted mark on the
// values they read enciphered, the management side on texts sent for
// encryption; readers of the value see its plain text either way, and every
// dump or trace of a marked value masks it (MaskedText).
//
//   CConfigurationValue value;
//   value.SetInt(3);
//   if (value.GetType() == CConfigurationValue::kTypeInt) use(value.GetInt());
//
// A plain value type; not shared between threads.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Ng::Configuration {

class CConfigurationValue {
 public:
  static constexpr int32_t kTypeNone = 0;
  static constexpr int32_t kTypeInt = 1;
  static constexpr int32_t kTypeString = 2;

  CConfigurationValue() = default;
  explicit CConfigurationValue(const std::string& text) { SetString(text); }

  void Clear() { *this = CConfigurationValue(); }
  void SetInt(int32_t value) {
    Clear();
    type_ = kTypeInt;
    integer_ = value;
  }
  void SetString(const std::string& value) {
    Clear();
    type_ = kTypeString;
    text_ = value;
  }
  void SetEncrypted(bool encrypted) { encrypted_ = encrypted; }

  int32_t GetType() const { return type_; }
  int32_t GetInt() const { return integer_; }
  const std::string& GetString() const { return text_; }
  bool IsEncrypted() const { return encrypted_; }

  // Equal types with equal contents (texts compared case-sensitively) and
  // equal encrypted marks; two values of type none are never equal.
  bool operator==(const CConfigurationValue& other) const;
  bool operator!=(const CConfigurationValue& other) const { return !(*this == other); }

  // The value as a dump or trace may show it: the number, the text, or
  // "<hidden>" for a value kept enciphered.
  std::string MaskedText() const;

 private:
  int32_t type_ = kTypeNone;
  int32_t integer_ = 0;
  std::string text_;
  bool encrypted_ = false;
};

}  // namespace Zorv::Ng::Configuration
