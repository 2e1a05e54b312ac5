#include "messaging/ErrorServerMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Messaging {
namespace {

constexpr SEnumText kMessageTypeTexts[] = {{0, "GetErrorMessage"}, {1, "ReportMessageUsage"}};
constexpr SEnumText kErrorTypeTexts[] = {{0, "Success"}, {1, "Error"}};
}  // namespace

// The engine keeps a decoded report for the trace after the legacy message
// that carried it has gone, so its binary member owns its bytes.
CErrorServerMessage::CErrorServerMessage() {
  SetCopyBinaryOnDecode(true);
  BuildIETable();
}

std::string CErrorServerMessage::CMessageType::GetMessageTypeText(EMessageType value) {
  return EnumText(kMessageTypeTexts, value);
}

std::string CErrorServerMessage::CErrorInfo::GetErrorTypeText(EErrorType value) {
  return EnumText(kErrorTypeTexts, value);
}

}  // namespace Zorv::Ng::Messaging
