/*
 * Converts a double into a whole mantissa with a power-of-ten scale, and back. Setting keeps the
 * double as given, but only mantissa and scale travel, so the receiver computes its own double
 * from them.
 */
#include "messaging/DecimalField.h"

#include <cmath>

#include "messaging/ByteOrder.h"
#include "messaging/CodecContext.h"

namespace Zorv::Ng::Messaging {
namespace {

// 10^scale: an exact 64-bit power where one exists, else the nearest double
// (for negative scales a fraction).
double PowerOfTen(int32_t scale) {
  // 10^18 is the largest power of ten below 2^63, about 9.22 × 10^18; one more step would
  // overflow.
  if (scale >= 0 && scale <= 18) {
    int64_t power = 1;
    for (int32_t i = 0; i < scale; ++i) power *= 10;
    return double(power);
  }
  return std::pow(10.0, scale);
}

// mantissa / 10^scale without dividing by zero (a scale far below 0).
double Scaled(int64_t mantissa, int32_t scale) {
  const double power = PowerOfTen(scale);
  // For a scale such as -400 the power underflows to 0; the result is then an infinity with the
  // mantissa's sign.
  if (power == 0.0) return mantissa == 0 ? 0.0 : (mantissa > 0 ? HUGE_VAL : -HUGE_VAL);
  return double(mantissa) / power;
}

int64_t RoundHalfAwayFromZero(double x) {
  // Moves half a unit away from zero and cuts the fraction: 2.5 gives 3, -2.5 gives -3.
  const double rounded = x > 0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
  // NaN would pass both limit checks below, and converting it to an integer is undefined.
  if (std::isnan(rounded)) return 0;
  // 2^63 is exactly representable; anything at or beyond it is held at the limit.
  if (rounded >= 9223372036854775808.0) return INT64_MAX;
  if (rounded <= -9223372036854775808.0) return INT64_MIN;
  return int64_t(rounded);
}

}  // namespace

void CDecimalFieldElement::Set(double value, int32_t scale) {
  value_ = value;
  mantissa_ = RoundHalfAwayFromZero(value * PowerOfTen(scale));
  scale_ = scale;
}

bool CDecimalFieldElement::IsEqual(const CEncodableField& other) const {
  const auto& o = static_cast<const CDecimalFieldElement&>(other);
  // Either match is enough. One third sent at scale 6 arrives as 0.333333: the doubles differ, the
  // pairs agree. 1.5 at scales 1 and 6 matches by its double.
  return value_ == o.value_ || (mantissa_ == o.mantissa_ && scale_ == o.scale_);
}

void CDecimalFieldElement::Reset() {
  value_ = 0.0;
  mantissa_ = 0;
  scale_ = 0;
}

bool CDecimalFieldElement::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  if (room < 12) return false;
  _Private::Put64(out, uint64_t(mantissa_));
  _Private::Put32(out + 8, uint32_t(scale_));
  written = 12;
  return true;
}

bool CDecimalFieldElement::Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) {
  if (remaining < 12) {
    GetCodecContext().SetError("CDecimalFieldElement::CPrivate::Decode - Value over IE boundary");
    return false;
  }
  mantissa_ = int64_t(_Private::Get64(in));
  scale_ = int32_t(_Private::Get32(in + 8));
  value_ = Scaled(mantissa_, scale_);
  consumed = 12;
  return true;
}

void CDecimalFieldElement::CopyFrom(const CEncodableField& other) {
  *this = static_cast<const CDecimalFieldElement&>(other);
}

void CDecimalFieldElement::AppendTypeName(std::string& text) const { text += "Decimal"; }

void CDecimalFieldElement::AppendValueText(uint32_t, std::string& text) const {
  // Shows the value as the receiver sees it: one third at scale 2 prints 0.330000.
  _Private::AppendFormat(text, "%f", Scaled(mantissa_, scale_));
}

}  // namespace Zorv::Ng::Messaging
