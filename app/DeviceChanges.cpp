/*
 * Repairs the stored device names when sound devices come or go, then brings sounds and calls in
 * line with them. It reads the lists of present devices once, checks the five names against them
 * and edits the host's settings in place. Ring-back, mixer and calls come after that, because they
 * must take up the repaired names.
 */
#include "app/DeviceChanges.h"

#include <algorithm>

#include "audio/devices/AudioDeviceList.h"
#include "audio/devices/WaveOutMixer.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::App {

namespace {

std::vector<std::string> Names(Audio::CAudioDeviceList& list) {
  std::vector<std::string> names;
  for (size_t i = 0; i < list.GetCount(); ++i) names.push_back(list.GetName(i));
  return names;
}

bool Holds(const std::vector<std::string>& present, const std::string& name) {
  return std::find(present.begin(), present.end(), name) != present.end();
}

}  // namespace

// Both empty checks matter: find() of an empty string succeeds at 0, so an empty name on either
// side would match the first device compared. The comparison is case-sensitive.
std::optional<std::string> CDeviceChanges::Rematch(const std::string& stored,
                                                   const std::vector<std::string>& present) {
  if (stored.empty()) return std::nullopt;
  for (const std::string& name : present) {
    if (name.empty()) continue;
    if (name.find(stored) != std::string::npos || stored.find(name) != std::string::npos) return name;
  }
  return std::nullopt;
}

intptr_t CDeviceChanges::OnMultiMediaDeviceChange() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("CCalvanetDlg::OnMultiMediaDeviceChange");
  ZORV_TRACE_SCOPE();
  host_.ControlDevicesChanged();

  Audio::CAudioDeviceList inputList, outputList;
  inputList.GetInputDevices();
  outputList.GetOutputDevices();
  const std::vector<std::string> inputs = Names(inputList), outputs = Names(outputList);

  SUserSettings& settings = host_.Settings();
  bool changed = false;
  // Input, InputSP against the inputs; Output, OutputSP, Ring against the outputs.
  struct SName {
    // Points into the host's settings, so the loop's assignment changes the setting itself.
    std::string* name;
    const std::vector<std::string>* present;
    bool output;
    bool ring;
  } names[] = {
      {&settings.input, &inputs, false, false},
      {&settings.inputSpeakerPhone, &inputs, false, false},
      {&settings.output, &outputs, true, false},
      {&settings.outputSpeakerPhone, &outputs, true, false},
      {&settings.ring, &outputs, true, true},
  };
  for (const SName& entry : names) {
    if (entry.name->empty() || Holds(*entry.present, *entry.name)) continue;
    ZORV_TRACE("CCalvanetDlg::OnMultiMediaDeviceChange - \"%s\" went", entry.name->c_str());
    if (entry.ring) {
      // The ring device's name is kept: the ring waits for it to come back.
      host_.StopRingPlayer();
      continue;
    }
    if (entry.output) host_.StopOutputPlayers();
    if (const std::optional<std::string> match = Rematch(*entry.name, *entry.present)) {
      ZORV_TRACE("CCalvanetDlg::OnMultiMediaDeviceChange - \"%s\" now", match->c_str());
      *entry.name = *match;
      changed = true;
    }
  }
  if (changed) host_.SaveSettings();
  host_.RestartRingback();

  Audio::CWaveOutMixer::RefreshWaveOutDevices();
  // Taken after the loop, so a name replaced above is already the new one here.
  const std::string& input = settings.speakerPhone ? settings.inputSpeakerPhone : settings.input;
  const std::string& output = settings.speakerPhone ? settings.outputSpeakerPhone : settings.output;
  host_.ChangeMixer(output);
  // Before the engine runs, neither the calls nor the device lists are touched.
  if (!host_.IsEngineInitialised()) return 0;

  for (const int callId : host_.ActiveCallIds()) {
    if (!host_.IsCallInProgress(callId)) continue;
    host_.ControlCallDevices(callId, input, output, settings.speakerPhone);
    host_.SetCallDevices(input, output);
  }
  host_.RefillDeviceLists();
  return 0;
}

}  // namespace Zorv::App
