// For tests only: an owner of CZorvAsyncSocket links that records every
// event, and waits on what it recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "net/client/ZorvAsyncSocket.h"

namespace Zorv::Net::Client::Test {

using TLink = CZorvAsyncSocket::TLink;

struct SEvent {
  uint32_t event = 0;
  TLink* link = nullptr;
  std::string data;  // the payload, or the text without its terminating zero
  uint32_t length = 0;
  uint32_t reference = 0;
  uint32_t error = 0;
  int32_t systemError = 0;
  uint32_t port = 0;
  uintptr_t connectTag = 0;  // the pointer-sized tag given to StartConnection
};

class CRecorder {
 public:
  // Runs inside the callback, before the event is recorded.
  std::function<void(CZorvAsyncSocket& engine, const SEvent& event)> hook;

  static void Callback(void* context, CZorvAsyncSocket* engine, uint32_t event, uint32_t port, TLink* link,
                       const void*, uint32_t, const void* connectData, uint32_t, const void* data, uint32_t length,
                       uint32_t reference, uint32_t error, int32_t systemError) {
    auto* self = static_cast<CRecorder*>(context);
    SEvent e;
    e.event = event;
    e.link = link;
    e.length = length;
    if (data && length) {
      const bool text = event >= CZorvAsyncSocket::eConnected && event <= CZorvAsyncSocket::eListenStopped;
      e.data.assign(static_cast<const char*>(data), text ? length - 1 : length);
    }
    e.reference = reference;
    e.error = error;
    e.systemError = systemError;
    e.port = port;
    e.connectTag = reinterpret_cast<uintptr_t>(connectData);
    if (self->hook) self->hook(*engine, e);
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->events_.push_back(std::move(e));
    self->changed_.notify_all();
  }

  std::vector<SEvent> Events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  std::vector<SEvent> Of(TLink* link, uint32_t event = 0) {
    std::vector<SEvent> out;
    for (const SEvent& e : Events()) {
      if (e.link == link && (event == 0 || e.event == event)) out.push_back(e);
    }
    return out;
  }
  // The data of a link's eData events, run together.
  static std::string DataOf(const std::vector<SEvent>& events, TLink* link) {
    std::string out;
    for (const SEvent& e : events) {
      if (e.link == link && e.event == CZorvAsyncSocket::eData) out += e.data;
    }
    return out;
  }
  std::string DataOf(TLink* link) { return DataOf(Events(), link); }
  bool WaitForData(TLink* link, const std::string& expected) {
    return WaitFor([&](const std::vector<SEvent>& events) { return DataOf(events, link) == expected; });
  }
  // True once `condition` holds for the events (false after ten seconds).
  // The condition runs with the recorder locked: it looks only at `events`.
  bool WaitFor(const std::function<bool(const std::vector<SEvent>&)>& condition) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return condition(events_); });
  }
  bool WaitForEvent(uint32_t event, TLink* link = nullptr) {
    return WaitFor([&](const std::vector<SEvent>& events) {
      for (const SEvent& e : events) {
        if (e.event == event && (!link || e.link == link)) return true;
      }
      return false;
    });
  }
  // The first event of this kind (on any link).
  SEvent First(uint32_t event) {
    for (const SEvent& e : Events()) {
      if (e.event == event) return e;
    }
    return {};
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SEvent> events_;
};

}  // namespace Zorv::Net::Client::Test
