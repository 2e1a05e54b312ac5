/*
 * Maintains the tree of base objects and the layer they share, which the first live object creates
 * and the last one destroys. Log and Trace format their line under the framework lock and pass it
 * to the framework's facade. PostLogLine and PostTraceLine take another path: they queue heap
 * strings that two writer threads append to the files named by the log and trace paths. The
 * construction guard protects the live count and the layer's lifetime, and the layer's hierarchy
 * lock protects the links between objects.
 */
#include "framework/ZorvBase.h"

#include <cstdarg>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/FrameworkApplication.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/threads/WaitableQueue.h"
#include "framework/trace/LogTraceFacade.h"
#include "framework/trace/TraceContext.h"
#include "platform/Event.h"
#include "platform/File.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "platform/Thread.h"

namespace Zorv::Ng {

namespace {

// Windows reads environment names without regard to case; both spellings
// the program's texts use are looked at, the lower-case one first.
std::optional<std::string> PathVariable(const char* lower, const char* upper) {
  // Any value found under the lower-case name wins, even an empty one; ResolvePath then adds no
  // folder.
  if (auto value = Platform::GetEnv(lower)) return value;
  return Platform::GetEnv(upper);
}

std::string ExecutableBaseName() {
  std::string name = Platform::FileNameOf(Platform::ExecutablePath());
  // Only the last extension goes: "client.v2.bin" becomes "client.v2". A name whose only dot comes
  // first stays whole.
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// For a null path, executable "client", instance 2 and ".log" give "client[2].log"; a folder
// variable of "/tmp" makes that "/tmp/client[2].log". A path that contains a slash ignores the
// variable.
std::string ResolvePath(const char* path, const char* extension, const char* lower, const char* upper) {
  std::string resolved = path ? path
                              : Platform::Format("%s[%d]%s", ExecutableBaseName().c_str(),
                                                 int(CFrameworkApplication::GetInstance().GetInstanceNumber()),
                                                 extension);
  const std::optional<std::string> folder = PathVariable(lower, upper);
  if (folder && !folder->empty() && resolved.find('/') == std::string::npos) {
    resolved = folder->back() == '/' ? Platform::Format("%s%s", folder->c_str(), resolved.c_str())
                                     : Platform::Format("%s/%s", folder->c_str(), resolved.c_str());
  }
  return resolved;
}

// Constant initialisation makes the flag readable from other static initialisers, whatever their
// order.
constinit std::atomic<bool> gSuppressed{false};

}  // namespace

// ---- the construction guard ----

CZorvBase::CConstructorAndDestructorProtector::CConstructorAndDestructorProtector() { alive_.store(true); }

// The flag is cleared before mutex_ is destroyed, so later Lock and Unlock calls leave the dead
// mutex alone.
CZorvBase::CConstructorAndDestructorProtector::~CConstructorAndDestructorProtector() { alive_.store(false); }

bool CZorvBase::CConstructorAndDestructorProtector::Lock() {
  if (alive_.load()) mutex_.Lock();
  return true;
}

bool CZorvBase::CConstructorAndDestructorProtector::Unlock() {
  if (alive_.load()) mutex_.Unlock();
  return true;
}

namespace {

// Constructed with this file's static initialisers; base objects made by
// earlier initialisers run without it.
CZorvBase::CConstructorAndDestructorProtector gProtector;

// Holds the construction guard for a scope. The flag is read once and remembered, so a scope that
// began before the guard existed does not unlock a mutex it never locked.
class CProtected {
 public:
  CProtected() : locked_(CZorvBase::CConstructorAndDestructorProtector::IsAlive()) {
    if (locked_) gProtector.Lock();
  }
  ~CProtected() {
    if (locked_) gProtector.Unlock();
  }

 private:
  const bool locked_;
};

}  // namespace

// ---- the base layer ----

struct CZorvBase::SLayer {
  Platform::CMutex pathLock;  // guards logPath and tracePath
  Platform::CRecursiveMutex hierarchyLock;
  // The queues carry raw pointers: whoever takes an item out must delete it, and a null item
  // stands for an empty line.
  CWaitableQueue<std::string*> logQueue;
  CWaitableQueue<std::string*> traceQueue;
  // Manual reset, because one Set must release both writers and also end every wait they begin
  // later.
  Platform::CEvent stopEvent{Platform::CEvent::EReset::Manual};
  Platform::CThread logWriter;
  Platform::CThread traceWriter;
  std::string logPath;
  std::string tracePath;

  void RunWriter(CWaitableQueue<std::string*>& queue, const std::string& path);
  // Starts both writer threads on the first line queued: nothing queues
  // lines in the program today, and idle threads would only have to be
  // stopped again at exit. With the construction guard held.
  void StartWriters();
  bool writersStarted = false;
};

namespace {

// Guarded by the construction guard while it exists (and single-threaded
// before and after it).
CZorvBase::SLayer* gLayer = nullptr;  // reached only through CZorvBase's members
// The step from 0 to 1 creates the layer, the step from 1 to 0 destroys it.
int gLiveCount = 0;

// Takes ownership of the item. The text is written as it is, so its line end must already be in
// it.
void WriteItem(Platform::CFile& file, std::string* item) {
  if (item) {
    file.Write(*item);
  } else {
    file.Write("\n");
  }
  delete item;
}

}  // namespace

// Body of both writer threads. It sleeps until a line arrives, opens the file, writes that line
// and all others already queued, and closes the file again. The path comes by reference, so a
// changed path is used from the next batch on.
void CZorvBase::SLayer::RunWriter(CWaitableQueue<std::string*>& queue, const std::string& pathMember) {
  Platform::SetCurrentThreadIdlePriority();
  for (;;) {
    std::string* item = nullptr;
    const uint32_t result = queue.Get(item, Platform::kInfinite);
    if (result == kQueueAborted) break;
    if (result != kQueueOk) continue;
    std::string path;
    {
      std::lock_guard<Platform::CMutex> hold(pathLock);
      // Copied so that pathLock is not held during file work, where a retry could block SetLogPath
      // for long.
      path = pathMember;
    }
    Platform::CFile file;
    // A file that does not open is tried again every 10 ms until the stop event is set; the line
    // in hand is then dropped.
    bool open = file.Open(path, Platform::CFile::EMode::Append);
    while (!open && !stopEvent.Wait(CZorvBase::kOpenRetryMs)) open = file.Open(path, Platform::CFile::EMode::Append);
    if (!open) {
      delete item;
      continue;
    }
    WriteItem(file, item);
    while (queue.Get(item, 0) == kQueueOk) WriteItem(file, item);
    file.Close();
    // Lines posted during this pause share the next open: with posts at 0, 10 and 30 ms, the first
    // may go out alone and the other two together. The stop event cuts the pause short.
    stopEvent.Wait(CZorvBase::kBatchDelayMs);
  }
  // What the queue still hands out after the abort is freed, not written.
  std::string* left = nullptr;
  while (queue.Get(left, 0) == kQueueOk) delete left;
}

void CZorvBase::SLayer::StartWriters() {
  // A plain bool is enough, since PostLine calls this with the construction guard held.
  if (writersStarted) return;
  writersStarted = true;
  logWriter.Start("ZorvBase log", [this] { RunWriter(logQueue, logPath); });
  traceWriter.Start("ZorvBase trace", [this] { RunWriter(traceQueue, tracePath); });
}

// The default object counts as a live object, so once it is made the layer stays until static
// destruction.
CZorvBase& CZorvBase::GetDefault() {
  static CZorvBase object;
  return object;
}

CZorvBase::CZorvBase(const char* name, CZorvBase* parent) {
  {
    CProtected guard;
    // The layer must be assigned before the two path calls, which do nothing while gLayer is null.
    // A new layer starts with the default paths, whatever an earlier one held.
    if (gLiveCount++ == 0) {
      gLayer = new SLayer;
      gLayer->logQueue.Init(kQueueCapacity);
      gLayer->traceQueue.Init(kQueueCapacity);
      SetLogPath(nullptr);
      SetTracePath(nullptr);
    }
  }
  // The structure (every parent_ and children_) changes under the
  // hierarchy lock; an object's own lock only guards reads of its parent,
  // so no two object locks are ever held at once.
  std::lock_guard<Platform::CRecursiveMutex> hierarchy(gLayer->hierarchyLock);
  {
    std::lock_guard<Platform::CRecursiveMutex> own(objectLock_);
    parent_ = parent;
    if (name) name_ = name;
    // The switch starts off even if the parent's trace is on; it is not inherited.
    traceEnabled_.store(0);
  }
  // The link is a plain pointer without ownership, so the parent must be alive here.
  if (parent) parent->children_.insert(this);
}

// Unlinks the object from both sides of the tree. Children are not deleted; they live on without a
// parent. The hierarchy lock is part of the layer, so its scope ends before the layer can be
// deleted.
CZorvBase::~CZorvBase() {
  CProtected guard;
  {
    // Also keeps a trace switch that walks the hierarchy on another thread
    // away while the links are cut.
    std::lock_guard<Platform::CRecursiveMutex> hierarchy(gLayer->hierarchyLock);
    {
      std::lock_guard<Platform::CRecursiveMutex> own(objectLock_);
      name_.reset();
    }
    for (CZorvBase* child : children_) {
      std::lock_guard<Platform::CRecursiveMutex> childLock(child->objectLock_);
      child->parent_ = nullptr;
    }
    children_.clear();
    if (parent_) parent_->children_.erase(this);
    std::lock_guard<Platform::CRecursiveMutex> own(objectLock_);
    parent_ = nullptr;
  }
  if (--gLiveCount == 0) {
    SLayer* layer = gLayer;
    // The order matters: Abort wakes a writer waiting for a line, Set wakes one that is pausing or
    // retrying an open, and without both a Join could wait forever. The writers do not take the
    // construction guard, so joining them while holding it cannot deadlock. The layer is deleted
    // last because the threads use its queues, paths and event.
    layer->logQueue.Abort();
    layer->traceQueue.Abort();
    layer->stopEvent.Set();
    layer->logWriter.Join();
    layer->traceWriter.Join();
    gLayer = nullptr;
    delete layer;
  }
}

CZorvBase* CZorvBase::GetParent() {
  std::lock_guard<Platform::CRecursiveMutex> own(objectLock_);
  return parent_;
}

void CZorvBase::Log(const char* format, ...) {
  CFrameworkLock lock;
  // Tested under the framework lock, which SuppressOutput also takes: once that call has returned,
  // no line already under way can still come out.
  if (gSuppressed.load()) return;
  va_list args;
  va_start(args, format);
  const std::string text = Platform::FormatV(format, args);
  va_end(args);
  // The text is already formatted, so it goes to the call without a format; percent signs in it
  // stay as they are.
  LogTrace::CLogTraceFacade::GetInstance().LogText(text.c_str());
}

void CZorvBase::Trace(const char* format, ...) {
  // Tested before the lock, so a switched-off object costs one atomic read and no formatting.
  if (traceEnabled_.load() != 1) return;
  CFrameworkLock lock;
  if (gSuppressed.load()) return;
  va_list args;
  va_start(args, format);
  const std::string text = Platform::FormatV(format, args);
  va_end(args);
  LogTrace::CLogTraceFacade::GetInstance().TraceText(text.c_str());
}

void CZorvBase::SetTraceEnabled(bool enable, bool recurseChildren, int childDepth, bool recurseParent,
                                int parentDepth) {
  std::lock_guard<Platform::CRecursiveMutex> hierarchy(gLayer->hierarchyLock);
  SetTraceEnabledLocked(enable, recurseChildren, childDepth, recurseParent, parentDepth);
}

// With the hierarchy lock held, which guards the links walked here.
void CZorvBase::SetTraceEnabledLocked(bool enable, bool recurseChildren, int childDepth, bool recurseParent,
                                      int parentDepth) {
  // Each step down uses up one level: a depth of 2 reaches children with 1 and grandchildren with
  // 0, where it stops, while -1 is passed on unchanged.
  if (recurseChildren && childDepth != 0) {
    for (CZorvBase* child : children_) {
      // Calls going down do not turn up again, and calls going up do not reach siblings; otherwise
      // the walk would run back and forth between parent and child.
      child->SetTraceEnabledLocked(enable, true, childDepth < 0 ? -1 : childDepth - 1, false, 0);
    }
  }
  if (recurseParent && parent_ && parentDepth != 0) {
    parent_->SetTraceEnabledLocked(enable, false, 0, true, parentDepth < 0 ? -1 : parentDepth - 1);
  }
  traceEnabled_.store(enable ? 1 : 0);
}

void CZorvBase::SuppressOutput() {
  CFrameworkLock lock;
  gSuppressed.store(true);
}

bool CZorvBase::IsOutputSuppressed() { return gSuppressed.load(); }

void CZorvBase::SetLogPath(const char* path) {
  if (!gLayer) return;
  // Resolved when the path is set, before the lock is taken; a later change of the environment
  // variable has no effect on it.
  const std::string resolved = ResolvePath(path, ".log", "zorvlogpath", "ZORVLOGPATH");
  std::lock_guard<Platform::CMutex> hold(gLayer->pathLock);
  gLayer->logPath = resolved;
}

void CZorvBase::SetTracePath(const char* path) {
  if (!gLayer) return;
  const std::string resolved = ResolvePath(path, ".trc", "zorvtracepath", "ZORVTRACEPATH");
  std::lock_guard<Platform::CMutex> hold(gLayer->pathLock);
  gLayer->tracePath = resolved;
}

std::string CZorvBase::GetLogPath() {
  if (!gLayer) return {};
  std::lock_guard<Platform::CMutex> hold(gLayer->pathLock);
  return gLayer->logPath;
}

std::string CZorvBase::GetTracePath() {
  if (!gLayer) return {};
  std::lock_guard<Platform::CMutex> hold(gLayer->pathLock);
  return gLayer->tracePath;
}

int CZorvBase::GetLiveCount() {
  CProtected guard;
  return gLiveCount;
}

namespace {
// Queues a copy of the text for one writer. The guard keeps the last object from destroying the
// layer meanwhile.
bool PostLine(bool toTrace, const char* text) {
  CProtected guard;
  if (!gLayer) return false;
  gLayer->StartWriters();
  std::string* item = text ? new std::string(text) : nullptr;
  auto& queue = toTrace ? gLayer->traceQueue : gLayer->logQueue;
  // On success the string belongs to the queue and the writer deletes it; a refused item is still
  // ours to free.
  if (queue.Post(item) == kQueueOk) return true;
  delete item;
  return false;
}
}  // namespace

bool CZorvBase::PostLogLine(const char* text) { return PostLine(false, text); }

bool CZorvBase::PostTraceLine(const char* text) { return PostLine(true, text); }

// ---- trace indentation ----

void BaseTraceIndent() { LogTrace::CTraceContext::GetInstance().Indent(2); }

void BaseTraceUnindent() { LogTrace::CTraceContext::GetInstance().Unindent(); }

// Indentation is kept per thread, so the object must be destroyed on the thread that made it, or
// another thread's level is closed.
CBaseTraceIndent::CBaseTraceIndent() { BaseTraceIndent(); }

CBaseTraceIndent::~CBaseTraceIndent() { BaseTraceUnindent(); }

}  // namespace Zorv::Ng
