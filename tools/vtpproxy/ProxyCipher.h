// The byte layer under each link of the VTP proxy stand-in: TLS with the
// stand-in's certificate, or nothing at all (plain TCP, for the stand-in's
// own tests of the VTP stream).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Zorv::VtpProxy {

enum class EReceive { kOk, kClosed, kFailed };

class IProxyCipher {
 public:
  virtual ~IProxyCipher() = default;
  // Bytes from the socket; the client's plain bytes they complete are
  // appended to `plain`. kFailed ends the link (`reason` says why).
  virtual EReceive Receive(const uint8_t* bytes, size_t length, std::vector<uint8_t>& plain,
                           std::string& reason) = 0;
  // Bytes the layer has to send of its own accord (the handshake's).
  virtual void TakeOutput(std::vector<uint8_t>& wire) = 0;
  // One write of plain bytes, appended to `wire` as the layer sends them.
  virtual bool Send(const uint8_t* bytes, size_t length, std::vector<uint8_t>& wire) = 0;
  // The layer's goodbye (a TLS close notification).
  virtual void Close(std::vector<uint8_t>& wire) = 0;
  virtual bool IsEstablished() const = 0;
};

class CProxyCipherFactory {
 public:
  CProxyCipherFactory();
  ~CProxyCipherFactory();
  // Both files empty: plain links. False with the reason when the
  // certificate and key cannot be loaded.
  bool Init(const std::string& certificateFile, const std::string& keyFile, std::string& error);
  std::unique_ptr<IProxyCipher> Make();

 private:
  struct SState;
  std::unique_ptr<SState> state_;
};

}  // namespace Zorv::VtpProxy
