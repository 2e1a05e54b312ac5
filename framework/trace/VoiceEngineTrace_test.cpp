/*
 * Checks the trace function against a recording sink that registers itself for its scope:
 * formatting, long lines, the result with no sink, and calls from several threads. The sink
 * pointer is shared by the whole process, so each test leaves it null at its end.
 */
#include "framework/trace/VoiceEngineTrace.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "framework/trace/VoiceEngineTraceTestSupport.h"

namespace {

using VoiceEngine::Trace::Testing::CRecordingVoiceEngineTrace;

TEST(VoiceEngineTraceTest, LinesReachTheRegisteredSinkFormatted) {
  CRecordingVoiceEngineTrace sink;
  EXPECT_EQ(VoiceEngineTrace("CJitterBuffer::Init - Could not init %s (%d)", "concealment", 7), 1);
  // A line longer than any stack buffer arrives whole.
  const std::string longText(5000, 'x');
  // The line has 24 + 5000 + 1 = 5025 characters, far over the 512-byte stack buffer, so it takes
  // the second formatting pass.
  VoiceEngineTrace("CWaveFileWriter::Open - %s.", longText.c_str());
  ASSERT_EQ(sink.Lines().size(), 2u);
  EXPECT_EQ(sink.Lines()[0], "CJitterBuffer::Init - Could not init concealment (7)");
  EXPECT_EQ(sink.Lines()[1], "CWaveFileWriter::Open - " + longText + ".");
}

TEST(VoiceEngineTraceTest, WithoutASinkTracingReturnsZeroAndCallsNothing) {
  {
    // Registers and at once removes itself, which leaves a null sink behind.
    CRecordingVoiceEngineTrace removed;
  }
  EXPECT_EQ(VoiceEngineTrace("CSoundPlayer::Open - %d", 1), 0);
  // The framework's adapter ignores the texts: tracing goes silent and its
  // result is the adapter's.
  SetVoiceEngineTrace(&Zorv::Ng::LogTrace::CTraceInterfaceImplementer::GetInstance());
  EXPECT_EQ(VoiceEngineTrace("CSoundPlayer::Open - %d", 1), 0);
  SetVoiceEngineTrace(nullptr);
}

// Audio threads trace at once; every line arrives whole.
TEST(VoiceEngineTraceTest, ConcurrentCallersEachDeliverTheirOwnLine) {
  CRecordingVoiceEngineTrace sink;
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) VoiceEngineTrace("thread %d line %d", t, i);
    });
  for (std::thread& thread : threads) thread.join();
  // Copied after the joins, so no thread is still adding lines.
  const std::vector<std::string> lines = sink.Lines();
  ASSERT_EQ(lines.size(), size_t{kThreads * kLines});
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    // Threads may interleave freely; next[t] holds the number expected from thread t, starting at
    // 0.
    EXPECT_EQ(i, next[t]++) << "each thread's lines in its own order";
  }
}

}  // namespace
