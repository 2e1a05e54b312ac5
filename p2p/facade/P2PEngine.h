// IP2PEngine: the client engine as the peer-to-peer facade reports to it,
// with the five callbacks it gives at start-up; IMediaEncryptionContext: a
// call's media encryption context for frames to and from PSTN gateways.
//
// Threads: the facade calls both with the framework lock held.
#pragma once

#include <cstdint>

#include "p2p/P2PResult.h"

class IP2PEngine {
 public:
  // ClassP2PCallBack kinds.
  static constexpr uint32_t kSignaling = 0;
  static constexpr uint32_t kMedia = 64;
  static constexpr uint32_t kTestMessage = 128;

  // "RT_CONNECTION" and "RT_SAR" results.
  virtual void P2PConnectionCallBack(const P2PResult& result) = 0;
  // Every received signalling message, media frame and test message; call
  // id -1 is the connection server.
  virtual void ClassP2PCallBack(uint32_t kind, int callId, const uint8_t* bytes, uint32_t length, bool p2p,
                                uint32_t vocoder, uint16_t sequence, bool isNg) = 0;
  // "RT_CALLSETUP" results and a call's test time-out ("TIMEOUT").
  virtual void P2PCallSetupCallback(uint32_t code, int callId, const IEMediaInfoV2* media) = 0;
  virtual void P2PNatDetectionCallback(uint32_t code, const char* text, uint32_t length) = 0;
  virtual void P2PHeartbeatDeterminationCallBack(uint32_t code, uint32_t heartbeatMs) = 0;

 protected:
  ~IP2PEngine() = default;
};

class IMediaEncryptionContext {
 public:
  // In place, same length; 0 on success.
  virtual int Protect(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc) = 0;
  virtual int Unprotect(uint8_t* payload, uint32_t length, uint16_t sequence, uint32_t ssrc) = 0;

 protected:
  ~IMediaEncryptionContext() = default;
};
