// The media encryption of the test client's telephone calls: a context
// keyed with the media master key the logon's answer carried (its first
// 16 bytes) and the master salt every side of a call shares. The engine
// keeps that key; the program's start-up decides how calls get their
// context, and the test client decides it this way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class IMediaEncryptionContext;

namespace Zorv::Tools {

// nullptr when the key is shorter than 16 bytes or the context cannot be made.
std::shared_ptr<IMediaEncryptionContext> MakeLogonMediaContext(const std::vector<uint8_t>& logonKey);

}  // namespace Zorv::Tools
