// The version server's message: a request that describes this application
// (its names, its version, the framework's and every registered component's
// version) and the one-value answer whether the version may run.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::VersionServer {

// One class serves both directions. The message type element says which one it is; a request
// carries its data in m_cVersionInfo, an answer its single value in m_cVersionResponse.
class CVersionServerMessage : public Messaging::CMessage {
 public:
  enum EMessageType : int32_t { mtVersionRequest = 1, mtVersionResponse = 2 };
  // Values 3 to 5 mean the required version is met; 1 and 2 do not. The client passes the value on
  // as a plain int32_t.
  enum EResponse : int32_t {
    eVersionNotConfigured = 1,
    eVersionLessThanRequired = 2,
    eVersionBelowCurrent = 3,
    eVersionIsCurrent = 4,
    eVersionAboveCurrent = 5,
  };
  // Static, so that the enum fields below can take the address of these functions without an
  // object.
  static std::string MessageTypeName(EMessageType value);
  static std::string ResponseName(EResponse value);

  class CIEMessageType : public Messaging::CIE {
   public:
    explicit CIEMessageType(Messaging::CIEParent parent) : CIE(parent, "MessageType") {}
    Messaging::CEnumField<EMessageType> MessageType{*this, "MessageType", &MessageTypeName};
  };

  class CLibraryVersion : public Messaging::CIEArrayElement {
   public:
    CLibraryVersion() : CIEArrayElement("LibraryVersion") {}
    // The blanks pad the name to the width of its sibling: "Name" plus three blanks is as long as
    // "Version". They are part of the string the field gets.
    Messaging::CStringField Name{*this, "Name   "};
    Messaging::CIntField Version{*this, "Version"};
  };

  class CVersionInfo : public Messaging::CIE {
   public:
    explicit CVersionInfo(Messaging::CIEParent parent) : CIE(parent, "VersionInfo") {}
    Messaging::CStringField ApplicationName{*this, "ApplicationName "};
    Messaging::CStringField Specifier{*this, "Specifier       "};
    Messaging::CStringField Hostname{*this, "Hostname        "};
    Messaging::CIntField MajorVersion{*this, "MajorVersion    "};
    Messaging::CIntField MinorVersion{*this, "MinorVersion    "};
    Messaging::CIntField BuildVersion{*this, "BuildVersion    "};
    Messaging::CIntField FrameworkVersion{*this, "FrameworkVersion"};
    Messaging::CStringField AppLanguage{*this, "AppLanguage     "};
    Messaging::CStringField OsType{*this, "OsType          "};
    Messaging::CStringField OsSpecificInfo{*this, "OsSpecificInfo  "};
    Messaging::CStringField AppSpecificInfo{*this, "AppSpecificInfo "};
    // One entry per registered component, so the count varies between applications.
    Messaging::CIEArray<CLibraryVersion> LibraryVersion{*this};
  };

  class CVersionResponse : public Messaging::CIE {
   public:
    explicit CVersionResponse(Messaging::CIEParent parent) : CIE(parent, "VersionResponse") {}
    // Can hold a number that EResponse does not list, so a reader must expect more than the five
    // values.
    Messaging::CEnumField<EResponse> Response{*this, "Response", &ResponseName};
  };

  CVersionServerMessage();
  CVersionServerMessage(const CVersionServerMessage& other);
  CVersionServerMessage& operator=(const CVersionServerMessage& other) = default;

  // These initialisers run before the constructor's body, so all three elements exist when
  // BuildIETable is called.
  CIEMessageType m_cMessageType{*this};
  CVersionInfo m_cVersionInfo{*this};
  CVersionResponse m_cVersionResponse{*this};
};

}  // namespace Zorv::Ng::VersionServer
