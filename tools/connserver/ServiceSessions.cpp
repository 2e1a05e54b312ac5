/*
 * Plays the service's side of the signalling for several clients. Receive deciphers and decodes
 * one message, records it, picks the code for its type and returns the sealed replies. By default
 * a client must exchange keys, then log on, and only then are its account requests answered;
 * registered handlers come before these rules. Accounts, sessions, script and records share one
 * recursive mutex. Messages to other clients are queued under that lock and sent after its
 * release, and what the sender does not take waits for that client's next message.
 */
#include "tools/connserver/ServiceSessions.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <mutex>
#include <random>

#include "messaging/UserServerMessageNG.h"
#include "platform/LocalTime.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ConnectionServerStandIn.h"
#include "tools/connserver/ServerCrypto.h"
#include "vtp/requests/ConnectionServerMessage.h"

namespace Zorv::ConnServer {

namespace {

using M = CVoipSignalingMessageV2;

// The check kind that skips the per-type rules: the service reads whatever
// its clients send and judges it itself.
constexpr uint32_t kAnyMessage = 15;
// Result values the clients tell apart.
constexpr uint16_t kResultOk = 1;
// A request the service does not accept.
constexpr uint16_t kResultRefused = 2;
// Has the same value as kResultRefused. The type of the response tells the two apart: this one
// goes out on a registration, the other on a search.
constexpr uint16_t kResultNameExists = 2;
constexpr uint16_t kResultWrongPassword = 9;
constexpr const char* kWrongOldPasswordText = "The old password is not correct.";
constexpr uint16_t kResultServerDisabled = 16;
constexpr uint16_t kResultTooManyGroups = 36;
constexpr uint16_t kResultGroupNotEmpty = 38;
// Answers an SMS request that carries a date and time.
constexpr uint16_t kResultScheduled = 46;
// Unit code that goes first in an interval pair, ahead of the count: 30 seconds are sent as {3,
// 30}.
constexpr uint16_t kHeartbeatUnitSeconds = 3;
// The media master key a logon hands out.
constexpr uint8_t kMediaKeyBytes = 16;
// The service's own process version: at least 1.0.1, so clients use its newer forms.
constexpr uint32_t kVersionMajor = 1, kVersionMinor = 0, kVersionBuild = 1;
constexpr uint32_t kProcessConnectionServer = 1;
// The own numbers an account holds (the profile's slots).
constexpr size_t kPhoneNumberSlots = 5;
// Contacts without a group go out as lists of this many.
constexpr size_t kContactsPerList = 40;
constexpr uint32_t kStatusOffline = 1;
constexpr uint32_t kStatusOnline = 3;
// A user the account's owner added and who has not answered yet; a user
// who added the owner and waits for the owner's answer.
constexpr uint32_t kStatusWaitingForApproval = 100;
constexpr uint32_t kStatusShouldBeApproved = 101;

// Compares names without regard to case. The size test keeps std::equal inside b, and the casts
// are needed because std::tolower is undefined for negative char values.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Sets the error code back to 0, so a caller that wants another code has to set it afterwards, as
// the search does.
void PutResult(M& m, uint16_t result, const std::string& info = {}) {
  m.SetPresent(M::ieResultV1);
  m.m_tResultV1.result = result;
  m.m_tResultV1.errorcode = 0;
  m.m_tResultV1.info = info;
}

// Clears the message, so it has to run before any element is filled in.
void Start(M& m, LegacyEnums::EMessageType type) {
  m.Clear();
  m.m_tHeader.messagetype = type;
}

constexpr uint16_t kIntervalUnitMinutes = 4;

// The birth date is a fixed filler. PutChangedProfile and DirectoryInfo replace it when the
// account has something better.
IEUserInfoV2 UserInfo(const std::string& user, int32_t kind, const std::string& display, uint32_t status) {
  IEUserInfoV2 info;
  info.type = static_cast<LegacyEnums::EContactType>(kind);
  info.username = user;
  info.displayname = display;
  info.status = static_cast<LegacyEnums::EUserStatus>(status);
  info.birthdate = {1980, 1, 1};
  return info;
}

// The own profile the client changed, on the logon's answer.
void PutChangedProfile(const SServiceAccount& account, M& answer) {
  IEUserInfoV2& info = answer.m_tUserInfoV2;
  info.country = static_cast<uint32_t>(account.country);
  info.state = account.state;
  info.city = account.city;
  info.gender = static_cast<LegacyEnums::EGender>(account.gender);
  info.address = account.address;
  info.homepage = account.homePage;
  info.birthdate = {static_cast<uint16_t>(account.birthYear), static_cast<uint16_t>(account.birthMonth),
                    static_cast<uint16_t>(account.birthDay)};
  // Pairs each element with its place in the answer and its source in the account. All five are
  // marked present even when their text is empty, so the client also learns that a field was
  // cleared.
  const std::pair<M::EIE, std::pair<IESingleString*, const std::string*>> parts[] = {
      {M::ieFirstNameV1, {&answer.m_tFirstNameV1, &account.firstName}},
      {M::ieMiddleNameV1, {&answer.m_tMiddleNameV1, &account.middleName}},
      {M::ieLastNameV1, {&answer.m_tLastNameV1, &account.lastName}},
      {M::ieCompanyV1, {&answer.m_tCompanyV1, &account.company}},
      {M::ieZipcodeV1, {&answer.m_tZipcodeV1, &account.zipCode}}};
  for (const auto& [element, part] : parts) {
    answer.SetPresent(element);
    part.first->Value = *part.second;
  }
}

// What a directory search asks for.
struct SSearch {
  // Both search elements are reduced to this one form, so that the checks and the matching need to
  // know only one. A field at its default sets no condition.
  std::string text;
  int32_t country = 0;
  std::string state;
  std::string city;
  int32_t gender = 0;
  int32_t minAge = 0;
  int32_t maxAge = -1;  // 0 or below: no upper limit
};

// Filled by position, so the values must stay in the order in which SSearch declares its members.
SSearch SearchOf(const IESearchInfoV2& info) {
  return {info.searchstring, info.country, info.state, info.city, static_cast<int32_t>(info.gender), info.minage,
          info.maxage};
}

// From this form only the free text is taken; the other criteria stay unset.
SSearch SearchOf(const IESearchInfoV3& info) {
  SSearch search;
  search.text = info.searchstring;
  return search;
}

// "%xx" sequences decoded; anything else kept as it is.
std::string PercentDecoded(const std::string& text) {
  std::string out;
  // "a%20b%" becomes "a b%": a percent sign without two hex digits behind it is kept. Decoded
  // characters are not looked at again, so "%2541" gives "%41" and not "A".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A mail request's info text ("from=..;to=..;body=..") as the service
// reads it: fields split at ';', each at its first '='.
CServiceSessions::SMailRequest MailRequestOf(const std::string& client, const IEMailRequestV1& request) {
  CServiceSessions::SMailRequest mail;
  mail.client = client;
  mail.userName = request.Username;
  mail.email = request.Email;
  mail.event = request.Event;
  mail.info = request.Info;
  mail.status = request.Status;
  mail.qoxProduct = request.QoxProduct;
  size_t start = 0;
  // A missing ';' makes the field run to the end of the text, and start then lands one past the
  // size, which ends the loop. "from=a;to=b" has 11 characters: the fields end at 6 and 11, and
  // start goes from 0 to 7 to 12.
  while (start <= request.Info.size()) {
    const size_t end = std::min(request.Info.find(';', start), request.Info.size());
    const std::string field = request.Info.substr(start, end - start);
    const size_t equals = field.find('=');
    // Without '=' the whole field is the key and the value is empty.
    const std::string key = field.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : PercentDecoded(field.substr(equals + 1));
    // Fields are cut before they are decoded, so a "%3B" in the body becomes a semicolon without
    // ending the field. Several "to" fields add up, while for "from" and "body" the last one wins.
    if (key == "from") mail.from = value;
    if (key == "to") mail.to.push_back(value);
    if (key == "body") mail.body = value;
    start = end + 1;
  }
  return mail;
}

// The service's input rules: at least one criterion; a name, state or city
// given has two characters or more and none of ; ? % ' ".
bool IsAcceptableSearch(const SSearch& search) {
  // The length is counted in bytes, and a field left empty is no offence by itself. The return
  // below then asks for at least one criterion, for which a country, a gender or an age limit is
  // enough.
  for (const std::string* field : {&search.text, &search.state, &search.city}) {
    if (field->empty()) continue;
    if (field->size() < 2 || field->find_first_of(";?%'\"") != std::string::npos) return false;
  }
  return !search.text.empty() || !search.state.empty() || !search.city.empty() || search.country != 0 ||
         search.gender != 0 || search.minAge > 0 || search.maxAge > 0;
}

// Looks for `part` anywhere in `text` without regard to case: "berg" is found in "Anna Berg".
bool ContainsFolded(const std::string& text, const std::string& part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         }) != text.end();
}

// The text finds a user by a part of the login or full name, or by the
// whole e-mail address.
bool Matches(const SSearch& search, const SServiceAccount& account) {
  // The criteria are joined by "and", and one that is not set passes every account. The text alone
  // has alternatives, of which one has to fit.
  if (!search.text.empty() && !ContainsFolded(account.userName, search.text) &&
      !ContainsFolded(account.displayName, search.text) &&
      !(search.text.find('@') != std::string::npos && SameName(account.email, search.text))) {
    return false;
  }
  if (search.country != 0 && account.country != search.country) return false;
  if (!search.state.empty() && !SameName(account.state, search.state)) return false;
  if (!search.city.empty() && !SameName(account.city, search.city)) return false;
  if (search.gender != 0 && account.gender != search.gender) return false;
  // Both limits are inclusive. An account without an age fails as soon as either limit is set,
  // because 0 means not given and not an age of zero.
  if (search.minAge > 0 || search.maxAge > 0) {
    if (account.age == 0 || account.age < search.minAge) return false;
    if (search.maxAge > 0 && account.age > search.maxAge) return false;
  }
  return true;
}

// The service's clock in its own time zone.
SLegacyDateTime LocalDateTime() {
  Platform::SSystemTime local;
  Platform::UnixTimeToLocalTime(std::time(nullptr), local);
  return {local.year, local.month, local.day, local.hour, local.minute, local.second};
}

// A user as the directory shows it.
IEUserInfoV2 DirectoryInfo(const SServiceAccount& account, uint32_t status) {
  IEUserInfoV2 info = UserInfo(account.userName, 1, account.displayName, status);
  info.country = static_cast<uint32_t>(account.country);
  info.state = account.state;
  info.city = account.city;
  info.gender = static_cast<LegacyEnums::EGender>(account.gender);
  if (account.language.size() == 2) {
    // Packs the two letters into one number, first letter high: "nl" becomes 0x6E6C.
    info.language = static_cast<uint16_t>((static_cast<unsigned char>(account.language[0]) << 8) |
                                          static_cast<unsigned char>(account.language[1]));
  }
  if (account.age > 0) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Born on the first of January: that age until the next new year.
    info.birthdate = {static_cast<uint16_t>(local.tm_year + 1900 - account.age), 1, 1};
  }
  return info;
}

}  // namespace

// Holds the state and does the work behind the public methods, which take lock_ before they call
// in here. Flush is the exception: it takes the lock itself and must run without it, because it
// calls the sender.
class CServiceSessions::CPrivate {
 public:
  // One connection as the transport numbers it. The entry appears with the first message from that
  // id, is reset by every key exchange and goes away with ClientGone.
  struct SClient {
    std::vector<uint8_t> key;  // the RC4 session key (empty: before the key exchange)
    uint32_t session = 0;
    std::string user;          // logged on as
    // `user` is filled by the key exchange and by a refused logon too, so this flag, and not a
    // non-empty name, tells whether someone is logged on.
    bool loggedOn = false;
    // Number of the next message to this client. Seal counts it up, and a new key exchange starts
    // it at 0 again.
    uint32_t sequence = 0;
    std::vector<uint8_t> mediaKey;  // the logon's media master key (calls to the gateway)
    std::vector<std::vector<uint8_t>> outbox;  // pushes the transport could not take at once
  };

  // Mutable so that the const accessors can lock it. Recursive so that a handler, which runs with
  // the lock held, can call the public methods from the same thread.
  mutable std::recursive_mutex lock_;
  // Pushes waiting for Flush, each with the id of its client.
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> sends_;
  std::vector<SServiceAccount> accounts_;
  // Receive and the handlers hold references to entries while they work. A std::map keeps those
  // valid when other clients are added; a vector would not.
  std::map<uint64_t, SClient> clients_;
  std::map<int32_t, Handler> handlers_;
  Sender sender_;
  Fallback fallback_;
  SScript script_;
  std::vector<SRecord> records_;
  std::vector<uint32_t> acknowledged_;
  std::vector<std::string> smsGuids_;
  std::vector<CServiceSessions::SSms> sms_;
  std::vector<CServiceSessions::SPhoneNumberRequest> phoneNumberRequests_;
  std::vector<CServiceSessions::SMailRequest> mailRequests_;
  std::vector<std::string> faults_;
  uint32_t nextSession_ = 0;
  // Ids of queued messages. They run on across all clients, so an acknowledged id names one report
  // only.
  uint32_t nextQueued_ = 1;

  CPrivate() {
    std::random_device random;
    // Session numbers start at a random point from 0x10000 to 0x1FFFF, so successive runs are
    // unlikely to repeat them. A client without a completed key exchange has session 0.
    nextSession_ = 0x10000 + (random() & 0xffff);
  }

  // Finds the account by name without regard to case, or gives null. The pointer goes into the
  // vector, so it must not be used after an account has been added or the list replaced.
  SServiceAccount* Account(const std::string& user) {
    for (auto& account : accounts_) {
      if (SameName(account.userName, user)) return &account;
    }
    return nullptr;
  }
  // Gives the first logged-on connection of the user, or null. Logon ends the user's other
  // session, so there is no second one to choose from. `id` is written only when a client is
  // found.
  SClient* ClientOf(const std::string& user, uint64_t* id = nullptr) {
    for (auto& [client, state] : clients_) {
      if (state.loggedOn && SameName(state.user, user)) {
        if (id) *id = client;
        return &state;
      }
    }
    return nullptr;
  }

  // The answer's header, encoding and encipherment for `client`.
  // `peer`: the message is another client's, relayed, and keeps its peer flag.
  std::vector<uint8_t> Seal(SClient& client, M& message, const M* request, bool peer = false) {
    // The header is always that of the receiving client: its session, its name and its own
    // counter. A message for several clients therefore has to be sealed once for each. The
    // sequence number is used up even when the encoding below fails.
    message.m_tHeader.sessionid = client.session;
    message.m_tHeader.username = client.user;
    message.m_tHeader.sequencenr = client.sequence++;
    if (!peer) message.m_tHeader.P2PMessage = false;
    message.SetPresent(M::ieHeaderV2);
    // Lets the client match the answer with its request. An id the message already has is kept,
    // and a push, which has no request, gets none from here.
    if (request != nullptr && request->IsPresent(M::ieQueryIdV1) && !message.IsPresent(M::ieQueryIdV1)) {
      message.SetPresent(M::ieQueryIdV1);
      message.m_tQueryIdV1 = request->m_tQueryIdV1;
    }
    const bool encipher = !client.key.empty();
    // Checked as the clients check what they receive, so that a missing
    // element shows here and not as a client's complaint.
    if (!message.Encode(M::kCheckPeerToPeerReceived, 0, encipher)) {
      // A message that does not encode is noted for Faults and comes back as an empty vector,
      // which Push drops.
      faults_.push_back("type " + std::to_string(message.m_tHeader.messagetype) + " did not encode (error " +
                        std::to_string(message.m_uiErrorCode) + ")");
      return {};
    }
    std::vector<uint8_t> bytes(message.m_pucBuffer.get(), message.m_pucBuffer.get() + message.m_uiEncodedLength);
    // The first byte stays in the clear because the receiver needs its low bit to know whether the
    // rest is enciphered. Receive reads the same bit in the other direction.
    if (encipher) Rc4Whole(client.key, bytes.data() + 1, bytes.size() - 1);
    return bytes;
  }

  // Pushes leave once the lock is released (Flush): the sender takes the
  // transport's lock, which is taken before this one on the receiving path.
  void Push(uint64_t id, SClient& client, std::vector<uint8_t> bytes) {
    if (bytes.empty()) return;
    // Once something waits in the outbox, later pushes must queue behind it, or they would
    // overtake it. Without a sender every push goes there.
    if (sender_ && client.outbox.empty()) {
      sends_.emplace_back(id, std::move(bytes));
    } else {
      client.outbox.push_back(std::move(bytes));
    }
  }

  // Sends the pushes of an operation once its lock is released: declared
  // before the lock's guard, it runs after the guard's destructor.
  struct SFlushOnExit {
    CPrivate* p;
    ~SFlushOnExit() { p->Flush(); }
  };

  void Flush() {
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> sends;
    Sender sender;
    {
      // Takes the whole queue and a copy of the sender in one short locked step, so the sending
      // below needs no shared state.
      std::lock_guard<std::recursive_mutex> guard(lock_);
      sends.swap(sends_);
      sender = sender_;
    }
    for (auto& [id, bytes] : sends) {
      // The lock is free during the call and is taken again only for a push that was not accepted.
      // By then the client may be gone, so it is looked up again and the bytes are dropped when it
      // is not found.
      if (sender && sender(id, bytes)) continue;
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if (auto client = clients_.find(id); client != clients_.end()) client->second.outbox.push_back(std::move(bytes));
    }
  }

  // True means that the user is logged on and the message was handed to Push, not that it arrived.
  // False means that nobody is logged on under that name.
  bool PushTo(const std::string& user, M& message, bool peer = false) {
    uint64_t id = 0;
    SClient* client = ClientOf(user, &id);
    if (client == nullptr) return false;
    Push(id, *client, Seal(*client, message, nullptr, peer));
    return true;
  }

  // ---- handlers ----
  void KeyExchange(uint64_t id, SClient& client, const M& request, std::vector<std::vector<uint8_t>>& out) {
    M answer;
    Start(answer, M::mtKeyExchange);
    std::vector<uint8_t> key, blob;
    std::string error;
    // The reset comes before anything can fail. Without a key Seal leaves the answer in the clear,
    // which is the only form the client can read at this point, and a failed exchange leaves the
    // client with no old key to go on with.
    client = SClient{};  // a new key exchange starts a new session
    if (!request.IsPresent(M::ieCryptoKeyV1) ||
        !MakeSessionKeyBlob(request.m_tCryptoKeyV1.key.data(), request.m_tCryptoKeyV1.length, key, blob, &error)) {
      PutResult(answer, kResultServerDisabled, error.empty() ? "no public key" : error);
      out.push_back(Seal(client, answer, &request));
      return;
    }
    (void)id;
    // The session number and the name must be in place before the answer is sealed, because Seal
    // copies both into the header.
    client.session = nextSession_++;
    client.user = request.m_tHeader.username;
    PutResult(answer, kResultOk);
    answer.SetPresent(M::ieCryptoKeyV1);
    answer.m_tCryptoKeyV1.length = static_cast<uint8_t>(blob.size());
    std::copy(blob.begin(), blob.end(), answer.m_tCryptoKeyV1.key.begin());
    answer.SetPresent(M::ieProcessVersionV1);
    answer.m_tProcessVersionV1.process = static_cast<LegacyEnums::EProcess>(kProcessConnectionServer);
    answer.m_tProcessVersionV1.major = kVersionMajor;
    answer.m_tProcessVersionV1.minor = kVersionMinor;
    answer.m_tProcessVersionV1.build = kVersionBuild;
    out.push_back(Seal(client, answer, &request));  // in the clear: the key is not in use yet
    client.key = std::move(key);
  }

  // Serves logon and registration in one path. The result is settled first; a refusal is answered
  // and ends here. On success the user's older session is closed, the answer is sent, and the
  // groups, contacts and balance follow it. A successful registration therefore also logs the
  // client on.
  void Logon(uint64_t id, SClient& client, const M& request, std::vector<std::vector<uint8_t>>& out,
             bool registering) {
    M answer;
    Start(answer, registering ? M::mtRegisterResponse : M::mtLogonResponse);
    // A registration names the new user in its user info and falls back on the header; a logon
    // uses the header alone.
    const std::string user = registering && request.IsPresent(M::ieUserInfoV2) ? request.m_tUserInfoV2.username
                                                                               : request.m_tHeader.username;
    const std::string password = request.IsPresent(M::iePasswordV1) ? request.m_tPasswordV1.password : "";
    SServiceAccount* account = Account(user);
    uint16_t result = kResultOk;
    // A scripted result above kResultOk refuses every registration before an account is created.
    // Any other value leaves the decision to the name check below.
    if (registering && script_.registerResult > kResultOk) {
      result = script_.registerResult;
    } else if (registering) {
      if (account != nullptr) {
        result = kResultNameExists;
      } else {
        SServiceAccount fresh;
        fresh.userName = user;
        fresh.password = password;
        fresh.displayName = user;
        if (request.IsPresent(M::ieUserInfoV2)) fresh.email = request.m_tUserInfoV2.emailaddress;
        accounts_.push_back(fresh);
        // The address is taken after the push_back, since growing the vector can move all
        // accounts.
        account = &accounts_.back();
      }
    } else if (account == nullptr || account->password != password) {
      // An unknown user and a wrong password get the same result, so the answer does not tell
      // which of them it was.
      result = script_.wrongPasswordResult;
    } else {
      // The script can refuse a logon even though the password was right.
      result = script_.logonResult;
    }
    client.user = user;
    if (result != kResultOk) {
      PutResult(answer, result, registering ? script_.registerInfo : script_.logonInfo);
      if (script_.logonLockoutMinutes != 0) {
        answer.SetPresent(M::ieIntervalV1);
        answer.m_tIntervalV1.interval = {kIntervalUnitMinutes, script_.logonLockoutMinutes};
      }
      out.push_back(Seal(client, answer, &request));
      return;
    }
    // The account's other session ends: that client hears why.
    uint64_t otherId = 0;
    // The search has to run before this client is marked as logged on. ClientOf gives the first
    // match and could otherwise return the new session, leaving the old one open. A second logon
    // on the same connection finds itself and gets no notice.
    if (SClient* other = ClientOf(user, &otherId); other != nullptr && otherId != id) {
      M notice;
      Start(notice, M::mtLoggedOnAtAnotherPlace);
      // Sealed with the other client's key and counter, and queued for it instead of being added
      // to `out`, which belongs to the client logging on.
      Push(otherId, *other, Seal(*other, notice, nullptr));
      other->loggedOn = false;
    }
    client.loggedOn = true;
    PutResult(answer, kResultOk);
    answer.SetPresent(M::ieQoxInfoV1);
    answer.m_tQoxInfoV1 = request.m_tQoxInfoV1;
    if (script_.heartbeatSeconds != 0) {
      answer.SetPresent(M::ieHeartbeatIntervalV1);
      answer.m_tHeartbeatIntervalV1.interval = {kHeartbeatUnitSeconds, script_.heartbeatSeconds};
    }
    answer.SetPresent(M::ieUserInfoV2);
    answer.m_tUserInfoV2 = UserInfo(account->userName, 1, account->displayName, kStatusOnline);
    answer.m_tUserInfoV2.emailaddress = account->email;
    for (size_t i = 0; i < account->phoneNumbers.size() && i < kPhoneNumberSlots; ++i) {
      answer.m_tUserInfoV2.phonenr[i] = account->phoneNumbers[i].number;
      answer.m_tUserInfoV2.phonenrtype[i] = static_cast<LegacyEnums::EPhoneNrType>(account->phoneNumbers[i].type);
    }
    // Must come after the user info was assigned as a whole above, which would wipe out these
    // fields again.
    if (account->profileChanged) PutChangedProfile(*account, answer);
    PutMediaKey(client, answer);
    out.push_back(Seal(client, answer, &request));
    // The account data is added behind the logon answer, so the client reads the result before any
    // group or contact.
    PushAccount(client, *account, out);
  }

  // A fresh media master key with every logon, for the calls the gateway carries.
  static void PutMediaKey(SClient& client, M& answer) {
    std::random_device random;
    // The key is kept with the session, where MediaKey finds it, and copied into the answer. It is
    // separate from the RC4 key that enciphers the messages.
    client.mediaKey.resize(kMediaKeyBytes);
    for (auto& byte : client.mediaKey) byte = static_cast<uint8_t>(random());
    answer.SetPresent(M::ieCryptoKeyV1);
    answer.m_tCryptoKeyV1.length = kMediaKeyBytes;
    std::copy(client.mediaKey.begin(), client.mediaKey.end(), answer.m_tCryptoKeyV1.key.begin());
  }

  // After a logon: the groups, the contacts and the balance.
  void PushAccount(SClient& client, const SServiceAccount& account, std::vector<std::vector<uint8_t>>& out) {
    // The groups go ahead of the contacts that refer to them.
    if (!account.groups.empty()) {
      M groups;
      Start(groups, M::mtContactGroup);
      PutResult(groups, kResultOk);
      // The message element takes the parent first and the group's own number second, the reverse
      // of SServiceGroup.
      for (const auto& group : account.groups) groups.m_lstContactGroupV1.push_back({group.parent, group.number, group.name});
      groups.SetPresent(M::ieContactGroupV1List);
      out.push_back(Seal(client, groups, nullptr));
    }
    // Pointers into the account's contacts, which stay valid because nothing in this method
    // changes that list.
    std::vector<const SServiceContact*> loose;
    for (const auto& contact : account.contacts) {
      // A request waiting for the owner goes alone: a list carries no text.
      if (contact.group == 0 && !contact.requestsApproval) {
        loose.push_back(&contact);
        continue;
      }
      M single = SingleContact(contact);
      out.push_back(Seal(client, single, nullptr));
    }
    // Cuts the list into messages of 40: 85 contacts go out as 40, 40 and 5, and an account
    // without loose contacts sends none.
    for (size_t first = 0; first < loose.size(); first += kContactsPerList) {
      M list;
      Start(list, M::mtContact);
      PutResult(list, kResultOk);
      for (size_t i = first; i < std::min(loose.size(), first + kContactsPerList); ++i) {
        list.AddUserInfo(ContactInfo(*loose[i]));
      }
      out.push_back(Seal(client, list, nullptr));
    }
    M balance;
    Start(balance, M::mtBalance);
    balance.SetPresent(M::ieBalanceV4);
    balance.m_tBalanceV4.condition = 'C';
    balance.m_tBalanceV4.balance = account.balance;
    balance.m_tBalanceV4.currency = account.currency;
    // The service's own date and time: the day the client's free days end with.
    balance.SetPresent(M::ieDateTimeV1);
    balance.m_tDateTimeV1.datetime = LocalDateTime();
    out.push_back(Seal(client, balance, nullptr));
  }

  // One contact in a message of its own, with its group set and the text
  // of a request that waits for the owner.
  M SingleContact(const SServiceContact& contact) {
    M single;
    Start(single, M::mtContact);
    PutResult(single, kResultOk);
    single.SetPresent(M::ieUserInfoV2);
    single.m_tUserInfoV2 = ContactInfo(contact);
    // The group set is sent even when it is 0, as for a waiting request that belongs to no group.
    single.SetPresent(M::ieContactGroupNrV1);
    single.m_tContactGroupNrV1.GroupNr = contact.group;
    if (contact.requestsApproval && !contact.approvalText.empty()) {
      single.SetPresent(M::ieApprovalTextV1);
      single.m_tApprovalTextV1.Text = contact.approvalText;
    }
    return single;
  }

  // Knows only logged on or not. A status that a client chose for itself is passed on to its
  // watchers but not stored, so whoever asks later gets plain online.
  uint32_t Presence(const std::string& user) { return ClientOf(user) != nullptr ? kStatusOnline : kStatusOffline; }

  IEUserInfoV2 ContactInfo(const SServiceContact& contact) {
    // An open approval hides the real presence, in either direction. A telephone contact has no
    // presence and keeps status 0.
    uint32_t status = 0;
    if (contact.requestsApproval) {
      status = kStatusShouldBeApproved;
    } else if (contact.awaitsApproval) {
      status = kStatusWaitingForApproval;
    } else if (contact.kind == 1) {
      status = Presence(contact.userName);
    }
    IEUserInfoV2 info = UserInfo(contact.userName, contact.kind, contact.displayName, status);
    if (!contact.number.empty()) {
      info.phonenrtype[0] = static_cast<LegacyEnums::EPhoneNrType>(contact.numberType);
      info.phonenr[0] = contact.number;
    }
    return info;
  }

  void Heartbeat(SClient& client, const M& request, std::vector<std::vector<uint8_t>>& out) {
    M answer;
    Start(answer, M::mtHeartbeatResponse);
    // The script can announce a disabled server here while the session itself goes on. The
    // interval is repeated in each answer, so a changed script value reaches the client with its
    // next heartbeat.
    PutResult(answer, script_.serverDisabled ? kResultServerDisabled : kResultOk);
    if (script_.heartbeatSeconds != 0) {
      answer.SetPresent(M::ieHeartbeatIntervalV1);
      answer.m_tHeartbeatIntervalV1.interval = {kHeartbeatUnitSeconds, script_.heartbeatSeconds};
    }
    out.push_back(Seal(client, answer, &request));
  }

  // Answers the request, keeps what was sent for the Sms accessor and, when the request had a
  // guid, adds a delivery report straight away.
  void Sms(SClient& client, const M& request, std::vector<std::vector<uint8_t>>& out) {
    M answer;
    Start(answer, M::mtSmsResponse);
    // The presence of a date and time alone makes the message a scheduled one; the time is not
    // compared with the clock.
    const bool scheduled = request.IsPresent(M::ieDateTimeV1);
    PutResult(answer, scheduled ? kResultScheduled : kResultOk);
    const std::string guid = request.IsPresent(M::ieGuidV1) ? request.m_tGuidV1.Text : std::string();
    if (!guid.empty()) {
      answer.SetPresent(M::ieGuidV1);
      answer.m_tGuidV1.Text = guid;
    }
    if (request.IsPresent(M::ieDestinationV1)) {
      answer.SetPresent(M::ieDestinationV1);
      answer.m_tDestinationV1 = request.m_tDestinationV1;
    }
    out.push_back(Seal(client, answer, &request));
    smsGuids_.push_back(guid);
    CServiceSessions::SSms sms;
    sms.guid = guid;
    if (request.IsPresent(M::ieDestinationV1)) sms.destination = request.m_tDestinationV1.sDestination;
    if (request.IsPresent(M::ieCallerIdV2)) sms.callerId = request.m_tCallerIdV2.CallerId;
    if (request.IsPresent(M::ieGenericTextV1)) sms.text = request.m_tGenericTextV1.Text;
    // Stays a null pointer when the request had no card, so its absence can be told from an empty
    // card.
    if (request.IsPresent(M::ieSmsVcardV1)) sms.card = std::make_shared<IESmsVcardV1>(request.m_tSmsVcardV1);
    sms.scheduled = scheduled;
    if (scheduled) sms.schedule = request.m_tDateTimeV1.datetime;
    sms_.push_back(std::move(sms));
    // The report refers to the message by its guid, so without one there is nothing to report on.
    if (guid.empty()) return;
    // The delivery report waits in the client's queue of messages.
    M report;
    Start(report, M::mtQueuedMessage);
    report.SetPresent(M::ieQueuedMessageV2);
    // The client confirms the report with this id, and Receive then adds it to the acknowledged
    // ones.
    report.m_tQueuedMessageV2.messageId = nextQueued_++;
    report.m_tQueuedMessageV2.messagetype = LegacyEnums::qmtSmsResponse;
    report.m_tQueuedMessageV2.message = guid;
    M::SetLegacyDateTimeFromCTime(report.m_tQueuedMessageV2.creationdate, std::time(nullptr));
    // The delivery status comes from the script, whatever the message was, so a test can choose
    // success or failure.
    const std::string xml = "<?xml version=\"1.0\"?><smsdc-notify><notification><Guid>" + guid +
                            "</Guid><Status>" + std::to_string(script_.smsDeliveryStatus) +
                            "</Status></notification></smsdc-notify>";
    report.SetPresent(M::ieBinaryDataV1);
    report.m_tBinaryDataV1.Set(xml.data(), xml.size());
    out.push_back(Seal(client, report, nullptr));
  }

  // The requests of a logged-on client that the service answers from its
  // account: the reply's type and elements.
  bool Request(SClient& client, const M& request, std::vector<std::vector<uint8_t>>& out) {
    // False means that the request was not handled, and Receive then offers it to the fallback.
    // That covers a client without a logon, an account no longer in the list, an unknown type and
    // a relayed request other than a phone number change.
    SServiceAccount* account = Account(client.user);
    if (account == nullptr || !client.loggedOn) return false;
    M answer;
    // Starts the answer afresh, so it must be called before copyAll, echo or any element set by
    // hand.
    auto reply = [&](LegacyEnums::EMessageType type, uint16_t result) {
      Start(answer, type);
      PutResult(answer, result);
    };
    // Marks an element as present only when the request had it, but does not copy its content.
    // Each echoed element therefore also needs copyAll or an assignment of its own.
    auto echo = [&](M::EIE element) {
      if (request.IsPresent(element)) answer.SetPresent(element);
    };
    // Copies contents without marking them present. What is not echoed afterwards is not meant to
    // be sent, so copying more than a reply needs has no effect on it.
    auto copyAll = [&] {
      answer.m_tUsernameV1 = request.m_tUsernameV1;
      answer.m_tUserInfoV2 = request.m_tUserInfoV2;
      answer.m_tContactGroupNrV1 = request.m_tContactGroupNrV1;
      answer.m_tContactTypeV1 = request.m_tContactTypeV1;
      answer.m_tContactGroupV1 = request.m_tContactGroupV1;
      answer.m_tDisplayNameV1 = request.m_tDisplayNameV1;
      answer.m_tPhoneNrInfoV1 = request.m_tPhoneNrInfoV1;
      answer.m_tEmailAddressV1 = request.m_tEmailAddressV1;
      answer.m_tUserstatusV2 = request.m_tUserstatusV2;
    };
    const std::string named = request.IsPresent(M::ieUsernameV1) ? request.m_tUsernameV1.username : "";
    // Relayed requests leave before the switch because their answer is wrapped in two further
    // layers and is sealed there.
    if (request.m_tHeader.messagetype == M::mtConnectionServerSessionStart) {
      return UserServerPhoneNumber(client, *account, request, out);
    }
    switch (request.m_tHeader.messagetype) {
      case M::mtAddContact: {
        reply(M::mtAddContactResponse, kResultOk);
        SServiceContact contact;
        // There are two ways to add. With user info the contact is taken as described and nobody
        // is asked; with a bare name it is looked up among the accounts, and that user has to
        // approve.
        if (request.IsPresent(M::ieUserInfoV2)) {
          contact.userName = request.m_tUserInfoV2.username;
          contact.kind = static_cast<int32_t>(request.m_tUserInfoV2.type);
          contact.displayName = request.m_tUserInfoV2.displayname;
          // The stand-in keeps one number: the first one given.
          for (size_t slot = 0; slot < request.m_tUserInfoV2.phonenr.size(); ++slot) {
            if (request.m_tUserInfoV2.phonenr[slot].empty()) continue;
            contact.number = request.m_tUserInfoV2.phonenr[slot];
            contact.numberType = static_cast<int32_t>(request.m_tUserInfoV2.phonenrtype[slot]);
            break;
          }
        } else {
          contact.userName = named;
          SServiceAccount* other = Account(named);
          // A name without an account is still added, shown under the name itself. Adding oneself
          // asks nobody.
          contact.displayName = other != nullptr ? other->displayName : named;
          if (other != nullptr && other != account) {
            contact.awaitsApproval = AskForApproval(*account, *other, request);
          }
        }
        if (request.IsPresent(M::ieContactGroupNrV1)) contact.group = request.m_tContactGroupNrV1.GroupNr;
        account->contacts.push_back(contact);
        answer.SetPresent(M::ieUserInfoV2);
        // Built after the approval flags are set, so the answer already shows status 100 for a
        // user who still has to approve.
        answer.m_tUserInfoV2 = ContactInfo(contact);
        answer.m_tContactGroupNrV1 = request.m_tContactGroupNrV1;
        echo(M::ieContactGroupNrV1);
        break;
      }
      case M::mtApproveContact:
        // No answer of its own: both sides hear the other's presence.
        Approve(*account, named);
        return true;
      case M::mtDeleteContact: {
        reply(M::mtDeleteContactResponse, kResultOk);
        const std::string user = request.IsPresent(M::ieUserInfoV2) ? request.m_tUserInfoV2.username : named;
        // Removes every entry with that name. Deleting a name that is not in the list is answered
        // as a success too.
        std::erase_if(account->contacts, [&](const SServiceContact& c) { return SameName(c.userName, user); });
        copyAll();
        echo(M::ieUsernameV1);
        echo(M::ieUserInfoV2);
        break;
      }
      case M::mtModifyContact:
        reply(M::mtModifyContactResponse, kResultOk);
        copyAll();
        for (auto& c : account->contacts) {
          if (SameName(c.userName, named) && request.IsPresent(M::ieUserInfoV2)) {
            c.displayName = request.m_tUserInfoV2.displayname;
            if (request.IsPresent(M::ieContactGroupNrV1)) c.group = request.m_tContactGroupNrV1.GroupNr;
          }
        }
        for (M::EIE e : {M::ieUsernameV1, M::ieUserInfoV2, M::ieContactGroupNrV1, M::iePhoneNrInfoV1}) echo(e);
        // The changed profile comes back with its name parts.
        answer.m_tFirstNameV1 = request.m_tFirstNameV1;
        answer.m_tMiddleNameV1 = request.m_tMiddleNameV1;
        answer.m_tLastNameV1 = request.m_tLastNameV1;
        answer.m_tCompanyV1 = request.m_tCompanyV1;
        for (M::EIE e : {M::ieFirstNameV1, M::ieMiddleNameV1, M::ieLastNameV1, M::ieCompanyV1}) echo(e);
        break;
      case M::mtMoveContact:
        reply(M::mtMoveContactResponse, kResultOk);
        copyAll();
        for (auto& c : account->contacts) {
          // GroupNr is the whole group set, so the contact leaves its former groups instead of
          // gaining one more.
          if (SameName(c.userName, named)) c.group = request.m_tContactGroupNrV1.GroupNr;
        }
        for (M::EIE e : {M::ieUsernameV1, M::ieContactTypeV1, M::ieContactGroupNrV1}) echo(e);
        break;
      case M::mtChangeDisplayName:
        reply(M::mtChangeDisplayNameResponse, kResultOk);
        copyAll();
        for (M::EIE e : {M::ieUsernameV1, M::ieDisplayNameV1, M::ieContactTypeV1}) echo(e);
        break;
      case M::mtAddContactGroup: {
        // A group's id is its bit in a contact's 64-bit group set: a new
        // group takes the lowest id the account has free.
        IEContactGroupV1 group = request.m_tContactGroupV1;
        if (group.Group == 0) {
          // Ids run from 1 to 63, as 0 asks the service to choose one. With groups 1, 2 and 4 in
          // use the new one becomes 3. An id the client brings along is taken as it is.
          for (uint16_t id = 1; id < 64 && group.Group == 0; ++id) {
            if (std::none_of(account->groups.begin(), account->groups.end(),
                             [&](const SServiceGroup& g) { return g.number == id; })) {
              group.Group = id;
            }
          }
        }
        // Still 0 only when all 63 ids are in use.
        if (group.Group == 0) {
          reply(M::mtAddContactGroupResponse, kResultTooManyGroups);
          break;
        }
        reply(M::mtAddContactGroupResponse, kResultOk);
        account->groups.push_back({group.Group, group.Root, group.Groupname});
        answer.SetPresent(M::ieContactGroupV1);
        answer.m_tContactGroupV1 = group;
        break;
      }
      case M::mtModifyContactGroup:
        reply(M::mtModifyContactGroupResponse, kResultOk);
        for (auto& g : account->groups) {
          if (g.number != request.m_tContactGroupV1.Group) continue;
          g.name = request.m_tContactGroupV1.Groupname;
          g.parent = request.m_tContactGroupV1.Root;
        }
        copyAll();
        echo(M::ieContactGroupV1);
        break;
      case M::mtDeleteContactGroup: {
        const uint16_t number = request.m_tContactGroupV1.Group;
        // A group counts as used while a contact has its bit or another group names it as parent.
        // Deleting it then would leave references to a missing group, and its id could be given to
        // a new one.
        const bool used = std::any_of(account->contacts.begin(), account->contacts.end(),
                                      [&](const SServiceContact& c) { return InGroup(c.group, number); }) ||
                          std::any_of(account->groups.begin(), account->groups.end(),
                                      [&](const SServiceGroup& g) { return g.parent == number; });
        reply(M::mtDeleteContactGroupResponse, used ? kResultGroupNotEmpty : kResultOk);
        if (!used) std::erase_if(account->groups, [&](const SServiceGroup& g) { return g.number == number; });
        copyAll();
        echo(M::ieContactGroupV1);
        break;
      }
      case M::mtChangeDisplayPicture:
        // No answer: the client does not wait for one.
        if (!request.IsPresent(M::ieDisplayPictureChecksumV1)) break;
        account->pictureChecksum = request.m_tDisplayPictureChecksumV1.Checksum;
        NotifyWatchersOfPicture(client.user, account->pictureChecksum);
        break;
      case M::mtChangeStatus:
        reply(M::mtChangeStatusResponse, kResultOk);
        copyAll();
        echo(M::ieUserstatusV2);
        NotifyWatchers(client.user, request.m_tUserstatusV2.status);
        break;
      case M::mtChangeProfile:
        reply(M::mtChangeProfileResponse, kResultOk);
        copyAll();
        echo(M::ieUserInfoV2);
        if (request.IsPresent(M::ieUserInfoV2)) {
          // The user info replaces all these fields as a whole, so an empty text in it clears the
          // stored one. Marking the profile as changed makes the next logon send it back.
          const IEUserInfoV2& info = request.m_tUserInfoV2;
          account->displayName = info.displayname;
          account->email = info.emailaddress;
          account->profileChanged = true;
          account->country = static_cast<int32_t>(info.country);
          account->state = info.state;
          account->city = info.city;
          account->gender = static_cast<int32_t>(info.gender);
          account->address = info.address;
          account->homePage = info.homepage;
          account->birthYear = info.birthdate.year;
          account->birthMonth = info.birthdate.month;
          account->birthDay = info.birthdate.day;
          const struct {
            M::EIE element;
            const IESingleString* text;
            std::string* value;
          } parts[] = {{M::ieFirstNameV1, &request.m_tFirstNameV1, &account->firstName},
                       {M::ieMiddleNameV1, &request.m_tMiddleNameV1, &account->middleName},
                       {M::ieLastNameV1, &request.m_tLastNameV1, &account->lastName},
                       {M::ieCompanyV1, &request.m_tCompanyV1, &account->company},
                       {M::ieZipcodeV1, &request.m_tZipcodeV1, &account->zipCode}};
          for (const auto& part : parts) {
            // Unlike the user info, a name part that the request leaves out keeps its stored
            // value.
            if (request.IsPresent(part.element)) *part.value = part.text->Value;
          }
        }
        if (request.IsPresent(M::ieAreacodeV1)) account->areaCode = request.m_tAreacodeV1.Value;
        if (request.IsPresent(M::ieForwardInfoV1)) {
          account->forwardCondition = static_cast<int32_t>(request.m_tForwardInfoV1.Condition);
          account->forwardNumber = request.m_tForwardInfoV1.Alternative1.number;
        }
        break;
      case M::mtChangePassword:
        // The account's current password must come with the new one.
        if (!request.IsPresent(M::ieOldPasswordV1) || request.m_tOldPasswordV1.password != account->password) {
          // Written out instead of calling reply, which has no parameter for the explaining text.
          Start(answer, M::mtChangePasswordResponse);
          PutResult(answer, kResultWrongPassword, kWrongOldPasswordText);
          break;
        }
        reply(M::mtChangePasswordResponse, kResultOk);
        if (request.IsPresent(M::iePasswordV1)) account->password = request.m_tPasswordV1.password;
        answer.SetPresent(M::iePasswordV1);
        answer.m_tPasswordV1 = request.m_tPasswordV1;
        break;
      case M::mtChangeEmailAddress:
        reply(M::mtChangeEmailAddressResponse, kResultOk);
        copyAll();
        echo(M::ieEmailAddressV1);
        if (request.IsPresent(M::ieEmailAddressV1)) account->email = request.m_tEmailAddressV1.emailaddress;
        break;
      case M::mtMailRequest:
        // Recorded before the script decides, so a request that gets no answer can still be found
        // in MailRequests. A mailResult of 0 means silence, and returning true keeps the fallback
        // from answering in its place.
        mailRequests_.push_back(MailRequestOf(client.user, request.m_tMailRequestV1));
        if (script_.mailResult == 0) return true;
        reply(M::mtMailRequestResponse, script_.mailResult);
        answer.SetPresent(M::ieMailRequestV1);
        answer.m_tMailRequestV1 = request.m_tMailRequestV1;
        break;
      case M::mtSearch: {
        if (!request.IsPresent(M::ieSearchInfoV2) && !request.IsPresent(M::ieSearchInfoV3)) {
          reply(M::mtSearchResponse, kResultRefused);
          break;
        }
        // When both search elements are present, the first form wins because it carries more
        // criteria.
        const SSearch search = request.IsPresent(M::ieSearchInfoV2) ? SearchOf(request.m_tSearchInfoV2)
                                                                    : SearchOf(request.m_tSearchInfoV3);
        if (!IsAcceptableSearch(search)) {
          reply(M::mtSearchResponse, kResultRefused);
          break;
        }
        std::vector<IEUserInfoV2> found;
        for (const auto& other : accounts_) {
          if (!Matches(search, other)) continue;
          found.push_back(DirectoryInfo(other, Presence(other.userName)));
        }
        // A limit of 0 stands for no limit.
        const size_t limit = script_.searchLimit > 0 ? script_.searchLimit : found.size();
        const size_t sent = std::min(found.size(), limit);
        // At least 1, because a step of 0 would keep the loop below from advancing.
        const size_t batch = std::max<size_t>(script_.searchBatch, 1);
        // The users go out a few at a time; a reply without users ends the
        // search (error code 1: there were more than the service sends).
        for (size_t first = 0; first < sent; first += batch) {
          M users;
          Start(users, M::mtSearchResponse);
          PutResult(users, kResultOk);
          for (size_t i = first; i < std::min(sent, first + batch); ++i) users.AddUserInfo(found[i]);
          out.push_back(Seal(client, users, &request));
        }
        // The closing reply is sent even when nobody was found. The error code has to be set after
        // this call, since PutResult resets it.
        reply(M::mtSearchResponse, kResultOk);
        if (sent < found.size()) answer.m_tResultV1.errorcode = 1;
        break;
      }
      case M::mtStatsRequest:
        reply(M::mtStats, kResultOk);
        break;
      case M::mtChargeInfoRequest:
        reply(M::mtChargeInfoResponse, kResultOk);
        // A negative tariff in the script leaves the charge out of the answer, while 0 is a real
        // tariff and is sent.
        if (script_.chargeTariff >= 0) {
          constexpr uint32_t kSessionPhoneToPhone = 4;
          if (request.IsPresent(M::ieSessionTypeV1) &&
              static_cast<uint32_t>(request.m_tSessionTypeV1.eSessionType) == kSessionPhoneToPhone) {
            answer.SetPresent(M::ieClickToCallChargeInfoV1);
            IEClickToCallChargeInfoV1& legs = answer.m_tClickToCallChargeInfoV1;
            // A call between two telephones has two legs, and each gets the same scripted charge.
            legs.iASideSetupCharge = legs.iBSideSetupCharge = script_.chargeSetup;
            legs.iASideTariff = legs.iBSideTariff = script_.chargeTariff;
          } else {
            answer.SetPresent(M::ieChargeInfoV2);
            answer.m_tChargeInfoV2.iSetupCharge = script_.chargeSetup;
            answer.m_tChargeInfoV2.iTariff = script_.chargeTariff;
          }
        }
        break;
      default:
        return false;
    }
    // The one exit for single answers. The user lists of a search are already in `out`, so its
    // closing reply comes last, as the client needs it.
    out.push_back(Seal(client, answer, &request));
    return true;
  }

  // The user server's adding and deleting of an own number, relayed by
  // the connection server; false for every other relayed request (the
  // stand-in's own answer).
  bool UserServerPhoneNumber(SClient& client, SServiceAccount& account, const M& request,
                             std::vector<std::vector<uint8_t>>& out) {
    using US = CUserServerMessageNG;
    if (!request.IsPresent(M::ieBinaryDataV1)) return false;
    const auto& bytes = request.m_tBinaryDataV1.Data;
    CConnectionServerMessage envelope;
    // The request is nested three deep: the signalling message holds an envelope, and that holds
    // the user server's message. If a layer does not decode or is of another kind, the method
    // returns false before anything is recorded, and the fallback can take the untouched request.
    if (!envelope.Decode(bytes.data(), static_cast<uint32_t>(bytes.size())) || !envelope.m_cMessageType.IsPresent() ||
        envelope.m_cMessageType.eValue.GetValue() != CConnectionServerMessage::IEMessageType::kRelayToUserServer ||
        !envelope.m_cPayload.IsPresent()) {
      return false;
    }
    US inner;
    const auto& payload = envelope.m_cPayload.bData;
    if (!inner.Decode(payload.GetData(), payload.GetLength()) || !inner.m_cMessageType.IsPresent()) return false;
    const auto type = inner.m_cMessageType.eType.Get();
    if (type != US::IEMessageType::kAddPhoneNumber && type != US::IEMessageType::kDeletePhoneNumber) return false;

    SPhoneNumberRequest record;
    record.client = client.user;
    record.add = type == US::IEMessageType::kAddPhoneNumber;
    if (inner.m_cUserName.IsPresent()) record.user = inner.m_cUserName.sUserName.Get();
    if (inner.m_cPhoneNumber.IsPresent()) record.number = inner.m_cPhoneNumber.sPhoneNumber.Get();
    if (inner.m_cPhoneNumberType.IsPresent()) record.type = static_cast<int32_t>(inner.m_cPhoneNumberType.eType.Get());
    phoneNumberRequests_.push_back(record);
    // The request counts as handled although nothing is sent. Returning false would let the
    // fallback answer it.
    if (script_.phoneNumbers == SScript::EPhoneNumbers::kSilent) return true;

    // Collects the reason for a refusal; empty at the end means success. The list is changed only
    // in the last two branches, so a refused request alters nothing.
    std::string refusal;
    auto& numbers = account.phoneNumbers;
    // Numbers are compared exactly as written, so the same number in another notation counts as a
    // different one.
    auto held = std::find_if(numbers.begin(), numbers.end(),
                             [&](const SServicePhoneNumber& n) { return n.number == record.number; });
    if (script_.phoneNumbers == SScript::EPhoneNumbers::kRefuse) {
      refusal = script_.phoneNumberRefusal;
    } else if (!SameName(record.user, client.user) || record.number.empty()) {
      refusal = "Not the account's number";
    } else if (record.add && held != numbers.end()) {
      refusal = "The number is already in the profile";
    } else if (record.add && numbers.size() >= kPhoneNumberSlots) {
      refusal = "No free number slot";
    } else if (!record.add && held == numbers.end()) {
      refusal = "The number is not in the profile";
    } else if (record.add) {
      numbers.push_back({record.number, record.type});
    } else {
      numbers.erase(held);
    }
    US answer;
    // The answer repeats the type of the request, so the client can tell adding from deleting.
    answer.m_cMessageType = inner.m_cMessageType;
    answer.m_cResult.bSuccess.Set(refusal.empty());
    answer.m_cResult.sDescription.Set(refusal);
    answer.m_cResult.SetPresent(true);
    if (!record.number.empty()) {
      answer.m_cPhoneNumber.sPhoneNumber.Set(record.number);
      answer.m_cPhoneNumber.SetPresent(true);
    }
    answer.SetEncodeOffset(0);
    answer.Encode();
    const std::vector<uint8_t> reply(answer.GetEncodedData(), answer.GetEncodedData() + answer.GetEncodedLength());
    // Wraps the answer the way the request came: user server message, envelope, signalling
    // message. Seal then adds the request's query id.
    const std::vector<uint8_t> sealed = CConnectionServerStandIn::MakeEnvelope(true, "", &reply);
    M end;
    Start(end, M::mtConnectionServerSessionEnd);
    end.SetPresent(M::ieBinaryDataV1);
    end.m_tBinaryDataV1.Set(sealed.data(), sealed.size());
    out.push_back(Seal(client, end, &request));
    return true;
  }

  // The logged-on clients whose accounts list `user` as a user contact (not
  // while either side waits for an approval).
  template <class Visit>
  void ForEachWatcher(const std::string& user, Visit visit) {
    // The user's own session is left out. `visit` runs inside the loop over clients_, so it may
    // push to a client but must not add or remove one.
    for (auto& [id, watcher] : clients_) {
      if (!watcher.loggedOn || SameName(watcher.user, user)) continue;
      const SServiceAccount* account = Account(watcher.user);
      if (account == nullptr) continue;
      const bool watches = std::any_of(account->contacts.begin(), account->contacts.end(), [&](const SServiceContact& c) {
        return c.kind == 1 && !c.requestsApproval && !c.awaitsApproval && SameName(c.userName, user);
      });
      if (watches) visit(id, watcher);
    }
  }

  void NotifyWatchersOfPicture(const std::string& user, uint32_t checksum) {
    ForEachWatcher(user, [&](auto id, auto& watcher) {
      // Built anew for each watcher, because sealing writes that client's session, name and
      // sequence number into it.
      M change;
      Start(change, M::mtChangeDisplayPicture);
      change.SetPresent(M::ieUsernameV1);
      change.m_tUsernameV1.username = user;
      change.SetPresent(M::ieDisplayPictureChecksumV1);
      change.m_tDisplayPictureChecksumV1.Checksum = checksum;
      Push(id, watcher, Seal(watcher, change, nullptr));
    });
  }

  // `requester` adds `owner`: the owner's list gets the requester waiting
  // for an answer, pushed now when the owner is logged on (else with the
  // owner's next logon, and every logon until answered). True while the
  // owner has not answered; false when the owner holds the requester as an
  // approved contact already.
  bool AskForApproval(const SServiceAccount& requester, SServiceAccount& owner, const M& request) {
    auto held = std::find_if(owner.contacts.begin(), owner.contacts.end(), [&](const SServiceContact& c) {
      return c.kind == 1 && SameName(c.userName, requester.userName);
    });
    // A repeated request neither adds a second entry nor pushes again. The stored flag tells
    // whether the first one is still open.
    if (held != owner.contacts.end()) return held->requestsApproval;
    SServiceContact asking;
    asking.userName = requester.userName;
    asking.kind = 1;
    asking.displayName = requester.displayName;
    asking.requestsApproval = true;
    if (request.IsPresent(M::ieApprovalTextV1)) asking.approvalText = request.m_tApprovalTextV1.Text;
    owner.contacts.push_back(asking);
    // SingleContact turns the waiting flag into status 101 and adds the text, the same form that
    // PushAccount uses at a later logon. The result of PushTo can be ignored for that reason.
    M pushed = SingleContact(asking);
    PushTo(owner.userName, pushed);
    return true;
  }

  // `owner` approves the request of `requester`: the requester's entry in
  // the owner's list becomes an ordinary contact, the owner's entry in the
  // requester's list stops waiting, and each (when logged on) hears the
  // other's presence. A name that asked nothing changes nothing.
  void Approve(SServiceAccount& owner, const std::string& requester) {
    auto asked = std::find_if(owner.contacts.begin(), owner.contacts.end(), [&](const SServiceContact& c) {
      return c.kind == 1 && c.requestsApproval && SameName(c.userName, requester);
    });
    if (asked == owner.contacts.end()) return;
    // With the flag cleared the owner counts as a watcher of the requester again. The text goes
    // too, as it belongs to the open request only.
    asked->requestsApproval = false;
    asked->approvalText.clear();
    // The requester's account may be missing from the list; then only the owner's entry changes.
    if (SServiceAccount* other = Account(requester); other != nullptr) {
      for (auto& c : other->contacts) {
        if (c.kind == 1 && SameName(c.userName, owner.userName)) c.awaitsApproval = false;
      }
    }
    auto tell = [&](const std::string& user, const std::string& about) {
      M change;
      Start(change, M::mtContactStatusChange);
      change.SetPresent(M::ieUsernameV1);
      change.m_tUsernameV1.username = about;
      change.SetPresent(M::ieUserstatusV2);
      change.m_tUserstatusV2.status = static_cast<LegacyEnums::EUserStatus>(Presence(about));
      PushTo(user, change);
    };
    // Nothing is sent when the requester is not logged on. The owner hears of the requester only
    // if that one is online, so an approval never produces an offline notice.
    tell(requester, owner.userName);
    if (ClientOf(requester) != nullptr) tell(owner.userName, asked->userName);
  }

  // The contacts' owners hear a user's new status (not while either side
  // waits for an approval).
  void NotifyWatchers(const std::string& user, LegacyEnums::EUserStatus status) {
    // The same choice of watchers as in ForEachWatcher. The status is passed on as given and not
    // worked out from the logon state, so a status other than online or offline gets through.
    for (auto& [id, watcher] : clients_) {
      if (!watcher.loggedOn || SameName(watcher.user, user)) continue;
      const SServiceAccount* account = Account(watcher.user);
      if (account == nullptr) continue;
      const bool watches = std::any_of(account->contacts.begin(), account->contacts.end(), [&](const SServiceContact& c) {
        return c.kind == 1 && !c.requestsApproval && !c.awaitsApproval && SameName(c.userName, user);
      });
      if (!watches) continue;
      M change;
      Start(change, M::mtContactStatusChange);
      change.SetPresent(M::ieUsernameV1);
      change.m_tUsernameV1.username = user;
      change.SetPresent(M::ieUserstatusV2);
      change.m_tUserstatusV2.status = status;
      Push(id, watcher, Seal(watcher, change, nullptr));
    }
  }
};

CServiceSessions::CServiceSessions() : p_(std::make_unique<CPrivate>()) {}
// Defined here, where CPrivate is complete, because std::unique_ptr needs the full type to delete
// it.
CServiceSessions::~CServiceSessions() = default;

// Replaces the whole list and leaves the sessions alone. A client whose account is missing from
// the new list stays logged on, but Request no longer answers it.
void CServiceSessions::SetAccounts(std::vector<SServiceAccount> accounts) {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  p_->accounts_ = std::move(accounts);
}

std::vector<SServiceAccount> CServiceSessions::Accounts() const {
  // Returns a copy made under the lock, so the caller can read it while messages keep arriving.
  // The other accessors that return lists work the same way.
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->accounts_;
}

// Pushes made before a sender is set wait in the clients' outboxes. Setting one does not send
// them; they leave with the client's next message.
void CServiceSessions::SetSender(Sender sender) {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  p_->sender_ = std::move(sender);
}

void CServiceSessions::SetFallback(Fallback fallback) {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  p_->fallback_ = std::move(fallback);
}

CServiceSessions::Handler CServiceSessions::AddHandler(int32_t type, Handler handler) {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  // Hands back the handler that was there, so a new one can call it or it can be restored later.
  // It is empty when the type had none.
  Handler previous = std::move(p_->handlers_[type]);
  p_->handlers_[type] = std::move(handler);
  return previous;
}

void CServiceSessions::SetScript(const SScript& script) {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  p_->script_ = script;
}

CServiceSessions::SScript CServiceSessions::Script() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->script_;
}

// Takes one message from a client and returns everything to be sent back to that client, in order.
// Messages for other clients do not appear in the result; they go through the sender after the
// lock is released.
std::vector<std::vector<uint8_t>> CServiceSessions::Receive(uint64_t id, const uint8_t* bytes, uint32_t length) {
  CPrivate::SFlushOnExit flush{p_.get()};
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  // Creates the entry when the id is new.
  CPrivate::SClient& client = p_->clients_[id];
  SRecord record;
  record.client = id;
  // Works on a copy, since RC4 deciphers in place and the caller's bytes are const.
  std::vector<uint8_t> plain(bytes, bytes + length);
  record.enciphered = !plain.empty() && (plain[0] & 1) != 0;
  M message;
  // An enciphered message from a client without a key cannot be read. It is not decoded, but it is
  // still recorded below.
  if (!plain.empty() && (!record.enciphered || !client.key.empty())) {
    if (record.enciphered) Rc4Whole(client.key, plain.data() + 1, plain.size() - 1);
    record.decoded = message.Decode(kAnyMessage, plain.data(), static_cast<uint32_t>(plain.size()), true);
  }
  if (record.decoded) {
    record.type = static_cast<int32_t>(message.m_tHeader.messagetype);
    record.user = message.m_tHeader.username;
    record.sessionId = message.m_tHeader.sessionid;
    record.sequence = message.m_tHeader.sequencenr;
    record.hasQueryId = message.IsPresent(M::ieQueryIdV1);
    record.queryId = message.m_tQueryIdV1.queryid;
    if (message.IsPresent(M::ieReasonV1)) record.reason = message.m_tReasonV1.sReason;
  }
  // Recorded before any decision, so undecodable, ignored and silently dropped messages show up in
  // Records as well.
  p_->records_.push_back(record);

  std::vector<std::vector<uint8_t>> out;
  // Pushes that had to wait go out ahead of the new replies, which keeps their order. They are
  // returned even when the message was not decoded or the script is silent.
  out.swap(client.outbox);
  if (!record.decoded || p_->script_.silent) return out;
  const int32_t type = record.type;
  // A registered handler comes first and replaces the built-in code for its type, also before the
  // key exchange and the logon. It can see from an empty context.user that nobody is logged on.
  if (auto handler = p_->handlers_.find(type); handler != p_->handlers_.end()) {
    SContext context;
    context.client = id;
    context.user = client.loggedOn ? client.user : std::string();
    context.session = client.session;
    context.message = &message;
    // These functions refer to local variables of this call, so a handler must not keep the
    // context beyond its return.
    context.reply = [&](M& answer) { out.push_back(p_->Seal(client, answer, &message)); };
    context.sendTo = [&](const std::string& user, M& m) { return p_->PushTo(user, m, true); };
    context.knows = [&](const std::string& user) { return p_->Account(user) != nullptr; };
    handler->second(context);
  } else if (type == M::mtKeyExchange) {
    if (record.enciphered) return out;  // a key exchange travels in the clear
    p_->KeyExchange(id, client, message, out);
  } else if (client.key.empty() || !record.enciphered) {
    // Before the key exchange, or in the clear after it: not the service's.
  } else if (type == M::mtLogon || type == M::mtRegister) {
    p_->Logon(id, client, message, out, type == M::mtRegister);
  } else if (type == M::mtHeartbeat) {
    // A heartbeat without a logon gets no answer.
    if (client.loggedOn) p_->Heartbeat(client, message, out);
  } else if (type == M::mtLogoff) {
    M answer;
    Start(answer, M::mtLogoffResponse);
    PutResult(answer, kResultOk);
    out.push_back(p_->Seal(client, answer, &message));
    // Only the logon ends. The key and the session number stay, so the client can log on again
    // without a new key exchange.
    client.loggedOn = false;
  } else if (type == M::mtSmsRequest) {
    if (client.loggedOn) p_->Sms(client, message, out);
  } else if (type == M::mtQueuedMessageDelivered) {
    // Clients confirm with either form of the element; the newer one is read when it is present.
    p_->acknowledged_.push_back(message.IsPresent(M::ieQueuedMessageV2) ? message.m_tQueuedMessageV2.messageId
                                                                         : message.m_tQueuedMessageV1.messageId);
  } else if (!p_->Request(client, message, out) && p_->fallback_) {
    // The fallback gets the deciphered bytes. Its replies are decoded and sealed again so that
    // they carry this client's header, counter and cipher; one that does not decode is left out.
    for (auto& reply : p_->fallback_(id, plain)) {
      // The fallback answers in the clear; the service seals it like its own.
      M answer;
      if (answer.Decode(kAnyMessage, reply.data(), static_cast<uint32_t>(reply.size()), true)) {
        // No request is passed, so the reply keeps the query id it came with, or has none.
        out.push_back(p_->Seal(client, answer, nullptr));
      }
    }
  }
  return out;
}

void CServiceSessions::ClientGone(uint64_t id) {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  // Drops the key, the logon and the waiting pushes together. Contacts see the user as offline
  // when they next ask, but no status change is sent from here.
  p_->clients_.erase(id);
}

bool CServiceSessions::Push(const std::string& user, CVoipSignalingMessageV2& message) {
  CPrivate::SFlushOnExit flush{p_.get()};
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->PushTo(user, message);
}

std::vector<uint8_t> CServiceSessions::MediaKey(const std::string& user) const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  const CPrivate::SClient* client = p_->ClientOf(user);
  // Empty when the user is not logged on.
  return client != nullptr ? client->mediaKey : std::vector<uint8_t>();
}

bool CServiceSessions::PushError(const std::string& user) {
  CPrivate::SFlushOnExit flush{p_.get()};
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  M message;
  Start(message, M::mtError);
  PutResult(message, 7, "Server error");
  return p_->PushTo(user, message);
}

bool CServiceSessions::PushSwitchToVtp(const std::string& user) {
  CPrivate::SFlushOnExit flush{p_.get()};
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  M message;
  Start(message, M::mtSwitchToVtp);
  return p_->PushTo(user, message);
}

bool CServiceSessions::PushUndecodable(const std::string& user) {
  CPrivate::SFlushOnExit flush{p_.get()};
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  uint64_t id = 0;
  CPrivate::SClient* client = p_->ClientOf(user, &id);
  if (client == nullptr) return false;
  // A contact's status change without the contact's name: whole on the
  // wire, but short of an element a client must have.
  M message;
  Start(message, M::mtContactStatusChange);
  message.SetPresent(M::ieUserstatusV2);
  message.m_tUserstatusV2.status = static_cast<LegacyEnums::EUserStatus>(kStatusOnline);
  // Repeats the header steps of Seal instead of calling it, because Seal's stricter check would
  // reject this message and note a fault. kAnyMessage lets it through.
  message.m_tHeader.sessionid = client->session;
  message.m_tHeader.username = client->user;
  message.m_tHeader.sequencenr = client->sequence++;
  message.SetPresent(M::ieHeaderV2);
  if (!message.Encode(kAnyMessage, 0, true)) return false;
  std::vector<uint8_t> bytes(message.m_pucBuffer.get(), message.m_pucBuffer.get() + message.m_uiEncodedLength);
  // The key cannot be empty here, since a logon is accepted only after the key exchange.
  Rc4Whole(client->key, bytes.data() + 1, bytes.size() - 1);
  p_->Push(id, *client, bytes);
  return true;
}

bool CServiceSessions::PushContactStatus(const std::string& user, const std::string& contact, int32_t status) {
  CPrivate::SFlushOnExit flush{p_.get()};
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  M message;
  // Sends the status for any name, whether or not the user has that contact, and stores nothing.
  // Presence goes on reporting the real logon state.
  Start(message, M::mtContactStatusChange);
  message.SetPresent(M::ieUsernameV1);
  message.m_tUsernameV1.username = contact;
  message.SetPresent(M::ieUserstatusV2);
  message.m_tUserstatusV2.status = static_cast<LegacyEnums::EUserStatus>(status);
  return p_->PushTo(user, message);
}

std::vector<CServiceSessions::SRecord> CServiceSessions::Records() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->records_;
}

void CServiceSessions::ClearRecords() {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  p_->records_.clear();
  // clear alone keeps the memory, which a long run with many messages would otherwise hold on to.
  p_->records_.shrink_to_fit();
}

int CServiceSessions::Count(int32_t type) const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  // Undecoded messages are left out, as their type was never read.
  return static_cast<int>(std::count_if(p_->records_.begin(), p_->records_.end(),
                                        [&](const SRecord& r) { return r.decoded && r.type == type; }));
}

bool CServiceSessions::IsLoggedOn(const std::string& user) const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->ClientOf(user) != nullptr;
}

std::vector<uint32_t> CServiceSessions::Acknowledged() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->acknowledged_;
}

std::vector<std::string> CServiceSessions::SmsGuids() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  // One entry for each SMS request, empty when it had no guid, so the positions match those in
  // Sms.
  return p_->smsGuids_;
}

std::vector<CServiceSessions::SSms> CServiceSessions::Sms() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->sms_;
}

std::vector<CServiceSessions::SPhoneNumberRequest> CServiceSessions::PhoneNumberRequests() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->phoneNumberRequests_;
}

std::vector<CServiceSessions::SMailRequest> CServiceSessions::MailRequests() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  return p_->mailRequests_;
}

std::vector<std::string> CServiceSessions::Faults() const {
  std::lock_guard<std::recursive_mutex> guard(p_->lock_);
  // Stays empty as long as Seal could encode every message. What PushUndecodable sends does not
  // count as a fault.
  return p_->faults_;
}

}  // namespace Zorv::ConnServer
