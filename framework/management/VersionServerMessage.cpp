/*
 * Builds the element table on construction and gives the two enums readable names, which the
 * header hands to the enum fields as their name functions.
 */
#include "framework/management/VersionServerMessage.h"

namespace Zorv::Ng::VersionServer {

CVersionServerMessage::CVersionServerMessage() { BuildIETable(); }

// Delegating first means BuildIETable has run on this object before the assignment copies from the
// other.
CVersionServerMessage::CVersionServerMessage(const CVersionServerMessage& other) : CVersionServerMessage() {
  *this = other;
}

std::string CVersionServerMessage::MessageTypeName(EMessageType value) {
  switch (value) {
    case mtVersionRequest: return "mtVersionRequest";
    case mtVersionResponse: return "mtVersionResponse";
  }
  return "unknown";
}

std::string CVersionServerMessage::ResponseName(EResponse value) {
  switch (value) {
    case eVersionNotConfigured: return "Version not configured";
    case eVersionLessThanRequired: return "version < required";
    case eVersionBelowCurrent: return "version >= required and version < current";
    case eVersionIsCurrent: return "version >= required and version = current";
    case eVersionAboveCurrent: return "version >= required and version > current";
  }
  // Reached for a number outside the enum, such as 9.
  return "unknown";
}

}  // namespace Zorv::Ng::VersionServer
