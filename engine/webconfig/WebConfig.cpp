/*
 * Fetches the service's settings as text lines and keeps the latest complete set for the getters.
 * Start sends the request with a fresh record as its context; each line is parsed into that record
 * through the key table, and only Done compares it with the values in force and replaces them. The
 * map of pending requests owns the records and also tells live requests from cancelled ones: a
 * Done or Failed whose handle is no longer in it is ignored. Init must come before Start, which
 * needs the environment to build the address.
 */
#include "engine/webconfig/WebConfig.h"

#include "engine/brand/QueryText.h"
#include "engine/brand/TextFileLines.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "framework/trace/TraceScope.h"
#include "platform/Clock.h"
#include "platform/Text.h"

using Vtp::CWebRequestVtpWrapper;
using Zorv::Ng::CFrameworkLock;

namespace {

// Expands to more than one statement, so it must stand in a block and not as the body of an
// unbraced if.
#define WEBCONFIG_TRACE(name) \
  ZORV_TRACE("%s", name);     \
  ZORV_TRACE_SCOPE()

// YES, TRUE, 1 and ON exactly; anything else is false.
bool ReadFlagValue(const std::string& value) {
  return value == "YES" || value == "TRUE" || value == "1" || value == "ON";
}

// A sign or a space makes it false; an empty text passes.
bool IsAllDigits(const std::string& text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so it ends even if `to` contains `from`. `from`
  // must not be empty, or the loop would never finish.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Digits and signs stay as they are: "aB1" becomes "Ab1", and a second pass restores it.
std::string SwapLetterCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') {
      c = Zorv::Platform::ToUpperAscii(c);
    } else if (c >= 'A' && c <= 'Z') {
      c = Zorv::Platform::ToLowerAscii(c);
    }
  }
  return text;
}

enum class EKind { kNumber, kFlag, kText, kSpecial };

// One row of the key table. The kind says which member pointer is set, and ParseLine follows only
// that one; a special key has none and is handled by its text.
struct SKey {
  const char* key;
  EKind kind;
  int32_t CWebConfigValues::*number = nullptr;
  bool CWebConfigValues::*flag = nullptr;
  std::string CWebConfigValues::*text = nullptr;
};

using V = CWebConfigValues;

// These helpers tie each kind to its field type, so a row that names a field of the wrong type
// does not compile.
SKey Number(const char* key, int32_t V::*field) { return {key, EKind::kNumber, field, nullptr, nullptr}; }
SKey Flag(const char* key, bool V::*field) { return {key, EKind::kFlag, nullptr, field, nullptr}; }
SKey Text(const char* key, std::string V::*field) { return {key, EKind::kText, nullptr, nullptr, field}; }
SKey Special(const char* key) { return {key, EKind::kSpecial}; }

// No key is the beginning of another, so at most one matches a line.
const SKey kKeys[] = {
    Number("WEBCONFIGINTERVAL=", &V::webConfigIntervalMs),
    Flag("AUTOADDPSTNCONTACTS=", &V::autoAddPstnContacts),
    Number("AUTOADDPSTNCONTACTSTIMEOUT=", &V::autoAddPstnContactsTimeoutMs),
    Number("SKYPEIMPORTMODEV2=", &V::skypeImportMode),
    Number("SKYPEIMPORTDELAY=", &V::skypeImportDelay),
    Number("SKYPEIMPORTTIMEOUT=", &V::skypeImportTimeoutMs),
    Number("OUTLOOKIMPORTMODEV2=", &V::outlookImportMode),
    Number("OUTLOOKIMPORTDELAY=", &V::outlookImportDelay),
    Number("OUTLOOKIMPORTTIMEOUT=", &V::outlookImportTimeoutMs),
    Flag("CHANGEBANNERONCALL=", &V::changeBannerOnCall),
    Flag("ALLOWCUSTOMCALLERID=", &V::customCallerIdAllowed),
    Flag("ALLOWFREETRIALSMS=", &V::freeTrialSmsAllowed),
    Flag("SHOWONLINECONTACTS=", &V::showOnlineContacts),
    Number("SHOWONLINECONTACTSINTERVAL=", &V::showOnlineContactsIntervalMs),
    Number("LOWBALANCEMESSAGECENTS=", &V::lowBalanceMessageCents),
    Flag("WANTESTINGENABLED=", &V::wanTestingEnabled),
    Flag("REQUESTCHARGEINFO=", &V::requestChargeInfo),
    Flag("ALLOWDISPLAYPICTURETHROUGHCS=", &V::displayPictureThroughCsAllowed),
    Flag("SHOWCREDITS=", &V::showCredits),
    Flag("SHOWFREEDAYS=", &V::showFreeDays),
    Flag("SHOWBUYBUTTON=", &V::showBuyButton),
    Flag("DISPLAYPICTURES=", &V::displayPictures),
    Number("VERIFICATIONTIMEOUT=", &V::verificationTimeoutMs),
    Flag("VERIFICATIONAFTERCONNECT=", &V::verificationAfterConnect),
    Number("HEARTBEATINTERVAL=", &V::heartbeatIntervalMs),
    Flag("MAILHEARTBEATFAIL=", &V::mailHeartbeatFail),
    Flag("BONUSENABLED=", &V::bonusEnabled),
    Flag("WANTESTRESULTENABLED=", &V::wanTestResultEnabled),
    Special("TELLAFRIENDTEXT="),
    Flag("IEPLUGINENABLED=", &V::iePluginEnabled),
    Text("NEWSLETTEREMAIL=", &V::newsletterEmail),
    Flag("SILENTWIZARD=", &V::silentWizard),
    Flag("PHONEVERIFY_OLDSTYLE=", &V::phoneVerifyOldStyle),
    Special("DEFAULTVERIFICATIONLANGUAGE="),
    Special("VERIFICATIONLANGUAGE="),
    Special("GEOACCESSNUMBER="),
    Flag("FORCEVTP=", &V::forceVtp),
    Flag("USEDTMFSIGNALING=", &V::useDtmfSignaling),
    Special("VTPCOUNTRY="),
    Text("ftpuploadaddress=", &V::uploadAddress),
    Text("ftpuploadusername=", &V::uploadUserName),
    Special("ftpuploadpassword="),
};

// `key` is the table's spelling, not the line's, so exact comparison is enough here. A new Special
// row needs a branch of its own, or its value is dropped without a word.
void ParseSpecial(const std::string& key, const std::string& value, CWebConfigValues& values) {
  if (key == "TELLAFRIENDTEXT=") {
    std::string text = value;
    // ReplaceAll minds the case, so every mix of upper and lower case is listed: "Hi<bR>all"
    // becomes two lines.
    for (const char* breakTag : {"<BR/>", "<br/>", "<Br/>", "<bR/>", "<BR>", "<br>", "<Br>", "<bR>"}) {
      text = ReplaceAll(text, breakTag, "\r\n");
    }
    values.tellAFriendText = text;
    // An empty text counts as not given, whereas for the default verification language the key
    // alone is enough.
    values.tellAFriendGiven = !text.empty();
  } else if (key == "DEFAULTVERIFICATIONLANGUAGE=") {
    values.defaultVerificationLanguage = value;
    values.defaultVerificationLanguageGiven = true;
  } else if (key == "VERIFICATIONLANGUAGE=") {
    values.AddVerificationLanguage(Zorv::Platform::ToLowerAscii(value));
  } else if (key == "GEOACCESSNUMBER=") {
    // "<country>,<number>", split at the first comma.
    const size_t comma = value.find(',');
    if (comma == std::string::npos) return;
    const int32_t country = TextLines::ReadDecimal(value.substr(0, comma));
    std::string number = value.substr(comma + 1);
    // A line without a usable country or number is dropped. "44,1234" is added as country 44 with
    // "+1234"; a number that already starts with "+" stays as it is.
    if (country == 0 || number.empty()) return;
    if (number[0] != '+') number.insert(0, "+");
    values.geoAccessNumbers.Add(country, number);
  } else if (key == "VTPCOUNTRY=") {
    if (IsAllDigits(value)) values.vtpCountries.Add(TextLines::ReadDecimal(value));
  } else if (key == "ftpuploadpassword=") {
    // Kept with the case of each letter swapped: "aBc" in the answer is held as "AbC".
    values.uploadPassword = SwapLetterCase(value);
  }
}

}  // namespace

CWebConfig& CWebConfig::GetInstance() {
  static CWebConfig instance;
  return instance;
}

CWebConfig::CWebConfig(CWebRequestVtpWrapper* wrapper) : wrapper_(wrapper) {}

CWebConfig::~CWebConfig() {
  CFrameworkLock lock;
  CancelAll();
}

CWebRequestVtpWrapper& CWebConfig::Wrapper() {
  // Looked up at each use and not in the constructor, so building a CWebConfig does not yet touch
  // the shared wrapper.
  return wrapper_ != nullptr ? *wrapper_ : CWebRequestVtpWrapper::GetInstance();
}

void CWebConfig::Init(IWebConfig* listener, IWebConfigEnvironment* environment) {
  CFrameworkLock lock;
  WEBCONFIG_TRACE("CWebConfig::Init");
  // Neither pointer is owned. Exit drops only the listener, so the environment must outlive any
  // later Start.
  listener_ = listener;
  environment_ = environment;
}

// Called with the lock held and the environment set. For user "bob", version "4" and a logged-on
// UDP connection the query is "?PUN=bob&PV=4&CM=UDP"; without a version text the PV part is left
// out.
std::string CWebConfig::BuildAddress() {
  std::string address = environment_->GetClientBaseUrl() + "/config.aspx?PUN=" + EncodeQueryValue(userName_);
  if (std::string version; environment_->GetProductVersionText(version)) {
    address += "&PV=" + EncodeQueryValue(version);
  }
  // While the engine connects it is not logged on yet: no connection type.
  if (environment_->IsLoggedOn()) address += "&CM=" + EncodeQueryValue(environment_->GetConnectionTypeText());
  return address;
}

bool CWebConfig::Start(const std::string& userName) {
  CFrameworkLock lock;
  WEBCONFIG_TRACE("CWebConfig::Start");
  userName_ = userName;
  // Set before anything can fail. If an earlier fetch is still running, its result may be the one
  // reported as loaded.
  firstResultPending_ = true;
  if (environment_ == nullptr) {
    ZORV_TRACE("CWebConfig::Start - no environment");
    return false;
  }
  const std::string address = BuildAddress();
  // The wrapper gets the record's bare address as context. Moving the unique_ptr into the map does
  // not move the record, so that address stays good.
  auto record = std::make_unique<CWebConfigValues>();
  CWebRequestVtpWrapper::CRequest* handle = nullptr;
  if (!Wrapper().RequestText(address.c_str(), this, record.get(), handle)) {
    ZORV_TRACE("CWebConfig::Start - the request was refused");
    return false;
  }
  // The lock is held from the request up to here. Done and Failed take it too, so on another
  // thread they cannot look for the handle before it is in the map.
  pending_[handle] = std::move(record);
  return true;
}

void CWebConfig::Stop() {
  CFrameworkLock lock;
  WEBCONFIG_TRACE("CWebConfig::Stop");
  // Listener and environment stay, so another Start needs no new Init.
  userName_.clear();
  CancelAll();
}

void CWebConfig::Exit() {
  CFrameworkLock lock;
  WEBCONFIG_TRACE("CWebConfig::Exit");
  CancelAll();
  listener_ = nullptr;
}

void CWebConfig::CancelAll() {
  // Cancels come before the clear because the wrapper still holds the records' addresses as
  // contexts. The caller holds the lock.
  for (auto& [handle, record] : pending_) Wrapper().Cancel(handle);
  pending_.clear();
}

void CWebConfig::Forget(CWebRequestVtpWrapper::CRequest* handle) { pending_.erase(handle); }

bool CWebConfig::IsVtpCountry(int32_t country) {
  CFrameworkLock lock;
  WEBCONFIG_TRACE("CWebConfig::IsVtpCountry");
  return current_.vtpCountries.Find(country);
}

void CWebConfig::ParseLine(const std::string& line, CWebConfigValues& values) {
  WEBCONFIG_TRACE("CWebConfig::ParseLine");
  // Each key includes its "=", which keeps SHOWONLINECONTACTS= from matching a
  // SHOWONLINECONTACTSINTERVAL= line. A line with no known key changes nothing.
  for (const SKey& entry : kKeys) {
    const std::string_view key = entry.key;
    if (line.size() < key.size() || !Zorv::Platform::EqualsNoCase(std::string_view(line).substr(0, key.size()), key)) {
      continue;
    }
    // Spaces are kept: "SHOWCREDITS= 1" gives the value " 1", which reads as false.
    const std::string value = line.substr(key.size());
    switch (entry.kind) {
      case EKind::kNumber:
        values.*entry.number = TextLines::ReadDecimal(value);
        break;
      case EKind::kFlag:
        values.*entry.flag = ReadFlagValue(value);
        break;
      case EKind::kText:
        values.*entry.text = value;
        break;
      case EKind::kSpecial:
        ParseSpecial(entry.key, value, values);
        break;
    }
    return;
  }
}

void CWebConfig::IWebRequestVtpWrapperText_Line(void* context, CWebRequestVtpWrapper::CRequest*,
                                                const std::string& line) {
  WEBCONFIG_TRACE("CWebConfig::IWebRequestVtpWrapperText_Line");
  // A line's end is no part of its value: an answer with CR LF line ends
  // reads as one with LF.
  const bool crlf = !line.empty() && line.back() == '\r';
  // The context is the record that Start handed over. Nothing here touches the values in force, so
  // the getters never see a half-read answer.
  ParseLine(crlf ? line.substr(0, line.size() - 1) : line, *static_cast<CWebConfigValues*>(context));
}

void CWebConfig::IWebRequestVtpWrapperText_Done(void*, CWebRequestVtpWrapper::CRequest* handle) {
  CFrameworkLock lock;
  WEBCONFIG_TRACE("CWebConfig::IWebRequestVtpWrapperText_Done");
  const auto found = pending_.find(handle);
  // A cancelled fetch ends here; its context must not be used, as the record has been freed.
  if (found == pending_.end()) return;
  // Taken out of the map first, since Forget erases the entry and would free the record that is
  // still to be compared.
  const std::unique_ptr<CWebConfigValues> record = std::move(found->second);
  Forget(handle);
  const bool changed = current_.Differs(*record);
  // The whole record takes over, not just the keys received: a key missing from this answer does
  // not keep its value from the previous one.
  if (changed) current_.Assign(*record);
  if (firstResultPending_) {
    // Cleared before the listener is called, so that a Start made from within the report can set
    // it again without losing it.
    firstResultPending_ = false;
    if (listener_ != nullptr) listener_->IWebConfigLoaded();
  } else if (changed && listener_ != nullptr) {
    listener_->IWebConfigChanged();
  }
}

void CWebConfig::IWebRequestVtpWrapper_Failed(void*, CWebRequestVtpWrapper::CRequest* handle, const std::string&) {
  CFrameworkLock lock;
  WEBCONFIG_TRACE("CWebConfig::IWebRequestVtpWrapper_Failed");
  if (pending_.find(handle) == pending_.end()) return;
  // The pending flag stays set, so the next fetch that succeeds is still reported as loaded.
  Forget(handle);
  if (listener_ != nullptr) listener_->IWebConfigFailed();
}

// The member pointer lets the one-line getters in the header share a single locked read.
bool CWebConfig::ReadFlag(bool CWebConfigValues::*field) {
  CFrameworkLock lock;
  return current_.*field;
}

int32_t CWebConfig::ReadNumber(int32_t CWebConfigValues::*field) {
  CFrameworkLock lock;
  return current_.*field;
}

// Both values are read under one lock and so belong to the same answer; separate getters could
// straddle a replacement. The import getters below do the same.
void CWebConfig::GetAutoAddPstnContacts(bool& enabled, int32_t& timeoutMs) {
  CFrameworkLock lock;
  enabled = current_.autoAddPstnContacts;
  timeoutMs = current_.autoAddPstnContactsTimeoutMs;
}

void CWebConfig::GetSkypeImport(int32_t& mode, int32_t& delay, int32_t& timeoutMs) {
  CFrameworkLock lock;
  mode = current_.skypeImportMode;
  delay = current_.skypeImportDelay;
  timeoutMs = current_.skypeImportTimeoutMs;
}

void CWebConfig::GetOutlookImport(int32_t& mode, int32_t& delay, int32_t& timeoutMs) {
  CFrameworkLock lock;
  mode = current_.outlookImportMode;
  delay = current_.outlookImportDelay;
  timeoutMs = current_.outlookImportTimeoutMs;
}

bool CWebConfig::GetShowOnlineContacts(int32_t& intervalMs) {
  CFrameworkLock lock;
  intervalMs = current_.showOnlineContactsIntervalMs;
  return current_.showOnlineContacts;
}

bool CWebConfig::GetTellAFriendText(std::string& text) {
  CFrameworkLock lock;
  // The caller's text is left alone when there is none, so it may hold a fallback beforehand.
  if (current_.tellAFriendGiven) text = current_.tellAFriendText;
  return current_.tellAFriendGiven;
}

std::string CWebConfig::GetNewsletterEmail() {
  CFrameworkLock lock;
  return current_.newsletterEmail;
}

bool CWebConfig::IsGeoAccessNumberListEmpty() {
  CFrameworkLock lock;
  return current_.geoAccessNumbers.IsEmpty();
}

bool CWebConfig::GetGeoAccessNumber(int32_t country, std::string& number) {
  CFrameworkLock lock;
  WEBCONFIG_TRACE("CWebConfig::GetGeoAccessNumber");
  const std::vector<std::string> numbers = current_.geoAccessNumbers.Get(country);
  if (numbers.empty()) return false;
  // The check above keeps the divisor from being zero. With three numbers, a tick count of 1000
  // gives 1000 % 3 = 1, the second one.
  number = numbers[Zorv::Platform::Clock().TickCount() % numbers.size()];
  return true;
}

bool CWebConfig::IsVerificationLanguageListEmpty() {
  CFrameworkLock lock;
  return current_.verificationLanguages.empty();
}

std::vector<std::string> CWebConfig::GetVerificationLanguages() {
  CFrameworkLock lock;
  return current_.verificationLanguages;
}

bool CWebConfig::GetDefaultVerificationLanguage(std::string& language) {
  CFrameworkLock lock;
  if (current_.defaultVerificationLanguageGiven) language = current_.defaultVerificationLanguage;
  return current_.defaultVerificationLanguageGiven;
}

CWebConfigValues CWebConfig::GetValues() {
  CFrameworkLock lock;
  // The returned copy is made before the lock is released, so it cannot mix two answers.
  return current_;
}
