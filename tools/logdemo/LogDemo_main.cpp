// Writes log and trace lines from four threads, each at its own depth of
// trace scopes, through the real outputs, storage and disk writer; then reads
// both files back and checks every line: the time and thread prefix, and in
// the trace the indentation of the scopes of the thread that wrote it.
//
// With --flow-control the disk holds every write back while the threads
// write more trace lines than the writer may queue: the trace file must then
// hold every line queued up to the limit, the flow-control marker once (its
// own line feed leaves an empty line after it), and nothing after it; the
// log, far below the limit, loses nothing.
//
//   logdemo [--dir FOLDER] [--lines N] [--flow-control] [-n:INSTANCE]
//
// Exit code 0 when every line is right.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/output/LocalDiskStorage.h"
#include "framework/output/Storage.h"
#include "framework/trace/Log.h"
#include "framework/trace/Trace.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace {

using namespace Zorv;
using Ng::LogTrace::CLogTraceFacade;

constexpr int kThreads = 4;
constexpr const char* kMarker = "#### FLOWCONTROL LIMIT ####";

// The platform's files, with every write held back until Release: the
// writer's queues fill as they would behind a stalled disk.
class CStalledDisk final : public Ng::Storage::ILocalDiskFileSystem {
 public:
  class CFile final : public IFile {
   public:
    explicit CFile(CStalledDisk& disk) : disk_(disk) {}
    bool Write(const char* data, size_t size) override {
      disk_.WaitForRelease();
      return file.Write(data, size);
    }
    Platform::CFile file;

   private:
    CStalledDisk& disk_;
  };

  std::unique_ptr<IFile> OpenForAppend(const std::string& path) override {
    auto file = std::make_unique<CFile>(*this);
    if (!file->file.Open(path, Platform::CFile::EMode::Append)) return nullptr;
    return file;
  }
  void CreateFolder(const std::string& path) override { Platform::CreateFolders(path); }
  int64_t FileSize(const std::string& path) override { return Platform::FileSize(path); }
  bool RenameFile(const std::string& from, const std::string& to) override { return Platform::RenameFile(from, to); }

  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  void WaitForRelease() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return released_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
};

void Work(int thread, int depth, int line, int level) {
  if (level < depth) {
    ZORV_TRACE_SCOPE();
    Work(thread, depth, line, level + 1);
    return;
  }
  ZORV_TRACE("CLogDemo::Work - thread %d depth %d line %d", thread, depth, line);
  if (line % 10 == 0) ZORV_LOG("CLogDemo::Work - thread %d depth %d logged %d", thread, depth, line);
}

// "yyyy-mm-dd hh:mm:ss [ttttt] " (at least five digits of thread id): its
// length, or 0 when the line does not start so.
size_t PrefixLength(const std::string& line) {
  const char* pattern = "dddd-dd-dd dd:dd:dd [";
  size_t at = 0;
  for (; pattern[at] != '\0'; ++at) {
    if (at >= line.size()) return 0;
    const bool digit = line[at] >= '0' && line[at] <= '9';
    if (pattern[at] == 'd' ? !digit : line[at] != pattern[at]) return 0;
  }
  size_t digits = 0;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at, ++digits;
  if (digits < 5 || line.compare(at, 2, "] ") != 0) return 0;
  return at + 2;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::string contents;
  std::vector<std::string> lines;
  if (!Platform::ReadWholeFile(path, contents)) return lines;
  size_t start = 0;
  for (size_t end = contents.find('\n'); end != std::string::npos; end = contents.find('\n', start)) {
    lines.push_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Every line has the prefix; a line of the demo carries 2 blanks per scope of
// its thread in the trace and none in the log. With `flowControl` the file
// ends with the marker line and the empty line its line feed leaves, and
// `expectedWork` is the least number of lines before the marker. Answers the
// number of faults.
int Check(const std::string& path, bool trace, bool flowControl, size_t expectedWork, size_t& count) {
  int faults = 0;
  size_t work = 0;
  std::vector<std::string> lines = ReadLines(path);
  count = lines.size();
  if (flowControl) {
    size_t markers = 0;
    for (const std::string& line : lines) markers += line.find(kMarker) != std::string::npos ? 1 : 0;
    // The marker keeps the prefix of the line it replaced, indentation and all.
    auto isMarker = [](const std::string& line) {
      const size_t prefix = PrefixLength(line);
      return prefix != 0 && line.find_first_not_of(' ', prefix) == line.find(kMarker) &&
             line.compare(line.size() - std::strlen(kMarker), std::string::npos, kMarker) == 0;
    };
    const bool atTheEnd = lines.size() >= 2 && lines.back().empty() && isMarker(lines[lines.size() - 2]);
    if (markers != 1 || !atTheEnd) {
      std::fprintf(stderr, "%s: %zu marker lines; the file %s with the marker and an empty line\n", path.c_str(),
                   markers, atTheEnd ? "ends" : "does not end");
      ++faults;
    }
    if (atTheEnd) lines.resize(lines.size() - 2);
    // Lines taken before the writer stalled, then the queue's limit.
    using Ng::Storage::CLocalDiskStorage;
    if (lines.size() < CLocalDiskStorage::kFlowControlLimit ||
        lines.size() > CLocalDiskStorage::kFlowControlLimit + CLocalDiskStorage::kBatchLines) {
      std::fprintf(stderr, "%s: %zu lines before the marker\n", path.c_str(), lines.size());
      ++faults;
    }
  }
  for (const std::string& line : lines) {
    const size_t prefix = PrefixLength(line);
    if (prefix == 0) {
      std::fprintf(stderr, "%s: no time and thread prefix: %s\n", path.c_str(), line.c_str());
      ++faults;
      continue;
    }
    int thread = 0;
    int depth = 0;
    const size_t text = line.find("CLogDemo::Work - thread ");
    if (text == std::string::npos) continue;  // the separator line closing a thread's outermost scope
    if (std::sscanf(line.c_str() + text, "CLogDemo::Work - thread %d depth %d", &thread, &depth) != 2) {
      ++faults;
      continue;
    }
    ++work;
    const size_t indentation = text - prefix;
    const size_t expected = trace ? static_cast<size_t>(2 * depth) : 0;
    if (indentation != expected || line.find_first_not_of(' ', prefix) != text) {
      std::fprintf(stderr, "%s: indentation %zu, expected %zu: %s\n", path.c_str(), indentation, expected,
                   line.c_str());
      ++faults;
    }
  }
  if (flowControl ? work < expectedWork : work != expectedWork) {
    std::fprintf(stderr, "%s: %zu lines of the demo, expected %zu\n", path.c_str(), work, expectedWork);
    ++faults;
  }
  return faults;
}

}  // namespace

int main(int argc, char** argv) {
  Platform::SetCommandLine(argc, argv);
  Platform::SetCurrentThreadName("main");
  std::string folder = Platform::JoinPath(Platform::CurrentDirectory(), "logdemo-output");
  int lines = 1000;
  bool flowControl = false;
  uint32_t instance = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--dir" && i + 1 < argc) {
      folder = argv[++i];
    } else if (argument == "--lines" && i + 1 < argc) {
      lines = std::atoi(argv[++i]);
    } else if (argument == "--flow-control") {
      flowControl = true;
    } else if (argument.size() > 3 && (argument.compare(0, 3, "-n:") == 0)) {
      instance = static_cast<uint32_t>(std::atoi(argument.c_str() + 3));
    } else {
      std::fprintf(stderr, "usage: logdemo [--dir FOLDER] [--lines N] [--flow-control] [-n:INSTANCE]\n");
      return 2;
    }
  }
  // Every trace line queued, none written: the four threads must pass the
  // limit, with room for the lines the writer took before it stalled.
  const int leastForFlowControl = static_cast<int>(Ng::Storage::CLocalDiskStorage::kFlowControlLimit +
                                                   Ng::Storage::CLocalDiskStorage::kBatchLines) /
                                      kThreads +
                                  1;
  if (flowControl && lines < leastForFlowControl) lines = leastForFlowControl;

  // Our own folder for the files and an empty configuration: the user's
  // settings must not change what the demo writes.
  Platform::CreateFolders(folder);
  Platform::SetRegistryFolder(Platform::JoinPath(folder, "registry"));
  Platform::SetEnv(Ng::Storage::CStorage::kLogPathVariable, folder);
  Platform::SetEnv(Ng::Storage::CStorage::kTracePathVariable, folder);
  Ng::LogTrace::SetOutputIdentity({"logdemo", instance, "demo"});
  const std::string logPath = Platform::JoinPath(folder, Platform::Format("logdemo[%u].log", instance));
  const std::string tracePath = Platform::JoinPath(folder, Platform::Format("logdemo[%u].trc", instance));
  Platform::DeleteFile(logPath);
  Platform::DeleteFile(tracePath);

  CStalledDisk disk;
  if (flowControl) Ng::Storage::CLocalDiskStorage::GetInstance().SetFileSystem(&disk);

  // The framework's order: name the outputs, start the writer and the storage.
  CLogTraceFacade& facade = CLogTraceFacade::GetInstance();
  facade.Init();
  Ng::Storage::CLocalDiskStorage::GetInstance().Init();
  Ng::Storage::CStorage::GetInstance().Start();
  facade.Start();
  // Without configuration only the log is written; the demo wants the trace too.
  Ng::LogTrace::CTrace::GetInstance().Enable(true, true);

  // Behind the stalled disk a thread stops a while after the trace's flow
  // control began: the lines after it only show that they are lost.
  auto flowControlBegun = [] {
    return Ng::Storage::CStorage::GetInstance()
        .GetFlowControlTime(Ng::Storage::IStorageInterface::Trace, Ng::LogTrace::CTrace::GetInstance().GetFileName())
        .has_value();
  };
  std::vector<int> done(kThreads, 0);
  std::vector<std::thread> threads;
  for (int k = 0; k < kThreads; ++k) {
    threads.emplace_back([k, lines, flowControl, &flowControlBegun, &done] {
      Platform::SetCurrentThreadName(Platform::Format("worker %d", k));
      int last = lines;
      int i = 0;
      for (; i < last; ++i) {
        Work(k, k + 1, i, 0);
        if (flowControl && last == lines && i % 100 == 99 && flowControlBegun()) last = std::min(lines, i + 1 + 500);
      }
      done[static_cast<size_t>(k)] = i;
    });
  }
  for (std::thread& thread : threads) thread.join();
  disk.Release();

  facade.Exit();
  Ng::Storage::CLocalDiskStorage::GetInstance().Exit();
  Ng::Storage::CStorage::GetInstance().Exit();
  Ng::Storage::CLocalDiskStorage::GetInstance().SetFileSystem(nullptr);

  size_t logged = 0;
  for (const int count : done) logged += static_cast<size_t>((count + 9) / 10);
  size_t logLines = 0;
  size_t traceLines = 0;
  int faults = Check(logPath, false, false, logged, logLines);
  // Under flow control the separator lines of closed scopes take their share
  // of the lines before the marker; the demo's own lines are at least half.
  const size_t traced = flowControl ? Ng::Storage::CLocalDiskStorage::kFlowControlLimit / 2
                                    : static_cast<size_t>(kThreads) * static_cast<size_t>(lines) + logged;
  faults += Check(tracePath, true, flowControl, traced, traceLines);
  std::printf("%s: %zu lines\n%s: %zu lines\n", logPath.c_str(), logLines, tracePath.c_str(), traceLines);
  if (faults != 0) {
    std::printf("%d faulty lines\n", faults);
    return 1;
  }
  std::printf("every line has its time and thread, every trace line its thread's indentation%s\n",
              flowControl ? ", the marker stands once where the trace's queue was full" : "");
  return 0;
}
