// CVoiceMailPlayer: plays a voicemail recording of the call history (a wave
// file in the user's folder) once on the preferred playback device,
// through the program's own sound player; a new recording stops the one
// before.
//
//   CVoiceMailPlayer player;
//   std::string error;
//   if (!player.Play(path, error)) ...
//
// GUI thread; the player's operations take the framework lock themselves.
#pragma once

#include <string>

#include "audio/sounds/SoundPlayer.h"
#include "audio/sounds/WaveSound.h"

namespace Zorv::Views {

class CVoiceMailPlayer {
 public:
  CVoiceMailPlayer() = default;
  ~CVoiceMailPlayer();
  CVoiceMailPlayer(const CVoiceMailPlayer&) = delete;
  CVoiceMailPlayer& operator=(const CVoiceMailPlayer&) = delete;

  // False, with the reason, when the file is no wave file or no device
  // plays it.
  bool Play(const std::string& path, std::string& error);
  void Stop();
  bool IsPlaying();

 private:
  Audio::CWaveSound sound_;
  Audio::CSoundPlayer player_;
};

}  // namespace Zorv::Views
