// The web configuration: settings that the service steers from its web
// site (caller id allowed, credit and buy controls, heartbeat and import
// timings, local access numbers per country, countries that must use VTP,
// ...).
//
// CWebConfig fetches "<client site>/config.aspx" as plain text, one
// KEY=value setting a line, through the VTP web-request wrapper (over the
// VTP link while it is up, directly otherwise), parses it into a fresh
// CWebConfigValues that starts from the defaults, and reports to one
// listener, the engine: the first result after a Start (loaded), a later
// result whose values differ (changed), or a failed fetch (failed). A
// failure leaves the values in force, at first the defaults. Every other
// part of the client reads the values through the getters.
//
//   CWebConfig& config = CWebConfig::GetInstance();
//   config.Init(&engine, &engine);   // listener, environment
//   config.Start(userName);          // IWebConfigLoaded or IWebConfigFailed follows
//   if (config.IsVtpForced()) ...
//   config.Exit();
//
// The user name and the version text go into the query percent-encoded; the
// base address (and with it http or https) is the brand's setting that the
// environment gives. The upload password of the answer is kept in memory
// for comparison only: nothing traces, logs or stores it.
//
// Threads: the framework lock guards the values in force, the pending flag,
// the user name and the requests in flight. Init, Start, Stop and Exit hold
// it throughout, each getter for its read. The wrapper's callbacks arrive on
// a web-request worker or the VTP link's thread with the framework lock
// held; a line goes only into its fetch's own record. The listener is
// called with the framework lock held.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/webconfig/WebConfigValues.h"
#include "vtp/sessions/WebRequestVtpWrapper.h"

// The receiver of the reports (the engine).
class IWebConfig {
 public:
  virtual void IWebConfigLoaded() = 0;
  virtual void IWebConfigChanged() = 0;
  virtual void IWebConfigFailed() = 0;

 protected:
  ~IWebConfig() = default;
};

// What a fetch needs of the engine and the program (the engine fills it).
class IWebConfigEnvironment {
 public:
  // The brand's client site: scheme and host, no trailing "/".
  virtual std::string GetClientBaseUrl() = 0;
  // The "ProductVersion" of the program's version block; false when absent.
  virtual bool GetProductVersionText(std::string& text) = 0;
  virtual bool IsLoggedOn() = 0;
  // The peer-to-peer connection type: "UDP", "TCP", "VTP" or "UNKNOWN".
  virtual std::string GetConnectionTypeText() = 0;

 protected:
  ~IWebConfigEnvironment() = default;
};

class CWebConfig final : public Vtp::IWebRequestVtpWrapperText {
 public:
  static CWebConfig& GetInstance();

  // `wrapper` nullptr: the process-wide wrapper.
  explicit CWebConfig(Vtp::CWebRequestVtpWrapper* wrapper = nullptr);
  ~CWebConfig();
  CWebConfig(const CWebConfig&) = delete;
  CWebConfig& operator=(const CWebConfig&) = delete;

  void Init(IWebConfig* listener, IWebConfigEnvironment* environment);
  // Starts a fetch; true when the wrapper accepted it. A refusal reports
  // nothing and leaves the first result pending.
  bool Start(const std::string& userName);
  // Forgets the user name and cancels every fetch in flight (no report follows).
  void Stop();
  // Cancels every fetch in flight and forgets the listener.
  void Exit();

  bool IsVtpCountry(int32_t country);

  void GetAutoAddPstnContacts(bool& enabled, int32_t& timeoutMs);
  void GetSkypeImport(int32_t& mode, int32_t& delay, int32_t& timeoutMs);
  void GetOutlookImport(int32_t& mode, int32_t& delay, int32_t& timeoutMs);
  bool IsChangeBannerOnCall() { return ReadFlag(&CWebConfigValues::changeBannerOnCall); }
  bool IsCustomCallerIdAllowed() { return ReadFlag(&CWebConfigValues::customCallerIdAllowed); }
  bool IsFreeTrialSmsAllowed() { return ReadFlag(&CWebConfigValues::freeTrialSmsAllowed); }
  bool GetShowOnlineContacts(int32_t& intervalMs);
  int32_t GetLowBalanceMessageCents() { return ReadNumber(&CWebConfigValues::lowBalanceMessageCents); }
  bool IsWanTestingEnabled() { return ReadFlag(&CWebConfigValues::wanTestingEnabled); }
  bool IsRequestChargeInfoEnabled() { return ReadFlag(&CWebConfigValues::requestChargeInfo); }
  bool IsDisplayPictureThroughCsAllowed() { return ReadFlag(&CWebConfigValues::displayPictureThroughCsAllowed); }
  bool IsCreditsShown() { return ReadFlag(&CWebConfigValues::showCredits); }
  bool IsFreeDaysShown() { return ReadFlag(&CWebConfigValues::showFreeDays); }
  bool IsBuyButtonShown() { return ReadFlag(&CWebConfigValues::showBuyButton); }
  bool IsDisplayPicturesEnabled() { return ReadFlag(&CWebConfigValues::displayPictures); }
  bool IsVerificationAfterConnect() { return ReadFlag(&CWebConfigValues::verificationAfterConnect); }
  int32_t GetHeartbeatInterval() { return ReadNumber(&CWebConfigValues::heartbeatIntervalMs); }
  bool IsMailHeartbeatFailEnabled() { return ReadFlag(&CWebConfigValues::mailHeartbeatFail); }
  bool IsBonusEnabled() { return ReadFlag(&CWebConfigValues::bonusEnabled); }
  // The text is written only when the service gave one.
  bool GetTellAFriendText(std::string& text);
  std::string GetNewsletterEmail();
  bool IsSilentWizard() { return ReadFlag(&CWebConfigValues::silentWizard); }
  bool IsWanTestResultEnabled() { return ReadFlag(&CWebConfigValues::wanTestResultEnabled); }
  bool IsGeoAccessNumberListEmpty();
  // One of the country's numbers, picked by the tick count; false when it has none.
  bool GetGeoAccessNumber(int32_t country, std::string& number);
  bool IsVerificationLanguageListEmpty();
  // A copy: the list in force may be replaced by the next fetch meanwhile.
  std::vector<std::string> GetVerificationLanguages();
  // The text is written only when the service gave the key.
  bool GetDefaultVerificationLanguage(std::string& language);
  bool IsVtpForced() { return ReadFlag(&CWebConfigValues::forceVtp); }
  bool IsDtmfSignalingUsed() { return ReadFlag(&CWebConfigValues::useDtmfSignaling); }

  // A copy of the values in force.
  CWebConfigValues GetValues();

  // One line of an answer into a fetch's record (keys without regard to
  // case, values as they stand).
  static void ParseLine(const std::string& line, CWebConfigValues& values);

  // Vtp::IWebRequestVtpWrapperText
  void IWebRequestVtpWrapper_Failed(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle,
                                    const std::string& reason) override;
  void IWebRequestVtpWrapperText_Line(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle,
                                      const std::string& line) override;
  void IWebRequestVtpWrapperText_Done(void* context, Vtp::CWebRequestVtpWrapper::CRequest* handle) override;

 private:
  bool ReadFlag(bool CWebConfigValues::*field);
  int32_t ReadNumber(int32_t CWebConfigValues::*field);
  std::string BuildAddress();
  // Ends a fetch: forgets its handle and frees its record.
  void Forget(Vtp::CWebRequestVtpWrapper::CRequest* handle);
  void CancelAll();
  Vtp::CWebRequestVtpWrapper& Wrapper();

  Vtp::CWebRequestVtpWrapper* const wrapper_;
  IWebConfig* listener_ = nullptr;
  IWebConfigEnvironment* environment_ = nullptr;
  bool firstResultPending_ = false;
  std::string userName_;
  CWebConfigValues current_;
  // Fetches in flight and their own records. A Start while one runs starts
  // another; each reports, and Stop or Exit cancels them all.
  std::map<Vtp::CWebRequestVtpWrapper::CRequest*, std::unique_ptr<CWebConfigValues>> pending_;
};
