/*
 * Picks a device name from a list in falling order of preference, and copies a list's names out
 * for display.
 */
#include "ui/options/audio/DeviceChoice.h"

namespace Zorv::Options {

bool ChooseDevice(const Audio::CAudioDeviceList& list, std::string& remembered) {
  if (list.GetCount() == 0) return false;
  if (list.Find(remembered)) return true;
  std::string headset;
  if (list.FindHeadSet(headset)) {
    remembered = headset;
    return true;
  }
  // Index 0 exists here, since an empty list has already returned.
  remembered = list.GetName(0);
  return true;
}

std::vector<std::string> DeviceNames(const Audio::CAudioDeviceList& list) {
  std::vector<std::string> names;
  for (size_t i = 0; i < list.GetCount(); ++i) names.push_back(list.GetName(i));
  return names;
}

}  // namespace Zorv::Options
