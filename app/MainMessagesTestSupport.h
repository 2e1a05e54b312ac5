// For tests of the main window's messages (MainMessages.h): the window's
// side, recording what it is asked on the log the fake views write to, with
// display pictures in a folder of the test's.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/MainControllerTestSupport.h"
#include "app/MainMessages.h"

namespace Zorv::App::Testing {

// Whatever a test needs to see in order goes on the shared log as one short line, while plain
// queries leave no line, so an expected list holds just the actions and questions. Most answers
// come from the public fields, which a test sets before it calls the messages object.
class CRecordingMessagesHost final : public IMainMessagesHost {
 public:
  explicit CRecordingMessagesHost(ViewLog& log) : log_(log) {}
  // The name passed in is the current picture and is logged before it is replaced. The hook runs
  // before the choice is read, as a message arriving inside the modal dialog would. On a cancel
  // the name stays untouched.
  bool RunDisplayPictureDialog(std::string& name) override {
    log_.push_back("picture dialog " + name);
    if (duringDialog) duringDialog();
    if (!chosenPicture) return false;
    name = *chosenPicture;
    return true;
  }
  bool IsLoggedOn() override { return loggedOn; }
  std::string GetMyDisplayPicture() override { return myPicture; }
  // The overload with an error code reports a missing file as false instead of throwing. The size
  // is then no real size, so the caller must look at the result first.
  bool DisplayPictureFileSize(const std::string& name, uint64_t& size) override {
    std::error_code error;
    size = std::filesystem::file_size(folder / (name + ".png"), error);
    return !error;
  }
  void StoreMyDisplayPicture(const std::string& name) override {
    myPicture = name;
    log_.push_back("picture stored " + name);
  }
  // The sum is just the length of the name, so a test can foretell it: "face" is announced as 4.
  bool DisplayPictureChecksum(const std::string& name, uint32_t& sum) override {
    sum = static_cast<uint32_t>(name.size());
    return true;
  }
  void AnnounceDisplayPicture(uint32_t sum) override { log_.push_back("picture announced " + std::to_string(sum)); }
  void RefreshHistoryAndCallNames() override { log_.push_back("refresh names"); }
  void FinishContactsFileJob(int mode) override { log_.push_back("finish job " + std::to_string(mode)); }
  void OfferRestoredContacts(const std::vector<CContactRecord>& contacts) override {
    log_.push_back("restored " + std::to_string(contacts.size()));
  }
  bool IsMailImportVisible() override { return mailImportVisible; }
  void ShowMailImportStep(int step) override { log_.push_back("import step " + std::to_string(step)); }
  void ShowMailImport() override { log_.push_back("import shown"); }
  void OfferMailContacts(const std::vector<CContactRecord>& contacts, const std::string& first,
                         const std::string& second) override {
    log_.push_back("import offer " + std::to_string(contacts.size()) + " " + first + "/" + second);
  }
  void MailModuleTexts(std::string& first, std::string& second) override {
    first = "Mail client busy";
    second = "Mail";
  }
  std::string ListSeparator() override { return ";"; }
  bool CustomCallerIdAllowed() override { return customCallerId; }
  bool FindContactByNumber(const std::string& number, std::string& name) override {
    const auto found = contacts.find(number);
    if (found == contacts.end()) return false;
    name = found->second;
    return true;
  }
  // The attempt is logged whether or not it succeeds. The brackets keep an empty name or
  // originator visible as [], and only numbers listed in sendWorks report success.
  bool SendSmsItem(const SSmsSend& sms) override {
    log_.push_back("sms " + sms.number + " [" + sms.name + "] " + (sms.toContact ? "contact " : "") + "from [" +
                   sms.originator + "] " + sms.text);
    return sendWorks.count(sms.number) != 0;
  }
  int ActiveCallCount() override { return activeCalls; }
  // The hook runs before allowSuspend is read, so it can still change the answer.
  bool AskSuspend() override {
    log_.push_back("ask suspend");
    if (duringQuestion) duringQuestion();
    return allowSuspend;
  }
  void Logoff(uint32_t reason, const std::string& text) override {
    log_.push_back("logoff " + std::to_string(reason) + " " + text);
  }
  // Shares the flag of IsLoggedOn, so a state of connecting without being logged on cannot be set
  // up here.
  bool IsConnectingOrLoggedOn() override { return loggedOn; }
  void SignIn() override { log_.push_back("sign in"); }
  void SetSmsLimited(bool limited) override { log_.push_back(limited ? "sms limited" : "sms unlimited"); }
  void ExitApplication(uint32_t reason, const std::string& text) override {
    log_.push_back("exit " + std::to_string(reason) + " " + text);
  }

  std::filesystem::path folder;
  // No value means that the user cancels the dialog.
  std::optional<std::string> chosenPicture;
  std::function<void()> duringDialog;
  std::function<void()> duringQuestion;
  std::string myPicture = "old";
  bool loggedOn = true;
  bool mailImportVisible = false;
  bool customCallerId = true;
  std::map<std::string, std::string> contacts;
  std::set<std::string> sendWorks;
  int activeCalls = 0;
  bool allowSuspend = false;

 private:
  // Held by reference: the log must outlive this host.
  ViewLog& log_;
};

}  // namespace Zorv::App::Testing
