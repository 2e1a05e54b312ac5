// For tests only: wave images built chunk by chunk, and what soxi and
// libsndfile's sndfile-info say about a file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/testpeers/TestPeers.h"

namespace Zorv::Audio::Testing {

using Bytes = std::vector<uint8_t>;

inline void PutLe16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(Bytes& out, uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(v >> s));
}
inline uint32_t Le32At(const Bytes& in, size_t at) {
  return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

// One chunk: id, the body's size (or `sizeOverride`), body, pad byte.
inline Bytes Chunk(const char* id, const Bytes& body, int64_t sizeOverride = -1) {
  Bytes out(id, id + 4);
  PutLe32(out, sizeOverride >= 0 ? static_cast<uint32_t>(sizeOverride) : static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
  return out;
}

inline Bytes Riff(const char* form, const std::vector<Bytes>& chunks, int64_t sizeOverride = -1) {
  Bytes body(form, form + 4);
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes out = {'R', 'I', 'F', 'F'};
  PutLe32(out, sizeOverride >= 0 ? static_cast<uint32_t>(sizeOverride) : static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The 16-byte body of a PCM "fmt " chunk.
inline Bytes PcmFmt(uint16_t channels, uint32_t rate, uint16_t bits) {
  Bytes out;
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  PutLe16(out, 1);
  PutLe16(out, channels);
  PutLe32(out, rate);
  PutLe32(out, align * rate);
  PutLe16(out, align);
  PutLe16(out, bits);
  return out;
}

inline Bytes Samples(size_t n, uint8_t first = 1) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

// A program's output; the test fails when it is missing or fails.
inline std::string RunProgram(const std::vector<std::string>& argv) {
  std::string output;
  const std::string program = TestPeers::FindProgram(argv[0]);
  if (program.empty()) return "<" + argv[0] + " is not installed>";
  std::vector<std::string> command = argv;
  command[0] = program;
  const int status = TestPeers::RunCommand(command, &output);
  return status == 0 ? output : "<" + argv[0] + " failed: " + output + ">";
}

// What soxi reports: one value ("-r" rate, "-c" channels, "-b" bits, "-s"
// samples per channel, "-e" encoding).
inline std::string Soxi(const std::string& option, const std::string& path) {
  std::string out = RunProgram({"soxi", option, path});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A value of sndfile-info's report: the text after "<key> : " on the first
// line that begins with the key (blanks before the colon as it aligns them).
inline std::string SndfileInfo(const std::string& report, const std::string& key) {
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(at, end - at);
    at = end + 1;
    size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    const size_t colon = line.find(':', start + key.size());
    if (colon == std::string::npos || line.find_first_not_of(' ', start + key.size()) != colon) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    return value;
  }
  return "<no '" + key + "' in: " + report + ">";
}

}  // namespace Zorv::Audio::Testing
