// How the audio pages pick a device from a list: the remembered name when
// the list has it, else the first headset, else the first device; the pick
// becomes the remembered name. False, the name untouched, for an empty
// list.
#pragma once

#include <string>
#include <vector>

#include "audio/devices/AudioDeviceList.h"

namespace Zorv::Options {

bool ChooseDevice(const Audio::CAudioDeviceList& list, std::string& remembered);
// The list's names in its order.
std::vector<std::string> DeviceNames(const Audio::CAudioDeviceList& list);

}  // namespace Zorv::Options
