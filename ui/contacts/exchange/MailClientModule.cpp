/*
 * Loads an outside module, binds its exports to function pointers and calls it through them. A
 * missing export or a version that is too low undoes the whole load through Refuse. Start, Stop
 * and Unload therefore rely on one rule: while the module is loaded, all four pointers are set.
 * Events come back through the callback given to Start, and CMailClientEvent::From copies such raw
 * arguments into owned strings and vectors.
 */
#include "ui/contacts/exchange/MailClientModule.h"

#include <algorithm>

#include "framework/trace/Trace.h"

namespace Zorv::Contacts {

CMailClientEvent CMailClientEvent::From(int32_t kind, const char* name, const char* const* numbers,
                                        const int32_t* types, int32_t count, int32_t code) {
  CMailClientEvent event;
  event.kind = kind;
  event.code = code;
  if (name != nullptr) event.name = name;
  if (numbers == nullptr || types == nullptr) count = 0;
  // A count of -3 becomes 0 and 100 becomes 64, which bounds the loop below.
  count = std::clamp(count, 0, kMaxNumbers);
  for (int32_t i = 0; i < count; ++i) {
    // A null entry is kept as an empty string, so that numbers[i] and types[i] still belong
    // together.
    event.numbers.emplace_back(numbers[i] != nullptr ? numbers[i] : "");
    event.types.push_back(types[i]);
  }
  return event;
}

int32_t MapMailClientNumberType(int32_t type) {
  switch (type) {
    case 2: return 2;
    case 3: return 5;
    case 4: return 3;
    default: return 6;
  }
}

const char* GetMailClientModuleErrorName(uint32_t code) {
  switch (code) {
    case 0: return "NoError";
    case 1: return "ModuleNotLoadable";
    case 3: return "GetVersionFunctionNotFound";
    case 5: return "GetVersionFailed";
    case 6: return "MajorVersionWrong";
    case 7: return "MinorVersionWrong";
    case 8: return "BuildVersionWrong";
    case 9: return "StartFunctionNotFound";
    case 10: return "StopFunctionNotFound";
    case 11: return "StartFunctionFailed";
    case 100: return "UnableToGetContacts";
    case 101: return "UnableToNotifyEventSink";
    case 102: return "UnableToGetContactsFolder";
    case 103: return "UnableToOpenMessageStore";
    case 104: return "UnableToLogonToMapi";
    case 105: return "UnableToInitializeMapi";
    default: return "Unknown";
  }
}

void* CMailClientModule::Export(const char* name) const {
  if (void* address = module_.Symbol((std::string("_") + name).c_str())) return address;
  return module_.Symbol((std::string("__") + name).c_str());
}

// Clears the pointers along with the module, since they point into its code and would dangle after
// the unload. The result is a fixed false so that Load can return it directly.
bool CMailClientModule::Refuse(uint32_t& error, uint32_t code) {
  error = code;
  start_ = nullptr;
  stop_ = nullptr;
  isRunning_ = nullptr;
  getVersion_ = nullptr;
  module_.Unload();
  return false;
}

bool CMailClientModule::Load(uint32_t& error, const std::string& fileName) {
  // A loaded module wins over fileName, and error keeps its old value.
  if (module_.IsLoaded()) return true;
  std::string reason;
  if (!module_.Load(folder_, fileName, reason)) {
    ZORV_TRACE("CMailClientModule::Load - %s", reason.c_str());
    error = kModuleNotLoadable;
    return false;
  }
  getVersion_ = reinterpret_cast<GetVersionFunction>(Export("GetVersion"));
  if (getVersion_ == nullptr) return Refuse(error, kGetVersionFunctionNotFound);
  int32_t major = 0, minor = 0, build = 0;
  if (!getVersion_(&major, &minor, &build)) return Refuse(error, kGetVersionFailed);
  // Any version of at least 1.1.1 is taken: there is no upper bound.
  if (major < 1) return Refuse(error, kMajorVersionWrong);
  // Each part is tested alone: 2.0.5 ends here with code 7, although its major part is above 1.
  if (minor < 1) return Refuse(error, kMinorVersionWrong);
  if (build < 1) return Refuse(error, kBuildVersionWrong);
  start_ = reinterpret_cast<StartFunction>(Export("Start"));
  if (start_ == nullptr) return Refuse(error, kStartFunctionNotFound);
  stop_ = reinterpret_cast<StopFunction>(Export("Stop"));
  if (stop_ == nullptr) return Refuse(error, kStopFunctionNotFound);
  isRunning_ = reinterpret_cast<IsRunningFunction>(Export("IsRunning"));
  if (isRunning_ == nullptr) return Refuse(error, kIsRunningFunctionNotFound);
  return true;
}

bool CMailClientModule::Start(uintptr_t window, MailClientEventCallback callback, uint32_t& error) {
  if (!module_.IsLoaded()) {
    error = kNotLoaded;
    return false;
  }
  if (!start_(window, callback)) {
    error = kStartFunctionFailed;
    return false;
  }
  return true;
}

void CMailClientModule::Stop() {
  if (module_.IsLoaded()) stop_();
}

bool CMailClientModule::Unload(uint32_t* error, bool force, uint32_t runningArgument) {
  if (!module_.IsLoaded()) return true;
  // The module is asked even when force is set; force only overrides its answer.
  if (isRunning_(runningArgument) && !force) {
    if (error != nullptr) *error = kStillRunning;
    return false;
  }
  uint32_t ignored = 0;
  // Refuse serves as the plain teardown here; its code goes into a local, so the caller's error
  // stays untouched on success.
  Refuse(ignored, kNoError);
  return true;
}

}  // namespace Zorv::Contacts
