/*
 * Turns command and property words into numeric codes, and codes back into words or fixed answers.
 * Two tables hold the words, each at the index that equals its code in the header's enums. Parsing
 * eats one string from the front: ConsumeKeyword strips a matched word, while ParseProperty and
 * ParseCallSetting first split off an id and then try their part of the property table word by
 * word. The name and answer lookups hand out string literals, so a caller has nothing to free.
 */
#include "update/control/VoipApiLanguage.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include "platform/Text.h"

namespace Zorv::Control {

namespace {

// A string's place is its EVoipApiCommand code, so an entry put in the middle would shift the
// codes after it. The fixed size rejects extra strings, but a missing one would leave a null
// pointer in the last slot. Slot 47 reads WHAT and slots 48 to 51 UNKNOWN, the places of the
// grammar-error codes.
constexpr std::array<const char*, 99> kCommandNames = {
    "PING", "VERSION", "NAME", "PROTOCOL", "SEARCH USERS", "SEARCH FRIENDS", "SEARCH FRIENDS ALL",
    "SEARCH FRIENDS ONLINE", "SEARCH FRIENDS OFFLINE", "SEARCH FRIENDS PSTN", "SEARCH FRIENDS DEFAULT",
    "SEARCH CALLS", "SEARCH MISSEDCALLS", "SEARCH ACTIVECALLS", "SEARCH MESSAGES", "SEARCH MISSEDMESSAGES",
    "SEARCH CHATS", "SEARCH ACTIVECHATS", "SEARCH MISSEDCHATS", "SEARCH RECENTCHATS", "SEARCH BOOKMARKEDCHATS",
    "SEARCH CHATMESSAGES", "SEARCH MISSEDCHATMESSAGES", "GET CONNSTATUS", "GET USERSTATUS",
    "GET USERSTATUS_DEFAULT", "GET CURRENTUSERHANDLE", "GET USER", "GET CALL", "GET MESSAGE", "GET CHAT",
    "GET CHATMESSAGE", "GET AUDIO_OUT_SP", "GET AUDIO_IN_SP", "GET AUDIO_OUT", "GET AUDIO_IN", "GET MUTE",
    "GET PRIVILEDGE", "GET PROFILE", "GET DIALTEXT", "SET AUDIO_OUT_SP", "SET AUDIO_IN_SP", "SET AUDIO_OUT",
    "SET AUDIO_IN", "SET CALL", "SET DIALTEXT", "CALL", "WHAT", "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", "FOCUS",
    "MINIMIZE", "OPEN START", "OPEN CONTACTS", "OPEN DIALPAD", "OPEN DIRECTCALL", "OPEN SMS", "OPEN CALLHISTORY",
    "OPEN ACTIVE", "BTN_PRESSED", "BTN_PRESSED UP", "BTN_PRESSED DOWN", "BTN_PRESSED LEFT", "BTN_PRESSED RIGHT",
    "BTN_RELEASED", "BTN_RELEASED UP", "BTN_RELEASED DOWN", "BTN_RELEASED LEFT", "BTN_RELEASED RIGHT",
    "PROTOCOL 99999", "DELETE", "DELETE ALL", "BTN_PRESSED YES", "BTN_PRESSED NO", "BTN_RELEASED YES",
    "BTN_RELEASED NO", "SET CALL DTMF", "GET ACTIVETAB", "SET USERSTATUS", "GET CALL_HISTORY", "GET SMS_HISTORY",
    "GET CLICK2CALL_HISTORY", "GET QUEUEDMESSAGES_HISTORY", "GET CALL_HISTORY_OTHERPARTY",
    "GET CALL_HISTORY_CALLTYPE", "GET CALL_HISTORY_DURATION", "GET CALL_HISTORY_ENDCAUSESTRING",
    "GET CALL_HISTORY_STARTTIME", "SET SMS_MESSAGE", "GET SMS_ORIGINATOR", "SET SMS_ORIGINATOR",
    "SEND SMS_MESSAGE", "DIRECTCALL", "GET DIRECTCALL", "SET DIRECTCALL", "SET DIRECTCALL_TO",
    "SET DIRECTCALL_FROM"};

// These strings are also what the parser matches, so changing one changes what a command may say.
// ParseProperty tries slots 0 to 46, ParseCallSetting slots 47 to 51.
constexpr std::array<const char*, 52> kPropertyNames = {
    "HANDLE", "FULLNAME", "BIRTHDAY", "SEX", "LANGUAGE", "COUNTRY", "PROVINCE", "CITY", "PHONE_HOME",
    "PHONE_OFFICE", "PHONE_MOBILE", "HOMEPAGE", "ABOUT", "HASCALLEQUIPMENT", "BUDDYSTATUS", "ISAUTHORIZED",
    "ISBLOCKED", "DISPLAYNAME", "ONLINESTATUS", "LASTONLINETIMESTAMP", "TIMESTAMP", "PARTNER_HANDLE",
    "PARTNER_DISPNAME", "CONF_ID", "TYPE", "STATUS", "FAILUREREASON", "SUBJECT", "PSTN_NUMBER", "DURATION",
    "PSTN_STATUS", "CONF_PARTICIPANT", "CONF_PARTICIPANTSCOUNT", "BODY", "NAME", "ADDER", "POSTER", "MEMBERS",
    "TOPIC", "CHATMESSAGES", "ACTIVEMEMBERS", "FRIENDLYNAME", "CHATNAME", "FROM_HANDLE", "FROM_DISPNAME", "USERS",
    "LEAVEREASON", "STATUS ONHOLD", "STATUS INPROGRESS", "STATUS FINISHED", "SEEN", "JOIN_CONFERENCE"};

// Keeps ParseProperty away from the call settings: in "12 STATUS ONHOLD" it finds STATUS, code 25,
// and leaves ONHOLD in the rest.
constexpr uint32_t kLastPropertyWord = 46;
constexpr uint32_t kConfParticipant = 31;
constexpr uint32_t kConfParticipantsCount = 32;

// The id before the first blank, the rest after it; false (nothing
// changed) when there is no blank or the text begins with one.
bool SplitId(std::string& rest, std::string& id) {
  // Only one blank is taken off. "12 STATUS" becomes id 12 and rest STATUS, while a second blank
  // would stay in front of the word and keep it from matching.
  const size_t blank = rest.find(' ');
  if (blank == std::string::npos || blank == 0) return false;
  id = rest.substr(0, blank);
  rest.erase(0, blank + 1);
  return true;
}

}  // namespace

const char* VoipApiCommandName(uint32_t code) {
  // The code is unsigned, so this one comparison keeps the index inside the table.
  return code < kCommandNames.size() ? kCommandNames[code] : "UNKNOWN";
}

const char* VoipApiPropertyName(uint32_t code) {
  return code < kPropertyNames.size() ? kPropertyNames[code] : "UNKNOWN";
}

// Has a text for each code from 4 to 22 and gives a string in every case, unlike
// GrammarErrorAnswer, whose result has to be tested for nullptr.
const char* EmptySearchAnswer(uint32_t code) {
  switch (code) {
    case kCmdSearchUsers: return "USERS NO USERS";
    case kCmdSearchFriends: return "USERS NO FRIENDS";
    case kCmdSearchFriendsAll: return "USERS NO FRIENDS ALL";
    case kCmdSearchFriendsOnline: return "USERS NO FRIENDS ONLINE";
    case kCmdSearchFriendsOffline: return "USERS NO FRIENDS OFFLINE";
    case kCmdSearchFriendsPstn: return "USERS NO FRIENDS PSTN";
    case kCmdSearchFriendsDefault: return "USERS NO FRIENDS DEFAULT";
    case kCmdSearchCalls: return "CALLS NO CALLS";
    case kCmdSearchMissedCalls: return "CALLS NO MISSED CALLS";
    case kCmdSearchActiveCalls: return "CALLS NO ACTIVECALLS";
    case kCmdSearchMessages: return "MESSAGES NO MESSAGES";
    case kCmdSearchMissedMessages: return "MESSAGES NO MISSED MESSAGES";
    case kCmdSearchChats: return "CHATS NO CHATS";
    case kCmdSearchActiveChats: return "CHATS NO ACTIVE CHATS";
    case kCmdSearchMissedChats: return "CHATS NO MISSED CHATS";
    case kCmdSearchRecentChats: return "CHATS NO RECENT CHATS";
    case kCmdSearchBookmarkedChats: return "CHATS NO BOOKMARKED CHATS";
    case kCmdSearchChatMessages: return "CHATMESSAGES NO CHATMESSAGES";
    case kCmdSearchMissedChatMessages: return "CHATMESSAGES NO MISSED CHATMESSAGES";
    default: return "UNKNOWN";
  }
}

const char* GrammarErrorAnswer(uint32_t code) {
  switch (code) {
    case kCmdUnknown: return "ERROR 2 Unknown command";
    case kCmdSearchUnknown: return "ERROR 3 Search: Unknown WHAT";
    case kCmdGetUnknown: return "ERROR 7 GET: Unknown WHAT";
    case kCmdSetUnknown: return "ERROR 8 SET: Unknown WHAT";
    case kCmdOpenUnknown: return "ERROR 69 Open: Invalid WHAT";
    default: return nullptr;
  }
}

// A mismatch leaves the text alone, so callers can try one keyword after another on it. The
// character after the word is dropped unchecked: USERSTATUS tried against USER matches and leaves
// TATUS, which is why callers try longer words first.
bool ConsumeKeyword(std::string& text, std::string_view keyword) {
  if (text.size() < keyword.size() || !Platform::EqualsNoCase(std::string_view(text).substr(0, keyword.size()), keyword)) {
    return false;
  }
  // The keyword and the character after it, normally the blank.
  text.erase(0, std::min(text.size(), keyword.size() + 1));
  return true;
}

uint32_t ParseProperty(std::string& rest, std::string& id) {
  // The id comes off before any word is tried, so an unknown word gives kPropNone with both id and
  // rest already changed.
  if (!SplitId(rest, id)) return kPropNone;
  // CONF_PARTICIPANTSCOUNT before CONF_PARTICIPANT, which it begins with.
  if (ConsumeKeyword(rest, kPropertyNames[kConfParticipantsCount])) return kConfParticipantsCount;
  // "bob FULLNAME" leaves FULLNAME here, fails on HANDLE and returns 1 with an empty rest.
  for (uint32_t code = 0; code <= kLastPropertyWord; ++code) {
    if (code == kConfParticipantsCount) continue;
    if (ConsumeKeyword(rest, kPropertyNames[code])) return code;
  }
  return kPropNone;
}

uint32_t ParseCallSetting(std::string& rest, std::string& id) {
  if (!SplitId(rest, id)) return kPropNone;
  // These names contain their blank, so two words match as one: "12 STATUS ONHOLD" gives id 12 and
  // code 47, while "12 STATUS" alone gives kPropNone.
  for (uint32_t code = kPropStatusOnHold; code <= kPropJoinConference; ++code) {
    if (ConsumeKeyword(rest, kPropertyNames[code])) return code;
  }
  return kPropNone;
}

uint32_t LeadingNumber(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    // "12abc" gives 12; a leading blank or sign ends the loop at once and gives 0.
    if (c < '0' || c > '9') break;
    // The 64-bit sum is held at 4294967295 after each digit, so a long number sticks there instead
    // of wrapping: 5000000000 gives 4294967295.
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), std::numeric_limits<uint32_t>::max());
  }
  return static_cast<uint32_t>(value);
}

int32_t LeadingInteger(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  // The index moves past either sign, but only a minus sets the flag.
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // The cap is one above the largest int32_t because -2147483648 needs that magnitude; a
    // positive value is cut to 2147483647 at the end.
    value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t{std::numeric_limits<int32_t>::max()} + 1);
  }
  if (negative) return static_cast<int32_t>(-value);
  return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

}  // namespace Zorv::Control
