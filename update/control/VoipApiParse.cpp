// CVoipAPI::ParseCommand: one command text to its code and arguments. The
// parser never fails: a text that no word matches has a code of its own,
// which the command handlers answer with the grammar's error.
#include <mutex>

#include "update/control/ControlText.h"
#include "update/control/VoipApi.h"

namespace Zorv::Control {

namespace {

// A group of words that each give a code with the rest as argument.
struct SWord {
  const char* word;
  uint32_t code;
};

// The first match wins, so list order is priority: where one word begins another, the longer must
// stand first. On a match the text after the keyword is copied to command.first and rest stays
// shortened; without one, both are unchanged and the caller can try its next group.
bool MatchRest(std::string& rest, std::initializer_list<SWord> words, CVoipAPI::SCommand& command) {
  for (const SWord& word : words) {
    if (ConsumeKeyword(rest, word.word)) {
      command.code = word.code;
      command.first = rest;
      return true;
    }
  }
  return false;
}

// Used for audio device names, where a blank left at the end of the command would become part of
// the name.
void TrimTrailingBlanks(std::string& text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
}

}  // namespace

// Works on a copy and picks the branch by the first word. There is no going back once a word has
// matched: "SETUP" is taken as SET, loses its U as the separator, and ends as kCmdSetUnknown with
// only P left to look at. SEARCH also changes the friends-search state and SET may store call
// devices, so parsing a text twice can give a different result from parsing it once.
CVoipAPI::SCommand CVoipAPI::ParseCommand(const std::string& text) {
  SCommand command;
  std::string rest = text;
  if (ConsumeKeyword(rest, "PING")) {
    command.code = kCmdPing;
  } else if (ConsumeKeyword(rest, "VERSION")) {
    command.code = kCmdVersion;
  } else if (ConsumeKeyword(rest, "SEARCH")) {
    ParseSearch(rest, command);
  } else if (ConsumeKeyword(rest, "GET")) {
    ParseGet(rest, command);
  } else if (ConsumeKeyword(rest, "SET")) {
    ParseSet(rest, command);
  } else if (MatchRest(rest, {{"SEND SMS_MESSAGE", kCmdSendSmsMessage}, {"send_sms_message", kCmdSendSmsMessage},
                              {"DIRECTCALL", kCmdDirectCall}, {"NAME", kCmdName}},
                       command)) {
  } else if (ConsumeKeyword(rest, "PROTOCOL")) {
    // "PROTOCOL 5" gives kCmdProtocol with 5 in first. The match is by prefix, so 999991 counts as
    // 99999 too, and its last digit is dropped as the separator.
    command.code = ConsumeKeyword(rest, "99999") ? kCmdProtocol99999 : kCmdProtocol;
    command.first = rest;
  } else if (MatchRest(rest, {{"CALL", kCmdCall}, {"FOCUS", kCmdFocus}, {"MINIMIZE", kCmdMinimize}}, command)) {
  } else if (ConsumeKeyword(rest, "OPEN")) {
    if (!MatchRest(rest,
                   {{"START", kCmdOpenStart}, {"CONTACTS", kCmdOpenContacts}, {"DIALPAD", kCmdOpenDialpad},
                    {"DIRECTCALL", kCmdOpenDirectCall}, {"SMS", kCmdOpenSms}, {"CALLHISTORY", kCmdOpenCallHistory},
                    {"ACTIVE", kCmdOpenActive}},
                   command)) {
      // Unlike the unknown codes of SEARCH, GET and SET, this one keeps the unmatched text in
      // first.
      command.code = kCmdOpenUnknown;
      command.first = rest;
    }
  } else if (MatchRest(rest, {{"HOOK ON", kCmdBtnPressedNo}, {"HOOK OFF", kCmdBtnPressedYes}}, command)) {
  } else if (ConsumeKeyword(rest, "BTN_PRESSED")) {
    ParseButton(rest, command, true);
  } else if (ConsumeKeyword(rest, "BTN_RELEASED")) {
    ParseButton(rest, command, false);
  }
  // When no branch matched, the command still holds the values SCommand starts with.
  return command;
}

void CVoipAPI::ParseSearch(std::string& rest, SCommand& command) {
  if (ConsumeKeyword(rest, "USERS")) {
    command.code = kCmdSearchUsers;
    command.first = rest;
    return;
  }
  if (ConsumeKeyword(rest, "FRIENDS")) {
    // Stays in force when no filter word follows, and also when an unknown one does; that text is
    // then dropped.
    uint32_t filter = kCmdSearchFriends;
    if (ConsumeKeyword(rest, "ALL")) {
      filter = kCmdSearchFriendsAll;
    } else if (ConsumeKeyword(rest, "ONLINE")) {
      filter = kCmdSearchFriendsOnline;
    } else if (ConsumeKeyword(rest, "OFFLINE")) {
      filter = kCmdSearchFriendsOffline;
    } else if (ConsumeKeyword(rest, "PSTN")) {
      filter = kCmdSearchFriendsPstn;
    }
    // The same search again while its window is open repeats the stored
    // answer; the window is never extended.
    if (filter == friendsFilter_ && friendsSearchOpen_) {
      command.code = kCmdSearchFriendsDefault;
      return;
    }
    // Another filter inside an open window gets its own code and replaces the remembered one. ALL,
    // then ONLINE, then ALL again therefore gives 6, 7 and 6, not the default code 10, while the
    // window still runs from the first search.
    friendsFilter_ = filter;
    if (!friendsSearchOpen_) OpenFriendsSearchWindow();
    command.code = filter;
    return;
  }
  if (MatchRest(rest, {{"CALLS", kCmdSearchCalls}}, command)) return;
  // These words take no argument, so text after them is ignored and first is not set, unlike CALLS
  // and MESSAGES.
  static constexpr SWord kWithoutArgument[] = {
      {"MISSEDCALLS", kCmdSearchMissedCalls}, {"ACTIVECALLS", kCmdSearchActiveCalls}};
  for (const SWord& word : kWithoutArgument) {
    if (ConsumeKeyword(rest, word.word)) {
      command.code = word.code;
      return;
    }
  }
  if (MatchRest(rest, {{"MESSAGES", kCmdSearchMessages}}, command)) return;
  static constexpr SWord kChats[] = {{"MISSEDMESSAGES", kCmdSearchMissedMessages},
                                     {"CHATS", kCmdSearchChats},
                                     {"ACTIVECHATS", kCmdSearchActiveChats},
                                     {"MISSEDCHATS", kCmdSearchMissedChats},
                                     {"RECENTCHATS", kCmdSearchRecentChats},
                                     {"BOOKMARKEDCHATS", kCmdSearchBookmarkedChats}};
  for (const SWord& word : kChats) {
    if (ConsumeKeyword(rest, word.word)) {
      command.code = word.code;
      return;
    }
  }
  if (MatchRest(rest, {{"CHATMESSAGES", kCmdSearchChatMessages}}, command)) return;
  if (ConsumeKeyword(rest, "MISSEDCHATMESSAGES")) {
    command.code = kCmdSearchMissedChatMessages;
    return;
  }
  command.code = kCmdSearchUnknown;
}

void CVoipAPI::ParseGet(std::string& rest, SCommand& command) {
  // Letters of U+00C0 to U+00FF that a peer encoded twice, in every GET
  // argument.
  RepairDoubleEncoding(rest);
  // Has to come before USER in kProperties, which would match the start of this word.
  if (ConsumeKeyword(rest, "USERSTATUS")) {
    command.code = kCmdGetUserStatus;
    return;
  }
  // The CALL_HISTORY words with a suffix stand before the plain one, and the whole group before
  // CALL in kProperties. Otherwise "CALL_HISTORY 3" would be read as CALL with "HISTORY 3" left
  // over.
  if (MatchRest(rest,
                {{"CONNSTATUS", kCmdGetConnStatus},
                 {"CALL_HISTORY_OTHERPARTY", kCmdGetCallHistoryOtherParty},
                 {"CALL_HISTORY_CALLTYPE", kCmdGetCallHistoryCallType},
                 {"CALL_HISTORY_DURATION", kCmdGetCallHistoryDuration},
                 {"CALL_HISTORY_ENDCAUSESTRING", kCmdGetCallHistoryEndCauseString},
                 {"CALL_HISTORY_STARTTIME", kCmdGetCallHistoryStartTime},
                 {"CALL_HISTORY", kCmdGetCallHistory},
                 {"SMS_HISTORY", kCmdGetSmsHistory},
                 {"CLICK2CALL_HISTORY", kCmdGetClick2CallHistory},
                 {"QUEUEDMESSAGES_HISTORY", kCmdGetQueuedMessagesHistory}},
                command)) {
    return;
  }
  if (ConsumeKeyword(rest, "CURRENTUSERHANDLE")) {
    command.code = kCmdGetCurrentUserHandle;
    return;
  }
  if (ConsumeKeyword(rest, "MUTE")) {
    command.code = kCmdGetMute;
    return;
  }
  // The _SP words go first: AUDIO_IN would match AUDIO_IN_SP, swallow the underscore and take "SP"
  // as the start of the device name.
  if (MatchRest(rest,
                {{"AUDIO_IN_SP", kCmdGetAudioInSp},
                 {"AUDIO_IN", kCmdGetAudioIn},
                 {"AUDIO_OUT_SP", kCmdGetAudioOutSp},
                 {"AUDIO_OUT", kCmdGetAudioOut}},
                command)) {
    return;
  }
  // These take an id and a property instead of one argument. CHATMESSAGE stands before CHAT, which
  // it begins with.
  static constexpr SWord kProperties[] = {{"USER", kCmdGetUser},
                                          {"CALL", kCmdGetCall},
                                          {"MESSAGE", kCmdGetMessage},
                                          {"CHATMESSAGE", kCmdGetChatMessage},
                                          {"CHAT", kCmdGetChat}};
  for (const SWord& word : kProperties) {
    if (ConsumeKeyword(rest, word.word)) {
      command.code = word.code;
      // "GET CALL 12 STATUS" gives first 12 and number 25. Without a blank after the id, number is
      // kPropNone and first is not set; with an unknown property, number is kPropNone but first
      // holds the id.
      command.number = ParseProperty(rest, command.first);
      return;
    }
  }
  if (MatchRest(rest,
                {{"PRIVILEDGE", kCmdGetPriviledge},
                 {"PROFILE", kCmdGetProfile},
                 {"DIALTEXT", kCmdGetDialText},
                 {"ACTIVETAB", kCmdGetActiveTab}},
                command)) {
    return;
  }
  if (ConsumeKeyword(rest, "DIRECTCALL")) {
    command.code = kCmdGetDirectCall;
    command.number = ParseProperty(rest, command.first);
    return;
  }
  if (MatchRest(rest, {{"SMS_ORIGINATOR", kCmdGetSmsOriginator}}, command)) return;
  command.code = kCmdGetUnknown;
}

void CVoipAPI::ParseSet(std::string& rest, SCommand& command) {
  if (MatchRest(rest,
                {{"AUDIO_IN_SP", kCmdSetAudioInSp},
                 {"AUDIO_IN", kCmdSetAudioIn},
                 {"AUDIO_OUT_SP", kCmdSetAudioOutSp},
                 {"AUDIO_OUT", kCmdSetAudioOut}},
                command)) {
    // Trimmed before the copies below, so the stored device and the command's argument agree.
    TrimTrailingBlanks(command.first);
    // The devices for calls placed through the interface.
    if (command.code == kCmdSetAudioIn) callInput_ = command.first;
    // The _SP commands leave callInput_ and callOutput_ alone. An empty name is stored like any
    // other and replaces the earlier device.
    if (command.code == kCmdSetAudioOut) callOutput_ = command.first;
    return;
  }
  if (MatchRest(rest, {{"USERSTATUS", kCmdSetUserStatus}}, command)) return;
  if (ConsumeKeyword(rest, "CALL")) {
    // Set before the split, so a text without a blank, which ParseCallSetting leaves alone, still
    // reaches the handler whole.
    command.first = rest;
    // Finds the word anywhere in the text, but only in all capitals or all small letters. In "12
    // DTMF 5" it is at 3, so second becomes 12, rest becomes "DTMF 5" and first ends as 5. At
    // position 0 there is no id, and subtracting 1 would wrap to a huge length and take the whole
    // text as the id.
    size_t dtmf = command.first.find("DTMF");
    if (dtmf == std::string::npos) dtmf = command.first.find("dtmf");
    if (dtmf != std::string::npos) {
      // The call id: what stands before the word, less its blank.
      command.second = command.first.substr(0, dtmf == 0 ? 0 : dtmf - 1);
      rest = command.first.substr(dtmf);
    }
    if (ConsumeKeyword(rest, "DTMF")) {
      command.code = kCmdSetCallDtmf;
      command.first = rest;
      return;
    }
    command.code = kCmdSetCall;
    // "SET CALL 12 STATUS ONHOLD" comes here with "12 STATUS ONHOLD" and leaves first as 12 and
    // number as 47.
    command.number = ParseCallSetting(rest, command.first);
    return;
  }
  // DIRECTCALL_TO and DIRECTCALL_FROM stand before DIRECTCALL, which would otherwise match them
  // and pass on "TO" or "FROM" as part of the argument.
  if (MatchRest(rest,
                {{"DIALTEXT", kCmdSetDialText},
                 {"SMS_MESSAGE", kCmdSetSmsMessage},
                 {"SMS_ORIGINATOR", kCmdSetSmsOriginator},
                 {"DIRECTCALL_TO", kCmdSetDirectCallTo},
                 {"DIRECTCALL_FROM", kCmdSetDirectCallFrom},
                 {"DIRECTCALL", kCmdSetDirectCall}},
                command)) {
    return;
  }
  command.code = kCmdSetUnknown;
}

void CVoipAPI::ParseButton(std::string& rest, SCommand& command, bool pressed) {
  // The HOOK words are known only for a press, where OFF equals YES and ON equals NO;
  // "BTN_RELEASED HOOK ON" falls through to kCmdBtnReleased with "HOOK ON" as its key. A key whose
  // name begins with a listed word is taken as that word.
  const bool matched =
      pressed ? MatchRest(rest,
                          {{"UP", kCmdBtnPressedUp},
                           {"DOWN", kCmdBtnPressedDown},
                           {"LEFT", kCmdBtnPressedLeft},
                           {"RIGHT", kCmdBtnPressedRight},
                           {"YES", kCmdBtnPressedYes},
                           {"HOOK OFF", kCmdBtnPressedYes},
                           {"NO", kCmdBtnPressedNo},
                           {"HOOK ON", kCmdBtnPressedNo}},
                          command)
              : MatchRest(rest,
                          {{"UP", kCmdBtnReleasedUp},
                           {"DOWN", kCmdBtnReleasedDown},
                           {"LEFT", kCmdBtnReleasedLeft},
                           {"RIGHT", kCmdBtnReleasedRight},
                           {"YES", kCmdBtnReleasedYes},
                           {"NO", kCmdBtnReleasedNo}},
                          command);
  if (matched) return;
  if (ConsumeKeyword(rest, "DELETE")) {
    // Press and release share these codes, so the handler cannot tell them apart for DELETE.
    command.code = ConsumeKeyword(rest, "ALL") ? kCmdDeleteAll : kCmdDelete;
    command.first = rest;
    return;
  }
  // Any other key, the key as argument.
  command.code = pressed ? kCmdBtnPressed : kCmdBtnReleased;
  // "BTN_PRESSED 5" ends here as code 61 with 5 in first.
  command.first = rest;
}

// Sets the flag that makes ParseSearch answer a repeated filter with kCmdSearchFriendsDefault and
// starts the window's timer. ParseSearch calls it only while the flag is clear, so a running timer
// is not started again.
void CVoipAPI::OpenFriendsSearchWindow() {
  std::lock_guard lock(lock_);
  friendsSearchOpen_ = true;
  timers_.StartTimer(0, kFriendsSearchTimer, 0, 0, kFriendsSearchWindowMs, false);
}

}  // namespace Zorv::Control
