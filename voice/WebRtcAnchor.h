// For tests and benchmarks only: webrtc-audio-processing's noise
// suppression and voice detection on 20 ms frames of 16-bit mono, as a
// careful user would set them up (one processing module, the component
// enabled at the level asked, everything else off). The module works on
// 10 ms pieces: a frame is two of them, and it holds voice when either
// does.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "webrtc/modules/audio_processing/include/audio_processing.h"
#include "webrtc/modules/interface/module_common_types.h"

namespace Zorv::Voice::Testing {

class CWebRtcAnchor {
 public:
  enum class EUse { kNoiseSuppression, kVoiceDetection };

  CWebRtcAnchor(int rate, EUse use, webrtc::NoiseSuppression::Level level = webrtc::NoiseSuppression::kModerate)
      : rate_(rate), apm_(webrtc::AudioProcessing::Create()) {
    apm_->Initialize(rate, rate, rate, webrtc::AudioProcessing::kMono, webrtc::AudioProcessing::kMono,
                     webrtc::AudioProcessing::kMono);
    if (use == EUse::kNoiseSuppression) {
      apm_->noise_suppression()->set_level(level);
      apm_->noise_suppression()->Enable(true);
    } else {
      apm_->voice_detection()->Enable(true);
    }
  }

  // One 20 ms frame in place; true when either half holds voice.
  bool Process(int16_t* frame) {
    const size_t half = static_cast<size_t>(rate_ / 100);
    bool voice = false;
    for (int part = 0; part < 2; ++part) {
      frame_.samples_per_channel_ = half;
      frame_.sample_rate_hz_ = rate_;
      frame_.num_channels_ = 1;
      std::memcpy(frame_.data_, frame + part * half, half * sizeof(int16_t));
      apm_->ProcessStream(&frame_);
      std::memcpy(frame + part * half, frame_.data_, half * sizeof(int16_t));
      voice = voice || (apm_->voice_detection()->is_enabled() && apm_->voice_detection()->stream_has_voice());
    }
    return voice;
  }

 private:
  int rate_;
  std::unique_ptr<webrtc::AudioProcessing> apm_;
  webrtc::AudioFrame frame_;
};

}  // namespace Zorv::Voice::Testing
