// The base object of the client library: a named object in a parent-child
// hierarchy with its own trace switch, whose Log and Trace write printf-style
// lines to the framework's log and trace outputs. The client writes its own
// log and trace lines through the process-wide default object:
//
//   CZorvBase::GetDefault().Log("CCalvanetApp::InitInstance - started as %s", name.c_str());
//
// The base layer (created with the first live object, destroyed with the
// last) also keeps the log and trace file paths of the client library, and
// two writer threads, each with its queue, that append queued lines to those
// files. Nothing in the program queues lines for them today (Log and Trace go
// through the framework), so the threads start with the first queued line,
// not with the first object, and end with the last object.
//
// Locks, outermost first: the construction guard
// (CConstructorAndDestructorProtector), the hierarchy lock (guards every
// object's parent and children links), then one object's own lock (guards
// reads of its parent link); no two object locks are held at once. Log and
// Trace take the framework lock. Objects are constructed and destroyed inside the guard while it
// exists; one constructed before the guard (by an earlier static
// initialiser) or destroyed after it (late at exit) runs without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/Mutex.h"

namespace Zorv::Ng {

class CZorvBase {
 public:
  // The construction guard: a lock with a class-wide alive flag. While the
  // flag is clear (before the guard's construction, after its destruction)
  // taking and releasing it do nothing and succeed.
  class CConstructorAndDestructorProtector {
   public:
    CConstructorAndDestructorProtector();
    ~CConstructorAndDestructorProtector();
    CConstructorAndDestructorProtector(const CConstructorAndDestructorProtector&) = delete;
    CConstructorAndDestructorProtector& operator=(const CConstructorAndDestructorProtector&) = delete;
    bool Lock();
    bool Unlock();
    static bool IsAlive() { return alive_.load(); }

   private:
    Platform::CRecursiveMutex mutex_;
    static constinit inline std::atomic<bool> alive_{false};
  };

  // The process-wide default object: no name, no parent.
  static CZorvBase& GetDefault();

  explicit CZorvBase(const char* name = nullptr, CZorvBase* parent = nullptr);
  virtual ~CZorvBase();
  CZorvBase(const CZorvBase&) = delete;
  CZorvBase& operator=(const CZorvBase&) = delete;

  virtual CZorvBase* GetParent();
  // Null when the object has no name.
  const char* GetName() const { return name_ ? name_->c_str() : nullptr; }

  // Under the framework lock, unless output is suppressed: the line to the
  // framework's log.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The same to the trace, when this object's trace switch is on.
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Switches this object's trace, and with the flags its children's
  // (`childDepth` levels down) and its parents' (`parentDepth` levels up);
  // a depth of -1 is unlimited.
  void SetTraceEnabled(bool enable, bool recurseChildren, int childDepth, bool recurseParent, int parentDepth);
  void SetTraceEnabled(bool enable, bool recurseChildren, bool recurseParent) {
    SetTraceEnabled(enable, recurseChildren, -1, recurseParent, -1);
  }
  bool IsTraceEnabled() const { return traceEnabled_.load() == 1; }

  // From now on Log and Trace write nothing; the client calls it at
  // shut-down, before the framework's exit. One-way.
  static void SuppressOutput();
  static bool IsOutputSuppressed();

  // The client library's file paths. Null: "<executable>[<instance>].log"
  // (".trc"). A bare file name goes into the folder of the environment
  // variable "zorvlogpath" ("zorvtracepath") when it is set; a path with a
  // folder is taken as it is. Only while a base object lives.
  static void SetLogPath(const char* path);
  static void SetTracePath(const char* path);
  static std::string GetLogPath();
  static std::string GetTracePath();

  // Objects alive now.
  static int GetLiveCount();

  // Queues a line (its own line end included; null: an empty line) for the
  // writer thread of the log or trace file. False when no base object lives.
  static bool PostLogLine(const char* text);
  static bool PostTraceLine(const char* text);

  // The writer threads wait this long before the next batch, so lines that
  // arrive close together go out in one open, and retry a file that does
  // not open this often.
  static constexpr uint32_t kBatchDelayMs = 50;
  static constexpr uint32_t kOpenRetryMs = 10;
  static constexpr uint32_t kQueueCapacity = 1000;

 // The base layer's state; its definition is private to ZorvBase.cpp.
  struct SLayer;

 private:
  void SetTraceEnabledLocked(bool enable, bool recurseChildren, int childDepth, bool recurseParent, int parentDepth);

  mutable Platform::CRecursiveMutex objectLock_;
  CZorvBase* parent_ = nullptr;       // written under the hierarchy lock and objectLock_
  std::set<CZorvBase*> children_;     // guarded by the hierarchy lock
  std::optional<std::string> name_;
  std::atomic<int32_t> traceEnabled_{0};
};

// One trace indentation level of two blanks, for the scope.
class CBaseTraceIndent {
 public:
  CBaseTraceIndent();
  ~CBaseTraceIndent();
  CBaseTraceIndent(const CBaseTraceIndent&) = delete;
  CBaseTraceIndent& operator=(const CBaseTraceIndent&) = delete;
};

void BaseTraceIndent();
void BaseTraceUnindent();

}  // namespace Zorv::Ng
