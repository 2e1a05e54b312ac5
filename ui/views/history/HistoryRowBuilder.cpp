/*
 * Turns calls, queued messages, SMS messages and phone-to-phone calls into SHistoryRow values. The
 * four Of… methods set title, time, sort time and icon, and take their wording from the item or
 * from the end-cause texts. Status and detail hold HTML: source text goes through HtmlWithOneLink,
 * directly or by way of Split, which escapes it and lets one link through. Links built here by
 * MoreInfoLink are appended after that step, so they are not escaped again. Titles and times are
 * stored without escaping. The only member state read is context_, which supplies the link's
 * parameters and two optional callbacks.
 */
#include "ui/views/history/HistoryRowBuilder.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "calls/Click2Call.h"
#include "calls/EndCauses.h"
#include "engine/KernelCalls.h"
#include "engine/brand/QueryText.h"
#include "engine/brand/TranslatedStrings.h"
#include "engine/history/HistoryList.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "platform/Text.h"
#include "ui/platform/StringTable.h"

namespace Zorv::Views {

namespace {

// End causes the rows tell apart.
constexpr int32_t kEndNormal = 1;
constexpr int32_t kEndBusy = 2;
constexpr int32_t kEndNoAnswer = 3;
// The one cause that sets row.action, in OfCall and in OfClick2Call.
constexpr int32_t kEndNoCredit = 5;
constexpr int32_t kEndTimeLimit = 7;
constexpr int32_t kEndFreeTimeLimit = 19;
constexpr int32_t kEndTestTimeLimit = 20;
constexpr int32_t kEndDurationUnknown = 22;
constexpr int32_t kEndRejected = 24;
constexpr int32_t kEndElsewhere = 85;

// The call types of the "more info" link that are not a call's own.
constexpr int32_t kLinkTypeSms = 10;
constexpr int32_t kLinkTypeClick2Call = 11;
// Sent as endlocation for a failed SMS, where the call rows pass the item's own end location.
constexpr int32_t kSmsEndLocation = 2;

// Appends to out and leaves what is already there. Line breaks collapse to one space: a carriage
// return is dropped and a line feed becomes a blank, so "a\r\nb" gives "a b".
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': break;
      case '\n': out += ' '; break;
      default: out += c;
    }
  }
}

// The length check comes first so that the loop cannot index past the end; text too short for the
// prefix is simply no match. The casts to unsigned char are needed because tolower is undefined
// for negative char values.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() < at + prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// A link at `at`: its end (past "</a>"), target and text; false when what
// stands there is not a well-formed link.
bool ParseLink(std::string_view text, size_t at, size_t& end, std::string& target, std::string& label) {
  if (!StartsWithNoCase(text, at, "<a href=")) return false;
  // 8 is the length of the prefix just matched, so p is at the first character of the target or at
  // its opening quote.
  size_t p = at + 8;
  if (p >= text.size()) return false;
  if (text[p] == '"' || text[p] == '\'') {
    const char quote = text[p];
    const size_t close = text.find(quote, p + 1);
    if (close == std::string_view::npos) return false;
    target = std::string(text.substr(p + 1, close - p - 1));
    p = close + 1;
    // The tag must close right after the quoted target, so a link with further attributes is
    // refused. In both branches p ends up on the closing angle bracket, which labelStart relies
    // on.
    if (p >= text.size() || text[p] != '>') return false;
  } else {
    const size_t close = text.find('>', p);
    if (close == std::string_view::npos) return false;
    target = std::string(text.substr(p, close - p));
    p = close;
  }
  if (target.empty()) return false;
  // HtmlWithOneLink writes the target unescaped between double quotes. A quote, angle bracket,
  // blank or control character in it could end the attribute early, so such a target makes the
  // whole link invalid.
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '"' || c == '\'' || c == '<' || c == '>') return false;
  }
  const size_t labelStart = p + 1;
  size_t close = labelStart;
  while (true) {
    close = text.find('<', close);
    if (close == std::string_view::npos) return false;
    // The first angle bracket after the label has to begin the closing tag; anything else rejects
    // the link.
    if (StartsWithNoCase(text, close, "</a>")) break;
    return false;  // mark-up inside the link's text
  }
  label = std::string(text.substr(labelStart, close - labelStart));
  end = close + 4;
  return true;
}

}  // namespace

// Escapes the text but rebuilds the first well-formed link, with its target in double quotes and
// its label escaped. Later links, and tags that ParseLink refuses, come out as visible text.
std::string HtmlWithOneLink(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool linkKept = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = 0;
    std::string target, label;
    if (!linkKept && text[i] == '<' && ParseLink(text, i, end, target, label)) {
      out += "<a href=\"";
      out += target;
      out += "\">";
      AppendEscaped(out, label);
      out += "</a>";
      linkKept = true;
      // Resumes behind the closing tag, so the link's characters are not output a second time as
      // escaped text.
      i = end;
      continue;
    }
    AppendEscaped(out, std::string_view(text).substr(i, 1));
    ++i;
  }
  return out;
}

// Gives 0 for a type that is neither inbound nor outbound. CallIcon then shows no icon for a
// normal end and the inbound variants for most other causes.
uint32_t CHistoryRowBuilder::DirectionOf(int32_t callType) {
  const auto type = static_cast<uint32_t>(callType);
  if (type == Engine::kCallPstnIn || type == Engine::kCallP2PIn) return Engine::kCallInbound;
  if (type == Engine::kCallPstnOut || type == Engine::kCallP2POut || type == Engine::kCallPstnOutPlugin)
    return Engine::kCallOutbound;
  return 0;
}

int32_t CHistoryRowBuilder::CallIcon(const CHistoryCall& call, bool recording) {
  // A recording takes precedence over the end cause, which is then not looked at.
  if (recording) return call.IsVoiceMailNew() ? kIconVoiceMailNew : kIconVoiceMailHeard;
  const uint32_t direction = DirectionOf(call.callType);
  const bool out = direction == Engine::kCallOutbound;
  switch (call.endCause) {
    case kEndNormal:
      if (direction == Engine::kCallInbound) return kIconInbound;
      if (out) return kIconOutbound;
      return kIconNone;
    case kEndNoAnswer: return out ? kIconOutboundMissed : kIconInboundMissed;
    case kEndTimeLimit:
    case kEndFreeTimeLimit:
    // The three time limits share the outbound icon whatever the direction is.
    case kEndTestTimeLimit: return kIconOutboundMissed;
    case kEndBusy: return out ? kIconOutboundBusy : kIconInboundBusy;
    case kEndRejected: return out ? kIconOutboundRejected : kIconInboundRejected;
    case kEndElsewhere: return out ? kIconOutboundElsewhere : kIconInboundElsewhere;
    default: return out ? kIconOutboundFailed : kIconInboundFailed;
  }
}

// Returns an empty string when the time cannot be converted. Otherwise the result looks like
// "Today, 05-03-2024 14:07:09", with day before month.
std::string CHistoryRowBuilder::TimeText(int64_t unixTime) {
  Platform::SSystemTime start;
  if (!Platform::UnixTimeToLocalTime(unixTime, start)) return {};
  Platform::SSystemTime now;
  const bool haveNow = Platform::UnixTimeToLocalTime(Platform::Clock().UnixTime(), now);
  std::string day;
  // now is read only if its own conversion succeeded; without it the weekday name is used.
  const bool sameMonth = haveNow && now.year == start.year && now.month == start.month;
  if (sameMonth && now.day == start.day) {
    day = LoadTranslatedString(191, "Today");
  } else if (sameMonth && now.day == start.day + 1) {
    day = LoadTranslatedString(192, "Yesterday");
  } else {
    static constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const uint32_t weekday = start.dayOfWeek % 7;
    // The string ids run in the order of kDays, Sunday being 282; Wednesday has index 3 and so
    // loads 285.
    day = LoadTranslatedString(282 + weekday, kDays[weekday]);
  }
  return day + Platform::Format(", %02u-%02u-%04u %02u:%02u:%02u", start.day, start.month, start.year, start.hour,
                                start.minute, start.second);
}

// Hours are not wrapped into days: 3725 gives "01:02:05" and 360000 gives "100:00:00". Negative
// input counts as zero.
std::string CHistoryRowBuilder::DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return Platform::Format("%02" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

// The user name is query-encoded because it may contain characters that separate parameters. The
// translated label is escaped like other text.
std::string CHistoryRowBuilder::MoreInfoLink(int32_t callType, int32_t cause, int32_t location) const {
  const std::string url = context_.errorPageUrl + "?username=" + EncodeQueryValue(context_.userName) +
                          Platform::Format("&language=%u&calltype=%d&cause=%d&endlocation=%d", context_.languageId,
                                           callType, cause, location);
  std::string link = "<a href=\"" + url + "\">";
  AppendEscaped(link, LoadTranslatedString(681, "more info"));
  return link + "</a>";
}

// Cuts at the first separator, which stays with the status, and skips the one character after it.
// "Busy. Try later" has its separator at 4, so status is "Busy." and detail "Try later". A text
// with no separator, or one that starts with it, goes wholly into status. link must be finished
// HTML; it follows the detail if the text was cut, else the status.
void CHistoryRowBuilder::Split(const std::string& text, char separator, const std::string& link, SHistoryRow& row) {
  const size_t p = text.find(separator);
  std::string status = text, detail;
  if (p != std::string::npos && p > 0) {
    status = text.substr(0, p + 1);
    // For text ending in the separator, p + 2 is one past the size and substr would throw, so
    // detail is left empty.
    detail = p + 2 <= text.size() ? text.substr(p + 2) : std::string();
  }
  row.status = HtmlWithOneLink(status);
  row.detail = HtmlWithOneLink(detail);
  if (link.empty()) return;
  if (p != std::string::npos && p > 0) {
    row.detail += " (" + link + ")";
  } else {
    row.status += " (" + link + ")";
  }
}

SHistoryRow CHistoryRowBuilder::OfCall(const CHistoryCall& call) const {
  SHistoryRow row;
  const std::string& number = call.number;
  const std::string& name = call.name;
  std::string display;
  // The callback is optional. If it is unset or leaves display empty, the title falls back to the
  // raw name.
  if (!name.empty() && context_.displayName) context_.displayName(name, display);
  if (number.empty() && name.empty()) {
    row.title = LoadTranslatedString(456, "private number");
  } else if (!number.empty() && !display.empty()) {
    row.title = display + " (" + number + ")";
  } else if (!number.empty() && !name.empty()) {
    row.title = name + " (" + number + ")";
  } else if (!display.empty()) {
    row.title = display;
  } else if (!name.empty()) {
    row.title = name;
  } else {
    // Reached only with an empty name, and then the number is known to be non-empty.
    row.title = number;
  }
  row.time = TimeText(call.callStartTime);
  if (call.duration > 0) row.time += ", " + DurationText(call.duration);
  row.sortTime = call.callStartTime;

  const int32_t cause = call.endCause;
  const std::string text = Calls::EndCauseText(
      {static_cast<uint32_t>(cause), static_cast<uint32_t>(call.endLocation), DirectionOf(call.callType),
       static_cast<uint32_t>(call.otherPartyType), call.endCauseSip});
  // These causes get no "more info" link, and neither does a text that already brings its own.
  if (cause == 0 || cause == kEndNormal || cause == kEndBusy || cause == kEndNoAnswer || cause == kEndElsewhere ||
      text.find("<a href=") != std::string::npos) {
    row.action = cause == kEndNoCredit;
    Split(text, '.', {}, row);
  } else {
    row.action = cause == kEndNoCredit;
    Split(text, '.', MoreInfoLink(call.callType, cause, call.endLocation), row);
  }
  const bool recording = context_.hasRecording && context_.hasRecording(call);
  row.icon = CallIcon(call, recording);
  return row;
}

SHistoryRow CHistoryRowBuilder::OfQueuedMessage(const CQueuedMessageItem& message, int64_t historyTime) const {
  SHistoryRow row;
  row.title = message.sender;
  row.time = TimeText(historyTime);
  row.sortTime = historyTime;
  row.status = HtmlWithOneLink(message.message);
  row.icon = message.read ? kIconMessageRead : kIconMessageUnread;
  return row;
}

// historyTime comes from the caller and is used for both the shown time and the sort time.
// initialLoad matters only for sent-direction messages in a state not listed in the switch.
SHistoryRow CHistoryRowBuilder::OfSms(const CSmsItem& sms, int64_t historyTime, bool initialLoad) const {
  SHistoryRow row;
  row.title = sms.GetDisplayName();
  row.time = TimeText(historyTime);
  row.sortTime = historyTime;
  // Messages not sent by the user get no state text, only title, time and icon.
  if (sms.GetDirection() != CSmsItem::kDirectionSent) {
    row.icon = kIconSmsReceived;
    return row;
  }
  switch (sms.GetState()) {
    case CSmsItem::kStateFailed: {
      row.icon = kIconSmsFailed;
      // The state text is cut at a comma here, while the call rows cut at a full stop.
      Split(sms.GetStateText(false), ',', MoreInfoLink(kLinkTypeSms, sms.GetEndCause(), kSmsEndLocation), row);
      return row;
    }
    case CSmsItem::kStateSent:
      row.icon = kIconSmsDelivered;
      row.status = HtmlWithOneLink(sms.GetStateText(false));
      return row;
    case CSmsItem::kStateScheduled:
      row.icon = kIconSmsSent;
      row.status = HtmlWithOneLink(sms.GetStateText(false));
      return row;
    case CSmsItem::kStateCancelled:
      row.icon = kIconSmsFailed;
      row.status = HtmlWithOneLink(sms.GetStateText(false));
      return row;
    default:
      row.icon = kIconSmsSent;
      row.status = HtmlWithOneLink(sms.GetStateText(initialLoad));
      return row;
  }
}

SHistoryRow CHistoryRowBuilder::OfClick2Call(const CHistoryClick2Call& click2Call) const {
  SHistoryRow row;
  row.title = FormatTranslatedString(617, "Phone-to-phone (%s to %s)", click2Call.aNumber.c_str(),
                                     click2Call.bNumber.c_str());
  const std::string start = TimeText(click2Call.callStartTime);
  const std::string duration = LoadTranslatedString(597, "duration");
  row.time = start;
  if (click2Call.duration > 0) row.time = start + ", " + duration + " " + DurationText(click2Call.duration);
  row.sortTime = click2Call.callStartTime;
  const int32_t cause = click2Call.endCause;
  const std::string text = Calls::CClick2Call::EndCauseStringOf(static_cast<uint32_t>(cause), static_cast<uint32_t>(click2Call.endLocation));
  // Covers 0 to 3, which get no link. A negative cause fails the lower bound and ends in the last
  // branch.
  if (cause >= 0 && cause <= kEndNoAnswer) {
    Split(text, '.', {}, row);
  } else if (cause == kEndDurationUnknown) {
    // Replaces the time set above, so the word "unknown" stands in place of any measured duration.
    row.time = start + ", " + duration + " " + Ui::FormatTranslatedText(std::string("unknown"));
    Split(text, '.', {}, row);
  } else {
    row.action = cause == kEndNoCredit;
    Split(text, '.',
          text.find("<a href=") != std::string::npos
              ? std::string()
              : MoreInfoLink(kLinkTypeClick2Call, cause, click2Call.endLocation),
          row);
  }
  row.icon = kIconClick2Call;
  return row;
}

}  // namespace Zorv::Views
