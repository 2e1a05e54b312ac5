/*
 * Turns the service's balance message into the start page's lines in two steps: AccountValuesOf
 * copies the elements that are present into a plain SAccountValues, and StartPageTextsOf picks the
 * wording from those values alone. A known balance decides the credit line; without one, unlimited
 * calls take it over and silence the expiration line. FreeDayTimerMs stands apart and works out
 * how long the current free day still runs. No state is kept here between calls.
 */
#include "ui/views/start/StartPageTexts.h"

#include "app/MainMessages.h"
#include "app/TextFormats.h"
#include "engine/brand/TranslatedStrings.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::Views {

namespace {

using M = CVoipSignalingMessageV2;

constexpr int64_t kDay = 86400;
constexpr int64_t kHour = 3600;
constexpr int64_t kMinute = 60;

// Names the largest unit that is not zero and adds one for the part already begun: 90000 seconds
// are 1 day and 1 hour, shown as 2 days. Exact multiples go up too, so 7200 seconds read as 3
// hours.
std::string UnlimitedText(int64_t seconds) {
  const auto left = [](int64_t count, std::string unit) {
    return FormatTranslatedString(535, "You have %d %s left for UNLIMITED FREE calls", static_cast<int>(count),
                                  unit.c_str());
  };
  if (seconds / kDay >= 1) return left(seconds / kDay + 1, LoadTranslatedString(539, "days"));
  if (seconds % kDay / kHour >= 1) return left(seconds % kDay / kHour + 1, LoadTranslatedString(385, "hours"));
  if (seconds % kHour / kMinute >= 1) return left(seconds % kHour / kMinute + 1, LoadTranslatedString(387, "minutes"));
  if (seconds % kMinute >= 1) return LoadTranslatedString(568, "You have less than one minute left for UNLIMITED FREE calls");
  // Zero lands here, and so does a negative count, whose quotients and remainders are never
  // positive.
  return LoadTranslatedString(497, "No credit information available");
}

}  // namespace

SAccountValues AccountValuesOf(const CVoipSignalingMessageV2* balance, bool bonusEnabled) {
  SAccountValues account;
  account.bonusEnabled = bonusEnabled;
  if (balance == nullptr) return account;
  // Each element is read only when present; an absent one leaves its flag false, which is how
  // StartPageTextsOf tells unknown from zero.
  if (balance->IsPresent(M::ieBalanceV4)) {
    account.balanceKnown = true;
    account.balance = balance->m_tBalanceV4.balance;
    account.currency = balance->m_tBalanceV4.currency;
  }
  if (balance->IsPresent(M::ieFreeDaysExpirationInfoV1)) {
    account.freeDaysActive = true;
    account.freeDaysLeft = balance->m_tFreeDaysExpirationInfoV1.daysleft;
  }
  if (balance->IsPresent(M::ieVoucherExpirationInfoV1)) {
    account.unlimitedActive = true;
    account.unlimitedSecondsLeft = balance->m_tVoucherExpirationInfoV1.secondsleft;
  }
  if (balance->IsPresent(M::ieBonusV2)) {
    account.bonus = true;
    account.bonusCalls = balance->m_tBonusV2.bonusduration;
    account.bonusSms = balance->m_tBonusV2.bonussms;
    account.bonusFreeDays = balance->m_tBonusV2.bonusfreedays;
  }
  return account;
}

SStartPageTexts StartPageTextsOf(const SAccountValues& a) {
  SStartPageTexts texts;
  // A count of zero or less means expired in the lines below, while the label does not go under 0:
  // -2 shows as 0.
  const int days = a.freeDaysActive ? a.freeDaysLeft : 0;
  texts.freeDaysLabel = FormatTranslatedString(816, "Freedays: %d", days > 0 ? days : 0);
  if (a.freeDaysActive) {
    const bool bonus = a.bonusEnabled && a.bonus && a.bonusFreeDays;
    if (days <= 0) {
      texts.expiration = bonus ? LoadTranslatedString(316, "Your normal freedays have expired, bonus freeday(s) received.")
                               : LoadTranslatedString(609, "Your freedays have expired; normal rates will be applied.");
    } else if (days == 1) {
      texts.expiration = bonus ? LoadTranslatedString(318, "This is your last normal freeday, bonus freeday(s) received.")
                               : LoadTranslatedString(608, "This is your last freeday. Tomorrow, normal rates will be applied.");
    } else {
      texts.expiration =
          bonus ? FormatTranslatedString(319, "You have %d normal freedays left, bonus freeday(s) received.", days)
                : FormatTranslatedString(607, "You have %d freedays left. After this period, normal rates will be applied.",
                                         days);
    }
  }
  if (a.balanceKnown) {
    const int64_t shown = -a.balance;
    const std::string amount = App::CreditAmountText(shown);
    std::string money;
    if (!App::FormatCurrency(a.currency, amount, money, -1)) money = amount;
    // Any amount but zero, debts included, gets the plain line. The hints for an empty account
    // follow in order: bonus calls or SMS win over free days.
    if (shown != 0) {
      texts.credit = FormatTranslatedString(270, "Your account credit is: %s", money.c_str());
    } else if (a.bonusEnabled && a.bonus && (a.bonusCalls || a.bonusSms)) {
      texts.credit = FormatTranslatedString(178, "Your account credit is: %s (Only FREE/BONUS trial calls available)",
                                            money.c_str());
    } else if (a.freeDaysActive) {
      texts.credit = FormatTranslatedString(301, "Your account credit is: %s (You cannot call non free destinations now)",
                                            money.c_str());
    } else {
      texts.credit = FormatTranslatedString(
          995, "Your account credit is: %s (FREE trial calls available, check your registration email)", money.c_str());
    }
  } else if (a.unlimitedActive) {
    // Drops the free-days sentence set above, so the two offers do not appear together;
    // freeDaysLabel keeps its count.
    texts.expiration.clear();
    texts.credit = UnlimitedText(a.unlimitedSecondsLeft);
  } else {
    texts.credit = LoadTranslatedString(497, "No credit information available");
  }
  return texts;
}

uint32_t FreeDayTimerMs(const SLegacyDateTime* t) {
  if (t == nullptr || t->month < 1 || t->month > 12 || t->day < 1 || t->day > 31 || t->hour > 23 || t->minute > 59 ||
      t->second > 59) {
    return kFreeDayMs;
  }
  const int64_t lastSecond = 23 * kHour + 59 * kMinute + 59;
  // At 23:00:00 this is 82800 of 86399 seconds, leaving 3599000 ms. The range check above keeps
  // the difference between 0 and 86399, so the product fits in 32 bits.
  const int64_t now = t->hour * kHour + t->minute * kMinute + t->second;
  return static_cast<uint32_t>((lastSecond - now) * 1000);
}

}  // namespace Zorv::Views
