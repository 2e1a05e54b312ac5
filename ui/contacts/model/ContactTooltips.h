// What the contacts pane's tooltip says over a row, and the price of
// calling a contact's number while the mouse rests on it.
//
// CContactHover follows the mouse over the list: the row and the part
// under it (SMS icon, chat icon, a number's text, a number's call icon).
// When the part changes the tooltip is asked for a new text; over a
// number's text (an ordinary call, mode 1) or its call icon (a
// phone-to-phone call, mode 4) the price of that number is asked once,
// until the mouse leaves it. The service's answer becomes the price text
// (FormatChargeInfo), which the tooltip shows below its line.
//
//   CContactHover hover;
//   const SHoverChange change = hover.Move(row, parts, pricesOn);
//   if (change.requestPrice) kernel.RequestChargeInfo(..., hover.Number(), hover.Mode());
//   ...
//   hover.SetPriceText(FormatChargeInfo(answer, FormatCreditAmount));
//   tooltip = ContactTooltipText(input);
//
// Pure functions and one plain class; GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CContactRecord;
class CVoipSignalingMessageV2;

#include "ui/contacts/model/ContactListItem.h"

namespace Zorv::Contacts {

// The parts of a row under the mouse.
struct SHoverParts {
  bool smsIcon = false;
  bool chatIcon = false;
  bool numberText = false;
  bool callIcon = false;
  std::string number;  // of the number's text or call icon
  bool operator==(const SHoverParts& other) const {
    return smsIcon == other.smsIcon && chatIcon == other.chatIcon && numberText == other.numberText &&
           callIcon == other.callIcon;
  }
};

// The parts of the row at a point of the list, as its last paint placed
// them; numbers only on an expanded row.
SHoverParts HoverPartsAt(const TItem& row, SListPoint point);

struct SHoverChange {
  bool tooltipChanged = false;  // re-activate the tooltip: it asks for a new text
  bool requestPrice = false;    // ask the price of Number() in Mode()
};

class CContactHover {
 public:
  static constexpr uint32_t kModeCall = 1;
  static constexpr uint32_t kModePhoneToPhone = 4;

  // `pricesOn`: the web setting "REQUESTCHARGEINFO".
  SHoverChange Move(const TItem* row, const SHoverParts& parts, bool pricesOn);

  const TItem* Row() const { return row_; }
  const SHoverParts& Parts() const { return parts_; }
  const std::string& Number() const { return number_; }
  uint32_t Mode() const { return mode_; }
  const std::string& PriceText() const { return priceText_; }
  void SetPriceText(const std::string& text) { priceText_ = text; }

 private:
  const TItem* row_ = nullptr;
  SHoverParts parts_;
  std::string number_;
  uint32_t mode_ = 0;
  std::string priceText_;
};

// The price from a charge-information answer; amounts in millionths of the
// account's currency, written by `formatAmount`. Empty without a charge
// element.
std::string FormatChargeInfo(const CVoipSignalingMessageV2& answer,
                             const std::function<std::string(int64_t)>& formatAmount);

struct STooltipInput {
  int32_t rowType = -1;               // kItemContact ...
  const CContactRecord* contact = nullptr;  // the store's, nullptr when it lacks it
  SHoverParts parts;
  bool reachSummary = false;
  std::string priceText;
  std::string entryText;  // the most-used group's row
  std::function<std::string(int32_t)> countryName;
};

// The text a row's tooltip shows (empty: none).
std::string ContactTooltipText(const STooltipInput& input);

// What the pane's tooltip asks of the main window.
class IContactTooltipHost {
 public:
  // The web setting "REQUESTCHARGEINFO".
  virtual bool PricesEnabled() = 0;
  // The price of calling `number` in `mode` (CContactHover's), answered to
  // `window` as kPriceReply; false when it could not be asked.
  virtual bool RequestPrice(uintptr_t window, const std::string& number, uint32_t mode, uint16_t& queryId) = 0;
  virtual void StopRequest(uint16_t queryId) = 0;
  // An amount in millionths of the account's currency, as the user reads it.
  virtual std::string FormatAmount(int64_t millionths) = 0;
  virtual std::string CountryName(int32_t country) = 0;

 protected:
  ~IContactTooltipHost() = default;
};

// The answer to a price request (the engine's first application message + 25).
inline constexpr uint32_t kPriceReply = 0x8000 + 25;
// The answer's message type, "ChargeInfoResponse".
inline constexpr uint32_t kChargeInfoResponse = 134;

}  // namespace Zorv::Contacts
