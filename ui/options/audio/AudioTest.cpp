/*
 * Tests a microphone or a speaker through the voice pipeline as a state machine with an idle, an
 * input and an output state. Requests, timer ticks and pipeline events take the framework lock and
 * go to the current state object, which works on the test's own data. A start prepares the
 * pipeline and timers and then leaves idle; an end returns to idle first, stops everything and
 * reports to the owner last. Nested calls take the lock again, so it must be re-entrant. It is
 * released while the pipeline stops, and stopping_ covers that gap.
 */
#include "ui/options/audio/AudioTest.h"

#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "audio/devices/AudioSessions.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"

namespace Zorv::Options {

using Ng::CFrameworkLock;
using Ng::TimersV2::kNoTimer;
using Ng::TimersV2::TimerHandle;

namespace {

// Ends of pipeline stops, for a Shutdown that waits for one under way on
// another thread.
std::mutex& StopMutex() {
  // Allocated once and not deleted, so that a thread still ending a stop during process exit finds
  // a live mutex. The condition variable below is kept the same way.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}
std::condition_variable& StopEnded() {
  static std::condition_variable* ended = new std::condition_variable;
  return *ended;
}

// The voice engine's events as the test reads them.
enum EVoiceEngineEvent : int32_t {
  // Only ePlayFinished and ePlayCanceled change the test's state; CbVoiceEngineEvents merely
  // traces the rest.
  eLastBufferPlayed = 0,
  ePlayFinished = 1,
  ePlaying = 2,
  eDtmfReceived = 3,
  ePlayCanceled = 5,
  eDeviceChangeCompleted = 6,
};

// A held sound as the pipeline plays it: 16-bit mono PCM. False for any
// other format.
bool AsMono16(const Audio::CWaveSound& sound, std::vector<uint8_t>& samples) {
  samples.clear();
  const Audio::SWaveFormat* format = sound.GetFormat();
  if (format == nullptr || format->formatTag != Audio::kWaveFormatPcm || format->bitsPerSample != 16 ||
      format->channels < 1 || format->channels > 2 || format->samplesPerSec == 0 || sound.GetLength() < 2)
    return false;
  // Whole frames only: 10 bytes of 16-bit stereo give 10 / 4 = 2 frames, and the last 2 bytes are
  // dropped. A stereo sound of 2 bytes gives no frame, and the final check then returns false.
  const size_t frames = sound.GetLength() / (2u * format->channels);
  samples.resize(frames * 2);
  const uint8_t* in = sound.GetData();
  for (size_t i = 0; i < frames; ++i) {
    // The sum needs 32 bits: two channels at 32767 add up to 65534, which no longer fits a sample,
    // before the division brings it back to 32767. Samples 100 and -50 give 25.
    int32_t sum = 0;
    for (uint16_t c = 0; c < format->channels; ++c) {
      int16_t v;
      // Copied bytewise because the sound's data is a byte buffer with no promised alignment for
      // 16-bit reads.
      std::memcpy(&v, in + (i * format->channels + c) * 2, 2);
      sum += v;
    }
    const auto mono = static_cast<int16_t>(sum / format->channels);
    std::memcpy(samples.data() + i * 2, &mono, 2);
  }
  return !samples.empty();
}

}  // namespace

// The one object of each state, defined after the three classes.
CAudioTest::CState& NullState();
CAudioTest::CState& InputState();
CAudioTest::CState& OutputState();

// The states. One object of each for the process, shared by every test;
// the base does nothing for every event.
class CAudioTest::CState {
 public:
  // The input and output states do not override these start requests, so starting a test while
  // another runs ends here: it is dropped without a report, and the running test goes on.
  virtual void OnTestInputDevice(CAudioTest&, int, int, int, const std::string&) {}
  virtual void OnTestInputDevice(CAudioTest&, int, int) {}
  virtual void OnTestOutputDevice(CAudioTest&, int, int, bool, int) {}
  virtual void OnTestOutputDevice(CAudioTest&, int, int, bool, const std::string&) {}
  virtual void OnTestOutputDevice(CAudioTest&, int, int, bool) {}
  virtual void OnStopTestRecording(CAudioTest&) {}
  virtual void OnStartTestPlayback(CAudioTest&) {}
  virtual void OnStopTestPlayback(CAudioTest&) {}
  virtual void OnSetAudioDevice(CAudioTest&, int, int) {}
  virtual void OnStartVoiceEngineFailed(CAudioTest&) {}
  virtual void OnLoadingFileFailed(CAudioTest&) {}
  virtual void OnMicrophoneTestAborted(CAudioTest&) {}
  virtual void OnRecordingToFileAborted(CAudioTest&) {}
  virtual void OnRecordingToFileFailed(CAudioTest&) {}
  virtual void OnRecordingToFileFinished(CAudioTest&) {}
  virtual void OnRecordingAborted(CAudioTest&) {}
  virtual void OnRecordingFailed(CAudioTest&) {}
  virtual void OnRecordingFinished(CAudioTest&) {}
  virtual void OnMicrophoneVolumeLevel(CAudioTest&) {}
  virtual void OnSpeakerVolumeLevel(CAudioTest&) {}
  virtual void OnPlaybackAborted(CAudioTest&) {}
  virtual void OnPlaybackFailed(CAudioTest&) {}
  virtual void OnPlaybackFinished(CAudioTest&) {}
  virtual const char* GetName() const = 0;

  void SetState(CAudioTest& test, CState& state) {
    ZORV_TRACE("%s", "CAudioTest::CState::SetState");
    test.SetState(state);
  }

 protected:
  // Not virtual and not public: the states are static objects, and nothing may delete one through
  // the base.
  ~CState() = default;
};

// The idle state, the one place where a test can start. It inherits the empty handlers for ticks,
// stops and pipeline ends, so such events arriving after a test has ended do nothing.
class CAudioTest::CStateNull final : public CAudioTest::CState {
 public:
  static CStateNull& Instance() {
    static CStateNull state;
    return state;
  }
  const char* GetName() const override { return "Null"; }

  void OnTestInputDevice(CAudioTest& test, int input, int output) override {
    ZORV_TRACE("%s", "CAudioTest::CStateNull::OnTestInputDevice");
    // Shutdown clears initialised_ but leaves the report function in place, so a request made
    // after it is answered with this code.
    if (!test.initialised_) {
      test.NotifyOwner(kReportNotInitialised);
      return;
    }
    // Must come before the new values are stored, because it wipes the recording length, the files
    // and the sound resource of the previous request.
    test.ResetAllData();
    test.inputDevice_ = input;
    test.outputDevice_ = output;
    if (!test.StartVoiceEngine()) {
      test.NotifyOwner(kReportVoiceEngineFailed);
      return;
    }
    // The timer may start before the state changes: the caller holds the framework lock, and a
    // tick on another thread waits for it, so by then the input state is set.
    test.StartTimer(kMicrophoneLevelTimer, kLevelPeriodMs, true, test.microphoneLevelTimer_);
    // StartVoiceEngine leaves the speaker muted. This live test opens it so that the looped-back
    // microphone can be heard; the recording variant keeps it shut.
    test.MuteSpeaker(false);
    SetState(test, InputState());
  }

  void OnTestInputDevice(CAudioTest& test, int input, int output, int seconds, const std::string& file) override {
    ZORV_TRACE("%s", "CAudioTest::CStateNull::OnTestInputDevice");
    if (!test.initialised_) {
      test.NotifyOwner(kReportNotInitialised);
      return;
    }
    test.ResetAllData();
    test.inputDevice_ = input;
    test.outputDevice_ = output;
    test.recordingLength_ = seconds;
    test.recordingFile_ = file;
    // Refused before anything starts: nothing runs on for a request that
    // has nowhere to record to.
    if (!test.RecordToFile()) {
      test.NotifyOwner(kReportNoRecordingFile);
      return;
    }
    if (!test.StartVoiceEngine()) {
      test.NotifyOwner(kReportVoiceEngineFailed);
      return;
    }
    // Two timers run here: this repeating one for levels and a one-shot for the length. A length
    // of 5 arms the one-shot with 5001 ms. Zero or a negative length gives 1 ms, since a negative
    // number cast to unsigned would become a huge delay.
    test.StartTimer(kMicrophoneLevelTimer, kLevelPeriodMs, true, test.microphoneLevelTimer_);
    // A millisecond after the length: timers due together fire in no set
    // order, and the owner counts the recording's length in its levels, the
    // last of which comes at the length itself.
    test.StartTimer(kRecordingLengthTimer, static_cast<uint32_t>(seconds > 0 ? seconds : 0) * 1000u + 1, false,
                    test.recordingLengthTimer_);
    // The pipeline must already run, as recording sets its mutes and opens its file. An expiry of
    // even a 1 ms length waits for the lock and so meets the input state.
    test.StartRecording();
    SetState(test, InputState());
  }

  void OnTestOutputDevice(CAudioTest& test, int input, int output, bool loop, int resource) override {
    ZORV_TRACE("%s", "CAudioTest::CStateNull::OnTestOutputDevice");
    if (!test.initialised_) {
      test.NotifyOwner(kReportNotInitialised);
      return;
    }
    test.ResetAllData();
    test.inputDevice_ = input;
    test.outputDevice_ = output;
    test.soundResource_ = resource;
    Play(test, loop, false);
  }

  void OnTestOutputDevice(CAudioTest& test, int input, int output, bool loop, const std::string& file) override {
    ZORV_TRACE("%s", "CAudioTest::CStateNull::OnTestOutputDevice");
    if (!test.initialised_) {
      test.NotifyOwner(kReportNotInitialised);
      return;
    }
    test.ResetAllData();
    test.inputDevice_ = input;
    test.outputDevice_ = output;
    test.fileToPlay_ = file;
    Play(test, loop, false);
  }

  // Unlike the other two overloads this one does not call ResetAllData: the recording file named
  // by the last input test has to survive, because that is what gets played back.
  void OnTestOutputDevice(CAudioTest& test, int input, int output, bool loop) override {
    ZORV_TRACE("%s", "CAudioTest::CStateNull::OnTestOutputDevice");
    if (!test.initialised_) {
      test.NotifyOwner(kReportNotInitialised);
      return;
    }
    test.inputDevice_ = input;
    test.outputDevice_ = output;
    Play(test, loop, true);
  }

  // With no test running the indices are still remembered, so that SetAudioDevice can recognise
  // the same pair later. A test start replaces them with its own.
  void OnSetAudioDevice(CAudioTest& test, int input, int output) override {
    ZORV_TRACE("%s", "CAudioTest::CStateNull::OnSetAudioDevice");
    test.ChangeDevices(input, output);
  }
  void OnStartVoiceEngineFailed(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateNull::OnStartVoiceEngineFailed");
    test.NotifyOwner(kReportVoiceEngineFailed);
  }
  void OnLoadingFileFailed(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateNull::OnLoadingFileFailed");
    test.NotifyOwner(kReportLoadingFileFailed);
  }

 private:
  // Common tail of the three output starts. The sound is loaded before the pipeline starts, so an
  // unreadable or unsuitable one leaves nothing to take down.
  void Play(CAudioTest& test, bool loop, bool preferRecording) {
    if (!test.LoadFileToPlay(preferRecording)) {
      test.NotifyOwner(kReportLoadingFileFailed);
      return;
    }
    if (!test.StartVoiceEngine()) {
      test.NotifyOwner(kReportVoiceEngineFailed);
      return;
    }
    test.StartTimer(kSpeakerLevelTimer, kLevelPeriodMs, true, test.speakerLevelTimer_);
    // Has to follow StartVoiceEngine, whose speaker mute it lifts. A finished event for a very
    // short sound waits for the framework lock and therefore finds the output state, not the idle
    // one that would ignore it.
    test.StartPlayback(loop);
    SetState(test, OutputState());
  }
};

class CAudioTest::CStateTestingInputDevice final : public CAudioTest::CState {
 public:
  static CStateTestingInputDevice& Instance() {
    static CStateTestingInputDevice state;
    return state;
  }
  const char* GetName() const override { return "TestingInputDevice"; }

  // Goes through the public event, which takes the lock again and dispatches on the current state,
  // and so arrives at the handler below.
  void OnStopTestRecording(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingInputDevice::OnStopTestRecording");
    test.OnMicrophoneTestAborted();
  }
  void OnMicrophoneTestAborted(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingInputDevice::OnMicrophoneTestAborted");
    // Idle from here: whatever comes while the pipeline stops finds nothing running.
    SetState(test, NullState());
    test.StopTimer(test.microphoneLevelTimer_);
    // Read before StopVoiceEngine, which releases the lock: a start request coming in meanwhile
    // would be refused, but not before it had overwritten the recording fields that this answer
    // depends on.
    const bool toFile = test.RecordToFile();
    if (toFile) {
      test.StopTimer(test.recordingLengthTimer_);
      test.StopRecording();
    }
    test.StopVoiceEngine();
    test.NotifyOwner(toFile ? kReportRecordingToFileAborted : kReportMicrophoneTestAborted);
  }
  void OnRecordingToFileAborted(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingInputDevice::OnRecordingToFileAborted");
    End(test, kReportRecordingToFileAborted);
  }
  void OnRecordingToFileFailed(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingInputDevice::OnRecordingToFileFailed");
    End(test, kReportRecordingToFileFailed);
  }
  void OnRecordingToFileFinished(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingInputDevice::OnRecordingToFileFinished");
    End(test, kReportRecordingToFileFinished);
  }
  // Reports the same code as an aborted live test, so the owner cannot tell the two apart by the
  // code.
  void OnRecordingAborted(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingInputDevice::OnRecordingAborted");
    End(test, kReportMicrophoneTestAborted);
  }
  void OnRecordingFailed(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingInputDevice::OnRecordingFailed");
    End(test, kReportRecordingFailed);
  }
  void OnRecordingFinished(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingInputDevice::OnRecordingFinished");
    End(test, kReportRecordingFinished);
  }
  void OnMicrophoneVolumeLevel(CAudioTest& test) override {
    // The report carries an unsigned value, so the float travels as its bit pattern and the owner
    // must cast it back the same way: -100.0f arrives as 0xC2C80000, not as a converted number.
    test.NotifyOwner(kReportMicrophoneLevel, std::bit_cast<uint32_t>(test.GetVolumeLevel()));
  }
  void OnSetAudioDevice(CAudioTest& test, int input, int output) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingInputDevice::OnSetAudioDevice");
    test.ChangeDevices(input, output);
  }

 private:
  // Shared end of the input tests that were not stopped by request. Idle is set first because
  // StopVoiceEngine releases the lock, and an event slipping in then must not end the test twice.
  // The report comes last, when stopping_ is false again, so the owner can start the next test
  // from within it.
  void End(CAudioTest& test, uint32_t report) {
    SetState(test, NullState());
    test.StopTimer(test.microphoneLevelTimer_);
    test.StopTimer(test.recordingLengthTimer_);
    // The file is closed whole before the owner hears of its end.
    if (test.RecordToFile()) test.StopRecording();
    test.StopVoiceEngine();
    test.NotifyOwner(report);
  }
};

class CAudioTest::CStateTestingOutputDevice final : public CAudioTest::CState {
 public:
  static CStateTestingOutputDevice& Instance() {
    static CStateTestingOutputDevice state;
    return state;
  }
  const char* GetName() const override { return "TestingOutputDevice"; }

  void OnStartTestPlayback(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingOutputDevice::OnStartTestPlayback");
    test.StartTimer(kSpeakerLevelTimer, kLevelPeriodMs, true, test.speakerLevelTimer_);
    test.StartPlayback(false);
  }
  void OnStopTestPlayback(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingOutputDevice::OnStopTestPlayback");
    test.OnPlaybackAborted();
  }
  void OnPlaybackAborted(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingOutputDevice::OnPlaybackAborted");
    // Set before PlayStop, so that a cancelled event arriving during the stop meets the idle state
    // and the owner gets one report instead of two.
    SetState(test, NullState());
    test.StopTimer(test.speakerLevelTimer_);
    test.StopPlayback();
    test.StopVoiceEngine();
    test.NotifyOwner(kReportPlaybackAborted);
  }
  void OnPlaybackFailed(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingOutputDevice::OnPlaybackFailed");
    End(test, kReportPlaybackFailed);
  }
  void OnPlaybackFinished(CAudioTest& test) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingOutputDevice::OnPlaybackFinished");
    End(test, kReportPlaybackFinished);
  }
  void OnSpeakerVolumeLevel(CAudioTest& test) override {
    test.NotifyOwner(kReportSpeakerLevel, std::bit_cast<uint32_t>(test.GetVolumeLevel()));
  }
  void OnSetAudioDevice(CAudioTest& test, int input, int output) override {
    ZORV_TRACE("%s", "CAudioTest::CStateTestingOutputDevice::OnSetAudioDevice");
    test.ChangeDevices(input, output);
  }

 private:
  // Used when playback has ended by itself, which is why StopPlayback is not called as it is on an
  // abort. The order is that of the input state's End.
  void End(CAudioTest& test, uint32_t report) {
    SetState(test, NullState());
    test.StopTimer(test.speakerLevelTimer_);
    test.StopVoiceEngine();
    test.NotifyOwner(report);
  }
};

CAudioTest::CState& NullState() { return CAudioTest::CStateNull::Instance(); }
CAudioTest::CState& InputState() { return CAudioTest::CStateTestingInputDevice::Instance(); }
CAudioTest::CState& OutputState() { return CAudioTest::CStateTestingOutputDevice::Instance(); }

// A null argument selects the process-wide timer service; tests pass their own, driven by a fake
// clock. The reference is kept, so a service passed in must outlive this object.
CAudioTest::CAudioTest(Ng::TimersV2::Timers* timers)
    : timers_(timers ? *timers : Ng::TimersV2::_Private::TimersImplementation::GetInstance()),
      state_(&NullState()) {}

// Stops no timer and no pipeline by itself, so Shutdown has to come first.
CAudioTest::~CAudioTest() {
  report_ = nullptr;
  context_ = nullptr;
}

bool CAudioTest::Init(ReportFunction report, void* context) {
  ZORV_TRACE("%s", "CAudioTest::Init");
  // Ends a test left from an earlier Init while the old report function is still set, so its abort
  // goes to the old owner. On a first call Shutdown returns false, which is no error here.
  Shutdown();
  CFrameworkLock lock;
  report_ = report;
  context_ = context;
  initialised_ = true;
  return true;
}

bool CAudioTest::Shutdown() {
  ZORV_TRACE("%s", "CAudioTest::Shutdown");
  // The timer service's table is the framework lock's.
  CFrameworkLock lock;
  if (!initialised_) return false;
  // Cleared before anything stops: the lock is released during the pipeline's stop, and a start
  // request getting in at that moment is refused.
  initialised_ = false;
  StopTimer(microphoneLevelTimer_);
  StopTimer(speakerLevelTimer_);
  StopTimer(recordingLengthTimer_);
  // The pointer comparison works because there is one object per state. The stop still reports the
  // abort to the owner, so the owner's context must be valid during Shutdown.
  if (state_ == &InputState()) {
    state_->OnStopTestRecording(*this);
  } else if (state_ == &OutputState()) {
    state_->OnStopTestPlayback(*this);
  }
  // A test that ended on another thread may still be stopping its pipeline:
  // the owner deletes this object next.
  while (stopping_) {
    Ng::CFrameworkUnlock unlock;
    // Declared after the unlock, so it is released before the framework lock is taken back.
    // StopVoiceEngine takes this mutex while holding the framework lock; the opposite order here
    // could deadlock the two threads.
    std::unique_lock wait(StopMutex());
    StopEnded().wait(wait, [this] { return !stopping_; });
  }
  // False here means that the state is no longer idle, while the false further up means there was
  // nothing to shut down.
  return state_ == &NullState();
}

void CAudioTest::TestInputDevice(int input, int output) {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioTest::TestInputDevice");
  state_->OnTestInputDevice(*this, input, output);
}

void CAudioTest::TestInputDevice(int input, int output, int seconds, const std::string& recordingFile) {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioTest::TestInputDevice");
  state_->OnTestInputDevice(*this, input, output, seconds, recordingFile);
}

void CAudioTest::TestOutputDevice(int input, int output, bool loop, int soundResource) {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioTest::TestOutputDevice");
  state_->OnTestOutputDevice(*this, input, output, loop, soundResource);
}

void CAudioTest::TestOutputDevice(int input, int output, bool loop, const std::string& fileToPlay) {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioTest::TestOutputDevice");
  state_->OnTestOutputDevice(*this, input, output, loop, fileToPlay);
}

void CAudioTest::TestOutputDevice(int input, int output, bool loop) {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioTest::TestOutputDevice");
  state_->OnTestOutputDevice(*this, input, output, loop);
}

void CAudioTest::StopTestRecording() {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioTest::StopTestRecording");
  state_->OnStopTestRecording(*this);
}

void CAudioTest::StopTestPlayback() {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioTest::StopTestPlayback");
  state_->OnStopTestPlayback(*this);
}

void CAudioTest::SetAudioDevice(int input, int output) {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioTest::SetAudioDevice");
  // An unchanged pair is dropped, so the pipeline does not reopen devices for nothing; a change in
  // just one of the two passes both on.
  if (input == inputDevice_ && output == outputDevice_) return;
  state_->OnSetAudioDevice(*this, input, output);
}

// Each use defines one public event method that locks, traces and calls the state's handler of the
// same name. An event has to exist in CState under exactly that name to compile.
#define ZORV_AUDIO_TEST_EVENT(name)     \
  void CAudioTest::name() {             \
    CFrameworkLock lock;                \
    ZORV_TRACE("%s", "CAudioTest::" #name); \
    state_->name(*this);                \
  }
ZORV_AUDIO_TEST_EVENT(OnStartVoiceEngineFailed)
ZORV_AUDIO_TEST_EVENT(OnLoadingFileFailed)
ZORV_AUDIO_TEST_EVENT(OnMicrophoneTestAborted)
ZORV_AUDIO_TEST_EVENT(OnRecordingToFileAborted)
ZORV_AUDIO_TEST_EVENT(OnRecordingToFileFailed)
ZORV_AUDIO_TEST_EVENT(OnRecordingToFileFinished)
ZORV_AUDIO_TEST_EVENT(OnRecordingAborted)
ZORV_AUDIO_TEST_EVENT(OnRecordingFailed)
ZORV_AUDIO_TEST_EVENT(OnRecordingFinished)
ZORV_AUDIO_TEST_EVENT(OnPlaybackAborted)
ZORV_AUDIO_TEST_EVENT(OnPlaybackFailed)
ZORV_AUDIO_TEST_EVENT(OnPlaybackFinished)
#undef ZORV_AUDIO_TEST_EVENT

// Ten times a second each: no trace.
void CAudioTest::OnMicrophoneVolumeLevel() {
  // A tick already on its way when the test ended waits here for the lock and then reaches the
  // idle state, which ignores it.
  CFrameworkLock lock;
  state_->OnMicrophoneVolumeLevel(*this);
}

void CAudioTest::OnSpeakerVolumeLevel() {
  CFrameworkLock lock;
  state_->OnSpeakerVolumeLevel(*this);
}

const char* CAudioTest::StateName() const { return state_->GetName(); }

void CAudioTest::ITimersTimerExpired(TimerHandle, void* context) {
  // The context holds the timer's ETimer number that StartTimer packed into the pointer; it is not
  // an address and must not be dereferenced.
  switch (reinterpret_cast<uintptr_t>(context)) {
    case kMicrophoneLevelTimer:
      OnMicrophoneVolumeLevel();
      break;
    case kSpeakerLevelTimer:
      OnSpeakerVolumeLevel();
      break;
    // Clearing the handle makes the later StopTimer in End return at once, instead of stopping a
    // timer that has already fired.
    case kRecordingLengthTimer:
      // The one-shot timer's record goes when this call returns.
      recordingLengthTimer_ = kNoTimer;
      if (RecordToFile()) {
        OnRecordingToFileFinished();
      } else {
        OnRecordingFinished();
      }
      break;
    default:
      break;
  }
}

void CAudioTest::CbVoiceEngineEventsAdapter(void* context, int32_t event, int32_t value) {
  // The context is the this pointer that StartVoiceEngine gave to the pipeline, so the test has to
  // outlive the pipeline's threads. That is what Shutdown waits for.
  static_cast<CAudioTest*>(context)->CbVoiceEngineEvents(event, value);
}

void CAudioTest::CbWriteToTransportAdapter(void* context, uint8_t* frame, int length) {
  static_cast<CAudioTest*>(context)->CbWriteToTransport(frame, length);
}

void CAudioTest::CbVoiceEngineEvents(int32_t event, int32_t) {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioTest::CbVoiceEngineEvents");
  switch (event) {
    case eLastBufferPlayed:
      ZORV_TRACE("%s", "Event = eLastBufferPlayed");
      break;
    case ePlayFinished:
      ZORV_TRACE("%s", "Event = ePlayFinished");
      OnPlaybackFinished();
      break;
    case ePlaying:
      ZORV_TRACE("%s", "Event = ePlaying");
      break;
    case eDtmfReceived:
      ZORV_TRACE("%s", "Event = eDtmfReceived");
      break;
    case ePlayCanceled:
      ZORV_TRACE("%s", "Event = ePlayCanceled");
      OnPlaybackAborted();
      break;
    case eDeviceChangeCompleted:
      ZORV_TRACE("%s", "Event = eDeviceChangeCompleted");
      break;
    default:
      ZORV_TRACE("Event = Unknwon (%u)", static_cast<unsigned>(event));
      break;
  }
}

void CAudioTest::CbWriteToTransport(uint8_t* frame, int length) {
  CFrameworkLock lock;
  // Closes the loop: a frame the pipeline hands out for sending is written straight back in as a
  // received one, under a rising sequence number. Once StopVoiceEngine has cleared loopOpen_,
  // frames still coming are dropped and use up no number.
  if (!loopOpen_) return;
  voiceEngine_.WriteFrame(frame, length, frameSequence_);
  ++frameSequence_;
}

bool CAudioTest::StartVoiceEngine() {
  ZORV_TRACE("%s", "CAudioTest::StartVoiceEngine");
  // The previous test is already idle while its pipeline is still ending without the lock.
  // Initialising the same pipeline at that point would collide with the stop, so the start is
  // refused and the owner gets the failure report.
  if (stopping_) {
    ZORV_TRACE("%s", "CAudioTest::StartVoiceEngine - the last test's pipeline is still stopping");
    return false;
  }
  if (!voiceEngine_.Init(&Ng::FrameworkLock(), &Audio::kProgramAudioSession, "", 0, 0, inputDevice_, outputDevice_,
                         this, &CbVoiceEngineEventsAdapter, &CbWriteToTransportAdapter, true))
    return false;
  // Silent until the caller decides: the live test and playback lift the mute, a recording keeps
  // it.
  voiceEngine_.SetSpeakerMute(true);
  if (!voiceEngine_.IsStarted() && !voiceEngine_.Start(1, this)) {
    StopVoiceEngine();
    return false;
  }
  // Opened only after a successful start, so a failed one leaves the loop closed.
  loopOpen_ = true;
  return true;
}

bool CAudioTest::LoadFileToPlay(bool preferRecording) {
  ZORV_TRACE("%s", "CAudioTest::LoadFileToPlay");
  bool loaded = false;
  // The first source that is set decides, and a failed load does not fall through to the next.
  // With a recording file named but missing, the result is false even if a resource is set. With
  // no source at all it is false too.
  if (preferRecording && !recordingFile_.empty()) {
    loaded = sound_.LoadFromFile(recordingFile_);
  } else if (!fileToPlay_.empty()) {
    loaded = sound_.LoadFromFile(fileToPlay_);
  } else if (soundResource_ != 0) {
    loaded = sound_.LoadFromResource(static_cast<uint32_t>(soundResource_));
  }
  // The pipeline plays 16-bit samples: any other sound is one it cannot.
  return loaded && AsMono16(sound_, samples_);
}

void CAudioTest::StartTimer(ETimer id, uint32_t periodMs, bool repeat, TimerHandle& handle) {
  ZORV_TRACE("%s", "CAudioTest::StartTimer");
  // Stops whatever the handle still refers to; overwriting it would leave a repeating timer
  // running that nobody could stop.
  StopTimer(handle);
  timers_.StartTimer(periodMs, repeat, this, reinterpret_cast<void*>(static_cast<uintptr_t>(id)), &handle,
                     "Audio test");
}

void CAudioTest::StopTimer(TimerHandle& handle) {
  // Makes repeated stops harmless: Shutdown stops the timers, and the state's own end then finds
  // empty handles.
  if (handle == kNoTimer) return;
  ZORV_TRACE("%s", "CAudioTest::StopTimer");
  timers_.StopTimer(handle);
  handle = kNoTimer;
}

// Leaves the devices, the timer handles and the decoded samples alone. The callers set the devices
// themselves, and LoadFileToPlay refills the samples.
void CAudioTest::ResetAllData() {
  ZORV_TRACE("%s", "CAudioTest::ResetAllData");
  recordingLength_ = 0;
  soundResource_ = 0;
  frameSequence_ = 0;
  fileToPlay_.clear();
  recordingFile_.clear();
}

void CAudioTest::StartRecording() {
  ZORV_TRACE("%s", "CAudioTest::StartRecording");
  // The microphone is open and the speaker muted, so the looped-back voice is not played into the
  // room while it is being recorded.
  voiceEngine_.SetMicMute(false);
  voiceEngine_.SetSpeakerMute(true);
  if (!voiceEngine_.StartSpeakerRecording(recordingFile_))
    ZORV_TRACE("CAudioTest::StartRecording - %s cannot be written", recordingFile_.c_str());
}

void CAudioTest::StopRecording() {
  ZORV_TRACE("%s", "CAudioTest::StopRecording");
  voiceEngine_.SetSpeakerMute(true);
  voiceEngine_.SetEchoCancelerOn(true);
  voiceEngine_.StopSpeakerRecording();
}

void CAudioTest::MuteSpeaker(bool mute) {
  CFrameworkLock lock;
  ZORV_TRACE("%s", "CAudioTest::MuteSpeaker");
  voiceEngine_.SetSpeakerMute(mute);
}

void CAudioTest::StartPlayback(bool loop) {
  ZORV_TRACE("%s", "CAudioTest::StartPlayback");
  voiceEngine_.SetSpeakerMute(false);
  // The mirror image of StartRecording: with the microphone muted, the played sound is not picked
  // up and sent round the loop again.
  voiceEngine_.SetMicMute(true);
  // The size is in bytes, two per sample, so 8000 samples pass 16000. The rate can come from the
  // original sound, since AsMono16 merges channels but does not resample.
  voiceEngine_.PlayStart(samples_.data(), static_cast<uint32_t>(samples_.size()),
                         static_cast<int>(sound_.GetSampleRate()), loop, kPlayMode);
}

void CAudioTest::StopPlayback() {
  ZORV_TRACE("%s", "CAudioTest::StopPlayback");
  voiceEngine_.SetSpeakerMute(true);
  voiceEngine_.PlayStop();
}

void CAudioTest::StopVoiceEngine() {
  ZORV_TRACE("%s", "CAudioTest::StopVoiceEngine");
  // Both flags change while the lock is still held, so no thread can see the pipeline stopping
  // with the loop open or a new start allowed.
  loopOpen_ = false;
  stopping_ = true;
  {
    // The pipeline's threads need the framework lock to end.
    Ng::CFrameworkUnlock unlock;
    voiceEngine_.StopAndShutdown();
  }
  {
    // Cleared under the mutex that Shutdown waits with; otherwise the change could fall between
    // its check and its sleep, and the wake-up would be lost.
    std::lock_guard wake(StopMutex());
    stopping_ = false;
  }
  // This thread holds the framework lock again, and Shutdown needs it to go on. The report that
  // the state sends next is therefore finished before the owner can delete the object.
  StopEnded().notify_all();
}

void CAudioTest::ChangeDevices(int input, int output) {
  ZORV_TRACE("%s", "CAudioTest::OnSetAudioDevice");
  inputDevice_ = input;
  outputDevice_ = output;
  voiceEngine_.ChangeDevice(input, output);
}

float CAudioTest::GetVolumeLevel() {
  // The starting value of -100 is what gets reported for any level that the pipeline leaves unset.
  // The output test reads the fourth level, any other state the second.
  float l1 = -100, l2 = -100, l3 = -100, l4 = -100;
  voiceEngine_.GetPeakLevels(l1, l2, l3, l4);
  return state_ == &OutputState() ? l4 : l2;
}

void CAudioTest::NotifyOwner(uint32_t code, uint32_t value) {
  // The state handlers call this with the framework lock held, so the owner's function runs under
  // it and should be brief. With no function set, the report is dropped.
  if (report_) report_(context_, code, value);
}

void CAudioTest::SetState(CState& state) {
  ZORV_TRACE("CAudioTest::SetState - %s", state.GetName());
  // Only the pointer changes; there are no enter or leave actions, so each handler starts and
  // stops its timers and pipeline itself.
  state_ = &state;
}

}  // namespace Zorv::Options
