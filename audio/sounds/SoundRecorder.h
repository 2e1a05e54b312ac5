// Records from one capture device into memory: the voicemail options page
// records the user's greeting with it (22050 Hz, 16 bits, mono) and writes
// it with WriteWaveFile.
//
//   CSoundRecorder recorder;
//   recorder.Open(device, deviceName, false, 22050, 16, nullptr, &error);
//   recorder.Start(error);
//   ... recorder.Stop();
//   const uint8_t* data; uint32_t length;
//   if (recorder.GetRecording(data, length)) WriteWaveFile(path, format, data, length);
//
// The device fills two 4096-byte buffers in turn; each full buffer is
// appended to the recording, which starts at 32768 bytes and doubles as it
// fills (it never shrinks while the recorder lives). Stop hands over what
// the device captured up to that moment, so a recording read right after
// Stop is complete and no buffer is appended to it any more.
//
// Threads: every public operation takes the recorder's lock. The device's
// callback runs on the device's thread and takes no lock: it appends only
// while recording, and the recording is read only after Stop, which returns
// once the device has handed back its last buffer. Writes no trace.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/devices/WaveDevices.h"
#include "platform/Event.h"

namespace Zorv::Audio {

class CSoundRecorder {
 public:
  static constexpr uint32_t kBufferBytes = 4096;
  static constexpr uint32_t kInitialRecordingBytes = 32768;
  enum EState : int32_t { kClosed = 0, kOpen = 1, kRecording = 2 };

  CSoundRecorder();
  virtual ~CSoundRecorder();
  CSoundRecorder(const CSoundRecorder&) = delete;
  CSoundRecorder& operator=(const CSoundRecorder&) = delete;

  // Opens the capture device; true at once when it is open on the same
  // device number and name (in whatever format it was opened with). On
  // failure the recorder is closed and the code and the system's text go to
  // the outputs that are given.
  bool Open(int deviceId, const std::string& deviceName, bool stereo, uint32_t sampleRate, uint32_t bitsPerSample,
            uint32_t* errorCode, std::string* errorText);
  bool IsOpen();
  bool IsRecording();
  // Stops a recording that runs and records anew from byte 0. Failures add
  // their text to `errorText`.
  bool Start(std::string& errorText);
  void Stop();
  void Close();
  // The recording, valid until the next Start: false while recording or
  // when nothing was recorded.
  bool GetRecording(const uint8_t*& data, uint32_t& length);
  // Bytes the recording's block holds room for.
  uint32_t GetRecordingCapacity();

 private:
  static void DeviceCallback(void* instance, EWaveMessage message, SWaveHeader* header);
  bool PrivateOpen(int deviceId, bool stereo, uint32_t sampleRate, uint32_t bitsPerSample, uint32_t* errorCode,
                   std::string* errorText);
  bool PrivateStart(std::string& errorText);
  void StopLocked();
  void CloseDevice();
  void Append(const SWaveHeader& header);

  std::mutex lock_;
  EState state_ = kClosed;
  int deviceId_ = -1;
  std::string deviceName_;
  CWaveInDevice device_;
  std::array<std::array<uint8_t, kBufferBytes>, 2> buffers_{};
  std::array<SWaveHeader, 2> headers_{};
  // Written by the callback while recording, read after Stop.
  std::unique_ptr<uint8_t[]> recording_;
  uint32_t capacity_ = 0;
  uint32_t recorded_ = 0;
  bool recordingTruncated_ = false;
  Platform::CEvent closedEvent_{Platform::CEvent::EReset::Auto};
  Platform::CEvent stoppedEvent_{Platform::CEvent::EReset::Manual};
};

}  // namespace Zorv::Audio
