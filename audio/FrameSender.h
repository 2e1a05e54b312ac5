// Takes a pipeline's encoded payloads from the microphone's thread to the
// owner's frame callbacks.
//
// An owner's frame callback sends a payload on its way, and a call does that
// under the framework lock. The microphone's thread must not wait for that
// lock: a user interface or an engine that holds it for long would leave a
// gap in the call's audio. So the microphone's thread only queues each
// payload with the callback, context and channel it is for, and returns; a
// thread of the sender's own, "VoiceFrameSender", takes them in order and
// makes the callbacks with the framework lock held, as the owners expect
// (the events thread does the same for events, CallbackEvents.h).
//
//   CFrameSender sender;
//   sender.Start();
//   sender.Post({&OnFrame, nullptr, call, -1}, packet, length);   // microphone thread
//   sender.Forget(call);                                          // owner: no more for it
//   sender.Stop();
//
// The queue holds two seconds of 20 ms frames; while it is full the oldest
// payload gives way to the newest, and is counted. Forget, Clear and Stop take the framework lock: once
// they return, nothing queued for that context (for any, after Clear and
// Stop) is delivered any more. Start, Forget, Stop and the destructor come from the
// owner's thread, possibly with the framework lock held (Stop gives it up
// while it waits for the thread to end); from inside a callback Stop does
// not wait, and the thread ends once the callback returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Zorv::Audio {

// frame callback(context, packet, length): the payload behind the reserve.
using FrameCallback = void (*)(void* context, uint8_t* data, int length);
// conference frame callback(context, channel id, packet, length)
using ConferenceFrameCallback = void (*)(void* context, int channelId, uint8_t* data, int length);

class CFrameSender {
 public:
  static constexpr uint32_t kSlots = 100;
  static constexpr int kPacketBytes = 1466;

  // Where a payload goes: the frame callback, or else the conference frame
  // callback with the channel.
  struct STarget {
    FrameCallback frame = nullptr;
    ConferenceFrameCallback conference = nullptr;
    void* context = nullptr;
    int channel = -1;
  };

  CFrameSender();
  ~CFrameSender();
  CFrameSender(const CFrameSender&) = delete;
  CFrameSender& operator=(const CFrameSender&) = delete;

  // Starts the thread (a running one first ends); false when it cannot.
  bool Start();
  // Drops what is queued and ends the thread.
  void Stop();
  // Queues a copy of the packet (at most kPacketBytes), in place of the
  // oldest when the queue is full; false when no thread runs.
  bool Post(const STarget& target, const uint8_t* packet, int length);
  // Drops what is queued for `context`.
  void Forget(void* context);
  // Drops everything queued.
  void Clear();
  // Payloads that gave way in a full queue, over the object's life.
  uint32_t Dropped() const { return dropped_.load(); }

 private:
  // What one thread works with, shared between the object and its thread:
  // a thread whose owner has gone (or started the next thread) touches
  // nothing but its own run.
  struct SRun;
  static void Run(const std::shared_ptr<SRun>& run);
  // Drops what is queued for `context`, or everything.
  void Drop(bool onlyContext, void* context);

  std::mutex runLock_;  // run_ against the microphone's thread
  std::shared_ptr<SRun> run_;
  std::atomic<uint32_t> dropped_{0};
};

}  // namespace Zorv::Audio
