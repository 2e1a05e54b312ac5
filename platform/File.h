// Files and folders. Failures answer false (or -1) and leave the reason as
// the thread's last error (a Win32 code, see LastError.h): a missing file is
// ERROR_FILE_NOT_FOUND, a missing folder on its way ERROR_PATH_NOT_FOUND.
//
// Every file the program keeps is replaced whole through
// WriteFileAtomically: a temporary file in the same folder, synced, then
// renamed over the old one, so a crash leaves the old or the new file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zorv::Platform {

class CFile {
 public:
  enum class EMode {
    Read,          // existing file, read only
    Append,        // created when missing, writes go to the end
    CreateAlways,  // created or truncated, write only
  };

  CFile() = default;
  ~CFile();
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;
  CFile(CFile&& other) noexcept;
  CFile& operator=(CFile&& other) noexcept;

  // `permissions` apply when the file is created.
  bool Open(const std::string& path, EMode mode, uint32_t permissions = 0644);
  // Creates a new, empty file beside `targetPath` under a name nobody else
  // holds ("<target>.tmpXXXXXX"), for writing; its name goes to `tempPath`.
  // The writer renames it over the target once it is complete.
  bool CreateTemporary(const std::string& targetPath, std::string& tempPath,
                       uint32_t permissions = 0644);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Writes every byte (retrying short writes); false on the first failure.
  bool Write(const void* data, size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Bytes read, 0 at the end, -1 on failure.
  int64_t Read(void* data, size_t size);
  // The same at a position of the file, which leaves the file position
  // alone: ReadAt reads as much of `size` as the file holds there (fewer
  // bytes only at its end); WriteAt writes every byte.
  int64_t ReadAt(uint64_t offset, void* data, size_t size);
  bool WriteAt(uint64_t offset, const void* data, size_t size);
  // Forces the written bytes to the disk.
  bool Sync();
  // The file's current size, -1 on failure.
  int64_t Size() const;
  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

bool AppendToFile(const std::string& path, std::string_view data);
bool ReadWholeFile(const std::string& path, std::string& contents);
// The same for a file from outside that must not fill the memory: false
// (contents empty, last error ERROR_FILE_TOO_LARGE) once it holds more than
// `maxBytes`, also when it grows while it is read or is no regular file
// that ends.
bool ReadWholeFile(const std::string& path, std::string& contents, uint64_t maxBytes);
// Replaces `path` with `contents` atomically (see above).
bool WriteFileAtomically(const std::string& path, std::string_view contents,
                         uint32_t permissions = 0644);

// Creates the folder and every missing parent, each with `permissions`
// (less the process's umask); true when it exists after.
bool CreateFolders(const std::string& path, uint32_t permissions = 0755);
// Renames, replacing an existing target.
bool RenameFile(const std::string& from, const std::string& to);
bool DeleteFile(const std::string& path);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// -1 when the file does not exist or cannot be read.
int64_t FileSize(const std::string& path);

// The running program's file, also after it was replaced on disk.
std::string ExecutablePath();
std::string ExecutableFolder();
std::string CurrentDirectory();
bool SetCurrentDirectory(const std::string& path);

// Path pieces with '/' separators.
std::string JoinPath(std::string_view folder, std::string_view name);
std::string FolderOf(std::string_view path);
std::string FileNameOf(std::string_view path);

// Turns a name from outside (a user name, a peer's file name, a server's
// text) into one safe path component: letters, digits, '-', '_', '.' and
// blanks kept, every other byte and a leading '.' replaced by '_', never
// empty, at most 200 bytes.
std::string SafeFileName(std::string_view name);

// Turns a name from outside into one path component that names it alone:
// letters, digits and '.', '_', '@', '+', '-' stay, every other byte becomes
// '%' and two upper-case hexadecimal digits, so two names never share a
// file and none leaves its folder. Empty (refused) for the empty name, "."
// and "..", and when the result would pass 200 bytes.
std::string EncodeFileName(std::string_view name);

}  // namespace Zorv::Platform
