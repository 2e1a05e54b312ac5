/*
 * Drives an SMS pane: it holds the fields being edited, decides when sending is possible and takes
 * a message through the caller id checks to the host. Edits change state_ and then ask the window
 * to redraw. OnSend either sends at once or starts a chain of host requests, with step_ naming the
 * answer awaited; the answer handlers ignore calls that do not match it. Each path that sends ends
 * in SendSms, which reads recipients, text and schedule from state_ again, while the caller id is
 * the copy taken when the chain began.
 */
#include "ui/views/model/SmsPaneModel.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "app/SettingsCalvanet.h"
#include "engine/ConnectionStates.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/trace/Trace.h"
#include "phone/numbers/CountryOfNumber.h"
#include "phone/numbers/PhoneNumber.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "ui/views/model/EncodedSms.h"

namespace Zorv::Views {

namespace {

using Platform::SSystemTime;

// The search resumes behind the inserted text, so a replacement that contains the searched text,
// or equals it, cannot loop for ever. An empty search text would match everywhere and is refused.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Returns at least one part, and keeps empty ones: "a;;b" gives "a", "" and "b". With no separator
// the whole text is the single part.
std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> parts;
  if (separator.empty()) {
    parts.push_back(text);
    return parts;
  }
  size_t begin = 0;
  for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, begin)) {
    parts.push_back(text.substr(begin, at - begin));
    begin = at + separator.size();
  }
  parts.push_back(text.substr(begin));
  return parts;
}

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string Stripped(const std::string& text, bool plusAllowed) {
  std::string digits;
  StripPhoneNumber(text, &digits, nullptr, plusAllowed);
  return digits;
}

// The number part of a recipient entry.
std::string NumberPart(const std::string& entry) {
  // Without a '<' the entry itself is the number; without a closing '>' the rest of the entry
  // counts, so "Bert <123" gives "123".
  const size_t open = entry.find('<');
  if (open == std::string::npos) return entry;
  const size_t close = entry.find('>', open + 1);
  return entry.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

SSystemTime Local(int64_t time) {
  SSystemTime local;
  Platform::UnixTimeToLocalTime(time, local);
  return local;
}

std::string FormatLocal(int64_t time) {
  const SSystemTime t = Local(time);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// Five years on, at the start of that day.
int64_t FiveYearsOn(int64_t now) {
  SSystemTime t = Local(now);
  t.year = static_cast<uint16_t>(t.year + 5);
  // Five years after a leap year is never a leap year, so 29 February would name a day that does
  // not exist: 2024-02-29 becomes 2029-02-28.
  if (t.month == 2 && t.day == 29) t.day = 28;
  t.hour = t.minute = t.second = 0;
  t.milliseconds = 0;
  return Platform::LocalTimeToUnixTime(t);
}

// The day of `day` with the hour and minute of `clock`.
int64_t Combine(int64_t day, int64_t clock) {
  SSystemTime d = Local(day);
  const SSystemTime c = Local(clock);
  d.hour = c.hour;
  d.minute = c.minute;
  d.second = 0;
  d.milliseconds = 0;
  return Platform::LocalTimeToUnixTime(d);
}

// Compares calendar days in local time; two moments on the same day are not before each other,
// whatever their hours.
bool DayBefore(int64_t a, int64_t b) {
  const SSystemTime x = Local(a);
  const SSystemTime y = Local(b);
  return std::tie(x.year, x.month, x.day) < std::tie(y.year, y.month, y.day);
}

// The first `limit` UTF-16 units, a surrogate pair never cut.
std::string CutUnits(const std::string& text, uint32_t limit) {
  std::u16string wide = CEncodedSms::Utf8ToUtf16(text);
  // A limit of 0 means no limit here, so callers that want a cut must pass at least 1.
  if (limit == 0 || wide.size() <= limit) return text;
  size_t keep = limit;
  // A high surrogate as the last kept unit would lose its partner. With limit 3, "ab" plus an
  // emoji is four units, and the cut falls back to "ab".
  if (wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
  return CEncodedSms::Utf16ToUtf8(std::u16string_view(wide).substr(0, keep));
}

}  // namespace

CSmsPaneModel::CSmsPaneModel(ISmsPaneWindow& window, ISmsPaneHost& host, App::CSettingsCalvanet& settings)
    : window_(window), host_(host), settings_(settings) {
  // Gives OnTimer a starting point for noticing that the clock was set back.
  lastTick_ = Platform::Clock().UnixTime();
}

// ---- recipients

std::vector<CSmsPaneModel::SRecipient> CSmsPaneModel::ParseRecipients(const std::string& text,
                                                                      const std::string& separator) {
  // Line breaks and commas count as separators too. "\r\n" must go before "\n", or each Windows
  // line end would leave its '\r' in the entry.
  std::string joined = text;
  ReplaceAll(joined, "\r\n", separator);
  ReplaceAll(joined, "\n", separator);
  ReplaceAll(joined, ",", separator);
  std::vector<SRecipient> recipients;
  for (const std::string& entry : Split(joined, separator)) {
    SRecipient recipient;
    const size_t open = entry.find('<');
    if (open != std::string::npos) {
      // "%s <%s>": the name without its blank.
      recipient.name = entry.substr(0, open);
      if (!recipient.name.empty() && recipient.name.back() == ' ') recipient.name.pop_back();
    }
    recipient.number = Stripped(NumberPart(entry), true);
    // Entries without a usable number, such as the one after a trailing separator, are dropped
    // together with their names.
    if (recipient.number.empty()) continue;
    // Compares stripped numbers, so the same number under two names is kept once, with the first
    // name.
    const bool known = std::any_of(recipients.begin(), recipients.end(),
                                   [&](const SRecipient& r) { return r.number == recipient.number; });
    if (!known) recipients.push_back(std::move(recipient));
  }
  return recipients;
}

// One number of one to three characters makes the whole list invalid. An entry that strips to
// nothing is tolerated, so a list may end in a separator while it is being typed; an empty text
// fails the length test at the end.
bool CSmsPaneModel::AreRecipientsValid(const std::string& text, const std::string& separator) {
  std::string joined = text;
  ReplaceAll(joined, "\r\n", separator);
  std::vector<std::string> numbers;
  for (const std::string& entry : Split(joined, separator)) {
    std::string number = Stripped(NumberPart(entry), true);
    if (!number.empty() && number.size() < 4) return false;
    numbers.push_back(std::move(number));
  }
  return Join(numbers, separator).size() > 3;
}

// ---- the pane's start and the engine

void CSmsPaneModel::Init() {
  state_.later = false;
  state_.currentTime.clear();
  if (FreeTrialActive()) {
    const auto noteLength = static_cast<uint32_t>(CEncodedSms::Utf8ToUtf16(FreeTrialNote()).size());
    // Room for the note that SendSms appends is taken off in UTF-16 units, the measure CutUnits
    // uses. The fallback of 1 avoids both an unsigned wrap-around and the value 0, which CutUnits
    // takes as unlimited.
    state_.textLimit = noteLength < Sms::kFreeTrialLimit ? Sms::kFreeTrialLimit - noteLength : 1;
    state_.counter = FormatTranslatedString(333, "%d/%d\r\n%s", 0, static_cast<int>(state_.textLimit), "");
  } else {
    state_.textLimit = Sms::kGsmLimit;
    state_.counter.clear();
  }
  ResetSchedule();
  state_.pickersEnabled = false;
  state_.sendEnabled = false;
  // Starts a single tick; OnTimer arms the next one only while a later time is chosen.
  window_.SetTimer(true);
  window_.Refresh();
}

void CSmsPaneModel::OnConnectionState(int32_t state) {
  if (state == Engine::LOGGED_ON) {
    state_.loggedOn = true;
    UpdateSendEnabled();
    FillCallerIds();
    return;
  }
  // Any state other than LOGGED_ON empties the caller id and its list, and the next logon fills
  // them again from the profile and the settings. Recipients and text are kept.
  state_.loggedOn = false;
  state_.callerIds.clear();
  state_.callerId.clear();
  state_.sendEnabled = false;
  window_.Refresh();
}

void CSmsPaneModel::FillCallerIds() {
  state_.callerIds.clear();
  const CContactRecord own = host_.OwnContact();
  std::vector<std::string> mobiles;
  own.GetMobileNumbers(mobiles);
  // The newest first, each once (as the combo's history keeps them).
  for (const std::string& number : mobiles) {
    if (number.empty()) continue;
    // Removing before inserting moves a repeated number to the front: A, B, A ends as A, B.
    state_.callerIds.erase(std::remove(state_.callerIds.begin(), state_.callerIds.end(), number),
                           state_.callerIds.end());
    state_.callerIds.insert(state_.callerIds.begin(), number);
  }
  const std::string stored = settings_.GetCallerIdForSms();
  if (stored.empty()) {
    std::string verified;
    // With nothing stored, a verified mobile number is preferred to the first one in the profile.
    if (own.GetFirstVerifiedMobileNumber(verified)) {
      state_.callerId = verified;
    } else if (!mobiles.empty()) {
      state_.callerId = mobiles.front();
    }
  } else {
    for (const std::string& entry : state_.callerIds) {
      // Matches by prefix, so the first list entry that begins with the stored text is taken.
      if (entry.rfind(stored, 0) == 0) {
        state_.callerId = entry;
        break;
      }
    }
    // A stored caller id that is not (or no longer) a mobile number of the
    // profile still stands, as the user typed it.
    if (state_.callerId.empty()) state_.callerId = stored;
  }
  window_.Refresh();
}

// Switching on shortens the present text; switching off goes through UpdateSmsInfo, which works
// out the limit and the counter from the text again.
void CSmsPaneModel::SetFreeTrialSms(bool on) {
  freeTrial_ = on;
  if (on) {
    state_.textLimit = Sms::kFreeTrialLimit;
    state_.text = CutUnits(state_.text, Sms::kFreeTrialLimit);
  } else {
    state_.textLimit = Sms::kGsmLimit;
    UpdateSmsInfo(true);
  }
  UpdateSendEnabled();
}

void CSmsPaneModel::SetRecipients(const std::string& text, uint32_t kind) {
  state_.recipients = text;
  recipientKind_ = kind;
  UpdateSendEnabled();
}

std::string CSmsPaneModel::RecipientLines(const std::string& numbers, const std::string& names,
                                          const std::string& separator, uint32_t& kind) {
  const std::vector<std::string> numberList = Split(numbers, separator);
  const std::vector<std::string> nameList = Split(names, separator);
  // Numbers and names are paired by position, so both lists must have the same length: "111;222"
  // with "Ann;Bo" gives the lines "Ann <111>" and "Bo <222>". Such a list sets the caller's kind
  // to 0.
  if (numberList.size() > 1 && numberList.size() == nameList.size()) {
    kind = 0;
    std::vector<std::string> lines;
    for (size_t i = 0; i < numberList.size(); ++i) lines.push_back(nameList[i] + " <" + numberList[i] + ">");
    return Join(lines, "\r\n");
  }
  return names + " <" + numbers + ">";
}

void CSmsPaneModel::ShowRecipients(const std::string& numbers, const std::string& names, uint32_t kind) {
  // RecipientLines may change kind through its reference, so it has to run before kind is stored.
  state_.recipients = RecipientLines(numbers, names, host_.ListSeparator(), kind);
  recipientKind_ = kind;
  state_.text.clear();
  UpdateSmsInfo(true);
  UpdateSendEnabled();
  host_.ShowTab(Sms::kTabSms);
}

// ---- edits

void CSmsPaneModel::OnCallerIdEdited(const std::string& text) {
  state_.callerId = text;
  window_.Refresh();
}

void CSmsPaneModel::OnCallerIdChosen(size_t index) {
  if (index < state_.callerIds.size()) state_.callerId = state_.callerIds[index];
  window_.Refresh();
}

void CSmsPaneModel::OnRecipientsEdited(const std::string& text) {
  state_.recipients = text;
  UpdateSendEnabled();
}

void CSmsPaneModel::OnTextEdited(const std::string& text) {
  // Must be taken before the assignment; it tells UpdateSmsInfo whether the text may be trimmed.
  const bool changed = text != state_.text;
  state_.text = text;
  // Runs before UpdateSendEnabled because it may shorten the text, and that call redraws the
  // window.
  UpdateSmsInfo(changed);
  UpdateSendEnabled();
}

bool CSmsPaneModel::FreeTrialActive() { return freeTrial_ && host_.IsFreeTrialSmsAllowed(); }

std::string CSmsPaneModel::FreeTrialNote() {
  return FormatTranslatedString(734, "\r\n(this is a free-trial sms sent via %s)", host_.WwwBaseUrl().c_str());
}

// Sets the limit and the counter from the present text. Only a changed text is trimmed; with
// false, the text is merely measured, except in a free trial, where it is cut either way.
void CSmsPaneModel::UpdateSmsInfo(bool changed) {
  if (FreeTrialActive()) {
    state_.text = CutUnits(state_.text, state_.textLimit);
    state_.counter = FormatTranslatedString(333, "%d/%d\r\n%s", 0, static_cast<int>(state_.textLimit), "");
    return;
  }
  CEncodedSms sms;
  std::string label;
  // The limit depends on the encoding: one character that needs Unicode switches the whole message
  // to the UCS-2 limit. The part count is shown only from two messages on.
  const auto encode = [&] {
    sms.SetSmsText(state_.text);
    label = sms.Parts().size() > 1 ? std::to_string(sms.Parts().size()) + " messages" : std::string();
    state_.textLimit = sms.IsUnicode() ? Sms::kUcs2Limit : Sms::kGsmLimit;
  };
  encode();
  if (changed && (sms.WideText().size() > state_.textLimit || sms.GetLength() > state_.textLimit)) {
    state_.text = CEncodedSms::TrimToLimit(state_.text, state_.textLimit);
    // Encoded again because the cut changes the length and perhaps the number of parts; if it
    // removed the only character that needed Unicode, the limit changes as well.
    encode();
  }
  state_.counter = FormatTranslatedString(333, "%d/%d\r\n%s", static_cast<int>(sms.GetLength()),
                                          static_cast<int>(sms.GetMaxLength()), label.c_str());
}

// Also redraws the window, so the edit handlers that end with it need no Refresh of their own.
void CSmsPaneModel::UpdateSendEnabled() {
  state_.sendEnabled = state_.loggedOn && !state_.text.empty() &&
                       AreRecipientsValid(state_.recipients, host_.ListSeparator());
  window_.Refresh();
}

void CSmsPaneModel::OnNumbersPicked(const std::string& numbers) {
  const std::string separator = host_.ListSeparator();
  std::string added = numbers;
  ReplaceAll(added, separator + separator, separator);
  if (added.rfind(separator, 0) == 0) added.erase(0, separator.size());
  std::string text = state_.recipients;
  // The size test guards the subtraction below: on a text shorter than the separator it would
  // wrap, and compare would throw.
  if (!text.empty() && text.size() >= separator.size() &&
      text.compare(text.size() - separator.size(), separator.size(), separator) == 0) {
    text += added;
  } else if (text.empty()) {
    text = added;
  } else {
    text += "\r\n" + added;
  }
  // Everything ends up one recipient per line: with ";" as separator, "A" in the pane and "B;C"
  // picked become the lines A, B and C.
  ReplaceAll(text, separator, "\r\n");
  state_.recipients = text;
  host_.ShowTab(Sms::kTabSms);
  state_.sendEnabled = text.size() >= 4 && !state_.text.empty() && state_.loggedOn;
  window_.Refresh();
}

// ---- schedule

int64_t CSmsPaneModel::ScheduledMoment(int64_t picked) {
  SSystemTime t = Local(picked);
  // The picked minute counts to its last second. A time picked as 10:15 can still be sent at
  // 10:15:30 and is refused from 10:16:00.
  t.second = 59;
  t.milliseconds = 0;
  return Platform::LocalTimeToUnixTime(t);
}

void CSmsPaneModel::ResetSchedule() {
  const int64_t now = Platform::Clock().UnixTime();
  state_.earliest = now;
  state_.latest = FiveYearsOn(now);
  state_.scheduleTime = now;
}

void CSmsPaneModel::OnNow() {
  state_.later = false;
  state_.currentTime.clear();
  state_.scheduleTime = Platform::Clock().UnixTime();
  state_.pickersEnabled = false;
  window_.Refresh();
}

void CSmsPaneModel::OnLater() {
  state_.later = true;
  const int64_t now = Platform::Clock().UnixTime();
  state_.currentTime = FormatTranslatedString(700, "Current date: %s", FormatLocal(now).c_str());
  state_.scheduleTime = now;
  state_.pickersEnabled = true;
  // The ticks keep the shown current time moving and the schedule from falling behind today.
  window_.SetTimer(true);
  window_.Refresh();
}

void CSmsPaneModel::OnScheduleEdited(int64_t moment) {
  state_.scheduleTime = moment;
  window_.Refresh();
}

void CSmsPaneModel::OnTimer() {
  // Each tick stops the timer and starts it again only in later mode, so after OnNow one last tick
  // clears the time and the ticking ends.
  window_.SetTimer(false);
  const int64_t now = Platform::Clock().UnixTime();
  state_.currentTime =
      state_.later ? FormatTranslatedString(700, "Current date: %s", FormatLocal(now).c_str()) : std::string();
  const bool backwards = now < lastTick_;
  // When the clock was set back, the permitted range starts again from the new time. The schedule
  // takes the present hour and minute here and today's date below, so it ends at the current
  // minute.
  if (backwards) {
    state_.earliest = now;
    state_.latest = FiveYearsOn(now);
    state_.scheduleTime = Combine(state_.scheduleTime, now);
  }
  // A schedule left on an earlier day moves to today and keeps its time: 1 May 18:00 becomes 2 May
  // 18:00 once midnight has passed.
  if (DayBefore(state_.scheduleTime, now) || backwards) state_.scheduleTime = Combine(now, state_.scheduleTime);
  lastTick_ = now;
  if (state_.later) window_.SetTimer(true);
  window_.Refresh();
}

// ---- send

void CSmsPaneModel::OnSend() {
  if (step_ != EStep::kIdle) return;  // one chain at a time
  callerIdConfirmed_ = false;
  const std::string separator = host_.ListSeparator();
  const std::vector<SRecipient> recipients = ParseRecipients(state_.recipients, separator);
  // Checked before the caller id, so that nobody goes through a verification for a message with
  // too many recipients.
  if (recipients.size() > Sms::kMaxRecipients) {
    host_.MessageBox("At most " + std::to_string(Sms::kMaxRecipients) + " recipients can be sent one message.",
                     Sms::kMbOk | Sms::kMbIconInformation);
    return;
  }
  // The chain works on this copy; editing the field while an answer is awaited does not change the
  // sender.
  callerId_ = state_.callerId;
  if (callerId_ == host_.UserName()) {
    TrySendSms();
    return;
  }
  const std::string digits = Stripped(callerId_, false);
  int32_t country = 0;
  FindCountryOfNumber(digits, country);
  if (!IsValidPhoneNumber(digits, country, false)) {
    const int answer = host_.MessageBox(
        LoadTranslatedString(714, "You have not entered your mobile phone number.\r\nYour username will be used as "
                                  "Caller ID for this sms."),
        Sms::kMbOkCancel);
    if (answer != Sms::kIdOk) return;
    // An empty caller id stands for the user name from here on; SendSms then leaves the stored
    // setting alone.
    callerId_.clear();
    TrySendSms();
    return;
  }
  if (host_.OwnContact().IsVerifiedNumber(callerId_)) {
    TrySendSms();
    return;
  }
  if (!host_.StartGetVerifiedNumbers()) {
    ZORV_TRACE("GetVerificationInfo failed to start");
    TrySendSms();
    return;
  }
  // From here the answer handlers respond, and OnSend does nothing until one of them or OnCancel
  // sets the step back.
  step_ = EStep::kLookup;
}

void CSmsPaneModel::IGetVerifiedNumbersSuccess(const std::vector<std::string>& numbers) {
  if (step_ != EStep::kLookup) return;
  // Reset before going on, because VerifyNumber may set the step to kAddNumber, which a later
  // reset would wipe out.
  step_ = EStep::kIdle;
  std::string bare = callerId_;
  // The list is searched for the number without leading '+' and zeros, so "+31612345678" and
  // "0031612345678" are both looked up as "31612345678". A text of nothing but those characters
  // becomes empty.
  bare.erase(0, bare.find_first_not_of("+0") == std::string::npos ? bare.size() : bare.find_first_not_of("+0"));
  if (std::find(numbers.begin(), numbers.end(), bare) != numbers.end()) {
    callerIdConfirmed_ = true;
    TrySendSms();
    return;
  }
  VerifyNumber();
}

void CSmsPaneModel::IGetVerifiedNumbersNoData() {
  if (step_ != EStep::kLookup) return;
  step_ = EStep::kIdle;
  VerifyNumber();
}

// A failed lookup goes on to send with the caller id as typed, whereas an answer without data
// leads to the verification question.
void CSmsPaneModel::IGetVerifiedNumbersFailed(const std::string& text) {
  if (step_ != EStep::kLookup) return;
  ZORV_TRACE("GetVerificationInfo failed with error: %s", text.c_str());
  step_ = EStep::kIdle;
  TrySendSms();
}

// Asks in turn whether to verify, whether the user name will do instead, and whether to send now.
// Declining the wizard still allows sending under the user name; refusing that as well ends the
// chain with the pane unchanged.
void CSmsPaneModel::VerifyNumber() {
  const int verify = host_.MessageBox(
      FormatTranslatedString(
          707,
          "The mobile number %s you entered is not yet verified.\r\n\r\nBy using a verified number as Caller ID, "
          "recipients of your sms'es will think the message has been sent from your mobile phone.\r\nTo prevent "
          "misuse you are required to verify that you are the owner of this mobile number.\r\nVerification is only "
          "required once, in future sms messages you can always use the number you have verified.\r\n\r\nWould you "
          "like to start the verification wizard now?",
          callerId_.c_str()),
      Sms::kMbYesNo | Sms::kMbIconInformation);
  if (verify != Sms::kIdYes) {
    if (host_.MessageBox(LoadTranslatedString(713, "Your username will be used as Caller ID for this sms."),
                         Sms::kMbOkCancel) != Sms::kIdOk) {
      return;
    }
    callerId_.clear();
    TrySendSms();
    return;
  }
  const CContactRecord own = host_.OwnContact();
  int32_t type = 0;
  const bool inProfile = own.FindNumberIndex(callerId_, type) >= 0;
  const bool full = std::all_of(own.numbers.begin(), own.numbers.end(), [](const std::string& n) { return !n.empty(); });
  // A number already in the profile needs no free slot, so full slots matter only for a new one.
  if (!inProfile && full) {
    host_.MessageBox(LoadTranslatedString(710,
                                          "For a number to be verified, it must be stored in your profile.\r\n"
                                          "Currently all your numbers are in use, please free one of them or verify "
                                          "an existing number in your profile."),
                     Sms::kMbOk);
    return;
  }
  const bool finished = host_.RunNumberVerification(callerId_);
  if (host_.MessageBox(LoadTranslatedString(711, "Send SMS now?"), Sms::kMbOkCancel) != Sms::kIdOk) return;
  // An unfinished wizard leaves the number unproven, so the message goes under the user name.
  if (!finished) {
    callerId_.clear();
    TrySendSms();
    return;
  }
  callerIdConfirmed_ = true;
  ZORV_TRACE("CChildDlgSms::VerifyNumber");
  if (host_.StartAddPhoneNumber(callerId_)) {
    ZORV_TRACE("Add number %s to the profile", callerId_.c_str());
    // SendSms waits for the profile's answer; both the success and the failure handler go on to
    // it.
    step_ = EStep::kAddNumber;
    return;
  }
  TrySendSms();
}

void CSmsPaneModel::IAddPhoneNumberSuccess() {
  if (step_ != EStep::kAddNumber) return;
  step_ = EStep::kIdle;
  TrySendSms();
}

void CSmsPaneModel::IAddPhoneNumberFailed(const std::string& text) {
  if (step_ != EStep::kAddNumber) return;
  ZORV_TRACE("AddPhonenumber, failed with error: %s", text.c_str());
  step_ = EStep::kIdle;
  TrySendSms();
}

// Setting the step to idle makes an answer that still arrives have no effect and lets OnSend start
// again.
void CSmsPaneModel::OnCancel() {
  if (step_ == EStep::kLookup) host_.CancelGetVerifiedNumbers();
  if (step_ == EStep::kAddNumber) host_.CancelAddPhoneNumber();
  step_ = EStep::kIdle;
}

void CSmsPaneModel::TrySendSms() {
  ZORV_TRACE("CChildDlgSms::TrySendSms");
  SendSms();
}

void CSmsPaneModel::SendSms() {
  ZORV_TRACE("CChildDlgSms::SendSms");
  // Settings are written only when the setter returns true. This precedes FillCallerIds, which
  // reads the stored caller id back to choose the one shown.
  if (!callerId_.empty() && settings_.SetCallerIdForSms(callerId_)) host_.SaveSettings();
  if (callerIdConfirmed_) FillCallerIds();

  const std::string separator = host_.ListSeparator();
  // Parsed afresh, since the recipients may have been edited while an answer was awaited; the same
  // goes for the text check below.
  const std::vector<SRecipient> recipients = ParseRecipients(state_.recipients, separator);
  if (recipients.empty()) {
    host_.MessageBox(LoadTranslatedString(715, "No recipient entered."), Sms::kMbOk);
    return;
  }
  if (state_.text.empty()) {
    host_.MessageBox(LoadTranslatedString(716, "No message entered."), Sms::kMbOk);
    return;
  }
  std::vector<std::string> names;
  std::vector<std::string> numbers;
  for (const SRecipient& r : recipients) {
    names.push_back(r.name);
    numbers.push_back(r.number);
  }
  SSmsHandOver sms;
  // Both lists are joined in the same order, so the name at a position belongs to the number at
  // that position, even when the name is empty.
  sms.numbers = Join(numbers, separator);
  sms.names = Join(names, separator);
  sms.callerId = callerId_;
  sms.text = state_.text;
  if (state_.later) {
    const int64_t now = Platform::Clock().UnixTime();
    if (now > ScheduledMoment(state_.scheduleTime)) {
      host_.MessageBox(LoadTranslatedString(703, "You cannot schedule a message in the past."),
                       Sms::kMbOk | Sms::kMbIconInformation);
      return;
    }
    const SSystemTime t = Local(state_.scheduleTime);
    sms.scheduled = true;
    sms.schedule = SLegacyDateTime{t.year, t.month, t.day, t.hour, t.minute, 0};
  }
  // The note is added to the copy only; if the host refuses the message, the pane still holds the
  // user's own text.
  if (FreeTrialActive()) sms.text += FreeTrialNote();
  if (!host_.SendSms(sms)) return;  // the pane keeps what it holds

  state_.recipients.clear();
  state_.text.clear();
  // Returns to sending immediately, so that the next message does not inherit this schedule.
  OnNow();
  UpdateSmsInfo(false);
  state_.sendEnabled = false;
  host_.ShowTab(Sms::kTabHistory);
  // Uses recipientKind_ before it is reset; the kind applies to this message only.
  host_.RecordSmsDestinations(names, numbers, recipientKind_);
  recipientKind_ = 0;

  if (numbers.size() == 1 && !numbers[0].empty() && numbers[0] != "private number") {
    std::vector<std::string> mobiles;
    host_.OwnContact().GetMobileNumbers(mobiles);
    // Both sides are compared without the '+', so "+31612345678" matches "31612345678" and the
    // user is not asked to add their own mobile number as a contact.
    const std::string bare = Stripped(numbers[0], false);
    const bool own = std::any_of(mobiles.begin(), mobiles.end(),
                                 [&](const std::string& m) { return Stripped(m, false) == bare; });
    if (!own) host_.OfferAddContact(numbers[0]);
  }
  window_.Refresh();
}

// ---- tooltips

std::string CSmsPaneModel::TooltipText(int controlId) {
  switch (controlId) {
    case Sms::kCallerIds: return LoadTranslatedString(692, "Sender ID to be shown to the recipient(s)");
    case Sms::kRecipients:
      return FormatTranslatedString(691, "Use %s to seperate multiple recipients",
                                    host_.ListSeparator().c_str());
    case Sms::kPhonebook: return LoadTranslatedString(694, "Add mobile numbers from your contactlist");
    case Sms::kText: return LoadTranslatedString(695, "Message to be sent");
    case Sms::kNow:
    case Sms::kNowLabel: return LoadTranslatedString(696, "Use this option to send the message right now");
    case Sms::kLater:
    case Sms::kLaterLabel:
      return LoadTranslatedString(697, "Use this option to send the message on an specific date/time");
    case Sms::kSend: return LoadTranslatedString(698, "Send the message");
    default: return {};
  }
}

}  // namespace Zorv::Views
