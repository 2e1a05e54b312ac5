// One TLS layer instance: the TLS state of one link of a configured
// connection, client or server side. Its layer (SslClientLayer.h,
// SslServerLayer.h) creates it, hands it the bytes received on the link and
// the data to send; everything the instance produces goes to its owner's
// ISsl. With framing on, a ZorvSyncParser sits between the TLS stream and
// the owner.
//
// The owner may destroy the instance from inside any of its callbacks: the
// instance then finishes the call it is in without touching the owner again
// and deletes itself at its end.
//
// Used by one thread at a time (the owner's, with the framework lock held).
#pragma once

#include <cstdint>
#include <string>

#include "framework/timers/TimersImplementation.h"
#include "net/tls/ISsl.h"
#include "net/tls/TlsRecordAssembler.h"
#include "net/tls/ZorvSyncParser.h"
#include "platform/TlsSession.h"

namespace Zorv::Platform {
class CTlsClientContext;
class CTlsServerContext;
}  // namespace Zorv::Platform

namespace Zorv::Ng::Connections::_Private::Ssl {

class SslLayerInstance : public IZorvSyncParser {
 public:
  SslLayerInstance(ISsl* owner, uintptr_t ownerContext, bool useFraming, const char* className);
  ~SslLayerInstance() override;

  uint32_t Reference() const { return reference_; }
  bool IsEstablished() const { return established_; }

  // Received TCP bytes.
  void Receive(const uint8_t* data, uint32_t length);
  // Application data: framed when framing is on. False unless established.
  bool Send(SConnectionError* error, const uint8_t* data, uint32_t length, std::string* failureText);

  // The layer's DestroyInstance: the reference is gone at once; the object
  // goes now, or at the end of the call it is in.
  void Destroy();

  void IZorvSyncParserData(const uint8_t* data, uint32_t length) override;
  bool IZorvSyncParserTx(SConnectionError* error, const uint8_t* data, uint32_t length,
                         std::string* failureText) override;

 protected:
  // Keeps the instance alive for one call; deletes it at the end of the
  // outermost call when Destroy was asked for meanwhile.
  class CCall {
   public:
    explicit CCall(SslLayerInstance& instance) : instance_(instance) { ++instance_.depth_; }
    ~CCall();
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;

   private:
    SslLayerInstance& instance_;
  };

  // The owner is still there to be told things.
  bool Live() const { return !destroyed_ && !failed_; }
  // Sends what the session has to send through ISslWrite.
  bool Flush(SConnectionError* error);
  // Tells the owner ISslClose once; traces the reason.
  void Fail(const char* method, const std::string& reason);
  // The handshake reached its end: stops what waits for it, tells ISslConnect.
  void Established();
  virtual void OnEstablished() {}

  Platform::CTlsSession session_;
  ISsl* owner_;
  uintptr_t ownerContext_;
  uint32_t reference_ = 0;
  const char* className_;

 private:
  // One complete record has been fed to the session.
  void HandleRecord();
  void Decrypt();

  bool useFraming_;
  ZorvSyncParser parser_;
  CTlsRecordAssembler assembler_;
  bool established_ = false;
  bool failed_ = false;
  bool destroyed_ = false;
  int depth_ = 0;
  uint8_t plain_[Platform::CTlsSession::kMaxFragment];
};

class SslClientLayerInstance final : public SslLayerInstance {
 public:
  SslClientLayerInstance(ISsl* owner, uintptr_t ownerContext, bool useFraming);
  // Starts the session toward `peerName` and registers the reference;
  // false (traced) when the session cannot start.
  bool Start(const Platform::CTlsClientContext& context, const std::string& peerName, bool useClientCertificate);
  // Sends the first handshake message; false when it could not be written.
  bool SendHello();
};

class SslServerLayerInstance final : public SslLayerInstance, public TimersV2::ITimers {
 public:
  static constexpr uint32_t kHandshakeTimeoutMs = 300000;

  SslServerLayerInstance(ISsl* owner, uintptr_t ownerContext, bool useFraming, TimersV2::Timers& timers);
  ~SslServerLayerInstance() override;
  // Starts the session, registers the reference and the handshake timer.
  bool Start(const Platform::CTlsServerContext& context);

  void ITimersTimerExpired(TimersV2::TimerHandle handle, void* context) override;

 private:
  void OnEstablished() override;
  void StopTimer();

  TimersV2::Timers& timers_;
  TimersV2::TimerHandle handshakeTimer_ = TimersV2::kNoTimer;
};

}  // namespace Zorv::Ng::Connections::_Private::Ssl
