// For tests only: an output storage that keeps every line handed to it in
// memory, so a test can see what the log and the trace wrote without a disk
// writer, and count the line buffers it lent and took back.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/trace/StorageInterface.h"

namespace Zorv::Ng::Storage {

// Lends a fresh heap buffer for each request and copies the text out of it in Write before freeing
// it, so the lent and returned counts agree once every buffer has been written or freed. One mutex
// guards the lines, the settings and both counters.
class CRecordingStorage final : public IStorageInterface {
 public:
  struct SLine {
    EStorageType kind;
    std::string fileName;
    std::string prefix;
    std::string text;
    std::string endOfLine;
    uint32_t capacity;  // of the buffer the line came in
  };

  ~CRecordingStorage() = default;

  CLineBuffer* AllocateBuffer(uint32_t capacity) override {
    auto* buffer = new CLineBuffer;
    buffer->Init(capacity);
    std::lock_guard lock(mutex_);
    ++lent_;
    return buffer;
  }
  // The buffer must come from AllocateBuffer, since it is destroyed with delete, and the pointer
  // is dead afterwards.
  void FreeBuffer(CLineBuffer* buffer) override {
    buffer->Release();
    delete buffer;
    std::lock_guard lock(mutex_);
    ++returned_;
  }
  void SetStatusValue(const std::string&, const std::string&, int32_t) override {}
  void SetStatusValue(const std::string&, const std::string&, const std::string&) override {}
  // The length includes the terminating zero, so "hello" arrives as 6 and 5 characters are kept.
  // It must be at least 1, because 0 minus 1 would wrap round.
  void Write(EStorageType kind, const std::string& fileName, EStorageDataType, const std::string& prefix,
             CLineBuffer* buffer, uint32_t length, const std::string& endOfLine) override {
    {
      // The lock ends with this inner block because FreeBuffer takes the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      lines_.push_back({kind, fileName, prefix, std::string(buffer->Data(), length - 1), endOfLine,
                        buffer->Capacity()});
    }
    FreeBuffer(buffer);
  }
  void SetDirectory(EStorageType kind, const std::string& directory) override {
    std::lock_guard lock(mutex_);
    if (kind < kKindCount) directories_[kind] = directory;
  }
  std::string GetDirectory(EStorageType kind) override {
    std::lock_guard lock(mutex_);
    return kind < kKindCount ? directories_[kind] : std::string();
  }
  void SetLocalEnabled(EStorageType kind, bool enabled) override {
    std::lock_guard lock(mutex_);
    if (kind < kKindCount) localEnabled_[kind] = enabled;
  }
  bool IsLocalEnabled(EStorageType kind) override {
    std::lock_guard lock(mutex_);
    return kind < kKindCount && localEnabled_[kind];
  }
  uint32_t GetQueueLength(EStorageType, const std::string&) override { return 0; }
  std::optional<Platform::SSystemTime> GetFlowControlTime(EStorageType, const std::string&) override {
    return std::nullopt;
  }

  std::vector<SLine> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Filters the copy that Lines() returns. That call takes the lock itself, so holding it here as
  // well would deadlock.
  std::vector<SLine> Lines(EStorageType kind) {
    std::vector<SLine> found;
    for (const SLine& line : Lines()) {
      if (line.kind == kind) found.push_back(line);
    }
    return found;
  }
  // Drops the lines only; the buffer counters go on counting from construction.
  void Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  int Lent() {
    std::lock_guard lock(mutex_);
    return lent_;
  }
  int Returned() {
    std::lock_guard lock(mutex_);
    return returned_;
  }

 private:
  std::mutex mutex_;
  std::vector<SLine> lines_;
  std::string directories_[kKindCount];
  bool localEnabled_[kKindCount] = {};
  int lent_ = 0;
  int returned_ = 0;
};

}  // namespace Zorv::Ng::Storage
