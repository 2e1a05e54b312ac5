/*
 * Runs the file, folder, path and last-error functions against the real system. Tests that touch
 * the disk use the FileTest fixture and build their paths from its temporary folder; the path and
 * name functions are plain tables of input and expected output. Failure checks read the thread's
 * last error straight after the call, so the reset before a call and the read after it belong
 * together. Small helpers read contents, folder listings and permission bits back, so that a test
 * can judge what is really on the disk.
 */
#include "platform/File.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/LastError.h"
#include "platform/TestSupport.h"

namespace Zorv::Platform {
namespace {

// Drops the result of the read, so a failure shows up as a mismatch with the contents the caller
// expects.
std::string ReadOrEmpty(const std::string& path) {
  std::string contents;
  ReadWholeFile(path, contents);
  return contents;
}

// Names come in the order readdir gives, unsorted, so compare against a list of one name or sort
// first. A folder that cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// The mask strips the file type bits. The result of stat is not looked at: for a missing file the
// zeroed struct answers 0, which differs from the 0600 the tests expect.
uint32_t Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class FileTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so no test runs with an empty
  // base path.
  void SetUp() override { ASSERT_FALSE(folder_.Path().empty()); }
  CTestTempFolder folder_;
};

TEST_F(FileTest, WritesReadsAndAppends) {
  const std::string path = folder_ / "settings.txt";
  CFile file;
  // 0600 has no group or other bits, so a usual umask such as 022 cannot change what Mode reads
  // back.
  ASSERT_TRUE(file.Open(path, CFile::EMode::CreateAlways, 0600));
  EXPECT_TRUE(file.Write("first line\n"));
  EXPECT_TRUE(file.WriteAt(0, "F", 1));  // patched in place
  // Ten characters and the newline; the patch at offset 0 overwrote a byte and added none.
  EXPECT_EQ(file.Size(), 11);
  file.Close();
  EXPECT_EQ(Mode(path), 0600u);

  EXPECT_TRUE(AppendToFile(path, "second line\n"));
  EXPECT_TRUE(AppendToFile(folder_ / "new.log", "created by the append\n"));
  EXPECT_EQ(ReadOrEmpty(path), "First line\nsecond line\n");
  // 11 bytes from the first write and 12 appended.
  EXPECT_EQ(FileSize(path), 23);
  EXPECT_EQ(ReadOrEmpty(folder_ / "new.log"), "created by the append\n");

  ASSERT_TRUE(file.Open(path, CFile::EMode::Read));
  // Five bytes are read into six zeroed ones, so the last stays as the terminator EXPECT_STREQ
  // needs.
  char buffer[6] = {};
  EXPECT_EQ(file.Read(buffer, 5), 5);
  EXPECT_STREQ(buffer, "First");
  CFile moved(std::move(file));
  // The descriptor has one owner: the source must give it up, or its destructor would close the
  // file under the new owner.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(moved.IsOpen());

  // Opens over an object that still holds a descriptor. CreateAlways then cuts the 23 bytes to 0
  // without a write.
  ASSERT_TRUE(moved.Open(path, CFile::EMode::CreateAlways));
  moved.Close();
  EXPECT_EQ(FileSize(path), 0);
}

// A header patched after its body was written, and pieces read from the
// middle, without moving the file position.
TEST_F(FileTest, ReadsAndWritesAtAPosition) {
  const std::string path = folder_ / "patched";
  CFile file;
  ASSERT_TRUE(file.Open(path, CFile::EMode::CreateAlways));
  ASSERT_TRUE(file.Write("size=????;body"));
  // "size=" takes offsets 0 to 4, so the four digits land exactly on the question marks.
  ASSERT_TRUE(file.WriteAt(5, "0004", 4));
  // Shows that WriteAt left the position at 14, the end of the body. Had it moved to 9, the mark
  // would have replaced the semicolon.
  ASSERT_TRUE(file.Write("!"));
  file.Close();
  EXPECT_EQ(ReadOrEmpty(path), "size=0004;body!");

  ASSERT_TRUE(file.Open(path, CFile::EMode::Read));
  char buffer[8] = {};
  EXPECT_EQ(file.ReadAt(10, buffer, 4), 4);
  EXPECT_STREQ(buffer, "body");
  // The file holds 15 bytes, so from offset 12 just "dy!" is left. An offset past the end, as in
  // the next check, answers 0 and not -1.
  EXPECT_EQ(file.ReadAt(12, buffer, 8), 3) << "fewer bytes at the end";
  EXPECT_EQ(file.ReadAt(100, buffer, 8), 0);
  EXPECT_EQ(file.Read(buffer, 4), 4) << "the file position stayed at the start";
  EXPECT_EQ(std::string(buffer, 4), "size");
  EXPECT_FALSE(file.WriteAt(0, "x", 1)) << "opened for reading";
}

TEST_F(FileTest, ReadsFilesLargerThanItsBuffer) {
  std::string big;
  // Running numbers make the pieces differ, so a block lost, repeated or swapped between reads
  // changes the comparison; a single repeated byte would hide a swap.
  for (int i = 0; big.size() < 200'000; ++i) big += std::to_string(i) + ',';
  ASSERT_TRUE(WriteFileAtomically(folder_ / "big", big));
  std::string read;
  ASSERT_TRUE(ReadWholeFile(folder_ / "big", read));
  EXPECT_EQ(read, big);
}


// The limit is inclusive: 100,000 bytes pass with a limit of 100,000 and fail with 99,999.
// /dev/zero never ends and reports no useful size, so it is refused only if the bytes are counted
// as they are read.
TEST_F(FileTest, ReadWithALimitRefusesLargerFilesAndEndlessOnes) {
  const std::string data(100'000, 'x');
  ASSERT_TRUE(WriteFileAtomically(folder_ / "data", data));
  std::string read;
  EXPECT_TRUE(ReadWholeFile(folder_ / "data", read, data.size()));
  EXPECT_EQ(read, data);
  EXPECT_FALSE(ReadWholeFile(folder_ / "data", read, data.size() - 1));
  EXPECT_EQ(GetLastError(), kErrorFileTooLarge);
  EXPECT_TRUE(read.empty());
  EXPECT_FALSE(ReadWholeFile("/dev/zero", read, 1 << 20));
  EXPECT_EQ(GetLastError(), kErrorFileTooLarge);
  EXPECT_FALSE(ReadWholeFile(folder_ / "missing", read, 10));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}
// Failures answer false and leave the Win32 code that the traces name.
TEST_F(FileTest, FailuresLeaveTheWin32CodeAsLastError) {
  ASSERT_TRUE(AppendToFile(folder_ / "plain", "x"));
  struct Case {
    const char* name;
    // Held as a function so that the call runs inside the loop, after the last error was reset. It
    // answers false for failure, hence the ">= 0" around FileSize.
    std::function<bool()> call;
    uint32_t error;
  };
  // The system reports ENOENT for a missing file and for a missing folder on the way alike; these
  // rows require the two to be told apart.
  const Case cases[] = {
      {"open a missing file", [&] { return CFile().Open(folder_ / "missing", CFile::EMode::Read); },
       kErrorFileNotFound},
      {"a file used as a folder", [&] { return CFile().Open(folder_ / "plain/inside", CFile::EMode::Read); },
       kErrorPathNotFound},
      {"append into a missing folder", [&] { return AppendToFile(folder_ / "nowhere/x.log", "x"); },
       kErrorPathNotFound},
      {"size in a missing folder", [&] { return FileSize(folder_ / "nowhere/x.log") >= 0; }, kErrorPathNotFound},
      {"rename into a missing folder", [&] { return RenameFile(folder_ / "plain", folder_ / "nowhere/x"); },
       kErrorPathNotFound},
      {"size of a missing file", [&] { return FileSize(folder_ / "missing") >= 0; }, kErrorFileNotFound},
      {"rename a missing file", [&] { return RenameFile(folder_ / "missing", folder_ / "other"); },
       kErrorFileNotFound},
      {"delete a missing file", [&] { return DeleteFile(folder_ / "missing"); }, kErrorFileNotFound},
      {"folder where a file is", [&] { return CreateFolders(folder_ / "plain"); }, kErrorAlreadyExists},
      {"folder below a file", [&] { return CreateFolders(folder_ / "plain/sub"); }, kErrorPathNotFound},
      {"write to a closed file", [&] { return CFile().Write("x"); }, kErrorInvalidHandle},
      {"write at an offset of a closed file", [&] { return CFile().WriteAt(0, "x", 1); }, kErrorInvalidHandle},
      {"name too long", [&] { return AppendToFile(folder_ / std::string(300, 'n'), "x"); },
       kErrorFilenameExcedRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Neighbouring rows expect the same code, so without the reset a leftover from the row before
    // could pass for this one's.
    SetLastError(kErrorSuccess);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(FileTest, CreatesNestedFoldersRenamesAndDeletes) {
  const std::string deep = folder_ / "a/b/c";
  EXPECT_TRUE(CreateFolders(deep));
  EXPECT_TRUE(FolderExists(deep));
  EXPECT_TRUE(CreateFolders(deep + "/"));  // already there
  EXPECT_FALSE(FileExists(deep));

  const std::string from = deep + "/from", to = folder_ / "a/to";
  ASSERT_TRUE(AppendToFile(from, "new"));
  ASSERT_TRUE(AppendToFile(to, "old"));
  EXPECT_TRUE(RenameFile(from, to));  // replaces the target
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(ReadOrEmpty(to), "new");
  EXPECT_TRUE(DeleteFile(to));
  EXPECT_FALSE(FileExists(to));

  // Each folder it makes gets the permissions asked for.
  const std::string closed = folder_ / "closed/inner";
  ASSERT_TRUE(CreateFolders(closed, 0700));
  // Checks the parent as well as the last folder, since both were missing and had to be made.
  for (const std::string& made : {folder_ / "closed", closed}) {
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }
}

TEST_F(FileTest, WriteFileAtomicallyReplacesTheWholeFileAndLeavesNoTemporary) {
  const std::string path = folder_ / "contacts.xml";
  ASSERT_TRUE(WriteFileAtomically(path, "old contents"));
  ASSERT_TRUE(WriteFileAtomically(path, "new", 0600));
  EXPECT_EQ(ReadOrEmpty(path), "new");
  // The second write's permissions win over those of the first, because the renamed temporary
  // brings its own mode along.
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"contacts.xml"});
}

TEST_F(FileTest, TemporariesBesideOneTargetNeverShareAName) {
  const std::string target = folder_ / "update.bin";
  CFile first, second;
  std::string firstPath, secondPath;
  ASSERT_TRUE(first.CreateTemporary(target, firstPath, 0600));
  // The first temporary still exists here, so the second call has to find another name for the
  // same target.
  ASSERT_TRUE(second.CreateTemporary(target, secondPath));
  EXPECT_NE(firstPath, secondPath);
  // Same folder means same file system, which rename needs: across file systems it fails with
  // EXDEV.
  EXPECT_EQ(FolderOf(firstPath), folder_.Path());
  EXPECT_EQ(Mode(firstPath), 0600u);
  ASSERT_TRUE(first.Write("done"));
  first.Close();
  ASSERT_TRUE(RenameFile(firstPath, target));
  EXPECT_EQ(ReadOrEmpty(target), "done");

  CFile missing;
  std::string unused;
  EXPECT_FALSE(missing.CreateTemporary(folder_ / "no-folder/x", unused));
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

// A write that fails part-way (here: the file-size limit hit after some
// bytes went out) must leave the old file whole and no temporary behind.
TEST_F(FileTest, WriteFileAtomicallyFailingMidwayLeavesTheOldFile) {
  const std::string path = folder_ / "history.dat";
  ASSERT_TRUE(WriteFileAtomically(path, "old contents"));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets write
  // fail with EFBIG, which maps to kErrorDiskFull.
  const auto savedHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowers the soft limit alone; with the hard limit untouched, an unprivileged process can raise
  // it again afterwards. Of the 100,000 bytes at most 4096 fit.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  SetLastError(kErrorSuccess);
  // Result and error are kept and checked after the limit is lifted, because it covers the whole
  // process, including test output sent to a file.
  const bool written = WriteFileAtomically(path, std::string(100'000, 'n'));
  const uint32_t error = GetLastError();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, savedHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(error, kErrorDiskFull);
  EXPECT_EQ(ReadOrEmpty(path), "old contents");
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"history.dat"});
}

TEST_F(FileTest, WriteFileAtomicallyThatCannotReplaceKeepsWhatIsThere) {
  // The target is a folder: the rename fails, the folder stays as it was.
  const std::string target = folder_ / "taken";
  // The inner folder makes the target non-empty, so its survival shows that nothing was removed to
  // make room.
  ASSERT_TRUE(CreateFolders(target + "/inside"));
  SetLastError(kErrorSuccess);
  EXPECT_FALSE(WriteFileAtomically(target, "x"));
  EXPECT_NE(GetLastError(), kErrorSuccess);
  EXPECT_TRUE(FolderExists(target + "/inside"));
  EXPECT_EQ(FolderEntries(folder_.Path()), std::vector<std::string>{"taken"});

  // The folder is missing: nothing is created.
  SetLastError(kErrorSuccess);
  EXPECT_FALSE(WriteFileAtomically(folder_ / "missing/file", "x"));
  EXPECT_EQ(GetLastError(), kErrorPathNotFound);
}

TEST(File, ExecutablePathIsThisTestProgram) {
  const std::string path = ExecutablePath();
  // Tied to the name of the test binary: renaming the build target means changing this text.
  EXPECT_EQ(FileNameOf(path), "platform_tests");
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(ExecutableFolder(), FolderOf(path));
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(CurrentDirectory().empty());
}

TEST(File, PathPieces) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  };
  // The root keeps its slash as the folder, a bare name has an empty folder, and a trailing slash
  // leaves an empty name.
  const Case cases[] = {
      {"/a/b/c.log", "/a/b", "c.log"}, {"/c.log", "/", "c.log"}, {"c.log", "", "c.log"},
      {"a/b/", "a/b", ""},             {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderOf(c.path), c.folder);
    EXPECT_EQ(FileNameOf(c.path), c.name);
  }
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  // An empty folder adds no separator; "/b" would turn a relative name into an absolute one.
  EXPECT_EQ(JoinPath("", "b"), "b");
}

TEST(File, SafeFileNameKeepsOneHarmlessComponent) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  };
  // In "../../etc/passwd" just the first dot becomes '_', as do the three slashes; the later dots
  // stay, since without separators they cannot climb out of a folder.
  const Case cases[] = {
      {"plain name kept", "Anna Smith-2.txt", "Anna Smith-2.txt"},
      {"parent reference", "../../etc/passwd", "_._.._etc_passwd"},
      {"dot alone", ".", "_"},
      {"hidden file", ".bashrc", "_bashrc"},
      {"empty", "", "_"},
      {"control and reserved bytes", "a\tb:c*d\\e", "a_b_c_d_e"},
      {"UTF-8 bytes replaced one by one", "\xC3\xA9t\xC3\xA9", "__t__"},
      {"long name cut", std::string(250, 'a'), std::string(200, 'a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SafeFileName(c.input), c.expected);
  }
}

TEST(File, EncodeFileNameGivesEachNameItsOwnComponent) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected;  // empty: refused
  };
  // '%' must be escaped too, or "a/b" and "a%2Fb" would both give "a%2Fb". In the last row 67
  // slashes grow to 201 bytes, one past the limit, and the name is refused rather than cut,
  // because cutting could make two names equal.
  const Case cases[] = {
      {"plain name kept", "anna.b_c@d+e-f", "anna.b_c@d+e-f"},
      {"parent reference", "../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
      {"blank and backslash", "a\\b c", "a%5Cb%20c"},
      {"the escape itself is escaped", "a%41", "a%2541"},
      {"UTF-8 bytes", "jos\xC3\xA9", "jos%C3%A9"},
      {"a hidden name stays inside", ".hidden", ".hidden"},
      {"dot refused", ".", ""},
      {"dot dot refused", "..", ""},
      {"empty refused", "", ""},
      {"200 bytes kept", std::string(200, 'a'), std::string(200, 'a')},
      {"longer refused", std::string(67, '/'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeFileName(c.input), c.expected);
  }
  EXPECT_NE(EncodeFileName("a/b"), EncodeFileName("a_b"));
}

TEST(LastError, MapsErrnoToWin32Codes) {
  struct Case {
    int error;
    uint32_t code;
  };
  // Several errno values may share a code, as EACCES and EPERM do, so the mapping cannot be
  // reversed. EFBIG as kErrorDiskFull is what the test with the file-size limit relies on.
  const Case cases[] = {
      {0, kErrorSuccess},
      {ENOENT, kErrorFileNotFound},
      {ENOTDIR, kErrorPathNotFound},
      {EMFILE, kErrorTooManyOpenFiles},
      {EACCES, kErrorAccessDenied},
      {EPERM, kErrorAccessDenied},
      {EBADF, kErrorInvalidHandle},
      {ENOMEM, kErrorNotEnoughMemory},
      {EXDEV, kErrorNotSameDevice},
      {EROFS, kErrorWriteProtect},
      {ENOSPC, kErrorDiskFull},
      {EFBIG, kErrorDiskFull},
      {EEXIST, kErrorAlreadyExists},
      {EINVAL, kErrorInvalidParameter},
      {EPIPE, kErrorBrokenPipe},
      {ENAMETOOLONG, kErrorFilenameExcedRange},
      {ENOTEMPTY, kErrorDirNotEmpty},
      {EBUSY, kErrorBusy},
      {EIO, kErrorIoDevice},
      {EINTR, kErrorOperationAborted},
      {ETIMEDOUT, kErrorTimeout},
      {EDOM, kErrorGenFailure},  // nothing near: the general failure
  };
  for (const Case& c : cases) EXPECT_EQ(Win32ErrorFromErrno(c.error), c.code) << "errno " << c.error;
}

TEST(LastError, EachThreadHasItsOwn) {
  SetLastError(kErrorAccessDenied);
  // Starts at a value other than the expected one, so the check passes only if the thread really
  // stored its own fresh code.
  uint32_t seenByOther = 1;
  std::thread other([&] {
    seenByOther = GetLastError();
    errno = ENOENT;
    SetLastErrorFromErrno();
  });
  other.join();
  EXPECT_EQ(seenByOther, kErrorSuccess);
  // The other thread set its error from ENOENT in the meantime; this thread's code must have
  // stayed.
  EXPECT_EQ(GetLastError(), kErrorAccessDenied);
}

}  // namespace
}  // namespace Zorv::Platform
