/*
 * Fills a sound from a built-in resource, a memory image or a wave file. Each loader calls Free
 * first, so a failed load keeps nothing of the previous sound. Loading or freeing therefore ends
 * the use of pointers taken from GetData and GetFormat.
 */
#include "audio/sounds/WaveSound.h"

#include "audio/sounds/SoundResources.h"
#include "framework/trace/VoiceEngineTrace.h"
#include "framework/trace/Trace.h"

namespace Zorv::Audio {

bool CWaveSound::LoadFromResource(uint32_t number) {
  ZORV_TRACE("%s (%p)", "CWaveSound::LoadFromResource", this);
  ZORV_TRACE_SCOPE();
  Free();
  const SSoundResource* resource = FindSoundResource(number);
  if (!resource) {
    VoiceEngineTrace("CWaveSound::LoadFromResource - no sound %u", number);
    return false;
  }
  return LoadFromResourceImage({resource->data, resource->size});
}

bool CWaveSound::LoadFromResourceImage(std::span<const uint8_t> image) {
  Free();
  SWaveFormat format;
  if (ReadWaveMemory(image.data(), image.size(), format, samples_)) {
    format_ = std::move(format);
  } else {
    samples_.assign(image.begin(), image.end());
  }
  return true;
}

bool CWaveSound::LoadFromFile(const std::string& path) {
  ZORV_TRACE("%s (%p)", "CWaveSound::LoadFromFile", this);
  ZORV_TRACE_SCOPE();
  Free();
  SWaveFormat format;
  if (!ReadWaveFile(path, format, samples_)) return false;
  format_ = std::move(format);
  return true;
}

void CWaveSound::Free() {
  samples_.clear();
  // clear alone keeps the vector's capacity; this asks for the memory to be given back.
  samples_.shrink_to_fit();
  format_.reset();
}

}  // namespace Zorv::Audio
