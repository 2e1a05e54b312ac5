/*
 * Turns timer ticks into view updates. A dial tick asks the source afresh for the connected call,
 * reads its figures and formats them for the view; a graph tick takes the same path with samples.
 * No call is remembered between ticks, so a call that ends shows up at the next one. The tick
 * counter, which paces the slow dials, is the state the dial path carries over. The adapter near
 * the top maps the kernel's statistics onto the figures, which keeps the model itself free of
 * kernel calls.
 */
#include "ui/views/model/DashboardModel.h"

#include <algorithm>
#include <cstdio>

#include "audio/VoipTransport.h"
#include "engine/Kernel.h"

namespace Zorv::Views {

using namespace Dashboard;

namespace {

std::string Unsigned(uint32_t value) { return std::to_string(value); }

// 1.5 becomes "1.50". The buffer size bounds the output, so a very long value is cut at 63
// characters.
std::string TwoDecimals(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// The audio-delay dials move once a second; the others on every tick.
bool IsSlowDial(EDial dial) { return dial == EDial::kStandard || dial == EDial::kSpeaker; }

class CKernelDashboardSource final : public IDashboardSource {
 public:
  explicit CKernelDashboardSource(Engine::CKernel& kernel) : kernel_(kernel) {}

  int FindConnectedCall() override { return kernel_.FindConnectedCall(); }

  // The figures are written only after the kernel has delivered a record; on false they stay
  // untouched.
  bool ReadFigures(int call, SDashboardFigures& figures) override {
    Audio::VoiceEngineStatistics record;
    if (!kernel_.GetCallStatistics(call, &record)) return false;
    figures.lostPackets = record.concealedFrames;
    figures.lossPercent = record.lossPercentage;
    figures.receiveKbps = record.receivedRate;
    figures.longTermDelayMs = record.jitter;
    figures.shortTermDelayMs = record.jitter2;
    figures.silencePeriods = record.silenceEpisodes;
    figures.audioDelayMs = record.speakerBuffer;
    figures.deviceHz = record.effectiveSampleRate;
    return true;
  }

  // Reserves room for the maximum, then shrinks to what was copied. The count starts at 0, so a
  // call that reports nothing yields an empty vector, and the minimum keeps resize from growing
  // it.
  std::vector<float> ReadSamples(int call, size_t maximum) override {
    std::vector<float> samples(maximum);
    uint32_t copied = 0;
    kernel_.GetCallAudioData(call, samples.data(), static_cast<uint32_t>(maximum), copied);
    samples.resize(std::min<size_t>(copied, maximum));
    return samples;
  }

 private:
  Engine::CKernel& kernel_;
};

}  // namespace

void CDashboardModel::OnTimer(uint32_t timerId) {
  if (timerId == kDialTimer) UpdateDials();
  if (timerId == kGraphTimer) UpdateGraph();
}

void CDashboardModel::ToggleMode() {
  standard_ = !standard_;
  view_.ShowMode(standard_);
}

void CDashboardModel::UpdateDials() {
  const int call = source_.FindConnectedCall();
  if (call < 0) {
    ShowNoCall();
    return;
  }
  SDashboardFigures figures;
  // Returning before ShowFigures also leaves the tick count alone, so a failed read does not use
  // up a slow turn.
  if (!source_.ReadFigures(call, figures)) return;
  ShowFigures(figures);
}

void CDashboardModel::ShowNoCall() {
  for (EDial dial : kAllDials) {
    if (IsSlowDial(dial)) view_.SetDialAnimation(dial, kStepMs, kQuickMs);
    view_.SetDial(dial, 0, kNoValue);
  }
  // The next figures then fall on a slow turn (0 % 4 is 0), so the audio-delay dials leave "- -"
  // at once.
  ticks_ = 0;
  view_.SetFigures("", "", "");
}

void CDashboardModel::ShowFigures(const SDashboardFigures& figures) {
  // True for counts 0, 4, 8 and so on. The unsigned wrap keeps the rhythm, as 2^32 is a multiple
  // of 4.
  const bool slowTurn = ticks_ % 4 == 0;
  ++ticks_;
  for (EDial dial : kAllDials) {
    if (IsSlowDial(dial)) {
      view_.SetDialAnimation(dial, kStepMs, kSlowMs);
      if (!slowTurn) continue;
    }
    switch (dial) {
      case EDial::kStandard:
      case EDial::kSpeaker:
        view_.SetDial(dial, figures.audioDelayMs, Unsigned(figures.audioDelayMs));
        break;
      case EDial::kShortDelay:
        view_.SetDial(dial, figures.shortTermDelayMs, Unsigned(figures.shortTermDelayMs));
        break;
      case EDial::kLongDelay:
        view_.SetDial(dial, figures.longTermDelayMs, Unsigned(figures.longTermDelayMs));
        break;
      case EDial::kRate:
        view_.SetDial(dial, figures.receiveKbps, Unsigned(figures.receiveKbps));
        break;
      case EDial::kLoss:
        view_.SetDial(dial, figures.lossPercent, TwoDecimals(figures.lossPercent));
        break;
    }
  }
  view_.SetFigures(Unsigned(figures.lostPackets), Unsigned(figures.silencePeriods), TwoDecimals(figures.deviceHz));
}

void CDashboardModel::UpdateGraph() {
  const int call = source_.FindConnectedCall();
  if (call < 0) {
    view_.ClearGraph();
    return;
  }
  const std::vector<float> samples = source_.ReadSamples(call, kMaxSamples);
  // The last graph stays on screen here; only a missing call clears it.
  if (samples.empty()) return;
  std::vector<double> values;
  values.reserve(samples.size());
  for (float sample : samples) values.push_back(sample * kSampleScale);
  view_.ShowGraph(values);
}

// The source keeps a reference, so the kernel must outlive it.
std::unique_ptr<IDashboardSource> MakeKernelDashboardSource(Engine::CKernel& kernel) {
  return std::make_unique<CKernelDashboardSource>(kernel);
}

}  // namespace Zorv::Views
