// The words of the control interface's command language: the command codes
// and property codes, the tables that turn them back into words, and the
// pieces of the parser that keep no state (keywords, property words, call
// settings). The parser itself, which keeps the friends-search window and
// the devices for calls, is CVoipAPI::ParseCommand (VoipApi.h).
//
// Keywords match by prefix and without regard to case: a command word
// followed directly by more letters still matches, and a group tries its
// longer words before the shorter ones they begin with.
//
// No state; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Zorv::Control {

// Command codes (EVoipApiCommand); the parser never gives 25.
enum EVoipApiCommand : uint32_t {
  kCmdPing = 0,
  kCmdVersion = 1,
  kCmdName = 2,
  kCmdProtocol = 3,
  kCmdSearchUsers = 4,
  kCmdSearchFriends = 5,
  kCmdSearchFriendsAll = 6,
  kCmdSearchFriendsOnline = 7,
  kCmdSearchFriendsOffline = 8,
  kCmdSearchFriendsPstn = 9,
  kCmdSearchFriendsDefault = 10,
  kCmdSearchCalls = 11,
  kCmdSearchMissedCalls = 12,
  kCmdSearchActiveCalls = 13,
  kCmdSearchMessages = 14,
  kCmdSearchMissedMessages = 15,
  kCmdSearchChats = 16,
  kCmdSearchActiveChats = 17,
  kCmdSearchMissedChats = 18,
  kCmdSearchRecentChats = 19,
  kCmdSearchBookmarkedChats = 20,
  kCmdSearchChatMessages = 21,
  kCmdSearchMissedChatMessages = 22,
  kCmdGetConnStatus = 23,
  kCmdGetUserStatus = 24,
  kCmdGetUserStatusDefault = 25,
  kCmdGetCurrentUserHandle = 26,
  kCmdGetUser = 27,
  kCmdGetCall = 28,
  kCmdGetMessage = 29,
  kCmdGetChat = 30,
  kCmdGetChatMessage = 31,
  kCmdGetAudioOutSp = 32,
  kCmdGetAudioInSp = 33,
  kCmdGetAudioOut = 34,
  kCmdGetAudioIn = 35,
  kCmdGetMute = 36,
  kCmdGetPriviledge = 37,
  kCmdGetProfile = 38,
  kCmdGetDialText = 39,
  kCmdSetAudioOutSp = 40,
  kCmdSetAudioInSp = 41,
  kCmdSetAudioOut = 42,
  kCmdSetAudioIn = 43,
  kCmdSetCall = 44,
  kCmdSetDialText = 45,
  kCmdCall = 46,
  kCmdUnknown = 47,        // no command word matched
  kCmdSearchUnknown = 48,  // SEARCH with no word of its group
  kCmdGetUnknown = 49,
  kCmdSetUnknown = 50,
  kCmdOpenUnknown = 51,
  kCmdFocus = 52,
  kCmdMinimize = 53,
  kCmdOpenStart = 54,
  kCmdOpenContacts = 55,
  kCmdOpenDialpad = 56,
  kCmdOpenDirectCall = 57,
  kCmdOpenSms = 58,
  kCmdOpenCallHistory = 59,
  kCmdOpenActive = 60,
  kCmdBtnPressed = 61,
  kCmdBtnPressedUp = 62,
  kCmdBtnPressedDown = 63,
  kCmdBtnPressedLeft = 64,
  kCmdBtnPressedRight = 65,
  kCmdBtnReleased = 66,
  kCmdBtnReleasedUp = 67,
  kCmdBtnReleasedDown = 68,
  kCmdBtnReleasedLeft = 69,
  kCmdBtnReleasedRight = 70,
  kCmdProtocol99999 = 71,
  kCmdDelete = 72,
  kCmdDeleteAll = 73,
  kCmdBtnPressedYes = 74,  // also HOOK OFF
  kCmdBtnPressedNo = 75,   // also HOOK ON
  kCmdBtnReleasedYes = 76,
  kCmdBtnReleasedNo = 77,
  kCmdSetCallDtmf = 78,
  kCmdGetActiveTab = 79,
  kCmdSetUserStatus = 80,
  kCmdGetCallHistory = 81,
  kCmdGetSmsHistory = 82,
  kCmdGetClick2CallHistory = 83,
  kCmdGetQueuedMessagesHistory = 84,
  kCmdGetCallHistoryOtherParty = 85,
  kCmdGetCallHistoryCallType = 86,
  kCmdGetCallHistoryDuration = 87,
  kCmdGetCallHistoryEndCauseString = 88,
  kCmdGetCallHistoryStartTime = 89,
  kCmdSetSmsMessage = 90,
  kCmdGetSmsOriginator = 91,
  kCmdSetSmsOriginator = 92,
  kCmdSendSmsMessage = 93,
  kCmdDirectCall = 94,
  kCmdGetDirectCall = 95,
  kCmdSetDirectCall = 96,
  kCmdSetDirectCallTo = 97,
  kCmdSetDirectCallFrom = 98,
};

// Property codes (EVoipApiProperty): 0 to 46 the property words, 47 to 51
// the call settings, 52 none.
enum EVoipApiProperty : uint32_t {
  kPropHandle = 0,
  kPropFullName = 1,
  kPropBirthday = 2,
  kPropSex = 3,
  kPropLanguage = 4,
  kPropCountry = 5,
  kPropProvince = 6,
  kPropCity = 7,
  kPropPhoneHome = 8,
  kPropPhoneOffice = 9,
  kPropPhoneMobile = 10,
  kPropHomePage = 11,
  kPropAbout = 12,
  kPropHasCallEquipment = 13,
  kPropBuddyStatus = 14,
  kPropIsAuthorized = 15,
  kPropIsBlocked = 16,
  kPropDisplayName = 17,
  kPropOnlineStatus = 18,
  kPropLastOnlineTimestamp = 19,
  kPropPartnerHandle = 21,
  kPropPartnerDispName = 22,
  kPropType = 24,
  kPropStatus = 25,
  kPropStatusOnHold = 47,
  kPropStatusInProgress = 48,
  kPropStatusFinished = 49,
  kPropSeen = 50,
  kPropJoinConference = 51,
  kPropNone = 52,
};

// The words of a command code; "UNKNOWN" outside the table.
const char* VoipApiCommandName(uint32_t code);
// The words of a property code; "UNKNOWN" outside the table.
const char* VoipApiPropertyName(uint32_t code);
// The answer of a search that found nothing; "UNKNOWN" for other codes.
const char* EmptySearchAnswer(uint32_t code);
// The answer to a text the grammar does not recognise (codes 47 to 51);
// nullptr for other codes.
const char* GrammarErrorAnswer(uint32_t code);

// When `text` begins with `keyword` (without regard to case), takes the
// keyword and one more character (the blank after it) off `text` and
// answers true.
bool ConsumeKeyword(std::string& text, std::string_view keyword);
// The id before the first blank into `id` and the property word after it
// off `rest`; kPropNone (and `id` unchanged) when the rest has no blank
// after its first character, or no property word follows.
uint32_t ParseProperty(std::string& rest, std::string& id);
// As ParseProperty, for the call settings of SET CALL.
uint32_t ParseCallSetting(std::string& rest, std::string& id);

// The leading decimal digits of a text as a number (0 without any), as
// the commands read call ids and protocol versions.
uint32_t LeadingNumber(std::string_view text);
// A decimal number with an optional sign after leading blanks, as atoi
// reads one (0 without digits), held within 32 bits.
int32_t LeadingInteger(std::string_view text);

}  // namespace Zorv::Control
