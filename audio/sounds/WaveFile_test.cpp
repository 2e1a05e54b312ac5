/*
 * Checks the wave reader and writer against images built in memory and against what sox, soxi and
 * sndfile-info make or report. Broken and well-formed images go through ReadBothWays, which runs
 * the memory reader and the file reader on the same bytes and compares them. The sound limit is
 * shared by the readers and outlives a test, so the fixture puts the default back after each one.
 * Files are written to the fixture's temporary folder.
 */
#include "audio/sounds/WaveFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/sounds/WaveTestSupport.h"
#include "framework/config/ConfigurationStore.h"
#include "platform/LastError.h"
#include "platform/Registry.h"
#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

using namespace Testing;
using Platform::CTestTempFolder;

// Reads an image both ways, from memory and from a file, and checks that
// they agree.
struct SRead {
  // A refused read must leave the format and samples at their defaults; the malformed cases check
  // for channels 0 and no samples.
  bool ok = false;
  SWaveFormat format;
  Bytes samples;
  std::string reason;
};

// Success, reason and samples must match between the two readers, so a reason may not mention
// where the bytes came from. The memory reader's result is returned, and its format is the one
// callers check.
SRead ReadBothWays(const Bytes& image, const CTestTempFolder& folder) {
  SRead memory, file;
  memory.ok = ReadWaveMemory(image.data(), image.size(), memory.format, memory.samples, &memory.reason);
  const std::string path = folder / "image.wav";
  // EXPECT is needed here: gtest's ASSERT macros return without a value and compile only in void
  // functions.
  EXPECT_TRUE(Platform::WriteFileAtomically(path, std::string(image.begin(), image.end())));
  file.ok = ReadWaveFile(path, file.format, file.samples, &file.reason);
  EXPECT_EQ(memory.ok, file.ok);
  EXPECT_EQ(memory.reason, file.reason);
  EXPECT_EQ(memory.samples, file.samples);
  return memory;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class WaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }
  // Runs even when an ASSERT ended the test early, so a small limit set by one case cannot make
  // later tests refuse their images.
  void TearDown() override { SetSoundSizeLimit(kDefaultSoundLimitBytes); }
  CTestTempFolder folder_;
};

TEST_F(WaveFileTest, ReadsTheFormatAndTheSamples) {
  const Bytes image = Riff("WAVE", {Chunk("fmt ", PcmFmt(1, 8000, 16)), Chunk("data", Samples(6))});
  const SRead read = ReadBothWays(image, folder_);
  ASSERT_TRUE(read.ok) << read.reason;
  EXPECT_EQ(read.format.formatTag, kWaveFormatPcm);
  EXPECT_EQ(read.format.channels, 1);
  EXPECT_EQ(read.format.samplesPerSec, 8000u);
  EXPECT_EQ(read.format.avgBytesPerSec, 16000u);
  EXPECT_EQ(read.format.blockAlign, 2);
  EXPECT_EQ(read.format.bitsPerSample, 16);
  EXPECT_EQ(read.format.extraSize, 0) << "a 16-byte chunk has no extra bytes";
  EXPECT_EQ(read.samples, Samples(6));
}

TEST_F(WaveFileTest, WellFormedLayoutsAreRead) {
  // The format body grows to 16 + 2 + 2 = 20 bytes, so 20 - 18 = 2 extra bytes are expected where
  // the field says 7.
  Bytes nonPcm = PcmFmt(1, 8000, 4);
  nonPcm[0] = 0x11;           // IMA ADPCM
  PutLe16(nonPcm, 7);         // its own extra-size field claims 7 bytes...
  PutLe16(nonPcm, 0x01F9);    // ...but the chunk holds 2
  struct Case {
    const char* name;
    Bytes image;
    Bytes samples;
    uint16_t extraSize;
  } cases[] = {
      {"a LIST chunk between fmt and data is skipped",
       Riff("WAVE", {Chunk("fmt ", PcmFmt(2, 44100, 16)), Chunk("LIST", Samples(5)), Chunk("data", Samples(4))}),
       Samples(4), 0},
      {"chunks after the data are ignored, even broken ones",
       [] {
         Bytes image = Riff("WAVE", {Chunk("fmt ", PcmFmt(1, 8000, 8)), Chunk("data", Samples(3)),
                                     Chunk("junk", Samples(2))});
         // The last chunk is 4 id, 4 size and 2 body bytes, so its size field starts 6 bytes from
         // the end. Changing the low byte turns the size from 2 into 255.
         image[image.size() - 6] = 0xFF;  // the trailing chunk's size now runs far past the end
         return image;
       }(),
       Samples(3), 0},
      {"a RIFF chunk of another form comes first",
       [] {
         // The 3-byte body gets a pad byte, so this RIFF takes 12 + 8 + 4 = 24 bytes and the
         // reader must step over them to find the WAVE form.
         Bytes image = Riff("AVI ", {Chunk("hdrl", Samples(3))});
         const Bytes wave = Riff("WAVE", {Chunk("fmt ", PcmFmt(1, 8000, 16)), Chunk("data", Samples(2))});
         image.insert(image.end(), wave.begin(), wave.end());
         return image;
       }(),
       Samples(2), 0},
      {"extra bytes are what the chunk holds beyond 18, whatever the field says",
       Riff("WAVE", {Chunk("fmt ", nonPcm), Chunk("fact", Samples(4)), Chunk("data", Samples(8))}), Samples(8), 2},
      {"bytes after the RIFF chunk are ignored",
       [] {
         Bytes image = Riff("WAVE", {Chunk("fmt ", PcmFmt(1, 8000, 16)), Chunk("data", Samples(2))});
         image.insert(image.end(), {'t', 'a', 'i', 'l'});
         return image;
       }(),
       Samples(2), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SRead read = ReadBothWays(c.image, folder_);
    ASSERT_TRUE(read.ok) << read.reason;
    EXPECT_EQ(read.samples, c.samples);
    EXPECT_EQ(read.format.extraSize, c.extraSize);
    EXPECT_EQ(read.format.extra.size(), c.extraSize);
  }
}

// Broken and hostile files are refused with the reason, from a file and
// from memory alike, and hand out nothing.
TEST_F(WaveFileTest, MalformedFilesAreRefusedWithTheReason) {
  // 144 bytes: 12 of RIFF head, 24 of fmt chunk, 8 of data head and 100 of samples. The RIFF size
  // is 144 - 8 = 136, and the cases below count on these numbers.
  const Bytes good = Riff("WAVE", {Chunk("fmt ", PcmFmt(1, 8000, 16)), Chunk("data", Samples(100))});
  // Overwrites a size field in a copy of the good image, low byte first: 101 becomes 65 00 00 00
  // in hex. The image keeps its length, so only the claim changes.
  auto withSize = [&](size_t offset, uint32_t size) {
    Bytes image = good;
    for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(size >> (8 * i));
    return image;
  };
  // Offsets into the good image: the RIFF size follows the 4-byte id, the channels lie 2 bytes
  // into the format body at 20, and the data size follows the id at 36. They hold only while a
  // 16-byte fmt chunk comes first.
  constexpr size_t kRiffSize = 4, kChannels = 22, kDataSize = 40;
  struct Case {
    const char* name;
    Bytes image;
    const char* reason;
    uint64_t limit = kDefaultSoundLimitBytes;
  } cases[] = {
      {"empty file", {}, "no RIFF chunk of form 'WAVE'"},
      {"big-endian RIFX", [&] {
         Bytes image = good;
         image[3] = 'X';
         return image;
       }(), "no RIFF chunk of form 'WAVE'"},
      {"a RIFF of another form only", Riff("AVI ", {Chunk("data", Samples(4))}), "no RIFF chunk of form 'WAVE'"},
      {"truncated in the samples", Bytes(good.begin(), good.end() - 30), "'RIFF' of 136 bytes runs past the end of the file"},
      {"truncated, RIFF size mended to fit", [&] {
         Bytes image(good.begin(), good.end() - 30);
         // 114 bytes are left, so the RIFF size becomes 106. One byte is enough because the upper
         // three bytes of 136 are already zero. The data chunk then has 114 - 44 = 70 bytes left.
         image[kRiffSize] = static_cast<uint8_t>(image.size() - 8);
         return image;
       }(), "'data' of 100 bytes runs past the end of the RIFF chunk (70 bytes left)"},
      {"data size past the end", withSize(kDataSize, 101), "'data' of 101 bytes runs past the end of the RIFF chunk"},
      {"huge data size", withSize(kDataSize, 0xFFFFFFF0), "'data' of 4294967280 bytes runs past the end"},
      {"huge RIFF size", withSize(kRiffSize, 0xFFFFFFFF), "'RIFF' of 4294967295 bytes runs past the end of the file"},
      {"zero channels", [&] {
         Bytes image = good;
         image[kChannels] = 0;
         return image;
       }(), "the format has zero channels"},
      {"no fmt chunk", Riff("WAVE", {Chunk("data", Samples(4))}), "no 'fmt ' chunk"},
      {"data before fmt", Riff("WAVE", {Chunk("data", Samples(4)), Chunk("fmt ", PcmFmt(1, 8000, 16))}),
       "no 'data' chunk after the 'fmt ' chunk"},
      {"empty data chunk", Riff("WAVE", {Chunk("fmt ", PcmFmt(1, 8000, 16)), Chunk("data", {})}),
       "the 'data' chunk is empty"},
      {"a chunk between fmt and data runs past the end",
       Riff("WAVE", {Chunk("fmt ", PcmFmt(1, 8000, 16)), Chunk("LIST", Samples(4), 1000), Chunk("data", Samples(4))}),
       "'LIST' of 1000 bytes runs past the end of the RIFF chunk"},
      {"an unprintable chunk id is shown escaped",
       Riff("WAVE", {Chunk("\x01zz\xff", Samples(4), 99)}), "'\\x01zz\\xff' of 99 bytes"},
      {"samples above the sound limit", good, "the 'data' chunk of 100 bytes passes the sound limit of 99 bytes", 99},
      {"format above the sound limit", good, "the 'fmt ' chunk of 16 bytes passes the sound limit of 15 bytes", 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, so that a limit of 99 or 15 does not carry over into the next one.
    SetSoundSizeLimit(c.limit);
    const SRead read = ReadBothWays(c.image, folder_);
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.reason.find(c.reason), std::string::npos) << read.reason;
    EXPECT_TRUE(read.samples.empty());
    // Must hold even where the fmt chunk was good and a later chunk failed: a format is handed out
    // only with success.
    EXPECT_EQ(read.format.channels, 0);
  }
  SetSoundSizeLimit(kDefaultSoundLimitBytes);
  SWaveFormat format;
  Bytes samples;
  std::string reason;
  EXPECT_FALSE(ReadWaveFile(folder_ / "missing.wav", format, samples, &reason));
  EXPECT_EQ(reason, "cannot open the file (ERROR_FILE_NOT_FOUND)");
  EXPECT_FALSE(ReadWaveMemory(nullptr, 100, format, samples, &reason));
}

// Without a limit set by the program the readers take the configuration's.
TEST_F(WaveFileTest, TheSoundLimitIsASetting) {
  Platform::SetRegistryFolder(folder_.Path());
  Platform::HRegKey key = 0;
  ASSERT_EQ(Platform::RegistryCreateKey(Platform::kRegCurrentUser,
                                        std::string(Ng::Configuration::CConfigurationStore::kDefaultRegistryKey) +
                                            "\\system\\Audio",
                                        Platform::kKeyAllAccess, key),
            Platform::kErrorSuccess);
  const uint32_t limit = 40;
  Platform::RegistrySetValue(key, "SoundSizeLimit", Platform::kRegDword, &limit, 4);
  Platform::RegistryCloseKey(key);
  const Bytes image = Riff("WAVE", {Chunk("fmt ", PcmFmt(1, 8000, 16)), Chunk("data", Samples(50))});
  // 0 drops the limit set by the program, so the configured 40 applies. The 16-byte fmt chunk fits
  // within it and the 50 data bytes do not.
  SetSoundSizeLimit(0);
  EXPECT_EQ(GetSoundSizeLimit(), 40u);
  SRead read = ReadBothWays(image, folder_);
  EXPECT_FALSE(read.ok);
  EXPECT_NE(read.reason.find("passes the sound limit of 40 bytes"), std::string::npos) << read.reason;
  SetSoundSizeLimit(50);  // the program's own limit wins
  // 50 bytes against a limit of 50: a chunk of exactly the limit is accepted.
  EXPECT_TRUE(ReadBothWays(image, folder_).ok);
  // The registry moves away from the test's folder before the limit is read again, so the last
  // check finds the default and not the stored 40.
  Platform::SetRegistryFolder("");
  SetSoundSizeLimit(0);
  EXPECT_EQ(GetSoundSizeLimit(), kDefaultSoundLimitBytes);
}

// Files that sox makes, in every encoding it puts into a wave file, read
// with the format and the sample bytes that sox and libsndfile see.
TEST_F(WaveFileTest, SoxMadeFilesOfEveryEncodingAreRead) {
  struct Case {
    const char* encoding;
    std::vector<std::string> soxFormat;
    uint16_t formatTag;  // what the file's "fmt " chunk names
  } cases[] = {
      {"unsigned 8-bit PCM", {"-e", "unsigned-integer", "-b", "8"}, 1},
      {"signed 16-bit PCM", {"-e", "signed-integer", "-b", "16"}, 1},
      {"signed 24-bit PCM", {"-e", "signed-integer", "-b", "24"}, 0xFFFE},
      {"signed 32-bit PCM", {"-e", "signed-integer", "-b", "32"}, 0xFFFE},
      {"32-bit float", {"-e", "floating-point", "-b", "32"}, 3},
      {"A-law", {"-e", "a-law"}, 6},
      {"mu-law", {"-e", "u-law"}, 7},
      {"IMA ADPCM", {"-e", "ima-adpcm"}, 0x11},
      {"MS ADPCM", {"-e", "ms-adpcm"}, 2},
      {"GSM 6.10", {"-e", "gsm-full-rate"}, 0x31},
  };
  for (const Case& c : cases) {
    for (const char* channels : {"1", "2"}) {
      SCOPED_TRACE(std::string(c.encoding) + ", channels " + channels);
      if (c.formatTag == 0x31 && std::string(channels) == "2") continue;  // sox writes GSM in mono only
      const std::string path = folder_ / "sox.wav";
      std::vector<std::string> argv = {"sox", "-D", "-n", "-r", "11025", "-c", channels};
      argv.insert(argv.end(), c.soxFormat.begin(), c.soxFormat.end());
      argv.insert(argv.end(), {path, "synth", "0.25", "sine", "440"});
      // RunProgram returns its failures as text in angle brackets, so an empty answer means that
      // sox was found, succeeded and printed nothing.
      ASSERT_EQ(RunProgram(argv), "");
      SWaveFormat format;
      Bytes samples;
      std::string reason;
      ASSERT_TRUE(ReadWaveFile(path, format, samples, &reason)) << reason;
      EXPECT_EQ(format.formatTag, c.formatTag);
      EXPECT_EQ(std::to_string(format.channels), Soxi("-c", path));
      EXPECT_EQ(std::to_string(format.samplesPerSec), Soxi("-r", path));
      const std::string report = RunProgram({"sndfile-info", path});
      EXPECT_EQ(std::to_string(samples.size()), SndfileInfo(report, "data")) << report;
      EXPECT_EQ(std::to_string(format.blockAlign), SndfileInfo(report, "Block Align")) << report;
      // In PCM a block holds one sample for each channel, so bytes / blockAlign is the count per
      // channel that soxi prints. ADPCM and GSM pack many samples into a block, where the division
      // would not give it.
      if (format.formatTag == kWaveFormatPcm) {
        EXPECT_EQ(std::to_string(samples.size() / format.blockAlign), Soxi("-s", path));
      }
    }
  }
}

// The alignment is channels * bits / 8 and the byte rate is alignment * rate: 24-bit stereo at
// 48000 gives 2 * 24 / 8 = 6 and 6 * 48000 = 288000.
TEST_F(WaveFileTest, MakePcmFormatDerivesAlignmentAndRate) {
  struct Case {
    bool stereo;
    uint32_t rate;
    uint16_t bits;
    uint16_t channels, align;
    uint32_t bytesPerSecond;
  } cases[] = {
      {false, 22050, 16, 1, 2, 44100},
      {true, 44100, 16, 2, 4, 176400},
      {false, 8000, 8, 1, 1, 8000},
      {true, 48000, 24, 2, 6, 288000},
  };
  for (const Case& c : cases) {
    SWaveFormat format;
    MakePcmFormat(c.stereo, c.rate, c.bits, format);
    EXPECT_EQ(format.formatTag, kWaveFormatPcm);
    EXPECT_EQ(format.channels, c.channels);
    EXPECT_EQ(format.samplesPerSec, c.rate);
    EXPECT_EQ(format.bitsPerSample, c.bits);
    EXPECT_EQ(format.blockAlign, c.align);
    EXPECT_EQ(format.avgBytesPerSec, c.bytesPerSecond);
    // The write tests below expect a plain 16-byte fmt chunk from such a format, so this value
    // must not reach the file.
    EXPECT_EQ(format.extraSize, 18);
  }
}

// The voicemail greeting's file: no "fact" chunk; soxi and sndfile-info read
// it with our format and length, and we read it back.
TEST_F(WaveFileTest, WriteWaveFileWritesAFileThePeersRead) {
  SWaveFormat format;
  MakePcmFormat(false, 22050, 16, format);
  const Bytes samples = Samples(22050);  // half a second
  const std::string path = folder_ / "greeting.wav";
  // An existing file at the path makes the write prove that it replaces the old content.
  ASSERT_TRUE(Platform::WriteFileAtomically(path, "an older greeting"));
  ASSERT_TRUE(WriteWaveFile(path, format, samples.data(), samples.size()));
  std::string file;
  ASSERT_TRUE(Platform::ReadWholeFile(path, file));
  // 12 bytes of RIFF head, 8 + 16 of fmt chunk and 8 of data head make 44, which puts the data id
  // at 36. A further chunk before the data would shift both.
  EXPECT_EQ(file.size(), 44u + samples.size());
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(file.substr(36, 4), "data");
  EXPECT_EQ(Soxi("-r", path), "22050");
  EXPECT_EQ(Soxi("-c", path), "1");
  EXPECT_EQ(Soxi("-b", path), "16");
  EXPECT_EQ(Soxi("-s", path), "11025");
  const std::string report = RunProgram({"sndfile-info", path});
  EXPECT_EQ(SndfileInfo(report, "Frames"), "11025") << report;
  EXPECT_EQ(report.find("Warning"), std::string::npos) << report;

  SWaveFormat readFormat;
  Bytes readSamples;
  ASSERT_TRUE(ReadWaveFile(path, readFormat, readSamples));
  EXPECT_EQ(readSamples, samples);
  EXPECT_EQ(readFormat.samplesPerSec, 22050u);
  EXPECT_EQ(FilesIn(folder_.Path()), std::vector<std::string>{"greeting.wav"}) << "no temporary file left";
}

// Samples beyond one chunk's limit go into further "data" chunks, each
// padded to an even length; no samples, no "data" chunk.
TEST_F(WaveFileTest, WriteWaveFileSplitsTheSamplesIntoChunks) {
  SWaveFormat format;
  MakePcmFormat(false, 8000, 8, format);
  const Bytes samples = Samples(12);
  const std::string path = folder_ / "chunks.wav";
  // At most 5 bytes per chunk split 12 into 5, 5 and 2. The odd chunks get a pad byte that their
  // size does not count, so the file has 12 + 24 + 14 + 14 + 10 = 74 bytes.
  ASSERT_TRUE(_Private::WriteWaveFileInChunks(path, format, samples.data(), samples.size(), 5));
  std::string text;
  ASSERT_TRUE(Platform::ReadWholeFile(path, text));
  const Bytes file(text.begin(), text.end());
  // The second argument of Samples is the first byte's value: 1 to 5, 6 to 10 and 11 to 12 show
  // that no byte is lost or repeated where one chunk ends and the next begins.
  const Bytes expected = Riff("WAVE", {Chunk("fmt ", PcmFmt(1, 8000, 8)), Chunk("data", Samples(5, 1)),
                                       Chunk("data", Samples(5, 6)), Chunk("data", Samples(2, 11))});
  EXPECT_EQ(file, expected);

  // The same path is written again, so the 36-byte result also shows that nothing of the longer
  // file remains.
  ASSERT_TRUE(WriteWaveFile(path, format, samples.data(), 0));
  ASSERT_TRUE(Platform::ReadWholeFile(path, text));
  EXPECT_EQ(Bytes(text.begin(), text.end()), Riff("WAVE", {Chunk("fmt ", PcmFmt(1, 8000, 8))}));

  SWaveFormat broken;
  broken.formatTag = 6;
  broken.channels = 1;
  broken.extraSize = 4;  // announced, but not there
  EXPECT_FALSE(WriteWaveFile(path, broken, samples.data(), samples.size()));
  EXPECT_FALSE(WriteWaveFile(folder_ / "no/such/folder.wav", format, samples.data(), samples.size()));
}

}  // namespace
}  // namespace Zorv::Audio
