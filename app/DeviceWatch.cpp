/*
 * Finds device changes by comparing name lists. The constructor keeps a first list in last_, and
 * Changed() reads a fresh one and replaces last_ only when the two differ. File events never touch
 * last_: they only tell the owner that a new look is worthwhile.
 */
#include "app/DeviceWatch.h"

#include <cstdlib>

#include "audio/devices/AudioDeviceList.h"

namespace Zorv::App {

std::vector<CDeviceWatch::SPlace> CDeviceWatch::DefaultPlaces() {
  std::vector<SPlace> places = {{"/dev/snd", {}}, {"/dev", {"snd"}}, {"/etc", {"asound.conf"}}};
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    places.push_back({home, {".asoundrc"}});
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only when it is set and not empty; with HOME=/home/u alone the folder
    // is /home/u/.config/alsa.
    places.push_back({(config != nullptr && *config != '\0' ? std::string(config) : std::string(home) + "/.config") +
                          "/alsa",
                      {"asoundrc"}});
  }
  return places;
}

CDeviceWatch::CDeviceWatch(std::vector<SPlace> places) : places_(std::move(places)), last_(Present()) {
  WatchPlaces();
}

void CDeviceWatch::WatchPlaces() {
  // A folder that is not there yet (no sound card so far) is watched once
  // its parent tells that it came.
  for (const SPlace& place : places_) {
    if (!paths_.IsWatched(place.folder)) paths_.Add(place.folder, place.names);
  }
}

bool CDeviceWatch::TakeEvents() {
  const bool told = paths_.TakeEvents();
  if (told) WatchPlaces();
  return told;
}

std::vector<std::string> CDeviceWatch::Present() {
  std::vector<std::string> names;
  for (const int kind : {Audio::CAudioDeviceList::kCapture, Audio::CAudioDeviceList::kPlayback}) {
    Audio::CAudioDeviceList list;
    list.GetDevices(kind);
    // The markers keep the two lists apart, so a name that moves from capture to playback still
    // makes the result differ.
    names.push_back(kind == Audio::CAudioDeviceList::kCapture ? "<capture>" : "<playback>");
    for (size_t i = 0; i < list.GetCount(); ++i) names.push_back(list.GetName(i));
  }
  return names;
}

bool CDeviceWatch::Changed() {
  std::vector<std::string> now = Present();
  // The comparison covers order and duplicates too: the same names in another order count as a
  // change.
  if (now == last_) return false;
  last_ = std::move(now);
  return true;
}

}  // namespace Zorv::App
