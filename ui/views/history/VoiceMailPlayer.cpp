/*
 * Loads a wave file into a sound object and hands its data to a player opened in that sound's own
 * format, one recording at a time.
 */
#include "ui/views/history/VoiceMailPlayer.h"

#include "audio/devices/WaveDevices.h"
#include "framework/lock/FrameworkLock.h"

namespace Zorv::Views {

CVoiceMailPlayer::~CVoiceMailPlayer() {
  {
    Ng::CFrameworkLock lock;
    player_.Stop();
  }
  // Runs after the inner scope has released the lock.
  player_.Close();
}

bool CVoiceMailPlayer::Play(const std::string& path, std::string& error) {
  Ng::CFrameworkLock lock;
  // The old playback must end before LoadFromFile replaces the sound whose data the player was
  // given.
  player_.Stop();
  if (!sound_.LoadFromFile(path) || sound_.GetLength() == 0 || sound_.GetSampleRate() == 0) {
    error = "not a wave file the program plays: " + path;
    return false;
  }
  if (!player_.Open(Audio::kWaveMapper, std::string(), sound_.IsStereo(), sound_.GetSampleRate(),
                    sound_.GetBitsPerSample(), nullptr, &error)) {
    return false;
  }
  return player_.Play(sound_.GetData(), sound_.GetLength(), 1, error);
}

void CVoiceMailPlayer::Stop() {
  Ng::CFrameworkLock lock;
  player_.Stop();
}

bool CVoiceMailPlayer::IsPlaying() {
  Ng::CFrameworkLock lock;
  return player_.IsPlaying();
}

}  // namespace Zorv::Views
