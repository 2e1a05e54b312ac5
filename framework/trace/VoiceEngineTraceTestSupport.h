// For tests only: a voice-engine trace sink that keeps every line, and a
// scope that registers it and removes it again.
//
//   CRecordingVoiceEngineTrace sink;      // registered for the scope
//   ... code under test ...
//   EXPECT_TRUE(sink.Contains("CSoundPlayer::Play - "));
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "framework/trace/VoiceEngineTrace.h"

namespace VoiceEngine::Trace::Testing {

class CRecordingVoiceEngineTrace final : public VoiceEngine::Trace::ITrace {
 public:
  CRecordingVoiceEngineTrace() { SetVoiceEngineTrace(this); }
  ~CRecordingVoiceEngineTrace() { SetVoiceEngineTrace(nullptr); }
  CRecordingVoiceEngineTrace(const CRecordingVoiceEngineTrace&) = delete;
  CRecordingVoiceEngineTrace& operator=(const CRecordingVoiceEngineTrace&) = delete;

  void Indent() override {}
  void Unindent() override {}
  void Log(const char* text) override { Keep(text); }
  int Trace(const char* text) override {
    Keep(text);
    return 1;
  }

  std::vector<std::string> Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Whether a line contains `part`.
  bool Contains(const std::string& part) const {
    std::lock_guard lock(mutex_);
    for (const std::string& line : lines_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  void Keep(const char* text) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(text);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace VoiceEngine::Trace::Testing
