/*
 * Runs the start and the stop of the framework around one CZorv object. InitZorvFramework prepares
 * the application and the splash, then runs RunPhases in line or, with an observer set, on a
 * pooled thread through InitThread. The phases are the application's Init, the legacy layer's Init
 * and the application's Start, with results and error texts kept in initState_. ExitZorvFramework
 * sets stopRequested under the framework lock, so a start still running on the other thread does
 * not report to the observer afterwards.
 */
#include "framework/Zorv.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/trace/LogBuffer.h"
#include "framework/trace/Trace.h"
#include "framework/util/ComponentVersion.h"
#include "platform/Text.h"

namespace Zorv::Ng {

namespace {

const CComponentVersion kFrameworkComponent(kFrameworkComponentName, kFrameworkComponentVersion);

// The legacy layer's status, one per process, constructed with the
// framework object.
CLegacyLayerStatus& GetLegacyLayerStatus() {
  static CLegacyLayerStatus status;
  return status;
}

}  // namespace

CZorv& CZorv::GetInstance() {
  // The options first: what the framework object's construction builds is
  // destroyed after it, in reverse order, so the options go last.
  static CZorv zorv(GetFrameworkOptions(), CFrameworkApplication::GetInstance(), GetLegacyLayerStatus());
  return zorv;
}

CZorv::CZorv(CFrameworkOptions& options, CFrameworkApplication& application, CLegacyLayerStatus& legacyStatus)
    : options_(&options), application_(&application), legacyStatus_(&legacyStatus) {
  // InitThread receives only the SInitState and finds its way back to this object through owner.
  initState_.owner = this;
}

void CZorv::DetectEnvironment() {
  bool test = false;
  for (const Platform::SIPv4Address& row : application_->Connections().GetLocalAddresses()) {
    if (row.address >= kTestNetworkFirst && row.address < kTestNetworkEnd) {
      test = true;
      break;
    }
  }
  initState_.testEnvironment.store(test);
}

void CZorv::RecordApplicationError() {
  const std::string text = application_->GetErrorText();
  CFrameworkLock lock;
  initState_.applicationError = text;
  // The text goes through "%s" because a percent sign in it would otherwise be read as a format.
  LogTrace::CLogBuffer::GetInstance().Write("%s", text.c_str());
}

bool CZorv::RunPhases(bool asynchronous) {
  initState_.applicationOk.store(application_->Init());
  // A failed Init ends the start here: neither the legacy layer nor Start is tried.
  if (!initState_.applicationOk.load()) {
    RecordApplicationError();
    return false;
  }
  {
    CFrameworkLock lock;
    application_->SplashEnableFileButtons();
    if (asynchronous) {
      application_->SplashAppend("finished");
    } else {
      application_->SplashLine("Preinitialization finished");
    }
  }

  application_->SplashLine("Initializing legacy");
  initState_.legacyOk.store(legacyStatus_->Init());
  // A legacy failure is recorded but does not stop the application's Start; it only makes the
  // final result false.
  if (!initState_.legacyOk.load()) {
    const std::string text = legacyStatus_->GetErrorText();
    CFrameworkLock lock;
    initState_.legacyError = text;
    LogTrace::CLogBuffer::GetInstance().Write("%s", text.c_str());
  }
  initState_.applicationOk.store(application_->Start());
  if (!initState_.applicationOk.load()) RecordApplicationError();
  return initState_.applicationOk.load() && initState_.legacyOk.load();
}

bool CZorv::InitZorvFramework() {
  ZORV_TRACE_SCOPE();
  application_->ReadIdentity();
  application_->SetConfigurationSource(initState_.configurationKind, initState_.settingOverrides);
  application_->SplashOpen();
  exited_.store(false);
  initState_.stopRequested.store(false);

  application_->SplashLine("Getting environment...");
  DetectEnvironment();
  application_->SplashAppend("%s", initState_.testEnvironment.load() ? "test" : "production");

  if (initState_.observer) {
    // The thread works on a pointer into this object, so the object must outlive it.
    CFrameworkThreadPool::GetInstance().StartThread(&CZorv::InitThread, &initState_, "CZorv::InitZorvFramework");
    return false;
  }

  application_->SplashLine("Running preinitialization...");
  const bool ok = RunPhases(false);
  CFrameworkLock lock;
  application_->SplashClose();
  return ok;
}

void CZorv::InitThread(void* state) {
  auto& initState = *static_cast<SInitState*>(state);
  CZorv& zorv = *initState.owner;
  CFrameworkApplication& application = *zorv.application_;
  application.SplashLine("Running preinitialization...");
  const bool ok = zorv.RunPhases(true);
  {
    // An exit that began meanwhile has set stopRequested under this lock's
    // barrier: then nobody is told.
    CFrameworkLock lock;
    // The check and the call share one locked section, so an exit either waits for InitDone to
    // return or prevents it. GetErrorText takes the framework lock again inside, so that lock must
    // be recursive.
    if (!initState.stopRequested.load() && initState.observer) {
      initState.observer->InitDone(ok, zorv.GetErrorText());
    }
  }
  application.SplashClose();
}

void CZorv::ExitZorvFramework() {
  ZORV_TRACE_SCOPE();
  // The exchange lets one caller through, even if two threads exit at the same time;
  // InitZorvFramework clears the flag again.
  if (exited_.exchange(true)) return;
  {
    // A phase running on another thread has left its locked section.
    CFrameworkLock barrier;
    initState_.stopRequested.store(true);
  }
  application_->Exit();
  legacyStatus_->Exit();
}

std::string CZorv::GetErrorText() {
  CFrameworkLock lock;
  // The application comes first because its failed Init leaves legacyOk unset too. Before a start
  // both flags are false, and the initial text "No error" is returned.
  if (!initState_.applicationOk.load()) return initState_.applicationError;
  if (!initState_.legacyOk.load()) return initState_.legacyError;
  return "No error";
}

std::string CZorv::GetSettingOverride(const std::string& name, const std::string& fallback) {
  // Only the requested name is lower-cased, so the keys must be stored in lower case: "LogLevel"
  // finds "loglevel".
  const auto found = initState_.settingOverrides.find(Platform::ToLowerAscii(name));
  return found == initState_.settingOverrides.end() ? fallback : found->second;
}

}  // namespace Zorv::Ng
