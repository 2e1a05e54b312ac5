// The program-wide preferences of the user that the main window keeps: audio
// devices, hot keys, window behaviour, idle thresholds, privacy,
// notifications, sound alerts, connection, chat and language. They live in
// the profile key (ProfileKeys.h), one section key per group ("AudioDevices",
// "Hotkeys", "View", "General", "Privacy", "Notifications", "SoundAlerts",
// "SoundDevices", "Connection", "Advanced", "Settings").
//
//   CUserSettings settings(host);
//   settings.LoadSettings();              // defaults for what is missing
//   settings.Values().awayMinutes = 10;   // the options sheet changes a value
//   settings.SaveSettings();
//
// A flag is true only when stored as exactly 1 and is written as 1 or 0; a
// number is kept as stored, except that a value no meaning fits (a key code
// above 255, a port above 65535, idle minutes whose milliseconds overflow)
// is traced and replaced by its default. Missing audio devices are chosen
// from the machine's devices, a headset first; the language choice of older
// versions ("LanguageType", "LanguageFile") is moved to "SelectedLanguageFile"
// and removed. Loading applies the connection speed, the autostart entry, the
// automatic phonebook, the link handler and the chat history's keep flag at
// once; saving ends by pointing the mixer at the active output device. The
// per-account settings are CSettingsCalvanet's, not these.
//
// Threads: LoadSettings and SaveSettings take the framework lock; the values
// are the main window's, read and changed on its thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::App {

// What loading and saving reach beyond the profile.
class IUserSettingsHost {
 public:
  virtual std::vector<std::string> InputDeviceNames() = 0;
  virtual std::vector<std::string> OutputDeviceNames() = 0;
  // The engine's connection speed (1 = dial-up), which the codec choice reads.
  virtual void SetConnectionSpeed(uint32_t speed) = 0;
  virtual void SetAutostart(bool on) = 0;
  virtual bool IsCalltoProtocolRegistered() = 0;
  virtual bool RegisterCalltoProtocol(bool on) = 0;
  virtual bool GetKeepChatHistory() = 0;
  virtual void SetKeepChatHistory(bool keep) = 0;
  virtual void ChangeMixer(const std::string& outputDevice) = 0;

 protected:
  ~IUserSettingsHost() = default;
};

struct SHotkey {
  bool enabled = false;
  uint32_t modifiers = 0;  // 1 Alt, 2 Control, 4 Shift
  uint32_t keyCode = 0;    // a virtual-key code; 0: none
};

// The five hot keys in this order, which is also their identifier.
enum EHotkey { kHotkeyClipboard, kHotkeyDial, kHotkeyHangup, kHotkeyAnswer, kHotkeyOffhook, kHotkeyCount };

struct SUserSettings {
  // AudioDevices
  std::string input, output, inputSpeakerPhone, outputSpeakerPhone, ring;
  bool showAudioWizard = true;
  // Hotkeys
  bool hotkeysEnabled = true;
  uint32_t enterWill = 0;
  std::array<SHotkey, kHotkeyCount> hotkeys{{{true, 0, 123}, {false, 6, 68}, {false, 6, 72}, {false, 6, 65},
                                              {false, 6, 79}}};
  // View
  bool showOnIncomingCall = true, showOnOutgoingCall = true, hideOnConnection = false, showOnError = true,
       onTopWhenConnected = false;
  // General: idle minutes before the status turns away and not available.
  uint32_t awayMinutes = 5, notAvailableMinutes = 20;
  bool allowMultiCalls = false;
  // Privacy (the chat history's keep flag lives in the chat-history store)
  uint32_t allowCalls = 0, allowChats = 0;
  // Notifications
  uint32_t authorizesMe = 1, callMe = 1, comesOnline = 1;
  // SoundAlerts
  uint32_t busy = 1, callResumed = 1, contactsOnline = 1, hangup = 1, iCallSomeone = 1, messageArrives = 1,
           onHold = 1, somebodyIsCalling = 1;
  // SoundDevices
  uint32_t autoVolumeControl = 1, pcSpeaker = 0;
  // Connection
  uint32_t alternatives = 1, usePortSetting = 0, useOwnerPort = 3830, detection = 0, port = 0, speed = 0;
  // Advanced ("ChatHistory" is written, never read)
  uint32_t chatPopup = 1, chatShowTime = 1, otherAssociate = 1, otherWinamp = 0, startupOnWindows = 1,
           startupUpdates = 1, chatStyle = 0, chatHistory = 0, autoPhonebook = 1;
  // Settings
  std::string selectedLanguageFile, customLanguageFile;
  uint32_t sortMethod = 1;
  // Not stored: whether the speaker-phone devices are the active ones.
  bool speakerPhone = false;
};

class CUserSettings {
 public:
  explicit CUserSettings(IUserSettingsHost& host) : host_(host) {}
  CUserSettings(const CUserSettings&) = delete;
  CUserSettings& operator=(const CUserSettings&) = delete;

  void LoadSettings();
  void SaveSettings();
  SUserSettings& Values() { return values_; }
  const SUserSettings& Values() const { return values_; }

 private:
  void ChooseDefaultDevices(bool inputMissing, bool inputSpMissing, bool outputMissing, bool outputSpMissing,
                            bool ringMissing);
  void MigrateLanguage();

  IUserSettingsHost& host_;
  SUserSettings values_;
};

}  // namespace Zorv::App
