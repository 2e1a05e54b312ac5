// RIFF/WAVE files: the format descriptor, the readers and the one-piece
// writer. (CWaveFileWriter.h streams a file while a call runs; WaveSound.h
// holds a sound in memory.)
//
// The readers take a file or an image in memory (a built-in sound) and
// hand out its format and its sample bytes:
//
//   SWaveFormat format;
//   std::vector<uint8_t> samples;
//   std::string reason;
//   if (!ReadWaveFile(path, format, samples, &reason)) ... // reason says why
//
// They accept any format tag (the players use only channels, rate and
// bits), take the first "fmt " chunk of the RIFF "WAVE" chunk and the first
// "data" chunk after it, and skip what lies between ("fact", "LIST", ...).
// They trust no size in the file: every chunk must lie inside its container
// and the container inside the file, and no chunk may be larger than the
// sound limit. Refusals are traced through VoiceEngineTrace.
//
// WriteWaveFile writes a whole file in one call (the voicemail greeting);
// like every file the program writes it goes to a temporary file first and
// replaces the target only once complete.
//
// Nothing here takes a lock: a format, file or buffer belongs to one thread
// at a time. The sound limit is process-wide and may be set from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Audio {

inline constexpr uint16_t kWaveFormatPcm = 1;
// The largest "fmt " or "data" chunk the readers accept unless the
// application sets another limit.
inline constexpr uint64_t kDefaultSoundLimitBytes = 64 * 1024 * 1024;

// The wave format descriptor. Its first 16 bytes are the body of a PCM
// "fmt " chunk; other formats add the extra-size field and that many extra
// bytes (18 + extra size in all).
struct SWaveFormat {
  static constexpr uint32_t kPcmChunkBytes = 16;
  static constexpr uint32_t kDescriptorBytes = 18;

  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
  std::vector<uint8_t> extra;  // the bytes after the descriptor

  // The body of the "fmt " chunk that describes this format: 16 bytes for
  // PCM, else the descriptor and its extra bytes. False (and nothing) when
  // `extra` holds fewer bytes than extraSize announces.
  bool ChunkBody(std::vector<uint8_t>& body) const;
};

// A PCM descriptor: 2 channels when `stereo`, else 1; block alignment =
// channels × bits / 8; bytes per second = alignment × rate. Its extra-size
// field is 18, as the players and writers have always been handed it
// (PCM chunks never write it).
void MakePcmFormat(bool stereo, uint32_t sampleRate, uint16_t bitsPerSample, SWaveFormat& format);

// The sound limit: the largest chunk the readers accept. Unless set here, it
// is the configuration value "SoundSizeLimit" (bytes, a positive number)
// under the key "Audio", else kDefaultSoundLimitBytes. Setting 0 goes back
// to the configuration.
void SetSoundSizeLimit(uint64_t bytes);
uint64_t GetSoundSizeLimit();

// Read a file or an image. On failure they answer false, leave `format`
// and `samples` empty and put the reason into `reason` when given.
bool ReadWaveFile(const std::string& path, SWaveFormat& format, std::vector<uint8_t>& samples,
                  std::string* reason = nullptr);
bool ReadWaveMemory(const uint8_t* image, size_t imageLength, SWaveFormat& format, std::vector<uint8_t>& samples,
                    std::string* reason = nullptr);

// Writes "RIFF" "WAVE", the "fmt " chunk and the samples in "data" chunks of
// at most kMaxDataChunkBytes each (none for 0 bytes), replacing the file at
// `path`. True when the whole file is in place.
inline constexpr uint32_t kMaxDataChunkBytes = 0x0FFFFFFF;
bool WriteWaveFile(const std::string& path, const SWaveFormat& format, const uint8_t* data, size_t length);

namespace _Private {
// WriteWaveFile with another limit per "data" chunk (tests use small ones).
bool WriteWaveFileInChunks(const std::string& path, const SWaveFormat& format, const uint8_t* data, size_t length,
                           uint32_t maxChunkBytes);
// Adds `text` to an error text that gathers several failures.
void AppendErrorText(std::string& errorText, const std::string& text);
}  // namespace _Private

}  // namespace Zorv::Audio
