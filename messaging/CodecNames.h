// The codec enumeration of the makers' media stack and its names, which the
// media records of the call-control message dump and the engine traces.
#pragma once

#include <cstdint>

namespace Zorv::Codecs {

enum ECodec : uint32_t {
  kUnknownCodec = 0,
  kG711A = 1,
  kG711U = 2,
  kG723 = 3,
  kG726 = 4,
  kG729a = 5,
  kGsmFr = 6,
  kILBC = 7,
  kG722 = 8,
  kSilk8khz = 9,
  kSilk12khz = 10,
  kSilk16khz = 11,
  kAmrOctetAligned12_2 = 12,
  kAmrOctetAligned10_2 = 13,
  kAmrOctetAligned7_95 = 14,
  kAmrOctetAligned7_4 = 15,
  kAmrOctetAligned6_7 = 16,
  kAmrOctetAligned5_9 = 17,
  kAmrOctetAligned5_15 = 18,
  kAmrOctetAligned4_75 = 19,
  kGsmEfr = 20,
  kAmrBandwidthEfficient12_2 = 21,
  kAmrBandwidthEfficient10_2 = 22,
  kAmrBandwidthEfficient7_95 = 23,
  kAmrBandwidthEfficient7_4 = 24,
  kAmrBandwidthEfficient6_7 = 25,
  kAmrBandwidthEfficient5_9 = 26,
  kAmrBandwidthEfficient5_15 = 27,
  kAmrBandwidthEfficient4_75 = 28,
  kT38 = 29,
  kOpus = 30,
  kAmbNbOctetAligned = 31,
  kAmbNbBandwidthEfficient = 32,
  kAmrWbOctetAligned = 33,
  kAmrWbBandwidthEfficient = 34,
  kSilk = 35,
  kG722_1 = 36,
};

// The codec's name ("G711A", "AMR Octet Aligned 12.2", "OPUS", ...);
// "Unknown" for 0 and every value above 36. The text lives as long as the
// program.
const char* GetCodecName(uint32_t codec);

}  // namespace Zorv::Codecs
