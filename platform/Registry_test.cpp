#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/TestSupport.h"
#include "platform/Text.h"

namespace Zorv::Platform {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    SetRegistryFolder(folder_);
  }
  void TearDown() override {
    SetRegistryFolder("");
  }
  // Drops what this process has read, as a fresh process would start.
  void ForgetCache() { SetRegistryFolder(folder_); }

  static HRegKey Create(HRegKey root, const char* path) {
    HRegKey key = 0;
    EXPECT_EQ(RegistryCreateKey(root, path, kKeyAllAccess, key), kErrorSuccess) << path;
    return key;
  }

  CTestTempFolder temp_;
  const std::string folder_ = temp_ / "Company";
};

TEST_F(RegistryTest, WritesAndReadsBackAValue) {
  HRegKey key = Create(kRegCurrentUser, "Software\\Plovik\\Plovik");
  const std::string text("+4712345678", 12);  // with its terminating zero, as strings are written
  EXPECT_EQ(RegistrySetValue(key, "TempNumber", kRegSz, text.data(), text.size()), kErrorSuccess);
  EXPECT_EQ(RegistryCloseKey(key), kErrorSuccess);

  ForgetCache();
  ASSERT_EQ(RegistryOpenKey(kRegCurrentUser, "Software\\Plovik\\Plovik", kKeyRead, key), kErrorSuccess);
  uint32_t type = 0;
  std::string data;
  EXPECT_EQ(RegistryQueryValue(key, "TempNumber", &type, &data), kErrorSuccess);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(data, text);
  RegistryCloseKey(key);

  struct stat st {};
  ASSERT_EQ(::stat(RegistryRootFile(kRegCurrentUser).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RegistryTest, RoundTripsEveryValueType) {
  std::string allBytes;
  for (int i = 0; i < 256; ++i) allBytes += static_cast<char>(i);
  struct Case {
    const char* name;
    uint32_t type;
    std::string data;
  } cases[] = {
      {"string", kRegSz, std::string("h\xC3\xA9llo \"w\" [x] 100% a\\b\n", 24)},
      {"expandable", kRegExpandSz, std::string("%HOME%\\bin", 11)},
      {"multi", kRegMultiSz, std::string("one\0two\0\0", 9)},
      {"binary", kRegBinary, allBytes},
      {"empty binary", kRegBinary, ""},
      {"dword", kRegDword, std::string("\x2a\x00\x00\x80", 4)},
      {"big-endian dword", kRegDwordBigEndian, std::string("\x00\x00\x01\x02", 4)},
      {"qword", kRegQword, std::string("\x01\x02\x03\x04\x05\x06\x07\xF8", 8)},
      {"short dword", kRegDword, std::string("\x01\x02", 2)},
      {"none", kRegNone, "x"},
      {"link", kRegLink, "L"},
      {"unknown type", 4242, "??"},
      {"", kRegSz, std::string("default", 8)},
      {"name with \\ % \" ] \t and \xC3\xBC", kRegSz, "v"},
  };
  HRegKey key = Create(kRegLocalMachine, "Software\\Types");
  for (const Case& c : cases) {
    EXPECT_EQ(RegistrySetValue(key, c.name, c.type, c.data.data(), c.data.size()), kErrorSuccess) << c.name;
  }
  RegistryCloseKey(key);

  ForgetCache();
  ASSERT_EQ(RegistryOpenKey(kRegLocalMachine, "Software\\Types", kKeyRead, key), kErrorSuccess);
  for (const Case& c : cases) {
    uint32_t type = 0;
    std::string data;
    EXPECT_EQ(RegistryQueryValue(key, c.name, &type, &data), kErrorSuccess) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(data, c.data) << c.name;
  }
  // Values enumerate in the order they were created.
  std::string name;
  EXPECT_EQ(RegistryEnumValue(key, 0, name, nullptr, nullptr), kErrorSuccess);
  EXPECT_EQ(name, "string");
  EXPECT_EQ(RegistryEnumValue(key, std::size(cases), name, nullptr, nullptr), kErrorNoMoreItems);
  RegistryCloseKey(key);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepIt) {
  HRegKey key = Create(kRegCurrentUser, "Software\\MyApp\\Window");
  const uint32_t one = 1;
  RegistrySetValue(key, "ShowToolbar", kRegDword, &one, 4);
  RegistryCloseKey(key);

  ASSERT_EQ(RegistryOpenKey(kRegCurrentUser, "SOFTWARE\\myapp", kKeyRead, key), kErrorSuccess);
  std::string name;
  EXPECT_EQ(RegistryEnumKey(key, 0, name), kErrorSuccess);
  EXPECT_EQ(name, "Window");
  EXPECT_EQ(RegistryEnumKey(key, 1, name), kErrorNoMoreItems);
  RegistryCloseKey(key);

  ASSERT_EQ(RegistryOpenKey(kRegCurrentUser, "software\\MYAPP\\window", kKeyAllAccess, key), kErrorSuccess);
  std::string data;
  EXPECT_EQ(RegistryQueryValue(key, "SHOWTOOLBAR", nullptr, &data), kErrorSuccess);
  const uint32_t two = 2;
  EXPECT_EQ(RegistrySetValue(key, "showtoolbar", kRegDword, &two, 4), kErrorSuccess);
  EXPECT_EQ(RegistryEnumValue(key, 0, name, nullptr, &data), kErrorSuccess);
  EXPECT_EQ(name, "ShowToolbar");  // the first spelling stays
  EXPECT_EQ(data, std::string("\x02\0\0\0", 4));
  RegistryCloseKey(key);
}

TEST_F(RegistryTest, LeadingAndTrailingBackslashesAreIgnored) {
  HRegKey created = Create(kRegCurrentUser, "\\\\\\Software\\Handlers\\");
  const std::string text("x", 2);
  RegistrySetValue(created, "v", kRegSz, text.data(), text.size());
  RegistryCloseKey(created);
  for (const char* path : {"Software\\Handlers", "\\Software\\Handlers", "Software\\Handlers\\",
                           "\\\\\\Software\\Handlers\\\\"}) {
    HRegKey key = 0;
    ASSERT_EQ(RegistryOpenKey(kRegCurrentUser, path, kKeyRead, key), kErrorSuccess) << path;
    EXPECT_EQ(RegistryQueryValue(key, "v", nullptr, nullptr), kErrorSuccess) << path;
    RegistryCloseKey(key);
  }
}

TEST_F(RegistryTest, ErrorsOfMissingKeysRightsAndHandles) {
  HRegKey key = 0;
  EXPECT_EQ(RegistryOpenKey(kRegCurrentUser, "Software\\Missing", kKeyRead, key), kErrorFileNotFound);

  HRegKey readOnly = 0;
  Create(kRegCurrentUser, "Software\\Ro");
  ASSERT_EQ(RegistryOpenKey(kRegCurrentUser, "Software\\Ro", kKeyQueryValue, readOnly), kErrorSuccess);
  const uint32_t one = 1;
  EXPECT_EQ(RegistrySetValue(readOnly, "v", kRegDword, &one, 4), kErrorAccessDenied);
  EXPECT_EQ(RegistryCreateKey(readOnly, "Sub", kKeyAllAccess, key), kErrorAccessDenied);
  std::string name;
  EXPECT_EQ(RegistryEnumKey(readOnly, 0, name), kErrorAccessDenied);
  EXPECT_EQ(RegistryQueryValue(readOnly, "v", nullptr, nullptr), kErrorFileNotFound);
  RegistryCloseKey(readOnly);

  EXPECT_EQ(RegistryQueryValue(readOnly, "v", nullptr, nullptr), kErrorInvalidHandle);
  EXPECT_EQ(RegistryCloseKey(readOnly), kErrorInvalidHandle);
  EXPECT_EQ(RegistryDeleteKey(kRegCurrentUser, ""), kErrorAccessDenied);
}

TEST_F(RegistryTest, DeletesOnlyKeysWithoutSubkeys) {
  HRegKey inner = Create(kRegCurrentUser, "Software\\Tree\\Inner");
  EXPECT_EQ(RegistryDeleteKey(kRegCurrentUser, "Software\\Tree"), kErrorAccessDenied);
  EXPECT_EQ(RegistryDeleteKey(kRegCurrentUser, "Software\\Tree\\Inner"), kErrorSuccess);
  EXPECT_EQ(RegistryQueryValue(inner, "v", nullptr, nullptr), kErrorKeyDeleted);
  EXPECT_EQ(RegistryDeleteKey(kRegCurrentUser, "Software\\Tree\\Inner"), kErrorFileNotFound);
  EXPECT_EQ(RegistryDeleteKey(kRegCurrentUser, "Software\\Tree"), kErrorSuccess);
  RegistryCloseKey(inner);
  HRegKey key = 0;
  EXPECT_EQ(RegistryOpenKey(kRegCurrentUser, "Software\\Tree", kKeyRead, key), kErrorFileNotFound);
}

// Runs `body` in a child process and answers its exit status.
template <typename Body>
int InChildProcess(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(RegistryTest, ASecondProcessSeesWhatTheFirstWrote) {
  HRegKey key = Create(kRegCurrentUser, "Software\\Handover");
  const std::string first("first", 6);
  RegistrySetValue(key, "TempNumber", kRegSz, first.data(), first.size());

  // The child reads our value and answers with its own. It drops what it
  // inherited, so that it reads the file as a fresh process would.
  const int status = InChildProcess([&] {
    ForgetCache();
    std::string data;
    if (RegistryQueryValue(key, "TempNumber", nullptr, &data) != kErrorSuccess || data != first) return 1;
    const std::string second("second", 7);
    return RegistrySetValue(key, "TempNumber", kRegSz, second.data(), second.size()) == kErrorSuccess ? 0 : 2;
  });
  ASSERT_EQ(status, 0);

  // This process has the old file read; it must notice the new one.
  std::string data;
  EXPECT_EQ(RegistryQueryValue(key, "TempNumber", nullptr, &data), kErrorSuccess);
  EXPECT_EQ(data, std::string("second", 7));
  RegistryCloseKey(key);
}

// A batch keeps this process's changes in memory: this process reads them
// at once; the file gets them when the last batch ends, and another
// process's change waits for that end instead of being lost. A child
// process does not inherit the batch.
TEST_F(RegistryTest, ABatchWritesItsChangesOnceWhenTheLastEnds) {
  HRegKey key = Create(kRegCurrentUser, "Software\\Batch");
  const std::string file = RegistryRootFile(kRegCurrentUser);
  const auto fileText = [&] {
    std::string text;
    ReadWholeFile(file, text);
    return text;
  };
  const std::string before = fileText();
  const std::string mine("mine", 5), theirs("theirs", 7);
  std::optional<CRegistryBatch> outer(std::in_place);
  {
    CRegistryBatch inner;
    EXPECT_EQ(RegistrySetValue(key, "Mine", kRegSz, mine.data(), mine.size()), kErrorSuccess);
  }
  std::string data;
  EXPECT_EQ(RegistryQueryValue(key, "Mine", nullptr, &data), kErrorSuccess);
  EXPECT_EQ(data, mine);
  EXPECT_EQ(fileText(), before);

  // The root's lock is held: a writer in another process waits.
  const int lockFd = ::open((folder_ + "/CurrentUser.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lockFd, 0);
  EXPECT_NE(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::_exit(RegistrySetValue(key, "Theirs", kRegSz, theirs.data(), theirs.size()) == kErrorSuccess ? 0 : 1);
  }
  outer.reset();
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
  ::close(lockFd);

  ForgetCache();
  EXPECT_EQ(RegistryQueryValue(key, "Mine", nullptr, &data), kErrorSuccess);
  EXPECT_EQ(data, mine);
  EXPECT_EQ(RegistryQueryValue(key, "Theirs", nullptr, &data), kErrorSuccess);
  EXPECT_EQ(data, theirs);
  RegistryCloseKey(key);
}

TEST_F(RegistryTest, AProcessKilledWhileWritingLeavesAWholeFile) {
  const std::string rootFile = RegistryRootFile(kRegCurrentUser);
  for (int round = 0; round < 8; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      HRegKey key = 0;
      if (RegistryCreateKey(kRegCurrentUser, "Software\\Big", kKeyAllAccess, key) != kErrorSuccess) ::_exit(1);
      for (int i = 0;; ++i) {
        std::string payload;
        const std::string stamp = Format("%08d", i);
        while (payload.size() < 300000) payload += stamp;
        RegistrySetValue(key, "Payload", kRegBinary, payload.data(), payload.size());
        if (i == 0 && ::write(ready[1], "x", 1) != 1) ::_exit(2);  // one whole value is on disk
      }
    }
    // Killed at a different moment of a later write each round.
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::usleep(static_cast<useconds_t>(round * 3000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    ForgetCache();
    ASSERT_TRUE(FileExists(rootFile));
    HRegKey key = 0;
    ASSERT_EQ(RegistryOpenKey(kRegCurrentUser, "Software\\Big", kKeyRead, key), kErrorSuccess) << round;
    std::string data;
    ASSERT_EQ(RegistryQueryValue(key, "Payload", nullptr, &data), kErrorSuccess) << round;
    RegistryCloseKey(key);
    ASSERT_GE(data.size(), 300000u);
    const std::string stamp = data.substr(0, 8);
    for (size_t at = 0; at < data.size(); at += 8) ASSERT_EQ(data.compare(at, 8, stamp), 0) << round;
  }
  // No file was ever set aside as unreadable.
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    EXPECT_EQ(entry.path().string().find("unreadable"), std::string::npos) << entry.path();
  }
}

std::vector<std::string> AsideFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().string().find(".unreadable-") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

// Fills the descriptor table under a low limit, and empties it again.
class CDescriptorsUsedUp {
 public:
  CDescriptorsUsedUp() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &low);
    for (int fd; (fd = ::dup(0)) >= 0;) taken_.push_back(fd);
  }
  ~CDescriptorsUsedUp() {
    for (const int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
};

// A root file that cannot be opened or read is not a broken file: the call
// fails, and neither that call nor a later write sets the file aside or
// replaces what it holds.
TEST_F(RegistryTest, ARootFileThatCannotBeReadFailsTheCallAndLosesNothing) {
  const std::string rootFile = RegistryRootFile(kRegCurrentUser);
  const std::string saved = rootFile + ".saved";
  struct Case {
    const char* name;
    bool useUpDescriptors;
    uint32_t expected;  // 0: any error
  } cases[] = {
      {"every descriptor in use", true, kErrorTooManyOpenFiles},
      {"reading fails (a folder in the file's place)", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRegKey key = Create(kRegCurrentUser, "Software\\Kept");
    RegistryDeleteValue(key, "Written");
    const std::string text("kept", 5);
    ASSERT_EQ(RegistrySetValue(key, "Setting", kRegSz, text.data(), text.size()), kErrorSuccess);

    // In a child process, which reads the file afresh as a new process would.
    const int status = InChildProcess([&] {
      ForgetCache();
      std::optional<CDescriptorsUsedUp> descriptors;
      if (c.useUpDescriptors) {
        descriptors.emplace();
      } else if (::rename(rootFile.c_str(), saved.c_str()) != 0 || ::mkdir(rootFile.c_str(), 0700) != 0) {
        return 10;
      }
      HRegKey other = 0;
      const uint32_t openError = RegistryOpenKey(kRegCurrentUser, "Software\\Kept", kKeyRead, other);
      if (openError == kErrorSuccess || (c.expected != 0 && openError != c.expected)) return 1;
      if (RegistryQueryValue(key, "Setting", nullptr, nullptr) == kErrorSuccess) return 2;
      const uint32_t one = 1;
      if (RegistrySetValue(key, "Written", kRegDword, &one, 4) == kErrorSuccess) return 3;
      descriptors.reset();
      if (!c.useUpDescriptors && (::rmdir(rootFile.c_str()) != 0 || ::rename(saved.c_str(), rootFile.c_str()) != 0)) {
        return 11;
      }
      const uint32_t two = 2;
      return RegistrySetValue(key, "Written", kRegDword, &two, 4) == kErrorSuccess ? 0 : 4;
    });
    ASSERT_EQ(status, 0);

    ForgetCache();
    std::string data;
    EXPECT_EQ(RegistryQueryValue(key, "Setting", nullptr, &data), kErrorSuccess);
    EXPECT_EQ(data, text);
    EXPECT_EQ(RegistryQueryValue(key, "Written", nullptr, &data), kErrorSuccess);
    EXPECT_EQ(data, std::string("\x02\0\0\0", 4));
    EXPECT_EQ(AsideFiles(folder_), std::vector<std::string>{});
    RegistryCloseKey(key);
  }
}

TEST_F(RegistryTest, AnUnreadableFileIsSetAsideNotOverwritten) {
  ASSERT_TRUE(CreateFolders(folder_));
  const std::string rootFile = RegistryRootFile(kRegCurrentUser);
  // Two broken files in a row (within the same second, as a rule): the
  // second is set aside beside the first, not over it.
  const std::vector<std::string> broken = {"ZorvRegistry 99\nsomething newer\n", "half a file"};
  for (const std::string& contents : broken) {
    ASSERT_TRUE(WriteFileAtomically(rootFile, contents));
    ForgetCache();
    HRegKey key = 0;
    EXPECT_EQ(RegistryOpenKey(kRegCurrentUser, "Software", kKeyRead, key), kErrorFileNotFound);
    key = Create(kRegCurrentUser, "Software");
    RegistryCloseKey(key);
  }

  std::vector<std::string> kept;
  for (const std::string& aside : AsideFiles(folder_)) {
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(aside, contents));
    kept.push_back(contents);
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{broken[0], broken[1]}));
  ForgetCache();
  HRegKey key = 0;
  EXPECT_EQ(RegistryOpenKey(kRegCurrentUser, "Software", kKeyRead, key), kErrorSuccess);
  RegistryCloseKey(key);
}

}  // namespace
}  // namespace Zorv::Platform
