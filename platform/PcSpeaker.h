// The computer's built-in speaker, as the kernel offers it: an input device
// (driver pcspkr, named "PC Speaker") that sounds a square-wave tone while it
// is told to (EV_SND / SND_TONE events). Opening it needs write access to its
// /dev/input/event* node, which desktops often grant only to some users;
// callers fall back to a sound device when it cannot be opened.
//
//   CPcSpeaker speaker;
//   if (speaker.Open()) { speaker.Tone(1000); ...; speaker.Tone(0); }
//
// Owned and used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace Zorv::Platform {

class CPcSpeaker {
 public:
  CPcSpeaker() = default;
  ~CPcSpeaker();  // silences and closes
  CPcSpeaker(const CPcSpeaker&) = delete;
  CPcSpeaker& operator=(const CPcSpeaker&) = delete;

  // Opens the device at `devicePath`, or with an empty path the input
  // device that the system names "PC Speaker". False, with the last error
  // set, when there is none or it may not be written.
  bool Open(const std::string& devicePath = {});
  // Sounds `hz` until the next call; 0 silences.
  bool Tone(uint32_t hz);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& DevicePath() const { return path_; }

  // The event node of the system's PC speaker, empty when it has none.
  static std::string FindDevice();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace Zorv::Platform
