/*
 * Gathers the options from the user settings, the client, the host and the user's own profile into
 * one SOptionsValues, and writes an edited copy back to them. Load builds the copy the pages work
 * on; Apply stores it but does not check it, so InvalidPage has to be asked before. Several steps
 * of Apply act only when a new value differs from the one still held in user_, so the order
 * matters: a field must not be overwritten before the comparison that needs it. Saving the client
 * and the settings comes last, after every change.
 */
#include "ui/options/OptionsSettings.h"

#include "app/ProfileKeys.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/options/OptionRules.h"

namespace Zorv::Options {

namespace {

// These names are used for both reading and writing, so renaming one leaves what is already stored
// under the old name unread.
constexpr const char* kSettingsSection = "Settings";
constexpr const char* kLastPageValue = "LastOptionPage";
constexpr const char* kOwnNumberValue = "Cli";

// The account's own key name, so that a user name never names another key.
std::string OwnNumberSection(const std::string& userName) {
  // An empty result means there is no section for this user: OwnNumber then returns an empty
  // number and ApplyCallSettings writes none. Otherwise the number lies in a subkey of Click2Call,
  // one for each account key.
  const std::string key = App::UserKeyName(userName);
  return key.empty() ? std::string() : "Click2Call\\" + key;
}

}  // namespace

SOptionsValues COptionsSettings::Load(const std::string& userName) {
  ZORV_TRACE("CCalvanetDlg::DisplayOptionsV2");
  const App::SUserSettings& u = user_;
  SOptionsValues v;
  v.awayMinutes = static_cast<int32_t>(u.awayMinutes);
  v.notAvailableMinutes = static_cast<int32_t>(u.notAvailableMinutes);
  v.allowCalls = static_cast<int32_t>(u.allowCalls);
  v.allowChats = static_cast<int32_t>(u.allowChats);
  v.keepChatHistory = host_.GetKeepChatHistory();
  // Only a stored 1 counts as on here and in the similar fields below. A stored 2 loads as off,
  // and Apply then writes it back as 0.
  v.comesOnline = u.comesOnline == 1;
  v.callMe = u.callMe == 1;
  v.authorizesMe = u.authorizesMe == 1;
  v.showOnIncomingCall = u.showOnIncomingCall;
  v.showOnOutgoingCall = u.showOnOutgoingCall;
  v.showOnError = u.showOnError;
  v.hideOnConnection = u.hideOnConnection;
  v.onTopWhenConnected = u.onTopWhenConnected;

  v.input = u.input;
  v.output = u.output;
  v.ring = u.ring;
  v.inputSpeakerPhone = u.inputSpeakerPhone;
  v.outputSpeakerPhone = u.outputSpeakerPhone;
  v.pcSpeaker = u.pcSpeaker == 1;
  v.autoVolumeControl = u.autoVolumeControl == 1;
  v.hotkeysEnabled = u.hotkeysEnabled;
  v.hotkeys = u.hotkeys;

  v.alternatives = u.alternatives;
  v.detection = u.detection;
  v.port = u.port;
  v.speed = static_cast<int32_t>(u.speed);
  v.usePort = u.usePortSetting == 1;
  v.ownPort = static_cast<int32_t>(u.useOwnerPort);
  v.proxyAuthentication = client_.GetProxyAuthentication();
  v.proxyUserName = client_.GetProxyUsername();
  v.proxyPassword = client_.GetProxyPassword();
  {
    // The lock covers just these two host calls and is released before the rest is read.
    Ng::CFrameworkLock lock;
    v.manualGateway = host_.GetManualVtpGateway();
    v.calltoAssociation = host_.IsCalltoProtocolRegistered();
  }

  v.startWithWindows = u.startupOnWindows;
  v.checkForUpdates = u.startupUpdates;
  v.showChatTime = u.chatShowTime;
  v.chatPopup = u.chatPopup;
  v.pauseWinamp = u.otherWinamp;
  v.chatStyle = u.chatStyle;
  v.autoPhonebook = u.autoPhonebook;
  v.showMostUsed = client_.GetShowMostUsedContactList();
  v.mostUsedCount = client_.GetMaxMostUsedContactListItems();

  // Forwarding and area code come from the profile, while the own number is kept locally under the
  // account's key and is read separately.
  LoadFromProfile(host_.OwnProfile(), v);
  v.ownNumber = OwnNumber(userName);
  v.allowMultiCalls = u.allowMultiCalls ? 1 : 0;

  v.voiceMailEnabled = client_.GetVoiceMailEnabled();
  v.voiceMailDelay = client_.GetVoiceMailDelay();
  v.notifyBySms = client_.GetNotifyBySms();
  v.notifyNumbers = client_.GetNotifyNumbers();
  v.remotePlayback = client_.GetRemotePlayback();
  v.remotePlaybackNumbers = client_.GetRemotePlaybackNumbers();
  v.useCustomWelcomeMessage = client_.GetUseCustomWelcomeMessage();
  return v;
}

void COptionsSettings::LoadFromProfile(const CContactRecord& profile, SOptionsValues& v) {
  // Sets these four fields and no others, so the call settings page can call it again after a
  // logon without touching the remaining options. Of the forwarding lists only entry 0 is used.
  v.areaCode = profile.areaCode;
  v.forwardingMode = profile.forwardCondition;
  v.forwardingFlag = profile.forwardEnabled[0];
  v.forwardingNumber = profile.forwardAlternatives[0];
}

int COptionsSettings::InvalidPage(const SOptionsValues& v) {
  // Returns the page to show for correction, or -1 if all is well; the most-used count is the only
  // value tested.
  return IsValidMostUsedCount(v.mostUsedCount) ? -1 : kPageAdvanced;
}

void COptionsSettings::Apply(const SOptionsValues& v, const std::string& userName) {
  ZORV_TRACE("CCalvanetDlg::DisplayOptionsV2 - OK");
  App::SUserSettings& u = user_;
  // What the call-settings page stores itself when OK reaches it.
  ApplyCallSettings(v, userName);

  u.awayMinutes = static_cast<uint32_t>(v.awayMinutes);
  u.notAvailableMinutes = static_cast<uint32_t>(v.notAvailableMinutes);
  u.allowCalls = static_cast<uint32_t>(v.allowCalls);
  u.allowChats = static_cast<uint32_t>(v.allowChats);
  host_.SetKeepChatHistory(v.keepChatHistory);
  u.comesOnline = v.comesOnline ? 1 : 0;
  u.callMe = v.callMe ? 1 : 0;
  u.authorizesMe = v.authorizesMe ? 1 : 0;
  u.showOnIncomingCall = v.showOnIncomingCall;
  u.showOnOutgoingCall = v.showOnOutgoingCall;
  u.showOnError = v.showOnError;
  u.hideOnConnection = v.hideOnConnection;
  u.onTopWhenConnected = v.onTopWhenConnected;
  // Called on every OK with the option off, not just when it was switched off.
  if (!u.onTopWhenConnected) host_.LeaveTopmost();

  // A device shown as missing is stored under its own name, so that it is
  // used again when it comes back.
  const std::string suffix = NotAvailableSuffix();
  u.input = StripNotAvailable(v.input, suffix);
  u.output = StripNotAvailable(v.output, suffix);
  u.ring = StripNotAvailable(v.ring, suffix);
  u.inputSpeakerPhone = StripNotAvailable(v.inputSpeakerPhone, suffix);
  u.outputSpeakerPhone = StripNotAvailable(v.outputSpeakerPhone, suffix);
  u.autoVolumeControl = v.autoVolumeControl ? 1 : 0;
  u.pcSpeaker = v.pcSpeaker ? 1 : 0;
  u.hotkeysEnabled = v.hotkeysEnabled;
  u.hotkeys = v.hotkeys;
  // The call is handed no keys, so the new switch and combinations are put into user_ before it.
  host_.RegisterHotKeys();

  // A port change logs off and on again: the profile goes out before it,
  // or the service would never hear of it.
  bool profileSent = false;
  // Has to be asked before ApplyConnection, which overwrites the stored port fields; afterwards
  // the answer would always be no. profileSent keeps the profile from going out a second time at
  // the end.
  if (PortChanges(v)) {
    SendProfile(v);
    profileSent = true;
  }
  ApplyConnection(v);
  ApplyAdvanced(v);
  u.allowMultiCalls = v.allowMultiCalls == 1;

  {
    Ng::CFrameworkLock lock;
    // Uses the names in user_, from which the not-available mark has been stripped, and not those
    // in v, which may still carry it.
    if (u.speakerPhone) {
      host_.SetCallDevices(u.inputSpeakerPhone, u.outputSpeakerPhone);
    } else {
      host_.SetCallDevices(u.input, u.output);
    }
  }

  client_.SetVoiceMailEnabled(v.voiceMailEnabled);
  client_.SetVoiceMailDelay(v.voiceMailDelay);
  client_.SetNotifyBySms(v.notifyBySms);
  client_.SetNotifyNumbers(v.notifyNumbers);
  client_.SetRemotePlayback(v.remotePlayback);
  client_.SetRemotePlaybackNumbers(v.remotePlaybackNumbers);
  client_.SetUseCustomWelcomeMessage(v.useCustomWelcomeMessage);

  host_.UpdateCaption();
  if (!profileSent) SendProfile(v);
  // Follows all the client's setters, including those in ApplyAdvanced, so that one save covers
  // them.
  client_.Save();
  host_.SaveSettings();
}

bool COptionsSettings::PortChanges(const SOptionsValues& v) const {
  const bool useBefore = user_.usePortSetting == 1;
  // The port number counts only while the own port is in use. From on with 5000 to on with 6000 is
  // a change, and so is switching it off; off before and off now is none, whatever number was
  // typed, and the stored number then stays.
  return useBefore != v.usePort || (v.usePort && static_cast<int32_t>(user_.useOwnerPort) != v.ownPort);
}

void COptionsSettings::SendProfile(const SOptionsValues& v) {
  // The profile the page edited, with its first forwarding entry always
  // on; sent only when that changed anything.
  Ng::CFrameworkLock lock;
  // Starts from the current profile, so fields the options do not edit go out unchanged.
  CContactRecord edited = host_.OwnProfile();
  const CContactRecord unedited = edited;
  edited.forwardCondition = v.forwardingMode;
  edited.areaCode = v.areaCode;
  edited.forwardEnabled[0] = true;
  edited.forwardAlternatives[0] = v.forwardingNumber;
  if (!(edited == unedited)) host_.ChangeProfile(edited);
}

void COptionsSettings::ApplyConnection(const SOptionsValues& v) {
  App::SUserSettings& u = user_;
  u.alternatives = v.alternatives;
  u.detection = v.detection;
  u.port = v.port;
  u.speed = static_cast<uint32_t>(v.speed);
  // Compared with what the client holds, so an OK without a change to the proxy login writes
  // nothing.
  if (v.proxyAuthentication != client_.GetProxyAuthentication() || v.proxyUserName != client_.GetProxyUsername() ||
      v.proxyPassword != client_.GetProxyPassword()) {
    // Written at once, the password sealed; without an account loaded they
    // are kept until the next logon loads the account's own.
    if (!client_.StoreProxyCredentials(v.proxyAuthentication, v.proxyUserName, v.proxyPassword)) {
      client_.SetProxyAuthentication(v.proxyAuthentication);
      client_.SetProxyUsername(v.proxyUserName);
      client_.SetProxyPassword(v.proxyPassword);
    }
  }
  // Held from here to the end, so the new port, the logoff and the logon happen under one lock.
  Ng::CFrameworkLock lock;
  host_.SetConnectionSpeed(v.speed);
  // Gives the same answer as in Apply, since nothing has touched the two port fields in between.
  // The new port is set before the logoff, so that the following logon already finds it; -1 is
  // passed when no own port is used.
  if (PortChanges(v)) {
    u.usePortSetting = v.usePort ? 1 : 0;
    u.useOwnerPort = static_cast<uint32_t>(v.ownPort);
    host_.SetLocalListeningPort(v.usePort ? v.ownPort : -1);
    host_.Logoff(kPortChangeReason, kPortChangeText);
    host_.Logon();
  }
  // Where manual entry is not allowed the page hides the box, and its text is not passed on.
  if (host_.ManualVtpGatewayEntryAllowed()) host_.SetManualVtpGateway(v.manualGateway);
}

void COptionsSettings::ApplyAdvanced(const SOptionsValues& v) {
  App::SUserSettings& u = user_;
  u.chatPopup = v.chatPopup;
  u.chatShowTime = v.showChatTime;
  // The wish is compared with the actual registration, so the host is asked only for a real
  // change. The stored flag follows the result: a false return stores 0 after trying to register
  // and 1 after trying to remove, the state found before.
  const bool registered = host_.IsCalltoProtocolRegistered();
  if (v.calltoAssociation && !registered) {
    u.otherAssociate = host_.RegisterCalltoProtocol(true) ? 1 : 0;
  } else if (!v.calltoAssociation && registered) {
    u.otherAssociate = host_.RegisterCalltoProtocol(false) ? 0 : 1;
  } else {
    u.otherAssociate = v.calltoAssociation ? 1 : 0;
  }
  u.otherWinamp = v.pauseWinamp;
  // The host is called only when the value differs, so an unrelated OK leaves the autostart entry
  // alone; the phonebook switch below works the same way.
  if (u.startupOnWindows != v.startWithWindows) {
    u.startupOnWindows = v.startWithWindows;
    host_.SetAutostart(v.startWithWindows != 0);
  }
  u.startupUpdates = v.checkForUpdates;
  u.chatStyle = v.chatStyle;
  if (u.autoPhonebook != v.autoPhonebook) {
    u.autoPhonebook = v.autoPhonebook;
    host_.SetAutoPhonebook(v.autoPhonebook != 0);
  }
  // The client keeps the two values for its own save, and the host is given the same pair to show.
  client_.SetShowMostUsedContactList(v.showMostUsed);
  client_.SetMaxMostUsedContactListItems(v.mostUsedCount);
  host_.ShowMostUsed(v.showMostUsed, v.mostUsedCount);
}

void COptionsSettings::ApplyCallSettings(const SOptionsValues& v, const std::string& userName) {
  // Stored on every OK, whether or not anything else changed.
  const std::string section = OwnNumberSection(userName);
  if (!section.empty()) profile_.WriteProfileString(section, kOwnNumberValue, v.ownNumber);
  host_.SetClick2CallMode(host_.IsLoggedOn());
}

// With nothing stored the first page, 0, is used. RememberPage writes the index unchecked, so the
// clamping here is what keeps an out-of-range number from reaching the sheet.
int COptionsSettings::LastPage() { return ClampPageIndex(profile_.GetProfileInt(kSettingsSection, kLastPageValue, 0)); }

void COptionsSettings::RememberPage(int page) { profile_.WriteProfileInt(kSettingsSection, kLastPageValue, page); }

std::string COptionsSettings::OwnNumber(const std::string& userName) {
  const std::string section = OwnNumberSection(userName);
  return section.empty() ? std::string() : profile_.GetProfileString(section, kOwnNumberValue, "");
}

}  // namespace Zorv::Options
