#include "audio/sounds/WaveFileWriter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "audio/sounds/WaveTestSupport.h"
#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Audio {
namespace {

using namespace Testing;
using Platform::CTestTempFolder;

Bytes ReadFile(const std::string& path) {
  std::string text;
  Platform::ReadWholeFile(path, text);
  return Bytes(text.begin(), text.end());
}

size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

class WaveFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }
  CTestTempFolder folder_;
};

// A call recording: 56 bytes of headers with "fact" 0xFFFFFFFF, then the
// samples; soxi and libsndfile read the format and the length we wrote.
TEST_F(WaveFileWriterTest, ARecordingIsReadByThePeersWithItsFormatAndLength) {
  struct Case {
    bool stereo;
    uint32_t rate;
    size_t frames;
  } cases[] = {{false, 16000, 8000}, {true, 8000, 12345}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stereo ? "stereo" : "mono");
    SWaveFormat format;
    MakePcmFormat(c.stereo, c.rate, 16, format);
    const std::string path = folder_ / "call.wav";
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(path, format)) << writer.GetErrorText();
    const Bytes frames = Samples(c.frames * format.blockAlign);
    // In pieces of an odd size, across the writer's buffer.
    for (size_t at = 0; at < frames.size(); at += 333)
      ASSERT_TRUE(writer.Write(frames.data() + at, std::min<size_t>(333, frames.size() - at)));
    ASSERT_TRUE(writer.Close()) << writer.GetErrorText();

    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 56 + frames.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 56 - 8),
              Bytes(Riff("WAVE", {Chunk("fmt ", PcmFmt(c.stereo ? 2 : 1, c.rate, 16)),
                                  Chunk("fact", {0xFF, 0xFF, 0xFF, 0xFF})},
                         static_cast<int64_t>(file.size() - 8))));
    EXPECT_EQ(std::string(file.begin() + 48, file.begin() + 52), "data");
    EXPECT_EQ(Le32At(file, 52), frames.size());
    EXPECT_EQ(Bytes(file.begin() + 56, file.end()), frames);

    EXPECT_EQ(Soxi("-r", path), std::to_string(c.rate));
    EXPECT_EQ(Soxi("-c", path), c.stereo ? "2" : "1");
    EXPECT_EQ(Soxi("-b", path), "16");
    EXPECT_EQ(Soxi("-s", path), std::to_string(c.frames));
    const std::string report = RunProgram({"sndfile-info", path});
    EXPECT_EQ(SndfileInfo(report, "Sample Rate"), std::to_string(c.rate)) << report;
    EXPECT_EQ(SndfileInfo(report, "Channels"), c.stereo ? "2" : "1") << report;
    EXPECT_EQ(SndfileInfo(report, "Frames"), std::to_string(c.frames)) << report;
    EXPECT_EQ(SndfileInfo(report, "data"), std::to_string(frames.size())) << report;

    SWaveFormat readFormat;
    Bytes samples;
    ASSERT_TRUE(ReadWaveFile(path, readFormat, samples));
    EXPECT_EQ(samples, frames);
    EXPECT_EQ(EntriesIn(folder_.Path()), 1u) << "no temporary file left";
  }
}

TEST_F(WaveFileWriterTest, AnOddLengthGetsAPadByteThatTheRiffSizeCounts) {
  SWaveFormat format;
  MakePcmFormat(false, 8000, 8, format);
  const std::string path = folder_ / "odd.wav";
  CWaveFileWriter writer;
  ASSERT_TRUE(writer.Open(path, format));
  ASSERT_TRUE(writer.Write(Samples(3).data(), 3));
  ASSERT_TRUE(writer.Close());
  const Bytes file = ReadFile(path);
  ASSERT_EQ(file.size(), 56u + 4u);
  EXPECT_EQ(Le32At(file, 52), 3u) << "the data chunk's size leaves the pad out";
  EXPECT_EQ(file.back(), 0);
  EXPECT_EQ(Le32At(file, 4), file.size() - 8) << "the RIFF size counts the pad";
  EXPECT_EQ(Soxi("-s", path), "3");
}

TEST_F(WaveFileWriterTest, WriteStereoPutsTheFirstStreamLeft) {
  SWaveFormat format;
  MakePcmFormat(true, 8000, 16, format);
  const std::string path = folder_ / "stereo.wav";
  CWaveFileWriter writer;
  ASSERT_TRUE(writer.Open(path, format));
  const Bytes left = {0x10, 0x11, 0x12, 0x13}, right = {0x20, 0x21, 0x22, 0x23};
  ASSERT_TRUE(writer.WriteStereo(left.data(), right.data(), 4));
  ASSERT_TRUE(writer.Close());
  const Bytes file = ReadFile(path);
  EXPECT_EQ(Bytes(file.begin() + 56, file.end()), (Bytes{0x10, 0x11, 0x20, 0x21, 0x12, 0x13, 0x22, 0x23}));
  // sox's own view: the left channel alone is the first stream.
  EXPECT_EQ(RunProgram({"sox", path, "-t", "raw", "-", "remix", "1"}), std::string("\x10\x11\x12\x13"));
}

// A format that is not PCM is written whole: the descriptor and its extra
// bytes.
TEST_F(WaveFileWriterTest, ANonPcmFormatIsWrittenWithItsExtraBytes) {
  SWaveFormat format;
  format.formatTag = 6;  // A-law
  format.channels = 1;
  format.samplesPerSec = 8000;
  format.avgBytesPerSec = 8000;
  format.blockAlign = 1;
  format.bitsPerSample = 8;
  format.extraSize = 2;
  format.extra = {0xAB, 0xCD};
  const std::string path = folder_ / "alaw.wav";
  CWaveFileWriter writer;
  ASSERT_TRUE(writer.Open(path, format));
  ASSERT_TRUE(writer.Write(Samples(800).data(), 800));
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(Soxi("-e", path), "A-law");
  EXPECT_EQ(Soxi("-s", path), "800");
  SWaveFormat read;
  Bytes samples;
  ASSERT_TRUE(ReadWaveFile(path, read, samples));
  EXPECT_EQ(read.formatTag, 6);
  EXPECT_EQ(read.extra, (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(samples.size(), 800u);

  format.extra.clear();  // announced but missing
  EXPECT_FALSE(writer.Open(folder_ / "broken.wav", format));
  EXPECT_EQ(writer.GetErrorText(), "Error in var size");
}

// Until Close the target is untouched; the recording appears whole.
TEST_F(WaveFileWriterTest, TheTargetIsReplacedOnlyWhenTheRecordingIsComplete) {
  const std::string path = folder_ / "speaker.wav";
  ASSERT_TRUE(Platform::WriteFileAtomically(path, "the last recording"));
  SWaveFormat format;
  MakePcmFormat(false, 16000, 16, format);
  {
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(path, format));
    ASSERT_TRUE(writer.Write(Samples(20000).data(), 20000));
    const std::string last = "the last recording";
    EXPECT_EQ(ReadFile(path), Bytes(last.begin(), last.end()));
    EXPECT_FALSE(writer.Open(path, format)) << "an open writer refuses another file";
  }  // the destructor closes
  EXPECT_EQ(Soxi("-s", path), "10000");
  EXPECT_EQ(EntriesIn(folder_.Path()), 1u);

  CWaveFileWriter never;
  EXPECT_TRUE(never.Close());
  EXPECT_FALSE(never.Write("x", 1));
}

TEST_F(WaveFileWriterTest, AFileThatCannotBeCreatedIsExplained) {
  ASSERT_TRUE(Platform::WriteFileAtomically(folder_ / "plain", "x"));
  struct Case {
    const char* name;
    std::string path;
    const char* text;
  } cases[] = {
      {"missing folder", folder_ / "no/such/folder/rec.wav", "The folder path is incorrect"},
      {"a file on the way", folder_ / "plain/rec.wav", "The folder path is incorrect"},
      {"name too long", folder_ / std::string(300, 'n'), "Can not open the file for writing"},
  };
  SWaveFormat format;
  MakePcmFormat(false, 8000, 16, format);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CWaveFileWriter writer;
    EXPECT_FALSE(writer.Open(c.path, format));
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_EQ(writer.GetErrorText(), c.text);
    EXPECT_FALSE(writer.Open(c.path, format));
    EXPECT_EQ(writer.GetErrorText(), std::string(c.text) + " " + c.text) << "failures add up, nothing is cleared";
  }
}

// Records into a file-size limit that plays the full disk; answers 0 when
// the writer behaved, else the number of the check that failed.
int RecordOntoAFullDisk(const std::string& path, const std::string& folder) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{100'000, 100'000};
  setrlimit(RLIMIT_FSIZE, &limit);
  SWaveFormat format;
  MakePcmFormat(false, 16000, 16, format);
  CWaveFileWriter writer;
  if (!writer.Open(path, format)) return 1;
  const Bytes second = Samples(32000);
  bool failed = false;
  for (int i = 0; i < 10 && !failed; ++i) failed = !writer.Write(second.data(), second.size());
  if (!failed || writer.IsOpen()) return 2;
  if (writer.GetErrorText() != "Cannot write the samples (ERROR_DISK_FULL)") return 3;
  if (Platform::FileExists(path) || EntriesIn(folder) != 0) return 4;
  if (!writer.Close()) return 5;  // nothing left to close
  return 0;
}

// The disk fills up in the middle of a recording (in a child process with
// a file-size limit): the writer says so, and neither a half-written
// recording nor its temporary file stays behind.
TEST_F(WaveFileWriterTest, AFailedWriteLeavesNoHalfWrittenFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int result = RecordOntoAFullDisk(folder_ / "full.wav", folder_.Path());
        // The child's fixture made a folder of its own; _Exit skips the
        // destructor that would remove it.
        std::filesystem::remove_all(folder_.Path());
        std::_Exit(result);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace Zorv::Audio
