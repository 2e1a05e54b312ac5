// Big-endian reads and writes of the codec's wire integers.
#pragma once

#include "platform/ByteOrder.h"

namespace Zorv::Ng::Messaging::_Private {

inline void Put16(uint8_t* p, uint16_t v) { Platform::PutBigEndian16(p, v); }
inline void Put32(uint8_t* p, uint32_t v) { Platform::PutBigEndian32(p, v); }
inline void Put64(uint8_t* p, uint64_t v) { Platform::PutBigEndian64(p, v); }
inline uint32_t Get32(const uint8_t* p) { return Platform::GetBigEndian32(p); }
inline uint64_t Get64(const uint8_t* p) { return Platform::GetBigEndian64(p); }

}  // namespace Zorv::Ng::Messaging::_Private
