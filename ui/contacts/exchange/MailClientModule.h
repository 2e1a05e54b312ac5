// The mail client's interface module: a module outside the program that
// shows the user's mail-client contacts inside the contact list ("Your
// Outlook Contacts"). The loader takes it only from the program's own
// library folder, checks its version (each part at least 1), starts it with
// the main window and an event callback, stops it and unloads it; the
// module reports contacts added, removed, changed, a failure, its end and
// a refresh through the callback, on any thread of its own.
//
//   CMailClientModule module(ProgramLibraryFolder());
//   uint32_t error = 0;
//   if (!module.Load(error, "mapiitf.so") || !module.Start(window, OnEvent, error)) {
//     ... GetMailClientModuleErrorName(error) ...
//   }
//   module.Stop();
//   module.Unload(&error, false, 0);  // false (12) while it still works
//
// The module's exports, each looked up with one leading underscore and,
// when missing, with two:
//   bool _GetVersion(int32_t* major, int32_t* minor, int32_t* build);
//   bool _Start(uintptr_t window, MailClientEventCallback callback);
//   void _Stop();
//   bool _IsRunning(uint32_t argument);   // 0, or 250 once it finished
//
// Every operation on the owner's (GUI) thread; the callback on any.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/SharedModule.h"

namespace Zorv::Contacts {

// The module's event: window, kind (1 to 6), the contact's name (the
// module keeps it: the callback copies what it needs), count numbers and
// their types, and the failure's code for kind 1.
extern "C" {
using MailClientEventCallback = void (*)(uintptr_t window, int32_t kind, const char* name,
                                         const char* const* numbers, const int32_t* types, int32_t count,
                                         int32_t code);
}

// The event as the callback hands it to the main window.
struct CMailClientEvent {
  enum EKind : int32_t { kFailed = 1, kAdded = 2, kRemoved = 3, kChanged = 4, kFinished = 5, kRefresh = 6 };
  // At most this many numbers are taken from one event.
  static constexpr int32_t kMaxNumbers = 64;

  int32_t kind = 0;
  std::string name;
  std::vector<std::string> numbers;
  std::vector<int32_t> types;
  int32_t code = 0;

  // From the callback's arguments: a missing name is empty, a count below 0
  // or without arrays none, a larger one kMaxNumbers.
  static CMailClientEvent From(int32_t kind, const char* name, const char* const* numbers, const int32_t* types,
                               int32_t count, int32_t code);
};

// The contact list's number type for a module's type: 2 gives 2, 3 gives
// 5, 4 gives 3, any other 6.
int32_t MapMailClientNumberType(int32_t type);

// The error's name; "Unknown" for a code without one.
const char* GetMailClientModuleErrorName(uint32_t code);

class CMailClientModule {
 public:
  // Errors of the loader (100 and above come from the module's events).
  static constexpr uint32_t kNoError = 0;
  static constexpr uint32_t kModuleNotLoadable = 1;
  static constexpr uint32_t kNotLoaded = 2;
  static constexpr uint32_t kGetVersionFunctionNotFound = 3;
  static constexpr uint32_t kIsRunningFunctionNotFound = 4;
  static constexpr uint32_t kGetVersionFailed = 5;
  static constexpr uint32_t kMajorVersionWrong = 6;
  static constexpr uint32_t kMinorVersionWrong = 7;
  static constexpr uint32_t kBuildVersionWrong = 8;
  static constexpr uint32_t kStartFunctionNotFound = 9;
  static constexpr uint32_t kStopFunctionNotFound = 10;
  static constexpr uint32_t kStartFunctionFailed = 11;
  static constexpr uint32_t kStillRunning = 12;
  // The running test's argument once the module reported that it finished.
  static constexpr uint32_t kFinishedArgument = 250;

  // `folder`: the program's library folder, the only place modules come from.
  explicit CMailClientModule(std::string folder) : folder_(std::move(folder)) {}
  // Leaves a loaded module as it is (its threads may still run): the owner
  // stops and unloads it.
  ~CMailClientModule() { module_.Keep(); }
  CMailClientModule(const CMailClientModule&) = delete;
  CMailClientModule& operator=(const CMailClientModule&) = delete;

  // True at once when a module is loaded; else loads `fileName` from the
  // folder and checks it. False with `error` set and nothing loaded.
  bool Load(uint32_t& error, const std::string& fileName);
  bool Start(uintptr_t window, MailClientEventCallback callback, uint32_t& error);
  void Stop();
  // True when no module is loaded (any more). While the module's running
  // test says it works and `force` is false: false, error 12 (when `error`
  // is given), the module stays.
  bool Unload(uint32_t* error, bool force, uint32_t runningArgument);
  bool IsLoaded() const { return module_.IsLoaded(); }

 private:
  using GetVersionFunction = bool (*)(int32_t*, int32_t*, int32_t*);
  using StartFunction = bool (*)(uintptr_t, MailClientEventCallback);
  using StopFunction = void (*)();
  using IsRunningFunction = bool (*)(uint32_t);

  void* Export(const char* name) const;
  bool Refuse(uint32_t& error, uint32_t code);

  const std::string folder_;
  Platform::CSharedModule module_;
  StartFunction start_ = nullptr;
  StopFunction stop_ = nullptr;
  IsRunningFunction isRunning_ = nullptr;
  GetVersionFunction getVersion_ = nullptr;
};

}  // namespace Zorv::Contacts
