/*
 * Records a sample and plays it back through one CAudioTest at a time, with the screen driven by
 * the test's reports. StartStopRecord and StartStopPlay are toggles on recording_ and playing_,
 * and each disables the other's button while it runs. OnAudioTestReport counts level reports into
 * tenths of a second, which feed both the progress bar and the time text, and calls the same
 * toggles when the test ends by itself. The count left by a recording is the starting point of the
 * next playback.
 */
#include "ui/options/audio/VerifySetupModel.h"

#include <cmath>

#include "audio/devices/AudioDeviceList.h"
#include "engine/brand/TranslatedStrings.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Options {

using namespace VerifySetup;
using Audio::CAudioDeviceList;

namespace {

std::string Seconds(double seconds) { return FormatTranslatedString(836, "%.2f seconds", seconds); }
std::string StopText() { return LoadTranslatedString(832, "Stop"); }

}  // namespace

void CVerifySetupModel::OnInitDialog() {
  view_.ShowItem(kStatus, false);
  view_.ShowItem(kTime, false);
  ResetMeters();
  view_.SetItemText(kInstruction,
                    FormatTranslatedString(856, "Click the 'Record' button and speak in the microphone for %d seconds.",
                                           recordingLength_));
}

void CVerifySetupModel::ResetMeters() {
  view_.SetMeter(kMeter, kMeterMinimum);
  SetProgress(0);
}

void CVerifySetupModel::SetProgress(int position) {
  progress_ = position;
  view_.SetProgress(kProgress, position);
}

void CVerifySetupModel::SetTimeText(const std::string& text) {
  // Reports can yield the same text again; the item is written only when it changes.
  if (text == timeText_) return;
  timeText_ = text;
  view_.SetItemText(kTime, text);
}

// Maps tenths of a second to a percentage of the recording length: with 20 seconds, 50 tenths give
// 50 / 2.0 = 25. A length of zero or less gives 0 instead of dividing by it.
int CVerifySetupModel::ProgressOf(int tenths) const {
  if (recordingLength_ <= 0) return 0;
  return static_cast<int>(tenths / (recordingLength_ / 10.0));
}

void CVerifySetupModel::SetDevices(const std::string& input, const std::string& output) {
  input_ = input;
  output_ = output;
}

void CVerifySetupModel::PrepareTest(int seconds) {
  Ng::CFrameworkLock lock;
  // A page that already has a test keeps its length, counts and look. The length is set before
  // OnInitDialog because the instruction text shows it.
  if (HasTest()) return;
  recordingLength_ = seconds;
  view_.EnableItem(kPlay, false);
  recordedTenths_ = playbackTenths_ = 0;
  recording_ = playing_ = false;
  EnsureTest();
  OnInitDialog();
}

void CVerifySetupModel::StartStopRecord(bool byUser) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioWizardVerifySetupDlg::StartStopRecord");
  // byUser matters only on the stopping side; a call while idle starts a recording whatever its
  // value.
  if (!recording_) {
    StopTest();
    NewTest();
    view_.SetItemText(kStatus, LoadTranslatedString(822, "Recording..."));
    view_.ShowItem(kStatus, true);
    view_.ShowItem(kTime, true);
    recording_ = true;
    view_.EnableItem(kPlay, false);
    view_.SetItemText(kRecord, StopText() + " " + LoadTranslatedString(833, "Record"));
    const int input = CAudioDeviceList::Name2Id(CAudioDeviceList::kCapture, input_);
    const int output = CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, output_);
    view_.SetMeter(kMeter, kMeterMinimum);
    SetProgress(0);
    recordedTenths_ = 0;
    if (TestReady()) Test()->TestInputDevice(input, output, recordingLength_, recordingFile_);
    return;
  }
  view_.SetItemText(kStatus, StopText());
  // When a report brought us here the recording is already over, so only a user's stop is passed
  // to the test.
  if (byUser && TestReady()) Test()->StopTestRecording();
  recording_ = false;
  view_.SetItemText(kRecord, LoadTranslatedString(833, "Record"));
  view_.EnableItem(kPlay, true);
}

void CVerifySetupModel::StartStopPlay(bool byUser) {
  Ng::CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioWizardVerifySetupDlg::StartStopPlay");
  if (!playing_) {
    view_.SetItemText(kStatus, LoadTranslatedString(823, "Playing..."));
    view_.ShowItem(kStatus, true);
    view_.ShowItem(kTime, true);
    StopTest();
    NewTest();
    playing_ = true;
    view_.EnableItem(kRecord, false);
    view_.SetItemText(kPlay, StopText() + " " + LoadTranslatedString(834, "Play"));
    const int input = CAudioDeviceList::Name2Id(CAudioDeviceList::kCapture, input_);
    const int output = CAudioDeviceList::Name2Id(CAudioDeviceList::kPlayback, output_);
    view_.SetMeter(kMeter, kMeterMinimum);
    // Playback runs the bar backwards from where the recording ended: 37 tenths of a 10 second
    // length start at 37 and fall with each speaker level report.
    SetProgress(ProgressOf(recordedTenths_));
    playbackTenths_ = recordedTenths_;
    if (TestReady()) Test()->TestOutputDevice(input, output, false, recordingFile_);
    return;
  }
  view_.SetItemText(kStatus, StopText());
  if (byUser) {
    if (TestReady()) Test()->StopTestPlayback();
  } else {
    // After a report ends the playing, playing_ is false and OnAudioTestReport no longer updates
    // the time, so the zero is written here. A user's stop leaves the remaining time on show.
    SetTimeText(Seconds(0.0));
  }
  playing_ = false;
  view_.SetItemText(kPlay, LoadTranslatedString(834, "Play"));
  view_.EnableItem(kRecord, true);
}

void CVerifySetupModel::OnAudioTestReport(uint32_t code, uint32_t value) {
  switch (code) {
    case CAudioTest::kReportRecordingToFileAborted:
    case CAudioTest::kReportRecordingToFileFailed:
    case CAudioTest::kReportRecordingToFileFinished:
      // The check is needed because StartStopRecord is a toggle: a late end report on an idle page
      // would otherwise start a new recording.
      if (recording_) StartStopRecord(false);
      view_.SetMeter(kMeter, kMeterMinimum);
      break;
    case CAudioTest::kReportMicrophoneLevel:
      // Level reports outside a recording are dropped, so they cannot change the count that
      // playback starts from.
      if (recording_) {
        view_.SetMeter(kMeter, LevelOf(value));
        ++recordedTenths_;
        SetProgress(ProgressOf(recordedTenths_));
      }
      break;
    case CAudioTest::kReportSpeakerLevel:
      if (playing_) {
        view_.SetMeter(kMeter, LevelOf(value));
        --playbackTenths_;
        SetProgress(ProgressOf(playbackTenths_));
      }
      break;
    // A recording that cannot be loaded ends the playing as a failed one does.
    case CAudioTest::kReportLoadingFileFailed:
    case CAudioTest::kReportPlaybackAborted:
    case CAudioTest::kReportPlaybackFailed:
    case CAudioTest::kReportPlaybackFinished:
      // With nothing playing, a failed load resets only the meter; the progress bar keeps its
      // position.
      if (code == CAudioTest::kReportLoadingFileFailed && !playing_) {
        view_.SetMeter(kMeter, kMeterMinimum);
        break;
      }
      playbackTenths_ = 0;
      view_.SetMeter(kMeter, kMeterMinimum);
      SetProgress(0);
      if (playing_) StartStopPlay(false);
      break;
    default:
      // Other codes from 2 to 17 just reset the meter; anything outside that range leaves the page
      // untouched, the time included.
      if (code < 2 || code > 17) return;
      view_.SetMeter(kMeter, kMeterMinimum);
      break;
  }
  // The time display: what was recorded, or what is left to play.
  if (recording_) {
    // Ten reports make a second, so 37 tenths show as "3.70 seconds". A toggle above may have
    // cleared the flag, in which case the text stays as it was left.
    SetTimeText(Seconds(recordedTenths_ / 10.0));
  } else if (playing_) {
    SetTimeText(Seconds(playbackTenths_ / 10.0));
  }
}

}  // namespace Zorv::Options
