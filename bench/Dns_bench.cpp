// Our DNS answer reader against c-ares's own parser, on the answer a
// resolver typically sends for a name behind a CDN: the question, a CNAME
// to the CDN's name and four addresses, every name compressed.
//
// Rows: ReadDnsAnswer (what a framework DNS request does with an answer:
// the question name and the addresses as dotted texts), ReadDnsMessage
// (every record in full), and ares_parse_a_reply twice: into a hostent
// (with the CNAME as an alias, as most callers ask) and into address/TTL
// records only (its cheapest form). Each iteration parses one fresh
// answer and frees what the parser made.
//
// The target: ReadDnsAnswer at least as fast as either c-ares row.
#include <ares.h>
#include <benchmark/benchmark.h>
#include <netdb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/dns/DnsAnswerReader.h"

namespace {

void Put16(std::vector<uint8_t>& m, uint16_t v) {
  m.push_back(static_cast<uint8_t>(v >> 8));
  m.push_back(static_cast<uint8_t>(v));
}

void PutLabels(std::vector<uint8_t>& m, const std::string& dotted) {
  size_t start = 0;
  while (start < dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string::npos) dot = dotted.size();
    m.push_back(static_cast<uint8_t>(dot - start));
    m.insert(m.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
    start = dot + 1;
  }
}

void PutRecordHeader(std::vector<uint8_t>& m, uint16_t owner, uint16_t type, uint16_t length) {
  Put16(m, static_cast<uint16_t>(0xC000 | owner));
  Put16(m, type);
  Put16(m, 1);
  Put16(m, 0);
  Put16(m, 300);
  Put16(m, length);
}

// www.service.test CNAME edge-7.cdn.service.test, four A records.
std::vector<uint8_t> TypicalAnswer() {
  std::vector<uint8_t> m;
  for (uint16_t v : {0x4A2F, 0x8180, 1, 5, 0, 0}) Put16(m, v);
  PutLabels(m, "www.service.test");
  m.push_back(0);
  Put16(m, 1);
  Put16(m, 1);
  const size_t cnameStart = m.size();
  PutRecordHeader(m, 12, 5, 0);
  const uint16_t target = static_cast<uint16_t>(m.size());
  PutLabels(m, "edge-7.cdn");
  Put16(m, 0xC000 | 16);  // "service.test" of the question
  const size_t cnameLength = m.size() - target;
  m[cnameStart + 10] = static_cast<uint8_t>(cnameLength >> 8);
  m[cnameStart + 11] = static_cast<uint8_t>(cnameLength);
  for (uint8_t last = 1; last <= 4; ++last) {
    PutRecordHeader(m, target, 1, 4);
    m.insert(m.end(), {127, 0, 3, last});
  }
  return m;
}

const std::vector<uint8_t>& Answer() {
  static const std::vector<uint8_t> answer = TypicalAnswer();
  return answer;
}

void BM_ReadDnsAnswer(benchmark::State& state) {
  const std::vector<uint8_t>& answer = Answer();
  for (auto _ : state) {
    Zorv::Ng::Dns::SDnsAnswer read;
    Zorv::Ng::Dns::ReadDnsAnswer(answer.data(), answer.size(), read);
    if (read.results.size() != 4 || read.malformed) state.SkipWithError("wrong answer");
    benchmark::DoNotOptimize(read);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadDnsAnswer);

void BM_ReadDnsMessage(benchmark::State& state) {
  const std::vector<uint8_t>& answer = Answer();
  for (auto _ : state) {
    Zorv::Ng::Dns::SDnsMessage message;
    if (!Zorv::Ng::Dns::ReadDnsMessage(answer.data(), answer.size(), message) || message.answers.size() != 5) {
      state.SkipWithError("wrong answer");
    }
    benchmark::DoNotOptimize(message);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadDnsMessage);

void BM_AresParseAReplyHostent(benchmark::State& state) {
  const std::vector<uint8_t>& answer = Answer();
  for (auto _ : state) {
    hostent* host = nullptr;
    if (ares_parse_a_reply(answer.data(), static_cast<int>(answer.size()), &host, nullptr, nullptr) != ARES_SUCCESS ||
        !host || !host->h_addr_list[3]) {
      state.SkipWithError("c-ares refused the answer");
    }
    benchmark::DoNotOptimize(host);
    if (host) ares_free_hostent(host);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AresParseAReplyHostent);

void BM_AresParseAReplyAddresses(benchmark::State& state) {
  const std::vector<uint8_t>& answer = Answer();
  for (auto _ : state) {
    ares_addrttl addresses[8];
    int count = 8;
    if (ares_parse_a_reply(answer.data(), static_cast<int>(answer.size()), nullptr, addresses, &count) !=
            ARES_SUCCESS ||
        count != 4) {
      state.SkipWithError("c-ares refused the answer");
    }
    benchmark::DoNotOptimize(addresses);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AresParseAReplyAddresses);

}  // namespace

int main(int argc, char** argv) {
  ares_library_init(ARES_LIB_INIT_ALL);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ares_library_cleanup();
  return 0;
}
