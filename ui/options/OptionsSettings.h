// The options sheet's settings model: every value the sheet's pages show,
// taken from where the program keeps it (the main window's preferences,
// the account's client settings, the application profile, the engine and
// the user's own profile record) and, after OK, given back in the order the
// main window applies them, with what needs more than storing: the hot keys
// registered again, the local port changed with a logoff and a logon, the
// link and autostart entries, the devices of running calls, the user's
// profile sent to the service.
//
//   COptionsSettings settings(userSettings, clientSettings, profile, host);
//   SOptionsValues values = settings.Load(userName);
//   ... the sheet edits `values` ...
//   if (sheet.DoModal() == kIdOk) settings.Apply(values, userName);
//
// No window code: the sheet and its pages (OptionsSheet.h) are thin windows
// over these values. GUI thread only (the main window's values); Load and
// Apply take the framework lock where they read or change engine state
// through the host.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/SettingsCalvanet.h"
#include "app/UserSettings.h"
#include "engine/contacts/ContactRecord.h"
#include "phone/numbers/NumberHistory.h"
#include "ui/options/OptionRules.h"

namespace Zorv::Options {

struct SOptionsValues {
  // General
  int32_t awayMinutes = 5;
  int32_t notAvailableMinutes = 20;
  // Privacy
  int32_t allowCalls = 0;  // 0 anyone, 1 contacts only
  int32_t allowChats = 0;
  bool keepChatHistory = false;
  // Notifications
  bool comesOnline = true, callMe = true, authorizesMe = true;
  bool showOnIncomingCall = true, showOnOutgoingCall = true, showOnError = true, hideOnConnection = false,
       onTopWhenConnected = false;
  // Sound devices: names as the lists show them (a missing device with the
  // "Not available" suffix, which Apply cuts off).
  std::string input, output, ring, inputSpeakerPhone, outputSpeakerPhone;
  bool pcSpeaker = false;
  bool autoVolumeControl = true;
  // Hot keys (registration bits: 1 Alt, 2 Ctrl, 4 Shift, 8 Windows)
  bool hotkeysEnabled = true;
  std::array<App::SHotkey, App::kHotkeyCount> hotkeys{App::SUserSettings{}.hotkeys};
  // Connection (the hidden ones go back as they came)
  uint32_t alternatives = 1, detection = 0, port = 0;
  int32_t speed = 0;  // 0 high speed, 1 dial-up
  bool usePort = false;
  int32_t ownPort = 3830;
  bool proxyAuthentication = false;
  std::string proxyUserName, proxyPassword;
  std::string manualGateway;
  // Advanced
  uint32_t startWithWindows = 1, checkForUpdates = 1, showChatTime = 1, chatPopup = 1, pauseWinamp = 0,
           chatStyle = 0, autoPhonebook = 1;
  bool calltoAssociation = true;
  bool showMostUsed = true;
  int32_t mostUsedCount = 10;
  // Call settings: the profile's forwarding and area code, the own number
  // for Phone-to-Phone calls, call waiting.
  std::string areaCode;
  int32_t forwardingMode = 0;  // 0 never, 1 always, 2 offline, 3 offline, away or not available
  bool forwardingFlag = true;
  std::string forwardingNumber;
  std::string ownNumber;
  int32_t allowMultiCalls = 0;
  // Voicemail (a page without a row: its values go back as they came)
  bool voiceMailEnabled = false;
  int32_t voiceMailDelay = 25;
  bool notifyBySms = false;
  std::string notifyNumbers;
  bool remotePlayback = false;
  std::string remotePlaybackNumbers;
  bool useCustomWelcomeMessage = false;
};

// What applying the options reaches beyond the stored values (the main
// window).
class IOptionsHost {
 public:
  virtual bool IsLoggedOn() = 0;
  // The user's own profile record as the service sent it last.
  virtual CContactRecord OwnProfile() = 0;
  virtual bool ManualVtpGatewayEntryAllowed() = 0;
  virtual std::string GetManualVtpGateway() = 0;
  virtual void SetManualVtpGateway(const std::string& address) = 0;
  virtual bool IsCalltoProtocolRegistered() = 0;
  // True when all of it succeeded.
  virtual bool RegisterCalltoProtocol(bool registerIt) = 0;
  virtual bool GetKeepChatHistory() = 0;
  virtual void SetKeepChatHistory(bool keep) = 0;
  // The window stops being topmost (not moved, sized or activated).
  virtual void LeaveTopmost() = 0;
  virtual void RegisterHotKeys() = 0;
  virtual void SetConnectionSpeed(int32_t speed) = 0;
  // -1: no preference.
  virtual void SetLocalListeningPort(int port) = 0;
  virtual void Logoff(uint32_t reason, const std::string& text) = 0;
  // Logs on again (the SMS pane back to single messages first).
  virtual void Logon() = 0;
  virtual void SetAutostart(bool on) = 0;
  virtual void SetAutoPhonebook(bool on) = 0;
  // The contact list's most-used part, refreshed soon.
  virtual void ShowMostUsed(bool show, int32_t count) = 0;
  // The control interface hears of them; every call takes them.
  virtual void SetCallDevices(const std::string& input, const std::string& output) = 0;
  // The direct-call pane in or out of click-to-call mode (it reads the own
  // number again).
  virtual void SetClick2CallMode(bool on) = 0;
  virtual bool ChangeProfile(CContactRecord& profile) = 0;
  virtual void UpdateCaption() = 0;
  // The main window's preferences to the profile.
  virtual void SaveSettings() = 0;

  // What the open pages ask.
  virtual SConnectionDetails ConnectionDetails() = 0;
  virtual std::vector<std::string> InputDeviceNames() = 0;
  virtual std::vector<std::string> OutputDeviceNames() = 0;
  // The user's data folder; empty when it cannot be had.
  virtual std::string UserFolder() = 0;
  // The profile editor over the options (they stay open).
  virtual void EditProfile() = 0;
  // The devices the main window uses now (the speakerphone's in
  // speakerphone mode).
  virtual std::string CurrentInputDevice() = 0;
  virtual std::string CurrentOutputDevice() = 0;
  // The user's own voicemail greeting: true when it was recorded; `path`
  // is where it is or goes (left empty when not logged on).
  virtual bool CustomWelcomeMessageFile(std::string& path) = 0;
  // `window` hears of connection-state changes with `message` (the new
  // state as its first parameter) while added.
  virtual void WatchConnection(bool add, uintptr_t window, uint32_t message) = 0;

 protected:
  ~IOptionsHost() = default;
};

class COptionsSettings {
 public:
  static constexpr uint32_t kPortChangeReason = 2;
  static constexpr const char* kPortChangeText = "Port settings changed in the options screen";

  COptionsSettings(App::SUserSettings& user, App::CSettingsCalvanet& client, IProfileValues& profile,
                   IOptionsHost& host)
      : user_(user), client_(client), profile_(profile), host_(host) {}

  SOptionsValues Load(const std::string& userName);
  // The call-settings page's values from a profile record (again when the
  // client logs on while the page is open).
  static void LoadFromProfile(const CContactRecord& profile, SOptionsValues& values);
  // The page that must be put right before the values can be taken back
  // (the Advanced page for a most-used count outside 1 to 10), else -1.
  static int InvalidPage(const SOptionsValues& values);
  // Takes every value back and applies it; the caller checked InvalidPage.
  void Apply(const SOptionsValues& values, const std::string& userName);

  // The page shown last ("LastOptionPage" in "Settings"), within the rows.
  int LastPage();
  void RememberPage(int page);
  // The own number for Phone-to-Phone calls, per user.
  std::string OwnNumber(const std::string& userName);

 private:
  bool PortChanges(const SOptionsValues& v) const;
  void SendProfile(const SOptionsValues& v);
  void ApplyConnection(const SOptionsValues& v);
  void ApplyAdvanced(const SOptionsValues& v);
  void ApplyCallSettings(const SOptionsValues& v, const std::string& userName);

  App::SUserSettings& user_;
  App::CSettingsCalvanet& client_;
  IProfileValues& profile_;
  IOptionsHost& host_;
};

}  // namespace Zorv::Options
