// Wave files come from the user (a chosen ring tone) and from disk, so the
// reader must take arbitrary bytes: it reads a sound inside the image's
// bounds or refuses, from memory and from a file alike.
#include <unistd.h>

#include <string>
#include <vector>

#include "audio/sounds/WaveFile.h"
#include "platform/File.h"
#include "support/fuzz/FuzzTarget.h"

ZORV_FUZZ_TARGET(WaveFile) {
  using namespace Zorv::Audio;
  // A small limit keeps the refusals for size within the fuzzer's reach.
  SetSoundSizeLimit(4096);
  SWaveFormat format;
  std::vector<uint8_t> samples;
  const bool fromMemory = ReadWaveMemory(data, size, format, samples);
  if (fromMemory) {
    ZORV_FUZZ_CHECK(!samples.empty() && samples.size() <= size && samples.size() <= 4096);
    ZORV_FUZZ_CHECK(format.channels != 0);
    ZORV_FUZZ_CHECK(format.extra.size() == format.extraSize);
  } else {
    ZORV_FUZZ_CHECK(samples.empty() && format.channels == 0);
  }

  static const std::string path = "/tmp/zorv-fuzz-wave-" + std::to_string(::getpid()) + ".wav";
  {
    Zorv::Platform::CFile file;
    ZORV_FUZZ_CHECK(file.Open(path, Zorv::Platform::CFile::EMode::CreateAlways));
    ZORV_FUZZ_CHECK(file.Write(data, size));
  }
  SWaveFormat fileFormat;
  std::vector<uint8_t> fileSamples;
  const bool fromFile = ReadWaveFile(path, fileFormat, fileSamples);
  Zorv::Platform::DeleteFile(path);
  ZORV_FUZZ_CHECK(fromFile == fromMemory);
  ZORV_FUZZ_CHECK(fileSamples == samples);
  ZORV_FUZZ_CHECK(fileFormat.formatTag == format.formatTag && fileFormat.channels == format.channels &&
                  fileFormat.extra == format.extra);
  SetSoundSizeLimit(kDefaultSoundLimitBytes);
  return 0;
}
