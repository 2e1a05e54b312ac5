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
#include <vector>

namespace Vtp {

// One entry of the proxy list the service supplies.
struct SProxyAddress {
  std::string address;
  std::string serviceName;
  bool operator==(const SProxyAddress&) const = default;
};

// One address of a well-known server behind the proxies.
struct SServerAddress {
  std::string address;
  int32_t port = 0;
  bool operator==(const SServerAddress&) const = default;
};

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

// What the VTP core keeps across restarts (each value enciphered with a key
// of this machine), the machine identity and a millisecond clock. Reads of
// absent or unreadable values give the failure result; writes report
// nothing back.
class IOs_Configuration {
 public:
  // The raw identity of this machine. It keys the stored values; it is
  // never sent anywhere as it stands.
  virtual std::string IOs_Configuration_GetMachineId() = 0;
  // Always 2.
  virtual int32_t IOs_Configuration_GetInternetConnectionType() = 0;
  // The stored proxy list ("Vtp0"); empty when absent or unreadable.
  virtual void IOs_Configuration_GetProxyList(std::vector<SProxyAddress>& list) = 0;
  virtual uint64_t IOs_Configuration_GetMilliseconds() = 0;
  // The timed start ("Vtp1", "%u:%d"); true when both numbers were read.
  virtual bool IOs_Configuration_GetTimedStartPosition(uint32_t& time, int32_t& position) = 0;
  // An option the service supplied; false when never stored or unreadable.
  virtual bool IOs_Configuration_GetOption(const std::string& name, std::string& value) = 0;
  // The well-known servers of a service; true when there is at least one.
  virtual bool IOs_Configuration_GetWellKnownServerAddressList(const std::string& serviceName,
                                                               std::vector<SServerAddress>& list) = 0;
  // A pending enforced proxy, handed out once.
  virtual bool IOs_Configuration_GetEnforcedProxyAddress(std::string& address, std::string& serviceName) = 0;
  virtual void IOs_Configuration_SetProxyList(const std::vector<SProxyAddress>& list) = 0;
  virtual void IOs_Configuration_SetTimedStartPosition(uint32_t time, int32_t position) = 0;
  virtual void IOs_Configuration_SetOption(const std::string& name, const std::string& value) = 0;
  virtual void IOs_Configuration_SetWellKnownServerAddressList(const std::string& serviceName,
                                                               const std::vector<SServerAddress>& list) = 0;
  virtual void IOs_Configuration_SetEnforcedProxyAddress(const std::string& address,
                                                         const std::string& serviceName) = 0;
  virtual ~IOs_Configuration() = default;
};

// The outcome of a DNS lookup started through IOs_Dns. Delivered on the DNS
// worker's thread; the receiver serialises it with the framework lock.
class IDnsResult {
 public:
  virtual ~IDnsResult() = default;
  // The IPv4 addresses in dotted text, in the answer's order.
  virtual void IDnsResultSuccess(uintptr_t handle, uintptr_t context, const std::vector<std::string>& addresses) = 0;
  virtual void IDnsResultFailed(uintptr_t handle, uintptr_t context) = 0;
};

// Asynchronous address lookups.
class IOs_Dns {
 public:
  // Always true; the outcome goes to `callback` later, never during Start.
  virtual bool IOs_Dns_Start(uintptr_t context, uintptr_t& handle, const std::string& hostName,
                             IDnsResult* callback) = 0;
  // No outcome follows for a cancelled lookup.
  virtual void IOs_Dns_Cancel(uintptr_t handle) = 0;
  virtual ~IOs_Dns() = default;
};

// Asynchronous HTTP GET requests with the client's browser user agent.
class IOs_WebRequest {
 public:
  class IResult {
   public:
    virtual ~IResult() = default;
    // `success` false: `statusCode` is the worker's code (400 for its own
    // failures) and there is no data. The data is valid during the call.
    virtual void IOs_WebRequestResult(uintptr_t handle, uintptr_t context, bool success, int32_t statusCode,
                                      const uint8_t* data, uint32_t size, const std::string& text) = 0;
  };
  // Always true; the outcome goes to `callback` later, never during Start.
  virtual bool IOs_WebRequest_StartWebRequest(uintptr_t context, IResult* callback, const std::string& url,
                                              uintptr_t& handle) = 0;
  // No outcome follows for a cancelled request.
  virtual void IOs_WebRequest_CancelWebRequest(uintptr_t handle) = 0;
  virtual ~IOs_WebRequest() = default;
};

}  // namespace Vtp
