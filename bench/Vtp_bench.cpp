// The VTP client protocol's stream, without the TLS link: what the proxy's
// bytes cost to delimit and hand to the channels' owners, and what a large
// session write costs to frame.
//
//   BM_VtpRxMedia/<arrival>      media frames of 32 RTP channels (160-byte
//                                payloads, as G.711 at 20 ms), arriving in
//                                pieces of <arrival> bytes (162: one frame
//                                each; 16384: one TLS record's plaintext)
//   BM_VtpRxSessionData/<size>   session data frames of <size> payload bytes,
//                                each acknowledged, arriving in 16384-byte
//                                pieces
//   BM_VtpTxSessionData/<size>   one session write of <size> bytes, framed
//                                and cut into writes of 16384 bytes at most
//
// Counters: bytes and items per second; ns_per_frame is the thread's CPU
// time per frame (the machine's other load does not count).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <vector>

#include "vtp/VtpClientProtocol.h"

namespace {

using namespace Vtp;

constexpr uint32_t kLink = 1;
constexpr uint32_t kRecord = 16384;

int64_t ThreadCpuNs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Takes the writes and reports; counts what reaches it.
class CSink final : public IVtpClientProtocolTx, public IVtpClientProtocolReport {
 public:
  void IVtpProtocolTx_Send(uint32_t, const uint8_t*, uint32_t length) override { written += length; }
  void IVtpProtocolReport_Error(const std::string&) override { ++errors; }
  void IVtpProtocolReport_NewPreferredWan(int32_t) override {}
  void IVtpProtocolReport_ShutdownRequested() override {}
  void IVtpProtocolReport_AllSessionsEnded() override {}
  void IVtpProtocolReport_StreamUnusable(uint32_t, const std::string&) override { ++errors; }
  uint64_t written = 0;
  uint64_t errors = 0;
};

class COwner final : public IVtpClientProtocolRxRtp, public IVtpClientProtocolRxVtp {
 public:
  void IVtpProtocolRxRtp_Stopped(CVtpChannel*, uintptr_t, int32_t, const std::string&) override {}
  void IVtpProtocolRxRtp_Data(CVtpChannel*, uintptr_t, uint16_t, uint32_t, const uint8_t* payload,
                              uint32_t length) override {
    ++frames;
    bytes += length;
    benchmark::DoNotOptimize(payload[0]);
  }
  void IVtpProtocolRxVtp_Stopped(CVtpChannel*, uintptr_t, int32_t, const std::string&) override {}
  void IVtpProtocolRxVtp_Data(CVtpChannel*, uintptr_t, const uint8_t* data, uint32_t length) override {
    ++frames;
    bytes += length;
    benchmark::DoNotOptimize(data[0]);
  }
  void IVtpProtocolRxVtp_Connected(CVtpChannel*, uintptr_t) override {}
  void IVtpProtocolRxVtp_ConnectFailed(CVtpChannel*, uintptr_t, int32_t, const std::string&) override {}
  void IVtpProtocolRxVtp_Refused(CVtpChannel*, uintptr_t) override {}
  void IVtpProtocolRxVtp_StopRequest(CVtpChannel*, uintptr_t) override {}
  uint64_t frames = 0;
  uint64_t bytes = 0;
};

// Hands `stream` to the protocol in pieces of `arrival` bytes.
void Deliver(CVtpClientProtocol& protocol, const std::vector<uint8_t>& stream, size_t arrival) {
  for (size_t at = 0; at < stream.size(); at += arrival) {
    const size_t length = std::min(arrival, stream.size() - at);
    protocol.Rx_DecodeFromProxy(kLink, stream.data() + at, static_cast<uint32_t>(length));
  }
}

void Report(benchmark::State& state, const COwner& owner, const CSink& sink, int64_t cpuStart) {
  if (sink.errors) state.SkipWithError("the protocol reported errors");
  state.SetItemsProcessed(static_cast<int64_t>(owner.frames));
  state.SetBytesProcessed(static_cast<int64_t>(owner.bytes));
  const double cpuNs = static_cast<double>(ThreadCpuNs() - cpuStart);
  state.counters["ns_per_frame"] = owner.frames ? cpuNs / static_cast<double>(owner.frames) : 0;
}

void BM_VtpRxMedia(benchmark::State& state) {
  constexpr int kChannels = 32;
  constexpr uint32_t kPayload = 160;
  CSink sink;
  COwner owner;
  CVtpClientProtocol protocol;
  protocol.Init(&sink, &sink, nullptr);
  std::vector<uint8_t> numbers;
  for (int i = 0; i < kChannels; ++i) {
    CVtpChannel* session = nullptr;
    protocol.Tx_UdpRtpSessionStart(kLink, 0, "10.0.0.1", 5004, 8, 160, kPayload, &owner, session);
    numbers.push_back(static_cast<uint8_t>(session->channelNumber));
  }
  // 2000 frames: a whole number of frames, so each pass ends clean.
  std::vector<uint8_t> stream;
  for (int i = 0; i < 2000; ++i) {
    stream.push_back(numbers[i % kChannels]);
    stream.push_back(static_cast<uint8_t>(i / kChannels));
    stream.insert(stream.end(), kPayload, static_cast<uint8_t>(i));
  }
  const auto arrival = static_cast<size_t>(state.range(0));
  const int64_t cpuStart = ThreadCpuNs();
  for (auto _ : state) Deliver(protocol, stream, arrival);
  Report(state, owner, sink, cpuStart);
}
BENCHMARK(BM_VtpRxMedia)->Arg(162)->Arg(1400)->Arg(kRecord);

std::vector<uint8_t> SessionDataFrame(uint8_t channel, uint32_t size) {
  CVTPSessionMessage message;
  message.m_cMessageType.SetPresent(true);
  message.m_cMessageType.eMessageType.Set(CVTPSessionMessage::CMessageType::kEndPointData);
  const std::vector<uint8_t> payload(size, 0x5A);
  message.m_cEndPointData.SetPresent(true);
  message.m_cEndPointData.btData.Set(payload.data(), size, true);
  message.SetEncodeOffset(0);
  message.Encode();
  const uint32_t length = message.GetEncodedLength();
  std::vector<uint8_t> frame = {channel, uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                                uint8_t(length)};
  frame.insert(frame.end(), message.GetEncodedData(), message.GetEncodedData() + length);
  return frame;
}

void BM_VtpRxSessionData(benchmark::State& state) {
  CSink sink;
  COwner owner;
  CVtpClientProtocol protocol;
  protocol.Init(&sink, &sink, nullptr);
  CVtpChannel* session = nullptr;
  protocol.Tx_VtpTcpSessionStart(kLink, 0, "10.0.0.1", 80, &owner, session);
  const std::vector<uint8_t> frame =
      SessionDataFrame(static_cast<uint8_t>(session->channelNumber), static_cast<uint32_t>(state.range(0)));
  std::vector<uint8_t> stream;
  while (stream.size() < 256 * 1024) stream.insert(stream.end(), frame.begin(), frame.end());
  const int64_t cpuStart = ThreadCpuNs();
  for (auto _ : state) Deliver(protocol, stream, kRecord);
  Report(state, owner, sink, cpuStart);
}
BENCHMARK(BM_VtpRxSessionData)->Arg(100)->Arg(1400)->Arg(16000)->Arg(200000);

void BM_VtpTxSessionData(benchmark::State& state) {
  CSink sink;
  COwner owner;
  CVtpClientProtocol protocol;
  protocol.Init(&sink, &sink, nullptr);
  CVtpChannel* session = nullptr;
  protocol.Tx_VtpTcpSessionStart(kLink, 0, "10.0.0.1", 80, &owner, session);
  const std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0x5A);
  const uint64_t before = sink.written;
  for (auto _ : state) {
    protocol.Tx_VtpTcpSendData(session, data.data(), static_cast<uint32_t>(data.size()), false);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
  state.counters["wire_overhead_bytes"] =
      static_cast<double>(sink.written - before) / static_cast<double>(state.iterations()) -
      static_cast<double>(data.size());
}
BENCHMARK(BM_VtpTxSessionData)->Arg(100)->Arg(16000)->Arg(65536)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
