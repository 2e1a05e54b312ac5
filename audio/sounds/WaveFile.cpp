/*
 * Reads RIFF/WAVE sounds from a file or a memory image and writes them to files. Both readers wrap
 * their input in an IByteSource and pass it through Parse to CWaveParser, which finds the RIFF
 * chunk, then 'fmt ', then 'data' behind it, and checks stated sizes before it allocates. Refused
 * input leaves an empty format, no samples and a reason that is also traced. Writing adds up the
 * chunk sizes first, then fills a temporary file that is renamed to the target once everything is
 * written.
 */
#include "audio/sounds/WaveFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "framework/config/ConfigurationStore.h"
#include "framework/trace/VoiceEngineTrace.h"
#include "framework/util/Win32ErrorName.h"
#include "platform/File.h"
#include "platform/LastError.h"

namespace Zorv::Audio {

namespace {

std::atomic<uint64_t> gSoundLimit{0};  // 0: the configuration's

// A four-character id followed by the body's size as a 32-bit little-endian number.
constexpr uint32_t kChunkHeaderBytes = 8;

// Puts the value together byte by byte, so neither the host's byte order nor the alignment of p
// matters: the bytes 0x22 0x56 give 0x5622, which is 22050.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more, shifted by 24 as an int,
  // would reach the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutLe16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
// Copies exactly four characters, so a shorter id needs its trailing space, as in "fmt ".
void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

// A chunk id for a message: its characters, or hexadecimal escapes for
// bytes that are not printable.
std::string IdText(const uint8_t* id) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // A byte such as 0x0A comes out as \x0a, which keeps the trace message on one line.
    if (id[i] >= 0x20 && id[i] < 0x7F) {
      text += static_cast<char>(id[i]);
    } else {
      static const char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[id[i] >> 4];
      text += kHex[id[i] & 15];
    }
  }
  return "'" + text + "'";
}

// Where the reader gets its bytes: a file or an image in memory.
class IByteSource {
 public:
  virtual uint64_t Size() const = 0;
  // Exactly `size` bytes at `offset`, or false.
  virtual bool ReadAt(uint64_t offset, void* data, size_t size) = 0;

 protected:
  // Protected and not virtual: the sources live on their reader's stack and cannot be deleted
  // through this interface.
  ~IByteSource() = default;
};

class CMemorySource final : public IByteSource {
 public:
  // A null image counts as empty whatever its length, so parsing ends with the missing RIFF chunk
  // and never touches the pointer.
  CMemorySource(const uint8_t* image, size_t length) : image_(image), length_(image ? length : 0) {}
  uint64_t Size() const override { return length_; }
  bool ReadAt(uint64_t offset, void* data, size_t size) override {
    // Written as a subtraction because offset + size could wrap around and pass the test.
    if (offset > length_ || size > length_ - offset) return false;
    if (size) std::memcpy(data, image_ + offset, size);
    return true;
  }

 private:
  const uint8_t* image_;
  size_t length_;
};

class CFileSource final : public IByteSource {
 public:
  // Keeps a reference, so the file has to stay open while the source is in use. The size is the
  // one measured by the caller.
  CFileSource(Platform::CFile& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* data, size_t size) override {
    // A short read counts as a failure, since the parser relies on having all the bytes.
    return file_.ReadAt(offset, data, size) == static_cast<int64_t>(size);
  }

 private:
  Platform::CFile& file_;
  uint64_t size_;
};

struct SChunk {
  uint8_t id[4] = {};
  uint32_t size = 0;
  uint64_t bodyOffset = 0;
  bool Is(const char* name) const { return std::memcmp(id, name, 4) == 0; }
  // The next chunk starts after the body and its pad byte.
  uint64_t End() const { return bodyOffset + size + (size & 1u); }
};

class CWaveParser {
 public:
  // The limit is read once, so a change made during a parse does not affect it.
  explicit CWaveParser(IByteSource& source) : source_(source), limit_(GetSoundSizeLimit()) {}

  bool Parse(SWaveFormat& format, std::vector<uint8_t>& samples) {
    uint64_t riffBody = 0, riffEnd = 0;
    if (!FindWaveRiff(riffBody, riffEnd)) return false;
    SChunk fmt;
    // FindChunk leaves reason_ empty when the chunk is simply absent; a reason already set tells
    // of a broken chunk on the way and is the better message.
    if (!FindChunk("fmt ", riffBody, riffEnd, fmt)) return Fail(reason_.empty() ? "no 'fmt ' chunk" : reason_);
    if (!ReadFormat(fmt, format)) return false;
    SChunk data;
    // The search starts behind 'fmt ', so a 'data' chunk that comes before it is not found.
    if (!FindChunk("data", fmt.End(), riffEnd, data))
      return Fail(reason_.empty() ? "no 'data' chunk after the 'fmt ' chunk" : reason_);
    if (data.size == 0) return Fail("the 'data' chunk is empty");
    // Checked before the resize, because the size comes from the input and would otherwise decide
    // how much memory is taken.
    if (data.size > limit_) return Fail(TooLarge("'data'", data.size));
    samples.resize(data.size);
    if (!source_.ReadAt(data.bodyOffset, samples.data(), data.size)) return Fail("the 'data' chunk cannot be read");
    return true;
  }

  const std::string& Reason() const { return reason_; }

 private:
  bool Fail(const std::string& reason) {
    reason_ = reason;
    return false;
  }
  std::string TooLarge(const char* what, uint32_t size) const {
    return std::string("the ") + what + " chunk of " + std::to_string(size) + " bytes passes the sound limit of " +
           std::to_string(limit_) + " bytes";
  }

  // The header of the chunk at `offset`, which must lie inside `end`, as
  // must its body.
  bool ReadChunk(uint64_t offset, uint64_t end, const char* container, SChunk& chunk) {
    uint8_t header[kChunkHeaderBytes];
    if (!source_.ReadAt(offset, header, sizeof header)) return Fail("the chunk header cannot be read");
    std::memcpy(chunk.id, header, 4);
    chunk.size = Le32(header + 4);
    chunk.bodyOffset = offset + kChunkHeaderBytes;
    // The subtraction cannot wrap: both callers make sure that the 8 header bytes fit before end.
    if (chunk.size > end - chunk.bodyOffset)
      return Fail("the chunk " + IdText(chunk.id) + " of " + std::to_string(chunk.size) +
                  " bytes runs past the end of the " + container + " (" + std::to_string(end - chunk.bodyOffset) +
                  " bytes left)");
    return true;
  }

  // The first top-level RIFF chunk of form "WAVE"; others are skipped.
  bool FindWaveRiff(uint64_t& body, uint64_t& end) {
    const uint64_t fileSize = source_.Size();
    // The first test keeps the subtraction from wrapping for inputs under 8 bytes. Fewer than 8
    // bytes left at the end are ignored.
    for (uint64_t offset = 0; fileSize >= kChunkHeaderBytes && offset <= fileSize - kChunkHeaderBytes;) {
      SChunk chunk;
      if (!ReadChunk(offset, fileSize, "file", chunk)) return false;
      uint8_t form[4];
      if (chunk.Is("RIFF") && chunk.size >= 4 && source_.ReadAt(chunk.bodyOffset, form, 4) &&
          std::memcmp(form, "WAVE", 4) == 0) {
        // The four form bytes count towards the RIFF size, so the inner chunks start behind them,
        // while end is still measured from the start of the body.
        body = chunk.bodyOffset + 4;
        end = chunk.bodyOffset + chunk.size;
        return true;
      }
      offset = chunk.End();
    }
    return Fail("no RIFF chunk of form 'WAVE'");
  }

  // The first chunk named `id` from `offset` on inside the RIFF chunk.
  bool FindChunk(const char* id, uint64_t offset, uint64_t end, SChunk& found) {
    // Moves on by at least the 8 header bytes each time, so even chunks of size 0 cannot keep it
    // running. An offset already past end, as a missing pad byte can cause, just finds nothing.
    while (end >= kChunkHeaderBytes && offset <= end - kChunkHeaderBytes) {
      if (!ReadChunk(offset, end, "RIFF chunk", found)) return false;
      if (found.Is(id)) return true;
      offset = found.End();
    }
    return false;
  }

  bool ReadFormat(const SChunk& chunk, SWaveFormat& format) {
    if (chunk.size > limit_) return Fail(TooLarge("'fmt '", chunk.size));
    // The block is zero-filled and at least as long as the descriptor, so a short chunk gives
    // zeros for the fields it lacks: with 14 bytes, bitsPerSample reads as 0.
    std::vector<uint8_t> block(std::max<uint32_t>(chunk.size, SWaveFormat::kDescriptorBytes), 0);
    if (!source_.ReadAt(chunk.bodyOffset, block.data(), chunk.size)) return Fail("the 'fmt ' chunk cannot be read");
    format.formatTag = Le16(&block[0]);
    format.channels = Le16(&block[2]);
    format.samplesPerSec = Le32(&block[4]);
    format.avgBytesPerSec = Le32(&block[8]);
    format.blockAlign = Le16(&block[12]);
    format.bitsPerSample = Le16(&block[14]);
    // The extra bytes are what the chunk holds beyond the descriptor,
    // whatever its own extra-size field claims: a format written back then
    // never reaches past its block.
    format.extra.assign(block.begin() + SWaveFormat::kDescriptorBytes, block.end());
    // The count has 16 bits, so extra bytes beyond 65535 are cut off to keep extra and extraSize
    // in step.
    format.extraSize = static_cast<uint16_t>(std::min<size_t>(format.extra.size(), 0xFFFF));
    format.extra.resize(format.extraSize);
    if (format.channels == 0) return Fail("the format has zero channels");
    return true;
  }

  IByteSource& source_;
  const uint64_t limit_;
  std::string reason_;
};

bool Parse(IByteSource& source, const char* function, const std::string& name, SWaveFormat& format,
           std::vector<uint8_t>& samples, std::string* reason) {
  CWaveParser parser(source);
  if (parser.Parse(format, samples)) return true;
  // The parser may have filled in the format, or sized the samples, before it failed; the caller
  // gets none of that.
  format = SWaveFormat{};
  samples.clear();
  samples.shrink_to_fit();
  VoiceEngineTrace("%s - %s refused: %s", function, name.c_str(), parser.Reason().c_str());
  if (reason) *reason = parser.Reason();
  return false;
}

}  // namespace

bool SWaveFormat::ChunkBody(std::vector<uint8_t>& body) const {
  body.clear();
  // Without this test the insert below would read past the end of extra. PCM is exempt because its
  // body stops after bitsPerSample, at 16 bytes; other formats take 18 bytes plus extraSize, so 40
  // for an extraSize of 22.
  if (formatTag != kWaveFormatPcm && extra.size() < extraSize) return false;
  PutLe16(body, formatTag);
  PutLe16(body, channels);
  PutLe32(body, samplesPerSec);
  PutLe32(body, avgBytesPerSec);
  PutLe16(body, blockAlign);
  PutLe16(body, bitsPerSample);
  if (formatTag == kWaveFormatPcm) return true;
  PutLe16(body, extraSize);
  body.insert(body.end(), extra.begin(), extra.begin() + extraSize);
  return true;
}

void MakePcmFormat(bool stereo, uint32_t sampleRate, uint16_t bitsPerSample, SWaveFormat& format) {
  format = SWaveFormat{};
  format.formatTag = kWaveFormatPcm;
  format.channels = stereo ? 2 : 1;
  format.samplesPerSec = sampleRate;
  format.bitsPerSample = bitsPerSample;
  // For 16-bit stereo at 22050 Hz this gives 2 * 16 / 8 = 4 bytes per frame and 88200 bytes per
  // second; mono gives 2 and 44100.
  format.blockAlign = static_cast<uint16_t>(format.channels * bitsPerSample / 8);
  format.avgBytesPerSec = format.blockAlign * sampleRate;
  format.extraSize = SWaveFormat::kDescriptorBytes;
}

// Passing 0 removes the override, and the configuration counts again.
void SetSoundSizeLimit(uint64_t bytes) { gSoundLimit.store(bytes); }
uint64_t GetSoundSizeLimit() {
  // A limit set by the program comes first, then a non-zero integer from the configuration, then
  // the default. The configured value is taken as unsigned 32 bits, so -1 means 4294967295 bytes.
  if (const uint64_t set = gSoundLimit.load()) return set;
  Ng::Configuration::CConfigurationValue value;
  if (Ng::Configuration::CConfigurationStore::GetInstance().GetValue("Audio", "SoundSizeLimit", value) &&
      value.GetType() == Ng::Configuration::CConfigurationValue::kTypeInt && value.GetInt() != 0)
    return static_cast<uint32_t>(value.GetInt());
  return kDefaultSoundLimitBytes;
}

bool ReadWaveFile(const std::string& path, SWaveFormat& format, std::vector<uint8_t>& samples, std::string* reason) {
  Platform::CFile file;
  int64_t size = -1;
  // The size is asked for only after a successful open; a negative one is treated like a file that
  // did not open.
  if (!file.Open(path, Platform::CFile::EMode::Read) || (size = file.Size()) < 0) {
    const std::string why = std::string("cannot open the file (") + Ng::GetWin32ErrorName(Platform::GetLastError()) + ")";
    format = SWaveFormat{};
    samples.clear();
    VoiceEngineTrace("ReadWaveFile - %s refused: %s", path.c_str(), why.c_str());
    if (reason) *reason = why;
    return false;
  }
  CFileSource source(file, static_cast<uint64_t>(size));
  return Parse(source, "ReadWaveFile", path, format, samples, reason);
}

bool ReadWaveMemory(const uint8_t* image, size_t imageLength, SWaveFormat& format, std::vector<uint8_t>& samples,
                    std::string* reason) {
  CMemorySource source(image, imageLength);
  // An image has no path, so its length stands in for the name in the trace.
  return Parse(source, "ReadWaveMemory", "image of " + std::to_string(imageLength) + " bytes", format, samples,
               reason);
}

bool WriteWaveFile(const std::string& path, const SWaveFormat& format, const uint8_t* data, size_t length) {
  return _Private::WriteWaveFileInChunks(path, format, data, length, kMaxDataChunkBytes);
}

namespace _Private {

void AppendErrorText(std::string& errorText, const std::string& text) {
  if (!errorText.empty()) errorText += ' ';
  errorText += text;
}

bool WriteWaveFileInChunks(const std::string& path, const SWaveFormat& format, const uint8_t* data, size_t length,
                           uint32_t maxChunkBytes) {
  std::vector<uint8_t> body;
  // A maximum of 0 would make every piece empty, and the loops below would not end.
  if (!format.ChunkBody(body) || maxChunkBytes == 0) return false;
  // The headers, and the size the RIFF chunk will have: every chunk with its
  // pad byte; more than 32 bits cannot be written.
  uint64_t riffSize = 4 + kChunkHeaderBytes + body.size() + (body.size() & 1);
  // A PCM body of 16 bytes starts the sum at 28. Five data bytes in chunks of at most 4 add 8 + 4
  // and 8 + 1 + 1, which makes 50. With a length of 0 no 'data' chunk is counted or written.
  for (size_t left = length; left > 0;) {
    const size_t piece = std::min<size_t>(left, maxChunkBytes);
    riffSize += kChunkHeaderBytes + piece + (piece & 1);
    left -= piece;
  }
  // Decided before the temporary file is created, so a sound that is too long leaves nothing on
  // the disk.
  if (riffSize > 0xFFFFFFFFu) {
    VoiceEngineTrace("WriteWaveFile - %s: %zu bytes do not fit a wave file", path.c_str(), length);
    return false;
  }
  std::vector<uint8_t> header;
  PutId(header, "RIFF");
  // The RIFF size leaves out its own id and size field, so the finished file is 8 bytes longer
  // than this number.
  PutLe32(header, static_cast<uint32_t>(riffSize));
  PutId(header, "WAVE");
  PutId(header, "fmt ");
  PutLe32(header, static_cast<uint32_t>(body.size()));
  header.insert(header.end(), body.begin(), body.end());
  if (body.size() & 1) header.push_back(0);

  Platform::CFile file;
  std::string tempPath;
  // The bytes go to a temporary file first, so a failure halfway does not damage a file that
  // already stands at path.
  if (!file.CreateTemporary(path, tempPath)) return false;
  bool ok = file.Write(header.data(), header.size());
  static const uint8_t kPad = 0;
  // Has to cut the data exactly as the sizing loop above did, or the RIFF size already written
  // would be wrong. The first failed write ends the loop through ok.
  for (size_t done = 0; ok && done < length;) {
    const size_t piece = std::min<size_t>(length - done, maxChunkBytes);
    std::vector<uint8_t> chunkHeader;
    PutId(chunkHeader, "data");
    PutLe32(chunkHeader, static_cast<uint32_t>(piece));
    // The pad byte follows an odd piece but is not counted in that chunk's own size.
    ok = file.Write(chunkHeader.data(), chunkHeader.size()) && file.Write(data + done, piece) &&
         ((piece & 1) == 0 || file.Write(&kPad, 1));
    done += piece;
  }
  // Synced and closed before the rename, so that path is not switched to contents still waiting to
  // be written.
  ok = ok && file.Sync();
  file.Close();
  if (ok && Platform::RenameFile(tempPath, path)) return true;
  // The error is read before DeleteFile, which could replace it with its own.
  VoiceEngineTrace("WriteWaveFile - %s not written (%s)", path.c_str(), Ng::GetWin32ErrorName(Platform::GetLastError()));
  Platform::DeleteFile(tempPath);
  return false;
}

}  // namespace _Private

}  // namespace Zorv::Audio
