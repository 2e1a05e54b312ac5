/*
 * Wraps Linux file and path calls and records why they fail as the last error, in Win32 terms.
 * CFile owns one descriptor, with -1 for closed; the free functions build on it or call the system
 * directly. Code that translates errno must run before another call can change it, so failure
 * branches record the error first and clean up after. WriteFileAtomically brings new contents in
 * through a temporary file, a sync and a rename; the name helpers at the end work on text alone.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/LastError.h"

namespace Zorv::Platform {

namespace {

// Like SetLastErrorFromErrno, but a missing folder on the way to `path` is
// ERROR_PATH_NOT_FOUND and only a missing last component
// ERROR_FILE_NOT_FOUND, as the traces and messages tell them apart.
void SetLastErrorForPath(const std::string& path) {
  // Saved first, because the stat inside FolderExists can overwrite errno.
  const int error = errno;
  if (error == ENOENT) {
    const std::string folder = FolderOf(path);
    if (!folder.empty() && !FolderExists(folder)) {
      SetLastError(kErrorPathNotFound);
      return;
    }
  }
  SetLastError(Win32ErrorFromErrno(error));
}

}  // namespace

CFile::~CFile() { Close(); }

// The source is left at -1, so its destructor closes nothing and the descriptor keeps a single
// owner.
CFile::CFile(CFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

CFile& CFile::operator=(CFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool CFile::Open(const std::string& path, EMode mode, uint32_t permissions) {
  Close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case EMode::Read: flags |= O_RDONLY; break;
    case EMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case EMode::CreateAlways: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  fd_ = ::open(path.c_str(), flags, static_cast<mode_t>(permissions));
  if (fd_ < 0) {
    SetLastErrorForPath(path);
    return false;
  }
  return true;
}

bool CFile::CreateTemporary(const std::string& targetPath, std::string& tempPath, uint32_t permissions) {
  Close();
  std::string name = targetPath + ".tmpXXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    SetLastErrorForPath(targetPath);
    return false;
  }
  // mkostemp creates the file with mode 0600; fchmod then sets the wanted mode exactly, unlike
  // Open, whose permissions pass through the umask.
  if (::fchmod(fd_, static_cast<mode_t>(permissions)) != 0) {
    SetLastErrorFromErrno();
    Close();
    ::unlink(name.c_str());
    return false;
  }
  tempPath = std::move(name);
  return true;
}

void CFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool CFile::Write(const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  // write may take fewer bytes than asked, so the rest goes out in further rounds. On failure,
  // part of the data may already be in the file.
  while (size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

int64_t CFile::Read(void* data, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      SetLastErrorFromErrno();
      return -1;
    }
  }
}

int64_t CFile::ReadAt(uint64_t offset, void* data, size_t size) {
  auto* bytes = static_cast<char*>(data);
  size_t done = 0;
  // Short reads are joined, so a result below size means the end of the file: asking for 50 bytes
  // at offset 80 of a 100-byte file gives 20. pread leaves the position that Read uses alone.
  while (done < size) {
    const ssize_t n = ::pread(fd_, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool CFile::WriteAt(uint64_t offset, const void* data, size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd_, bytes, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetLastErrorFromErrno();
      return false;
    }
    bytes += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CFile::Sync() {
  if (::fsync(fd_) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

int64_t CFile::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    SetLastErrorFromErrno();
    return -1;
  }
  return st.st_size;
}

bool AppendToFile(const std::string& path, std::string_view data) {
  CFile file;
  return file.Open(path, CFile::EMode::Append) && file.Write(data);
}

// When the file cannot be opened, contents stays as it was; when a read fails midway, it holds the
// part read so far. The overload with a limit empties it in both cases.
bool ReadWholeFile(const std::string& path, std::string& contents) {
  CFile file;
  if (!file.Open(path, CFile::EMode::Read)) return false;
  contents.clear();
  char buffer[65536];
  for (;;) {
    const int64_t n = file.Read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    contents.append(buffer, static_cast<size_t>(n));
  }
}

bool ReadWholeFile(const std::string& path, std::string& contents, uint64_t maxBytes) {
  CFile file;
  contents.clear();
  if (!file.Open(path, CFile::EMode::Read)) return false;
  const int64_t size = file.Size();
  // The size is only a hint for allocating once: files under /proc can report 0 and a file can
  // grow while it is read, so the limit is enforced on the bytes read below.
  if (size >= 0 && static_cast<uint64_t>(size) <= maxBytes) contents.reserve(static_cast<size_t>(size));
  char buffer[65536];
  for (;;) {
    const int64_t n = file.Read(buffer, sizeof buffer);
    if (n < 0) {
      contents.clear();
      return false;
    }
    if (n == 0) return true;
    // contents never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100000 and
    // 65536 bytes held, a read of 34464 still fits and one more byte fails.
    if (static_cast<uint64_t>(n) > maxBytes - contents.size()) {
      contents.clear();
      contents.shrink_to_fit();
      SetLastError(kErrorFileTooLarge);
      return false;
    }
    contents.append(buffer, static_cast<size_t>(n));
  }
}

namespace {

bool SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, std::string_view contents, uint32_t permissions) {
  // Placed beside the target, because rename works only within one file system; there it replaces
  // the old file in one step, and readers see either the old or the new contents.
  std::string temp = path + ".tmpXXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorForPath(path);
    return false;
  }
  bool ok = ::fchmod(fd, static_cast<mode_t>(permissions)) == 0;
  const char* bytes = contents.data();
  size_t left = contents.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    bytes += n;
    left -= static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a system crash could leave the target's name on
  // an empty or partial file. After an earlier failure fsync is skipped, which keeps errno for the
  // next line.
  ok = ok && ::fsync(fd) == 0;
  if (!ok) SetLastErrorFromErrno();
  ::close(fd);
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    SetLastErrorFromErrno();
    ok = false;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename changes the folder, which needs an fsync of its own to survive a power loss. A
  // failure here does not change the answer: the new file is already in place.
  SyncFolder(FolderOf(path));
  return true;
}

bool CreateFolders(const std::string& path, uint32_t permissions) {
  if (path.empty() || FolderExists(path)) return true;
  if (::mkdir(path.c_str(), permissions) == 0) return true;
  int error = errno;
  if (error == ENOENT) {
    const std::string parent = FolderOf(path);
    // Missing parents are made by recursion; FolderOf("/") is "/" again, and the comparison stops
    // it there. For a new "a/b/" under a missing "a", the parent is "a/b", so the second mkdir
    // meets EEXIST, which the check below accepts.
    if (!parent.empty() && parent != path) {
      if (!CreateFolders(parent, permissions)) return false;
      if (::mkdir(path.c_str(), permissions) == 0) return true;
      error = errno;
    }
  }
  // Another thread or process may have made it meanwhile; a file of that
  // name is no folder.
  if (error == EEXIST && FolderExists(path)) return true;
  SetLastError(Win32ErrorFromErrno(error));
  return false;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    struct stat st {};
    // rename gives ENOENT for either side. lstat finds the source even when it is a dangling link;
    // it can also change errno, hence the saved copy that is put back below.
    if (error == ENOENT && ::lstat(from.c_str(), &st) == 0) {
      SetLastError(kErrorPathNotFound);  // it is the target's folder that is missing
      return false;
    }
    errno = error;
    SetLastErrorForPath(from);
    return false;
  }
  return true;
}

bool DeleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    SetLastErrorForPath(path);
    return false;
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    SetLastErrorForPath(path);
    return -1;
  }
  return st.st_size;
}

std::string ExecutablePath() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) {
    SetLastErrorFromErrno();
    return {};
  }
  std::string path(buffer, static_cast<size_t>(n));
  // A program file replaced while it runs (an update) reads "<path>
  // (deleted)"; the new file stands at the path.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string ExecutableFolder() { return FolderOf(ExecutablePath()); }

std::string CurrentDirectory() {
  char buffer[PATH_MAX];
  if (!::getcwd(buffer, sizeof buffer)) {
    SetLastErrorFromErrno();
    return {};
  }
  return buffer;
}

bool SetCurrentDirectory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string result(folder);
  if (result.back() != '/') result += '/';
  result += name;
  return result;
}

std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Different names can give the same result: "a/b" and "a:b" both become "a_b", and each byte of a
// non-ASCII UTF-8 character becomes an underscore. EncodeFileName keeps names distinct.
std::string SafeFileName(std::string_view name) {
  constexpr size_t kMaxLength = 200;
  std::string result;
  for (char c : name.substr(0, kMaxLength)) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == ' ';
    result += keep ? c : '_';
  }
  if (result.empty()) return "_";
  if (result[0] == '.') result[0] = '_';
  return result;
}

std::string EncodeFileName(std::string_view name) {
  constexpr size_t kMaxLength = 200;
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (name.empty() || name == "." || name == "..") return {};
  std::string result;
  // '%' is not among the kept characters and becomes %25, so an escape cannot be confused with
  // literal text; "a b" becomes "a%20b".
  for (const char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '@' || c == '+' || c == '-';
    if (keep) {
      result += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0x0F];
    }
    // The limit counts the escaped length: 66 slashes give 198 characters, while 67 would give 201
    // and so yield the empty result, which stands for a name that cannot be encoded.
    if (result.size() > kMaxLength) return {};
  }
  return result;
}

}  // namespace Zorv::Platform
