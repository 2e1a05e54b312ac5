// CAudioTest: the engine behind the audio checks of the options and the
// wizards. It runs a private voice engine as a local loop (every frame the
// pipeline would send is fed straight back into its receive side), so a
// test goes through capture, voice processing, A-law, the jitter buffer and
// playout as a call does, without a network:
//
//   CAudioTest test;
//   test.Init(&Report, page);                          // Report(page, code, value)
//   test.TestInputDevice(mic, speaker, 10, path);      // 10 s of the microphone into a wave file
//   ...                                                // 11 (level) ten times a second, then 7
//   test.TestOutputDevice(mic, speaker, false);        // plays that file: 12 ..., then 15
//   test.Shutdown();                                   // before deleting it
//
// A state machine of three states (Null, TestingInputDevice,
// TestingOutputDevice); each request and each event goes to the object of
// the current state, which decides. The report codes are kReport*; a level
// report's value is the bit pattern of a 32-bit float in dB.
//
// Threads: requests come from the GUI thread, level and length timers from
// the timer thread, playback events and looped frames from the pipeline's
// threads; all of them hold the framework lock while they act, so the state
// handlers never overlap. Stopping the pipeline gives the lock up while its
// threads end (they need it): from the moment a test ends its state is
// Null and the loop closed, and a new test that comes during that stop is
// refused with report 2. Reports are made with the framework lock held, on
// any of these threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/VoiceEngine.h"
#include "audio/sounds/WaveSound.h"
#include "framework/timers/TimersImplementation.h"

namespace Zorv::Options {

class CAudioTest final : public Ng::TimersV2::ITimers {
 public:
  // The owner's sink: (owner context, code, value).
  using ReportFunction = void (*)(void* context, uint32_t code, uint32_t value);

  enum EReport : uint32_t {
    kReportNotInitialised = 0,
    kReportVoiceEngineFailed = 2,
    kReportLoadingFileFailed = 3,
    kReportRecordingToFileAborted = 5,
    kReportRecordingToFileFailed = 6,
    kReportRecordingToFileFinished = 7,
    kReportMicrophoneTestAborted = 8,
    kReportRecordingFailed = 9,
    kReportRecordingFinished = 10,
    kReportMicrophoneLevel = 11,
    kReportSpeakerLevel = 12,
    kReportPlaybackAborted = 13,
    kReportPlaybackFailed = 14,
    kReportPlaybackFinished = 15,
    kReportNoRecordingFile = 17,
  };
  // The timers, by the id each is started with.
  enum ETimer : uintptr_t { kMicrophoneLevelTimer = 1, kSpeakerLevelTimer = 2, kRecordingLengthTimer = 3 };
  static constexpr uint32_t kLevelPeriodMs = 100;
  // The pipeline's play mode for a test sound.
  static constexpr int kPlayMode = 2;

  // `timers`: the service the three timers run on (null: the process's).
  explicit CAudioTest(Ng::TimersV2::Timers* timers = nullptr);
  // Neither stops a running test nor its timers: owners call Shutdown first.
  ~CAudioTest();
  CAudioTest(const CAudioTest&) = delete;
  CAudioTest& operator=(const CAudioTest&) = delete;

  // Shutdown, then takes the report function and context; true.
  bool Init(ReportFunction report, void* context);
  // Cancels the timers and ends a running test (reports 5, 8 or 13 then);
  // from here on every test is refused with report 0. True when the test is
  // then idle; false when it was not initialised.
  bool Shutdown();
  bool IsInitialized() const { return initialised_; }

  // The microphone on the speaker, until StopTestRecording (report 8).
  void TestInputDevice(int input, int output);
  // The microphone for `seconds` into a wave file (the speaker stays muted):
  // report 7 when the time is up, 5 when stopped before.
  void TestInputDevice(int input, int output, int seconds, const std::string& recordingFile);
  // A built-in sound, a wave file, or (the last) the last recording, or else
  // the sound set before, on the speaker: report 15 at its end, 13 when
  // stopped.
  void TestOutputDevice(int input, int output, bool loop, int soundResource);
  void TestOutputDevice(int input, int output, bool loop, const std::string& fileToPlay);
  void TestOutputDevice(int input, int output, bool loop);
  void StopTestRecording();
  void StopTestPlayback();
  // Switches the devices (also of a running test); nothing when both are
  // the ones stored.
  void SetAudioDevice(int input, int output);
  void MuteSpeaker(bool mute);

  // The events, as their senders raise them.
  void OnStartVoiceEngineFailed();
  void OnLoadingFileFailed();
  void OnMicrophoneTestAborted();
  void OnRecordingToFileAborted();
  void OnRecordingToFileFailed();
  void OnRecordingToFileFinished();
  void OnRecordingAborted();
  void OnRecordingFailed();
  void OnRecordingFinished();
  void OnMicrophoneVolumeLevel();
  void OnSpeakerVolumeLevel();
  void OnPlaybackAborted();
  void OnPlaybackFailed();
  void OnPlaybackFinished();

  // "Null", "TestingInputDevice" or "TestingOutputDevice"; with the lock.
  const char* StateName() const;

  void ITimersTimerExpired(Ng::TimersV2::TimerHandle handle, void* context) override;

  class CState;
  class CStateNull;
  class CStateTestingInputDevice;
  class CStateTestingOutputDevice;

 private:
  static void CbVoiceEngineEventsAdapter(void* context, int32_t event, int32_t value);
  static void CbWriteToTransportAdapter(void* context, uint8_t* frame, int length);
  void CbVoiceEngineEvents(int32_t event, int32_t value);
  void CbWriteToTransport(uint8_t* frame, int length);

  bool StartVoiceEngine();
  bool LoadFileToPlay(bool preferRecording);
  bool RecordToFile() const { return !recordingFile_.empty(); }
  void StartTimer(ETimer id, uint32_t periodMs, bool repeat, Ng::TimersV2::TimerHandle& handle);
  void StopTimer(Ng::TimersV2::TimerHandle& handle);
  void ResetAllData();
  void StartRecording();
  void StopRecording();
  void StartPlayback(bool loop);
  void StopPlayback();
  void StopVoiceEngine();
  void ChangeDevices(int input, int output);
  float GetVolumeLevel();
  void NotifyOwner(uint32_t code, uint32_t value = 0);
  void SetState(CState& state);

  Ng::TimersV2::Timers& timers_;
  bool initialised_ = false;
  Audio::CWaveSound sound_;
  std::vector<uint8_t> samples_;  // the sound as 16-bit mono, as the pipeline plays it
  Audio::CVoiceEngine voiceEngine_;
  Ng::TimersV2::TimerHandle microphoneLevelTimer_ = Ng::TimersV2::kNoTimer;
  Ng::TimersV2::TimerHandle speakerLevelTimer_ = Ng::TimersV2::kNoTimer;
  Ng::TimersV2::TimerHandle recordingLengthTimer_ = Ng::TimersV2::kNoTimer;
  ReportFunction report_ = nullptr;
  void* context_ = nullptr;
  int recordingLength_ = 0;
  int inputDevice_ = 0;
  int outputDevice_ = 0;
  std::string fileToPlay_;
  int soundResource_ = 0;
  uint16_t frameSequence_ = 0;
  std::string recordingFile_;
  CState* state_;
  // The pipeline runs and its frames go back into it.
  bool loopOpen_ = false;
  // A stop of the pipeline is under way (without the framework lock).
  std::atomic<bool> stopping_{false};
};

}  // namespace Zorv::Options
