// Date and time fields. CDateField: year (2 bytes, high byte first), month
// and day (1 byte each). The time part of CDateTimeField: hour, minute and
// second, 1 byte each. CDateTimeField: the date's 4 bytes, then the time's 3.
#pragma once

#include <cstdint>

#include "messaging/FieldIEMethods.h"

namespace Zorv::Ng::Messaging {

// A calendar date as three separate numbers. It starts as, and resets to, all zeros, which no real
// date has, so zeros can stand for a date not set.
class CDateFieldElement : public CEncodableField {
 public:
  void Set(int32_t year, int32_t month, int32_t day);
  // The local calendar date of a moment (seconds since 1970 UTC).
  void SetFromTime(int64_t unixSeconds);
  int32_t GetYear() const { return year_; }
  int32_t GetMonth() const { return month_; }
  int32_t GetDay() const { return day_; }

  bool IsEqual(const CEncodableField& other) const override;
  void Reset() override { year_ = month_ = day_ = 0; }
  // Returns false when fewer than 4 bytes are free and sets `written` only on success.
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  // On false the date keeps its old value and `consumed` is not set.
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override;
  void CopyFrom(const CEncodableField& other) override;
  void AppendTypeName(std::string& text) const override;
  void AppendValueText(uint32_t indentation, std::string& text) const override;

 private:
  // Wider than the wire form: after a decode the year lies in 0 to 65535, month and day in 0 to
  // 255.
  int32_t year_ = 0;
  int32_t month_ = 0;
  int32_t day_ = 0;
};

// A time of day, used as the second half of CDateTimeFieldElement. Its reset state equals
// midnight, so zeros do not tell an unset time from 00:00:00.
class CTimeFieldElement : public CEncodableField {
 public:
  void Set(int32_t hour, int32_t minute, int32_t second);
  // The local time of day of a moment, counted like the date's in seconds since 1970 UTC.
  void SetFromTime(int64_t unixSeconds);
  int32_t GetHour() const { return hour_; }
  int32_t GetMinute() const { return minute_; }
  int32_t GetSecond() const { return second_; }

  bool IsEqual(const CEncodableField& other) const override;
  void Reset() override { hour_ = minute_ = second_ = 0; }
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override;
  void CopyFrom(const CEncodableField& other) override;
  void AppendTypeName(std::string& text) const override;
  void AppendValueText(uint32_t indentation, std::string& text) const override;

 private:
  int32_t hour_ = 0;
  int32_t minute_ = 0;
  int32_t second_ = 0;
};

// Joins a date and a time by forwarding each operation to both parts, so a change to the layout of
// either part carries over here.
class CDateTimeFieldElement : public CEncodableField {
 public:
  // The reference gives access to the part in place; this is how the date alone is set, as in
  // GetDate().Set(2001, 12, 31).
  CDateFieldElement& GetDate() { return date_; }
  const CDateFieldElement& GetDate() const { return date_; }
  CTimeFieldElement& GetTime() { return time_; }
  const CTimeFieldElement& GetTime() const { return time_; }
  void SetFromTime(int64_t unixSeconds);

  bool IsEqual(const CEncodableField& other) const override;
  void Reset() override;
  bool Encode(uint8_t* out, uint32_t room, uint32_t& written) const override;
  bool Decode(const uint8_t* in, uint32_t remaining, uint32_t& consumed) override;
  void CopyFrom(const CEncodableField& other) override;
  void AppendTypeName(std::string& text) const override;
  void AppendValueText(uint32_t indentation, std::string& text) const override;

 private:
  // The wire order comes from the calls in Encode and Decode, not from the order of these two
  // members.
  CDateFieldElement date_;
  CTimeFieldElement time_;
};

using CDateField = CFieldOf<CDateFieldElement>;
using CDateTimeField = CFieldOf<CDateTimeFieldElement>;

}  // namespace Zorv::Ng::Messaging
