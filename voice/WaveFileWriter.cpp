/*
 * Streams two-channel 16-bit audio into a temporary file behind a 44-byte header whose two size
 * fields stay provisional while recording. Writing appends interleaved samples and counts their
 * bytes; closing uses that count to patch the sizes, then renames the file into place. An open
 * file handle marks a recording in progress, so after a failed write, which closes it, further
 * writes return false until a new Open.
 */
#include "voice/WaveFileWriter.h"

#include <cstring>

namespace Zorv::Voice {

namespace {

constexpr size_t kHeaderBytes = 44;
// Interleaved in pieces of this many sample pairs, on the stack.
constexpr int kChunkPairs = 512;
// A RIFF size field holds 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

// Stores the low byte first, as RIFF requires, whatever the byte order of the host: 16000 (0x3E80)
// becomes 80 3E.
void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* at, uint32_t v) {
  Put16(at, static_cast<uint16_t>(v));
  Put16(at + 2, static_cast<uint16_t>(v >> 16));
}

}  // namespace

void CWaveFileWriter::MakeWaveFormat(bool stereo, int sampleRate, int bits, Platform::TWaveFormat* format) {
  *format = Platform::TWaveFormat::Plain(Platform::kWaveFormatPcm, stereo ? 2 : 1, static_cast<uint32_t>(sampleRate),
                                         static_cast<uint16_t>(bits));
}

bool CWaveFileWriter::Open(const Platform::TWaveFormat& format, const std::string& fileName) {
  Close();
  reason_.clear();
  if (format.formatTag != Platform::kWaveFormatPcm || format.blockAlign == 0) {
    reason_ = "Not a PCM format";
    return false;
  }
  if (!file_.CreateTemporary(fileName, tempName_, 0600)) {
    reason_ = "Can not open the file for writing";
    return false;
  }
  uint8_t header[kHeaderBytes] = {};
  std::memcpy(header, "RIFF", 4);
  Put32(header + 4, static_cast<uint32_t>(kHeaderBytes - 8));
  std::memcpy(header + 8, "WAVEfmt ", 8);
  Put32(header + 16, 16);
  Put16(header + 20, format.formatTag);
  Put16(header + 22, format.channels);
  Put32(header + 24, format.samplesPerSec);
  Put32(header + 28, format.avgBytesPerSec);
  Put16(header + 32, format.blockAlign);
  Put16(header + 34, format.bitsPerSample);
  std::memcpy(header + 36, "data", 4);
  Put32(header + 40, 0);
  if (!file_.Write(header, sizeof header)) {
    Drop("Can not write the file");
    return false;
  }
  fileName_ = fileName;
  dataBytes_ = 0;
  return true;
}

bool CWaveFileWriter::WriteStereo(const int16_t* left, const int16_t* right, int channelBytes) {
  if (!file_.IsOpen()) return false;
  const int samples = channelBytes / 2;
  // Checked before anything is written, since the RIFF size, 36 plus the data bytes, must still
  // fit in 32 bits.
  if (dataBytes_ + 4ull * static_cast<uint64_t>(samples) > kMaxDataBytes) {
    Drop("The file is full");
    return false;
  }
  uint8_t chunk[kChunkPairs * 4];
  for (int start = 0; start < samples; start += kChunkPairs) {
    const int count = samples - start < kChunkPairs ? samples - start : kChunkPairs;
    for (int i = 0; i < count; ++i) {
      Put16(chunk + 4 * i, static_cast<uint16_t>(left[start + i]));
      Put16(chunk + 4 * i + 2, static_cast<uint16_t>(right[start + i]));
    }
    if (!file_.Write(chunk, 4 * static_cast<size_t>(count))) {
      Drop("Can not write the file");
      return false;
    }
  }
  // Counted only once every piece is written: 700 pairs go out as 512 and 188 and add 2800 bytes.
  dataBytes_ += 4ull * static_cast<uint64_t>(samples);
  return true;
}

void CWaveFileWriter::Close() {
  if (!file_.IsOpen()) return;
  uint8_t size[4];
  // With 2800 data bytes the field at offset 4 becomes 2836 and the one at offset 40 becomes 2800.
  Put32(size, static_cast<uint32_t>(kHeaderBytes - 8 + dataBytes_));
  bool ok = file_.WriteAt(4, size, 4);
  Put32(size, static_cast<uint32_t>(dataBytes_));
  ok = ok && file_.WriteAt(40, size, 4) && file_.Sync();
  file_.Close();
  // A failed patch or sync skips the rename, so whatever stood under the target name is left as it
  // was.
  if (!ok || !Platform::RenameFile(tempName_, fileName_)) {
    reason_ = "Can not complete the file";
    Platform::DeleteFile(tempName_);
  }
  tempName_.clear();
}

// Must not go through Close, which would rename the partial recording over the target.
void CWaveFileWriter::Drop(const char* reason) {
  reason_ = reason;
  file_.Close();
  Platform::DeleteFile(tempName_);
  tempName_.clear();
}

}  // namespace Zorv::Voice
