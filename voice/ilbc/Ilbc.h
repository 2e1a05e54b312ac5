// iLBC, the Internet Low Bit Rate Codec of RFC 3951: 8000 Hz speech in
// frames of 20 ms (160 samples, 38-byte payloads, 15.2 kbit/s) or 30 ms
// (240 samples, 50-byte payloads, 13.33 kbit/s).
//
// The interface keeps the names of the RFC's codec: an encoder and a
// decoder instance, each made ready for one mode by initEncode or
// initDecode, then iLBC_encode and iLBC_decode for one frame at a time.
// Samples are floats on the 16-bit scale. The decoder conceals a lost
// frame (mode 0) from the last good one and, when asked, runs the
// enhancer, a pitch-synchronous postfilter that delays its output by 40
// (20 ms mode) or 80 samples (30 ms mode).
//
//   Ilbc::iLBC_Enc_Inst_t encoder;
//   Ilbc::initEncode(&encoder, 20);
//   unsigned char payload[Ilbc::kBytes20ms];
//   Ilbc::iLBC_encode(payload, samples, &encoder);
//
//   Ilbc::iLBC_Dec_Inst_t decoder;
//   Ilbc::initDecode(&decoder, 20, 1);
//   Ilbc::iLBC_decode(samples, payload, &decoder, 1);   // 0: the frame was lost
//
// Instances are plain values; each belongs to one thread at a time.
#pragma once

#include <cstdint>

namespace Ilbc {

namespace Tables {
struct SBitAllocation;
}

constexpr int kBlockMax = 240;
constexpr int kSubLength = 40;
constexpr int kOrder = 10;
constexpr int kBytes20ms = 38;
constexpr int kBytes30ms = 50;
constexpr int kLpcLookback = 60;
constexpr int kEnhancerBlocksTotal = 8;
constexpr int kEnhancerBufferLength = kEnhancerBlocksTotal * 80;

// The constants of one mode.
struct SMode {
  int mode;             // 20 or 30
  int blockl;           // samples of a frame
  int nsub;             // 40-sample sub-blocks of a frame
  int nasub;            // sub-blocks coded from the codebook
  int no_of_bytes;      // payload bytes
  int lpc_n;            // LPC analyses of a frame
  int state_short_len;  // scalar-coded samples of the start state
  const Tables::SBitAllocation* bits;
};

struct iLBC_Enc_Inst_t : SMode {
  float anaMem[kOrder];
  float lsfold[2 * kOrder];
  float lsfdeqold[2 * kOrder];
  float lpc_buffer[kLpcLookback + kBlockMax];
  float hpimem[4];
};

struct iLBC_Dec_Inst_t : SMode {
  float syntMem[kOrder];
  float lsfdeqold[kOrder];
  int last_lag;
  int consPLICount;
  int prevPLI;
  int prevLag;
  float prevLpc[kOrder + 1];
  float prevResidual[kBlockMax];
  float per;
  uint32_t seed;
  float old_syntdenum[6 * (kOrder + 1)];
  float hpomem[4];
  int use_enhancer;
  float enh_buf[kEnhancerBufferLength];
  float enh_period[kEnhancerBlocksTotal];
  int prev_enh_pl;
};

// Ready for mode 20 or 30; gives the frame length in samples, 0 for any
// other mode (the instance is then unchanged).
short initEncode(iLBC_Enc_Inst_t* instance, int mode);
short initDecode(iLBC_Dec_Inst_t* instance, int mode, int use_enhancer);

// One frame of blockl samples to no_of_bytes bytes.
void iLBC_encode(unsigned char* bytes, const float* block, iLBC_Enc_Inst_t* instance);
// One payload of no_of_bytes bytes (mode 1) or a lost frame (mode 0, bytes
// unused) to blockl samples. A payload that marks itself empty or carries
// an impossible start position is concealed as a lost frame.
void iLBC_decode(float* decblock, const unsigned char* bytes, iLBC_Dec_Inst_t* instance, int mode);

}  // namespace Ilbc
