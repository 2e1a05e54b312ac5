/*
 * Moves the user's settings between the profile's registry sections and one SUserSettings value in
 * memory. LoadSettings starts from the defaults, reads section by section, fills in missing audio
 * devices, takes over an old language choice, and passes some settings on to the host as it goes.
 * SaveSettings writes the values in memory over what the profile holds, so a load has to come
 * first or the defaults replace the user's choices. Names and kinds of value must agree between
 * the two methods. Both hold the framework lock throughout.
 */
#include "app/UserSettings.h"

#include <span>

#include "app/ProfileKeys.h"
#include "app/ShellFolders.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "platform/Text.h"

namespace Zorv::App {

namespace {

constexpr const char* kOwner = "CCalvanetDlg::LoadSettings";
constexpr int64_t kMaxKeyCode = 255;
// The largest value of four bits, so any combination of four modifier flags passes.
constexpr int64_t kMaxModifiers = 15;
constexpr int64_t kMaxPort = 65535;
// Idle minutes whose milliseconds still fit the idle timer's 32-bit count.
constexpr int64_t kMaxIdleMinutes = INT32_MAX / 60000;
constexpr const char* kNoLanguage = "english";

// Each row names the enabled flag, the modifiers and the key code, in that order, since both load
// and save use indexes 0, 1 and 2. The rows must follow the order of SUserSettings::hotkeys.
const char* const kHotkeyNames[kHotkeyCount][3] = {
    {"ClipKey", "ClipboardModifiers", "ClipboardVKCode"},
    {"DialKey", "DialModifiers", "DialVKCode"},
    {"HangupKey", "HangupModifiers", "HangupVKCode"},
    {"AnswerKey", "AnswerModifiers", "AnswerVKCode"},
    {"OffhookKey", "OffhookModifiers", "OffhookVKCode"},
};

// The sections that hold only numbers, each read with the settings' own
// default and written back under the same name.
struct SNumberSetting {
  const char* name;
  // A pointer to member lets one loop read and write different fields. It fits uint32_t members
  // only, so bool settings are handled one by one.
  uint32_t SUserSettings::*member;
};
struct SNumberSection {
  const char* name;
  // A view of one of the arrays below and no copy; those live as long as the program, so it stays
  // valid.
  std::span<const SNumberSetting> values;
};
constexpr SNumberSetting kNotificationNumbers[] = {
    {"AuthorizesMe", &SUserSettings::authorizesMe},
    {"CallMe", &SUserSettings::callMe},
    {"ComesOnline", &SUserSettings::comesOnline},
};
constexpr SNumberSetting kSoundAlertNumbers[] = {
    {"Busy", &SUserSettings::busy},
    {"CallResumed", &SUserSettings::callResumed},
    {"ContactsOnline", &SUserSettings::contactsOnline},
    {"Hangup", &SUserSettings::hangup},
    {"ICallSomeone", &SUserSettings::iCallSomeone},
    {"MessageArrives", &SUserSettings::messageArrives},
    {"OnHold", &SUserSettings::onHold},
    {"SomebodyIsCalling", &SUserSettings::somebodyIsCalling},
};
constexpr SNumberSetting kSoundDeviceNumbers[] = {
    {"AutoVolumeControl", &SUserSettings::autoVolumeControl},
    {"PcSpeaker", &SUserSettings::pcSpeaker},
};
// LoadSettings and SaveSettings both walk this table, so a number added to one of the arrays is
// loaded and saved without a change to either.
constexpr SNumberSection kNumberSections[] = {
    {"Notifications", kNotificationNumbers},
    {"SoundAlerts", kSoundAlertNumbers},
    {"SoundDevices", kSoundDeviceNumbers},
};

// One section of the profile, read.
class CSectionReader {
 public:
  explicit CSectionReader(const char* section) {
    key_.OpenReadOnlyEx(0, Platform::kRegCurrentUser, ProfileKeyPath() + "\\" + section);
  }
  bool Flag(const char* name, bool fallback) const {
    return ReadFlag(key_, name, kOwner, true).value_or(fallback);
  }
  // The value is read as signed and handed on with its bits unchanged, so a stored 0xFFFFFFFF
  // passes the default limits as -1 and comes out as 4294967295. The fallback is used when
  // ReadNumber gives no value.
  uint32_t Number(const char* name, uint32_t fallback, int64_t low = INT32_MIN, int64_t high = INT32_MAX) const {
    const std::optional<int32_t> value = ReadNumber(key_, name, kOwner, low, high);
    return value ? static_cast<uint32_t>(*value) : fallback;
  }
  // Kept optional so that a missing text can be told from a stored empty one; the choice of
  // default devices depends on that.
  std::optional<std::string> Text(const char* name) const { return ReadText(key_, name, kOwner); }

 private:
  Ng::CRegistryKey key_;
};

// One section of the profile, written (created when missing).
class CSectionWriter {
 public:
  // A section that cannot be opened is traced, and SaveSettings goes on to the next one without
  // reporting it.
  explicit CSectionWriter(const char* section) {
    if (!key_.Open(Platform::kRegCurrentUser, ProfileKeyPath() + "\\" + section, true)) {
      ZORV_TRACE("CCalvanetDlg::SaveSettings - the section %s cannot be opened", section);
    }
  }
  void Flag(const char* name, bool value) { key_.SetDWORD(name, value ? 1 : 0); }
  void Number(const char* name, uint32_t value) { key_.SetDWORD(name, value); }
  void Text(const char* name, const std::string& value) { key_.SetString(name, value); }

 private:
  Ng::CRegistryKey key_;
};

// Goes by the name alone, ignoring the case of ASCII letters: "USB Headset" counts, a headset
// whose name lacks the word does not.
bool HasHeadset(const std::string& name) {
  return Platform::ToLowerAscii(name).find("headset") != std::string::npos;
}

// The first name that is a headset, or the first that is none, depending on the flag. Empty when
// there is no such device, and the caller then falls back to FirstOf.
std::string FirstWith(const std::vector<std::string>& names, bool headset) {
  for (const std::string& name : names) {
    if (HasHeadset(name) == headset) return name;
  }
  return {};
}

std::string FirstOf(const std::vector<std::string>& names) { return names.empty() ? std::string() : names.front(); }

}  // namespace

void CUserSettings::LoadSettings() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::LoadSettings");
  // The speakerphone state is not part of the profile, so it is carried across the reset below;
  // otherwise each load would switch back to the default.
  const bool speakerPhone = values_.speakerPhone;
  // Starting from fresh defaults keeps values of an earlier load from surviving where nothing is
  // read over them.
  values_ = SUserSettings{};
  values_.speakerPhone = speakerPhone;
  // The same object as values_, so what ChooseDefaultDevices and MigrateLanguage change is seen
  // through v as well.
  SUserSettings& v = values_;

  const CSectionReader audio("AudioDevices");
  const std::optional<std::string> input = audio.Text("Input");
  const std::optional<std::string> output = audio.Text("Output");
  const std::optional<std::string> inputSp = audio.Text("InputSP");
  const std::optional<std::string> outputSp = audio.Text("OutputSP");
  const std::optional<std::string> ring = audio.Text("Ring");
  v.input = input.value_or("");
  v.output = output.value_or("");
  v.inputSpeakerPhone = inputSp.value_or("");
  v.outputSpeakerPhone = outputSp.value_or("");
  v.ring = ring.value_or("");
  // Comes after the texts are set, since it overwrites the missing ones. A device stored as an
  // empty text counts as present and stays empty. The five flags are all bools, so the compiler
  // does not notice if two change places.
  ChooseDefaultDevices(!input, !inputSp, !output, !outputSp, !ring);
  v.showAudioWizard = audio.Flag("ShowWizard", true);

  const CSectionReader hotkeys("Hotkeys");
  v.hotkeysEnabled = hotkeys.Flag("Enabled", true);
  v.enterWill = hotkeys.Number("EnterWill", 0);
  // A second, untouched set of defaults to take fallbacks from, as v is being overwritten
  // meanwhile.
  const SUserSettings defaults;
  for (int i = 0; i < kHotkeyCount; ++i) {
    SHotkey& key = v.hotkeys[i];
    key.enabled = hotkeys.Flag(kHotkeyNames[i][0], defaults.hotkeys[i].enabled);
    // The limits keep out numbers that cannot be a modifier combination or a key code of one byte.
    key.modifiers = hotkeys.Number(kHotkeyNames[i][1], defaults.hotkeys[i].modifiers, 0, kMaxModifiers);
    key.keyCode = hotkeys.Number(kHotkeyNames[i][2], defaults.hotkeys[i].keyCode, 0, kMaxKeyCode);
  }

  const CSectionReader view("View");
  v.showOnIncomingCall = view.Flag("ShowOnIncomingCall", true);
  v.showOnOutgoingCall = view.Flag("ShowOnOutgoingCall", true);
  v.hideOnConnection = view.Flag("HideOnConnection", false);
  v.showOnError = view.Flag("ShowOnError", true);
  v.onTopWhenConnected = view.Flag("OnTopWhenConnected", false);

  const CSectionReader general("General");
  // A stored 0 means "not set" and takes the default too.
  v.awayMinutes = general.Number("AwayMinutes", defaults.awayMinutes, 0, kMaxIdleMinutes);
  // 0 lies within the allowed range above, so it has to be replaced here; the save then stores the
  // default in its place.
  if (v.awayMinutes == 0) v.awayMinutes = defaults.awayMinutes;
  v.notAvailableMinutes = general.Number("NotAvailableMinutes", defaults.notAvailableMinutes, 0, kMaxIdleMinutes);
  if (v.notAvailableMinutes == 0) v.notAvailableMinutes = defaults.notAvailableMinutes;
  v.allowMultiCalls = general.Flag("AllowMultiCalls", false);

  const CSectionReader privacy("Privacy");
  v.allowCalls = privacy.Number("AllowCalls", 0);
  v.allowChats = privacy.Number("AllowChats", 0);
  // The host keeps this setting and values_ does not, so SaveSettings asks the host for it.
  host_.SetKeepChatHistory(privacy.Flag("KeepChatHistory", false));

  for (const SNumberSection& section : kNumberSections) {
    const CSectionReader numbers(section.name);
    // The same member pointer picks the field to set and its default, so the two cannot come from
    // different settings.
    for (const SNumberSetting& n : section.values) v.*n.member = numbers.Number(n.name, defaults.*n.member);
  }

  const CSectionReader connection("Connection");
  v.alternatives = connection.Number("Alternatives", 1);
  v.usePortSetting = connection.Number("UsePortSetting", 0);
  v.useOwnerPort = connection.Number("UseOwnerPort", defaults.useOwnerPort, 0, kMaxPort);
  v.detection = connection.Number("Detection", 0);
  v.port = connection.Number("Port", 0, 0, kMaxPort);
  v.speed = connection.Number("Speed", 0);
  // Passed on with each load, also when the speed is the fallback 0.
  host_.SetConnectionSpeed(v.speed);

  const CSectionReader advanced("Advanced");
  v.chatPopup = advanced.Number("ChatPopup", 1);
  v.chatShowTime = advanced.Number("ChatShowTime", 1);
  v.otherAssociate = advanced.Number("OtherAssociate", 1);
  // Registers only when the user wants the association and it is not there yet. If that fails the
  // setting becomes 0, so it shows the real state and the next save stores it that way.
  if (v.otherAssociate != 0 && !host_.IsCalltoProtocolRegistered()) {
    v.otherAssociate = host_.RegisterCalltoProtocol(true) ? 1 : 0;
  }
  v.otherWinamp = advanced.Number("OtherWinamp", 0);
  v.startupOnWindows = advanced.Number("StartupOnWindows", 1);
  // Called for both on and off, so a load also removes an autostart that the setting no longer
  // asks for.
  host_.SetAutostart(v.startupOnWindows != 0);
  v.startupUpdates = advanced.Number("StartupUpdates", 1);
  v.chatStyle = advanced.Number("ChatStyle", 0);
  v.autoPhonebook = advanced.Number("AutoPhonebook", 1);
  SetAutoPhonebook(v.autoPhonebook != 0);

  const CSectionReader settings("Settings");
  v.selectedLanguageFile = settings.Text("SelectedLanguageFile").value_or("");
  v.customLanguageFile = settings.Text("CustomLanguageFile").value_or("");
  // Must follow the reading of SelectedLanguageFile: an old language choice overrides it, and in
  // the other order the read would overwrite the migrated file.
  MigrateLanguage();
  v.sortMethod = settings.Number("SortMethod", 1);
}

void CUserSettings::ChooseDefaultDevices(bool inputMissing, bool inputSpMissing, bool outputMissing,
                                         bool outputSpMissing, bool ringMissing) {
  // With all five stored, the device lists are not asked for at all.
  if (!inputMissing && !inputSpMissing && !outputMissing && !outputSpMissing && !ringMissing) return;
  const std::vector<std::string> inputs = host_.InputDeviceNames();
  const std::vector<std::string> outputs = host_.OutputDeviceNames();
  // A headset is preferred for speaking and listening, with the first device as the second choice.
  // With the outputs "Speakers" and "USB Headset", a missing output becomes the headset, while
  // missing speakerphone and ring outputs become "Speakers". Without any device the names stay
  // empty.
  std::string headsetInput = FirstWith(inputs, true);
  if (headsetInput.empty()) headsetInput = FirstOf(inputs);
  std::string headsetOutput = FirstWith(outputs, true);
  if (headsetOutput.empty()) headsetOutput = FirstOf(outputs);
  // The ring is heard across the room: a loudspeaker rather than a headset.
  std::string ringOutput = FirstWith(outputs, false);
  if (ringOutput.empty()) ringOutput = FirstOf(outputs);
  // Only missing entries are filled. A stored name is kept even if that device is not in the
  // present list, so a choice survives while the device is unplugged.
  if (inputMissing) values_.input = headsetInput;
  if (inputSpMissing) values_.inputSpeakerPhone = headsetInput;
  if (outputMissing) values_.output = headsetOutput;
  if (outputSpMissing) values_.outputSpeakerPhone = FirstOf(outputs);
  if (ringMissing) values_.ring = ringOutput;
}

// Turns the older pair "LanguageType" and "LanguageFile" into a selected language file. The pair
// is deleted at the end, so the next load finds no type and leaves early.
void CUserSettings::MigrateLanguage() {
  Ng::CRegistryKey settings;
  // Opened for writing because the old values are deleted below.
  if (!settings.Open(Platform::kRegCurrentUser, ProfileKeyPath() + "\\Settings", true)) return;
  uint32_t type = 0;
  uint32_t number = 0;
  Ng::CRegistryKey::SQuery query;
  query.type = &type;
  query.number = &number;
  if (!settings.QueryValue("LanguageType", query) || type != Platform::kRegDword) return;
  // The number is stored unsigned, so the cast is what turns 0xFFFFFFFF into the -1 that marks a
  // file chosen by path.
  switch (static_cast<int32_t>(number)) {
    case -1: values_.selectedLanguageFile = settings.GetString("LanguageFile", ""); break;
    // The name is joined to the folder as it is, so GetExeFolder has to supply the separator.
    case 1: values_.selectedLanguageFile = GetExeFolder() + "dutch.lang"; break;
    case 2: values_.selectedLanguageFile = GetExeFolder() + "german.lang"; break;
    case 3: values_.selectedLanguageFile = GetExeFolder() + "french.lang"; break;
    // Other types keep the file that LoadSettings has just read; the old values are still deleted.
    default: break;
  }
  // Only now, as case -1 still needed "LanguageFile" above.
  settings.DeleteValue("LanguageType");
  settings.DeleteValue("LanguageFile");
}

void CUserSettings::SaveSettings() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::SaveSettings");
  const SUserSettings& v = values_;
  {
    // Each section has its own block, so one writer is gone before the next section is opened.
    CSectionWriter audio("AudioDevices");
    audio.Text("Input", v.input);
    audio.Text("Output", v.output);
    audio.Text("InputSP", v.inputSpeakerPhone);
    audio.Text("OutputSP", v.outputSpeakerPhone);
    audio.Text("Ring", v.ring);
    audio.Flag("ShowWizard", v.showAudioWizard);
  }
  {
    CSectionWriter hotkeys("Hotkeys");
    hotkeys.Flag("Enabled", v.hotkeysEnabled);
    hotkeys.Number("EnterWill", v.enterWill);
    for (int i = 0; i < kHotkeyCount; ++i) {
      hotkeys.Flag(kHotkeyNames[i][0], v.hotkeys[i].enabled);
      hotkeys.Number(kHotkeyNames[i][1], v.hotkeys[i].modifiers);
      hotkeys.Number(kHotkeyNames[i][2], v.hotkeys[i].keyCode);
    }
  }
  {
    CSectionWriter view("View");
    view.Flag("ShowOnIncomingCall", v.showOnIncomingCall);
    view.Flag("ShowOnOutgoingCall", v.showOnOutgoingCall);
    view.Flag("HideOnConnection", v.hideOnConnection);
    view.Flag("ShowOnError", v.showOnError);
    view.Flag("OnTopWhenConnected", v.onTopWhenConnected);
  }
  {
    CSectionWriter general("General");
    general.Number("AwayMinutes", v.awayMinutes);
    general.Number("NotAvailableMinutes", v.notAvailableMinutes);
    general.Flag("AllowMultiCalls", v.allowMultiCalls);
  }
  {
    CSectionWriter privacy("Privacy");
    privacy.Number("AllowCalls", v.allowCalls);
    privacy.Number("AllowChats", v.allowChats);
    // Taken from the host, which was given the stored value during the load and may have changed
    // it since.
    privacy.Flag("KeepChatHistory", host_.GetKeepChatHistory());
  }
  for (const SNumberSection& section : kNumberSections) {
    CSectionWriter numbers(section.name);
    for (const SNumberSetting& n : section.values) numbers.Number(n.name, v.*n.member);
  }
  {
    CSectionWriter connection("Connection");
    connection.Number("Alternatives", v.alternatives);
    connection.Number("UsePortSetting", v.usePortSetting);
    connection.Number("UseOwnerPort", v.useOwnerPort);
    connection.Number("Detection", v.detection);
    connection.Number("Port", v.port);
    connection.Number("Speed", v.speed);
  }
  {
    CSectionWriter advanced("Advanced");
    advanced.Number("ChatPopup", v.chatPopup);
    advanced.Number("ChatShowTime", v.chatShowTime);
    advanced.Number("OtherAssociate", v.otherAssociate);
    advanced.Number("OtherWinamp", v.otherWinamp);
    advanced.Number("StartupOnWindows", v.startupOnWindows);
    advanced.Number("StartupUpdates", v.startupUpdates);
    advanced.Number("ChatStyle", v.chatStyle);
    advanced.Number("ChatHistory", v.chatHistory);
    advanced.Number("AutoPhonebook", v.autoPhonebook);
  }
  {
    CSectionWriter settings("Settings");
    // An empty selection is stored as the word "english" and not as an empty text. LoadSettings
    // does not translate it back, so after the next load selectedLanguageFile holds that word.
    settings.Text("SelectedLanguageFile", v.selectedLanguageFile.empty() ? kNoLanguage : v.selectedLanguageFile);
    settings.Text("CustomLanguageFile", v.customLanguageFile);
    settings.Number("SortMethod", v.sortMethod);
  }
  // Points the mixer at the output now in use, since the save may follow a change of device: the
  // speakerphone's output while that is on, the normal one otherwise.
  host_.ChangeMixer(v.speakerPhone ? v.outputSpeakerPhone : v.output);
}

}  // namespace Zorv::App
