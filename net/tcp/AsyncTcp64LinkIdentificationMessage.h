// The identification record two framework processes exchange on a type-1
// link, and what a link keeps of the other party.
//
// The side that opened the link sends mtOtherPartyCapableTest (once per
// remote address and port, CapablePeers.h); the other side answers with
// mtOtherPartyCapableTestResponse carrying its record, the opening side
// answers with mtOtherPartyInformation carrying its own; each side stores
// what it received as the link's other-party information. The record is a
// message of the framework's codec with one element, "Identification".
//
// Threading: the engine owns one message and uses it under its lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Connections {

class CAsyncTcp64LinkIdentificationMessage : public Messaging::CMessage {
 public:
  // The sending program's process kind; its values belong to the local-agent
  // connection, which holds the kind of this process.
  enum EProcess : int32_t {};

  class CIdentification : public Messaging::CIE {
   public:
    explicit CIdentification(Messaging::CIEParent parent) : CIE(parent, "Identification") {}
    Messaging::CStringField sHostName{*this, "sHostName   "};
    Messaging::CEnumField<EProcess> eProcess{*this, "eProcess    "};
    Messaging::CStringField sApplication{*this, "sApplication"};
    Messaging::CStringField sInstance{*this, "sInstance   "};
    Messaging::CIntField iInstance{*this, "iInstance   "};
    Messaging::CStringField sVersion{*this, "sVersion    "};
  };

  CAsyncTcp64LinkIdentificationMessage();

  CIdentification IEIdentification{*this};
};

// What this process tells the other party about itself.
struct SThisPartyIdentity {
  std::string hostName;      // the computer name
  int32_t process = 0;       // the process kind (EProcess)
  std::string application;   // the application name
  std::string instanceText;  // the instance number as given on the command line ("0" by default)
  int32_t instanceNumber = 0;
  std::string version;       // the module version text
};

// What a link knows of the other party.
struct SOtherPartyInformation {
  bool known = false;
  std::string hostName;
  uint32_t processNumber = 0;  // the process number of the application name
  std::string application;
  std::string instanceText;
  // -1: read the instance text as the number.
  int32_t instanceNumber = 0;
  std::string version;
  // 0 when the information came from an identification record.
  int32_t portalValue = 0;
};

// Clears the message and fills its one element with `identity`, then
// encodes it; the bytes are message.GetEncodedData() / GetEncodedLength().
void EncodeIdentification(CAsyncTcp64LinkIdentificationMessage& message, const SThisPartyIdentity& identity);

// Decodes a received record into `message` and, when it decodes and carries
// the element, fills `out`: known set, portal value 0, the process number
// left 0 for the caller, who turns the application name into it. False,
// `out` unchanged, for a record that does not decode or lacks the element.
bool DecodeIdentification(CAsyncTcp64LinkIdentificationMessage& message, const uint8_t* data, size_t length,
                          SOtherPartyInformation& out);

}  // namespace Zorv::Ng::Connections
