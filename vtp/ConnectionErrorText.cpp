#include "vtp/ConnectionErrorText.h"

#include <cstdio>

namespace Vtp::win32 {

std::string FormatConnectionErrorText(const Zorv::Ng::Connections::SConnectionError& error) {
  if (error.code > Zorv::Ng::Connections::eSslError) {
    // The code first, then the detail (the engine's own text has them the
    // other way round).
    char text[64];
    std::snprintf(text, sizeof text, "Unknown Error %d with code %d", static_cast<int>(error.code),
                  static_cast<int>(error.detail));
    return text;
  }
  return Zorv::Ng::Connections::ConnectionErrorMessage(error);
}

const char* ConnectionErrorName(uint32_t code) { return Zorv::Ng::Connections::ConnectionErrorName(code); }

const char* GetConnectionErrorName(const Zorv::Ng::Connections::SConnectionError& error) {
  return ConnectionErrorName(error.code);
}

}  // namespace Vtp::win32
