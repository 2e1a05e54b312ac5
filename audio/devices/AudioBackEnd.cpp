/*
 * Answers which device style is in use, consulting one process-wide atomic override first and the
 * configuration store second, so a live override keeps the store from being read.
 */
#include "audio/devices/AudioBackEnd.h"

#include <atomic>

#include "framework/config/ConfigurationStore.h"

namespace Zorv::Audio {

namespace {
constexpr const char* kKey = "Audio";
constexpr const char* kValue = "BufferQueueDevices";
// 0: none, else the EAudioBackEnd + 1 a test asked for.
std::atomic<int> gOverride{0};
}  // namespace

EAudioBackEnd AudioBackEnd() {
  if (const int forced = gOverride.load()) return static_cast<EAudioBackEnd>(forced - 1);
  Ng::Configuration::CConfigurationValue value;
  // A missing value, a value of another type or a number other than 1 ends in CoreAudio.
  if (Ng::Configuration::CConfigurationStore::GetInstance().GetValue(kKey, kValue, value) &&
      value.GetType() == Ng::Configuration::CConfigurationValue::kTypeInt && value.GetInt() == 1)
    return EAudioBackEnd::BufferQueue;
  return EAudioBackEnd::CoreAudio;
}

CAudioBackEndOverride::CAudioBackEndOverride(EAudioBackEnd backEnd) { gOverride = static_cast<int>(backEnd) + 1; }
CAudioBackEndOverride::~CAudioBackEndOverride() { gOverride = 0; }

}  // namespace Zorv::Audio
