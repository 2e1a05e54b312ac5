/*
 * Builds the element table of the management server message and names its storage enumerations for
 * dumps.
 */
#include "messaging/ManagementServerConnectionMessage.h"

namespace Zorv::Ng::Connections {

// The elements are members and exist by now; registering another one after this call is a fatal
// error.
CManagementServerConnectionMessage::CManagementServerConnectionMessage() { BuildIETable(); }

std::string CManagementServerConnectionMessage::StorageTypeText(EStorageType value) {
  switch (value) {
    case Storage::IStorageInterface::Status: return "Status";
    case Storage::IStorageInterface::FunStatus: return "FunStatus";
    case Storage::IStorageInterface::Log: return "Log";
    case Storage::IStorageInterface::Trace: return "Trace";
  }
  // Reached by a number that matches no case, such as an unlisted one received from a peer.
  return "Unknown";
}

std::string CManagementServerConnectionMessage::StorageDataTypeText(EStorageDataType value) {
  switch (value) {
    case Storage::IStorageInterface::DataType1: return "DataType1";
    case Storage::IStorageInterface::DataType2: return "DataType2";
  }
  return "Unknown";
}

}  // namespace Zorv::Ng::Connections
