// CVerifySetupModel: the audio wizard's verification page (template 1025)
// without its window. "Record" records the microphone for the recording
// length into the recording file, "Play" plays it back on the speaker; a
// level meter, a progress bar (0 to 100) and the elapsed or remaining time
// follow, counted in the test's 100 ms level reports:
//
//   CVerifySetupModel page(view);
//   page.SetDevices("Microphone", "Speakers");
//   page.SetRecordingFile(userFolder + "/AT_Recording.wav");
//   page.PrepareTest(10);
//   page.StartStopRecord(true);    // the user pressed "Record"
//   ...                            // reports: OnAudioTestReport on the GUI thread
//
// idle -> recording (Record) -> idle (Stop, or the length is up: 7) ->
// playing (Play) -> idle (Stop, or the end of the recording: 15). Each start
// replaces the page's test by a new one; Stop, Clear and leaving the page
// drop it. A recording that cannot be loaded for playback (3) ends the
// playing like a failed playback, so the page never stays "playing" with
// nothing playing.
//
// GUI thread.
#pragma once

#include <string>

#include "ui/options/audio/AudioTestPage.h"

namespace Zorv::Options {

namespace VerifySetup {
inline constexpr int kTemplate = 1025;
inline constexpr int kInstruction = 1679;
inline constexpr int kRecord = 1099;
inline constexpr int kPlay = 1047;
inline constexpr int kMeter = 1628;
inline constexpr int kStatus = 1681;
inline constexpr int kProgress = 1629;
inline constexpr int kTime = 1680;
inline constexpr int kClose = 1021;
inline constexpr const char* kRecordingFileName = "AT_Recording.wav";
}  // namespace VerifySetup

class CVerifySetupModel final : public CAudioTestPage {
 public:
  static constexpr int kDefaultSeconds = 10;

  explicit CVerifySetupModel(IAudioPageView& view, Ng::TimersV2::Timers* timers = nullptr)
      : CAudioTestPage(timers), view_(view) {}

  // The window exists: the initial look.
  void OnInitDialog();
  void SetDevices(const std::string& input, const std::string& output);
  void SetRecordingFile(const std::string& path) { recordingFile_ = path; }
  // A fresh page for a recording of `seconds`; nothing when it has a test.
  void PrepareTest(int seconds);
  void StartStopRecord(bool byUser);
  void StartStopPlay(bool byUser);
  void OnAudioTestReport(uint32_t code, uint32_t value) override;

  // The page protocol: Start does nothing, the others drop the test.
  void Start() {}
  void Stop() { StopTest(); }
  void Clear() { StopTest(); }
  bool OnPageLeave(bool) {
    StopTest();
    return true;
  }

  bool IsRecording() const { return recording_; }
  bool IsPlaying() const { return playing_; }
  int RecordedTenths() const { return recordedTenths_; }
  int PlaybackTenths() const { return playbackTenths_; }
  int ProgressPosition() const { return progress_; }
  const std::string& TimeText() const { return timeText_; }
  int RecordingLength() const { return recordingLength_; }
  // The devices it records from and plays on.
  const std::string& InputDevice() const { return input_; }
  const std::string& OutputDevice() const { return output_; }

 private:
  void ResetMeters();
  void SetProgress(int position);
  void SetTimeText(const std::string& text);
  int ProgressOf(int tenths) const;

  IAudioPageView& view_;
  int recordingLength_ = kDefaultSeconds;
  int recordedTenths_ = 0;
  int playbackTenths_ = 0;
  bool recording_ = false;
  bool playing_ = false;
  std::string input_;
  std::string output_;
  std::string recordingFile_ = VerifySetup::kRecordingFileName;
  int progress_ = 0;
  std::string timeText_;
};

}  // namespace Zorv::Options
