// CDecimalField: a decimal number held as a double and as the pair mantissa
// and scale (the value is mantissa / 10^scale); on the wire the mantissa (8
// bytes) and the scale (4 bytes).
#pragma once

#include <cstdint>

#include "messaging/FieldIEMethods.h"

namespace Zorv::Ng::Messaging {

class CDecimalFieldElement : public CEncodableField {
 public:
  // Scale 6: the mantissa is value × 10^6 rounded half away from zero.
  static constexpr int32_t kDefaultScale = 6;

  double Get() const { return value_; }
  int64_t GetMantissa() const { return mantissa_; }
  int32_t GetScale() const { return scale_; }
  void Set(double value) { Set(value, kDefaultScale); }
  // Values beyond the 64-bit mantissa are held at its limits. A negative
  // scale multiplies: the value is mantissa × 10^-scale.
  void Set(double value, int32_t scale);

  bool IsEqual(const CEncodableField& other) const override;
  void Reset() override;
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override;
  void CopyFrom(const CEncodableField& other) override;
  void AppendTypeName(std::string& text) const override;
  void AppendValueText(uint32_t indentation, std::string& text) const override;

 private:
  double value_ = 0.0;
  int64_t mantissa_ = 0;
  int32_t scale_ = 0;
};

using CDecimalField = CFieldOf<CDecimalFieldElement>;

}  // namespace Zorv::Ng::Messaging
