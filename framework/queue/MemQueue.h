// The memory queue: an unbounded in-process queue of items with one-shot
// asynchronous readers. A producer puts items; a consumer registers a
// reader, and the queue's own worker thread ("CMemQueueInstance::WorkerThread",
// a framework pool thread) hands the next item to the next waiting reader
// through the reader owner's callback. Closing the queue lets the worker
// deliver what is left to waiting readers, then tell every reader still
// waiting that the queue is closed; the worker then ends.
//
//   CMemQueueInstance<std::unique_ptr<CJob>> queue;     // starts the worker
//   queue.AsyncRead(this, context);                     // under the framework lock
//   queue.Put(std::move(job));
//   ... IReader::OnItem(reader, context, job)           // on the worker, lock held
//   queue.Close();
//   ... IReader::OnClosed(reader, context)              // for readers still waiting
//
// Threads: Put, TryGet, AsyncRead, Close and Count are called with the
// framework lock held, which the worker also holds while it delivers, so
// OnItem and OnClosed run on the worker with the lock held.
//
// Destroying a queue closes it and waits until its worker has ended (giving
// the framework lock up meanwhile), so no worker outlives its queue; a
// queue destroyed by its own worker (from a callback) lets the worker end
// on its own once the callback returns. Items still queued are destroyed
// with the queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "framework/lock/FrameworkLock.h"
#include "framework/threads/FrameworkThreadPool.h"

namespace Zorv::Ng::MemQueue {

namespace _Private {
template <typename T>
struct TAsyncReader;
}

// Implemented by the consumer; called on the worker with the framework lock
// held. The reader is the one AsyncRead returned; the queue destroys it after
// either call.
template <typename T>
class IReader {
 public:
  // An item was taken for this reader; it now belongs to the owner.
  virtual void OnItem(_Private::TAsyncReader<T>* reader, uintptr_t context, T item) = 0;
  // The queue was closed and is empty.
  virtual void OnClosed(_Private::TAsyncReader<T>* reader, uintptr_t context) = 0;

 protected:
  ~IReader() = default;
};

namespace _Private {

template <typename T>
struct TAsyncReader {
  IReader<T>* owner = nullptr;
  uintptr_t context = 0;
};

// Results of TryGet.
enum ETryGet : int { kItem = 0, kEmpty = 1, kClosed = 2 };

template <typename T>
class CMemQueueInstance {
 public:
  CMemQueueInstance() : state_(std::make_shared<SState>()) {
    auto* started = new std::shared_ptr<SState>(state_);
    if (!CFrameworkThreadPool::GetInstance().StartThread(&Worker, started, "CMemQueueInstance::WorkerThread")) {
      delete started;
      state_->workerEnded = true;
    }
  }
  ~CMemQueueInstance() {
    bool fromWorker = false;
    {
      std::lock_guard lock(state_->mutex);
      state_->orphaned = true;
      state_->closed = true;
      state_->wake = true;
      fromWorker = state_->workerThread == std::this_thread::get_id();
    }
    state_->signal.notify_all();
    if (fromWorker) return;
    // The worker may wait for the framework lock: give it up meanwhile.
    CFrameworkUnlock unlock;
    std::unique_lock lock(state_->mutex);
    state_->signal.wait(lock, [&] { return state_->workerEnded; });
  }
  CMemQueueInstance(const CMemQueueInstance&) = delete;
  CMemQueueInstance& operator=(const CMemQueueInstance&) = delete;

  void Put(T item) {
    state_->items.push_back(std::move(item));
    if (!state_->readers.empty()) Wake();
  }
  int TryGet(T& item) {
    if (!state_->items.empty()) {
      item = std::move(state_->items.front());
      state_->items.pop_front();
      return kItem;
    }
    if (!Closed()) return kEmpty;
    Wake();
    return kClosed;
  }
  TAsyncReader<T>* AsyncRead(IReader<T>* owner, uintptr_t context) {
    state_->readers.push_back(std::make_unique<TAsyncReader<T>>(TAsyncReader<T>{owner, context}));
    TAsyncReader<T>* reader = state_->readers.back().get();
    if (!state_->items.empty() || Closed()) Wake();
    return reader;
  }
  void Close() {
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    Wake();
  }
  size_t Count() const { return state_->items.size(); }
  // Takes every queued item out (they are destroyed).
  void Flush() { state_->items.clear(); }
  // Whether the worker has ended (for tests).
  bool WorkerEnded() const {
    std::lock_guard lock(state_->mutex);
    return state_->workerEnded;
  }

 private:
  struct SState {
    // Guarded by the framework lock.
    std::deque<T> items;
    std::list<std::unique_ptr<TAsyncReader<T>>> readers;
    // Guarded by mutex: the wake-up, the close and the worker's end.
    mutable std::mutex mutex;
    std::condition_variable signal;
    bool wake = false;
    bool closed = false;
    bool orphaned = false;
    bool workerEnded = false;
    std::thread::id workerThread;
  };

  bool Closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }
  void Wake() {
    {
      std::lock_guard lock(state_->mutex);
      state_->wake = true;
    }
    state_->signal.notify_all();
  }

  static void Worker(void* argument) {
    std::shared_ptr<SState> state = std::move(*static_cast<std::shared_ptr<SState>*>(argument));
    delete static_cast<std::shared_ptr<SState>*>(argument);
    {
      std::lock_guard lock(state->mutex);
      state->workerThread = std::this_thread::get_id();
    }
    for (bool ended = false; !ended;) {
      bool orphaned = false;
      {
        std::unique_lock lock(state->mutex);
        state->signal.wait(lock, [&] { return state->wake; });
        state->wake = false;
        orphaned = state->orphaned;
      }
      if (orphaned) break;
      CFrameworkLock lock;
      while (!state->items.empty() && !state->readers.empty()) {
        std::unique_ptr<TAsyncReader<T>> reader = std::move(state->readers.front());
        state->readers.pop_front();
        T item = std::move(state->items.front());
        state->items.pop_front();
        reader->owner->OnItem(reader.get(), reader->context, std::move(item));
        std::lock_guard guard(state->mutex);
        if (state->orphaned) break;
      }
      {
        std::lock_guard guard(state->mutex);
        if (state->orphaned) break;
        if (!state->items.empty() || !state->closed) continue;
      }
      auto readers = std::move(state->readers);
      state->readers.clear();
      for (auto& reader : readers) {
        reader->owner->OnClosed(reader.get(), reader->context);
        std::lock_guard guard(state->mutex);
        if (state->orphaned) break;
      }
      ended = true;
    }
    std::lock_guard lock(state->mutex);
    state->workerEnded = true;
    state->signal.notify_all();
  }

  std::shared_ptr<SState> state_;
};

}  // namespace _Private

using _Private::CMemQueueInstance;
using _Private::TAsyncReader;

}  // namespace Zorv::Ng::MemQueue
