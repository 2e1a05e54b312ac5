/*
 * Runs the disk writer with its real threads and checks what reaches the disk, or memory in the
 * overload case. The fixture owns a temporary folder, the storage that lends line buffers, and the
 * writer under test. A test hands lines over through the fixture's Write and usually calls Exit,
 * which returns only when the queued lines are written, so the files can then be read without
 * waiting. The rotation test first polls, because it needs a result while the thread still runs.
 * The overload test puts in a file system that holds back writing, which makes the queue length
 * predictable.
 */
#include "framework/output/LocalDiskStorage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "framework/trace/StorageTestSupport.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"

namespace Zorv::Ng::Storage {
namespace {

class LocalDiskStorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.empty());
    writer_.Init();
  }
  // Checks that each buffer lent has come back, whether its line was written or dropped. Exit has
  // to come first, because queued lines hold their buffers until a writer has taken them. Tests
  // that called Exit themselves call it a second time here.
  void TearDown() override {
    writer_.Exit();
    EXPECT_EQ(storage_.Lent(), storage_.Returned());
  }

  // The length handed over counts the terminating zero, so "text" goes in as 5. The writer takes
  // over the buffer, so nothing is given back here.
  void Write(const std::string& directory, const std::string& file, const std::string& prefix, const std::string& text,
             const std::string& endOfLine = "", uint32_t maxFileSize = CLocalDiskStorage::kDefaultMaxFileSize) {
    CLineBuffer* buffer = storage_.AllocateBuffer(static_cast<uint32_t>(std::max<size_t>(1024, text.size() + 1)));
    std::memcpy(buffer->Data(), text.c_str(), text.size() + 1);
    writer_.Write(directory, IStorageInterface::Trace, file, IStorageInterface::DataType2, prefix, buffer,
                  static_cast<uint32_t>(text.size() + 1), endOfLine, maxFileSize);
  }
  std::string Read(const std::string& path) {
    std::string contents;
    EXPECT_TRUE(Platform::ReadWholeFile(path, contents)) << path;
    return contents;
  }

  // Members are destroyed in reverse order: the writer goes before the storage that takes its
  // buffers back.
  Platform::CTestTempFolder temp_;
  const std::string folder_ = temp_.Path();
  CRecordingStorage storage_;
  CLocalDiskStorage writer_{&storage_};
};

// With an end-of-line text, prefix and text are padded to 100 columns and one space follows. A
// prefix of 40 and a text of 10 get 50 spaces, the separating space is column 101 and "E" column
// 102. A prefix of 100, or 40 + 70 = 110 characters, leaves nothing to pad.
TEST_F(LocalDiskStorageTest, AppendsLinesInTheirFormats) {
  const std::string prefix40(40, 'p');
  const std::string prefix100(100, 'q');
  struct Case {
    const char* name;
    std::string prefix;
    std::string text;
    std::string endOfLine;
    std::string written;
  } cases[] = {
      {"plain line", "P ", "text", "", "P text\n"},
      {"cut at every line feed", "P ", "a\nb", "", "P a\nP b\n"},
      {"a final line feed after others gives a bare prefix", "P ", "a\nb\n", "", "P a\nP b\nP \n"},
      {"a lone final line feed leaves an empty line", "P ", "a\n", "", "P a\n\n"},
      {"end of line in column 102", prefix40, "0123456789", "E", prefix40 + "0123456789" + std::string(50, ' ') + " E\n"},
      {"end of line after a long prefix", prefix100, "t", "E", prefix100 + "t E\n"},
      {"text longer than its field", prefix40, std::string(70, 'x'), "E", prefix40 + std::string(70, 'x') + " E\n"},
  };
  std::string expected;
  // All cases go to one file from one thread, so the expected contents are simply the cases joined
  // in order.
  for (const Case& c : cases) {
    Write(folder_, "app[0].trc", c.prefix, c.text, c.endOfLine);
    expected += c.written;
  }
  writer_.Exit();  // writes what is queued
  const std::string written = Read(folder_ + "/app[0].trc");
  EXPECT_EQ(written, expected);
  // The comparison above covers the whole file; this loop only names the format that went wrong.
  for (const Case& c : cases) EXPECT_NE(written.find(c.written), std::string::npos) << c.name;
}

TEST_F(LocalDiskStorageTest, CreatesMissingFoldersAndDropsLinesAfterExit) {
  const std::string directory = folder_ + "/one/two";
  Write(directory, "app[0].log", "", "first");
  writer_.Exit();
  EXPECT_EQ(Read(directory + "/app[0].log"), "first\n");

  // Taken after Exit, when the first line's buffer is already back, so the difference below
  // belongs to the dropped line alone.
  const int returned = storage_.Returned();
  Write(directory, "app[0].log", "", "after exit");
  EXPECT_EQ(storage_.Returned(), returned + 1);  // dropped, its buffer back at once
  EXPECT_EQ(writer_.GetQueueLength(directory, "app[0].log"), 0u);
  EXPECT_EQ(Read(directory + "/app[0].log"), "first\n");

  writer_.Init();  // a new writer thread for the same file
  Write(directory, "app[0].log", "", "second");
  writer_.Exit();
  EXPECT_EQ(Read(directory + "/app[0].log"), "first\nsecond\n");
}

// Each line is longer than the limit of 10 bytes (20 and 18 with the line feed), so each one leads
// to a rotation. The number in the new name comes from a counter of the writer thread. That thread
// must therefore live through both lines, and the test may not call Exit between them.
TEST_F(LocalDiskStorageTest, ActiveFilesAreRotatedPastTheirSize) {
  const std::string active = folder_ + "/app.trc.act";
  Write(folder_, "app.trc.act", "", "more than ten bytes", "", 10);
  // The writer rotates after its batch; wait for the first rotation.
  std::string first;
  ASSERT_TRUE(Platform::Eventually(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
          const std::string name = entry.path().filename().string();
          // The suffix is 6 characters long; the size check keeps the offset from wrapping below
          // zero for shorter names. The active file ends in ".act" and never matches.
          if (name.size() > 6 && name.compare(name.size() - 6, 6, "_0.trc") == 0) first = name;
        }
        return !first.empty();
      },
      std::chrono::seconds(30)));  // a busy machine may hold the writer back
  // "app_" + 14 digits of local time + "_0.trc"
  ASSERT_EQ(first.size(), 4 + 14 + 6) << first;
  EXPECT_EQ(first.substr(0, 4), "app_");
  // The digits fill positions 4 to 17, so the first other character is the underscore at 18.
  EXPECT_EQ(first.find_first_not_of("0123456789", 4), 18u) << first;
  EXPECT_FALSE(Platform::FileExists(active));

  Write(folder_, "app.trc.act", "", "another long line", "", 10);
  writer_.Exit();
  int second = 0;
  // The second rotation is over once Exit has returned, so one pass through the folder is enough.
  // The rotated file must hold the second line alone, as the first left with the earlier rename.
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 6 && name.compare(name.size() - 6, 6, "_1.trc") == 0) {
      ++second;
      EXPECT_EQ(Read(entry.path().string()), "another long line\n");
    }
  }
  EXPECT_EQ(second, 1);
}

// A file system whose writes wait until the test lets them through, and that
// keeps what was written in memory.
class CBlockedFileSystem final : public ILocalDiskFileSystem {
 public:
  class CFile final : public IFile {
   public:
    explicit CFile(CBlockedFileSystem& owner) : owner_(owner) {}
    // Reports that a write has begun, then waits for Release. The wait gives up the mutex, so the
    // test can still call the other methods. open_ stays true afterwards, and later writes pass
    // straight through.
    bool Write(const char* data, size_t size) override {
      std::unique_lock lock(owner_.mutex_);
      owner_.writing_ = true;
      owner_.changed_.notify_all();
      owner_.changed_.wait(lock, [&] { return owner_.open_; });
      owner_.contents_.append(data, size);
      return true;
    }

   private:
    CBlockedFileSystem& owner_;
  };

  std::unique_ptr<IFile> OpenForAppend(const std::string&) override { return std::make_unique<CFile>(*this); }
  void CreateFolder(const std::string&) override {}
  int64_t FileSize(const std::string&) override { return -1; }
  bool RenameFile(const std::string&, const std::string&) override { return false; }

  // writing_ is never reset, so this also returns at once when the write began before the call.
  void WaitUntilWriting() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return writing_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::string Contents() {
    std::lock_guard lock(mutex_);
    return contents_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool writing_ = false;
  bool open_ = false;
  std::string contents_;
};

class CStatusRecorder final : public ILocalDiskStatus {
 public:
  void SendLocalDiskStatus(uint32_t type, const std::string& fileName, const std::string&,
                           std::optional<uint32_t> queued) override {
    // A missing count is recorded as 0, so an Ok status for a file reads "1 app[0].trc 0".
    statuses.push_back(Platform::Format("%u %s %u", type, fileName.c_str(), queued.value_or(0)));
  }
  std::vector<std::string> statuses;  // under the framework lock
};

TEST_F(LocalDiskStorageTest, FlowControlMarksOnceThenDropsUntilTheQueueShrinks) {
  CBlockedFileSystem fileSystem;
  CStatusRecorder status;
  writer_.SetFileSystem(&fileSystem);
  writer_.SetStatusSink(&status);
  const std::string file = "app[0].trc";
  const std::string prefix = "P ";

  Write(folder_, file, prefix, "line 0");
  fileSystem.WaitUntilWriting();  // the writer holds its first batch, the queue is empty
  for (uint32_t i = 1; i <= CLocalDiskStorage::kFlowControlLimit; ++i) Write(folder_, file, prefix, "line " + std::to_string(i));
  EXPECT_EQ(writer_.GetQueueLength(folder_, file), CLocalDiskStorage::kFlowControlLimit);
  EXPECT_FALSE(writer_.GetFlowControlTime(folder_, file).has_value());

  // A short line (the trace's separator) still becomes the whole marker.
  Write(folder_, file, prefix, " ");
  Write(folder_, file, prefix, "lost 1");
  Write(folder_, file, prefix, "lost 2");
  // The marker replaced the separator line and is the one extra entry, 100000 + 1; the two lost
  // lines add nothing.
  EXPECT_EQ(writer_.GetQueueLength(folder_, file), CLocalDiskStorage::kFlowControlLimit + 1);
  EXPECT_TRUE(writer_.GetFlowControlTime(folder_, file).has_value());

  fileSystem.Release();
  // The count flow control decides on: once below the resume mark, the next
  // line goes through.
  ASSERT_TRUE(Platform::Eventually(
      [&] { return writer_.GetQueueLength(folder_, file) < CLocalDiskStorage::kFlowControlResume; },
      std::chrono::seconds(60)));
  Write(folder_, file, prefix, "back to normal");
  writer_.Exit();

  const std::string written = fileSystem.Contents();
  size_t markers = 0;
  for (size_t at = written.find("####"); at != std::string::npos; at = written.find("####", at + 1)) ++markers;
  EXPECT_EQ(markers, 2u);  // "#### FLOWCONTROL LIMIT ####": one line
  // The marker text brings its own line feed, so an empty line follows it, as for any text with a
  // lone final line feed.
  const size_t marker = written.find("P #### FLOWCONTROL LIMIT ####\n\n");
  ASSERT_NE(marker, std::string::npos);
  EXPECT_NE(written.find("P line 100000\nP #### FLOWCONTROL"), std::string::npos);
  EXPECT_EQ(written.find("lost"), std::string::npos);
  const size_t back = written.find("P back to normal\n");
  ASSERT_NE(back, std::string::npos);
  EXPECT_GT(back, marker);
  // Every line before the marker, in order.
  size_t at = 0;
  // Checks every 997th line, 101 of them from 0 to 99700. Each search starts where the last one
  // matched, so a line out of order is not found.
  for (uint32_t i = 0; i <= CLocalDiskStorage::kFlowControlLimit; i += 997) {
    at = written.find("P line " + std::to_string(i) + "\n", at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  // The status: Ok for the new file, Error once past 75000 queued, Ok again below 65000.
  ASSERT_EQ(status.statuses.size(), 3u);
  EXPECT_EQ(status.statuses[0], "1 app[0].trc 0");
  EXPECT_EQ(status.statuses[1], "2 app[0].trc 75000");
  EXPECT_EQ(status.statuses[2], "1 app[0].trc 0");
  writer_.SetFileSystem(nullptr);
}

}  // namespace
}  // namespace Zorv::Ng::Storage
