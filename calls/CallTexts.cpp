// A call's end and the texts the call views show of it: the end-cause text,
// the state, the duration, the start time and the tariffs.
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "calls/Call.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Calls {

using namespace Engine;

// Stores the cause, text and location first, then sends the user the message that fits the cause.
// A cause without a case, such as a normal end, is only stored. The three causes that clear
// endText_ are limits: for the two time limits the text goes into the message instead, and for the
// free trial calls it is dropped.
void CCall::SetEndCause(uint32_t cause, uint32_t location, const std::string& text) {
  ZORV_TRACE("%s", "CCall::SetEndCause");
  endCause_ = cause;
  endText_ = text;
  endLocation_ = location;
  switch (cause) {
    case kEndBalanceTooLow:
      SendUIMessage(msgBalanceTooLow);
      break;
    case kEndDestinationNotFree:
      SendUIMessage(msgDestinationNotFree);
      break;
    case kEndFreeTimeLimitReached:
      endText_.clear();
      SendUIMessage(msgFreeTimeLimitReached, text);
      break;
    case kEndTestTimeLimitReached:
      endText_.clear();
      SendUIMessage(msgTestTimeLimitReached, text);
      break;
    case kEndOtherPartyNotFound:
      SendUIMessage(msgOtherPartyNotFound, name_);
      break;
    case kEndMaxFreeTrialCallsReached:
      endText_.clear();
      SendUIMessage(msgMaxFreeTrialCallsReached);
      break;
    default:
      break;
  }
  // These four causes send a second message after their own. connectedOnce_ picks its wording: a
  // call that has been connected could not be completed, one that never was could not be started.
  if (cause == kEndBalanceTooLow || cause == kEndDestinationNotFree || cause == kEndFreeTimeLimitReached ||
      cause == kEndTestTimeLimitReached)
    SendUIMessage(connectedOnce_ ? msgNoCreditsToCompleteCall : msgNoCreditsToStartCall);
}

// Changes the location alone; the cause and text of an earlier call to the other overload stay as
// they are.
void CCall::SetEndCause(uint32_t location) {
  ZORV_TRACE("%s", "CCall::SetEndCause");
  endLocation_ = location;
}

std::string CCall::GetEndCauseString() {
  Ng::CFrameworkLock lock;
  return EndCauseText({endCause_, endLocation_, GetDirection(), otherPartyType_, sipEndCause_});
}

std::string CCall::GetStateText() {
  Ng::CFrameworkLock lock;
  switch (state_) {
    case kCallFinal:
      // GetEndCauseString takes the framework lock again while this method holds it, so the lock
      // must allow nesting on one thread.
      return LoadTranslatedString(435, "Call ended") + " (" + GetEndCauseString() + ")";
    case kCallLocalStarting:
    case kCallRemoteStarting:
    case kCallLocalAccepted:
      return LoadTranslatedString(426, "Connecting...");
    case kCallLocalEnding:
      return LoadTranslatedString(434, "Disconnecting...");
    case kCallLocalHeld:
      return LoadTranslatedString(431, "On hold");
    case kCallRemoteAccepted:
      return LoadTranslatedString(427, "Dialing...");
    case kCallLocalRinging:
      return LoadTranslatedString(428, "Incoming call...");
    case kCallRemoteRinging:
      return LoadTranslatedString(429, "Ringing...");
    case kCallConnected:
      // The sub-state matters only while connected: a greeting or a voicemail recording replaces
      // the plain "Connected".
      if (subState_ == kSubStateGreeting) return LoadTranslatedString(649, "Playing welcome message");
      if (subState_ == kSubStateRecording) return LoadTranslatedString(650, "Recording voicemail message");
      return LoadTranslatedString(430, "Connected");
    case kCallRemoteHeld:
      return LoadTranslatedString(432, "Other party held the call");
    case kCallLocalAndRemoteHeld:
      return LoadTranslatedString(433, "Call on hold by both parties");
    default:
      return {};
  }
}

// Returns false and leaves the text untouched when there is no full second to show, so the caller
// must check the result before using it.
bool CCall::GetDurationText(std::string& text) {
  Ng::CFrameworkLock lock;
  uint32_t seconds = durationSeconds_;
  // A stored duration wins. Without one, a connected or held call counts from connectTick_ in
  // milliseconds, rounded down: 59,999 ms gives 59 seconds, and 999 ms gives 0 and so no text.
  if (seconds == 0 && (state_ == kCallLocalHeld || state_ == kCallConnected || state_ == kCallRemoteHeld ||
                       state_ == kCallLocalAndRemoteHeld))
    seconds = (TickNow() - connectTick_) / 1000;
  if (seconds == 0) return false;
  char buffer[32];
  // 3725 seconds gives 01:02:05. Hours are not wrapped into days, so 90000 seconds gives 25:00:00.
  snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
  text = buffer;
  return true;
}

std::string CCall::GetTimeText(bool timeOnly) {
  Ng::CFrameworkLock lock;
  const time_t start = static_cast<time_t>(startTime_);
  struct tm local{};
  localtime_r(&start, &local);
  char buffer[64];
  if (timeOnly) {
    strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
    return buffer;
  }
  const time_t now = static_cast<time_t>(TimeNow());
  struct tm today{};
  // Both times are broken down in the local time zone, so the comparison below goes by calendar
  // day and not by 24 hours elapsed.
  localtime_r(&now, &today);
  std::string day;
  const bool sameMonth = local.tm_year == today.tm_year && local.tm_mon == today.tm_mon;
  if (sameMonth && local.tm_mday == today.tm_mday) {
    day = LoadTranslatedString(191, "Today");
  } else if (sameMonth && local.tm_mday + 1 == today.tm_mday) {
    day = LoadTranslatedString(192, "Yesterday");
  } else {
    static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    // The text ids run in the order of tm_wday, which starts at 0 for Sunday: Sunday is 282,
    // Wednesday 285, Saturday 288. The fallback names in kDays must keep the same order.
    day = LoadTranslatedString(282 + static_cast<uint32_t>(local.tm_wday), kDays[local.tm_wday]);
  }
  strftime(buffer, sizeof buffer, ", %d-%m-%Y %H:%M:%S", &local);
  return day + buffer;
}

bool CCall::GetTimeText(std::string& text, bool timeOnly) {
  text = GetTimeText(timeOnly);
  return true;
}

namespace {

// The tariff of a call as the user reads it; `setupAloneWord`: the word
// that stands beside a set-up charge without a tariff.
std::string TariffText(const std::function<std::string(int64_t)>& format, int64_t setup, int64_t tariff,
                       bool alternative) {
  // Both callers deal with a charge whose two amounts are zero before they come here, so the last
  // branch means that both are set. The flag changes only the wording of a set-up charge that
  // stands alone. Longer texts are cut to the buffer by snprintf.
  char buffer[512];
  const std::string perMinute = LoadTranslatedString(383, "Minute");
  if (setup == 0 && tariff != 0) {
    snprintf(buffer, sizeof buffer, "%s / %s", format(tariff).c_str(), perMinute.c_str());
  } else if (setup != 0 && tariff == 0) {
    if (alternative)
      snprintf(buffer, sizeof buffer, "%s %s", LoadTranslatedString(376, "connection fee:").c_str(),
               format(setup).c_str());
    else
      snprintf(buffer, sizeof buffer, "%s %s", format(setup).c_str(), LoadTranslatedString(749, "per call").c_str());
  } else {
    char rate[256];
    snprintf(rate, sizeof rate, "%s / %s", format(tariff).c_str(), perMinute.c_str());
    snprintf(buffer, sizeof buffer, "%s (%s %s)", rate, LoadTranslatedString(376, "connection fee:").c_str(),
             format(setup).c_str());
  }
  return buffer;
}

}  // namespace

// A known charge decides first; without one, only the two P2P call types give a text, in whatever
// state they are. On false the text is left alone.
bool CCall::GetTariff(std::string& text) {
  Ng::CFrameworkLock lock;
  // The environment may supply its own formatter; the plain one below stands in when it does not.
  const auto format = env_->formatCreditAmount ? env_->formatCreditAmount : &FormatPlainCreditAmount;
  bool made = false;
  if (chargePresent_) {
    // With a charge present the tariff is given only in these five states. The others, held calls
    // included, return false.
    if (state_ != kCallFinal && state_ != kCallLocalEnding && state_ != kCallRemoteAccepted &&
        state_ != kCallRemoteRinging && state_ != kCallConnected)
      return false;
    if (freeCall_ || (charge_.iSetupCharge == 0 && charge_.iTariff == 0))
      text = LoadTranslatedString(196, "This call is FREE!");
    else
      text = TariffText(format, charge_.iSetupCharge, charge_.iTariff, false);
    made = true;
  } else if (type_ == kCallP2PIn || type_ == kCallP2POut) {
    text = LoadTranslatedString(196, "This call is FREE!");
    made = true;
  }
  // The suffix is added only to a text made above, never to whatever the caller passed in.
  if (made && fairUseExceeded_) text += LoadTranslatedString(602, " (fair use policy exceeded)");
  return made;
}

bool CCall::GetAlternativeTariff(std::string& text) {
  Ng::CFrameworkLock lock;
  if (!alternativeChargePresent_) return false;
  const auto format = env_->formatCreditAmount ? env_->formatCreditAmount : &FormatPlainCreditAmount;
  const IEAlternativeChargeInfoV2& charge = alternativeCharge_;
  // An alternative without any charge gives no text, since there would be no amount to compare
  // with.
  if (charge.iSetupCharge == 0 && charge.iTariff == 0) return false;
  const std::string tariff = TariffText(format, charge.iSetupCharge, charge.iTariff, true);
  if (tariff.empty()) return false;
  text = FormatTranslatedString(861, "%s would have charged %s", charge.sProductName.c_str(), tariff.c_str());
  return true;
}

// The amount is in millionths of a unit. The sign is printed apart from the digits because the
// unit part may be 0: -50000 gives -0.05.
std::string FormatPlainCreditAmount(int64_t millionths) {
  const bool negative = millionths < 0;
  // Adding 1 before negating keeps the smallest int64_t in range, as its positive counterpart does
  // not fit the type. For -1 this is -(0) + 1 = 1.
  const uint64_t amount = negative ? static_cast<uint64_t>(-(millionths + 1)) + 1 : static_cast<uint64_t>(millionths);
  const uint64_t units = amount / 1000000;
  const uint64_t fraction = amount % 1000000;
  char buffer[64];
  // Two decimals are used only when they lose nothing. 1250000 leaves a fraction of 250000, a
  // multiple of 10000, and prints 1.25; 12500 leaves a remainder of 2500 and prints 0.012500.
  if (fraction % 10000 != 0)
    snprintf(buffer, sizeof buffer, "%s%" PRIu64 ".%06" PRIu64, negative ? "-" : "", units, fraction);
  else
    snprintf(buffer, sizeof buffer, "%s%" PRIu64 ".%02" PRIu64, negative ? "-" : "", units, fraction / 10000);
  return buffer;
}

}  // namespace Zorv::Calls
