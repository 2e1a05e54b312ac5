// A text that many threads read while now and then one thread replaces it:
// the name of an output file, a storage directory. Readers take no lock and
// get a reference that stays valid as long as the object lives; a writer
// keeps every earlier text alive rather than free one a reader may still
// hold. The texts are few and short (settings change a handful of times in
// a program's life), so nothing is ever reclaimed before destruction.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>

namespace Zorv::Ng {

class CSharedText {
 public:
  explicit CSharedText(std::string initial = {});
  CSharedText(const CSharedText&) = delete;
  CSharedText& operator=(const CSharedText&) = delete;

  const std::string& Get() const { return *current_.load(std::memory_order_acquire); }
  // A text equal to the current one changes nothing.
  void Set(const std::string& text);

 private:
  std::mutex mutex_;               // serialises writers
  std::deque<std::string> texts_;  // every text ever set; a deque keeps their addresses
  std::atomic<const std::string*> current_;
};

}  // namespace Zorv::Ng
