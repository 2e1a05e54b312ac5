// What the log and trace outputs see of the output storage (Storage.h): the
// kinds of output, the line buffers the outputs format their lines into, and
// the hand-over of a finished line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Clock.h"

namespace Zorv::Ng::Storage {

// A buffer that holds one output line while it travels from the thread that
// formats it to the writer that appends it to its file. Buffers come from
// the storage's pool (AllocateBuffer) and go back there (FreeBuffer); lines
// up to kInlineSize bytes need no further memory.
class CLineBuffer {
 public:
  static constexpr uint32_t kInlineSize = 1024;

  // Sets the capacity as for a new buffer; the contents are not kept.
  void Init(uint32_t capacity);
  void Resize(uint32_t capacity) { Init(capacity); }
  // Frees the heap block, if any.
  void Release();

  char* Data() { return onHeap_ ? heap_ : inline_; }
  const char* Data() const { return onHeap_ ? heap_ : inline_; }
  uint32_t Capacity() const { return capacity_; }
  bool IsOnHeap() const { return onHeap_; }

 private:
  char inline_[kInlineSize];
  bool onHeap_ = false;
  char* heap_ = nullptr;
  uint32_t capacity_ = 0;
};

class IStorageInterface {
 public:
  // The kinds of output. Only Log and Trace have writers in this system.
  enum EStorageType : uint32_t { Status = 0, FunStatus = 1, Log = 2, Trace = 3 };
  static constexpr uint32_t kKindCount = 4;
  // The data type each line carries; both are written alike. Log and trace
  // lines carry 2.
  enum EStorageDataType : uint32_t { DataType1 = 1, DataType2 = 2 };

  // "Status", "FunStatus", "Log", "Trace", else "Unknown".
  static const char* KindName(uint32_t kind);

  virtual CLineBuffer* AllocateBuffer(uint32_t capacity) = 0;
  virtual void FreeBuffer(CLineBuffer* buffer) = 0;
  // Several at once, as a writer gives back the buffers of the lines it wrote.
  virtual void FreeBuffers(CLineBuffer* const* buffers, size_t count) {
    for (size_t i = 0; i < count; ++i) FreeBuffer(buffers[i]);
  }
  // A writer with nothing to do: memory kept for a burst of lines may go.
  virtual void TrimBuffers() {}
  virtual void SetStatusValue(const std::string& keyPath, const std::string& valueName, int32_t value) = 0;
  virtual void SetStatusValue(const std::string& keyPath, const std::string& valueName,
                              const std::string& value) = 0;
  // Hands one line over; the storage owns the buffer from then on. `length`
  // is the text's length plus 1 for its terminating zero.
  virtual void Write(EStorageType kind, const std::string& fileName, EStorageDataType dataType,
                     const std::string& prefix, CLineBuffer* buffer, uint32_t length,
                     const std::string& endOfLine) = 0;
  virtual void SetDirectory(EStorageType kind, const std::string& directory) = 0;
  virtual std::string GetDirectory(EStorageType kind) = 0;
  virtual void SetLocalEnabled(EStorageType kind, bool enabled) = 0;
  virtual bool IsLocalEnabled(EStorageType kind) = 0;
  virtual uint32_t GetQueueLength(EStorageType kind, const std::string& fileName) = 0;
  virtual std::optional<Platform::SSystemTime> GetFlowControlTime(EStorageType kind,
                                                                  const std::string& fileName) = 0;

 protected:
  ~IStorageInterface() = default;
};

}  // namespace Zorv::Ng::Storage
