// The system resolver of the DNS worker and the client DNS interface:
// c-ares with two channels, one over UDP (TCP for a truncated answer) and
// one over TCP only, asking the servers given for each query in order,
// without a search list, a cache or a hosts file. It hands back the raw
// answer, which our own reader (DnsAnswerReader.h) reads. The TCP-only
// channel is made at its first query: each channel holds about 150 KB of
// tables, and most programs never ask over TCP alone.
//
// Owned and called by one thread at a time (a worker runs one query at a
// time, so it may set the servers before each).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv::Ng::Dns {

class CAresResolver {
 public:
  CAresResolver() = default;
  ~CAresResolver();
  CAresResolver(const CAresResolver&) = delete;
  CAresResolver& operator=(const CAresResolver&) = delete;

  // c-ares's status (0 on success): each server has `timeoutMs`, and is
  // asked `tries` times.
  int Init(uint32_t timeoutMs, uint32_t tries);
  // Asks `servers` (dotted addresses) for the records of `type` of `name`
  // and waits for the raw answer; c-ares's status (0: `answer` holds it).
  int Ask(bool tcpOnly, const std::vector<std::string>& servers, const std::string& name, int type,
          std::vector<uint8_t>& answer);
  // c-ares's text for a status.
  static std::string StatusText(int status);
  static bool IsTimeout(int status);

 private:
  struct SChannels;
  SChannels* channels_ = nullptr;
};

}  // namespace Zorv::Ng::Dns
