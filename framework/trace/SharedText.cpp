/*
 * Appends each differing text to a deque, then publishes its address with a release store, so an
 * acquiring reader sees the finished string.
 */
#include "framework/trace/SharedText.h"

namespace Zorv::Ng {

CSharedText::CSharedText(std::string initial) {
  texts_.push_back(std::move(initial));
  current_.store(&texts_.back(), std::memory_order_release);
}

void CSharedText::Set(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (*current_.load(std::memory_order_relaxed) == text) return;
  texts_.push_back(text);
  current_.store(&texts_.back(), std::memory_order_release);
}

}  // namespace Zorv::Ng
