/*
 * Chooses the sentence a user reads for an ended call, and the fixed name of a call type.
 * EndCauseText switches on the cause first; many causes then pick one of two or three texts
 * through ByLocation or ByDirection, and each text is loaded by its resource id together with its
 * English wording. Causes without a case of their own leave the switch and get a general text that
 * depends on the location. Nothing is kept between calls.
 */
#include "calls/EndCauses.h"

#include <cstdio>

#include "engine/KernelCalls.h"
#include "engine/brand/LabelInfo.h"
#include "engine/brand/TranslatedStrings.h"

namespace Zorv::Calls {
namespace {

// A string resource's id paired with its English text. The two travel together, so a new text
// needs both.
struct SText {
  uint32_t id;
  const char* english;
};

std::string Load(const SText& text) { return LoadTranslatedString(text.id, text.english); }

// Locations 2 and 5 are treated alike: for the user, the gateway's side and the other user are
// both "the other party".
bool AtOtherSide(uint32_t location) { return location == kEndAtFarSide || location == kEndAtOtherUser; }

// The three texts of a cause that depends on where the end came from.
std::string ByLocation(uint32_t location, const SText& otherSide, const SText& client, const SText& none) {
  // Location 5 gives the first text, 4 the second, and anything else, such as 0, the third.
  if (AtOtherSide(location)) return Load(otherSide);
  if (location == kEndAtClient) return Load(client);
  return Load(none);
}

std::string ByDirection(uint32_t direction, const SText& inbound, const SText& others) {
  // Only inbound gets the first text; direction 0 is treated like outbound.
  return Load(direction == Engine::kCallInbound ? inbound : others);
}

}  // namespace

// Example: cause 1 at location 4 gives text 506, "You ended the call"; at location 2 or 5 it gives
// 507, and at 0 it gives 508. The direction matters only for causes 2, 3 and 24, and the SIP code
// only for causes that have no case here.
std::string EndCauseText(const SEndCauseQuery& q) {
  const uint32_t at = q.location;
  switch (q.cause) {
    case 1:
      return ByLocation(at, {507, "The other party ended the call"}, {506, "You ended the call"},
                        {508, "The call was ended"});
    case 2:
      // The inbound text comes first: for direction 1 the user was the busy one (509), otherwise
      // the other party was (510).
      return ByDirection(q.direction, {509, "You were busy with another call"}, {510, "The other party was busy"});
    case 3:
      return ByDirection(q.direction, {512, "You missed this call"},
                         {511, "The other party did not answer your call"});
    case 4:
      return ByLocation(at, {514, "Sorry, a remote network problem ended this call"},
                        {513, "Sorry, a local network problem ended this call"},
                        {515, "Sorry, a network problem ended this call"});
    case 5:
      // The text contains an HTML link and one %s for the base address. A translation has to keep
      // exactly that placeholder, because the address is passed as its argument.
      return FormatTranslatedString(415,
                                    "Sorry, you do not have enough credit to complete this call. <a href=\"%s\">Go "
                                    "to your accountpage to buy credit!</a>",
                                    Engine::GetWwwBaseUrl().c_str());
    case 6:
      return Load({413, "Sorry, this destination is not free. Please buy credit and call again"});
    // Three separate causes, 7, 19 and 20, share one text, so the user cannot tell which limit was
    // reached.
    case 7:
    case 19:
    case 20:
      return Load({412, "The timelimit of this call has been reached. Buy credit and make unlimited calls!"});
    case 8:
    case 16:
    case 17:
    case 18:
      return Load({516, "Sorry, you are not allowed to make this call"});
    case 9:
      return Load({414, "The number you dialed is invalid"});
    case 10:
    // These causes use text 515 whatever the location, the same one cause 4 gives when the
    // location is unknown. Cause 11 is missing from the run because it has its own text below.
    case 12:
    case 13:
    case 14:
    case 15:
      return Load({515, "Sorry, a network problem ended this call"});
    case 11:
      return Load({494, "There is a problem with your account, please go to your account page."});
    case 21:
      return ByLocation(at, {517, "The call failed due to sound device problems at the other party"},
                        {518, "The call failed due to sound device problems on this computer"},
                        {519, "The call failed due to sound device problems"});
    case 22:
      return ByLocation(at, {520, "The other party logged off"}, {521, "The call was ended because you logged off"},
                        {522, "The call was ended due to a logoff"});
    case 23:
      return ByLocation(at, {523, "The other party ended the client"},
                        {524, "The call was ended because you exited the client"},
                        {525, "The call was ended because the client was exited"});
    case 24:
      // As with causes 2 and 3, the inbound text is passed first, although its id, 527, is the
      // higher one.
      return ByDirection(q.direction, {527, "You rejected the call"}, {526, "The other party rejected the call"});
    case 25:
      return ByLocation(at, {528, "The other party experienced a system error"},
                        {529, "The call was ended due to a system error"}, {530, "A system error ended this call"});
    case 26:
      return ByLocation(at, {531, "The other party experienced a cryptographic error"},
                        {532, "The call was ended due to a cryptographic error"},
                        {533, "A cryptographic error ended this call"});
    case 27:
      // The ids run downwards here: 538 for the other side, 537 for this client, 536 for neither.
      // Keep each id with its own sentence when editing.
      return ByLocation(at, {538, "Sorry, the other party was unable to receive data"},
                        {537, "Sorry, no data received from the other party"}, {536, "Sorry, no media data received"});
    case 28:
      return Load({542, "The person you want to call is not logged on"});
    case 29:
      return Load({543, "The person you want to call does not exist"});
    case 30:
      return Load({565, "The maximum free calls has been reached"});
    case 31:
      return ByLocation(at, {590, "This forwarded call was answered on another line"},
                        {589, "The call was answered on another line. (local)"},
                        {591, "The call was answered on another line."});
    case 32:
      // Unlike the other causes, the gateway's side (2) counts as "none" here.
      if (at == kEndAtOtherUser)
        return Load({606, "Sorry, the other party is not able to receive computer-to-computer calls"});
      if (at == kEndAtClient) return Load({610, "Sorry, you are not able to make computer-to-computer calls"});
      // Locations 0 and 2 both end here, so a gateway-side end gives text 611 and not 606.
      return Load({611, "Sorry, computer-to-computer calls are impossible"});
    case 34:
      return Load({334, "You have exceeded the fair use policy"});
    case 35: {
      char text[512];
      // The cause number is added to the text, giving "This phone number cannot be called. (35)"
      // in English. The translation is an argument and not the format, so a percent sign in it
      // does no harm. A longer translation is cut to 511 characters plus the terminator.
      snprintf(text, sizeof text, "%s (%u)", Load({996, "This phone number cannot be called."}).c_str(), q.cause);
      return text;
    }
    case 38:
      return Load({651, "The maximum recording time was reached"});
    case 47:
      return Load({934,
                   "Sorry, your voip provider is out of credits. Contact your voip provider to solve this problem."});
    case 77:
      return Load({1012, "Unsupported media type. No codec found that is supported by the client."});
    case 85:
      return Load({1009, "The call has been answered at another place."});
    // Causes without a case, such as 0 or 33, go on to the general texts below.
    default:
      break;
  }
  if (AtOtherSide(at)) {
    // The SIP code is shown only for a SIP client with a known code; -1 means there is none. With
    // code 486 the text ends in "SIP error 486". A cause that has its own case returned earlier,
    // so its text never shows the code.
    if (q.otherPartyType == Engine::kPartySipClient && q.sipEndCause != -1)
      return FormatTranslatedString(801, "The other party ended the call with SIP error %d", q.sipEndCause);
    return Load({504, "The other party ended the call due to an unknown error"});
  }
  if (at == kEndAtClient) return Load({416, "Due to an unknown error this client ended the call"});
  // Reached for any location other than 2, 4 and 5.
  return Load({505, "Due to an unknown error the call was ended"});
}

// The names are string literals: they stay valid for the whole run, must not be freed and are not
// translated.
const char* CallTypeToString(uint32_t callType) {
  switch (callType) {
    case 1: return "PSTNIn";
    case 2: return "PSTNOut";
    case 3: return "P2PIn";
    case 4: return "P2POut";
    case 5: return "PSTNOutForwarded";
    case 6: return "PSTNInForwarded";
    case 7: return "SipP2POut";
    case 8: return "ClickToCallASide";
    case 9: return "ClickToCallBSide";
    case 10:
    case 11: return "Click2Call";
    case 12: return "SipP2PIn";
    case 13: return "CarrierOut";
    case 14: return "SMSCost";
    case 15: return "PSTNInSip";
    case 16: return "PSTNOutSip";
    case 17: return "PSTNInForwardedSip";
    case 18: return "PSTNOutForwardedSip";
    case 19: return "WebCallASide";
    case 20: return "WebCallBSide";
    case 21: return "PhoneNumberVerificationCall";
    case 22: return "WebSMSCost";
    case 23: return "UrlSMSCost";
    case 24: return "SMSCallBackASide";
    case 25: return "SMSCallBackBSide";
    case 26: return "MobileSmsCost";
    case 27: return "MobileCallASide";
    case 28: return "MobileCallBSide";
    case 29: return "MobileGeoCall";
    case 30: return "PSTNOutH323";
    case 31: return "PSTNOutPlugin";
    case 34: return "PhoneNrVerificationByNarrator";
    case 35: return "GeoCall";
    case 36: return "CallingCard";
    case 37: return "GeoCallMyGeoNumber";
    case 38: return "CallingCardMyGeoNumber";
    case 39: return "GeoCallCallbackASide";
    case 40: return "GeoCallCallbackBSide";
    case 41: return "CallingCardCallbackASide";
    case 42: return "CallingCardCallbackBSide";
    case 48: return "CarrierIn";
    case 53: return "MobileP2POut";
    case 58: return "MultipartSMS";
    case 59: return "MultipartSMSCost";
    case 60: return "MultipartWebSMSCost";
    case 61: return "MultipartUrlSMSCost";
    case 62: return "MultipartMobileSmsCost";
    case 63: return "ThirdPartySIPProviderASide";
    case 64: return "ThirdPartySIPProviderBSide";
    case 65: return "OnNet";
    // Covers 0, everything above 65 and the gaps in the numbering: 32, 33, 43 to 47, 49 to 52 and
    // 54 to 57.
    default: return "Unknown";
  }
}

}  // namespace Zorv::Calls
