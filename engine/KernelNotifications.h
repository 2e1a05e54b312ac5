// What the engine hands the user interface: the payload records of its UI
// codes (ConnectionStates.h names the codes), and the interface through
// which an object rather than a window hears the answer of a relay request.
//
// Every payload travels on the notification bus (NotificationBus.h) as a
// TNotificationPayload of one of these types, of CVoipSignalingMessageV2 (a
// copy of the message), of std::string (a text), of CContactRecord or of
// CContactGroupRecord; the receiving window owns it.
//
//   msgCONTACT_RECEIVED               SContactKey
//   msgCONTACTGROUP_RECEIVED          int32_t (the group id)
//   msgCONTACT_STATUS_CHANGE          SContactStatusChange
//   msgCONTACT_PROFILE_CHANGE         SContactProfileChange
//   msgCONTACTGROUP_CHANGE            CContactGroupRecord
//   msgCONTACT_DELETED                CContactRecord
//   msgCONTACTGROUP_DELETED           CContactGroupRecord
//   msgPopupMessage                   std::string
//   msgCONTACT_DISPLAYPICTURE_CHANGE  std::string (the user name)
//   the codes marked "copy"           CVoipSignalingMessageV2
#pragma once

#include <cstdint>
#include <string>

#include "engine/contacts/ContactRecord.h"
#include "messaging/Messaging.h"

namespace Zorv::Engine {

// A contact by its identity.
struct SContactKey {
  std::string userName;
  uint32_t kind = 0;
};

// A contact's presence changed.
struct SContactStatusChange {
  std::string userName;
  uint32_t kind = 0;
  int32_t oldStatus = 0;
  int32_t newStatus = 0;
  bool silent = false;
  bool capabilitiesPresent = false;
  bool chat = false, p2pCall = false, pstnCall = false;
  bool connectionMethodPresent = false;
  int32_t connectionMethod = 0;
};

// A contact's profile changed: the name the new profile carries, the name
// it was known under, and the new record.
struct SContactProfileChange {
  std::string userNameInProfile;
  std::string previousUserName;
  CContactRecord contact;
};

// A text with a number (the seventh form of SendUIMessage).
struct SUiTextAndValue {
  std::string text;
  int32_t value = 0;
};

// A number the window receives as a payload of its own (an int32_t, the
// eighth form of SendUIMessage) rather than as the notification's value.
struct SUiHeapInteger {
  int32_t value = 0;
};

namespace Kernel {

// A requester of a relay request (verification or user server): hears the
// decoded answer, or that there is none, exactly once.
class IVerificationServer {
 public:
  // `reply` is the engine's; copy what is needed during the call.
  virtual void IRequestSuccess(Ng::Messaging::CMessage& reply) = 0;
  // No answer, a failed one, one that does not decode, or none in time.
  virtual void IRequestFailed() = 0;

 protected:
  ~IVerificationServer() = default;
};

}  // namespace Kernel
}  // namespace Zorv::Engine
