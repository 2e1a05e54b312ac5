// CHistoryRowBuilder: what a row of the call-history list shows for one
// item of the user's history — a call, a queued (offline) chat message, an
// SMS or a direct call: the other party as the title, the date and time
// (with a call's duration), the status and the detail lines (HTML), the
// icon slot of the list and whether a link of the row opens the account
// page instead.
//
//   CHistoryRowBuilder rows(context);
//   SHistoryRow row = rows.OfCall(call);
//   list.SetItemLine1(item, row.title); ...
//
// Lines 3 and 4 are HTML. The texts in them come from the string table and
// from the service and other users (end texts, SMS states, messages): every
// character is escaped, except one well-formed link of the text
// (<a href=...>text</a>), which stays a link; the "more info" link the row
// adds carries its values percent-encoded.
//
// No toolkit and no lock: the caller holds the framework lock while it
// reads the items.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CHistoryCall;
class CHistoryClick2Call;
class CQueuedMessageItem;
class CSmsItem;

namespace Zorv::Views {

// The list's icon slots the pane uses.
enum EHistoryIcon : int32_t {
  kIconNone = -1,
  kIconInbound = 0,
  kIconOutbound = 1,
  kIconInboundMissed = 2,
  kIconOutboundMissed = 3,
  kIconInboundBusy = 4,
  kIconOutboundBusy = 5,
  kIconInboundFailed = 6,
  kIconOutboundFailed = 7,
  kIconInboundRejected = 8,
  kIconOutboundRejected = 9,
  kIconMessageUnread = 10,
  kIconMessageRead = 11,
  kIconClick2Call = 14,
  kIconSmsReceived = 15,
  kIconSmsSent = 16,
  kIconSmsDelivered = 18,
  kIconSmsFailed = 19,
  kIconVoiceMailNew = 21,
  kIconVoiceMailHeard = 22,
  kIconInboundElsewhere = 23,
  kIconOutboundElsewhere = 24,
};

struct SHistoryRow {
  std::string title;  // line 1, plain
  std::string time;   // line 2, plain
  int64_t sortTime = 0;
  std::string status;  // line 3, HTML
  std::string detail;  // line 4, HTML
  int32_t icon = kIconNone;
  // A link of the row runs the account-page action (not enough credit).
  bool action = false;
};

// What the rows read around the items.
struct SHistoryRowContext {
  std::string userName;
  uint32_t languageId = 0;
  // The error-explanation page ("https://.../errors/default.php").
  std::string errorPageUrl;
  // The display name of a contact's user name; false when none.
  std::function<bool(const std::string& name, std::string& displayName)> displayName;
  // Whether a call's voicemail recording is there to be played.
  std::function<bool(const CHistoryCall& call)> hasRecording;
};

class CHistoryRowBuilder {
 public:
  explicit CHistoryRowBuilder(SHistoryRowContext context) : context_(std::move(context)) {}

  SHistoryRow OfCall(const CHistoryCall& call) const;
  SHistoryRow OfQueuedMessage(const CQueuedMessageItem& message, int64_t historyTime) const;
  // `initialLoad`: the whole list is being built (the SMS state text of a
  // pending SMS differs).
  SHistoryRow OfSms(const CSmsItem& sms, int64_t historyTime, bool initialLoad) const;
  SHistoryRow OfClick2Call(const CHistoryClick2Call& click2Call) const;

  // 1 inbound, 2 outbound, 0 neither, by the call type.
  static uint32_t DirectionOf(int32_t callType);
  static int32_t CallIcon(const CHistoryCall& call, bool recording);
  // "Today, 17-12-2026 08:50:12" (or "Yesterday", or the day of the week),
  // in local time against the program's clock.
  static std::string TimeText(int64_t unixTime);
  // "00:03:12".
  static std::string DurationText(int64_t seconds);

 private:
  // The error page's "more info" link for an end.
  std::string MoreInfoLink(int32_t callType, int32_t cause, int32_t location) const;
  // Status and detail of an end text (split at the first `separator`), with
  // the link after the detail, or after the status without a detail.
  static void Split(const std::string& text, char separator, const std::string& link, SHistoryRow& row);

  SHistoryRowContext context_;
};

// `text` as HTML that shows every character as it stands, except the first
// well-formed link (<a href=target>text</a>, the target quoted or not, the
// text without mark-up), which is kept as a link.
std::string HtmlWithOneLink(const std::string& text);

}  // namespace Zorv::Views
