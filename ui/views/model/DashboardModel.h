// CDashboardModel: the dashboard without its window. Two timers read the
// connected call's figures from the engine: every 250 ms the dials and the
// three figures (the audio-delay dials only every fourth time, so that they
// move once a second), every 500 ms the graph of recent sample values.
// Without a connected call every dial shows 0 with "- -", the figures are
// empty and the graph is cleared; statistics that cannot be read leave
// everything as it was.
//
//   CDashboardModel model(view, source);
//   model.OnTimer(Dashboard::kDialTimer);     // from the window's timer 1
//   model.OnTimer(Dashboard::kGraphTimer);    // timer 2
//   model.ToggleMode();                       // the context menu's command
//
// The dials keep their own ranges: a value above the maximum shows at the
// maximum, its text still the real figure. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::Engine {
class CKernel;
}

namespace Zorv::Views {

namespace Dashboard {
inline constexpr int kTemplate = 1055;
inline constexpr int kStandardTemplate = 1054;
inline constexpr int kExpertTemplate = 1058;
inline constexpr uint32_t kDialTimer = 1;
inline constexpr uint32_t kGraphTimer = 2;
inline constexpr uint32_t kDialTimerMs = 250;
inline constexpr uint32_t kGraphTimerMs = 500;
// The dials by their controls: the standard page has 1618 only.
inline constexpr int kShortDelayDial = 1618;
inline constexpr int kLongDelayDial = 1619;
inline constexpr int kSpeakerDial = 1620;
inline constexpr int kRateDial = 1621;
inline constexpr int kLossDial = 1622;
inline constexpr int kLostPackets = 1266;
inline constexpr int kSilencePeriods = 1282;
inline constexpr int kDeviceFrequency = 1285;
inline constexpr int kGraph = 1281;
inline constexpr int kToExpert = 33191;
inline constexpr int kToStandard = 33192;
inline constexpr int kMenuPosition = 10;
inline constexpr size_t kMaxSamples = 8192;
inline constexpr double kSampleScale = 50000;
// Animations: (interval, duration) in ms.
inline constexpr int kStepMs = 20;
inline constexpr int kQuickMs = 250;
inline constexpr int kSlowMs = 1000;
inline constexpr const char* kNoValue = "- -";
// The window position's name in the profile.
inline constexpr const char* kPositionName = "Dashboard";

// Which dial: the standard page's one, or one of the expert page's five.
enum class EDial { kStandard, kShortDelay, kLongDelay, kSpeaker, kRate, kLoss };
inline constexpr EDial kAllDials[] = {EDial::kStandard, EDial::kShortDelay, EDial::kLongDelay,
                                      EDial::kSpeaker,  EDial::kRate,       EDial::kLoss};
}  // namespace Dashboard

// The figures of a call the dashboard shows.
struct SDashboardFigures {
  uint32_t lostPackets = 0;
  double lossPercent = 0;
  uint32_t receiveKbps = 0;
  uint32_t longTermDelayMs = 0;
  uint32_t shortTermDelayMs = 0;
  uint32_t silencePeriods = 0;
  uint32_t audioDelayMs = 0;
  double deviceHz = 0;
};

// Where the figures come from: the engine's connected call.
class IDashboardSource {
 public:
  virtual ~IDashboardSource() = default;
  // -1 without a connected call.
  virtual int FindConnectedCall() = 0;
  virtual bool ReadFigures(int call, SDashboardFigures& figures) = 0;
  // Up to `maximum` recent sample values of the call.
  virtual std::vector<float> ReadSamples(int call, size_t maximum) = 0;
};

// What the model draws on: the two pages' dials, figures and graph.
class IDashboardView {
 public:
  virtual ~IDashboardView() = default;
  virtual void SetDial(Dashboard::EDial dial, double value, const std::string& text) = 0;
  virtual void SetDialAnimation(Dashboard::EDial dial, int intervalMs, int durationMs) = 0;
  // Lost packets, silence periods and the device's frequency, as shown.
  virtual void SetFigures(const std::string& lost, const std::string& silence, const std::string& frequency) = 0;
  virtual void ClearGraph() = 0;
  // The points (index, value × scale) over an x range of the count.
  virtual void ShowGraph(const std::vector<double>& values) = 0;
  virtual void ShowMode(bool standard) = 0;
};

class CDashboardModel {
 public:
  CDashboardModel(IDashboardView& view, IDashboardSource& source) : view_(view), source_(source) {}

  void OnTimer(uint32_t timerId);
  void ToggleMode();
  bool IsStandardMode() const { return standard_; }

 private:
  void UpdateDials();
  void ShowNoCall();
  void ShowFigures(const SDashboardFigures& figures);
  void UpdateGraph();

  IDashboardView& view_;
  IDashboardSource& source_;
  bool standard_ = true;
  uint32_t ticks_ = 0;
};

// The source over the engine.
std::unique_ptr<IDashboardSource> MakeKernelDashboardSource(Engine::CKernel& kernel);

}  // namespace Zorv::Views
