/*
 * Finds a built-in sound by linear search; the first entry with the number wins.
 */
#include "audio/sounds/SoundResources.h"

namespace Zorv::Audio {

const SSoundResource* FindSoundResource(uint32_t number) {
  for (const SSoundResource& sound : SoundResources())
    if (sound.number == number) return &sound;
  return nullptr;
}

}  // namespace Zorv::Audio
