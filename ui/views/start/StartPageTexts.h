// What the start page says of the account: the credit line, the line of
// the free days or of the unlimited free calls, and the free-days label of
// the main window, from the account values the main window keeps (the
// service's balance message); and when the free days next count down.
//
//   SAccountValues account;
//   account.balanceKnown = true;
//   account.balance = -1234567;          // 12.34 shown
//   SStartPageTexts texts = StartPageTextsOf(account);
//
// No toolkit and no lock.
#pragma once

#include <cstdint>
#include <string>

#include "signalling/LegacyDateTime.h"

class CVoipSignalingMessageV2;

namespace Zorv::Views {

struct SAccountValues {
  bool balanceKnown = false;
  // Units of 1/100000 of the currency, with the opposite sign of the
  // amount shown.
  int64_t balance = 0;
  std::string currency;
  bool freeDaysActive = false;
  int32_t freeDaysLeft = 0;
  bool unlimitedActive = false;
  int64_t unlimitedSecondsLeft = 0;
  // The web configuration's BONUSENABLED, the balance's bonus and its kinds.
  bool bonusEnabled = false;
  bool bonus = false;
  bool bonusCalls = false;
  bool bonusSms = false;
  bool bonusFreeDays = false;
};

// The values of a balance message (none: nothing is known).
SAccountValues AccountValuesOf(const CVoipSignalingMessageV2* balance, bool bonusEnabled);

struct SStartPageTexts {
  std::string credit;
  std::string expiration;
  std::string freeDaysLabel;
};

SStartPageTexts StartPageTextsOf(const SAccountValues& account);

// A whole free day.
inline constexpr uint32_t kFreeDayMs = 86400000;

// A free day ends at 23:59:59 of the service's day: the milliseconds from
// the service's date and time (the balance message's) to then. Without a
// date, or with one no calendar has, a whole day.
uint32_t FreeDayTimerMs(const SLegacyDateTime* serviceTime);

}  // namespace Zorv::Views
