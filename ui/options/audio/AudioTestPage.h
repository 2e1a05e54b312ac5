// CAudioTestPage: what the wizard's testing pages (speaker, microphone,
// verification) share: their own CAudioTest, made and dropped as the page
// needs, whose reports reach the page on its window's thread.
//
// The test reports on the timer and audio threads with the framework lock
// held; the page's window only posts them (the poster the window gives),
// and its message handler hands each to OnAudioTestReport on the GUI
// thread. A report of a test the page has dropped meanwhile still arrives
// and is judged as the page stands then.
//
// GUI thread, except the poster.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/timers/TimersImplementation.h"
#include "ui/options/audio/AudioTest.h"

namespace Zorv::Options {

// What a page's model shows through its window (controls by id).
class IAudioPageView {
 public:
  virtual void SetItemText(int controlId, const std::string& text) = 0;
  virtual void EnableItem(int controlId, bool enable) = 0;
  virtual void ShowItem(int controlId, bool show) = 0;
  // A level meter's value in dB.
  virtual void SetMeter(int controlId, double level) = 0;
  virtual void SetProgress(int controlId, int position) = 0;
  // A device list: its entries, the entry that begins with `name` (from the
  // top), and the text of the selected entry ("" when none).
  virtual void FillList(int controlId, const std::vector<std::string>& names) = 0;
  virtual void SelectString(int controlId, const std::string& name) = 0;
  virtual std::string GetListText(int controlId) = 0;

 protected:
  ~IAudioPageView() = default;
};

class CAudioTestPage {
 public:
  // Takes a report to the GUI thread (any thread; must not wait for it).
  using Poster = std::function<void(uint32_t code, uint32_t value)>;

  // Meters rest at -70 dB on a scale of -70 to 0 with -20 as the third mark.
  static constexpr double kMeterMinimum = -70, kMeterMaximum = 0, kMeterThreshold = -20;

  explicit CAudioTestPage(Ng::TimersV2::Timers* timers = nullptr) : timers_(timers) {}
  virtual ~CAudioTestPage();
  CAudioTestPage(const CAudioTestPage&) = delete;
  CAudioTestPage& operator=(const CAudioTestPage&) = delete;

  void SetPoster(Poster poster) { poster_ = std::move(poster); }
  // A report on the GUI thread.
  virtual void OnAudioTestReport(uint32_t code, uint32_t value) = 0;

  CAudioTest* Test() const { return test_.get(); }
  bool HasTest() const { return test_ != nullptr; }
  // Shuts the test down and drops it (framework lock).
  void StopTest();

 protected:
  // A new test, initialised, in place of the one the page had.
  CAudioTest& NewTest();
  // The page's test, made and initialised when it has none.
  CAudioTest& EnsureTest();
  bool TestReady() const { return test_ && test_->IsInitialized(); }

 private:
  static void Report(void* context, uint32_t code, uint32_t value);

  Ng::TimersV2::Timers* timers_;
  Poster poster_;
  std::unique_ptr<CAudioTest> test_;
};

// A report's level value as the dB it carries.
float LevelOf(uint32_t value);

}  // namespace Zorv::Options
