/*
 * Plays a test sound on the speaker or the ring device and shows its level, with one shared test
 * behind both play buttons. Start prepares the test and fills both lists; OnPlaySound toggles the
 * sound, and OnAudioTestReport feeds the meter and gives the buttons back when the sound ends.
 * speakerPlaying_ and ringPlaying_ tell which meter and buttons a report belongs to, and the other
 * button is grey meanwhile, so that one sound runs at a time.
 */
#include "ui/options/audio/SpeakerSetupModel.h"

#include "audio/devices/AudioDeviceList.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "ui/options/audio/DeviceChoice.h"

namespace Zorv::Options {

using namespace SpeakerSetup;
using Audio::CAudioDeviceList;

namespace {
std::string PlaySoundText() { return LoadTranslatedString(835, "Play Sound"); }
}  // namespace

CSpeakerSetupModel::~CSpeakerSetupModel() {
  // With false the buttons are not written to while the page is being destroyed.
  StopPlaySound(false);
  StopTest();
}

void CSpeakerSetupModel::SetDevices(const std::string& input, const std::string& speaker, const std::string& ring) {
  input_ = input;
  speaker_ = speaker;
  ring_ = ring;
}

void CSpeakerSetupModel::PrepareTest() {
  Ng::CFrameworkLock lock;
  StopPlaySound(true);
  EnsureTest();
  view_.SetMeter(kSpeakerMeter, kMeterMinimum);
  view_.SetMeter(kRingMeter, kMeterMinimum);
}

void CSpeakerSetupModel::Start() {
  PrepareTest();
  UpdateDevices();
}

void CSpeakerSetupModel::UpdateDevices() {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioWizardSpeakerSetupDlg::UpdateDevices");
  CAudioDeviceList list;
  list.GetOutputDevices();
  const std::vector<std::string> names = DeviceNames(list);
  view_.FillList(kSpeakerList, names);
  view_.FillList(kRingList, names);
  // Without output devices both lists are filled with nothing, and the names and mixers stay as
  // they were.
  if (names.empty()) return;
  ChooseDevice(list, speaker_);
  ChooseDevice(list, ring_);
  view_.SelectString(kSpeakerList, speaker_);
  view_.SelectString(kRingList, ring_);
  speakerMixer_.ChangeMixer(speaker_);
  ringMixer_.ChangeMixer(ring_);
}

void CSpeakerSetupModel::ReadLists() {
  const std::string speaker = view_.GetListText(kSpeakerList);
  const std::string ring = view_.GetListText(kRingList);
  // An empty text, as from a list with nothing selected, must not wipe the remembered name.
  if (!speaker.empty()) speaker_ = speaker;
  if (!ring.empty()) ring_ = ring;
}

void CSpeakerSetupModel::StopPlaySound(bool restoreButtons) {
  if (speakerPlaying_) {
    speakerPlaying_ = false;
    if (TestReady()) Test()->StopTestPlayback();
    if (restoreButtons) {
      view_.EnableItem(kRingPlay, true);
      view_.SetItemText(kSpeakerPlay, PlaySoundText());
    }
  }
  if (ringPlaying_) {
    ringPlaying_ = false;
    if (TestReady()) Test()->StopTestPlayback();
    if (restoreButtons) {
      view_.EnableItem(kSpeakerPlay, true);
      view_.SetItemText(kRingPlay, PlaySoundText());
    }
  }
}

void CSpeakerSetupModel::OnPlaySound(bool ring) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", ring ? "CAudioWizardSpeakerSetupDlg::OnBnClickedButtonRingdevicePlaysound"
                        : "CAudioWizardSpeakerSetupDlg::OnBnClickedButtonSpeakerPlaysound");
  ReadLists();
  std::string& device = ring ? ring_ : speaker_;
  const int input = CAudioDeviceList::Name2Id(CAudioDeviceList::kCapture, input_);
  const int output = CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, device);
  const int button = ring ? kRingPlay : kSpeakerPlay;
  const int other = ring ? kSpeakerPlay : kRingPlay;
  bool& playing = ring ? ringPlaying_ : speakerPlaying_;
  view_.EnableItem(other, false);
  if (!playing) {
    // Start must come before the flag is set: its PrepareTest calls StopPlaySound(true), which
    // would otherwise clear the flag again, stop the playback and enable the other button.
    Start();
    // Fully lit at first; the levels bring it down.
    view_.SetMeter(ring ? kRingMeter : kSpeakerMeter, kMeterMaximum);
    playing = true;
    view_.SetItemText(button, LoadTranslatedString(832, "Stop") + " " + LoadTranslatedString(834, "Play"));
    if (TestReady()) {
      Test()->SetAudioDevice(input, output);
      Test()->TestOutputDevice(input, output, false, kTestSound);
    }
    return;
  }
  // Cleared before the stop, so a later end report finds nothing playing and only resets the
  // meters.
  playing = false;
  if (TestReady()) Test()->StopTestPlayback();
  view_.EnableItem(other, true);
  view_.SetItemText(button, PlaySoundText());
}

void CSpeakerSetupModel::OnSelectionChange(bool ring) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", ring ? "CAudioWizardSpeakerSetupDlg::OnCbnSelchangeComboRingdevicesetup"
                        : "CAudioWizardSpeakerSetupDlg::OnCbnSelchangeComboSpeakersetup");
  // The selections are read first because UpdateDevices refills both lists and selects the stored
  // names again.
  ReadLists();
  UpdateDevices();
  std::string& device = ring ? ring_ : speaker_;
  // A playing sound is handed the new device through SetAudioDevice alone; the playing flag and
  // the buttons stay as they are.
  if (IsPlaying(ring) && TestReady()) {
    const int input = CAudioDeviceList::Name2Id(CAudioDeviceList::kCapture, input_);
    Test()->SetAudioDevice(input, CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, device));
  }
  Mixer(ring).ChangeMixer(device);
}

void CSpeakerSetupModel::OnAudioTestReport(uint32_t code, uint32_t value) {
  if (code == CAudioTest::kReportSpeakerLevel) {
    if (speakerPlaying_) view_.SetMeter(kSpeakerMeter, LevelOf(value));
    if (ringPlaying_) view_.SetMeter(kRingMeter, LevelOf(value));
    return;
  }
  // A code from 2 to 17 that is neither level counts as the end of the sound; at this point 1 or
  // 18 is ignored.
  if (code == CAudioTest::kReportMicrophoneLevel || code < 2 || code > 17) return;
  view_.SetMeter(kSpeakerMeter, kMeterMinimum);
  view_.SetMeter(kRingMeter, kMeterMinimum);
  if (speakerPlaying_) {
    speakerPlaying_ = false;
    view_.SetItemText(kSpeakerPlay, PlaySoundText());
    view_.EnableItem(kRingPlay, true);
  }
  if (ringPlaying_) {
    ringPlaying_ = false;
    view_.SetItemText(kRingPlay, PlaySoundText());
    view_.EnableItem(kSpeakerPlay, true);
  }
}

}  // namespace Zorv::Options
