// CDeviceWatch: tells when the machine's sound devices changed, by their
// names as the device list gives them (the sound system announces nothing
// itself, so the main window asks every few seconds).
//
//   CDeviceWatch watch;          // remembers the devices present now
//   ... every 2 s: if (watch.Changed()) changes.OnMultiMediaDeviceChange();
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::App {

class CDeviceWatch {
 public:
  // How often the main window asks.
  static constexpr uint32_t kPollMs = 2000;

  CDeviceWatch();
  // True when the capture or playback devices differ from the last look.
  bool Changed();

 private:
  static std::vector<std::string> Present();
  std::vector<std::string> last_;
};

}  // namespace Zorv::App
