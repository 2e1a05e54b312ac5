// The adaptor interfaces through which the VTP core reaches the system, and
// the callbacks the core gives them. The core (client protocol, connection
// control, transport) uses nothing else of the system besides these, the
// application's storage and the trace sink; tests put fakes here
// (VtpTestFakes.h).
//
// Implementations: CSslConnector (SslConnector.h) over the framework's TLS
// client, CApplicationTimers (ApplicationTimers.h) over a timer thread,
// and, with the later parts of the VTP layer, the UTC-time, configuration,
// DNS and web-request adaptors. Every call into the core through these
// callbacks holds the framework lock.
#pragma once

#include <cstdint>
#include <string>

namespace Vtp {

// Declared with the parts of the layer that use them.
class IOs_Configuration;
class IOs_Dns;
class IOs_WebRequest;

// The events of a TLS link to a VTP proxy, for the owner that opened it.
// `context` is the value given to Connect. Bytes are valid during the call.
class ISslConnector {
 public:
  virtual ~ISslConnector() = default;
  virtual void ISslConnector_Connected(uint32_t handle, uintptr_t context) = 0;
  // `code` is the connection error record's detail, `text` the record's text.
  virtual void ISslConnector_ConnectError(uint32_t handle, uintptr_t context, int32_t code,
                                          const std::string& text) = 0;
  virtual void ISslConnector_Disconnected(uint32_t handle, uintptr_t context, int32_t code,
                                          const std::string& text) = 0;
  virtual void ISslConnector_Data(uint32_t handle, uintptr_t context, const uint8_t* bytes, uint32_t length) = 0;
};

// TLS links to the VTP proxies.
class IOs_SslConnector {
 public:
  // Starts a link; true when it is being opened (its outcome follows as
  // ISslConnector_Connected or ISslConnector_ConnectError to `callback`),
  // false with `errorText` when it could not be started. Every later event
  // of every link goes to the callback of the latest Connect.
  virtual bool IOs_SslConnector_Connect(const std::string& address, int32_t port, const std::string& serviceName,
                                        uintptr_t context, uint32_t& handle, std::string& errorText,
                                        ISslConnector* callback) = 0;
  // Hands at most one TLS record's worth (16384 bytes) to the link; false
  // for an unknown or closed link.
  virtual bool IOs_SslConnector_SendData(uint32_t handle, const uint8_t* bytes, uint32_t length,
                                         std::string& errorText) = 0;
  // Graceful close; the owner hears ISslConnector_Disconnected.
  virtual bool IOs_SslConnector_Close(uint32_t handle, const std::string& reason) = 0;
  // Ends the link at once; no further event.
  virtual void IOs_SslConnector_Cancel(uint32_t handle) = 0;
  virtual ~IOs_SslConnector() = default;
};

// The owner of application timers.
class IApplicationTimers {
 public:
  virtual ~IApplicationTimers() = default;
  // The timer (id, this owner) has expired; it fires once.
  virtual void IApplicationTimers_TimerFired(uintptr_t id) = 0;
};

// One-shot timers whose expiry is delivered under the framework lock. A
// timer is named by the pair (id, callback).
class IOs_ApplicationTimers {
 public:
  // Starts the timer, or restarts a running one with the new time-out.
  virtual void IOs_ApplicationTimers_StartTimer(uintptr_t id, uint32_t timeoutMs, IApplicationTimers* callback) = 0;
  // Nothing when no such timer runs.
  virtual void IOs_ApplicationTimers_StopTimer(uintptr_t id, IApplicationTimers* callback) = 0;
  virtual ~IOs_ApplicationTimers() = default;
};

// The UTC time of the service and its periodic time queries, which the
// client protocol pauses while RTP media run.
class IOs_UtcTime {
 public:
  virtual uint32_t IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970() = 0;
  virtual void IOs_UtcTime_TimeQueryOff() = 0;
  virtual void IOs_UtcTime_TimeQueryOn() = 0;
  virtual ~IOs_UtcTime() = default;
};

}  // namespace Vtp
