// The local disk writer: appends the lines that the output storage routes to
// local files (the log and trace files).
//
// Every file, named by its directory and file name, gets its own queue and
// its own writer thread, so a slow disk holds up neither the threads that
// write lines nor the other files. A writer takes lines in batches of up to
// 1000 (or about a second), opens the file once per batch, creates missing
// folders (readable by the user only), rotates "active" files (names ending in ".act") that grow past
// their size limit, and sleeps a second after a batch that was not full. An
// overloaded queue is protected by flow control: at 100000 queued lines the
// file gets one marker line, "#### FLOWCONTROL LIMIT ####", and loses every
// line while 65000 or more are queued.
//
// Write runs on any thread and queues under the framework lock, so the lines
// of one file keep the order in which their writers took the lock. The file
// map is guarded by the framework lock; each file's queue by its own lock;
// each writer thread alone takes its queue's lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/tables/MemDbsMemMgr.h"
#include "framework/threads/WaitableQueue.h"
#include "framework/trace/StorageInterface.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace Zorv::Ng::Storage {

// The file operations of the writer threads, so that a test can put a slow
// or failing disk under them. The default is the platform's file layer.
class ILocalDiskFileSystem {
 public:
  class IFile {
   public:
    virtual ~IFile() = default;
    virtual bool Write(const char* data, size_t size) = 0;
  };
  // Opens for appending, creating a missing file; null on failure with the
  // reason as the thread's last error.
  virtual std::unique_ptr<IFile> OpenForAppend(const std::string& path) = 0;
  // Creates one folder; failures (an existing folder) do not matter.
  virtual void CreateFolder(const std::string& path) = 0;
  // -1 when the size cannot be read.
  virtual int64_t FileSize(const std::string& path) = 0;
  virtual bool RenameFile(const std::string& from, const std::string& to) = 0;

 protected:
  ~ILocalDiskFileSystem() = default;
};

// Where the writer reports a file's state (status message 1285); nothing is
// sent without one, as in the client, whose local-agent link is off. Called
// under the framework lock.
class ILocalDiskStatus {
 public:
  static constexpr uint32_t kStatusNumber = 1285;
  static constexpr uint32_t kTypeOk = 1;
  static constexpr uint32_t kTypeError = 2;
  static constexpr uint32_t kFileNameField = 1035;
  static constexpr uint32_t kDirectoryField = 1256;
  static constexpr uint32_t kQueuedLinesField = 1353;
  // `queuedLines` is present only with kTypeError.
  virtual void SendLocalDiskStatus(uint32_t type, const std::string& fileName, const std::string& directory,
                                   std::optional<uint32_t> queuedLines) = 0;

 protected:
  ~ILocalDiskStatus() = default;
};

// A short text kept inside its owner, on the heap only when it is long: a
// line's prefix (time, thread, indentation) and end-of-line text, which
// would otherwise cost an allocation per line.
template <size_t kInline>
class CShortText {
 public:
  CShortText() = default;
  explicit CShortText(std::string_view text) { Assign(text); }
  CShortText(const CShortText&) = delete;
  CShortText& operator=(const CShortText&) = delete;

  void Assign(std::string_view text) {
    size_ = text.size();
    if (size_ <= kInline) {
      long_.clear();
      text.copy(inline_, size_);
    } else {
      long_.assign(text);
    }
  }
  std::string_view View() const { return size_ <= kInline ? std::string_view(inline_, size_) : long_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  size_t size_ = 0;
  char inline_[kInline];
  std::string long_;
};

// One queued line. Made by Write, given back by the writer.
struct TDiskLine {
  TDiskLine(uint32_t length, CLineBuffer* buffer, IStorageInterface::EStorageType kind,
            IStorageInterface::EStorageDataType dataType, std::string_view prefix, std::string_view endOfLine,
            uint32_t maxFileSize)
      : length(length), buffer(buffer), kind(kind), dataType(dataType), prefix(prefix), endOfLine(endOfLine),
        maxFileSize(maxFileSize) {}

  uint32_t length = 0;  // text length + 1
  CLineBuffer* buffer = nullptr;
  IStorageInterface::EStorageType kind = IStorageInterface::Log;
  IStorageInterface::EStorageDataType dataType = IStorageInterface::DataType2;
  CShortText<80> prefix;
  CShortText<16> endOfLine;
  uint32_t maxFileSize = 0;
};

class CLocalDiskStorage;

// One file and its writer thread. The fields other than the queue are
// guarded by the framework lock, except `running` and `queued`, which are
// atomic, and the writer thread's own.
class CLocalDiskFile {
 public:
  CLocalDiskFile(CLocalDiskStorage& owner, std::string directory, std::string fileName);

  const std::string& Directory() const { return directory_; }
  const std::string& FileName() const { return fileName_; }

 private:
  friend class CLocalDiskStorage;
  void Run();
  uint32_t PostLine(TDiskLine* line);
  // Takes up to `most` lines without waiting; the queue's answer to the last Get.
  uint32_t TakeLines(std::vector<TDiskLine*>& lines, size_t most);
  // Returns when a line is queued, the queue is stopped or the time is up.
  void WaitForLine(uint32_t timeoutMs);
  void AbortQueue();
  uint32_t QueuedLines();
  void WriteLine(const TDiskLine& line, std::string& out) const;
  bool Open(std::unique_ptr<ILocalDiskFileSystem::IFile>& file);
  void CreateFolders();
  void Rotate(uint64_t maxSize);

  const std::string directory_;
  const std::string fileName_;
  std::string path_;
  std::atomic<bool> running_{true};
  // The line queue is initialised unsynchronised and guarded by queueLock_
  // instead, so that the writer takes a group of lines with one acquisition:
  // a lock per line taken collides with the threads writing lines, and each
  // collision puts one of them to sleep.
  Platform::CMutex queueLock_;
  CWaitableQueue<TDiskLine*> queue_;  // guarded by queueLock_
  bool writerWaiting_ = false;        // guarded by queueLock_
  bool aborted_ = false;              // guarded by queueLock_
  Platform::CEvent lineEvent_{Platform::CEvent::EReset::Auto};
  // Lines queued and not yet taken, as Write reads it for flow control
  // without taking queueLock_ and GetQueueLength answers it: raised before
  // each Post (under the framework lock), lowered as the writer takes lines
  // (under queueLock_).
  std::atomic<uint32_t> queued_{0};
  CLocalDiskStorage& owner_;
  bool limit_ = false;
  bool alarm_ = false;
  Platform::SSystemTime limitTime_{};
  uint32_t rotations_ = 0;  // the writer thread's own
  Platform::CEvent stopWake_{Platform::CEvent::EReset::Manual};
  Platform::CThread thread_;
};

class CLocalDiskStorage {
 public:
  static constexpr uint32_t kQueueCapacity = 1000;
  static constexpr uint32_t kFlowControlLimit = 100000;
  static constexpr uint32_t kFlowControlResume = 65000;
  static constexpr uint32_t kAlarmRaise = 75000;
  static constexpr uint32_t kAlarmClear = 65000;
  static constexpr uint32_t kBatchLines = 1000;
  static constexpr uint32_t kBatchMs = 1000;
  static constexpr uint32_t kIdleSleepMs = 1000;
  static constexpr uint32_t kDefaultMaxFileSize = 262144000;
  static constexpr const char* kFlowControlMarker = "#### FLOWCONTROL LIMIT ####\n";

  static CLocalDiskStorage& GetInstance();

  // `storage` takes the line buffers back; null: the process-wide storage.
  explicit CLocalDiskStorage(IStorageInterface* storage = nullptr);
  ~CLocalDiskStorage();
  CLocalDiskStorage(const CLocalDiskStorage&) = delete;
  CLocalDiskStorage& operator=(const CLocalDiskStorage&) = delete;

  void Init();
  // Stops every file and waits until every writer thread has written what
  // was queued and ended. Lines handed over afterwards are dropped.
  void Exit();

  // Queues one line and takes over its buffer.
  void Write(const std::string& directory, IStorageInterface::EStorageType kind, const std::string& fileName,
             IStorageInterface::EStorageDataType dataType, const std::string& prefix, CLineBuffer* buffer,
             uint32_t length, const std::string& endOfLine, uint32_t maxFileSize);

  // Lines waiting for the file, 0 when it has no writer: the count that
  // flow control decides on.
  uint32_t GetQueueLength(const std::string& directory, const std::string& fileName);
  // When the file last entered flow control; none when it never did or has
  // no writer.
  std::optional<Platform::SSystemTime> GetFlowControlTime(const std::string& directory, const std::string& fileName);

  // Test seams; set before the first line.
  void SetFileSystem(ILocalDiskFileSystem* fileSystem);
  void SetStatusSink(ILocalDiskStatus* sink) { statusSink_ = sink; }

 private:
  friend class CLocalDiskFile;
  using FileKey = std::pair<std::string, std::string>;  // directory, file name
  using FileKeyView = std::pair<std::string_view, std::string_view>;
  // Finds a file without copying the caller's texts.
  struct SFileKeyLess {
    using is_transparent = void;
    static FileKeyView View(const FileKey& key) { return {key.first, key.second}; }
    static FileKeyView View(const FileKeyView& key) { return key; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return View(a) < View(b);
    }
  };

  TDiskLine* NewLine(uint32_t length, CLineBuffer* buffer, IStorageInterface::EStorageType kind,
                     IStorageInterface::EStorageDataType dataType, const std::string& prefix,
                     const std::string& endOfLine, uint32_t maxFileSize);
  void DropLine(TDiskLine* line);
  void DropLines(const std::vector<TDiskLine*>& lines);
  void TrimLines();
  void SendStatus(const CLocalDiskFile& file, uint32_t type, std::optional<uint32_t> queued);
  void FileEnded(CLocalDiskFile& file);
  ILocalDiskFileSystem& FileSystem() const { return *fileSystem_; }
  IStorageInterface& Storage() const;

  // Queued lines come from the item pool through a stock, as the line
  // buffers do from the storage's pool (see CStorage): a line costs no heap
  // allocation, and regions are not mapped and unmapped as lines stream by.
  static constexpr size_t kLineStockKept = 1024;

  std::atomic<bool> initialised_{false};
  IStorageInterface* storage_;
  Platform::CMutex itemLock_;  // guards itemPool_ and itemStock_; a leaf lock
  CMemDbsMemMgr itemPool_;
  bool itemPoolReady_ = false;
  std::vector<TDiskLine*> itemStock_;
  Platform::CEvent stopEvent_{Platform::CEvent::EReset::Auto};
  std::map<FileKey, std::unique_ptr<CLocalDiskFile>, SFileKeyLess> files_;  // guarded by the framework lock
  std::vector<std::unique_ptr<CLocalDiskFile>> ended_;        // guarded by the framework lock
  ILocalDiskFileSystem* fileSystem_;
  ILocalDiskStatus* statusSink_ = nullptr;
};

}  // namespace Zorv::Ng::Storage
