/*
 * Keeps a stack of indentation levels per thread and builds from it the prefix that GetLinePrefix
 * copies out. Indent pushes a level, and Unindent cuts the text back to where that level began.
 * Closing the outermost level, by Unindent or Reset, goes through CloseAll, which adds a blank
 * separator line if lines were counted and the trace is on.
 */
#include "framework/TraceContext.h"

#include "framework/LogTraceFacade.h"
#include "framework/Trace.h"

namespace Zorv::Ng::LogTrace {

CTraceContext& CTraceContext::GetInstance() {
  thread_local CTraceContext context;
  return context;
}

void CTraceContext::Indent(uint32_t units) {
  if (levels_.empty()) CTrace::GetInstance().ResetLineCounter();
  // The level remembers the length before it: if unit_ is one character, two Indent(2) calls store
  // 0 and 2, and Unindent then cuts the text from 4 back to 2.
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
