// The events thread of a call's audio pipeline.
//
// The audio threads (microphone capture, jitter buffer) must never wait for
// a call's logic, so they only queue their events, an (event code, value)
// pair, through SendCallbackMessage and return. A thread of its own named
// "CallbackEvents" takes the pairs in posting order and calls the owner's
// event callback with the framework lock held. Each pipeline has one.
//
//   CCallbackEvents events;
//   events.Start(call, &CCall::OnVoiceEvent);     // the owner's callback
//   events.SendCallbackMessage(kEventDtmfDigit, '5');   // any thread
//
// Start ends the thread of an earlier Start before it starts the next, so
// exactly one thread ever reaches the owner's callback; once CancelThread
// (or the destructor) has returned no callback is made any more, not even
// for events still queued. Start, CancelThread and the destructor come from
// the owner's thread, possibly with the framework lock held: they give the
// lock up while they wait for the thread to end, as the thread needs it to
// drop what is still queued. Called from inside the callback (on the
// events thread itself) they do not wait, and the thread ends as soon as
// the callback returns.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Event.h"
#include "platform/Mutex.h"

namespace Zorv::Audio {

// The events a pipeline delivers, with what their value holds.
enum ECallbackEvent : int32_t {
  kEventSoundEnded = 0,      // the sound's user value: its last part went out (not for looping sounds)
  kEventSoundReleased = 1,   // the sound's user value: the sound is done with (after an end, a stop or a cancel)
  kEventSoundStarted = 2,    // the sound's user value
  kEventDtmfDigit = 3,       // the digit's character: '0'..'9', '*', '#', 'A'..'D'
  kEventSoundDiscarded = 5,  // the sound's user value: a stop dropped its last part before it was played
};

using EventCallback = void (*)(void* context, int32_t eventCode, int32_t value);

class CCallbackEvents {
 public:
  // Slots of each thread's queue; further events go to its overflow list.
  static constexpr uint32_t kQueueSlots = 10;

  CCallbackEvents();
  ~CCallbackEvents();
  CCallbackEvents(const CCallbackEvents&) = delete;
  CCallbackEvents& operator=(const CCallbackEvents&) = delete;

  // Ends a running thread, stores the owner and its callback (null: events
  // are taken and dropped) and starts the thread; returns once it runs.
  void Start(void* callbackContext, EventCallback eventCallback);
  // Queues one event; any thread. Dropped while no thread runs.
  void SendCallbackMessage(int32_t eventCode, int32_t value);
  // Clears the callback and ends the thread; nothing while none runs.
  void CancelThread();

 private:
  struct SRun;
  void StartThread(void* callbackContext, EventCallback eventCallback);
  static void ThreadProc(void* argument);

  Platform::CMutex runLock_;    // guards run_ (posters read it from any thread)
  std::shared_ptr<SRun> run_;   // the running thread's state, shared with it
};

}  // namespace Zorv::Audio
