/*
 * Fills the microphone list, settles on a capture device and runs a live test on it, whose reports
 * drive the level meter. SetDevices has to come before Start, as it supplies the names; StartTest
 * then reads the selection, refreshes the list and hands the device numbers to the test.
 */
#include "ui/options/audio/MicrophoneSetupModel.h"

#include "audio/devices/AudioDeviceList.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/options/audio/DeviceChoice.h"

namespace Zorv::Options {

using namespace MicrophoneSetup;
using Audio::CAudioDeviceList;

void CMicrophoneSetupModel::SetDevices(const std::string& input, const std::string& output) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioWizardMicrophoneSetupDlg::SetDevices");
  input_ = input;
  output_ = output;
  UpdateDevices();
}

void CMicrophoneSetupModel::PrepareTest() {
  Ng::CFrameworkLock lock;
  // A test that already exists is kept, and its meter is not reset.
  if (HasTest()) return;
  EnsureTest();
  view_.SetMeter(kMeter, kMeterMinimum);
}

void CMicrophoneSetupModel::UpdateDevices() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioWizardMicrophoneSetupDlg::UpdateDevices");
  CAudioDeviceList list;
  list.GetInputDevices();
  const std::vector<std::string> names = DeviceNames(list);
  view_.FillList(kList, names);
  if (names.empty()) return;
  ChooseDevice(list, input_);
  view_.SelectString(kList, input_);
}

void CMicrophoneSetupModel::StartTest() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioWizardMicrophoneSetupDlg::StartTest");
  const std::string chosen = view_.GetListText(kList);
  // Read before UpdateDevices refills the list and selects input_ again, otherwise the user's new
  // choice would be lost. An empty text keeps the earlier name.
  if (!chosen.empty()) input_ = chosen;
  UpdateDevices();
  if (!TestReady()) return;
  if (!output_.empty()) {
    const int output = CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, output_);
    const int input = CAudioDeviceList::Name2Id(CAudioDeviceList::kCapture, input_);
    Test()->SetAudioDevice(input, output);
    Test()->TestInputDevice(input, output);
    Test()->MuteSpeaker(false);
  } else {
    // Nowhere to hear it: the microphone's own number on both sides, muted.
    const int input = CAudioDeviceList::Name2Id(CAudioDeviceList::kCapture, input_);
    Test()->SetAudioDevice(input, input);
    Test()->TestInputDevice(input, input);
    Test()->MuteSpeaker(true);
  }
}

void CMicrophoneSetupModel::OnAudioTestReport(uint32_t code, uint32_t value) {
  if (code == CAudioTest::kReportMicrophoneLevel) {
    view_.SetMeter(kMeter, LevelOf(value));
    return;
  }
  // Codes 2 to 17 other than the two levels drop the meter to its minimum; at this point 1 or 18
  // leaves it as it is.
  if (code == CAudioTest::kReportSpeakerLevel || code < 2 || code > 17) return;
  view_.SetMeter(kMeter, kMeterMinimum);
}

}  // namespace Zorv::Options
