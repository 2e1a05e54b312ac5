// For tests only: the audio pages' models on the fake sound system, with
// the test's timers on the same fake clock, and a window that keeps what
// the models show. Reports are queued as a window's poster would post them
// and handed to the page on the test's thread (the GUI thread) by Run.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "audio/computation/FakeDeviceTestSupport.h"
#include "audio/devices/AudioSessions.h"
#include "audio/devices/FakeSoundSystem.h"
#include "framework/threads/FrameworkThreadPool.h"
#include "framework/timers/TimersImplementation.h"
#include "platform/Clock.h"
#include "platform/TestSupport.h"
#include "ui/options/audio/AudioTestPage.h"

namespace Zorv::Options::Testing {

// A page's window: texts, enabled and shown items, the meters and the bar.
struct SPageView final : IAudioPageView {
  void SetItemText(int id, const std::string& text) override { texts[id] = text; }
  void EnableItem(int id, bool enable) override { enabled[id] = enable; }
  void ShowItem(int id, bool show) override { shown[id] = show; }
  void SetMeter(int id, double level) override { meters[id] = level; }
  void SetProgress(int, int position) override { progress = position; }
  void FillList(int id, const std::vector<std::string>& names) override {
    lists[id] = names;
    selected[id] = names.empty() ? "" : names.front();
  }
  void SelectString(int id, const std::string& name) override {
    for (const std::string& n : lists[id])
      if (n.rfind(name, 0) == 0) {
        selected[id] = n;
        return;
      }
  }
  std::string GetListText(int id) override { return selected[id]; }
  std::map<int, std::vector<std::string>> lists;
  std::map<int, std::string> selected;
  std::map<int, std::string> texts;
  std::map<int, bool> enabled, shown;
  std::map<int, double> meters;
  int progress = -1;
  bool Enabled(int id) const { return !enabled.count(id) || enabled.at(id); }
  bool Shown(int id) const { return !shown.count(id) || shown.at(id); }
  std::string Text(int id) const { return texts.count(id) ? texts.at(id) : std::string(); }
};

// The reports posted to a page, until the test hands them on.
class CReportQueue {
 public:
  CAudioTestPage::Poster Poster() {
    return [this](uint32_t code, uint32_t value) {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(code, value);
    };
  }
  // Hands every queued report to the page; the codes handed.
  std::vector<uint32_t> Deliver(CAudioTestPage& page) {
    std::vector<uint32_t> codes;
    for (;;) {
      std::pair<uint32_t, uint32_t> report;
      {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return codes;
        report = queue_.front();
        queue_.pop_front();
      }
      codes.push_back(report.first);
      page.OnAudioTestReport(report.first, report.second);
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<uint32_t, uint32_t>> queue_;
};

// A microphone "Microphone" that speaks, speakers "Speakers" and
// "USB Headset", all at 8000 Hz; a second microphone "Headset Microphone".
class CAudioPageRig {
 public:
  CAudioPageRig() {
    using Audio::EDataFlow;
    using Audio::ESampleType;
    sound_.AddDevice({"mic", "Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 8000}});
    sound_.AddDevice({"hsmic", "Headset Microphone", EDataFlow::Capture, {ESampleType::Int16, 1, 8000}});
    sound_.AddDevice({"spk", "Speakers", EDataFlow::Render, {ESampleType::Int16, 1, 8000}});
    sound_.AddDevice({"hs", "USB Headset", EDataFlow::Render, {ESampleType::Int16, 1, 8000}});
    // A voice-like signal: a tone that comes and goes four times a second.
    sound_.SetGenerator("mic", [](uint64_t frame, uint32_t rate) {
      const double t = static_cast<double>(frame) / rate;
      const double envelope = std::sin(2 * 3.14159265358979 * 2 * t);
      return static_cast<float>(0.3 * envelope * envelope * std::sin(2 * 3.14159265358979 * 300 * t));
    });
    timers_.Init();
  }
  ~CAudioPageRig() {
    timers_.Stop();
    Audio::CAudioSessions::ResetForTest();
  }

  // Moves the clock in 10 ms steps and hands the reports on after each.
  void Run(uint64_t ms, CReportQueue& queue, CAudioTestPage& page) {
    for (uint64_t t = 0; t < ms; t += 10) {
      ASSERT_TRUE(Audio::Testing::AdvanceAndQuiet(clock_, 10));
      queue.Deliver(page);
    }
  }

  Ng::TimersV2::Timers* Timers() { return &timers_; }
  Platform::CFakeClock& Clock() { return clock_; }
  Audio::CFakeSoundSystem& Sound() { return sound_; }
  std::string Folder() { return folder_.Path(); }

 private:
  Platform::CFakeClock clock_;
  Platform::CClockOverride useClock_{clock_};
  Audio::CFakeSoundSystem sound_;
  Audio::CSoundSystemOverride useSound_{sound_};
  Ng::CFrameworkThreadPool pool_;
  Ng::TimersV2::_Private::TimersImplementation timers_{&clock_, &pool_};
  Platform::CTestTempFolder folder_;
};

}  // namespace Zorv::Options::Testing
