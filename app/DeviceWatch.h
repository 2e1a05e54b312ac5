// CDeviceWatch: tells when the machine's sound devices changed, by their
// names as the device list gives them. The kernel tells when a sound card's
// device nodes come or go (/dev/snd) and when ALSA's configuration files
// change; the owner waits on Fd() and reads the lists a moment after it was
// told (kSettleMs, while the nodes of one card come one by one). Where
// nothing can be watched (Fd() is -1) the owner asks every kPollMs.
//
//   CDeviceWatch watch;          // remembers the devices present now
//   ... Fd() readable: if (watch.TakeEvents()) start a timer of kSettleMs;
//   ... it expires: if (watch.Changed()) changes.OnMultiMediaDeviceChange();
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/PathWatch.h"

namespace Zorv::App {

class CDeviceWatch {
 public:
  // How often the owner asks where nothing can be watched.
  static constexpr uint32_t kPollMs = 2000;
  // How long after a change was told the lists are read.
  static constexpr uint32_t kSettleMs = 500;

  // A folder and the entries of it that count (none: every entry).
  struct SPlace {
    std::string folder;
    std::vector<std::string> names;
  };
  // The sound cards' device nodes, the folder they appear in, and ALSA's
  // configuration files of the system and the user.
  static std::vector<SPlace> DefaultPlaces();

  explicit CDeviceWatch(std::vector<SPlace> places = DefaultPlaces());
  // True when the capture or playback devices differ from the last look.
  bool Changed();
  int Fd() const { return paths_.Fd(); }
  // Reads what made Fd() readable; true when it may concern the devices.
  bool TakeEvents();

 private:
  static std::vector<std::string> Present();
  void WatchPlaces();
  std::vector<SPlace> places_;
  Platform::CPathWatch paths_;
  std::vector<std::string> last_;
};

}  // namespace Zorv::App
