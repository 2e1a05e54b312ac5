/*
 * Reads entries of a zip archive through minizip, from a file or from a block of memory. Both ways
 * of opening end in FinishOpen, which checks the directory and only then keeps the handle. Lookups
 * step minizip's single cursor through the directory; Locate leaves it on the entry found, and
 * UnzipItemToMemory unpacks from there. Names that are too long or could lead out of a folder are
 * refused or passed over. Failures store a reason and return false, and those after opening leave
 * the archive open.
 */
#include "ui/skin/zip/ZipReader.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "framework/trace/Trace.h"
#include "framework/util/Win32ErrorName.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Ui {

namespace {

constexpr unsigned kMethodStored = 0;
constexpr unsigned kMethodDeflated = Z_DEFLATED;
// Bit 0 of an entry's general purpose flags marks it as encrypted.
constexpr unsigned long kFlagEncrypted = 1;
// One read of minizip takes an unsigned count; larger entries are read in
// pieces of this size.
constexpr uint64_t kReadPiece = 1u << 30;

unzFile Archive(void* handle) { return static_cast<unzFile>(handle); }

std::string Quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// What minizip's codes mean for someone reading a trace.
std::string MinizipError(int code) {
  switch (code) {
    case UNZ_ERRNO: return "the archive could not be read (cut short?)";
    case UNZ_BADZIPFILE: return "the archive's directory is damaged";
    case UNZ_CRCERROR: return "the entry fails its checksum";
    case Z_DATA_ERROR: return "the entry's compressed data is damaged";
    case Z_MEM_ERROR: return "out of memory";
    case UNZ_PARAMERROR: return "the entry cannot be opened";
    case UNZ_INTERNALERROR: return "internal error of the unzip library";
    default: return "unzip error " + std::to_string(code);
  }
}

// Zip names use "/", but archives made on Windows may hold "\", so both divide a name.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// The file functions minizip reads a block of memory through: every read
// and seek stays inside the block.
struct CZipReader::SMemorySource {
  // One open stream over the block. `position` stays at or below `size`; the subtraction in
  // ReadFunction relies on that.
  struct SCursor {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
  };

  const uint8_t* data = nullptr;
  uint64_t size = 0;
  zlib_filefunc64_def functions{};

  // Takes no copy of the block, which must therefore stay in place while the archive is open.
  SMemorySource(const void* block, size_t length) : data(static_cast<const uint8_t*>(block)), size(length) {
    functions.zopen64_file = &OpenFunction;
    functions.zread_file = &ReadFunction;
    functions.zwrite_file = &WriteFunction;
    functions.ztell64_file = &TellFunction;
    functions.zseek64_file = &SeekFunction;
    functions.zclose_file = &CloseFunction;
    functions.zerror_file = &ErrorFunction;
    // minizip hands this address back on opening, so the object must not be moved or copied after
    // construction. CZipReader keeps it on the heap for that reason.
    functions.opaque = this;
  }

  static voidpf OpenFunction(voidpf opaque, const void*, int mode) {
    // Only plain reading is granted; a mode that includes writing gets no stream.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    const auto* source = static_cast<SMemorySource*>(opaque);
    return new SCursor{source->data, source->size, 0};
  }
  static uLong ReadFunction(voidpf, voidpf stream, void* buffer, uLong size) {
    auto* cursor = static_cast<SCursor*>(stream);
    // A request past the end is shortened: with size 100 and position 90, asking for 64 bytes
    // gives 10. minizip notices the short count itself.
    const uint64_t count = std::min<uint64_t>(size, cursor->size - cursor->position);
    // An empty block may have a null pointer, which memcpy must not be given even for zero bytes.
    if (count > 0) std::memcpy(buffer, cursor->data + cursor->position, count);
    cursor->position += count;
    return static_cast<uLong>(count);
  }
  static uLong WriteFunction(voidpf, voidpf, const void*, uLong) { return 0; }
  static ZPOS64_T TellFunction(voidpf, voidpf stream) { return static_cast<SCursor*>(stream)->position; }
  static long SeekFunction(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* cursor = static_cast<SCursor*>(stream);
    uint64_t base = 0;
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
      case ZLIB_FILEFUNC_SEEK_CUR: base = cursor->position; break;
      case ZLIB_FILEFUNC_SEEK_END: base = cursor->size; break;
      default: return -1;
    }
    // Written without adding first, so that a huge offset cannot wrap around. With size 100, base
    // 80 and offset 30, 80 > 70 refuses the seek; base 70 would land exactly on the end. A refused
    // seek leaves the position as it was.
    if (offset > cursor->size || base > cursor->size - offset) return -1;
    cursor->position = base + offset;
    return 0;
  }
  static int CloseFunction(voidpf, voidpf stream) {
    delete static_cast<SCursor*>(stream);
    return 0;
  }
  static int ErrorFunction(voidpf, voidpf) { return 0; }
};

struct CZipReader::SEntry {
  std::string name;
  unz_file_info64 info{};
};

CZipReader::CZipReader() = default;

CZipReader::~CZipReader() { Close(); }

// Leaves the archive open: a missing entry, for example, does not prevent the next lookup.
bool CZipReader::Fail(const char* method, std::string reason) {
  lastError_ = std::move(reason);
  ZORV_TRACE("CZipReader::%s - %s", method, lastError_.c_str());
  return false;
}

bool CZipReader::Open(const std::string& path) {
  Close();
  // minizip says nothing of why a file does not open; a plain open does.
  Platform::CFile probe;
  if (!probe.Open(path, Platform::CFile::EMode::Read)) {
    return Fail("Open", "cannot open " + path + ": " + Ng::GetWin32ErrorName(Platform::GetLastError()));
  }
  probe.Close();
  if (!FinishOpen("Open", unzOpen64(path.c_str()))) return false;
  // Set only after success, because OpenSameAs takes it as the source to open again.
  fileName_ = path;
  return true;
}

bool CZipReader::OpenFromMemory(const void* block, size_t length) {
  Close();
  // A null block of length 0 goes on and is refused by FinishOpen as no archive.
  if (block == nullptr && length > 0) return Fail("OpenFromMemory", "no memory block");
  auto source = std::make_unique<SMemorySource>(block, length);
  // minizip wants a name to hand to the open function; ours ignores it.
  void* archive = unzOpen2_64("memory", &source->functions);
  if (!FinishOpen("OpenFromMemory", archive)) return false;
  // Moving the unique_ptr does not move the object, so the address minizip holds stays valid. On
  // the failure path above, FinishOpen has closed any archive before `source` is destroyed.
  memorySource_ = std::move(source);
  memoryBlock_ = block;
  memoryLength_ = length;
  return true;
}

// Takes over the handle: it is either stored in archive_ or closed here, so callers must not close
// it after a failure.
bool CZipReader::FinishOpen(const char* method, void* archive) {
  if (archive == nullptr) {
    return Fail(method, "not a zip archive, or its directory is damaged or cut short");
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(Archive(archive), &global) != UNZ_OK) {
    unzClose(Archive(archive));
    return Fail(method, "the archive's directory cannot be read");
  }
  // Refused by the count in the directory, before any entry is visited.
  if (global.number_entry > kMaxEntries) {
    unzClose(Archive(archive));
    return Fail(method, "the archive lists " + std::to_string(global.number_entry) + " entries, more than " +
                            std::to_string(kMaxEntries));
  }
  archive_ = archive;
  lastError_.clear();
  return true;
}

// Gives this reader a handle, and so a cursor, of its own; the two can stand on different entries.
// For a memory archive both read the same block, which must outlive both.
bool CZipReader::OpenSameAs(const CZipReader& other) {
  Close();
  if (!other.IsOpen()) return Fail("OpenSameAs", "the other reader is not open");
  if (other.memoryBlock_ != nullptr) return OpenFromMemory(other.memoryBlock_, other.memoryLength_);
  if (!other.fileName_.empty()) return Open(other.fileName_);
  return Fail("OpenSameAs", "the other reader has no source");
}

void CZipReader::Close() {
  // Before the source is released, because minizip still holds pointers to it and closes its
  // stream through them. Closing twice does nothing more, as the handle is cleared.
  if (archive_ != nullptr) unzClose(Archive(archive_));
  archive_ = nullptr;
  memorySource_.reset();
  fileName_.clear();
  memoryBlock_ = nullptr;
  memoryLength_ = 0;
}

// Accepts relative names with no ".." part: a leading separator, a drive prefix such as "C:", an
// empty name and a zero byte are refused.
bool CZipReader::IsSafeItemName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  if (IsSeparator(name.front())) return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // Compares whole parts, so "a/../b" is refused and "a..b" passes. With "<=" a name ending in a
  // separator gets one last, empty part, which is harmless.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The entry under minizip's cursor. `tooLong`: its name is longer than
// kMaxNameBytes, so it is left out (its name is not read).
bool CZipReader::ReadCurrentEntry(SEntry& entry, bool& tooLong) {
  // One byte longer than the longest accepted name, so such a name fits together with its
  // terminator.
  char name[kMaxNameBytes + 1];
  if (unzGetCurrentFileInfo64(Archive(archive_), &entry.info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  tooLong = entry.info.size_filename > kMaxNameBytes;
  // Uses the length from the directory, not the terminator, so a zero byte inside a name is kept
  // and IsSafeItemName can see it.
  entry.name.assign(name, tooLong ? 0 : entry.info.size_filename);
  return true;
}

// Searches from the first entry and stops at the first name that matches without regard to case;
// later duplicates are not reached. On success the cursor stays on the entry, and
// UnzipItemToMemory opens whatever is under it.
bool CZipReader::Locate(const char* method, std::string_view name, SEntry& entry) {
  if (!IsOpen()) return Fail(method, "no archive is open");
  if (!IsSafeItemName(name) || name.size() > kMaxNameBytes) {
    return Fail(method, "the entry name " + Quoted(name) + " could leave its folder");
  }
  int result = unzGoToFirstFile(Archive(archive_));
  while (result == UNZ_OK) {
    bool tooLong = false;
    if (!ReadCurrentEntry(entry, tooLong)) return Fail(method, "the archive's directory is damaged");
    if (!tooLong && Platform::EqualsNoCase(entry.name, name)) {
      // The size the directory states is checked before anything is unpacked, so callers can
      // allocate by it within the limit.
      if (entry.info.uncompressed_size > maxItemBytes_) {
        return Fail(method, "the entry " + Quoted(name) + " would unpack to " +
                                std::to_string(entry.info.uncompressed_size) + " bytes, more than the limit of " +
                                std::to_string(maxItemBytes_));
      }
      return true;
    }
    result = unzGoToNextFile(Archive(archive_));
  }
  // Reaching the end of the list just means the name is absent; any other code is a reading error.
  if (result != UNZ_END_OF_LIST_OF_FILE) return Fail(method, MinizipError(result));
  return Fail(method, "no entry " + Quoted(name));
}

bool CZipReader::GetItemSize(std::string_view name, uint64_t& size) {
  SEntry entry;
  if (!Locate("GetItemSize", name, entry)) return false;
  size = entry.info.uncompressed_size;
  return true;
}

// `length` is the buffer's capacity on entry and the entry's size on success. After a failure it
// is unchanged, but the buffer may already hold part of the data.
bool CZipReader::UnzipItemToMemory(std::string_view name, void* buffer, uint64_t& length) {
  static const char* const kMethod = "UnzipItemToMemory";
  SEntry entry;
  if (!Locate(kMethod, name, entry)) return false;
  const uint64_t size = entry.info.uncompressed_size;
  if (length < size) {
    return Fail(kMethod, "a buffer of " + std::to_string(length) + " bytes cannot hold the " + std::to_string(size) +
                             " bytes of " + Quoted(name));
  }
  if (entry.info.flag & kFlagEncrypted) return Fail(kMethod, "the entry " + Quoted(name) + " is encrypted");
  if (entry.info.compression_method != kMethodStored && entry.info.compression_method != kMethodDeflated) {
    return Fail(kMethod, "the entry " + Quoted(name) + " uses compression method " +
                             std::to_string(entry.info.compression_method) + ", not stored or deflate");
  }
  int result = unzOpenCurrentFile(Archive(archive_));
  if (result != UNZ_OK) return Fail(kMethod, Quoted(name) + ": " + MinizipError(result));
  uint64_t done = 0;
  while (done < size) {
    // An entry of 2.5 GiB is read as 1, 1 and 0.5 GiB. A piece also has to fit the int in which
    // minizip returns the count.
    const auto piece = static_cast<unsigned>(std::min(size - done, kReadPiece));
    result = unzReadCurrentFile(Archive(archive_), static_cast<uint8_t*>(buffer) + done, piece);
    // Negative is an error and 0 an early end of data; the two are told apart after closing.
    if (result <= 0) break;
    done += static_cast<uint64_t>(result);
  }
  // Closed before the results are judged, so every path leaves the entry closed. minizip reports a
  // wrong checksum only here, once the data has been read to its end, hence the separate check of
  // `closed` below.
  const int closed = unzCloseCurrentFile(Archive(archive_));
  if (result < 0) return Fail(kMethod, Quoted(name) + ": " + MinizipError(result));
  if (done < size) {
    return Fail(kMethod, "the entry " + Quoted(name) + " ends after " + std::to_string(done) + " of its " +
                             std::to_string(size) + " bytes");
  }
  if (closed != UNZ_OK) return Fail(kMethod, Quoted(name) + ": " + MinizipError(closed));
  length = size;
  return true;
}

// Compares only the last part of each name, and returns what precedes it with its separator:
// "skins/blue/skin.xml" gives "skins/blue/", and an entry at the top gives an empty folder. The
// first match in directory order wins.
bool CZipReader::FindItemFolder(std::string_view fileName, std::string& folder) {
  if (!IsOpen()) return Fail("FindItemFolder", "no archive is open");
  SEntry entry;
  for (int result = unzGoToFirstFile(Archive(archive_)); result == UNZ_OK;
       result = unzGoToNextFile(Archive(archive_))) {
    bool tooLong = false;
    if (!ReadCurrentEntry(entry, tooLong)) break;
    if (tooLong || !IsSafeItemName(entry.name)) continue;
    const size_t cut = entry.name.find_last_of("/\\");
    const size_t nameStart = cut == std::string::npos ? 0 : cut + 1;
    const std::string_view file = std::string_view(entry.name).substr(nameStart);
    const size_t dot = file.rfind('.');
    // The extension counts with its dot: "skin.xml" has a stem of 4 bytes and an extension of 4.
    // Without a dot the whole name is the stem.
    const size_t stemLength = dot == std::string_view::npos ? file.size() : dot;
    // Folder, stem and extension are each held to the limit, and an entry over it is passed over
    // even if its name would match.
    if (nameStart > kMaxNamePartBytes || stemLength > kMaxNamePartBytes ||
        file.size() - stemLength > kMaxNamePartBytes) {
      continue;
    }
    if (Platform::EqualsNoCase(file, fileName)) {
      folder = entry.name.substr(0, nameStart);
      return true;
    }
  }
  return Fail("FindItemFolder", "no entry named " + Quoted(fileName));
}

bool CZipReader::ListItems(std::vector<std::string>& names) {
  names.clear();
  if (!IsOpen()) return Fail("ListItems", "no archive is open");
  SEntry entry;
  int result = unzGoToFirstFile(Archive(archive_));
  // Bounded by the names collected as well as by the directory. Reaching that bound leaves
  // `result` at UNZ_OK and counts as success.
  for (; result == UNZ_OK && names.size() < kMaxEntries; result = unzGoToNextFile(Archive(archive_))) {
    bool tooLong = false;
    if (!ReadCurrentEntry(entry, tooLong)) return Fail("ListItems", "the archive's directory is damaged");
    // The same name rules as in Locate, so a listed name is not turned down there for its form.
    if (!tooLong && IsSafeItemName(entry.name)) names.push_back(entry.name);
  }
  if (result != UNZ_OK && result != UNZ_END_OF_LIST_OF_FILE) return Fail("ListItems", MinizipError(result));
  return true;
}

}  // namespace Zorv::Ui
