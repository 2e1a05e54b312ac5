/*
 * Keeps the state of the direct-call pane and has the window redraw it after changes. User edits
 * clean the text, store it in the state and mark the price as outdated; the next hover over the
 * enabled button then sends one price request, whose answer comes back as a message and becomes
 * the tooltip. Logging on loads the own number and the caller ids, and any other connection state
 * empties and disables the pane. The window id has to be set before Init, which registers it for
 * those states.
 */
#include "ui/views/model/DirectCallModel.h"

#include <limits>

#include "app/ProfileKeys.h"
#include "app/SettingsCalvanet.h"
#include "app/TextFormats.h"
#include "app/WebPages.h"
#include "engine/ConnectionStates.h"
#include "engine/Kernel.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "phone/numbers/CountryOfNumber.h"
#include "phone/numbers/PhoneNumber.h"
#include "platform/Text.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/views/model/InputText.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/LogonProgressModel.h"
#include "ui/views/model/ViewsHost.h"

namespace Zorv::Views {

namespace {

using M = CVoipSignalingMessageV2;
using Ng::CFrameworkLock;

constexpr uint32_t kReplyNotice = 0;
constexpr uint32_t kTimeoutNotice = 1;
constexpr uint32_t kNoMoreFreedays = 1;
constexpr uint32_t kFupExceeded = 2;

// Amounts from the service are summed without overflowing.
int64_t Sum(int64_t a, int64_t b) {
  // Two numbers overflow only when they have the same sign, so the sign of the first tells which
  // limit to return: the maximum plus 1 stays at the maximum.
  int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// An empty start matches every text, so RefreshCallerIds calls this only with a setting that is
// not empty.
bool BeginsWithNoCase(const std::string& text, const std::string& start) {
  return text.size() >= start.size() && Platform::EqualsNoCase(std::string_view(text).substr(0, start.size()), start);
}

}  // namespace

CDirectCallModel::CDirectCallModel(IDirectCallWindow& window, IViewsHost& host, Engine::CKernel& kernel,
                                   CLoginCredentials& credentials, App::CSettingsCalvanet& settings,
                                   IProfileValues* profile)
    : window_(window),
      host_(host),
      kernel_(kernel),
      credentials_(credentials),
      settings_(settings),
      profile_(profile) {}

CDirectCallModel::~CDirectCallModel() {
  // Undoes only a registration that Init made. The window id must still be the one used then.
  if (registered_) kernel_.RegisterNotifyWindow(false, windowId_, kStateMessage);
}

void CDirectCallModel::Init() {
  CFrameworkLock lock;
  state_.enabledLook = false;
  // A repeated Init does not register twice, and without a window id nothing is registered.
  if (!registered_ && windowId_ != Engine::kNoWindow) {
    kernel_.RegisterNotifyWindow(true, windowId_, kStateMessage);
    registered_ = true;
  }
  UpdateAccessNumberNote();
  window_.Refresh();
}

void CDirectCallModel::SetClick2CallMode(bool on) {
  CFrameworkLock lock;
  state_.enabledLook = on;
  // Switching off empties only the shown number. It is not written back, so the profile still has
  // it at the next logon.
  state_.ownNumber = on ? ReadOwnNumber() : std::string();
  UpdateAccessNumberNote();
  window_.Refresh();
}

void CDirectCallModel::SetDestinationNumber(const std::string& number) {
  state_.enabledLook = true;
  state_.destination = CleanTypedText(number);
  window_.Refresh();
}

void CDirectCallModel::RefreshCallerIds() {
  CFrameworkLock lock;
  callerIds_.Clear();
  // A stored number wins over the call setting below, which is consulted only when this is empty.
  std::string own = ReadOwnNumber();
  const CContactRecord profile = host_.OwnContact();
  for (const std::string& number : profile.numbers) {
    if (!number.empty() && profile.IsVerifiedNumber(number)) callerIds_.Add(number);
  }
  const std::vector<std::string>& entries = callerIds_.GetEntries();
  state_.callerIds = entries;
  state_.selectedCallerId = entries.empty() ? -1 : 0;

  const std::string setting = settings_.GetCallerIdForCalls();
  if (!setting.empty()) {
    if (own.empty()) {
      // From the second entry to the last, then the first.
      for (size_t step = 1; step <= entries.size(); ++step) {
        const size_t index = step % entries.size();
        if (BeginsWithNoCase(entries[index], setting)) {
          state_.selectedCallerId = static_cast<int>(index);
          // Takes the setting itself, not the list entry, which may be longer because only its
          // beginning has to match.
          own = setting;
          break;
        }
      }
    }
  } else if (std::string first; profile.GetFirstVerifiedNumber(first)) {
    // Without a setting, the first verified number replaces even a stored own number; the front of
    // the list is the fallback.
    own = first;
  } else if (!entries.empty()) {
    own = entries.front();
  }
  // Has to come before the next two calls, which both read the own number from the state.
  state_.ownNumber = own;
  WriteOwnNumber();
  UpdateAccessNumberNote();
  window_.Refresh();
}

void CDirectCallModel::OnCall() {
  CFrameworkLock lock;
  ZORV_TRACE("CChildDlgDirectCall::OnBnClickedCall");
  // Only the destination is handed over; the own number is already in the profile, where each edit
  // or choice writes it.
  host_.Dial1(kDialTelephone, state_.destination, true);
}

void CDirectCallModel::OnDestinationEdited(const std::string& text) {
  state_.destination = CleanTypedText(text);
  SetCallEnabled();
  changed_ = true;
  window_.Refresh();
}

void CDirectCallModel::OnOwnNumberEdited(const std::string& text) {
  CFrameworkLock lock;
  state_.ownNumber = CleanTypedText(text);
  WriteOwnNumber();
  changed_ = true;
  UpdateAccessNumberNote();
  window_.Refresh();
}

void CDirectCallModel::OnOwnNumberChosen(size_t index) {
  CFrameworkLock lock;
  // An index beyond the list is ignored, and the number, the profile and the price mark stay as
  // they were.
  if (index >= state_.callerIds.size()) return;
  state_.selectedCallerId = static_cast<int>(index);
  state_.ownNumber = state_.callerIds[index];
  WriteOwnNumber();
  changed_ = true;
  UpdateAccessNumberNote();
  window_.Refresh();
}

void CDirectCallModel::OnPhonebook() { window_.ShowPhonebook(); }

void CDirectCallModel::OnPhonebookNumber(const std::string& number) {
  state_.destination = CleanTypedText(number);
  SetCallEnabled();
  changed_ = true;
  window_.Refresh();
}

void CDirectCallModel::OnHelp() { window_.OpenUrlWithLanguageCode(App::GetWebsiteUrl(App::kPageDirectCall)); }

void CDirectCallModel::OnMouseOverCall() {
  CFrameworkLock lock;
  if (!host_.IsRequestChargeInfoEnabled()) {
    price_.clear();
    return;
  }
  // Without a change since the last request the known price stays.
  if (!state_.callEnabled || !changed_) return;
  // Drops the old price first, so that the tooltip does not show it for the new numbers while the
  // answer is pending.
  price_.clear();
  RequestChargeInfo();
  // Without this, every further pointer move over the button would send another request.
  changed_ = false;
}

void CDirectCallModel::OnConnectionState(int32_t state) {
  CFrameworkLock lock;
  if (state == Engine::LOGGED_ON) {
    // This and RefreshCallerIds take the framework lock again while it is held here, so the lock
    // has to allow nesting on one thread.
    SetClick2CallMode(true);
    SetCallEnabled();
    RefreshCallerIds();
    return;
  }
  // Makes the first hover after the next logon ask again, even if the numbers are the same.
  changed_ = true;
  SetClick2CallMode(false);
  callerIds_.Clear();
  state_.callerIds.clear();
  state_.selectedCallerId = -1;
  // The destination itself is kept, so SetCallEnabled can enable the button again right at the
  // next logon.
  state_.callEnabled = false;
  window_.Refresh();
}

void CDirectCallModel::OnChargeInfoReply(uint32_t wParam, const M* reply) {
  CFrameworkLock lock;
  // A wParam of 0x00050001 means query 5 and kind 1, a time-out.
  const auto query = static_cast<uint16_t>(wParam >> 16);
  const uint32_t kind = wParam & 0xFFFF;
  // Drops answers to an earlier query, whose price would belong to other numbers.
  if (query != priceQuery_) return;
  if (kind == kReplyNotice) {
    if (reply == nullptr || reply->m_tHeader.messagetype != M::mtChargeInfoResponse) return;
    kernel_.StopRequest(query);
    // Any result other than 1 leaves the price as it is, which is empty since the hover that
    // asked.
    if (reply->IsPresent(M::ieResultV1) && reply->m_tResultV1.result == 1) price_ = FormatChargeInfo(*reply);
  } else if (kind == kTimeoutNotice && priceQuery_ != 0) {
    kernel_.StopRequest(priceQuery_);
    priceQuery_ = 0;
  }
}

std::string CDirectCallModel::TooltipText(int controlId) const {
  if (controlId != DirectCall::kCall || !state_.callEnabled) return {};
  return price_;
}

std::string CDirectCallModel::FormatChargeInfo(const M& reply) {
  if (!reply.IsPresent(M::ieClickToCallChargeInfoV1)) return {};
  const IEClickToCallChargeInfoV1& charge = reply.m_tClickToCallChargeInfoV1;
  std::string text;
  // The call counts as free only if all four parts are zero, setup and tariff on both sides.
  if (charge.iASideSetupCharge == 0 && charge.iASideTariff == 0 && charge.iBSideSetupCharge == 0 &&
      charge.iBSideTariff == 0) {
    text = LoadTranslatedString(196, "This call is FREE!");
  } else {
    std::string fee, rate;
    if (charge.iASideSetupCharge != 0 || charge.iBSideSetupCharge != 0) {
      fee = App::FormatCreditAmount(Sum(charge.iASideSetupCharge, charge.iBSideSetupCharge));
    }
    if (charge.iASideTariff != 0 || charge.iBSideTariff != 0) {
      // Both legs are paid together: tariffs of 100 and 50 are formatted as one amount of 150 per
      // minute.
      rate = App::FormatCreditAmount(Sum(charge.iASideTariff, charge.iBSideTariff)) + " / " +
             LoadTranslatedString(383, "Minute");
    }
    if (!rate.empty() && !fee.empty()) {
      text = rate + " (" + LoadTranslatedString(376, "connection fee:") + " " + fee + ")";
    } else if (!rate.empty()) {
      text = rate;
    } else {
      // The fee cannot be empty here: one of the four charges is not zero, and with no rate it
      // must be a setup charge.
      text = fee + " " + LoadTranslatedString(749, "per call");
    }
  }
  // The reason is added to whatever text was built, the free one included; other reasons add
  // nothing.
  if (reply.IsPresent(M::ieExtendedChargeInfoV1)) {
    const uint32_t reason = reply.m_tExtendedChargeInfoV1.eReason;
    if (reason == kNoMoreFreedays) {
      text += " (" + LoadTranslatedString(609, "Your freedays have expired; normal rates will be applied.") + ")";
    } else if (reason == kFupExceeded) {
      text += " (" + LoadTranslatedString(334, "You have exceeded the fair use policy") + ")";
    }
  }
  return text;
}

void CDirectCallModel::RequestChargeInfo() {
  const int32_t country = host_.AccountCountry();
  std::string name;
  uint32_t kind = 0;
  bool ambiguous = false;
  // Only whether the destination is a known contact matters; the name, the kind and the ambiguity
  // are discarded.
  const bool known =
      kernel_.GetContactStore().FindContactByNumber(state_.destination, country, name, kind, ambiguous, true);
  // priceQuery_ is the id by which OnChargeInfoReply later recognises the answer.
  if (!kernel_.RequestChargeInfo(windowId_, kChargeInfoMessage, priceQuery_, kChargeKindDirectCall, country,
                                 state_.ownNumber, state_.destination, known, kChargeInfoTimeoutMs)) {
    ZORV_TRACE("CChildDlgDirectCall::RequestChargeInfo - the request was not sent");
  }
}

void CDirectCallModel::UpdateAccessNumberNote() {
  const std::string& typed = state_.ownNumber;
  // "+49" and "0049" count as international, "030" does not. The size test comes first because the
  // text may be empty.
  const bool international = typed.size() >= 2 && (typed[0] == '+' || typed.compare(0, 2, "00") == 0);
  std::string note;
  // The note appears only for a number in the user's own profile, and stays empty if its country
  // cannot be told.
  if (international && host_.OwnContact().FindPhoneNumber(typed) >= 0) {
    std::string digits;
    StripPhoneNumber(typed, &digits, nullptr, false);
    int32_t country = 0;
    if (FindCountryOfNumber(digits, country)) host_.GetLocalAccessNumber(country, note);
  }
  // This runs at each edit of the own number, so an unchanged access number ends here without a
  // redraw.
  if (note == note_) return;
  note_ = note;
  std::string html;
  if (!note_.empty()) {
    // Both inserted texts are escaped because the result is HTML; the bold tags come from the
    // format itself.
    html = FormatTranslatedString(324, "NOTE: To use %s without a computer, dial our local access number: <b>%s</b>.",
                                  HtmlEscape(Engine::GetProductName()).c_str(), HtmlEscape(note_).c_str());
  }
  if (html == state_.noteHtml) return;
  state_.noteHtml = html;
  window_.InvalidateNote();
}

// An empty result means there is no user key; reading then gives an empty number and writing does
// nothing.
std::string CDirectCallModel::OwnNumberSection() {
  const std::string key = App::UserKeyName(credentials_.GetUsername());
  return key.empty() ? std::string() : std::string(kSectionPrefix) + "\\" + key;
}

std::string CDirectCallModel::ReadOwnNumber() {
  const std::string section = OwnNumberSection();
  if (profile_ == nullptr || section.empty()) return {};
  return profile_->GetProfileString(section, kOwnNumberValue, "");
}

void CDirectCallModel::WriteOwnNumber() {
  const std::string section = OwnNumberSection();
  // An empty own number is written too and replaces the stored one.
  if (profile_ != nullptr && !section.empty()) profile_->WriteProfileString(section, kOwnNumberValue, state_.ownNumber);
}

// Only the destination decides; an empty own number does not disable the button.
void CDirectCallModel::SetCallEnabled() { state_.callEnabled = !state_.destination.empty(); }

}  // namespace Zorv::Views
