#include "audio/sounds/WaveFileWriter.h"

#include <array>

#include "framework/trace/VoiceEngineTrace.h"
#include "framework/trace/Trace.h"
#include "framework/util/Win32ErrorName.h"
#include "platform/LastError.h"

namespace Zorv::Audio {

namespace {

// The "fact" value of every file this writer makes.
constexpr uint32_t kFactValue = 0xFFFFFFFF;
// The RIFF size is 32 bits and counts everything after its own field.
constexpr uint64_t kMaxRiffSize = 0xFFFFFFFF;

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
void PutId(std::vector<uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }
std::array<uint8_t, 4> Le32Bytes(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

std::string LastErrorText(const char* what) {
  return std::string(what) + " (" + Ng::GetWin32ErrorName(Platform::GetLastError()) + ")";
}

// Why a file could not be created, as the user is told it.
const char* CreateFailureText(uint32_t code) {
  switch (code) {
    case Platform::kErrorPathNotFound:
    case Platform::kErrorFileNotFound:
      return "The folder path is incorrect";
    case Platform::kErrorAccessDenied:
    case Platform::kErrorWriteProtect:
      return "The file is protected and cannot be opened";
    case Platform::kErrorSharingViolation:
    case Platform::kErrorLockViolation:
      return "The file is being used by another application and is unavailable";
    case Platform::kErrorTooManyOpenFiles:
      return "Too many open files";
    case Platform::kErrorInvalidName:
    case Platform::kErrorDirectory:
    case Platform::kErrorFilenameExcedRange:
      return "Can not open the file for writing";
    default:
      return nullptr;
  }
}

}  // namespace

CWaveFileWriter::~CWaveFileWriter() { Close(); }

bool CWaveFileWriter::Open(const std::string& path, const SWaveFormat& format) {
  ZORV_TRACE("%s (%p)", "CWaveFileWriter::Open", this);
  ZORV_TRACE_SCOPE();
  if (open_) {
    _Private::AppendErrorText(errorText_, "The writer is already open");
    return false;
  }
  std::vector<uint8_t> body;
  if (!format.ChunkBody(body)) {
    _Private::AppendErrorText(errorText_, "Error in var size");
    VoiceEngineTrace("CWaveFileWriter::Open - %s: the format's extra bytes are missing", path.c_str());
    return false;
  }
  std::vector<uint8_t> header;
  PutId(header, "RIFF");
  PutLe32(header, 0);  // sized by Close
  PutId(header, "WAVE");
  PutId(header, "fmt ");
  PutLe32(header, static_cast<uint32_t>(body.size()));
  header.insert(header.end(), body.begin(), body.end());
  if (body.size() & 1) header.push_back(0);
  PutId(header, "fact");
  PutLe32(header, 4);
  PutLe32(header, kFactValue);
  PutId(header, "data");
  dataSizeOffset_ = header.size();
  PutLe32(header, 0);  // sized by Close

  if (!file_.CreateTemporary(path, tempPath_)) {
    const uint32_t code = Platform::GetLastError();
    if (const char* text = CreateFailureText(code)) _Private::AppendErrorText(errorText_, text);
    VoiceEngineTrace("CWaveFileWriter::Open - %s cannot be created (%s)", path.c_str(), Ng::GetWin32ErrorName(code));
    return false;
  }
  path_ = path;
  open_ = true;
  fileBytes_ = 0;
  dataBytes_ = 0;
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  if (!file_.Write(header.data(), header.size())) return Abandon(LastErrorText("Cannot write the headers"));
  fileBytes_ = header.size();
  return true;
}

bool CWaveFileWriter::Write(const void* bytes, size_t length) {
  if (!open_) return false;
  return Append(static_cast<const uint8_t*>(bytes), length);
}

bool CWaveFileWriter::WriteStereo(const uint8_t* first, const uint8_t* second, size_t lengthOfOne) {
  if (!open_) return false;
  uint8_t frame[4];
  for (size_t i = 0; i + 1 < lengthOfOne; i += 2) {
    frame[0] = first[i];
    frame[1] = first[i + 1];
    frame[2] = second[i];
    frame[3] = second[i + 1];
    if (!Append(frame, sizeof frame)) return false;
  }
  return true;
}

bool CWaveFileWriter::Append(const uint8_t* bytes, size_t length) {
  // Past the 32-bit sizes of RIFF the file could not be read back.
  if (fileBytes_ + buffer_.size() + length + 1 - 8 > kMaxRiffSize)
    return Abandon("The recording has reached the largest size of a wave file");
  while (length > 0) {
    const size_t room = kBufferBytes - buffer_.size();
    const size_t piece = length < room ? length : room;
    buffer_.insert(buffer_.end(), bytes, bytes + piece);
    bytes += piece;
    length -= piece;
    dataBytes_ += piece;
    if (buffer_.size() == kBufferBytes && !Flush()) return false;
  }
  return true;
}

bool CWaveFileWriter::Flush() {
  if (buffer_.empty()) return true;
  if (!file_.Write(buffer_.data(), buffer_.size())) return Abandon(LastErrorText("Cannot write the samples"));
  fileBytes_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool CWaveFileWriter::Close() {
  if (!open_) return true;
  ZORV_TRACE("%s (%p)", "CWaveFileWriter::Close", this);
  ZORV_TRACE_SCOPE();
  if (dataBytes_ & 1) buffer_.push_back(0);  // the pad byte, outside the chunk's size
  if (!Flush()) return false;
  const auto dataSize = Le32Bytes(static_cast<uint32_t>(dataBytes_));
  const auto riffSize = Le32Bytes(static_cast<uint32_t>(fileBytes_ - 8));
  if (!file_.WriteAt(dataSizeOffset_, dataSize.data(), dataSize.size()) ||
      !file_.WriteAt(4, riffSize.data(), riffSize.size()))
    return Abandon(LastErrorText("Cannot write the chunk sizes"));
  if (!file_.Sync()) return Abandon(LastErrorText("Cannot write the file"));
  file_.Close();
  if (!Platform::RenameFile(tempPath_, path_)) return Abandon(LastErrorText("Cannot put the file in place"));
  open_ = false;
  return true;
}

bool CWaveFileWriter::Abandon(const std::string& reason) {
  _Private::AppendErrorText(errorText_, reason);
  VoiceEngineTrace("CWaveFileWriter - %s: %s", path_.c_str(), reason.c_str());
  file_.Close();
  Platform::DeleteFile(tempPath_);
  open_ = false;
  buffer_.clear();
  return false;
}

}  // namespace Zorv::Audio
