// A wave file written while a call runs: the call and speaker recordings and
// the diagnostic recordings append to it frame by frame.
//
//   CWaveFileWriter writer;
//   SWaveFormat format;
//   MakePcmFormat(false, 16000, 16, format);
//   writer.Open(path, format);
//   writer.Write(frame, frameBytes);        // as often as frames come
//   writer.WriteStereo(mic, speaker, frameBytes);  // or two streams side by side
//   writer.Close();                         // the file appears at `path`
//
// The file holds "RIFF" "WAVE", the "fmt " chunk (16 bytes for PCM, else the
// 18-byte descriptor and its extra bytes), a "fact" chunk whose value stays
// 0xFFFFFFFF, and the "data" chunk: 56 bytes of headers for PCM. Samples are
// gathered in a buffer and reach the disk a buffer at a time, never a system
// call per frame. The file is written under a temporary name beside the
// target and renamed over it by Close once its sizes are in place, so the
// target is never a half-written recording; a failure removes the
// temporary file and leaves an existing target as it was.
//
// Every failure adds its reason to the error text, which the writer never
// clears. One thread writes at a time; no lock is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sounds/WaveFile.h"
#include "platform/File.h"

namespace Zorv::Audio {

class CWaveFileWriter {
 public:
  // Bytes gathered before they are written.
  static constexpr size_t kBufferBytes = 8192;

  CWaveFileWriter() = default;
  // Closes a file that is still open.
  ~CWaveFileWriter();
  CWaveFileWriter(const CWaveFileWriter&) = delete;
  CWaveFileWriter& operator=(const CWaveFileWriter&) = delete;

  // Starts the file; true when its headers up to the "data" chunk are
  // written. A writer that is open refuses.
  bool Open(const std::string& path, const SWaveFormat& format);
  // Appends bytes to the "data" chunk.
  bool Write(const void* bytes, size_t length);
  // Appends length / 2 stereo frames of 16-bit samples: sample i of `first`
  // (the left channel), then sample i of `second`.
  bool WriteStereo(const uint8_t* first, const uint8_t* second, size_t lengthOfOne);
  // Pads and sizes the chunks and puts the file in place; true when the
  // writer was not open.
  bool Close();

  bool IsOpen() const { return open_; }
  const std::string& GetErrorText() const { return errorText_; }

 private:
  bool Append(const uint8_t* bytes, size_t length);
  bool Flush();
  // Adds the reason to the error text, closes and removes the temporary
  // file; returns false.
  bool Abandon(const std::string& reason);

  bool open_ = false;
  std::string errorText_;
  Platform::CFile file_;
  std::string path_;
  std::string tempPath_;
  std::vector<uint8_t> buffer_;
  uint64_t fileBytes_ = 0;   // written to the file so far
  uint64_t dataBytes_ = 0;   // samples appended, buffered ones included
  uint64_t dataSizeOffset_ = 0;
};

}  // namespace Zorv::Audio
