#include "framework/trace/StorageInterface.h"

#include <cstdlib>

namespace Zorv::Ng::Storage {

void CLineBuffer::Init(uint32_t capacity) {
  Release();
  // Only written when it changes: the writer thread last read this buffer,
  // and a write would take its cache line away from it for nothing.
  if (capacity_ != capacity) capacity_ = capacity;
  if (capacity > kInlineSize) {
    heap_ = static_cast<char*>(std::malloc(capacity));
    if (heap_ == nullptr) std::abort();  // no caller has a path for a refused line buffer
    onHeap_ = true;
  }
}

void CLineBuffer::Release() {
  if (!onHeap_) return;
  std::free(heap_);
  heap_ = nullptr;
  onHeap_ = false;
}

const char* IStorageInterface::KindName(uint32_t kind) {
  switch (kind) {
    case Status: return "Status";
    case FunStatus: return "FunStatus";
    case Log: return "Log";
    case Trace: return "Trace";
    default: return "Unknown";
  }
}

}  // namespace Zorv::Ng::Storage
