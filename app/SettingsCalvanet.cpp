/*
 * Keeps one account's settings in memory and moves them to and from the registry. Load picks the
 * account, reads each group's sub-key into the members and clears the modified flag; the setters
 * raise that flag, and Save writes the groups back only when it is up. Clear forgets the account,
 * so saving has to come before it. The proxy credentials go their own way through
 * StoreProxyCredentials, and the VTP strings bypass the members altogether, going straight to a
 * key shared by the accounts.
 */
#include "app/SettingsCalvanet.h"

#include "app/ProfileKeys.h"
#include "engine/keys/PasswordCipher.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {

constexpr const char* kOwner = "CSettingsCalvanet::Load";
constexpr const char* kVtpSubKey = "Vtp";

using Ng::CRegistryKey;

// Reads into the member when the value is there (and valid); the missing
// value gives `fallback`, or leaves the member when there is none.
void Read(const CRegistryKey& key, const char* name, bool& member, std::optional<bool> fallback) {
  if (std::optional<bool> value = ReadFlag(key, name, kOwner)) {
    member = *value;
  } else if (fallback) {
    member = *fallback;
  }
}

// `low` is the smallest value accepted. Load passes 0 for the delay, the list length and the
// style-sheet revision, and -1 for the WAN number, whose unknown value is itself -1.
void Read(const CRegistryKey& key, const char* name, int32_t& member, std::optional<int32_t> fallback,
          int64_t low = INT32_MIN) {
  if (std::optional<int32_t> value = ReadNumber(key, name, kOwner, low)) {
    member = *value;
  } else if (fallback) {
    member = *fallback;
  }
}

void Read(const CRegistryKey& key, const char* name, std::string& member, std::optional<std::string> fallback) {
  if (std::optional<std::string> value = ReadText(key, name, kOwner)) {
    member = *value;
  } else if (fallback) {
    member = *fallback;
  }
}

// The stored proxy password, sealed; written by StoreProxyCredentials as a
// string, read also from a binary value holding the same text.
std::optional<std::string> ReadSealedPassword(const CRegistryKey& key) {
  uint32_t type = Platform::kRegNone;
  std::string text;
  std::vector<uint8_t> bytes;
  CRegistryKey::SQuery query;
  query.type = &type;
  query.text = &text;
  query.binary = &bytes;
  if (!key.QueryValue("ProxyPassword", query)) return std::nullopt;
  // A binary value arrives as bytes, while OpenStoredSecret takes text, so the bytes are copied
  // over unchanged.
  if (type == Platform::kRegBinary) text.assign(bytes.begin(), bytes.end());
  // A password that does not open gives the same empty answer as a missing one, and Load treats
  // both alike.
  std::optional<std::string> password = Engine::OpenStoredSecret(text);
  if (!password) ZORV_TRACE("CSettingsCalvanet::Load - the stored proxy password does not open: none is used");
  return password;
}

// Load passes false for `create`, so reading adds no group keys; Save passes true and builds those
// that are missing.
bool OpenSection(CRegistryKey& section, const CRegistryKey& user, const char* name, bool create) {
  return section.OpenSubKey(user, name, create);
}

// The overload follows the exact type of the value. A string literal would pick this one, since a
// pointer converts to bool ahead of std::string; pass a std::string for text.
void Write(CRegistryKey& key, const char* name, bool value) { key.SetDWORD(name, value ? 1 : 0); }
// The cast keeps the bit pattern: -1 is stored as 0xFFFFFFFF.
void Write(CRegistryKey& key, const char* name, int32_t value) { key.SetDWORD(name, static_cast<uint32_t>(value)); }
void Write(CRegistryKey& key, const char* name, const std::string& value) { key.SetString(name, value); }

}  // namespace

// Built on the first call, which C++ makes safe against several threads arriving at once.
CSettingsCalvanet& CSettingsCalvanet::GetInstance() {
  static CSettingsCalvanet settings;
  return settings;
}

CSettingsCalvanet::CSettingsCalvanet() { Clear(); }

// The framework lock is held from start to end, so no accessor sees a mixture of two accounts. A
// group whose sub-key is missing keeps its members as they are, which gives the defaults only if
// the store was cleared before.
void CSettingsCalvanet::Load(const std::string& userName) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CSettingsCalvanet::Load");
  ZORV_TRACE_SCOPE();
  if (userName.empty()) return;
  const std::string path = UserKeyPath(userName);
  if (path.empty()) {
    ZORV_TRACE("CSettingsCalvanet::Load - the user name cannot name a key");
    return;
  }
  // Holds the user name, not a registry path; Save and StoreProxyCredentials build the path from
  // it again with UserKeyPath.
  keyPath_ = userName;
  CRegistryKey user;
  if (user.Open(Platform::kRegCurrentUser, path, true)) {
    CRegistryKey section;
    if (OpenSection(section, user, "Connection", false)) {
      Read(section, "ProxyAuthentication", proxyAuthentication_, false);
      Read(section, "ProxyUsername", proxyUsername_, "");
      // Has no fallback, unlike the reads around it: when no password can be had, the member keeps
      // its content, which is empty after Clear.
      if (std::optional<std::string> password = ReadSealedPassword(section)) proxyPassword_ = *password;
      Read(section, "NextTimeConnectViaVtp", nextTimeConnectViaVtp_, false);
      section.Close();
    }
    // An older version kept the voicemail values in this sub-tree.
    user.DeleteSubKeyTree("CallSettings");
    if (OpenSection(section, user, "VoiceMail", false)) {
      Read(section, "Enabled", voiceMailEnabled_, false);
      // With the VoiceMail key present but no Delay in it, the member becomes 25.
      Read(section, "Delay", voiceMailDelay_, kDefaultVoiceMailDelay, 0);
      Read(section, "NotifyBySms", notifyBySms_, false);
      Read(section, "NotifyNumbers", notifyNumbers_, "");
      Read(section, "RemotePlayback", remotePlayback_, false);
      Read(section, "RemotePlaybackNumbers", remotePlaybackNumbers_, "");
      Read(section, "UseCustomWelcomeMessage", useCustomWelcomeMessage_, false);
      section.Close();
    }
    if (OpenSection(section, user, "CallerId", false)) {
      // The present name wins: the older value is looked at only when this one gives nothing, and
      // with neither the member stays unchanged.
      if (std::optional<std::string> sms = ReadText(section, "CallerIdForSMS", kOwner)) {
        callerIdForSms_ = *sms;
      } else if (std::optional<std::string> old = ReadText(section, "LastSelectedCallerId", kOwner)) {
        // The older name of the same choice moves to its present name.
        callerIdForSms_ = *old;
        // The move is written here because the member was assigned directly, which does not mark
        // the store modified; Save would have no reason to write it.
        section.DeleteValue("LastSelectedCallerId");
        section.SetString("CallerIdForSMS", *old);
      }
      Read(section, "CallerIdForCalls", callerIdForCalls_, "");
      section.Close();
    }
    if (OpenSection(section, user, "DisplayPicture", false)) {
      // No fallback is given, so a missing value leaves the member untouched even though the
      // section exists.
      Read(section, "MyDisplayPicture", myDisplayPicture_, std::nullopt);
      section.Close();
    }
    if (OpenSection(section, user, "GroupStatus", false)) {
      Read(section, "ExpandedGroups", expandedGroups_, std::nullopt);
      section.Close();
    }
    if (OpenSection(section, user, "Revision", false)) {
      Read(section, "ChatHistoryStyleSheet", chatHistoryStyleSheet_, kDefaultChatHistoryStyleSheet, 0);
      section.Close();
    }
    if (OpenSection(section, user, "View", false)) {
      Read(section, "ShowMostUsedContactList", showMostUsedContactList_, true);
      Read(section, "ShowYourOutlookContacts", showYourOutlookContacts_, false);
      section.Close();
    }
    if (OpenSection(section, user, "Advanced", false)) {
      Read(section, "MaxMostUsedContactListItems", maxMostUsedContactListItems_,
           kDefaultMaxMostUsedContactListItems, 0);
      section.Close();
    }
    if (OpenSection(section, user, "Misc", false)) {
      // The lower limit equals the fallback: a stored -1 passes as a valid unknown, and anything
      // below it becomes -1 as well.
      Read(section, "CashedBestWanNumber", cashedBestWanNumber_, kUnknownWanNumber, kUnknownWanNumber);
      section.Close();
    }
  }
  // The members now mirror what was read, so a Save directly after Load writes nothing.
  ClearModified();
}

void CSettingsCalvanet::Save() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CSettingsCalvanet::Save");
  // Without an account there is no key to write to, so values set before a Load or after a Clear
  // are not saved.
  if (keyPath_.empty() || !IsModified()) return;
  CRegistryKey user;
  if (!user.Open(Platform::kRegCurrentUser, UserKeyPath(keyPath_), true)) {
    ZORV_TRACE("CSettingsCalvanet::Save - the account's key cannot be opened");
    return;
  }
  // One flag covers the whole store, so a single changed value rewrites every group below. The
  // same section object serves them in turn and is closed before each reopening.
  CRegistryKey section;
  if (OpenSection(section, user, "Connection", true)) {
    // The only value of this group written here; the proxy values beside it stay as
    // StoreProxyCredentials left them.
    Write(section, "NextTimeConnectViaVtp", nextTimeConnectViaVtp_);
    section.Close();
  }
  if (OpenSection(section, user, "VoiceMail", true)) {
    Write(section, "Enabled", voiceMailEnabled_);
    Write(section, "Delay", voiceMailDelay_);
    Write(section, "NotifyBySms", notifyBySms_);
    Write(section, "NotifyNumbers", notifyNumbers_);
    Write(section, "RemotePlayback", remotePlayback_);
    Write(section, "RemotePlaybackNumbers", remotePlaybackNumbers_);
    Write(section, "UseCustomWelcomeMessage", useCustomWelcomeMessage_);
    section.Close();
  }
  if (OpenSection(section, user, "CallerId", true)) {
    Write(section, "CallerIdForSMS", callerIdForSms_);
    Write(section, "CallerIdForCalls", callerIdForCalls_);
    section.Close();
  }
  if (OpenSection(section, user, "DisplayPicture", true)) {
    Write(section, "MyDisplayPicture", myDisplayPicture_);
    section.Close();
  }
  if (OpenSection(section, user, "GroupStatus", true)) {
    Write(section, "ExpandedGroups", expandedGroups_);
    section.Close();
  }
  if (OpenSection(section, user, "Revision", true)) {
    Write(section, "ChatHistoryStyleSheet", chatHistoryStyleSheet_);
    section.Close();
  }
  if (OpenSection(section, user, "View", true)) {
    Write(section, "ShowMostUsedContactList", showMostUsedContactList_);
    Write(section, "ShowYourOutlookContacts", showYourOutlookContacts_);
    section.Close();
  }
  if (OpenSection(section, user, "Advanced", true)) {
    Write(section, "MaxMostUsedContactListItems", maxMostUsedContactListItems_);
    section.Close();
  }
  if (OpenSection(section, user, "Misc", true)) {
    Write(section, "CashedBestWanNumber", cashedBestWanNumber_);
    section.Close();
  }
  ClearModified();
}

// Leaves the modified flag alone: with keyPath_ empty Save returns anyway, and the next Load that
// accepts its user name resets it. A new member needs its default here as well, because the
// constructor and logoff both rely on this method.
void CSettingsCalvanet::Clear() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CSettingsCalvanet::Clear");
  keyPath_.clear();
  proxyAuthentication_ = false;
  proxyUsername_.clear();
  proxyPassword_.clear();
  nextTimeConnectViaVtp_ = false;
  voiceMailEnabled_ = false;
  voiceMailDelay_ = kDefaultVoiceMailDelay;
  notifyBySms_ = false;
  notifyNumbers_.clear();
  remotePlayback_ = false;
  remotePlaybackNumbers_.clear();
  useCustomWelcomeMessage_ = false;
  callerIdForSms_.clear();
  callerIdForCalls_.clear();
  maxMostUsedContactListItems_ = kDefaultMaxMostUsedContactListItems;
  myDisplayPicture_.clear();
  expandedGroups_.clear();
  chatHistoryStyleSheet_ = kDefaultChatHistoryStyleSheet;
  showMostUsedContactList_ = true;
  showYourOutlookContacts_ = false;
  cashedBestWanNumber_ = kUnknownWanNumber;
}

bool CSettingsCalvanet::StoreProxyCredentials(bool authentication, const std::string& userName,
                                              const std::string& password) {
  Ng::CFrameworkLock lock;
  std::string sealed;
  // Sealing comes before the key is opened, so a password that cannot be sealed leaves the
  // registry untouched.
  if (keyPath_.empty() || !Engine::SealStoredSecret(password, sealed)) return false;
  CRegistryKey section;
  if (!section.Open(Platform::kRegCurrentUser, UserKeyPath(keyPath_) + "\\Connection", true)) return false;
  // The chain stops at the first write that fails, and the members below change only after all
  // three have succeeded.
  const bool written = section.SetDWORD("ProxyAuthentication", authentication ? 1 : 0) &&
                       section.SetString("ProxyUsername", userName) && section.SetString("ProxyPassword", sealed);
  if (!written) {
    ZORV_TRACE("CSettingsCalvanet::StoreProxyCredentials - the values cannot be written");
    return false;
  }
  // Assigned directly rather than through the setters: the values are already in the registry, so
  // the store need not be marked modified. The password is kept unsealed here, ready for
  // GetProxyPassword.
  proxyAuthentication_ = authentication;
  proxyUsername_ = userName;
  proxyPassword_ = password;
  return true;
}

void CSettingsCalvanet::IVtpStorage_Save(const std::string& key, const std::string& data) {
  ZORV_TRACE("parameter:key {%s}", key.c_str());
  ZORV_TRACE("parameter:data{%s}", data.c_str());
  CRegistryKey vtp;
  // The value is written only if the key opens. Either failure ends in the trace alone, as the
  // method returns nothing to its caller.
  if (!vtp.Open(Platform::kRegCurrentUser, ProfileKeyPath() + "\\" + kVtpSubKey, true) || !vtp.SetString(key, data)) {
    ZORV_TRACE("CSettingsCalvanet::IVtpStorage_Save - %s cannot be written", key.c_str());
  }
}

bool CSettingsCalvanet::IVtpStorage_Load(const std::string& key, std::string& data) {
  CRegistryKey vtp;
  // Opened read-only, as a lookup has nothing to write. On every false answer `data` keeps what
  // the caller had in it.
  if (!vtp.OpenReadOnlyEx(0, Platform::kRegCurrentUser, ProfileKeyPath() + "\\" + kVtpSubKey)) return false;
  std::optional<std::string> text = ReadText(vtp, key, "CSettingsCalvanet::IVtpStorage_Load");
  if (!text) return false;
  data = *text;
  return true;
}

void CSettingsCalvanet::IVtpStorage_Remove(const std::string& key) {
  CRegistryKey vtp;
  // Passes false where the saving side passes true: removing a value gives no cause to create the
  // key.
  if (vtp.Open(Platform::kRegCurrentUser, ProfileKeyPath() + "\\" + kVtpSubKey, false)) vtp.DeleteValue(key);
}

}  // namespace Zorv::App
