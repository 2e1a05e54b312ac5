// CServiceSessions: the service's side of the account sessions, as the
// connection server keeps them for the clients that reach it.
//
// Each client (a number its transport chooses: a UDP sender, a TCP link, a
// VTP session) goes through the key exchange (its public-key blob answered
// with a fresh RC4 session key, a session number of its own and the
// service's process version), then sends every message enciphered; every
// answer goes back enciphered and carries the session number, the
// logged-on user name and the request's query id. The service knows its
// accounts (ServiceAccounts.h) and answers the logon and the registration,
// pushes the contacts, groups and balance after a logon, answers the
// heartbeat (with a new interval when a test asks), the contact, group,
// status, profile, password (with the old one checked), e-mail, search, statistics and charge
// requests, and an SMS (sent or scheduled) followed by its queued delivery
// report, and the logoff. Adding another user of the service asks that
// user's approval: the request (with its text) is pushed to the other user
// now or at each logon until approved or deleted; an approval tells both
// sides the other's presence.
//
// Each message type has a handler in one table; a type without one goes to
// the fallback (the stand-in's request handling). A later handler (relaying
// call messages between two clients) is one more entry: AddHandler, which
// gives back the handler it replaces for what the new one passes on.
//
// Tests script failures with SScript (a refused logon, silence, a disabled
// heartbeat) and the Push operations (error 201, switch to VTP, a message
// a client cannot accept); a logon of an account that is logged on elsewhere
// tells the other client "logged on at another place".
//
//   CServiceSessions service;
//   service.SetAccounts(accounts);
//   service.SetSender([&](uint64_t client, const std::vector<uint8_t>& bytes) { return Send(client, bytes); });
//   for (auto& reply : service.Receive(client, bytes, length)) Send(client, reply);
//
// Threads: every operation takes the service's lock; the sender and the
// handlers are called with it held, so they must not call back in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "signalling/LegacyDateTime.h"
#include "tools/connserver/ServiceAccounts.h"

class CVoipSignalingMessageV2;
struct IESmsVcardV1;

namespace Zorv::ConnServer {

class CServiceSessions {
 public:
  // Sends pushed bytes to a client now; false when the transport cannot,
  // and the bytes wait for the client's next answer.
  using Sender = std::function<bool(uint64_t client, const std::vector<uint8_t>& bytes)>;
  // Handles a deciphered message (from its flags byte) that no handler
  // takes; gives back plain encoded replies.
  using Fallback = std::function<std::vector<std::vector<uint8_t>>(uint64_t client, const std::vector<uint8_t>& plain)>;

  struct SScript {
    uint16_t logonResult = 1;        // the result of logons with the right password (1: success)
    uint16_t wrongPasswordResult = 3;
    std::string logonInfo = "Logon refused";  // a refused logon's info text
    // Every registration refused with this result (above 1) and info text
    // (0: a new name is registered, a taken one answered 2).
    uint16_t registerResult = 0;
    std::string registerInfo;
    uint32_t logonLockoutMinutes = 0;         // a refused logon's lock-out interval (0: none)
    bool silent = false;             // nothing answered from now on
    uint32_t heartbeatSeconds = 0;   // announced on logon and heartbeat replies (0: none)
    bool serverDisabled = false;     // heartbeat replies carry result 16
    uint32_t smsDeliveryStatus = 8;  // the delivery report's status (8: delivered)
    // The price a charge-information answer names (millionths of the
    // currency): a negative tariff names none. A phone-to-phone request
    // (session type 4) gets it for each of its two legs.
    int64_t chargeSetup = 0;
    int64_t chargeTariff = -1;
    // How the user server answers adding and deleting an own number: the
    // account's numbers change (a sixth number or an unknown one is
    // refused), every such request is refused with `phoneNumberRefusal`,
    // or nothing comes back.
    enum class EPhoneNumbers { kKeep, kRefuse, kSilent };
    EPhoneNumbers phoneNumbers = EPhoneNumbers::kKeep;
    std::string phoneNumberRefusal = "The user server refused the number";
    // A search's users go out this many to a reply; at most searchLimit of
    // them (0: all), the final reply then telling that there were more.
    uint32_t searchBatch = 10;
    uint32_t searchLimit = 0;
    // The result a mail request gets (1: sent; 0: no answer at all).
    uint16_t mailResult = 1;
  };
  struct SRecord {
    uint64_t client = 0;
    bool decoded = false;
    bool enciphered = false;
    int32_t type = 0;
    std::string user;
    uint32_t sessionId = 0;
    uint32_t sequence = 0;
    bool hasQueryId = false;
    uint32_t queryId = 0;
    std::string reason;  // a logoff's reason text
  };
  // What a handler sees of its client, and how it answers.
  struct SContext {
    uint64_t client = 0;
    std::string user;      // logged on as (empty: not yet)
    uint32_t session = 0;  // the session number (0: no key exchange yet)
    const CVoipSignalingMessageV2* message = nullptr;
    // Answers to this client: a type and its elements, the header and the
    // query id filled in by the service.
    std::function<void(CVoipSignalingMessageV2&)> reply;
    // A message relayed to the client logged on as `user`, its peer flag
    // kept: false when none is.
    std::function<bool(const std::string& user, CVoipSignalingMessageV2&)> sendTo;
    // Whether the service has an account of that name.
    std::function<bool(const std::string& user)> knows;
  };
  using Handler = std::function<void(SContext&)>;

  CServiceSessions();
  ~CServiceSessions();
  CServiceSessions(const CServiceSessions&) = delete;
  CServiceSessions& operator=(const CServiceSessions&) = delete;

  void SetAccounts(std::vector<SServiceAccount> accounts);
  std::vector<SServiceAccount> Accounts() const;
  void SetSender(Sender sender);
  void SetFallback(Fallback fallback);
  // The handler of `type` from now on; gives back the one it replaces
  // (empty: none), for a handler that passes on what is not its own.
  Handler AddHandler(int32_t type, Handler handler);
  void SetScript(const SScript& script);
  SScript Script() const;

  // One message from `client` as it arrived (flags byte first); the
  // encoded answers for that client.
  std::vector<std::vector<uint8_t>> Receive(uint64_t client, const uint8_t* bytes, uint32_t length);
  // The client's transport went away.
  void ClientGone(uint64_t client);

  // Pushes to the client logged on as `user`; false when none is.
  bool PushError(const std::string& user);
  bool PushSwitchToVtp(const std::string& user);
  // A message whole on the wire but without an element a client must have.
  bool PushUndecodable(const std::string& user);
  bool PushContactStatus(const std::string& user, const std::string& contact, int32_t status);
  // Any message (its header filled in here); false when `user` is not logged on.
  bool Push(const std::string& user, CVoipSignalingMessageV2& message);
  // The media master key the logon of `user` carried (16 bytes; empty: not logged on).
  std::vector<uint8_t> MediaKey(const std::string& user) const;

  std::vector<SRecord> Records() const;
  // Forgets the records (a long run keeps its memory flat).
  void ClearRecords();
  int Count(int32_t type) const;
  bool IsLoggedOn(const std::string& user) const;
  // Queued messages the clients confirmed (their message ids), and the
  // GUIDs of the SMS accepted.
  std::vector<uint32_t> Acknowledged() const;
  std::vector<std::string> SmsGuids() const;
  // The SMS accepted as they came: the destination, the sender id asked
  // for (empty: none), the text and, when scheduled, the date and time.
  struct SSms {
    std::string guid;
    std::string destination;
    std::string callerId;
    std::string text;
    bool scheduled = false;
    SLegacyDateTime schedule;
    // A business card in place of the text, or none. Held by pointer so that
    // this header does not bring the signalling records' names to its users
    // (the peer-to-peer layer has a record of the same name as one of them).
    std::shared_ptr<const IESmsVcardV1> card;
  };
  std::vector<SSms> Sms() const;
  // The user server's add- and delete-number requests as they came.
  struct SPhoneNumberRequest {
    std::string client;  // the logged-on user that sent it
    bool add = false;    // false: delete
    std::string user;    // UserName element
    std::string number;
    int32_t type = 0;    // PhoneNumberType (adding)
  };
  std::vector<SPhoneNumberRequest> PhoneNumberRequests() const;
  // The mail requests as they came, their "key=value;..." info text taken
  // apart (values percent-decoded): every "to" value is a recipient the
  // service would mail.
  struct SMailRequest {
    std::string client;  // the logged-on user that sent it
    std::string userName, email, event, info;  // the request's fields
    int32_t status = 0;
    uint32_t qoxProduct = 0;
    std::string from;
    std::vector<std::string> to;
    std::string body;
  };
  std::vector<SMailRequest> MailRequests() const;
  // Answers that did not encode (a fault of the stand-in or of a test's handler).
  std::vector<std::string> Faults() const;

 private:
  class CPrivate;
  std::unique_ptr<CPrivate> p_;
};

}  // namespace Zorv::ConnServer
