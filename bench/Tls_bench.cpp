// Bytes per second through a TLS link pair in one process: the client layer
// sending to the server layer (each with its own session, the bytes moved
// by their owners), against the anchor, a raw OpenSSL pair over memory
// buffers built from the same contexts (and so the same protocol and cipher
// suite), writing records of the same size.
//
// Variants: the layers with their 4-byte framing (messages of 16,380 bytes,
// one record each; messages of 65,536 bytes, five records each) and without
// framing (16,384 bytes a send). The anchor writes 16,384 bytes a call (one
// record each), and, for the framed 64 KiB messages, 65,540 bytes a call
// (the framed message as one write, which TLS also cuts into five records:
// four full ones and one of 4 bytes). The label names the negotiated suite.
#include <benchmark/benchmark.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framework/lock/FrameworkLock.h"
#include "framework/timers/TimersImplementation.h"
#include "net/tls/SslClientLayer.h"
#include "net/tls/SslServerLayer.h"
#include "platform/TestSupport.h"
#include "platform/TlsContext.h"
#include "support/testpeers/TestPeers.h"

namespace {

using namespace Zorv;
using namespace Zorv::Ng::Connections::_Private::Ssl;

constexpr size_t kBytesPerIteration = 4 << 20;
constexpr const char* kHost = "bench.test";

struct SCertificates {
  SCertificates() {
    std::string error;
    if (!TestPeers::MakeTestCertificates(folder.Path(), "127.0.0.1", kHost, certs, &error)) {
      std::fprintf(stderr, "certificates: %s\n", error.c_str());
      std::abort();
    }
  }
  static SCertificates& Get() {
    static SCertificates* shared = new SCertificates;
    return *shared;
  }
  Platform::CTestTempFolder folder{Platform::CTestTempFolder::kRemoveAtExit};
  TestPeers::STestCertificates certs;
};

// --- the anchor: two SSL objects over memory buffers ----------------------

void RawPair(benchmark::State& state) {
  SCertificates& c = SCertificates::Get();
  Platform::CTlsClientContext clientContext;
  Platform::CTlsServerContext serverContext;
  Platform::STlsServerSettings serverSettings;
  serverSettings.certificate.certificateFile = c.certs.serverCert;
  serverSettings.certificate.keyFile = c.certs.serverKey;
  if (!clientContext.Init(c.certs.caCert) || !serverContext.Init(serverSettings)) std::abort();

  SSL* client = SSL_new(static_cast<SSL_CTX*>(clientContext.NativeHandle()));
  SSL* server = SSL_new(static_cast<SSL_CTX*>(serverContext.NativeHandle()));
  BIO* clientIn = BIO_new(BIO_s_mem());
  BIO* clientOut = BIO_new(BIO_s_mem());
  BIO* serverIn = BIO_new(BIO_s_mem());
  BIO* serverOut = BIO_new(BIO_s_mem());
  SSL_set_bio(client, clientIn, clientOut);
  SSL_set_bio(server, serverIn, serverOut);
  SSL_set_tlsext_host_name(client, kHost);
  SSL_set1_host(client, kHost);
  SSL_set_connect_state(client);
  SSL_set_accept_state(server);

  std::vector<char> wire(1 << 20);
  const auto move = [&](BIO* from, BIO* to) {
    for (int n; (n = BIO_read(from, wire.data(), static_cast<int>(wire.size()))) > 0;) BIO_write(to, wire.data(), n);
  };
  for (int round = 0; round < 10 && !(SSL_is_init_finished(client) && SSL_is_init_finished(server)); ++round) {
    SSL_do_handshake(client);
    move(clientOut, serverIn);
    SSL_do_handshake(server);
    move(serverOut, clientIn);
  }
  if (!SSL_is_init_finished(client) || !SSL_is_init_finished(server)) std::abort();

  // Payload bytes a write and the bytes written (the payload and, framed,
  // its 4-byte header).
  const size_t payload = static_cast<size_t>(state.range(0));
  const size_t writeSize = payload + (state.range(1) != 0 ? 4 : 0);
  std::vector<uint8_t> data(writeSize, 0x5A);
  std::vector<uint8_t> plain(16384);
  for (auto _ : state) {
    size_t received = 0;
    size_t written = 0;
    for (size_t sent = 0; sent < kBytesPerIteration; sent += payload) {
      size_t done = 0;
      SSL_write_ex(client, data.data(), writeSize, &done);
      written += done;
      move(clientOut, serverIn);
      size_t got = 0;
      while (SSL_read_ex(server, plain.data(), plain.size(), &got) == 1) received += got;
    }
    if (received != written) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytesPerIteration));
  state.SetLabel(std::string(SSL_get_version(client)) + " " + SSL_get_cipher_name(client));
  SSL_free(client);
  SSL_free(server);
}

// --- the layers ---------------------------------------------------------------

// Each side's owner hands what its layer writes straight to the other layer.
class CPairOwner final : public ISsl {
 public:
  void ISslData(uint32_t, uintptr_t, const uint8_t*, uint32_t length) override { received += length; }
  bool ISslWrite(uint32_t, uintptr_t, Ng::Connections::SConnectionError*, const uint8_t* data,
                 uint32_t length) override {
    deliver(data, length);
    return true;
  }
  void ISslClose(uint32_t, uintptr_t) override { std::abort(); }
  void ISslConnect(uint32_t, uintptr_t) override { ++connects; }

  std::function<void(const uint8_t*, uint32_t)> deliver;
  size_t received = 0;
  int connects = 0;
};

void LayerPair(benchmark::State& state) {
  SCertificates& c = SCertificates::Get();
  const uint32_t messageSize = static_cast<uint32_t>(state.range(0));
  const bool framing = state.range(1) != 0;

  Ng::TimersV2::_Private::TimersImplementation timers;  // the handshake timer is armed, never run
  SslServerLayer serverLayer(&timers);
  SslClientLayer clientLayer;
  Platform::STlsClientSettings trust;
  trust.caFile = c.certs.caCert;
  if (!clientLayer.Configure(trust)) std::abort();
  Platform::STlsServerSettings serverSettings;
  serverSettings.certificate.certificateFile = c.certs.serverCert;
  serverSettings.certificate.keyFile = c.certs.serverKey;
  if (!serverLayer.Init(serverSettings, false)) std::abort();

  Ng::CFrameworkLock lock;
  CPairOwner client, server;
  uint32_t clientRef = 0, serverRef = 0;
  std::vector<uint8_t> pending;  // the client's hello, before the client has its reference
  server.deliver = [&](const uint8_t* d, uint32_t n) { pending.insert(pending.end(), d, d + n); };
  if (!serverLayer.CreateInstance(2, &server, &serverRef, framing)) std::abort();
  client.deliver = [&](const uint8_t* d, uint32_t n) { serverLayer.Receive(serverRef, d, n); };
  if (!clientLayer.CreateInstance(1, &client, false, kHost, 2, true, &clientRef, framing)) std::abort();
  // The server's answers queue until the client has its reference.
  while (!pending.empty()) {
    std::vector<uint8_t> bytes = std::move(pending);
    pending.clear();
    clientLayer.Receive(clientRef, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  server.deliver = [&](const uint8_t* d, uint32_t n) { clientLayer.Receive(clientRef, d, n); };
  if (client.connects != 1 || server.connects != 1) std::abort();

  std::vector<uint8_t> data(messageSize, 0x5A);
  for (auto _ : state) {
    server.received = 0;
    for (size_t sent = 0; sent < kBytesPerIteration; sent += messageSize) {
      if (!clientLayer.Send(clientRef, nullptr, data.data(), messageSize, nullptr)) std::abort();
    }
    if (server.received < kBytesPerIteration) std::abort();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytesPerIteration));
  clientLayer.DestroyInstance(clientRef);
  serverLayer.DestroyInstance(serverRef);
}

}  // namespace

BENCHMARK(RawPair)->Args({16384, 0})->Args({65536, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(LayerPair)->Args({16384, 0})->Args({16380, 1})->Args({65536, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
