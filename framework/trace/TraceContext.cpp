#include "framework/trace/TraceContext.h"

#include "framework/lock/FrameworkLock.h"
#include "framework/trace/LogTraceFacade.h"
#include "framework/trace/Trace.h"

namespace Zorv::Ng::LogTrace {

namespace {

// What the framework lock's release scope does with the calling thread's
// indentation.
class CUnlockIndentation final : public Synchronization::IUnlockIndentation {
 public:
  uint32_t CloseAll() override { return CTraceContext::GetInstance().Reset(); }
  void Reopen(uint32_t levels) override { CTraceContext::GetInstance().IndentLevels(levels, ZORV_TRACE_INDENT); }
};

}  // namespace

CTraceContext& CTraceContext::GetInstance() {
  thread_local CTraceContext context;
  return context;
}

CTraceContext::CTraceContext() {
  // Before any thread can have a level open, the lock learns to close it.
  // Never destroyed: the lock is given up during the process exit too.
  static const bool installed = (Synchronization::SetUnlockIndentation(new CUnlockIndentation), true);
  (void)installed;
}

void CTraceContext::Indent(uint32_t units) {
  if (levels_.empty()) CTrace::GetInstance().ResetLineCounter();
  levels_.push_back(static_cast<uint32_t>(indentation_.size()));
  for (uint32_t i = 0; i < units; ++i) indentation_ += unit_;
  RebuildPrefix();
}

void CTraceContext::IndentLevels(uint32_t levels, uint32_t units) {
  for (uint32_t i = 0; i < levels; ++i) Indent(units);
}

void CTraceContext::Unindent() {
  if (levels_.empty()) return;
  if (levels_.size() >= 2) {
    indentation_.resize(levels_.back());
    levels_.pop_back();
    RebuildPrefix();
    return;
  }
  CloseAll();
}

uint32_t CTraceContext::Reset() {
  const auto depth = static_cast<uint32_t>(levels_.size());
  if (depth > 0) CloseAll();
  return depth;
}

void CTraceContext::CloseAll() {
  indentation_.clear();
  levels_.clear();
  // Written before the prefix is rebuilt, so the separator keeps the
  // indentation of the level that just closed.
  CTrace& trace = CTrace::GetInstance();
  if (trace.LineCounter() != 0 && trace.IsOn()) CLogTraceFacade::GetInstance().TraceText(" ");
  RebuildPrefix();
}

void CTraceContext::Clear() {
  indentation_.clear();
  levels_.clear();
  prefix_.clear();
  endOfLine_.clear();
}

void CTraceContext::GetLinePrefix(std::string& prefix, std::string& endOfLine) const {
  prefix = prefix_;
  endOfLine = endOfLine_;
}

void CTraceContext::RebuildPrefix() { prefix_ = indentation_; }

}  // namespace Zorv::Ng::LogTrace
