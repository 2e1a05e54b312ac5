/*
 * Keeps one SMS of the history and moves it from new through sending to sent, failed, scheduled or
 * cancelled. Start, Cancel, OnSignalingMessage and OnDeliveryReport take the framework lock and
 * pass what happened as an event to HandleEvent, which changes the state. Requests go out through
 * the host, and their answers come back later as separate messages. The text, the business card
 * and the time to send must be set before Start, because the request is built there. Load and Save
 * turn the item into lines of the history file and back, and GetStateText makes the text for the
 * user from the state and the end cause.
 */
#include "engine/history/SmsItem.h"

#include <pugixml.hpp>

#include "engine/brand/TranslatedStrings.h"
#include "engine/history/LocaleDates.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Clock.h"
#include "platform/Text.h"

using namespace TextLines;
using M = CVoipSignalingMessageV2;
using Zorv::Ng::CFrameworkLock;

namespace {

constexpr uint32_t kRequestClientSms = 1;
constexpr uint32_t kRequestCancelScheduledSms = 7;
// While an SMS is being sent, a result other than these two counts as a refusal. In the later
// states only the first one means success.
constexpr uint16_t kResultOk = 1;
constexpr uint16_t kResultScheduled = 46;
// Compared with the info text of a refusal, ignoring case. Any other wording gives the general
// technical failure instead.
constexpr const char* kNoRouteText = "No route found for this destination";
// The names are matched as they are written in the report, so an element with a namespace prefix
// is not found.
constexpr const char* kStatusPath = "//smsdc-notify/notification/Status";

// The search goes on behind the inserted text, so inserted text is not searched again. The text to
// replace must not be empty, or the loop would not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// CR LF has to go first: replaced one by one, its two characters would leave two blanks instead of
// one.
std::string WithoutLineBreaks(const std::string& text) {
  return ReplaceAll(ReplaceAll(ReplaceAll(text, "\r\n", " "), "\n", " "), "\r", " ");
}

SLegacyDateTime NowAsLegacyDateTime() {
  SLegacyDateTime now;
  M::SetLegacyDateTimeFromCTime(now, Zorv::Platform::Clock().UnixTime());
  return now;
}

}  // namespace

// Only notes the time; nothing is sent until Start. The flag also chooses the texts for the user
// and decides whether the time is written to the file.
void CSmsItem::Schedule(const SLegacyDateTime& timeToSend) {
  timeToSend_ = timeToSend;
  scheduled_ = true;
}

void CSmsItem::SetBusinessCard(const IESmsVcardV1& card) {
  businessCard_ = card;
  hasBusinessCard_ = true;
}

std::string CSmsItem::GetTextW(bool keepLineBreaks) const {
  return keepLineBreaks ? textW_ : WithoutLineBreaks(textW_);
}

std::string CSmsItem::GetText(bool keepLineBreaks) const { return keepLineBreaks ? text_ : WithoutLineBreaks(text_); }

// A number that starts with neither "0" nor "+" is taken as an international one without its plus.
// With the name Anna, 31201 gives "Anna (+31201)", while 0201 stays as it is.
std::string CSmsItem::GetDisplayName() const {
  const bool plain = !number_.empty() && (number_[0] == '0' || number_[0] == '+');
  const std::string number = plain ? number_ : "+" + number_;
  return name_.empty() ? number : name_ + " (" + number + ")";
}

// Works in two steps: the state gives the text, except for a failed SMS, which leaves the first
// switch and is explained by its end cause in the second. With fullRefresh, an SMS still being
// sent already shows the text for a sent one, marked by the dots.
std::string CSmsItem::GetStateText(bool fullRefresh) const {
  const auto sending = [] { return LoadTranslatedString(655, "Sending") + "..."; };
  const auto sentWithDots = [] { return LoadTranslatedString(687, "The SMS was successfully sent.") + "..."; };
  switch (state_) {
    case kStateNew:
      return {};
    case kStateSending:
      if (fullRefresh) return sentWithDots();
      return scheduled_ ? LoadTranslatedString(701, "Requesting...") + "..." : sending();
    case kStateScheduled:
      // The server can answer "scheduled" to an SMS for which no time was set here. There is no
      // date to show then, so it reads as still being sent.
      if (scheduled_) {
        return FormatTranslatedString(699, "The SMS has been scheduled for delivery on %s at %s.",
                                      FormatLocaleLongDate(timeToSend_).c_str(),
                                      FormatLocaleTimeNoSeconds(timeToSend_).c_str());
      }
      return fullRefresh ? sentWithDots() : sending();
    case kStateSent:
      if (scheduled_) {
        return FormatTranslatedString(748, "The scheduled sms has been sent on %s %s.",
                                      FormatLocaleLongDate(timeToSend_).c_str(),
                                      FormatLocaleTimeNoSeconds(timeToSend_).c_str());
      }
      return LoadTranslatedString(687, "The SMS was successfully sent.");
    case kStateCancelled:
      return LoadTranslatedString(705, "This scheduled sms has been cancelled.");
    case kStateFailed:
      break;
    // Also reached by an SMS whose cancellation is under way and by an unknown state number read
    // from a file.
    default:
      return LoadTranslatedString(686, "Pending");
  }
  switch (endCause_) {
    case 5:
      return LoadTranslatedString(626, "You do not have enough balance to send this message");
    case 9:
      return LoadTranslatedString(623, "The number is invalid");
    case 33:
      return LoadTranslatedString(625, "The number is blocked");
    case 35:
      return LoadTranslatedString(624, "The number is part of a restricted region, SMS to this region is prohibited");
    case 39:
      return LoadTranslatedString(702,
                                  "The clock settings of your computer seem to be wrong, please set the proper date "
                                  "and time of your computer.");
    case 40:
      // For this end cause the fail code from the answer is the number of days put into the text.
      return FormatTranslatedString(704, "Sorry, you can not schedule an sms more than %d days in the future.",
                                    failCode_);
    case 41:
      return LoadTranslatedString(709, "Sending SMS to this region is not possible yet.");
    case 48:
      return LoadTranslatedString(886, "Sms sending is not supported");
    // Causes without a text of their own show their number, so that a user can report it.
    default:
      return FormatTranslatedString(622, "A technical problem prevented this message from being delivered (%d)",
                                    endCause_);
  }
}

// Sends a new SMS and tells whether it is on its way. Without a GUID nothing is sent and the state
// stays new; when the host refuses the request, HandleEvent makes the item failed. In both cases
// the result is false, but the time and the direction are already set.
bool CSmsItem::Start(ISmsItemHost& host) {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CSmsItem::Start");
  time_ = Zorv::Platform::Clock().UnixTime();
  direction_ = kDirectionSent;
  std::string guid;
  // A local string takes the result, so a failed attempt leaves the item's own GUID as it was.
  if (!host.CreateGuidString(guid)) return false;
  guid_ = guid;
  HandleEvent(EEvent::kSend, &host, nullptr, 0);
  return state_ == kStateSending;
}

// Has an effect only on a scheduled SMS; in other states HandleEvent ignores the event. The
// outcome is not known on return, as the server's answer decides it.
void CSmsItem::Cancel(ISmsItemHost& host) {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CSmsItem::Cancel");
  HandleEvent(EEvent::kCancel, &host, nullptr, 0);
}

// Does not compare the GUID of the answer with that of this item, so the caller has to hand over
// only answers meant for this SMS.
void CSmsItem::OnSignalingMessage(const CVoipSignalingMessageV2& message) {
  CFrameworkLock lock;
  if (message.m_tHeader.messagetype != LegacyEnums::mtSmsResponse) return;
  // No host is passed, as the handling of an answer sends nothing. A new transition that sends a
  // request from here would need one.
  HandleEvent(EEvent::kAnswer, nullptr, &message, 0);
}

void CSmsItem::OnDeliveryReport(const std::string& xml) {
  CFrameworkLock lock;
  int32_t status = 0;
  // A report that cannot be read is dropped, and the state stays as it is.
  if (ParseDeliveryStatus(xml, status)) HandleEvent(EEvent::kDeliveryReport, nullptr, nullptr, status);
}

// Gives false for text that is not well-formed XML or has no status element at the expected place,
// and leaves the status argument untouched then.
bool CSmsItem::ParseDeliveryStatus(const std::string& xml, int32_t& status) {
  pugi::xml_document document;
  // No document type declaration is read and no entity but XML's own is
  // expanded: the report comes from outside.
  const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  if (!document.load_buffer(xml.data(), xml.size(), options)) return false;
  pugi::xpath_node found;
  // The XPath functions report a bad expression by an exception, which must not reach the caller.
  try {
    found = document.select_node(kStatusPath);
  } catch (const pugi::xpath_exception&) {
    return false;
  }
  if (!found.node()) return false;
  // The node's text: every character-data node below it, in order.
  std::string text;
  // A status may be split over several nodes: plain text "1" followed by a CDATA section with "2"
  // reads as 12.
  for (const pugi::xpath_node& node : found.node().select_nodes(".//text()")) text += node.node().value();
  status = ReadDecimal(Zorv::Platform::TrimBlanks(text));
  return true;
}

// The caller must hold the lock. Which arguments are set depends on the event: the host for
// sending and cancelling, the answer for an answer, the status for a delivery report. Each branch
// may use only what belongs to its event. Events that do not fit the state are ignored, so late or
// repeated messages do no harm to an item that is finished.
void CSmsItem::HandleEvent(EEvent event, ISmsItemHost* host, const M* answer, int32_t status) {
  const bool hasResult = answer != nullptr && answer->IsPresent(M::ieResultV1);
  switch (state_) {
    case kStateNew:
      if (event != EEvent::kSend) return;
      if (SendRequest(*host)) {
        state_ = kStateSending;
      } else {
        // Nothing went out: the item must not show "Sending..." for ever.
        state_ = kStateFailed;
        endCause_ = kEndCauseTechnicalFailure;
      }
      return;
    case kStateSending:
      // A cancel is ignored in this state, since the server has not yet confirmed that there is
      // anything to cancel.
      if (event == EEvent::kAnswer) {
        AnswerWhileSending(*answer);
      } else if (event == EEvent::kDeliveryReport) {
        // A delivery report can settle the SMS before any answer has come. Every status but
        // delivered counts as a failure.
        endCause_ = status == kStatusDelivered ? kEndCauseDelivered : kEndCauseTechnicalFailure;
        state_ = status == kStatusDelivered ? kStateSent : kStateFailed;
      }
      return;
    case kStateScheduled:
      // This is a second answer, about the sending at the planned time; the first one made the
      // item scheduled. An answer without a result says nothing about that and is skipped.
      if (event == EEvent::kAnswer && hasResult) {
        if (answer->m_tResultV1.result == kResultOk) {
          state_ = kStateSent;
        } else {
          state_ = kStateFailed;
          // An end cause in the answer goes before the one guessed from the info text.
          endCause_ = answer->IsPresent(M::ieEndCauseV1) ? static_cast<int32_t>(answer->m_tEndCauseV1.eCause)
                                                         : RefusalCause(*answer);
        }
      } else if (event == EEvent::kDeliveryReport) {
        if (status == kStatusDelivered) {
          scheduled_ = true;
          // The planned time is replaced by the present one, so the text for a sent SMS shows when
          // the delivery was reported.
          timeToSend_ = NowAsLegacyDateTime();
          endCause_ = kEndCauseDelivered;
          state_ = kStateSent;
        } else {
          endCause_ = kEndCauseTechnicalFailure;
          state_ = kStateFailed;
        }
      } else if (event == EEvent::kCancel) {
        // A cancellation that cannot go out leaves the SMS scheduled.
        if (SendCancelRequest(*host)) state_ = kStateCancelling;
      }
      return;
    case kStateCancelling:
      if (event == EEvent::kAnswer && hasResult) {
        // A refused cancellation puts the SMS back to scheduled, from where it can be cancelled
        // again or still be sent.
        state_ = answer->m_tResultV1.result == kResultOk ? kStateCancelled : kStateScheduled;
      }
      return;
    // Sent, failed and cancelled are final: no event leads out of them.
    default:
      return;
  }
}

// Used for a refusal that carries no end cause: the info text is then the only hint at the reason.
int32_t CSmsItem::RefusalCause(const M& answer) {
  return Zorv::Platform::EqualsNoCase(answer.m_tResultV1.info, kNoRouteText) ? kEndCauseNoRoute
                                                                             : kEndCauseTechnicalFailure;
}

// Takes the first answer to a request. A result decides the new state, and an end cause without a
// result means failure. With neither of them the item goes on waiting in the sending state.
void CSmsItem::AnswerWhileSending(const M& answer) {
  // The server may send the number back in another form, which is then kept, shown and used in a
  // later cancel request. This happens even when the SMS is refused.
  if (answer.IsPresent(M::ieDestinationV1)) number_ = answer.m_tDestinationV1.sDestination;
  const bool hasEndCause = answer.IsPresent(M::ieEndCauseV1);
  if (answer.IsPresent(M::ieResultV1)) {
    const uint16_t result = answer.m_tResultV1.result;
    if (result == kResultOk) {
      state_ = kStateSent;
    } else if (result == kResultScheduled) {
      state_ = kStateScheduled;
    } else {
      state_ = kStateFailed;
      if (hasEndCause) {
        endCause_ = static_cast<int32_t>(answer.m_tEndCauseV1.eCause);
        // The fail code is stored together with the end cause because the text for cause 40 needs
        // both.
        failCode_ = static_cast<int32_t>(answer.m_tResultV1.errorcode);
      } else {
        endCause_ = RefusalCause(answer);
      }
    }
  } else if (hasEndCause) {
    state_ = kStateFailed;
    endCause_ = static_cast<int32_t>(answer.m_tEndCauseV1.eCause);
    failCode_ = static_cast<int32_t>(answer.m_tResultV1.errorcode);
  }
}

// Fills in what the send and the cancel request have in common. An element counts only when it is
// marked present, so setting its fields alone is not enough.
void CSmsItem::AddCommonElements(ISmsItemHost& host, M& message, uint32_t requestType) const {
  message.m_tHeader.messagetype = LegacyEnums::mtSmsRequest;
  message.SetPresent(M::ieSmsRequestTypeV1);
  message.m_tSmsRequestTypeV1.eSmsRequestType = requestType;
  int major = 0, minor = 0, build = 0;
  // The version and, below, the hardware address are left out when the host cannot give them; the
  // request goes out without them.
  if (host.GetProductVersion(major, minor, build)) {
    message.SetPresent(M::ieProcessVersionV1);
    message.m_tProcessVersionV1.process = LegacyEnums::EProcess(1);
    message.m_tProcessVersionV1.major = static_cast<uint32_t>(major);
    message.m_tProcessVersionV1.minor = static_cast<uint32_t>(minor);
    message.m_tProcessVersionV1.build = static_cast<uint32_t>(build);
  }
  std::array<uint8_t, 6> mac{};
  if (host.GetMacAddressBytes(mac)) {
    message.SetPresent(M::ieMacAddressV1);
    message.m_tMacAddressV1.address = mac;
  }
  message.SetPresent(M::ieGuidV1);
  // A cancel request carries the same GUID as the request that sent the SMS, and so names the SMS
  // it is about. The GUID must not change between the two.
  message.m_tGuidV1.Text = guid_;
  message.SetPresent(M::ieDestinationV1);
  message.m_tDestinationV1.eType = LegacyEnums::ptPSTN;
  message.m_tDestinationV1.sDestination = number_;
}

bool CSmsItem::SendRequest(ISmsItemHost& host) {
  M message;
  AddCommonElements(host, message, kRequestClientSms);
  message.SetPresent(M::ieSourceV3);
  message.m_tSourceV3.eType = LegacyEnums::ptClient;
  message.m_tSourceV3.sSource = host.GetUsername();
  message.m_tSourceV3.bPresentationRest = false;
  message.m_tSourceV3.Country = static_cast<uint16_t>(userCountry_);
  if (destinationIsContact_) message.SetPresent(M::ieDestinationIsContactV1);
  if (!callerId_.empty()) {
    message.SetPresent(M::ieCallerIdV2);
    message.m_tCallerIdV2.bDoNotModifyCallerId = false;
    message.m_tCallerIdV2.CallerId = callerId_;
  }
  // An SMS without text is sent without the text element, for example when it carries just a
  // business card. When both texts are set, the wide one wins, as it does in Save.
  if (!textW_.empty() || !text_.empty()) {
    message.SetPresent(M::ieGenericTextV1);
    message.m_tGenericTextV1.Text = !textW_.empty() ? textW_ : text_;
  }
  if (hasBusinessCard_) {
    message.SetPresent(M::ieSmsVcardV1);
    message.m_tSmsVcardV1 = businessCard_;
  }
  // A scheduled SMS carries two times: the planned one and the present time of this computer's
  // clock.
  if (scheduled_) {
    message.SetPresent(M::ieDateTimeV1);
    message.m_tDateTimeV1.datetime = timeToSend_;
    message.SetPresent(M::ieClientDateTimeV1);
    message.m_tClientDateTimeV1.datetime = NowAsLegacyDateTime();
  }
  return host.SendSmsRequest(message);
}

// Sends no text, card or time: the request type, the GUID and the number are enough.
bool CSmsItem::SendCancelRequest(ISmsItemHost& host) {
  M message;
  AddCommonElements(host, message, kRequestCancelScheduledSms);
  return host.SendSmsRequest(message);
}

// Reads lines up to the terminator or the end of the input. Unknown lines are skipped, and a key
// that is missing leaves its member as it was. The result is always true, so an SMS is not dropped
// for a missing line.
bool CSmsItem::Load(CLineReader& reader) {
  std::string line, value;
  while (reader.Next(line)) {
    if (IsTerminator(line)) break;
    if (MatchKey(line, "TIME=", value)) {
      ParseLocalDateTime(value, time_);
    } else if (MatchKey(line, "OTHERPARTYNUMBER=", value) || MatchKey(line, "OTHERPARTY=", value)) {
      number_ = ReadText(value);
    } else if (MatchKey(line, "OTHERPARTYNAME=", value)) {
      name_ = ReadText(value);
    } else if (MatchKey(line, "GUID=", value)) {
      guid_ = ReadText(value);
    } else if (MatchKey(line, "MESSAGEW=", value)) {
      textW_ = ReadText(value);
    } else if (MatchKey(line, "MESSAGE=", value)) {
      text_ = ReadText(value);
    } else if (MatchKey(line, "STATE=", value)) {
      // A cancellation in progress when the file was written: still scheduled.
      const auto state = static_cast<uint32_t>(ReadDecimal(value));
      // Other numbers are taken without a check; one that is no known state shows as "Pending".
      state_ = state == kStateCancelling ? kStateScheduled : state;
    } else if (MatchKey(line, "DIRECTION=", value)) {
      const auto direction = static_cast<uint32_t>(ReadDecimal(value));
      // Any value other than received reads as sent, so 7 becomes the sent direction.
      direction_ = direction == kDirectionReceived ? kDirectionReceived : kDirectionSent;
    } else if (MatchKey(line, "ENDCAUSE=", value)) {
      endCause_ = ReadDecimal(value);
    } else if (MatchKey(line, "FAILCODE=", value)) {
      failCode_ = ReadDecimal(value);
    } else if (MatchKey(line, "SCHEDULED=", value)) {
      scheduled_ = ReadDecimal(value) != 0;
    } else if (MatchKey(line, "TIMETOSEND=", value)) {
      int32_t p[6];
      // A time that cannot be read leaves the member unchanged. The casts are needed because a
      // braced list does not allow narrowing from int32_t.
      if (ScanDateTimeParts(value, p)) {
        timeToSend_ = {static_cast<uint16_t>(p[0]), static_cast<uint16_t>(p[1]), static_cast<uint16_t>(p[2]),
                       static_cast<uint16_t>(p[3]), static_cast<uint16_t>(p[4]), static_cast<uint16_t>(p[5])};
      }
    }
  }
  return true;
}

// The order of the lines is part of the format: a file that is loaded and saved must come out the
// same byte for byte.
void CSmsItem::Save(CLineWriter& writer) const {
  writer.Line("TIME=" + FormatLocalDateTime(time_));
  // Without the escaping, a line break in a number, name or text would start a new line that Load
  // could take for another key.
  writer.Line("OTHERPARTYNUMBER=" + EscapeLineBreaks(number_));
  writer.Line("OTHERPARTYNAME=" + EscapeLineBreaks(name_));
  writer.Line("GUID=" + EscapeLineBreaks(guid_));
  // Just one of the two texts is written. An item that has both keeps the wide one in the file,
  // and the other is gone after the next load.
  if (!textW_.empty()) {
    writer.Line("MESSAGEW=" + EscapeLineBreaks(textW_));
  } else {
    writer.Line("MESSAGE=" + EscapeLineBreaks(text_));
  }
  writer.Line(KeyNumber("STATE=", state_));
  writer.Line(KeyNumber("DIRECTION=", direction_));
  writer.Line(KeyNumber("ENDCAUSE=", endCause_));
  writer.Line(KeyNumber("FAILCODE=", failCode_));
  writer.Line(KeyNumber("SCHEDULED=", scheduled_ ? 1 : 0));
  if (scheduled_) {
    // The parts have no leading zeros, as in 2009-3-10 14:30:0.
    writer.Line(Zorv::Platform::Format("TIMETOSEND=%d-%d-%d %d:%d:%d", timeToSend_.year, timeToSend_.month,
                                       timeToSend_.day, timeToSend_.hour, timeToSend_.minute, timeToSend_.second));
  }
  // Ends the item. Without it Load would read on into the lines of the next one.
  writer.Line(kTerminator);
}
