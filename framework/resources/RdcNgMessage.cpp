#include "framework/resources/RdcNgMessage.h"

#include "messaging/EnumTexts.h"

namespace Zorv::Ng::Rdc {
namespace {

constexpr Messaging::SEnumText kMessageTypeTexts[] = {
    {CRdcNgMessage::mtSetup, "mtSetup"},
    {CRdcNgMessage::mtQuery, "mtQuery"},
    {CRdcNgMessage::mtResponse, "mtResponse"},
    {CRdcNgMessage::mtClose, "mtClose"},
};

}  // namespace

// An answer is handed to its query's owner after the link's bytes are gone:
// the payload keeps its own copy.
CRdcNgMessage::CRdcNgMessage() {
  SetCopyBinaryOnDecode(true);
  BuildIETable();
}

std::string CRdcNgMessage::GetMessageTypeText(EMessageType value) {
  return Messaging::EnumText(kMessageTypeTexts, value);
}

}  // namespace Zorv::Ng::Rdc
