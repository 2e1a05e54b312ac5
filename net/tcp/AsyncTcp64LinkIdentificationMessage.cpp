/*
 * Copies identity fields between plain structs and the codec message, one function per direction,
 * both working in a message object that the caller supplies and can reuse.
 */
#include "net/tcp/AsyncTcp64LinkIdentificationMessage.h"

#include <limits>

namespace Zorv::Ng::Connections {

// The table is built in the body because IEIdentification and its fields are constructed by then.
CAsyncTcp64LinkIdentificationMessage::CAsyncTcp64LinkIdentificationMessage() { BuildIETable(); }

void EncodeIdentification(CAsyncTcp64LinkIdentificationMessage& message, const SThisPartyIdentity& identity) {
  message.Clear();
  auto& ie = message.IEIdentification;
  ie.SetPresent(true);
  ie.sHostName.Set(identity.hostName);
  // EProcess has int32_t as its fixed underlying type, so this cast is defined for any value, even
  // with no enumerators.
  ie.eProcess.Set(static_cast<CAsyncTcp64LinkIdentificationMessage::EProcess>(identity.process));
  ie.sApplication.Set(identity.application);
  ie.sInstance.Set(identity.instanceText);
  ie.iInstance.Set(identity.instanceNumber);
  ie.sVersion.Set(identity.version);
  message.Encode();
}

bool DecodeIdentification(CAsyncTcp64LinkIdentificationMessage& message, const uint8_t* data, size_t length,
                          SOtherPartyInformation& out) {
  // Without this check the cast below would wrap: 4294967297 bytes would be decoded as 1.
  if (length > std::numeric_limits<uint32_t>::max()) return false;
  if (!message.Decode(data, static_cast<uint32_t>(length))) return false;
  const auto& ie = message.IEIdentification;
  if (!ie.IsPresent()) return false;
  // Starting from a fresh struct also resets processNumber to 0, whatever the caller's struct held
  // before.
  SOtherPartyInformation info;
  info.known = true;
  info.hostName = ie.sHostName.Get();
  info.application = ie.sApplication.Get();
  info.instanceText = ie.sInstance.Get();
  info.instanceNumber = ie.iInstance.Get();
  info.version = ie.sVersion.Get();
  info.portalValue = 0;
  // The received process kind is not kept: the number comes from the name.
  out = std::move(info);
  return true;
}

}  // namespace Zorv::Ng::Connections
