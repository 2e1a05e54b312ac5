/*
 * Checks the writer against real files in a temporary folder. One test records over an existing
 * file, reads the target before and after closing, and compares header fields and samples byte for
 * byte; the other makes opening fail and looks at the state left behind.
 */
#include "voice/WaveFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Voice {
namespace {

TEST(WaveFileWriterTest, WritesAWholeStereoFileOnlyWhenClosed) {
  Platform::CTestTempFolder folder;
  const std::string path = folder.Path() + "/rec.wav";
  ASSERT_TRUE(Platform::WriteFileAtomically(path, "an earlier recording"));
  Platform::TWaveFormat format;
  CWaveFileWriter::MakeWaveFormat(true, 16000, 16, &format);
  EXPECT_EQ(format.blockAlign, 4);
  EXPECT_EQ(format.avgBytesPerSec, 64000u);
  CWaveFileWriter writer;
  ASSERT_TRUE(writer.Open(format, path));
  // 700 sample pairs: more than one piece of the interleaving.
  std::vector<int16_t> left(700), right(700);
  // The channels get different ranges, left -350 to 349 and right -32768 to -32069, so swapped
  // channels or a lost sign would show.
  for (int i = 0; i < 700; ++i) {
    left[i] = static_cast<int16_t>(i - 350);
    right[i] = static_cast<int16_t>(-32768 + i);
  }
  ASSERT_TRUE(writer.WriteStereo(left.data(), right.data(), 700 * 2));
  std::string bytes;
  ASSERT_TRUE(Platform::ReadWholeFile(path, bytes));
  EXPECT_EQ(bytes, "an earlier recording") << "the old file stays until Close";
  writer.Close();
  ASSERT_TRUE(Platform::ReadWholeFile(path, bytes));
  ASSERT_EQ(bytes.size(), 44u + 2800u);
  // Assembles four bytes from the highest down, giving a little-endian value on any host. Two
  // adjacent 16-bit fields can be read at once, the first in the low half.
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 36u + 2800u);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  EXPECT_EQ(u32(20), 1u | 2u << 16);  // PCM, two channels
  EXPECT_EQ(u32(24), 16000u);
  EXPECT_EQ(u32(28), 64000u);
  // Block align 4 in the low half, 16 bits per sample in the high half.
  EXPECT_EQ(u32(32), 4u | 16u << 16);
  EXPECT_EQ(bytes.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 2800u);
  for (int i = 0; i < 700; ++i) {
    ASSERT_EQ(static_cast<int16_t>(u32(44 + 4 * i) & 0xFFFF), left[i]);
    ASSERT_EQ(static_cast<int16_t>(u32(44 + 4 * i) >> 16), right[i]);
  }
}

TEST(WaveFileWriterTest, AFileThatCannotBeMadeGivesTheReason) {
  Platform::CTestTempFolder folder;
  Platform::TWaveFormat format;
  CWaveFileWriter::MakeWaveFormat(true, 8000, 16, &format);
  CWaveFileWriter writer;
  // The subfolder is never created, so the temporary file has nowhere to go.
  EXPECT_FALSE(writer.Open(format, folder.Path() + "/missing/rec.wav"));
  EXPECT_EQ(writer.Reason(), "Can not open the file for writing");
  EXPECT_FALSE(writer.IsOpen());
  int16_t sample = 0;
  // Without an open file the call returns before it reads the samples.
  EXPECT_FALSE(writer.WriteStereo(&sample, &sample, 2));
}

}  // namespace
}  // namespace Zorv::Voice
