// The message that carries output lines (status, log and trace lines) of
// one kind to a management server: the lines, the count of messages lost to
// a full send queue since the last one that went out, and who sent them.
#pragma once

#include <string>

#include "framework/trace/StorageInterface.h"
#include "messaging/Messaging.h"

namespace Zorv::Ng::Connections {

class CManagementServerConnectionMessage : public Messaging::CMessage {
 public:
  using EStorageType = Storage::IStorageInterface::EStorageType;
  using EStorageDataType = Storage::IStorageInterface::EStorageDataType;
  static std::string StorageTypeText(EStorageType value);
  static std::string StorageDataTypeText(EStorageDataType value);

  class CIEStorageInformation : public Messaging::CIE {
   public:
    explicit CIEStorageInformation(Messaging::CIEParent parent) : CIE(parent, "StorageInformation") {}
    Messaging::CEnumField<EStorageType> eStorageType{*this, "eStorageType", &StorageTypeText};
  };

  // One line.
  class CIEStorageData : public Messaging::CIEArrayElement {
   public:
    CIEStorageData() : CIEArrayElement("StorageData") {}
    Messaging::CEnumField<EStorageDataType> eStorageDataType{*this, "eStorageDataType", &StorageDataTypeText};
    Messaging::CBinaryField cData{*this, "cData"};  // the text and its terminating zero
    Messaging::CStringField sStartOfLine{*this, "sStartOfLine"};
    Messaging::CStringField sFilterOwner{*this, "Deprecated, used to be sFilterOwner"};  // always empty
    Messaging::CStringField sEndOfLine{*this, "sEndOfLine"};
  };

  class CIEFlowControlInfo : public Messaging::CIE {
   public:
    explicit CIEFlowControlInfo(Messaging::CIEParent parent) : CIE(parent, "FlowControlInfo") {}
    Messaging::CUnsignedIntField uiLostMessages{*this, "uiLostMessages"};
  };

  class CIESourceInformation : public Messaging::CIE {
   public:
    explicit CIESourceInformation(Messaging::CIEParent parent) : CIE(parent, "SourceInformation") {}
    Messaging::CStringField sComputerName{*this, "sComputerName"};
    Messaging::CStringField sInstance{*this, "sInstance"};
    Messaging::CStringField sApplicationName{*this, "sApplicationName"};
  };

  CManagementServerConnectionMessage();

  CIEStorageInformation m_cStorageInformation{*this};
  Messaging::CIEArray<CIEStorageData> m_aStorageData{*this};
  CIEFlowControlInfo m_cFlowControlInfo{*this};
  CIESourceInformation m_cSourceInformation{*this};
};

}  // namespace Zorv::Ng::Connections
