#include "framework/output/LocalDiskStorage.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

#include "framework/lock/FrameworkLock.h"
#include "framework/output/Storage.h"
#include "platform/File.h"
#include "platform/LastError.h"
#include "platform/Text.h"

namespace Zorv::Ng::Storage {

namespace {

// The platform's files.
class CPlatformFileSystem final : public ILocalDiskFileSystem {
 public:
  class CFile final : public IFile {
   public:
    bool Write(const char* data, size_t size) override { return file.Write(data, size); }
    Platform::CFile file;
  };

  std::unique_ptr<IFile> OpenForAppend(const std::string& path) override {
    auto file = std::make_unique<CFile>();
    // Logs and traces are the user's own business.
    if (!file->file.Open(path, Platform::CFile::EMode::Append, 0600)) return nullptr;
    return file;
  }
  void CreateFolder(const std::string& path) override { Platform::CreateFolders(path, 0700); }
  int64_t FileSize(const std::string& path) override { return Platform::FileSize(path); }
  bool RenameFile(const std::string& from, const std::string& to) override { return Platform::RenameFile(from, to); }
};

CPlatformFileSystem& PlatformFileSystem() {
  static CPlatformFileSystem fileSystem;
  return fileSystem;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// A batch is written in pieces of this size at most.
constexpr size_t kWriteChunk = 256 * 1024;
// Written lines give their buffers back in groups of this size at most, so
// that the storage's lock is taken once for them.
constexpr size_t kReturnEvery = 256;
// How long a writer lets lines gather when its queue runs dry mid-batch:
// short enough that a burst fits the queue's slots (1000) rather than its
// overflow list.
constexpr std::chrono::microseconds kGather{250};
// The text field of a line with an end-of-line text reaches this column.
constexpr size_t kEndOfLineColumn = 100;

void AppendPiece(std::string& out, std::string_view prefix, std::string_view text, std::string_view endOfLine) {
  out += prefix;
  out += text;
  if (!endOfLine.empty()) {
    if (prefix.size() < kEndOfLineColumn) {
      const size_t field = kEndOfLineColumn - prefix.size();
      if (text.size() < field) out.append(field - text.size(), ' ');
    }
    out += ' ';
    out += endOfLine;
  }
  out += '\n';
}

}  // namespace

// ---- one file ----

CLocalDiskFile::CLocalDiskFile(CLocalDiskStorage& owner, std::string directory, std::string fileName)
    : directory_(std::move(directory)), fileName_(std::move(fileName)), owner_(owner) {
  path_ = directory_;
  if (!path_.empty() && path_.back() != '/') path_ += '/';
  path_ += fileName_;
}

void CLocalDiskFile::CreateFolders() {
  // Each folder of the directory in turn: a failure, such as an existing
  // folder, does not matter.
  for (size_t slash = directory_.find('/', 1); slash != std::string::npos; slash = directory_.find('/', slash + 1)) {
    owner_.FileSystem().CreateFolder(directory_.substr(0, slash));
  }
  if (!directory_.empty()) owner_.FileSystem().CreateFolder(directory_);
}

bool CLocalDiskFile::Open(std::unique_ptr<ILocalDiskFileSystem::IFile>& file) {
  file = owner_.FileSystem().OpenForAppend(path_);
  if (!file) {
    const uint32_t error = Platform::GetLastError();
    if (error == Platform::kErrorPathNotFound || error == Platform::kErrorFileNotFound) {
      CreateFolders();
      file = owner_.FileSystem().OpenForAppend(path_);
    }
  }
  return file != nullptr;
}

void CLocalDiskFile::WriteLine(const TDiskLine& line, std::string& out) const {
  const char* data = line.buffer->Data();
  const size_t length = line.length > 0 ? ::strnlen(data, line.length - 1) : 0;
  const std::string_view text(data, length);
  const size_t firstFeed = text.find('\n');
  if (firstFeed == std::string_view::npos || firstFeed == text.size() - 1) {
    // One piece; a final line feed stays in the text, leaving an empty line.
    AppendPiece(out, line.prefix.View(), text, line.endOfLine.View());
    return;
  }
  size_t start = 0;
  for (size_t feed = firstFeed; feed != std::string_view::npos; feed = text.find('\n', start)) {
    AppendPiece(out, line.prefix.View(), text.substr(start, feed - start), line.endOfLine.View());
    start = feed + 1;
  }
  AppendPiece(out, line.prefix.View(), text.substr(start), line.endOfLine.View());
}

void CLocalDiskFile::Rotate(uint64_t maxSize) {
  ILocalDiskFileSystem& fileSystem = owner_.FileSystem();
  const int64_t size = fileSystem.FileSize(path_);
  if (size < 0 || static_cast<uint64_t>(size) <= maxSize) return;
  std::string base = path_;
  std::string extension;
  if (EndsWith(path_, ".trc.act") || EndsWith(path_, ".log.act")) {
    base = path_.substr(0, path_.size() - 8);
    extension = path_.substr(path_.size() - 8, 4);
  }
  const Platform::SSystemTime now = Platform::Clock().LocalTime();
  const std::string target = base + Platform::Format("_%04u%02u%02u%02u%02u%02u_%u", now.year, now.month, now.day,
                                                     now.hour, now.minute, now.second, rotations_) +
                             extension;
  ++rotations_;
  if (!fileSystem.RenameFile(path_, target)) --rotations_;
}

uint32_t CLocalDiskFile::PostLine(TDiskLine* line) {
  bool wake = false;
  uint32_t result = kQueueOk;
  {
    std::lock_guard lock(queueLock_);
    result = queue_.Post(line);
    if (result == kQueueOk && writerWaiting_) {
      writerWaiting_ = false;
      wake = true;
    }
  }
  if (wake) lineEvent_.Set();
  return result;
}

uint32_t CLocalDiskFile::TakeLines(std::vector<TDiskLine*>& lines, size_t most) {
  std::lock_guard lock(queueLock_);
  uint32_t result = kQueueOk;
  const size_t before = lines.size();
  while (lines.size() < most) {
    TDiskLine* line = nullptr;
    result = queue_.Get(line, 0);
    if (result != kQueueOk) break;
    lines.push_back(line);
  }
  queued_.fetch_sub(static_cast<uint32_t>(lines.size() - before), std::memory_order_relaxed);
  return result;
}

void CLocalDiskFile::WaitForLine(uint32_t timeoutMs) {
  {
    std::lock_guard lock(queueLock_);
    if (queue_.GetCount() > 0 || aborted_) return;
    lineEvent_.Reset();
    writerWaiting_ = true;
  }
  // The writer is process-wide and outlives any clock a test installs, so it
  // waits in real time.
  lineEvent_.Wait(timeoutMs);
  std::lock_guard lock(queueLock_);
  writerWaiting_ = false;
}

void CLocalDiskFile::AbortQueue() {
  {
    std::lock_guard lock(queueLock_);
    queue_.Abort();
    aborted_ = true;
  }
  lineEvent_.Set();
  stopWake_.Set();
}

uint32_t CLocalDiskFile::QueuedLines() {
  std::lock_guard lock(queueLock_);
  return queue_.GetCount();
}

void CLocalDiskFile::Run() {
  // At normal priority: a thread below the others starves while the machine
  // is busy, its queue fills to the flow-control limit and lines are lost,
  // and the program's exit waits minutes for it. Its work per line is small.
  const bool active = EndsWith(path_, ".act");
  CreateFolders();
  uint64_t maxSize = CLocalDiskStorage::kDefaultMaxFileSize;
  std::string out;
  std::vector<TDiskLine*> taken;    // lines taken from the queue together
  std::vector<TDiskLine*> written;  // lines whose buffers go back together
  std::unique_ptr<ILocalDiskFileSystem::IFile> file;
  auto flush = [&] {
    if (file && !out.empty()) file->Write(out.data(), out.size());  // a failed write loses these lines
    out.clear();
    owner_.DropLines(written);
    written.clear();
  };
  bool stopping = false;
  while (running_.load() || QueuedLines() > 0) {
    if (!running_.load()) stopping = true;
    const uint64_t batchStart = Platform::Clock().TickCount64();
    uint32_t handled = 0;
    bool batchOver = false;
    while (handled < CLocalDiskStorage::kBatchLines && !batchOver) {
      const size_t most = std::min<size_t>(kReturnEvery, CLocalDiskStorage::kBatchLines - handled);
      taken.clear();
      uint32_t result = TakeLines(taken, most);
      if (taken.empty() && result == kQueueNoItem && !stopping) {
        // The queue ran dry: put out what the batch holds, then, when lines
        // were coming, let the next ones gather for a moment before waiting
        // for one. A writer that waited at once would be woken for every
        // single line, and each wake-up costs the thread that writes the
        // line a system call. An idle writer (nothing in this batch yet)
        // sleeps until a line comes or the file closes: a program that
        // writes nothing does not wake it.
        flush();
        if (handled > 0) {
          std::this_thread::sleep_for(kGather);
          result = TakeLines(taken, most);
        }
        if (taken.empty() && result == kQueueNoItem) {
          WaitForLine(handled > 0 ? CLocalDiskStorage::kBatchMs : Platform::kInfinite);
          result = TakeLines(taken, most);
        }
      }
      if (taken.empty()) break;  // none came, or the queue was stopped and is empty
      for (TDiskLine* line : taken) {
        maxSize = line->maxFileSize;
        if (file || Open(file)) WriteLine(*line, out);
        written.push_back(line);
        ++handled;
      }
      if (out.size() >= kWriteChunk || written.size() >= kReturnEvery) flush();
      // Checked after each group of lines taken together.
      batchOver = Platform::Clock().TickCount64() - batchStart > CLocalDiskStorage::kBatchMs;
    }
    flush();
    file.reset();
    if (active) Rotate(maxSize);
    if (handled < CLocalDiskStorage::kBatchLines && !stopping && running_.load()) {
      // Light load: write about once a second. Exit wakes the writer early.
      owner_.Storage().TrimBuffers();
      owner_.TrimLines();
      stopWake_.Wait(CLocalDiskStorage::kIdleSleepMs);
    }
  }
  taken.clear();
  TakeLines(taken, SIZE_MAX);
  owner_.DropLines(taken);
  owner_.FileEnded(*this);
}

// ---- the writer ----

CLocalDiskStorage& CLocalDiskStorage::GetInstance() {
  static CLocalDiskStorage writer;
  return writer;
}

CLocalDiskStorage::CLocalDiskStorage(IStorageInterface* storage)
    : storage_(storage), fileSystem_(&PlatformFileSystem()) {
  // What the writer threads use must outlive the writer, which drains them
  // when it is destroyed at process exit.
  if (storage_ == nullptr) storage_ = &CStorage::GetInstance();
  FrameworkLock();
  Platform::Clock();
}

CLocalDiskStorage::~CLocalDiskStorage() {
  Exit();
  for (TDiskLine* line : itemStock_) itemPool_.Free(line);
}

void CLocalDiskStorage::Init() {
  if (initialised_.load()) return;
  if (!itemPoolReady_) {
    // Aligned: its elements hold pointers.
    itemPool_.Init(sizeof(TDiskLine), false, true, "Fw/Storage/LocalDiskStorage/MemMgr");
    itemPoolReady_ = true;
  }
  initialised_.store(true);
}

IStorageInterface& CLocalDiskStorage::Storage() const { return *storage_; }

void CLocalDiskStorage::SetFileSystem(ILocalDiskFileSystem* fileSystem) {
  fileSystem_ = fileSystem ? fileSystem : &PlatformFileSystem();
}

TDiskLine* CLocalDiskStorage::NewLine(uint32_t length, CLineBuffer* buffer, IStorageInterface::EStorageType kind,
                                      IStorageInterface::EStorageDataType dataType, const std::string& prefix,
                                      const std::string& endOfLine, uint32_t maxFileSize) {
  void* element = nullptr;
  {
    std::lock_guard lock(itemLock_);
    if (itemStock_.empty()) {
      element = itemPool_.Alloc();
    } else {
      element = itemStock_.back();
      itemStock_.pop_back();
    }
  }
  return new (element) TDiskLine(length, buffer, kind, dataType, prefix, endOfLine, maxFileSize);
}

void CLocalDiskStorage::DropLine(TDiskLine* line) {
  Storage().FreeBuffer(line->buffer);
  line->~TDiskLine();
  std::lock_guard lock(itemLock_);
  itemStock_.push_back(line);
}

void CLocalDiskStorage::DropLines(const std::vector<TDiskLine*>& lines) {
  if (lines.empty()) return;
  std::vector<CLineBuffer*> buffers;
  buffers.reserve(lines.size());
  for (TDiskLine* line : lines) {
    buffers.push_back(line->buffer);
    line->~TDiskLine();
  }
  Storage().FreeBuffers(buffers.data(), buffers.size());
  std::lock_guard lock(itemLock_);
  itemStock_.insert(itemStock_.end(), lines.begin(), lines.end());
}

void CLocalDiskStorage::TrimLines() {
  std::lock_guard lock(itemLock_);
  while (itemStock_.size() > kLineStockKept) {
    itemPool_.Free(itemStock_.back());
    itemStock_.pop_back();
  }
  if (itemStock_.capacity() > 2 * kLineStockKept) itemStock_.shrink_to_fit();
}

void CLocalDiskStorage::SendStatus(const CLocalDiskFile& file, uint32_t type, std::optional<uint32_t> queued) {
  if (statusSink_) statusSink_->SendLocalDiskStatus(type, file.fileName_, file.directory_, queued);
}

void CLocalDiskStorage::Write(const std::string& directory, IStorageInterface::EStorageType kind,
                              const std::string& fileName, IStorageInterface::EStorageDataType dataType,
                              const std::string& prefix, CLineBuffer* buffer, uint32_t length,
                              const std::string& endOfLine, uint32_t maxFileSize) {
  if (!initialised_.load()) {
    Storage().FreeBuffer(buffer);
    return;
  }
  // Made before the lock is taken, which every tracing thread contends for.
  TDiskLine* line = NewLine(length, buffer, kind, dataType, prefix, endOfLine, maxFileSize);

  CFrameworkLock lock;
  if (!initialised_.load()) {
    DropLine(line);
    return;
  }
  auto it = files_.find(FileKeyView(directory, fileName));
  if (it == files_.end()) {
    auto created = std::make_unique<CLocalDiskFile>(*this, directory, fileName);
    // Unsynchronised: the file's own lock guards it (see CLocalDiskFile).
    created->queue_.Init(kQueueCapacity, true);
    CLocalDiskFile& file = *created;
    it = files_.emplace(FileKey(directory, fileName), std::move(created)).first;
    SendStatus(file, ILocalDiskStatus::kTypeOk, std::nullopt);
    if (!file.thread_.Start("LocalDiskStorage " + fileName, [&file] { file.Run(); })) {
      // No writer: the line is lost and the next one tries again. Nothing
      // can be traced here, the trace itself comes this way.
      files_.erase(it);
      DropLine(line);
      return;
    }
  }
  CLocalDiskFile& file = *it->second;
  // The queue's count, as this file keeps it beside the queue: asking the
  // queue would take its lock a second time for every line.
  const uint32_t queued = file.queued_.load(std::memory_order_relaxed);

  if (file.alarm_ && queued < kAlarmClear) {
    SendStatus(file, ILocalDiskStatus::kTypeOk, std::nullopt);
    file.alarm_ = false;
  } else if (!file.alarm_ && queued >= kAlarmRaise) {
    SendStatus(file, ILocalDiskStatus::kTypeError, queued);
    file.alarm_ = true;
  }

  if (file.limit_) {
    if (queued >= kFlowControlResume) {
      DropLine(line);
      return;
    }
    file.limit_ = false;
  } else if (queued >= kFlowControlLimit) {
    file.limit_ = true;
    file.limitTime_ = Platform::Clock().UtcTime();
    // The marker replaces the text whole, as far as the buffer holds it: cut
    // to the length of the line it replaces, a short line (the trace's
    // one-blank separator) would leave a lone "#" and hide the loss.
    if (buffer->Capacity() > 0) {
      char* data = buffer->Data();
      const size_t markerLength = std::min<size_t>(buffer->Capacity() - 1, std::strlen(kFlowControlMarker));
      std::memcpy(data, kFlowControlMarker, markerLength);
      data[markerLength] = '\0';
      line->length = static_cast<uint32_t>(markerLength + 1);
    }
  }
  file.queued_.fetch_add(1, std::memory_order_relaxed);
  if (file.PostLine(line) != kQueueOk) {
    file.queued_.fetch_sub(1, std::memory_order_relaxed);
    DropLine(line);
  }
}

void CLocalDiskStorage::FileEnded(CLocalDiskFile& file) {
  CFrameworkLock lock;
  auto it = files_.find(FileKeyView(file.directory_, file.fileName_));
  if (it != files_.end() && it->second.get() == &file) {
    ended_.push_back(std::move(it->second));
    files_.erase(it);
  }
  if (files_.empty()) stopEvent_.Set();
}

void CLocalDiskStorage::Exit() {
  if (!initialised_.exchange(false)) return;
  std::vector<std::unique_ptr<CLocalDiskFile>> ended;
  for (;;) {
    {
      CFrameworkLock lock;
      stopEvent_.Reset();
      if (files_.empty()) {
        ended.swap(ended_);
        break;
      }
      for (auto& [key, file] : files_) {
        file->running_.store(false);
        file->AbortQueue();
      }
    }
    // The writers take the framework lock to leave the map: a caller that
    // holds it gives it up while waiting.
    CFrameworkUnlock unlock;
    stopEvent_.Wait();
  }
  CFrameworkUnlock unlock;
  for (auto& file : ended) file->thread_.Join();
}

uint32_t CLocalDiskStorage::GetQueueLength(const std::string& directory, const std::string& fileName) {
  CFrameworkLock lock;
  auto it = files_.find(FileKeyView(directory, fileName));
  // The count flow control decides on (Write), not the queue's own.
  return it == files_.end() ? 0 : it->second->queued_.load(std::memory_order_relaxed);
}

std::optional<Platform::SSystemTime> CLocalDiskStorage::GetFlowControlTime(const std::string& directory,
                                                                          const std::string& fileName) {
  CFrameworkLock lock;
  auto it = files_.find(FileKeyView(directory, fileName));
  if (it == files_.end() || it->second->limitTime_.year == 0) return std::nullopt;
  return it->second->limitTime_;
}

}  // namespace Zorv::Ng::Storage
