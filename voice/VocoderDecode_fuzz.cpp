// Payloads come from any peer: every decoder takes arbitrary bytes of any
// length, never reads or writes outside them and its output, and gives at
// most its largest frame.
//
// The first byte picks the vocoder type (and, for iLBC, the 20 or 30 ms
// mode), the rest is the payload; each input also runs through a decoder
// that already decoded the previous payload, as a stream does.
#include <algorithm>
#include <cstring>
#include <vector>

#include "support/fuzz/FuzzTarget.h"
#include "voice/Vocoder.h"

namespace {

struct SDecoderCase {
  uint32_t type;
  int32_t frameBytes;
};

constexpr SDecoderCase kCases[] = {{1, 320}, {2, 320}, {3, 320}, {4, 320},  {5, 320},  {18, 480}, {6, 320},
                                   {7, 640}, {9, 320}, {10, 320}, {11, 640}, {12, 882}, {18, 320}};
constexpr size_t kCaseCount = sizeof(kCases) / sizeof(kCases[0]);

}  // namespace

ZORV_FUZZ_TARGET(VocoderDecode) {
  if (size == 0) return 0;
  const SDecoderCase& c = kCases[data[0] % kCaseCount];
  const uint8_t* payload = data + 1;
  const auto n = static_cast<int32_t>(size - 1);
  // Linear PCM copies the payload as it stands; every codec gives at most
  // twice the frame size.
  const size_t room = std::max<size_t>(2 * c.frameBytes, size);
  // Kept for the program's life and never destroyed: their Stop would trace
  // after the trace has gone at exit.
  static CVocoder* const streams = new CVocoder[kCaseCount];
  static bool started[kCaseCount];
  const size_t index = data[0] % kCaseCount;
  CVocoder fresh;
  for (int pass = 0; pass < 2; ++pass) {
    CVocoder& vocoder = pass == 0 ? fresh : streams[index];
    if (pass == 0 || !started[index]) {
      if (!vocoder.Init(c.type, c.frameBytes, true)) continue;  // not in this build
      if (pass == 1) started[index] = true;
    }
    std::vector<int16_t> pcm(room / 2 + 1);
    int32_t pcmBytes = -1;
    vocoder.Decode(payload, n, pcm.data(), pcmBytes);
    ZORV_FUZZ_CHECK(pcmBytes >= 0 && static_cast<size_t>(pcmBytes) <= room);
    pcmBytes = -1;
    vocoder.DecodeLost(pcm.data(), pcmBytes);
    ZORV_FUZZ_CHECK(pcmBytes >= 0 && pcmBytes <= 2 * c.frameBytes);
  }
  return 0;
}
