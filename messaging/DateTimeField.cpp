/*
 * Holds dates and times of day as plain numbers and moves them to and from a fixed wire form: 4
 * bytes for a date, 3 for a time, 7 for both. Each encode or decode checks the space first and
 * reports a byte count only on success, which the caller uses to find the next position. The
 * combined element has no layout of its own: it runs the date part, then the time part right
 * behind it. Decode failures also leave a text in the thread's codec context.
 */
#include "messaging/DateTimeField.h"

#include "messaging/CodecContext.h"
#include "platform/CalendarTime.h"

namespace Zorv::Ng::Messaging {

constexpr uint32_t kDateSize = 4;
constexpr uint32_t kTimeSize = 3;

// CDateFieldElement

void CDateFieldElement::Set(int32_t year, int32_t month, int32_t day) {
  year_ = year;
  month_ = month;
  day_ = day;
}

// The result depends on the time zone of the machine: the same second can fall on different dates
// in two zones.
void CDateFieldElement::SetFromTime(int64_t unixSeconds) {
  const Platform::SSystemTime t = Platform::LocalTimeFromUnixTime(unixSeconds);
  Set(t.year, t.month, t.day);
}

bool CDateFieldElement::IsEqual(const CEncodableField& other) const {
  // The cast is unchecked, so the caller must pass an element of this same type. The same holds
  // for the other comparisons and for CopyFrom.
  const auto& o = static_cast<const CDateFieldElement&>(other);
  return year_ == o.year_ && month_ == o.month_ && day_ == o.day_;
}

bool CDateFieldElement::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  if (room < kDateSize) return false;
  // The year travels as its low 16 bits, high byte first: 2024 is 0x07E8 and gives the bytes 7 and
  // 232.
  out[0] = uint8_t(year_ >> 8);
  out[1] = uint8_t(year_);
  out[2] = uint8_t(month_);
  out[3] = uint8_t(day_);
  written = kDateSize;
  return true;
}

bool CDateFieldElement::Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) {
  // Checked before any byte is read, so a short input leaves the old date in place.
  if (remaining < kDateSize) {
    GetCodecContext().SetError(
        "CDateFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize %u", remaining);
    return false;
  }
  // Reverses the split of the year: 7 * 256 + 232 = 2024.
  Set(in[0] * 256 + in[1], in[2], in[3]);
  consumed = kDateSize;
  return true;
}

void CDateFieldElement::CopyFrom(const CEncodableField& other) {
  *this = static_cast<const CDateFieldElement&>(other);
}

void CDateFieldElement::AppendTypeName(std::string& text) const { text += "Date"; }

void CDateFieldElement::AppendValueText(uint32_t, std::string& text) const {
  // Pads with zeros, so a date that was reset shows as 0000-00-00.
  _Private::AppendFormat(text, "%.4d-%.2d-%.2d", year_, month_, day_);
}

// CTimeFieldElement

void CTimeFieldElement::Set(int32_t hour, int32_t minute, int32_t second) {
  hour_ = hour;
  minute_ = minute;
  second_ = second;
}

void CTimeFieldElement::SetFromTime(int64_t unixSeconds) {
  const Platform::SSystemTime t = Platform::LocalTimeFromUnixTime(unixSeconds);
  Set(t.hour, t.minute, t.second);
}

bool CTimeFieldElement::IsEqual(const CEncodableField& other) const {
  const auto& o = static_cast<const CTimeFieldElement&>(other);
  return hour_ == o.hour_ && minute_ == o.minute_ && second_ == o.second_;
}

bool CTimeFieldElement::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  if (room < kTimeSize) return false;
  // One byte for each part: 23:59:08 gives 23, 59, 8.
  out[0] = uint8_t(hour_);
  out[1] = uint8_t(minute_);
  out[2] = uint8_t(second_);
  written = kTimeSize;
  return true;
}

bool CTimeFieldElement::Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) {
  if (remaining < kTimeSize) {
    GetCodecContext().SetError(
        "CTimeFieldElement::CPrivate::Decode - Value over IE boundary. uiRemainingBufferSize %u", remaining);
    return false;
  }
  Set(in[0], in[1], in[2]);
  consumed = kTimeSize;
  return true;
}

void CTimeFieldElement::CopyFrom(const CEncodableField& other) {
  *this = static_cast<const CTimeFieldElement&>(other);
}

void CTimeFieldElement::AppendTypeName(std::string& text) const { text += "Time"; }

void CTimeFieldElement::AppendValueText(uint32_t, std::string& text) const {
  _Private::AppendFormat(text, "%.2d:%.2d:%.2d", hour_, minute_, second_);
}

// CDateTimeFieldElement

void CDateTimeFieldElement::SetFromTime(int64_t unixSeconds) {
  // Both parts are derived from the same second, so a moment close to midnight cannot pair one
  // day's date with another day's time.
  date_.SetFromTime(unixSeconds);
  time_.SetFromTime(unixSeconds);
}

bool CDateTimeFieldElement::IsEqual(const CEncodableField& other) const {
  const auto& o = static_cast<const CDateTimeFieldElement&>(other);
  return date_.IsEqual(o.date_) && time_.IsEqual(o.time_);
}

void CDateTimeFieldElement::Reset() {
  date_.Reset();
  time_.Reset();
}

bool CDateTimeFieldElement::Encode(uint8_t* out, uint32_t room, uint32_t& written) const {
  uint32_t dateBytes;
  uint32_t timeBytes;
  // dateBytes has a value only after success, so this check must come before its use. With room
  // for 5 bytes the date is written and the time then fails: on false the output may hold date
  // bytes, while `written` is untouched.
  if (!date_.Encode(out, room, dateBytes)) return false;
  if (!time_.Encode(out + dateBytes, room - dateBytes, timeBytes)) return false;
  written = dateBytes + timeBytes;
  return true;
}

bool CDateTimeFieldElement::Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) {
  uint32_t dateBytes;
  uint32_t timeBytes;
  if (!date_.Decode(in, remaining, dateBytes)) return false;
  // The subtraction cannot wrap, because a decoded date proves at least 4 bytes were there. With 6
  // bytes the date is already replaced when the time fails, and the error text names the 2 bytes
  // left.
  if (!time_.Decode(in + dateBytes, remaining - dateBytes, timeBytes)) return false;
  consumed = dateBytes + timeBytes;
  return true;
}

void CDateTimeFieldElement::CopyFrom(const CEncodableField& other) {
  *this = static_cast<const CDateTimeFieldElement&>(other);
}

void CDateTimeFieldElement::AppendTypeName(std::string& text) const { text += "DateTime"; }

void CDateTimeFieldElement::AppendValueText(uint32_t indentation, std::string& text) const {
  date_.AppendValueText(indentation, text);
  text += ' ';
  time_.AppendValueText(indentation, text);
}

}  // namespace Zorv::Ng::Messaging
