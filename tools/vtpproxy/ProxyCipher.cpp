#include "tools/vtpproxy/ProxyCipher.h"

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

}  // namespace

struct CProxyCipherFactory::SState {
  bool tls = false;
};

CProxyCipherFactory::CProxyCipherFactory() : state_(std::make_unique<SState>()) {}
CProxyCipherFactory::~CProxyCipherFactory() = default;

bool CProxyCipherFactory::Init(const std::string& certificateFile, const std::string& keyFile, std::string& error) {
  if (certificateFile.empty() && keyFile.empty()) return true;
  error = "TLS links are not built yet";
  return false;
}

std::unique_ptr<IProxyCipher> CProxyCipherFactory::Make() { return std::make_unique<CPlain>(); }

}  // namespace Zorv::VtpProxy
