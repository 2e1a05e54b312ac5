// The vocoder types: the numbers by which the codec slots of the signalling,
// the calls, the voice engine and the media framings name a voice codec, and
// what the system knows of each, in one table.
//
// A type's row gives its name (the text the message dumps print), the codec
// that runs it here, its sample rate, the payload of one 20 ms frame, the
// RTP payload type it goes out as and whether this build can run it. Every
// place that needs one of these facts asks FindVocoderType; nothing else
// switches on vocoder type numbers.
//
//   const SVocoderTypeInfo* info = FindVocoderType(codec);
//   if (info != nullptr && info->rtpPayloadType >= 0) ...
//
// Numbers that are no type here (0, 8, 13, 55, above 57) have no row. The
// iLBC types 5 and 18 are one codec (20 or 30 ms by the frame size); type
// 19, the 30 ms variant's own number, is only named. The linear PCM type
// at 22050 Hz carries 882 bytes a frame while a VTP session is told 900,
// as the gateway's media path has it; its length is therefore not checked.
//
// Header only: plain constant data, any thread.
#pragma once

#include <cstdint>

namespace Zorv::Voice {

enum EVocoderType : uint32_t {
  kVocoderPcmAlaw = 1,
  kVocoderG726_32 = 2,
  kVocoderG726_16 = 3,
  kVocoderPcmMulaw = 4,
  kVocoderIlbc = 5,
  kVocoderSpeexNarrowband = 6,
  kVocoderSpeexWideband = 7,
  kVocoderPcmRaw8khz = 9,
  kVocoderFastAdpcm = 10,
  kVocoderPcmRaw16khz = 11,
  kVocoderPcmRaw22khz = 12,
  kVocoderG723 = 14,
  kVocoderG728 = 15,
  kVocoderG729a = 16,
  kVocoderGsmFr = 17,
  kVocoderIlbc20ms = 18,
  kVocoderIlbc30ms = 19,
  kVocoderG722 = 20,
  kVocoderT38 = 21,
  kVocoderSilk8khz = 22,
  kVocoderSilk12khz = 23,
  kVocoderSilk16khz = 24,
  kVocoderAmrOctetAligned12_2 = 25,
  kVocoderAmrOctetAligned10_2 = 26,
  kVocoderAmrOctetAligned7_95 = 27,
  kVocoderAmrOctetAligned7_4 = 28,
  kVocoderAmrOctetAligned6_7 = 29,
  kVocoderAmrOctetAligned5_9 = 30,
  kVocoderAmrOctetAligned5_15 = 31,
  kVocoderAmrOctetAligned4_75 = 32,
  kVocoderGsmEfr = 33,
  kVocoderAmrBandwidthEfficient12_2 = 34,
  kVocoderAmrBandwidthEfficient10_2 = 35,
  kVocoderAmrBandwidthEfficient7_95 = 36,
  kVocoderAmrBandwidthEfficient7_4 = 37,
  kVocoderAmrBandwidthEfficient6_7 = 38,
  kVocoderAmrBandwidthEfficient5_9 = 39,
  kVocoderAmrBandwidthEfficient5_15 = 40,
  kVocoderAmrBandwidthEfficient4_75 = 41,
  kVocoderG729a50ms = 42,
  kVocoderAmrOctetAligned4_75_40ms = 43,
  kVocoderAmrOctetAligned5_15_40ms = 44,
  kVocoderAmrOctetAligned5_9_40ms = 45,
  kVocoderAmrOctetAligned6_7_40ms = 46,
  kVocoderAmrOctetAligned7_4_40ms = 47,
  kVocoderAmrOctetAligned7_95_40ms = 48,
  kVocoderAmrOctetAligned10_2_40ms = 49,
  kVocoderAmrOctetAligned12_2_40ms = 50,
  kVocoderIlbc40ms = 51,
  kVocoderIlbc60ms = 52,
  kVocoderAmrOctetAligned4_75_60ms = 53,
  kVocoderOpus = 54,
  kVocoderAmrWb = 56,
  kVocoderG722_1 = 57,
};

// The codec that runs a type in this system.
enum class EVocoderCodec : uint8_t {
  kNone,  // named only
  kG711Alaw,
  kG711Mulaw,
  kG726_32,
  kG726_16,
  kIlbc,
  kSpeexNarrowband,
  kSpeexWideband,
  kLinear,
  kImaAdpcm,
  kG729a,
  kSilk,  // known, not carried by this build
};

enum class EVocoderAvailability : uint8_t {
  kNotBuilt,
  kBuilt,
  // G.729A runs only with the coder's standard constant data, which a build
  // may lack (no other data interoperates).
  kNeedsG729Data,
};

struct SVocoderTypeInfo {
  EVocoderType type;
  const char* name;
  EVocoderCodec codec;
  int32_t sampleRate;     // Hz; 0 where the system has no rate for it
  uint32_t payloadBytes;  // one 20 ms frame as an RTP session over VTP carries it; 0 for none
  bool payloadFixed;      // every payload has exactly payloadBytes, so a receiver checks it
  int16_t rtpPayloadType; // what it goes out as over RTP; -1 for none
  EVocoderAvailability availability;
};

// G.729's static RTP payload type: recognised as G.729A, never sent (G.729A
// goes out as the dynamic type of its row).
inline constexpr int kRtpPayloadG729Static = 18;

namespace VocoderTable {
using C = EVocoderCodec;
using A = EVocoderAvailability;
inline constexpr SVocoderTypeInfo kRows[] = {
    {kVocoderPcmAlaw, "Pcm 8khz alaw", C::kG711Alaw, 8000, 160, true, 8, A::kBuilt},
    {kVocoderG726_32, "G726 32kbit", C::kG726_32, 8000, 80, true, 2, A::kBuilt},
    {kVocoderG726_16, "G726 16kbit", C::kG726_16, 8000, 40, true, -1, A::kBuilt},
    {kVocoderPcmMulaw, "Pcm 8khz mulaw", C::kG711Mulaw, 8000, 160, true, 0, A::kBuilt},
    {kVocoderIlbc, "iLBC", C::kIlbc, 8000, 38, true, 97, A::kBuilt},
    {kVocoderSpeexNarrowband, "SpeexSmallband", C::kSpeexNarrowband, 8000, 38, true, -1, A::kBuilt},
    {kVocoderSpeexWideband, "SpeexBroadband (16khz)", C::kSpeexWideband, 16000, 70, true, -1, A::kBuilt},
    {kVocoderPcmRaw8khz, "Pcm Raw 8khz", C::kLinear, 8000, 320, true, -1, A::kBuilt},
    {kVocoderFastAdpcm, "fAdpcm 8khz", C::kImaAdpcm, 8000, 80, true, -1, A::kBuilt},
    {kVocoderPcmRaw16khz, "Pcm Raw 16khz", C::kLinear, 16000, 640, true, -1, A::kBuilt},
    {kVocoderPcmRaw22khz, "Pcm Raw 22.5khz", C::kLinear, 22050, 900, false, -1, A::kBuilt},
    {kVocoderG723, "G723", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderG728, "G728", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderG729a, "G729a", C::kG729a, 8000, 20, false, 118, A::kNeedsG729Data},
    {kVocoderGsmFr, "GSM FR", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderIlbc20ms, "iLBC 20ms Frames", C::kIlbc, 8000, 38, true, 97, A::kBuilt},
    {kVocoderIlbc30ms, "iLBC 30ms Frames", C::kNone, 0, 57, false, -1, A::kNotBuilt},
    {kVocoderG722, "G722", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderT38, "T38", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderSilk8khz, "Silk_8khz", C::kSilk, 8000, 0, false, -1, A::kNotBuilt},
    {kVocoderSilk12khz, "Silk_12khz", C::kSilk, 16000, 0, false, -1, A::kNotBuilt},
    {kVocoderSilk16khz, "Silk_16khz", C::kSilk, 16000, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned12_2, "AMR 12.2 Octet Aligned", C::kNone, 0, 33, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned10_2, "AMR 10.2 Octet Aligned", C::kNone, 0, 28, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned7_95, "AMR 7.95 Octet Aligned", C::kNone, 0, 22, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned7_4, "AMR 7.4 Octet Aligned", C::kNone, 0, 21, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned6_7, "AMR 6.7 Octet Aligned", C::kNone, 0, 19, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned5_9, "AMR 5.9 Octet Aligned", C::kNone, 0, 17, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned5_15, "AMR 5.15 Octet Aligned", C::kNone, 0, 15, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned4_75, "AMR 4.75 Octet Aligned", C::kNone, 0, 14, false, -1, A::kNotBuilt},
    {kVocoderGsmEfr, "GSM EFR", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrBandwidthEfficient12_2, "AMR 12.2 Bandwidth Efficient", C::kNone, 0, 32, false, -1, A::kNotBuilt},
    {kVocoderAmrBandwidthEfficient10_2, "AMR 10.2 Bandwidth Efficient", C::kNone, 0, 27, false, -1, A::kNotBuilt},
    {kVocoderAmrBandwidthEfficient7_95, "AMR 7.95 Bandwidth Efficient", C::kNone, 0, 21, false, -1, A::kNotBuilt},
    {kVocoderAmrBandwidthEfficient7_4, "AMR 7.4 Bandwidth Efficient", C::kNone, 0, 20, false, -1, A::kNotBuilt},
    {kVocoderAmrBandwidthEfficient6_7, "AMR 6.7 Bandwidth Efficient", C::kNone, 0, 18, false, -1, A::kNotBuilt},
    {kVocoderAmrBandwidthEfficient5_9, "AMR 5.9 Bandwidth Efficient", C::kNone, 0, 16, false, -1, A::kNotBuilt},
    {kVocoderAmrBandwidthEfficient5_15, "AMR 5.15 Bandwidth Efficient", C::kNone, 0, 14, false, -1, A::kNotBuilt},
    {kVocoderAmrBandwidthEfficient4_75, "AMR 4.75 Bandwidth Efficient", C::kNone, 0, 13, false, -1, A::kNotBuilt},
    {kVocoderG729a50ms, "G729a 50ms frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned4_75_40ms, "AMR 4.75 Octet Aligned 40ms frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned5_15_40ms, "AMR 5.15 Octet Aligned 40ms frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned5_9_40ms, "AMR 5.9 Octet Aligned 40ms frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned6_7_40ms, "AMR 6.7 Octet Aligned 40ms frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned7_4_40ms, "AMR 7.4 Octet Aligned 40ms frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned7_95_40ms, "AMR 7.95 Octet Aligned 40ms frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned10_2_40ms, "AMR 10.2 Octet Aligned 40ms frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned12_2_40ms, "AMR 12.2 Octet Aligned 40ms frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderIlbc40ms, "iLBC 40ms Frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderIlbc60ms, "iLBC 60ms Frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrOctetAligned4_75_60ms, "AMR 4.75 Octet Aligned 60ms frames", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderOpus, "OPUS", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderAmrWb, "AMR-WB", C::kNone, 0, 0, false, -1, A::kNotBuilt},
    {kVocoderG722_1, "G722.1", C::kNone, 0, 0, false, -1, A::kNotBuilt},
};
}  // namespace VocoderTable

// The row of a vocoder type; null for a number that is no type.
constexpr const SVocoderTypeInfo* FindVocoderType(uint32_t type) {
  for (const SVocoderTypeInfo& row : VocoderTable::kRows)
    if (row.type == type) return &row;
  return nullptr;
}

// The vocoder type an RTP payload type stands for; 0 for none. Not the
// inverse of the rows' payload types: G.729's static type is recognised too,
// and the payload type both iLBC rows share comes back as the first of them.
constexpr uint32_t FindVocoderTypeOfRtpPayload(int payloadType) {
  if (payloadType < 0) return 0;
  if (payloadType == kRtpPayloadG729Static) return kVocoderG729a;
  for (const SVocoderTypeInfo& row : VocoderTable::kRows)
    if (row.rtpPayloadType == payloadType) return row.type;
  return 0;
}

}  // namespace Zorv::Voice
