// The indentation of trace lines.
//
// Every open trace scope (CTraceScope, TraceScope.h) adds a level of blanks
// in front of the trace lines written inside it, so a trace file shows the
// call structure of the traced methods. The indentation belongs to the
// thread that writes: each thread has its own context, so the scopes of one
// thread never indent the lines of another, and no lock is needed.
//
// The framework lock's release scope (CFrameworkUnlock) closes every level
// with Reset before it gives the lock up and opens as many levels of 2
// blanks again once it has it back; the first context made installs that
// service in the lock (Synchronization::IUnlockIndentation):
//
//   const uint32_t depth = CTraceContext::GetInstance().Reset();
//   ... lock given up ...
//   CTraceContext::GetInstance().IndentLevels(depth, 2);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::LogTrace {

// One thread's indentation. Used only by the thread that owns it.
class CTraceContext {
 public:
  // The calling thread's context, constructed on its first use.
  static CTraceContext& GetInstance();

  CTraceContext();
  CTraceContext(const CTraceContext&) = delete;
  CTraceContext& operator=(const CTraceContext&) = delete;

  // Opens a level of `units` blanks. The first level of the thread starts a
  // new block of lines: the trace's line counter goes back to 0.
  void Indent(uint32_t units);
  // Opens `levels` levels of `units` blanks each (after Reset).
  void IndentLevels(uint32_t levels, uint32_t units);
  // Closes the innermost level. Closing the last one writes a separator line
  // of one blank (with the indentation of that level) when lines were
  // written inside the block and the trace is on.
  void Unindent();
  // Closes every level as closing the last one does; answers how many were
  // open (0 when none, and then nothing happens).
  uint32_t Reset();
  // Forgets every level without writing anything.
  void Clear();

  // The text that goes in front of a trace line, and the end-of-line text
  // (always empty).
  void GetLinePrefix(std::string& prefix, std::string& endOfLine) const;
  // The same without copies, for the line writer of the calling thread.
  const std::string& LinePrefix() const { return prefix_; }
  const std::string& EndOfLine() const { return endOfLine_; }
  void RebuildPrefix();

  uint32_t Depth() const { return static_cast<uint32_t>(levels_.size()); }

 private:
  void CloseAll();

  std::string indentation_;
  std::vector<uint32_t> levels_;  // length of indentation_ before each level
  std::string unit_ = " ";
  std::string prefix_;
  std::string endOfLine_;
};

}  // namespace Zorv::Ng::LogTrace
