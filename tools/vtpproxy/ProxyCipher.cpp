#include "tools/vtpproxy/ProxyCipher.h"

#include "platform/TlsContext.h"
#include "platform/TlsSession.h"

namespace Zorv::VtpProxy {
namespace {

class CPlain final : public IProxyCipher {
 public:
  EReceive Receive(const uint8_t* bytes, size_t length, std::vector<uint8_t>& plain, std::string&) override {
    plain.insert(plain.end(), bytes, bytes + length);
    return EReceive::kOk;
  }
  void TakeOutput(std::vector<uint8_t>&) override {}
  bool Send(const uint8_t* bytes, size_t length, std::vector<uint8_t>& wire) override {
    wire.insert(wire.end(), bytes, bytes + length);
    return true;
  }
  void Close(std::vector<uint8_t>&) override {}
  bool IsEstablished() const override { return true; }
};

// The server side of one TLS link; every write of the stand-in becomes its
// own record (or records of 16384 bytes at most).
class CTls final : public IProxyCipher {
 public:
  explicit CTls(const Platform::CTlsServerContext& context) : started_(session_.StartServer(context)) {}

  EReceive Receive(const uint8_t* bytes, size_t length, std::vector<uint8_t>& plain, std::string& reason) override {
    if (!started_ || !session_.Feed(bytes, length)) {
      reason = "TLS: " + session_.ErrorText();
      return EReceive::kFailed;
    }
    if (!session_.IsEstablished()) {
      const Platform::ETlsStep step = session_.Handshake();
      if (step == Platform::ETlsStep::Failed) {
        reason = "TLS handshake failed: " + session_.ErrorText();
        return EReceive::kFailed;
      }
      if (step == Platform::ETlsStep::Continue) return EReceive::kOk;
    }
    for (;;) {
      uint8_t buffer[Platform::CTlsSession::kMaxFragment];
      size_t got = 0;
      switch (session_.Read(buffer, sizeof buffer, got)) {
        case Platform::ETlsRead::Data:
          plain.insert(plain.end(), buffer, buffer + got);
          continue;
        case Platform::ETlsRead::NeedMore:
          return EReceive::kOk;
        case Platform::ETlsRead::Closed:
          return EReceive::kClosed;
        case Platform::ETlsRead::Failed:
          reason = "TLS: " + session_.ErrorText();
          return EReceive::kFailed;
      }
    }
  }
  void TakeOutput(std::vector<uint8_t>& wire) override {
    if (session_.OutputLength() == 0) return;
    wire.insert(wire.end(), session_.OutputData(), session_.OutputData() + session_.OutputLength());
    session_.ConsumeOutput();
  }
  bool Send(const uint8_t* bytes, size_t length, std::vector<uint8_t>& wire) override {
    if (!session_.IsEstablished() || !session_.Write(bytes, length)) return false;
    TakeOutput(wire);
    return true;
  }
  void Close(std::vector<uint8_t>& wire) override {
    if (!session_.IsEstablished()) return;
    session_.Shutdown();
    TakeOutput(wire);
  }
  bool IsEstablished() const override { return session_.IsEstablished(); }

 private:
  Platform::CTlsSession session_;
  const bool started_;
};

}  // namespace

struct CProxyCipherFactory::SState {
  std::unique_ptr<Platform::CTlsServerContext> context;
};

CProxyCipherFactory::CProxyCipherFactory() : state_(std::make_unique<SState>()) {}
CProxyCipherFactory::~CProxyCipherFactory() = default;

bool CProxyCipherFactory::Init(const std::string& certificateFile, const std::string& keyFile, std::string& error) {
  if (certificateFile.empty() && keyFile.empty()) return true;
  Platform::STlsServerSettings settings;
  settings.certificate.certificateFile = certificateFile;
  settings.certificate.keyFile = keyFile;
  auto context = std::make_unique<Platform::CTlsServerContext>();
  if (!context->Init(settings)) {
    error = "TLS certificate: " + context->ErrorText();
    return false;
  }
  state_->context = std::move(context);
  return true;
}

std::unique_ptr<IProxyCipher> CProxyCipherFactory::Make() {
  if (state_->context) return std::make_unique<CTls>(*state_->context);
  return std::make_unique<CPlain>();
}

}  // namespace Zorv::VtpProxy
