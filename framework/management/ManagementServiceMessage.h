// The one message that configuration nodes and the management service
// exchange: registrations for configuration and status, configuration pushed
// either way, the initial configuration (in batches for a peer that asks for
// segmentation), status values, and direct reads and writes of configuration.
//
//   CManagementServiceMessage message;
//   message.SetMessageType(CManagementServiceMessage::eMT_REGISTER_FOR_CONFIGURATION);
//   message.AddRegisterElement("\\applications", "", false);
//   message.Encode();
//
// A message object may be reused: Clear keeps the array records allocated,
// and an array reports only the records appended since.
#pragma once

#include <cstdint>
#include <string>

#include "messaging/Messaging.h"

namespace Zorv::Ng::Configuration {

// Every IE and array is a member built with *this, so it is tied to the message it sits in.
// Presence is separate from value: an IE nobody marked present does not reach the peer, and the
// getters on the other side must cope with its absence. IEs without a helper are filled through
// the public members.
class CManagementServiceMessage : public Messaging::CMessage {
 public:
  // The numbers travel on the wire, so an existing one must not be renumbered. They have gaps (1,
  // and 9 to 99). Because the underlying type is fixed, a received number without an enumerator,
  // such as 9, is still a valid value of the type and has to be expected wherever the type is
  // examined.
  enum EMessageType : int32_t {
    eMT_REGISTER_FOR_CONFIGURATION = 0,
    eMT_CONFIGURATION = 2,
    eMT_INITIAL_CONFIGURATION_REQUEST = 3,
    eMT_INITIAL_CONFIGURATION_ANSWER = 4,
    eMT_STATUS = 5,
    eMT_FUNSTATUS = 6,
    eMT_REGISTER_FOR_STATUS = 7,
    eMT_UNREGISTER_FOR_STATUS = 8,
    eMT_GET_CONFIG = 100,
    eMT_SET_CONFIG = 101,
  };
  // As with the message type, a peer can send a number outside these two, so code that branches on
  // the operation needs an answer for a value such as 7.
  enum EOperation : int32_t { eO_INSERT = 0, eO_DELETE = 1 };
  enum EApplicationLanguage : int32_t { eCplusplus = 0, eCsharp = 1 };
  // There are no enumerators on purpose of use: the type only lets a plain version number pass
  // through an enum field, so 2 set on one side reads back as 2.
  enum EVersion : int32_t {};
  // The enum fields below take the addresses of these four functions, so their signatures must
  // keep matching the field's enum type. Their texts show up in dumps, where a number without an
  // enumerator reads "UNKNOWN".
  static std::string MessageTypeName(EMessageType value);
  static std::string OperationName(EOperation value);
  static std::string ApplicationLanguageName(EApplicationLanguage value);
  static std::string VersionName(EVersion value);

  class CMessageType : public Messaging::CIE {
   public:
    explicit CMessageType(Messaging::CIEParent parent) : CIE(parent, "MessageType") {}
    Messaging::CEnumField<EMessageType> MessageType{*this, "MessageType", &MessageTypeName};
  };

  // One element covers both directions: the Unregister flag tells a withdrawal from a
  // registration, so a single message can mix the two. The labels are padded to the ten characters
  // of "Unregister".
  class CRegisterElement : public Messaging::CIEArrayElement {
   public:
    CRegisterElement() : CIEArrayElement("RegisterElement") {}
    Messaging::CStringField Key{*this, "Key       "};
    Messaging::CStringField ValueName{*this, "ValueName "};
    Messaging::CBoolField Unregister{*this, "Unregister"};
  };

  // Data is signed, so -7 arrives as -7. The element has the same addressing fields as the string
  // element but lives in an array of its own, so the relative order of integer and string changes
  // is not kept.
  class CIntDataElement : public Messaging::CIEArrayElement {
   public:
    CIntDataElement() : CIEArrayElement("IntDataElement") {}
    Messaging::CEnumField<EOperation> Operation{*this, "Operation", &OperationName};
    Messaging::CStringField Key{*this, "Key      "};
    Messaging::CStringField ValueName{*this, "ValueName"};
    Messaging::CIntField Data{*this, "Data     "};
  };

  // The three flags travel independently of each other, so Encrypt can be true while
  // IsAlreadyEncrypted is false. Labels are padded to the 13 characters of "HideFromTrace";
  // "IsAlreadyEncrypted" is longer and sticks out.
  class CStringDataElement : public Messaging::CIEArrayElement {
   public:
    CStringDataElement() : CIEArrayElement("StringDataElement") {}
    Messaging::CEnumField<EOperation> Operation{*this, "Operation    ", &OperationName};
    Messaging::CStringField Key{*this, "Key          "};
    Messaging::CStringField ValueName{*this, "ValueName    "};
    Messaging::CStringField Data{*this, "Data         "};
    Messaging::CBoolField Encrypt{*this, "Encrypt      "};
    Messaging::CBoolField HideFromTrace{*this, "HideFromTrace"};
    Messaging::CBoolField IsAlreadyEncrypted{*this, "IsAlreadyEncrypted"};
  };

  // No helper appends this element: asking the array for the element at index 0 while it is empty
  // creates it.
  class CKeyDataElement : public Messaging::CIEArrayElement {
   public:
    CKeyDataElement() : CIEArrayElement("KeyDataElement") {}
    Messaging::CStringField Key{*this, "Key"};
  };

  // Has no helper, so the sender calls SetPresent(true) itself before it fills in Key. The same
  // holds for CResult, CKey and CLevelCount.
  class CInitial : public Messaging::CIE {
   public:
    explicit CInitial(Messaging::CIEParent parent) : CIE(parent, "Initial") {}
    Messaging::CStringField Key{*this, "Key"};
  };

  class CApplicationInfo : public Messaging::CIE {
   public:
    explicit CApplicationInfo(Messaging::CIEParent parent) : CIE(parent, "ApplicationInfo") {}
    Messaging::CStringField ApplicationName{*this, "ApplicationName   "};
    Messaging::CStringField ApplicationVersion{*this, "ApplicationVersion"};
    Messaging::CEnumField<EApplicationLanguage> ApplicationLanguage{*this, "ApplicationLanguage",
                                                                    &ApplicationLanguageName};
  };

  class CMessageInfo : public Messaging::CIE {
   public:
    explicit CMessageInfo(Messaging::CIEParent parent) : CIE(parent, "MessageInfo") {}
    Messaging::CEnumField<EVersion> Version{*this, "Version", &VersionName};
  };

  class CResult : public Messaging::CIE {
   public:
    explicit CResult(Messaging::CIEParent parent) : CIE(parent, "Result") {}
    Messaging::CBoolField Success{*this, "Success    "};
    Messaging::CStringField Description{*this, "Description"};
  };

  class CKey : public Messaging::CIE {
   public:
    explicit CKey(Messaging::CIEParent parent) : CIE(parent, "Key") {}
    Messaging::CStringField Value{*this};
  };

  // Unsigned, so counts above 2147483647 survive, for example 4000000000.
  class CLevelCount : public Messaging::CIE {
   public:
    explicit CLevelCount(Messaging::CIEParent parent) : CIE(parent, "LevelCount") {}
    Messaging::CUnsignedIntField Value{*this};
  };

  class CLastBatchOfInitialConfig : public Messaging::CIE {
   public:
    explicit CLastBatchOfInitialConfig(Messaging::CIEParent parent) : CIE(parent, "LastBatchOfInitialConfig") {}
    Messaging::CBoolField Value{*this};
  };

  // Has three states on the wire: absent, present and false, present and true.
  // IsSegmentationRequest folds the first two together; IsPresent on the member tells them apart.
  class CSegementedConfigurationRequest : public Messaging::CIE {
   public:
    explicit CSegementedConfigurationRequest(Messaging::CIEParent parent)
        : CIE(parent, "SegementedConfigurationRequest") {}
    Messaging::CBoolField Value{*this};
  };

  CManagementServiceMessage();
  CManagementServiceMessage(const CManagementServiceMessage& other);
  CManagementServiceMessage& operator=(const CManagementServiceMessage& other) = default;

  // ---- helpers: each marks its IE present ----
  void SetMessageType(EMessageType type);
  // The type, or -1 when the IE is absent.
  int32_t GetMessageType() const;
  void SetVersion(int32_t version);
  void AddRegisterElement(const std::string& key, const std::string& valueName, bool unregister);
  void AddIntData(EOperation operation, const std::string& key, const std::string& valueName, int32_t data);
  // Three bool parameters stand side by side, so swapped arguments compile silently; the order is
  // that of the fields in CStringDataElement.
  void AddStringData(EOperation operation, const std::string& key, const std::string& valueName,
                     const std::string& data, bool encrypt, bool hideFromTrace, bool isAlreadyEncrypted);
  // Leaves ApplicationLanguage to the caller, who sets it on the member.
  void SetApplicationInfo(const std::string& name, const std::string& version);
  // Passing false still marks the IE present, which differs on the wire from not calling this at
  // all.
  void SetLastBatch(bool last);
  void SetSegmentationRequest(bool segmented);
  // Whether the IE is present and true.
  bool IsLastBatch() const;
  bool IsSegmentationRequest() const;
  // The integer and string data elements together.
  uint32_t GetDataCount() const;

  CMessageType m_cMessageType{*this};
  Messaging::CIEArray<CRegisterElement> m_aRegisterElement{*this};
  Messaging::CIEArray<CIntDataElement> m_aIntDataElement{*this};
  Messaging::CIEArray<CStringDataElement> m_aStringDataElement{*this};
  Messaging::CIEArray<CKeyDataElement> m_aKeyDataElement{*this};
  CInitial m_cInitial{*this};
  CApplicationInfo m_cApplicationInfo{*this};
  CMessageInfo m_cMessageInfo{*this};
  CResult m_cResult{*this};
  CKey m_cKey{*this};
  CLevelCount m_cLevelCount{*this};
  CLastBatchOfInitialConfig m_cLastBatchOfInitialConfig{*this};
  CSegementedConfigurationRequest m_cSegementedConfigurationRequest{*this};
};

}  // namespace Zorv::Ng::Configuration
