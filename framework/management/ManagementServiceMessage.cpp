/*
 * Fills in and reads one management message, whose content sits in optional single elements and in
 * repeated lists. The setters for single elements mark the element present and then store its
 * value, and the matching readers check that mark first, so an element that was left out gives a
 * fixed fallback. The Add methods append one entry per call to the register, integer or string
 * list. The name functions turn enum values into text and touch no message state.
 */
#include "framework/management/ManagementServiceMessage.h"

namespace Zorv::Ng::Configuration {

CManagementServiceMessage::CManagementServiceMessage() { BuildIETable(); }

// Delegates to the default constructor so that BuildIETable has run for this object before the
// assignment brings in the other message's content.
CManagementServiceMessage::CManagementServiceMessage(const CManagementServiceMessage& other)
    : CManagementServiceMessage() {
  *this = other;
}

// The switch has no default: a number outside the listed types, which a cast can produce, leaves
// it and ends as "UNKNOWN".
std::string CManagementServiceMessage::MessageTypeName(EMessageType value) {
  switch (value) {
    case eMT_REGISTER_FOR_CONFIGURATION: return "eMT_REGISTER_FOR_CONFIGURATION";
    case eMT_CONFIGURATION: return "eMT_CONFIGURATION";
    case eMT_INITIAL_CONFIGURATION_REQUEST: return "eMT_INITIAL_CONFIGURATION_REQUEST";
    case eMT_INITIAL_CONFIGURATION_ANSWER: return "eMT_INITIAL_CONFIGURATION_ANSWER";
    case eMT_STATUS: return "eMT_STATUS";
    case eMT_FUNSTATUS: return "eMT_FUNSTATUS";
    case eMT_REGISTER_FOR_STATUS: return "eMT_REGISTER_FOR_STATUS";
    case eMT_UNREGISTER_FOR_STATUS: return "eMT_UNREGISTER_FOR_STATUS";
    case eMT_GET_CONFIG: return "eMT_GET_CONFIG";
    case eMT_SET_CONFIG: return "eMT_SET_CONFIG";
  }
  return "UNKNOWN";
}

std::string CManagementServiceMessage::OperationName(EOperation value) {
  switch (value) {
    case eO_INSERT: return "eO_INSERT";
    case eO_DELETE: return "eO_DELETE";
  }
  return "UNKNOWN";
}

std::string CManagementServiceMessage::ApplicationLanguageName(EApplicationLanguage value) {
  switch (value) {
    case eCplusplus: return "eCplusplus";
    case eCsharp: return "eCsharp";
  }
  return "UNKNOWN";
}

// Ignores its argument, so each version number gives the same text.
std::string CManagementServiceMessage::VersionName(EVersion) { return "UNKNOWN"; }

void CManagementServiceMessage::SetMessageType(EMessageType type) {
  m_cMessageType.SetPresent(true);
  m_cMessageType.MessageType.Set(type);
}

// Returns -1 when no type element is present, so callers must handle that value before treating
// the result as an EMessageType.
int32_t CManagementServiceMessage::GetMessageType() const {
  return m_cMessageType.IsPresent() ? static_cast<int32_t>(m_cMessageType.MessageType.Get()) : -1;
}

void CManagementServiceMessage::SetVersion(int32_t version) {
  m_cMessageInfo.SetPresent(true);
  // The cast does no range check; the number is passed on as given.
  m_cMessageInfo.Version.Set(static_cast<EVersion>(version));
}

void CManagementServiceMessage::AddRegisterElement(const std::string& key, const std::string& valueName,
                                                   bool unregister) {
  // Asking for the element at index GetCount() is what appends: with two entries, at 0 and 1, the
  // new one is index 2.
  CRegisterElement& element = m_aRegisterElement.GetElement(m_aRegisterElement.GetCount());
  element.Key.Set(key);
  element.ValueName.Set(valueName);
  element.Unregister.Set(unregister);
}

void CManagementServiceMessage::AddIntData(EOperation operation, const std::string& key,
                                           const std::string& valueName, int32_t data) {
  CIntDataElement& element = m_aIntDataElement.GetElement(m_aIntDataElement.GetCount());
  element.Operation.Set(operation);
  element.Key.Set(key);
  element.ValueName.Set(valueName);
  element.Data.Set(data);
}

// The three flags only travel with the entry; this method neither encrypts nor masks the data.
// Callers must therefore pass text that already matches isAlreadyEncrypted.
void CManagementServiceMessage::AddStringData(EOperation operation, const std::string& key,
                                              const std::string& valueName, const std::string& data, bool encrypt,
                                              bool hideFromTrace, bool isAlreadyEncrypted) {
  CStringDataElement& element = m_aStringDataElement.GetElement(m_aStringDataElement.GetCount());
  element.Operation.Set(operation);
  element.Key.Set(key);
  element.ValueName.Set(valueName);
  element.Data.Set(data);
  element.Encrypt.Set(encrypt);
  element.HideFromTrace.Set(hideFromTrace);
  element.IsAlreadyEncrypted.Set(isAlreadyEncrypted);
}

void CManagementServiceMessage::SetApplicationInfo(const std::string& name, const std::string& version) {
  m_cApplicationInfo.SetPresent(true);
  m_cApplicationInfo.ApplicationName.Set(name);
  m_cApplicationInfo.ApplicationVersion.Set(version);
  // The language is fixed here, not chosen by the caller.
  m_cApplicationInfo.ApplicationLanguage.Set(eCplusplus);
}

void CManagementServiceMessage::SetLastBatch(bool last) {
  m_cLastBatchOfInitialConfig.SetPresent(true);
  m_cLastBatchOfInitialConfig.Value.Set(last);
}

void CManagementServiceMessage::SetSegmentationRequest(bool segmented) {
  m_cSegementedConfigurationRequest.SetPresent(true);
  m_cSegementedConfigurationRequest.Value.Set(segmented);
}

// False means either that the element is absent or that it is present and holds false; the two
// cases can't be told apart here.
bool CManagementServiceMessage::IsLastBatch() const {
  return m_cLastBatchOfInitialConfig.IsPresent() && m_cLastBatchOfInitialConfig.Value.Get();
}

bool CManagementServiceMessage::IsSegmentationRequest() const {
  return m_cSegementedConfigurationRequest.IsPresent() && m_cSegementedConfigurationRequest.Value.Get();
}

// Counts integer and string entries together and leaves out register entries: 2 integers, 3
// strings and 4 registrations give 5.
uint32_t CManagementServiceMessage::GetDataCount() const {
  return m_aIntDataElement.GetCount() + m_aStringDataElement.GetCount();
}

}  // namespace Zorv::Ng::Configuration
