// What the device resamplers read of a sound device's format: the sample
// kind (integer or float), the size of one sample's container, the number
// of channels and the bytes of one frame. One reading for both directions,
// so that the capture and the playback side accept the same formats.
#pragma once

#include "platform/WaveFormat.h"

namespace Zorv::Voice {

struct TDeviceFormat {
  bool isFloat = false;
  int containerBits = 0;  // 8, 16, 24 or 32
  int channels = 0;
  int blockAlign = 0;
  int rate = 0;
};

enum class EDeviceFormatError {
  kNone,
  kUnknownTag,        // neither PCM, float nor extensible
  kUnknownSubFormat,  // extensible, but neither PCM nor float inside
  kBits,              // a sample size the resamplers do not take apart
  kLayout,            // no channels, or a frame size that does not fit them
};

// Reads `format`. On success fills `out`; otherwise tells what is wrong.
EDeviceFormatError ReadDeviceFormat(const Platform::TWaveFormat& format, TDeviceFormat* out);

}  // namespace Zorv::Voice
