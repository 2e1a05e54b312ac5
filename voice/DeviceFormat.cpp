/*
 * Maps a platform wave format to the resamplers' description, checking the tag, then the sample
 * size, then the frame layout. `out` is written only after the last check, so an error leaves it
 * as it was.
 */
#include "voice/DeviceFormat.h"

namespace Zorv::Voice {

EDeviceFormatError ReadDeviceFormat(const Platform::TWaveFormat& format, TDeviceFormat* out) {
  bool isFloat = false;
  switch (format.formatTag) {
    case Platform::kWaveFormatPcm: break;
    case Platform::kWaveFormatIeeeFloat: isFloat = true; break;
    case Platform::kWaveFormatExtensible:
      if (format.subFormat == Platform::kWaveSubFormatIeeeFloat) {
        isFloat = true;
      } else if (format.subFormat != Platform::kWaveSubFormatPcm) {
        return EDeviceFormatError::kUnknownSubFormat;
      }
      // The valid bits lie at the top of each container; taking the top 16
      // bits of the container serves every count of them.
      if (format.validBitsPerSample > format.bitsPerSample) return EDeviceFormatError::kBits;
      break;
    default: return EDeviceFormatError::kUnknownTag;
  }
  const int bits = format.bitsPerSample;
  // Float passes in 32-bit containers only; 64-bit float ends here.
  if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return EDeviceFormatError::kBits;
  // Frames must be packed: 16-bit stereo needs 2 * 16 / 8 = 4 bytes, and padding is refused.
  if (format.channels < 1 || format.blockAlign != format.channels * bits / 8) return EDeviceFormatError::kLayout;
  out->isFloat = isFloat;
  out->containerBits = bits;
  out->channels = format.channels;
  out->blockAlign = format.blockAlign;
  out->rate = static_cast<int>(format.samplesPerSec);
  return EDeviceFormatError::kNone;
}

}  // namespace Zorv::Voice
