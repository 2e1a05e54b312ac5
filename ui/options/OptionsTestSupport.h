// A main window's stand-in for the options' tests: it answers what the
// sheet and the settings model ask and logs what they make it do.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/options/OptionsSettings.h"

namespace Zorv::Options::Testing {

// Stands in for the main window in option tests, so that no real window, registry or connection is
// touched. Getters return public fields that a test sets beforehand, while most actions append one
// line of text to a shared log, which the test then searches by whole entry or by prefix. A few
// setters write back to the fields, so a later getter sees the change; the others leave only their
// log entry.
class CFakeOptionsHost final : public IOptionsHost {
 public:
  bool IsLoggedOn() override { return loggedOn; }
  CContactRecord OwnProfile() override { return profile; }
  bool ManualVtpGatewayEntryAllowed() override { return gatewayAllowed; }
  std::string GetManualVtpGateway() override { return gateway; }
  // Logged only: gateway keeps its value, so GetManualVtpGateway still returns what the test put
  // there.
  void SetManualVtpGateway(const std::string& address) override { Log("gateway " + address); }
  bool IsCalltoProtocolRegistered() override { return registered; }
  // The attempt is logged even when registrationWorks is false; in that case registered keeps its
  // old value and the caller gets false.
  bool RegisterCalltoProtocol(bool on) override {
    Log(on ? "register callto" : "remove callto");
    if (registrationWorks) registered = on;
    return registrationWorks;
  }
  bool GetKeepChatHistory() override { return keepHistory; }
  void SetKeepChatHistory(bool keep) override { keepHistory = keep; }
  void LeaveTopmost() override { Log("not topmost"); }
  void RegisterHotKeys() override { Log("hot keys"); }
  void SetConnectionSpeed(int32_t speed) override { Log("speed " + std::to_string(speed)); }
  void SetLocalListeningPort(int port) override { Log("port " + std::to_string(port)); }
  void Logoff(uint32_t reason, const std::string& text) override {
    Log("logoff " + std::to_string(reason) + " " + text);
  }
  void Logon() override { Log("logon"); }
  void SetAutostart(bool on) override { Log(on ? "autostart on" : "autostart off"); }
  void SetAutoPhonebook(bool on) override { Log(on ? "phonebook on" : "phonebook off"); }
  void ShowMostUsed(bool show, int32_t count) override {
    // std::to_string turns the bool into a digit, so showing five entries logs "most used 1 5".
    Log("most used " + std::to_string(show) + " " + std::to_string(count));
  }
  void SetCallDevices(const std::string& input, const std::string& output) override {
    Log("devices " + input + " / " + output);
  }
  void SetClick2CallMode(bool on) override { Log(on ? "click2call on" : "click2call off"); }
  bool ChangeProfile(CContactRecord& changed) override {
    Log("profile");
    // A copy is kept per call, in call order, so a test can compare successive profiles.
    sent.push_back(changed);
    return true;
  }
  void UpdateCaption() override {}
  SConnectionDetails ConnectionDetails() override { return details; }
  std::vector<std::string> InputDeviceNames() override { return inputs; }
  std::vector<std::string> OutputDeviceNames() override { return outputs; }
  std::string UserFolder() override { return userFolder; }
  void EditProfile() override { Log("edit profile"); }
  std::string CurrentInputDevice() override { return currentInput; }
  std::string CurrentOutputDevice() override { return currentOutput; }
  bool CustomWelcomeMessageFile(std::string& path) override {
    // The path is written even when the result is false, which happens for an empty path or a file
    // that does not exist.
    path = welcomeFile;
    return !path.empty() && std::filesystem::exists(path);
  }
  void WatchConnection(bool add, uintptr_t, uint32_t) override { Log(add ? "watch" : "unwatch"); }
  void SaveSettings() override {
    if (save) save();
  }

  bool Did(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
  bool DidStartWith(const std::string& prefix) const {
    for (const std::string& e : log) {
      // With start position 0, rfind matches only at the beginning of the entry: "speed" finds
      // "speed 42", but "42" does not. An empty prefix matches any entry, yet an empty log still
      // gives false.
      if (e.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  bool loggedOn = true;
  CContactRecord profile;
  bool gatewayAllowed = false;
  std::string gateway;
  bool registered = true;
  bool registrationWorks = true;
  bool keepHistory = false;
  std::vector<CContactRecord> sent;
  std::vector<std::string> log;
  std::function<void()> save;
  SConnectionDetails details;
  std::vector<std::string> inputs, outputs;
  std::string userFolder;
  std::string currentInput, currentOutput;
  std::string welcomeFile;  // empty: not logged on

 private:
  void Log(const std::string& entry) { log.push_back(entry); }
};

}  // namespace Zorv::Options::Testing
