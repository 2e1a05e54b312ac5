// For tests: the main window's part of the contact commands, recorded as
// one line per request ("dial 2 +4711111", "box <text>", "edit" ...).
#pragma once

#include <string>
#include <vector>

#include "engine/contacts/ContactRecord.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/contacts/model/ContactCommands.h"

namespace Zorv::Contacts::Test {

// Plays the main window for the commands: requests that reach another window append one line to
// `log` in call order, and questions get scripted answers. A test sets `answer` and `typedKey`
// first, runs a command, then compares the lines. ListSeparator, CountryKey, HasChatHistory,
// IsForceChat and AskVcardRecipient return fixed values and leave no line, and MessageBox drops
// its style, so none of these can be checked from the log.
class CRecordingCommandsHost final : public IContactCommandsHost {
 public:
  bool Dial(uint32_t kind, const std::string& target, bool direct) override {
    log.push_back("dial " + std::to_string(kind) + " " + target + (direct ? " direct" : ""));
    return true;
  }
  int MessageBox(const std::string& text, uint32_t) override {
    log.push_back("box " + text);
    return answer;
  }
  void OpenChat(const std::string& userName) override { log.push_back("chat " + userName); }
  void ShowSmsRecipients(const std::string& numbers, const std::string& names, uint32_t kind) override {
    log.push_back("sms " + numbers + " to " + names + " " + std::to_string(kind));
  }
  // The last number is taken, so the result differs from a plain "first number" whenever two or
  // more are offered: of +4723333 and +4724444 it returns +4724444. An empty list counts as a
  // cancel.
  bool ChooseNumber(const std::vector<std::string>& numbers, const std::string&, std::string& chosen) override {
    log.push_back("choose of " + std::to_string(numbers.size()));
    if (numbers.empty()) return false;
    chosen = numbers.back();
    return true;
  }
  void ShowProfile(const CContactRecord& contact) override { log.push_back("profile " + contact.userName); }
  void ShowModifyContact(const CContactRecord& contact) override { log.push_back("modify " + contact.userName); }
  void ShowAddContact(const std::string&, const std::string&, uint64_t groups) override {
    log.push_back("add contact in " + std::to_string(groups));
  }
  void ShowChatHistory(const std::string& userName) override { log.push_back("history " + userName); }
  void ShowSendContacts(const std::string& recipient) override { log.push_back("send contacts " + recipient); }
  void OpenWebPage(const std::string& url) override { log.push_back("open " + url); }
  // The key passed in is logged before `typedKey` replaces it, so the line shows what the dialog
  // would have started with. An empty `typedKey` is handed back as an empty key with OK.
  bool AskSpeedDialKey(const std::string& name, const std::string& displayName, uint32_t, std::string& key) override {
    log.push_back("speed dial " + name + " (" + displayName + ") was '" + key + "'");
    key = typedKey;
    return true;
  }
  bool AskVcardRecipient(std::string& number) override {
    number = "+4755555";
    return true;
  }
  // Empty card fields keep their separating spaces: a card with no main number logs two spaces
  // between name and page.
  void SendVcard(const std::string& number, const IESmsVcardV1& card) override {
    log.push_back("vcard to " + number + ": " + card.Name + " " + card.Tel_Main + " " + card.Url);
  }
  void BeginEdit() override { log.push_back("edit"); }
  std::string ListSeparator() override { return ";"; }
  int32_t CountryKey() override { return 528; }
  bool HasChatHistory(const std::string&) override { return true; }
  bool IsForceChat() override { return false; }

  int answer = 6;  // Yes
  std::string typedKey;
  std::vector<std::string> log;
};

}  // namespace Zorv::Contacts::Test
