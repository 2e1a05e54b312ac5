#include "app/DeviceWatch.h"

#include "audio/devices/AudioDeviceList.h"

namespace Zorv::App {

CDeviceWatch::CDeviceWatch() : last_(Present()) {}

std::vector<std::string> CDeviceWatch::Present() {
  std::vector<std::string> names;
  for (const int kind : {Audio::CAudioDeviceList::kCapture, Audio::CAudioDeviceList::kPlayback}) {
    Audio::CAudioDeviceList list;
    list.GetDevices(kind);
    names.push_back(kind == Audio::CAudioDeviceList::kCapture ? "<capture>" : "<playback>");
    for (size_t i = 0; i < list.GetCount(); ++i) names.push_back(list.GetName(i));
  }
  return names;
}

bool CDeviceWatch::Changed() {
  std::vector<std::string> now = Present();
  if (now == last_) return false;
  last_ = std::move(now);
  return true;
}

}  // namespace Zorv::App
