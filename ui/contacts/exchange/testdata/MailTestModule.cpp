// A mail-client module for the loader's tests, built in several forms (the
// names its definition gives): all exports with one leading underscore, all
// with two, or one export missing. MailTestModuleConfigure sets its version
// and answers; started, it reports two contacts and its end from a thread
// of its own.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

extern "C" {
using Callback = void (*)(uintptr_t, int32_t, const char*, const char* const*, const int32_t*, int32_t, int32_t);
}

namespace {
int32_t gVersion[3] = {1, 1, 1};
bool gVersionOk = true;
bool gStartOk = true;
std::atomic<bool> gBusy{false};
std::atomic<bool> gFinished{false};
std::thread gWorker;

[[maybe_unused]] void Report(uintptr_t window, Callback callback) {
  std::string numbers[12];
  const char* texts[12];
  int32_t types[12];
  for (int i = 0; i < 12; ++i) {
    numbers[i] = "+3120555" + std::to_string(1000 + i);
    texts[i] = numbers[i].c_str();
    types[i] = 2 + i % 4;
  }
  callback(window, 2, "Anna Berg", texts, types, 12, 0);
  callback(window, 3, "Per Lind", nullptr, nullptr, 5, 0);  // no arrays: no numbers
  gFinished = true;
  callback(window, 5, "", nullptr, nullptr, 0, 0);
}
}  // namespace

#if defined(MAIL_TEST_MODULE_twounderscores)
#define EXPORT(name) __##name
#else
#define EXPORT(name) _##name
#endif

extern "C" {

__attribute__((visibility("default"))) void MailTestModuleConfigure(int32_t major, int32_t minor, int32_t build,
                                                                     bool versionOk, bool startOk, bool busy) {
  gVersion[0] = major;
  gVersion[1] = minor;
  gVersion[2] = build;
  gVersionOk = versionOk;
  gStartOk = startOk;
  gBusy = busy;
}

#if !defined(MAIL_TEST_MODULE_noversion)
__attribute__((visibility("default"))) bool EXPORT(GetVersion)(int32_t* major, int32_t* minor, int32_t* build) {
  *major = gVersion[0];
  *minor = gVersion[1];
  *build = gVersion[2];
  return gVersionOk;
}
#endif

#if !defined(MAIL_TEST_MODULE_nostart)
__attribute__((visibility("default"))) bool EXPORT(Start)(uintptr_t window, Callback callback) {
  if (!gStartOk) return false;
  gFinished = false;
  gWorker = std::thread(Report, window, callback);
  return true;
}
#endif

#if !defined(MAIL_TEST_MODULE_nostop)
__attribute__((visibility("default"))) void EXPORT(Stop)() {
  if (gWorker.joinable()) gWorker.join();
}
#endif

#if !defined(MAIL_TEST_MODULE_norunning)
// Busy while configured so, and while started: asked with 250 after its
// last report, it has finished.
__attribute__((visibility("default"))) bool EXPORT(IsRunning)(uint32_t argument) {
  if (gBusy) return true;
  if (argument == 250 && gFinished && gWorker.joinable()) gWorker.join();
  return gWorker.joinable();
}
#endif
}
