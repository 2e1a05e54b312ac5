/*
 * Keeps at most one test per page: a new one is made only after the old is shut down and dropped,
 * and its reports are discarded while no poster is set.
 */
#include "ui/options/audio/AudioTestPage.h"

#include <bit>

#include "framework/lock/FrameworkLock.h"

namespace Zorv::Options {

CAudioTestPage::~CAudioTestPage() { StopTest(); }

void CAudioTestPage::StopTest() {
  Ng::CFrameworkLock lock;
  if (!test_) return;
  test_->Shutdown();
  test_.reset();
}

CAudioTest& CAudioTestPage::NewTest() {
  StopTest();
  Ng::CFrameworkLock lock;
  test_ = std::make_unique<CAudioTest>(timers_);
  // The page itself is the context that Report casts back.
  test_->Init(&Report, this);
  return *test_;
}

CAudioTest& CAudioTestPage::EnsureTest() {
  if (!test_) NewTest();
  return *test_;
}

void CAudioTestPage::Report(void* context, uint32_t code, uint32_t value) {
  auto* page = static_cast<CAudioTestPage*>(context);
  if (page->poster_) page->poster_(code, value);
}

float LevelOf(uint32_t value) { return std::bit_cast<float>(value); }

}  // namespace Zorv::Options
