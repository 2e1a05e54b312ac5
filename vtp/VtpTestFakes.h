// For tests only: recording fakes of the VTP core's seams (the adaptors of
// OsAdaptors.h, the protocol's callbacks, the trace sink) and byte helpers
// that build frames and messages from the wire layout, independently of the
// codec.
//
// Every fake records under its own mutex, so that a test may look at it
// from its own thread while the framework's threads call it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vtp/OsAdaptors.h"
#include "vtp/VtpClientProtocol.h"
#include "vtp/VtpTrace.h"

namespace Vtp::Test {

using Bytes = std::vector<uint8_t>;

// `from` must not be `to` itself: a vector cannot insert a range of its own elements.
inline void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// An inner brace list such as {channel, sequence} becomes a Bytes of exactly those bytes, which
// lets the helpers below mix single bytes with whole parts.
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) Append(all, part);
  return all;
}

// Keeps the low 16 bits only: 0x1234 gives 12 34, and a value of 65536 would give 00 00.
inline Bytes Be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
// High half first, so an identifier goes out in the order its hex digits are written.
inline Bytes Be64(uint64_t v) { return Concat({Be32(uint32_t(v >> 32)), Be32(uint32_t(v))}); }
// The length counts the closing zero byte: "abc" gives 00 00 00 04 61 62 63 00, and an empty text
// gives 00 00 00 01 00.
inline Bytes Str(const std::string& text) {
  Bytes b = Be32(uint32_t(text.size() + 1));
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return b;
}
// Unlike Str, no closing zero: the length is exactly the number of bytes, and empty input gives
// four zero bytes.
inline Bytes Bin(const Bytes& bytes) { return Concat({Be32(uint32_t(bytes.size())), bytes}); }
// Parentheses choose the constructor that repeats a value; braces would select the one that takes
// a list of elements.
inline Bytes Filled(size_t size, uint8_t value) { return Bytes(size, value); }

// The identifiers of the IEs: the first 8 bytes of the MD5 of the wire name,
// as Python's hashlib computes them (hashlib.md5(name).hexdigest()[:16]).
namespace Id {
inline constexpr uint64_t kMessageType = 0x20b67ff6d86442b2;
inline constexpr uint64_t kClientIdentification = 0x8157c9167820cfdf;
inline constexpr uint64_t kSessionNumber = 0x85c7a3dd97c3ae77;
inline constexpr uint64_t kRtpSessionInfo = 0x295f9716bc36f017;
inline constexpr uint64_t kDestinationAddress = 0x86d3a69a4d070c3b;
inline constexpr uint64_t kEndSessionReason = 0xce7e8449ea68c0c2;
inline constexpr uint64_t kEchoData = 0xc3df025b149e1e9a;
inline constexpr uint64_t kPreferredWan = 0x0050dc3fce47f0bb;
inline constexpr uint64_t kRtpVarPayloadSessionInfo = 0x3f228e50f26fb9bc;
inline constexpr uint64_t kUDPPort = 0x49468381b78e763c;
inline constexpr uint64_t kCCapability = 0xf0e5f0c40a7b54af;
inline constexpr uint64_t kEndPointData = 0x78dea1112a5b3585;
inline constexpr uint64_t kEndPointAckSize = 0xf8f37382477b5c8f;
}  // namespace Id

// One IE record as the codec writes it: identifier, contents length, and
// the contents: the IE's version byte (1) and its fields.
inline Bytes RawIe(uint64_t id, const Bytes& contents) {
  // The length covers the contents alone, not the 12 bytes before them. The contents are taken as
  // given, so a test can also build a record with another version byte or with none.
  return Concat({Be64(id), Be32(uint32_t(contents.size())), contents});
}
// Puts the version byte in front, which the length then includes. TypeIe(1) has contents 01 00 00
// 00 01, so its length is 5 and the whole record is 17 bytes.
inline Bytes Ie(uint64_t id, const Bytes& fields) { return RawIe(id, Concat({{1}, fields})); }
inline Bytes TypeIe(uint32_t type) { return Ie(Id::kMessageType, Be32(type)); }
inline Bytes SessionIe(uint32_t channel) { return Ie(Id::kSessionNumber, Be32(channel)); }
inline Bytes ReasonIe(int32_t code, const std::string& reason) {
  // A negative code is sent as its two's complement: -1 becomes ff ff ff ff.
  return Ie(Id::kEndSessionReason, Concat({Be32(uint32_t(code)), Str(reason)}));
}

// Frames of the stream.
inline Bytes Frame(uint8_t channel, const Bytes& message) {
  // The length excludes the five header bytes. EndSession(3) is two records of 17 bytes, so its
  // frame says 34 and takes 39 bytes.
  return Concat({{channel}, Be32(uint32_t(message.size())), message});
}
inline Bytes RtpFromProxy(uint8_t channel, uint8_t sequence, const Bytes& payload) {
  // No length is sent, so the receiver has to know the channel's payload size already; a payload
  // of another size shifts everything after it in the stream.
  return Concat({{channel, sequence}, payload});
}
inline Bytes RtpVariableFromProxy(uint8_t channel, uint8_t sequence, const Bytes& payload) {
  // Here the payload's length precedes it: "abc" on channel 2 with sequence 7 gives 02 07 00 03 61
  // 62 63.
  return Concat({{channel, sequence}, Be16(uint32_t(payload.size())), payload});
}
// The lengths nest. Three data bytes make a Bin of 7, IE contents of 8 and a record of 20, which
// with the type record makes 37 bytes. The channel is not in the message; it comes from Frame.
inline Bytes SessionData(const Bytes& data) { return Concat({TypeIe(1), Ie(Id::kEndPointData, Bin(data))}); }
inline Bytes SessionAck(uint32_t size) { return Concat({TypeIe(2), Ie(Id::kEndPointAckSize, Be32(size))}); }
// The ended channel is named inside the message, independently of the channel byte given to Frame.
// This form leaves the reason IE out altogether, rather than sending an empty one.
inline Bytes EndSession(uint32_t channel) { return Concat({TypeIe(4), SessionIe(channel)}); }
inline Bytes EndSession(uint32_t channel, int32_t code, const std::string& reason) {
  return Concat({TypeIe(4), SessionIe(channel), ReasonIe(code, reason)});
}

// What the protocol wrote, one entry per write.
class CRecordingTx final : public IVtpClientProtocolTx {
 public:
  struct SWrite {
    uint32_t handle;
    Bytes bytes;
  };
  void IVtpProtocolTx_Send(uint32_t handle, const uint8_t* bytes, uint32_t length) override {
    std::lock_guard lock(mutex_);
    // The bytes are copied because the entry outlives the call. A write of length 0 is kept as an
    // empty entry.
    writes_.push_back({handle, Bytes(bytes, bytes + length)});
  }
  std::vector<SWrite> Take() {
    std::lock_guard lock(mutex_);
    std::vector<SWrite> taken;
    // Swapping hands over the entries and leaves the list empty under one lock, so a concurrent
    // write lands either in this result or in the next, and is neither lost nor repeated.
    taken.swap(writes_);
    return taken;
  }
  // Every write joined, as the peer would read the stream.
  Bytes TakeStream() {
    // Takes no lock here, because Take locks the same mutex and std::mutex is not recursive. The
    // handles are dropped, so writes to different links run together in the order they were made.
    Bytes stream;
    for (const SWrite& write : Take()) Append(stream, write.bytes);
    return stream;
  }

 private:
  std::mutex mutex_;
  std::vector<SWrite> writes_;
};

// Every callback of the protocol's users as one line of text, in order.
class CEventLog {
 public:
  // Several fakes may share one log; the lines then show the order of calls across all of them.
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(lines_);
    return taken;
  }
  // Returns a copy and leaves the lines in place, so a test can poll for a line and still Take the
  // full list later.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline std::string Text(const uint8_t* bytes, uint32_t length) {
  // Uses the given length, not a terminator, so zero bytes inside the data stay in the line.
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

class CRecordingReport final : public IVtpClientProtocolReport {
 public:
  explicit CRecordingReport(CEventLog& log) : log_(log) {}
  void IVtpProtocolReport_Error(const std::string& text) override { log_.Add("Error " + text); }
  void IVtpProtocolReport_NewPreferredWan(int32_t value) override {
    log_.Add("PreferredWan " + std::to_string(value));
  }
  void IVtpProtocolReport_ShutdownRequested() override { log_.Add("ShutdownRequested"); }
  void IVtpProtocolReport_AllSessionsEnded() override { log_.Add("AllSessionsEnded"); }
  void IVtpProtocolReport_StreamUnusable(uint32_t handle, const std::string& reason) override {
    log_.Add("StreamUnusable " + std::to_string(handle) + " " + reason);
  }

 private:
  CEventLog& log_;
};

class CRecordingEcho final : public IVtpClientProtocolEcho {
 public:
  explicit CRecordingEcho(CEventLog& log) : log_(log) {}
  void IVtpProtocolEcho_Data(uint32_t handle, const uint8_t* bytes, uint32_t length) override {
    log_.Add("Echo " + std::to_string(handle) + " " + Text(bytes, length));
  }

 private:
  CEventLog& log_;
};

// A TCP-kind owner; lines name the channel ("ch1 Data abc").
class CRecordingRxVtp : public IVtpClientProtocolRxVtp {
 public:
  explicit CRecordingRxVtp(CEventLog& log) : log_(log) {}
  void IVtpProtocolRxVtp_Stopped(CVtpChannel* s, uintptr_t, int32_t code, const std::string& reason) override {
    log_.Add(Ch(s) + "Stopped " + std::to_string(code) + " " + reason);
  }
  void IVtpProtocolRxVtp_Data(CVtpChannel* s, uintptr_t, const uint8_t* bytes, uint32_t length) override {
    log_.Add(Ch(s) + "Data " + Text(bytes, length));
  }
  void IVtpProtocolRxVtp_Connected(CVtpChannel* s, uintptr_t) override { log_.Add(Ch(s) + "Connected"); }
  void IVtpProtocolRxVtp_ConnectFailed(CVtpChannel* s, uintptr_t, int32_t code, const std::string& reason) override {
    log_.Add(Ch(s) + "ConnectFailed " + std::to_string(code) + " " + reason);
  }
  void IVtpProtocolRxVtp_Refused(CVtpChannel* s, uintptr_t) override { log_.Add(Ch(s) + "Refused"); }
  void IVtpProtocolRxVtp_StopRequest(CVtpChannel* s, uintptr_t) override { log_.Add(Ch(s) + "StopRequest"); }

 protected:
  // Reads the channel number during the callback, so the session must be non-null and still carry
  // its number, in Stopped as well. The context argument is not recorded.
  static std::string Ch(const CVtpChannel* s) { return "ch" + std::to_string(s->channelNumber) + " "; }
  CEventLog& log_;
};

class CRecordingRxRtp final : public IVtpClientProtocolRxRtp {
 public:
  explicit CRecordingRxRtp(CEventLog& log) : log_(log) {}
  void IVtpProtocolRxRtp_Stopped(CVtpChannel* s, uintptr_t, int32_t code, const std::string& reason) override {
    log_.Add("ch" + std::to_string(s->channelNumber) + " RtpStopped " + std::to_string(code) + " " + reason);
  }
  void IVtpProtocolRxRtp_Data(CVtpChannel* s, uintptr_t, uint16_t sequence, uint32_t timestamp,
                              const uint8_t* payload, uint32_t length) override {
    // The sequence is the callback's 16-bit value, wider than the single byte RtpFromProxy puts on
    // the wire.
    log_.Add("ch" + std::to_string(s->channelNumber) + " Rtp " + std::to_string(sequence) + " " +
             std::to_string(timestamp) + " " + Text(payload, length));
  }

 private:
  CEventLog& log_;
};

class CFakeUtcTime final : public IOs_UtcTime {
 public:
  explicit CFakeUtcTime(CEventLog& log) : log_(log) {}
  // A constant, so anything derived from the time is the same in each run. The query itself is not
  // logged, unlike the switching on and off.
  uint32_t IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970() override { return 1'700'000'000; }
  void IOs_UtcTime_TimeQueryOff() override { log_.Add("TimeQueryOff"); }
  void IOs_UtcTime_TimeQueryOn() override { log_.Add("TimeQueryOn"); }

 private:
  CEventLog& log_;
};

// A link owner of the SSL connector: events as lines ("Connected 3"),
// received bytes per link.
class CRecordingLinkOwner final : public ISslConnector {
 public:
  // The name goes directly before the event and must bring its own separator: "A " gives "A
  // Connected 3". It tells apart owners that share a log.
  explicit CRecordingLinkOwner(CEventLog& log, std::string name = {}) : log_(log), name_(std::move(name)) {}
  void ISslConnector_Connected(uint32_t handle, uintptr_t) override { log_.Add(name_ + "Connected " + std::to_string(handle)); }
  void ISslConnector_ConnectError(uint32_t handle, uintptr_t, int32_t code, const std::string& text) override {
    log_.Add(name_ + "ConnectError " + std::to_string(handle) + " " + std::to_string(code) + " " + text);
  }
  void ISslConnector_Disconnected(uint32_t handle, uintptr_t, int32_t code, const std::string& text) override {
    log_.Add(name_ + "Disconnected " + std::to_string(handle) + " " + std::to_string(code) + " " + text);
  }
  // Bytes are gathered per link and not logged, since how a stream is cut into arrivals can vary.
  // The log therefore does not show where data came relative to the other events.
  void ISslConnector_Data(uint32_t handle, uintptr_t, const uint8_t* bytes, uint32_t length) override {
    std::lock_guard lock(mutex_);
    Bytes& received = received_[handle];
    received.insert(received.end(), bytes, bytes + length);
  }
  Bytes Received(uint32_t handle) {
    std::lock_guard lock(mutex_);
    // Gives everything received so far, without clearing it. A handle with no data yields an empty
    // result, and the lookup adds an entry for it, so even this read needs the lock.
    return received_[handle];
  }

 private:
  CEventLog& log_;
  std::string name_;
  std::mutex mutex_;
  std::map<uint32_t, Bytes> received_;
};

// The VTP trace as lines with their indentation ("  * Address = ...").
class CRecordingTrace final : public IVtpTrace {
 public:
  void IVtpTrace_Trace(const char* text) override {
    std::lock_guard lock(mutex_);
    // Indent and Unindent must stay paired: a negative depth would convert to a huge count, and
    // std::string would throw.
    lines_.push_back(std::string(depth_ * 2, ' ') + text);
  }
  void IVtpTrace_Indent() override {
    std::lock_guard lock(mutex_);
    ++depth_;
  }
  void IVtpTrace_Unindent() override {
    std::lock_guard lock(mutex_);
    --depth_;
  }
  void IVtpTrace_Resume() override {}
  // Claims that tracing was on but pauses nothing; lines traced between Pause and Resume are
  // recorded like the others.
  void IVtpTrace_Pause(bool& wasOn) override { wasOn = true; }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Lets a test check that scopes were closed: with every Indent matched by an Unindent it returns
  // 0.
  int Depth() {
    std::lock_guard lock(mutex_);
    return depth_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  int depth_ = 0;
};

// Installs a trace sink for a scope.
class CTraceInstall {
 public:
  // The sink is process-wide and held by address, so the trace must outlive this object.
  explicit CTraceInstall(IVtpTrace& trace) { CVtpTrace::GetInstance().SetTrace(&trace); }
  // Clears the sink instead of restoring an earlier one: after a nested install ends, the outer
  // trace no longer receives anything.
  ~CTraceInstall() { CVtpTrace::GetInstance().SetTrace(nullptr); }
  // Not copyable, since the end of a copy would remove the sink while the first object is still in
  // scope.
  CTraceInstall(const CTraceInstall&) = delete;
  CTraceInstall& operator=(const CTraceInstall&) = delete;
};

}  // namespace Vtp::Test
