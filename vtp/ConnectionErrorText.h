// The names and texts of the framework's connection error codes as the SSL
// connector reports them to the VTP core (and as the TCP tunnel message
// carries them): the record's code picks the text, its detail fills the
// "%d", and for code 40 the TLS layer's text fills the "%s".
#pragma once

#include <cstdint>
#include <string>

#include "net/tcp/ConnectionError.h"

namespace Vtp::win32 {

// "Binding of socket failed with error 98"; for a code above 40
// "Unknown Error <code> with code <detail>".
std::string FormatConnectionErrorText(const Zorv::Ng::Connections::SConnectionError& error);
// The name column ("NoError", "Ssl error"); "UnknownError" above 40.
const char* ConnectionErrorName(uint32_t code);
const char* GetConnectionErrorName(const Zorv::Ng::Connections::SConnectionError& error);

}  // namespace Vtp::win32
