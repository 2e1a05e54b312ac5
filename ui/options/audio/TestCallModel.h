// CTestCallModel: the test-call page (template 1053) without its window: a
// free call to the service's echo user ("ECHO123") that the user starts and
// ends with one button, its progress in a status field.
//
//   CTestCallModel page(view, host, kernel, env, pageBusId, kCallMessage);
//   page.OnButton();                        // "Make a free test call"
//   ...                                     // the call's UI codes: OnCallMessage
//   page.OnPageLeave(false);                // ends a running test call
//
// idle -> starting (the call started; button grey) -> setting up
// (msgConnecting) -> connected (msgConnected; "Stop test call") -> ending
// (the button) -> idle (msgCleanup). A start that is refused (logged off,
// another call, the call's own refusal) says why and stays idle.
//
// GUI thread; the button and the call's codes run under the framework lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calls/CallEnvironment.h"
#include "engine/Kernel.h"

namespace Zorv::Options {

namespace TestCall {
inline constexpr int kTemplate = 1053;
inline constexpr int kButton = 1541;
inline constexpr int kStatus = 1683;
inline constexpr const char* kEchoUser = "ECHO123";
}  // namespace TestCall

class ITestCallView {
 public:
  virtual void SetStatus(const std::string& text) = 0;
  virtual void ShowStatus(bool show) = 0;
  virtual void EnableButton(bool enable) = 0;
  virtual void SetButtonText(const std::string& text) = 0;
  virtual void MessageBox(const std::string& text) = 0;

 protected:
  ~ITestCallView() = default;
};

// What the page needs of the main window.
class ITestCallHost {
 public:
  // The ids of the main window's active-call rows, in row order.
  virtual std::vector<int> ActiveCalls() { return {}; }
  // The main window's devices for calls (input, output).
  virtual std::string InputDevice() { return {}; }
  virtual std::string OutputDevice() { return {}; }
  // The caller id calls show, "" unless the service allows one of the user's.
  virtual std::string CallerId() { return {}; }
  virtual uint32_t LanguageId() { return 0; }
  // Stops the background WAN test (and its timer) so it does not share the line.
  virtual void StopWanTest() {}
  virtual void PlayKeyTone() {}
  virtual void PlayRingback(bool) {}
  virtual void CountTestCallStarted() {}
  virtual bool IsHighPriority() { return false; }
  virtual void SetHighPriority(bool) {}

 protected:
  ~ITestCallHost() = default;
};

class CTestCallModel {
 public:
  CTestCallModel(ITestCallView& view, ITestCallHost& host, Engine::CKernel& kernel, Calls::SCallEnvironment& env,
                 Engine::WindowId window, uint32_t callMessage)
      : view_(view), host_(host), kernel_(kernel), env_(env), window_(window), callMessage_(callMessage) {}
  ~CTestCallModel();

  // The button: starts the test call, or ends the connected one.
  void OnButton();
  // A UI code of the test call (its id as the value).
  void OnCallMessage(uint32_t code, int64_t value);

  // The page protocol.
  bool OnPageLeave(bool backwards);
  // The host closes the page: the call ends and the page runs until its clean-up.
  void Stop();
  bool IsRunning() const { return running_; }
  bool IsConnected() const { return connected_; }
  int CallId() const { return callId_; }

 private:
  void EndTestCall();

  ITestCallView& view_;
  ITestCallHost& host_;
  Engine::CKernel& kernel_;
  Calls::SCallEnvironment& env_;
  Engine::WindowId window_;
  uint32_t callMessage_;
  bool connected_ = false;
  bool running_ = false;
  int callId_ = -1;
};

}  // namespace Zorv::Options
