/*
 * Turns the mouse position over a contact row into tooltip text and, over a number, into a request
 * for its price. HoverPartsAt reads the rectangles stored at the last paint, and
 * CContactHover::Move compares the result with what it remembers to say whether the tooltip or the
 * price must be renewed. The answer goes through FormatChargeInfo and comes back in as priceText,
 * which ContactTooltipText puts on a line below the number's text. An empty result means that
 * there is nothing to show.
 */
#include "ui/contacts/model/ContactTooltips.h"

#include "engine/brand/TranslatedStrings.h"
#include "engine/contacts/ContactRecord.h"
#include "platform/Text.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/contacts/model/ContactListItem.h"

namespace Zorv::Contacts {

namespace {

using M = CVoipSignalingMessageV2;

constexpr uint32_t kReasonFreeDaysExpired = 1;
constexpr uint32_t kReasonFairUse = 2;

std::string Label(uint32_t id, const char* english, const std::string& value) {
  return LoadTranslatedString(id, english) + ": " + value;
}

// For a user of the service the status is known, so the line carries a label; other kinds get a
// bare Online or Offline from `reachSummary` alone.
std::string PresenceWord(const CContactRecord& contact, bool reachSummary) {
  std::string word;
  if (contact.kind == CContactRecord::kKindUser) {
    switch (contact.presenceStatus) {
      case CContactRecord::kStatusOnline:
      case CContactRecord::kStatusOnlineSip:
        word = reachSummary ? LoadTranslatedString(402, "Online") : "";
        break;
      case CContactRecord::kStatusAway: word = reachSummary ? LoadTranslatedString(403, "Away") : ""; break;
      case CContactRecord::kStatusNotAvailable:
        word = reachSummary ? LoadTranslatedString(404, "Not available") : "";
        break;
      case CContactRecord::kStatusBusy: word = reachSummary ? LoadTranslatedString(405, "Busy") : ""; break;
      default: break;
    }
    // An empty word stands for two cases: a status not listed above, and any listed one while
    // `reachSummary` is false. Both read as Offline, and the forwarding note is added to that as
    // well.
    if (word.empty()) word = LoadTranslatedString(401, "Offline");
    if (contact.forwardingActive) word += " " + LoadTranslatedString(575, "with call forwarding");
    return LoadTranslatedString(647, "Status") + ": " + word;
  }
  return reachSummary ? LoadTranslatedString(402, "Online") : LoadTranslatedString(401, "Offline");
}

std::string WithPrice(std::string text, const std::string& price) {
  if (!price.empty()) text += "\n" + price;
  return text;
}

// Needs input.contact to be set; ContactTooltipText checks it. The part under the mouse decides,
// the first match winning, and only a row hit outside its icons and numbers gets the full
// description.
std::string ContactText(const STooltipInput& input) {
  const CContactRecord& contact = *input.contact;
  const std::string built = FormatContactDisplayName(contact, "FMLC");
  // A contact without name parts is called by its user name.
  const std::string shown = built.empty() ? contact.userName : built;
  const SHoverParts& parts = input.parts;
  if (parts.smsIcon) return FormatTranslatedString(237, "Send an SMS message to %s", shown.c_str());
  if (parts.chatIcon) return FormatTranslatedString(620, "Chat with %s", shown.c_str());
  if (parts.numberText) {
    return WithPrice(FormatTranslatedString(639, "Call %s on this number", shown.c_str()), input.priceText);
  }
  if (parts.callIcon) {
    return WithPrice(FormatTranslatedString(642, "Call %s on this number via Phone-to-phone", shown.c_str()),
                     input.priceText);
  }

  // This user name, in upper or lower case, gets a short text of name and status without address
  // lines, but only in its contact row; as a most-used entry it is described like the others.
  const bool test = input.rowType == kItemContact && Platform::EqualsNoCase(contact.userName, "henn002");
  std::string text;
  if (test) {
    text = Label(646, "Name", contact.userName) + "\n";
  } else if (!built.empty() && built != contact.userName) {
    // A user whose name differs from the user name shows both; for other kinds the name alone is
    // shown.
    if (contact.kind == CContactRecord::kKindUser) {
      text = Label(273, "Displayname", built) + "\n" + Label(272, "Username", contact.userName) + "\n";
    } else {
      text = Label(646, "Name", built) + "\n";
    }
  } else {
    text = Label(646, "Name", contact.userName) + "\n";
  }
  // Each part ends with a line break, so that optional lines can follow in any number; the loop at
  // the end takes the last break off.
  text += PresenceWord(contact, input.reachSummary) + "\n";
  if (!test) {
    // Skips empty values, so a contact with only a city gets no blank or label-only lines.
    const auto line = [&](uint32_t id, const char* english, const std::string& value) {
      if (!value.empty()) text += Label(id, english, value) + "\n";
    };
    line(277, "Address", contact.address);
    line(276, "City", contact.city);
    line(275, "State/Province", contact.state);
    // countryName may be unset, and calling an empty std::function throws.
    line(274, "Country", input.countryName ? input.countryName(contact.country) : "");
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

SHoverParts HoverPartsAt(const TItem& row, SListPoint point) {
  SHoverParts parts;
  parts.smsIcon = row.smsIconRect.Contains(point.x, point.y);
  parts.chatIcon = row.chatIconRect.Contains(point.x, point.y);
  // The detail rectangles exist only after a paint with numbers, and the number itself comes from
  // the row's data, so both are needed.
  if (row.expanded && row.detail && row.data != nullptr) {
    for (int i = 0; i < kNumberSlots; ++i) {
      // Rectangles and numbers share the slot index, which is why StoreRects files them by slot
      // and not by drawing order.
      if (row.detail->numbers[i].Contains(point.x, point.y)) {
        parts.numberText = true;
        parts.number = row.data->numbers[i];
      } else if (row.detail->callIcons[i].Contains(point.x, point.y)) {
        parts.callIcon = true;
        parts.number = row.data->numbers[i];
      }
      if (parts.numberText || parts.callIcon) break;
    }
  }
  return parts;
}

// Keeps the last row, parts, number and mode, and reports only what differs from them, so it can
// be called on each mouse move.
SHoverChange CContactHover::Move(const TItem* row, const SHoverParts& parts, bool pricesOn) {
  SHoverChange change;
  if (row != row_ || !(parts == parts_)) {
    row_ = row;
    change.tooltipChanged = true;
  }
  parts_ = parts;
  // Forgetting the number as well makes the price be asked anew once prices are switched on again.
  if (!pricesOn) {
    priceText_.clear();
    number_.clear();
    return change;
  }
  if (parts.numberText || parts.callIcon) {
    const uint32_t mode = parts.numberText ? kModeCall : kModePhoneToPhone;
    // The mode counts too: going from a number's text to its call icon changes it from 1 to 4, and
    // the two calls may differ in price.
    if (parts.number != number_ || mode_ != mode) {
      number_ = parts.number;
      mode_ = mode;
      // Drops the old price at once, so it does not stand below the new number while the answer is
      // on its way.
      priceText_.clear();
      change.requestPrice = true;
    }
  } else {
    // Clearing the number ends the request's validity: coming back to the same number asks again.
    priceText_.clear();
    number_.clear();
  }
  return change;
}

std::string FormatChargeInfo(const CVoipSignalingMessageV2& answer,
                             const std::function<std::string(int64_t)>& formatAmount) {
  int64_t fee = 0;
  int64_t rate = 0;
  // The newer element wins when an answer carries both.
  if (answer.IsPresent(M::ieChargeInfoV2)) {
    fee = answer.m_tChargeInfoV2.iSetupCharge;
    rate = answer.m_tChargeInfoV2.iTariff;
  } else if (answer.IsPresent(M::ieClickToCallChargeInfoV1)) {
    const IEClickToCallChargeInfoV1& legs = answer.m_tClickToCallChargeInfoV1;
    // A phone-to-phone call has two legs, and the caller sees one price: the setup charges and the
    // tariffs of both sides are summed.
    fee = legs.iASideSetupCharge + legs.iBSideSetupCharge;
    rate = legs.iASideTariff + legs.iBSideTariff;
  } else {
    return {};
  }
  std::string text;
  if (fee == 0 && rate == 0) {
    text = LoadTranslatedString(196, "This call is FREE!");
  } else {
    // A zero amount becomes an empty text, which picks the wording below. With a rate of "0.02"
    // and a fee of "0.05" the result is "0.02 / Minute (connection fee: 0.05)"; a fee alone reads
    // "0.05 per call".
    const std::string feeText = fee != 0 ? formatAmount(fee) : "";
    const std::string rateText = rate != 0 ? formatAmount(rate) + " / " + LoadTranslatedString(383, "Minute") : "";
    if (!feeText.empty() && !rateText.empty()) {
      text = rateText + " (" + LoadTranslatedString(376, "connection fee:") + " " + feeText + ")";
    } else if (!rateText.empty()) {
      text = rateText;
    } else {
      text = feeText + " " + LoadTranslatedString(749, "per call");
    }
  }
  // The reason is added to whatever price came out, a free call included; a reason other than
  // these two adds nothing.
  if (answer.IsPresent(M::ieExtendedChargeInfoV1)) {
    const uint32_t reason = answer.m_tExtendedChargeInfoV1.eReason;
    if (reason == kReasonFreeDaysExpired) {
      text += " (" + LoadTranslatedString(609, "Your freedays have expired; normal rates will be applied.") + ")";
    } else if (reason == kReasonFairUse) {
      text += " (" + LoadTranslatedString(334, "You have exceeded the fair use policy") + ")";
    }
  }
  return text;
}

std::string ContactTooltipText(const STooltipInput& input) {
  switch (input.rowType) {
    case kItemGroup:
      return LoadTranslatedString(
          675, "Show / hide the contacts in this group.\r\nRight-click to rename or delete this group.");
    case kItemContact:
    case kItemMostUsedEntry:
      // A row whose contact is not in the store gets no tooltip.
      return input.contact != nullptr ? ContactText(input) : std::string();
    case kItemMostUsedGroup:
      // These rows have no contact record, so the text comes from entryText.
      return WithPrice("Number: " + input.entryText, input.priceText);
    default: return {};
  }
}

}  // namespace Zorv::Contacts
