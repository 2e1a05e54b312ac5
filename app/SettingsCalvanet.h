// The settings that belong to one account rather than to the installation:
// the proxy credentials, the hint to connect over VTP next time, the
// voicemail options, the caller ids chosen for calls and SMS, the own
// display picture, the contact list's open groups and view switches, the
// chat history's style-sheet revision, the length of the most-used list and
// the last WAN test's best route. They live in the registry under the
// account's key below the profile key (ProfileKeys.h), one sub-key per
// group:
//
//   <profile>\<user>\Connection    ProxyAuthentication, ProxyUsername, ProxyPassword, NextTimeConnectViaVtp
//   <profile>\<user>\VoiceMail     Enabled, Delay, NotifyBySms, NotifyNumbers, RemotePlayback,
//                                  RemotePlaybackNumbers, UseCustomWelcomeMessage
//   <profile>\<user>\CallerId      CallerIdForSMS, CallerIdForCalls
//   <profile>\<user>\DisplayPicture MyDisplayPicture      <profile>\<user>\GroupStatus ExpandedGroups
//   <profile>\<user>\Revision      ChatHistoryStyleSheet <profile>\<user>\View ShowMostUsedContactList,
//                                                                           ShowYourOutlookContacts
//   <profile>\<user>\Advanced      MaxMostUsedContactListItems   <profile>\<user>\Misc CashedBestWanNumber
//   <profile>\Vtp                  the VTP layer's state strings (not per account)
//
// The engine loads the store when a logon succeeds and saves and clears it
// at logoff (it is the engine's IClientSettings); the windows read and set
// single values and call Save. Save writes only after a change, and never
// the proxy values, which StoreProxyCredentials writes. The proxy password
// is kept sealed with the machine's key (engine/keys/PasswordCipher.h), never in
// the clear; a value that does not open leaves the password empty.
//
// A value of the wrong type or out of range is traced and its default
// taken; a profile file that does not parse reads as empty (every default)
// and is set aside by the registry before the next write.
//
// Threads: every accessor, Load, Save and Clear run under the framework
// lock. The VTP storage takes no lock and touches only the registry.
#pragma once

#include <cstdint>
#include <string>

#include "app/Settings.h"
#include "engine/KernelServices.h"
#include "vtp/VtpStorage.h"

namespace Zorv::App {

class CSettingsCalvanet final : public Engine::IClientSettings, public Vtp::IVtpStorage, public CSettings {
 public:
  static constexpr int32_t kDefaultVoiceMailDelay = 25;
  static constexpr int32_t kDefaultMaxMostUsedContactListItems = 10;
  static constexpr int32_t kDefaultChatHistoryStyleSheet = 1;
  static constexpr int32_t kUnknownWanNumber = -1;

  static CSettingsCalvanet& GetInstance();
  // Every member at its default. Tests make their own.
  CSettingsCalvanet();

  // Reads the account's settings; an empty or refused user name does
  // nothing. The account's key is created when missing.
  void Load(const std::string& userName) override;
  // Writes the settings when an account is loaded and a value changed.
  void Save() override;
  // Every member, the account included, back to its default.
  void Clear() override;
  // The account loaded last, empty after Clear.
  std::string GetKeyPath() const { return GetString(keyPath_); }

  bool GetProxyAuthentication() override { return GetBool(proxyAuthentication_); }
  std::string GetProxyUsername() override { return GetString(proxyUsername_); }
  std::string GetProxyPassword() override { return GetString(proxyPassword_); }
  bool SetProxyAuthentication(bool on) { return SetBool(proxyAuthentication_, on); }
  bool SetProxyUsername(const std::string& name) { return SetString(proxyUsername_, name); }
  bool SetProxyPassword(const std::string& password) { return SetString(proxyPassword_, password); }
  // Writes the three proxy values of the loaded account at once, the
  // password sealed, and keeps them; false when no account is loaded or a
  // value cannot be written.
  bool StoreProxyCredentials(bool authentication, const std::string& userName, const std::string& password);

  bool GetNextTimeConnectViaVtp() override { return GetBool(nextTimeConnectViaVtp_); }
  void SetNextTimeConnectViaVtp(bool viaVtp) override { SetBool(nextTimeConnectViaVtp_, viaVtp); }

  bool GetVoiceMailEnabled() const { return GetBool(voiceMailEnabled_); }
  bool SetVoiceMailEnabled(bool on) { return SetBool(voiceMailEnabled_, on); }
  int32_t GetVoiceMailDelay() const { return GetInt(voiceMailDelay_); }
  bool SetVoiceMailDelay(int32_t delay) { return SetInt(voiceMailDelay_, delay); }
  bool GetNotifyBySms() const { return GetBool(notifyBySms_); }
  bool SetNotifyBySms(bool on) { return SetBool(notifyBySms_, on); }
  std::string GetNotifyNumbers() const { return GetString(notifyNumbers_); }
  bool SetNotifyNumbers(const std::string& numbers) { return SetString(notifyNumbers_, numbers); }
  bool GetRemotePlayback() const { return GetBool(remotePlayback_); }
  bool SetRemotePlayback(bool on) { return SetBool(remotePlayback_, on); }
  std::string GetRemotePlaybackNumbers() const { return GetString(remotePlaybackNumbers_); }
  bool SetRemotePlaybackNumbers(const std::string& numbers) { return SetString(remotePlaybackNumbers_, numbers); }
  bool GetUseCustomWelcomeMessage() const { return GetBool(useCustomWelcomeMessage_); }
  bool SetUseCustomWelcomeMessage(bool on) { return SetBool(useCustomWelcomeMessage_, on); }

  std::string GetCallerIdForSms() const { return GetString(callerIdForSms_); }
  bool SetCallerIdForSms(const std::string& number) { return SetString(callerIdForSms_, number); }
  std::string GetCallerIdForCalls() const override { return GetString(callerIdForCalls_); }
  bool SetCallerIdForCalls(const std::string& number) { return SetString(callerIdForCalls_, number); }

  int32_t GetMaxMostUsedContactListItems() const { return GetInt(maxMostUsedContactListItems_); }
  bool SetMaxMostUsedContactListItems(int32_t count) { return SetInt(maxMostUsedContactListItems_, count); }
  std::string GetMyDisplayPicture() override { return GetString(myDisplayPicture_); }
  bool SetMyDisplayPicture(const std::string& file) { return SetString(myDisplayPicture_, file); }
  std::string GetExpandedGroups() const { return GetString(expandedGroups_); }
  bool SetExpandedGroups(const std::string& groups) { return SetString(expandedGroups_, groups); }
  int32_t GetChatHistoryStyleSheet() const { return GetInt(chatHistoryStyleSheet_); }
  bool SetChatHistoryStyleSheet(int32_t revision) { return SetInt(chatHistoryStyleSheet_, revision); }
  bool GetShowMostUsedContactList() const { return GetBool(showMostUsedContactList_); }
  bool SetShowMostUsedContactList(bool on) { return SetBool(showMostUsedContactList_, on); }
  bool GetShowYourOutlookContacts() const { return GetBool(showYourOutlookContacts_); }
  bool SetShowYourOutlookContacts(bool on) { return SetBool(showYourOutlookContacts_, on); }
  int32_t GetCashedBestWanNumber() const { return GetInt(cashedBestWanNumber_); }
  bool SetCashedBestWanNumber(int32_t number) { return SetInt(cashedBestWanNumber_, number); }

  // The VTP layer's strings, as string values of <profile>\Vtp.
  void IVtpStorage_Save(const std::string& key, const std::string& data) override;
  bool IVtpStorage_Load(const std::string& key, std::string& data) override;
  void IVtpStorage_Remove(const std::string& key) override;

 private:
  std::string keyPath_;
  bool proxyAuthentication_ = false;
  std::string proxyUsername_;
  std::string proxyPassword_;
  bool nextTimeConnectViaVtp_ = false;
  bool voiceMailEnabled_ = false;
  int32_t voiceMailDelay_ = kDefaultVoiceMailDelay;
  bool notifyBySms_ = false;
  std::string notifyNumbers_;
  bool remotePlayback_ = false;
  std::string remotePlaybackNumbers_;
  bool useCustomWelcomeMessage_ = false;
  std::string callerIdForSms_;
  std::string callerIdForCalls_;
  int32_t maxMostUsedContactListItems_ = kDefaultMaxMostUsedContactListItems;
  std::string myDisplayPicture_;
  std::string expandedGroups_;
  int32_t chatHistoryStyleSheet_ = kDefaultChatHistoryStyleSheet;
  bool showMostUsedContactList_ = true;
  bool showYourOutlookContacts_ = false;
  int32_t cashedBestWanNumber_ = kUnknownWanNumber;
};

}  // namespace Zorv::App
