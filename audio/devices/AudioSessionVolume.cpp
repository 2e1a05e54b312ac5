/*
 * Opens a playback device in a given audio session and prepares a stream on it, so that the
 * session's volume and mute can be reached. Readiness is settled once, in the constructor, and
 * Create discards an implementer that did not become ready.
 */
#include "audio/devices/AudioSessionVolume.h"

#include "audio/devices/AudioTrace.h"

namespace Zorv::Audio {

namespace {
// Preparing the stream is what makes the session's volume exist; it never plays.
constexpr uint32_t kBufferMs = 1000;
}  // namespace

CAudioImplementer::CAudioImplementer(const SGuid& session, const std::string& deviceName, void* context,
                                     VolumeChangeCallback callback)
    : context_(context), callback_(callback) {
  ZORV_AUDIO_ENTRY("CAudioImplementer::CAudioImplementer");
  std::string error;
  // Leaving here keeps ready_ false, which is how Create learns of the failure.
  if (!Init(&session, deviceName, EDataFlow::Render, error)) return;
  SPcmFormat format;
  uint32_t latency = 0;
  ready_ = Play_Prepare(kBufferMs, format, latency, error);
  if (!ready_) Shutdown();
}

CAudioImplementer::~CAudioImplementer() {
  ready_ = false;
  Shutdown();
  callback_ = nullptr;
}

void CAudioImplementer::OnSessionVolumeChanged(float volume, bool muted) {
  // A null context silences the notices even when a callback is set.
  if (context_ && callback_) callback_(context_, volume, muted);
}

void CAudioImplementer::OnSessionDisconnected(EDisconnectReason) {}

bool CAudioSessionVolume::Create(const SGuid& session, const std::string& deviceName, void* context,
                                 VolumeChangeCallback callback) {
  // The old implementer goes before the new one is built, so a failed Create leaves none and the
  // volume operations return false.
  Release();
  implementer_ = std::make_unique<CAudioImplementer>(session, deviceName, context, callback);
  if (implementer_->IsReady()) return true;
  implementer_.reset();
  return false;
}

}  // namespace Zorv::Audio
