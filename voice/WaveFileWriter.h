// A PCM wave file written as audio arrives: the diagnostic recordings of the
// voice processing (the voice-activity detector's decision beside its
// input, two channels of 16 bits).
//
//   TWaveFormat format;
//   CWaveFileWriter::MakeWaveFormat(true, 16000, 16, &format);
//   CWaveFileWriter writer;
//   if (!writer.Open(format, "vad.wav")) trace(writer.Reason());
//   writer.WriteStereo(left, right, 320 * 2);     // per frame
//   writer.Close();
//
// The samples go to a temporary file beside the target; Close completes the
// RIFF sizes and renames it over the target, so the named file is always a
// whole recording (an earlier one until Close). A failed write drops the
// temporary file. One owner thread; no lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"
#include "platform/WaveFormat.h"

namespace Zorv::Voice {

class CWaveFileWriter {
 public:
  CWaveFileWriter() = default;
  ~CWaveFileWriter() { Close(); }
  CWaveFileWriter(const CWaveFileWriter&) = delete;
  CWaveFileWriter& operator=(const CWaveFileWriter&) = delete;

  // A plain PCM format of one or two channels.
  static void MakeWaveFormat(bool stereo, int sampleRate, int bits, Platform::TWaveFormat* format);

  // Starts a recording in `format` (PCM) for `fileName`; closes an earlier
  // one first. False, with the reason kept, when the file cannot be made.
  bool Open(const Platform::TWaveFormat& format, const std::string& fileName);
  // Two channels of 16-bit samples, `channelBytes` bytes of each,
  // interleaved sample by sample. False, with the reason kept and the
  // recording dropped, when the write fails.
  bool WriteStereo(const int16_t* left, const int16_t* right, int channelBytes);
  // Completes the recording (harmless when none is open).
  void Close();

  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Reason() const { return reason_; }

 private:
  void Drop(const char* reason);

  Platform::CFile file_;
  std::string fileName_;
  std::string tempName_;
  uint64_t dataBytes_ = 0;
  std::string reason_;
};

}  // namespace Zorv::Voice
