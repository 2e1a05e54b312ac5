/*
 * Keeps the TCP connections that the configuration defines, outbound links and listening servers,
 * and passes their events to listeners registered by connection name. Start loads the definitions
 * into a table of entries and subscribes to their changes, and must run before Open, which
 * attaches a listener and opens the entries of a name. Each engine link gets a record under its
 * number, through which engine and TLS events find the listener. While an entry is active, a timer
 * retries its failed or lost link. Listeners may call back in and change these tables, so pointers
 * are looked up again after such calls.
 */
#include "net/ConfigurationConnection.h"

#include <arpa/inet.h>

#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "framework/config/ConfigurationSection.h"
#include "framework/config/ConfigurationStore.h"
#include "framework/config/PushService.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/tables/MemDbs.h"
#include "framework/tables/TcpConnection.h"
#include "framework/timers/Timers.h"
#include "net/tcp/AsyncTcp64.h"
#include "net/tcp/Tcp.h"
#include "net/tls/SslClientLayer.h"
#include "net/tls/SslServerLayer.h"
#include "platform/Text.h"

namespace Zorv::Ng::Connections {

using Configuration::CConfigurationSection;
using Configuration::CConfigurationStore;
using Configuration::CPushService;
using _Private::Ssl::ISsl;
using _Private::Ssl::SslClientLayer;
using _Private::Ssl::SslServerLayer;

namespace {

// The wait before another try after a failed connect, a failed listen or a lost outbound link.
constexpr uint32_t kRetryMs = 10000;
// Leaves applications ten seconds after Start to open their connections before ITimersExpiry
// reports on all entries.
constexpr uint32_t kReportDelayMs = 10000;
// The one ConnectionType that turns TLS on; FramingOf treats it as raw, like type 2.
constexpr uint32_t kConnectionTypeTls = 3;

// The definition sets, in the order Start reads them.
struct SDefinitionSet {
  const char* keyPath;
  bool servers;
};
// A set's index is part of the reference given to the push service, so CreateSection can tell from
// it which kind of section to build.
constexpr SDefinitionSet kSets[] = {
    {"Connections\\tcp\\Server", true},
    {"Connections\\tcp\\links", false},
    {"\\zorv.ng.framework\\Connections\\tcp\\links", false},
};
constexpr size_t kSetCount = sizeof(kSets) / sizeof(kSets[0]);
constexpr const char* kFrameworkKeyPrefix = "\\zorv.ng.framework\\";

// One definition as the configuration holds it.
class CConnectionSettings : public CConfigurationSection {
 public:
  explicit CConnectionSettings(bool servers) : servers(servers) {
    BindString(name, "Name");
    BindInt(portNr, "PortNr");
    // A server may leave its address empty, and Listen then passes no bind address; a link's
    // address has no default here.
    if (servers) {
      BindStringWithDefault(address, "Address", "");
    } else {
      BindString(address, "Address");
    }
    BindInt(flowControl, "FlowControl", 0);
    BindInt(connectionType, "ConnectionType", 0);
    BindInt(disable, "Disable", 0);
    BindInt(disableWatchdogFcr, "DisableWatchdogFcr", 0);
    BindInt(maxAcceptSockets, "MaxAcceptSockets", 15);
    BindInt(minAcceptSockets, "MinAcceptSockets", 10);
    BindInt(guardOff, "GuardOff", 0);
    BindStringWithDefault(certificateName, "Ssl_CertificateName", "");
    BindInt(useClientCertificate, "Ssl_UseClientCertificate", 0);
    BindInt(maxClientProtocol, "Ssl_MaxClientProtocol", 0);
    // A link checks its server unless told otherwise.
    BindInt(verifyServerCertificate, "Ssl_VerifyServerCertificate", 1);
    BindInt(enforceTrusted, "Ssl_EnforceTrusted", 0);
  }
  CConnectionSettings(const CConnectionSettings&) = default;

  // EntryFrom takes the entry's kind from this flag, because none of the bound values tells a
  // server from a link.
  bool servers;
  std::string name;
  int32_t portNr = 0;
  std::string address;
  int32_t flowControl = 0;
  int32_t connectionType = 0;
  int32_t disable = 0;
  int32_t disableWatchdogFcr = 0;
  int32_t maxAcceptSockets = 0;
  int32_t minAcceptSockets = 0;
  int32_t guardOff = 0;
  std::string certificateName;
  int32_t useClientCertificate = 0;
  int32_t maxClientProtocol = 0;
  int32_t verifyServerCertificate = 0;
  int32_t enforceTrusted = 0;
};

// The engine's connection type of a "ConnectionType".
uint32_t FramingOf(int32_t connectionType, bool server) {
  switch (connectionType) {
    case 0: return server ? kConnectionTypeDetect : kConnectionTypeZorvAsync;
    case 1: return kConnectionTypeSync;
    case 2:
    case 3: return kConnectionTypeRaw;
    default: return kConnectionTypeZorvAsync;
  }
}

// Fills only what the section defines; state, link and listener keep their defaults. Both TLS
// blocks are filled whatever the kind, and NeedsNewEntry relies on that.
TConfiguredConnection EntryFrom(const CConnectionSettings& settings, const std::string& keyPath) {
  TConfiguredConnection entry;
  const bool server = settings.servers;
  const bool tls = settings.connectionType == static_cast<int32_t>(kConnectionTypeTls);
  entry.kind = server ? TConnectionDescription::kKindServer : TConnectionDescription::kKindLink;
  entry.address = settings.address;
  entry.name = settings.name;
  entry.port = static_cast<uint32_t>(settings.portNr);
  entry.flowControl = settings.flowControl != 0;
  entry.maxAcceptSockets = static_cast<uint32_t>(settings.maxAcceptSockets);
  entry.minAcceptSockets = static_cast<uint32_t>(settings.minAcceptSockets);
  entry.disabled = settings.disable != 0;
  entry.watchdogDisabled = settings.disableWatchdogFcr != 0;
  entry.guardOff = settings.guardOff != 0;
  entry.configurationPath = keyPath;
  // The cast to unsigned lets one comparison catch negative values too: -1 becomes 4294967295,
  // which is above 2 and so turns into 0, while 1 and 2 pass unchanged.
  const uint32_t protocol = static_cast<uint32_t>(settings.maxClientProtocol);
  entry.clientTls = {tls, settings.certificateName, settings.verifyServerCertificate != 0, protocol <= 2 ? protocol : 0,
                     settings.useClientCertificate != 0};
  entry.serverTls = {tls, settings.certificateName, settings.enforceTrusted != 0};
  entry.framingMode = FramingOf(settings.connectionType, server);
  return entry;
}

// Whether a change must take the old definition down and start afresh.
bool NeedsNewEntry(const TConfiguredConnection& a, const TConfiguredConnection& b) {
  return a.name != b.name || a.address != b.address || a.port != b.port || a.framingMode != b.framingMode ||
         a.clientTls.tls != b.clientTls.tls || a.clientTls.maxClientProtocol != b.clientTls.maxClientProtocol ||
         a.clientTls.useClientCertificate != b.clientTls.useClientCertificate ||
         a.clientTls.verifyServerCertificate != b.clientTls.verifyServerCertificate ||
         a.serverTls.tls != b.serverTls.tls || a.serverTls.certificateName != b.serverTls.certificateName ||
         a.serverTls.enforceTrusted != b.serverTls.enforceTrusted;
}

const char* StateName(uint32_t state) {
  switch (state) {
    case TConnectionDescription::kStateIdle: return "Idle";
    case TConnectionDescription::kStateConnected: return "Connected";
    case TConnectionDescription::kStateClosed: return "Closed";
    default: return "Unknown";
  }
}

using CEntryKey = CMemDbsCombi<CMemDbsString<80, 0>, CMemDbsCombi<CMemDbsString<80, 0>, CMemDbsInt>>;
using CEntryKeyData = CMemDbsCombiData<CMemDbsString<80, 0>, CMemDbsCombi<CMemDbsString<80, 0>, CMemDbsInt>>;
using CEntryTable = CMemDbs<CEntryKey, TConfiguredConnection>;
using CLinkTable = CMemDbs<CMemDbsUInt, TTcpConnection>;

// Works for entries and for link records, since an outbound record copies its entry's description.
// An accepted link's record holds the peer's address instead, so its entry must be found through
// the listening record, as ServerLinkUp does.
CEntryKeyData KeyOf(const TConnectionDescription& description) {
  return {description.name, {description.address, static_cast<int32_t>(description.port)}};
}

}  // namespace

// Holds all state and does the work behind the public class. The methods for opening, closing and
// sending expect the framework lock to be held by the public wrappers; the push handlers for a
// change and a deletion take it themselves. The addresses of stored entries serve as timer keys
// and as accept contexts, so an entry must stay in place while it is in the table.
class CConfigurationConnection::CPrivate final : public Configuration::IPushServiceSet, public Timers::ITimers {
 public:
  // A service left null is replaced by the process-wide instance; the references are not owned.
  explicit CPrivate(const SConfigurationConnectionServices& services)
      : engine_(services.engine ? *services.engine : CTcp::GetInstance()),
        timers_(services.timers ? *services.timers : Timers::CTimers::GetInstance()),
        clientLayer_(services.clientLayer ? *services.clientLayer : SslClientLayer::GetInstance()),
        serverLayer_(services.serverLayer ? *services.serverLayer : SslServerLayer::GetInstance()) {}

  // Outbound links: engine events and their TLS layer's.
  class COutbound final : public IAsyncTcp64ClientOutbound, public ISsl {
   public:
    explicit COutbound(CPrivate& owner) : p_(owner) {}
    void IAsyncTcp64ClientConnect(void*, uint32_t link) override { p_.OutboundConnect(link); }
    void IAsyncTcp64ClientConnectError(void*, uint32_t link, const char*, uint32_t, const SConnectionError*) override {
      p_.OutboundConnectError(link);
    }
    void IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t, const SConnectionError*) override {
      p_.OutboundClose(link);
    }
    void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
    // Bytes straight from the engine. On a TLS link LinkData feeds them to the client layer, which
    // hands the plain text back through ISslData.
    void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
      p_.LinkData(p_.outbound_, link, data, length, false);
    }
    void ISslData(uint32_t, uintptr_t link, const uint8_t* data, uint32_t length) override {
      p_.LinkData(p_.outbound_, static_cast<uint32_t>(link), data, length, true);
    }
    // The layer's encrypted output, handshake included, goes to the engine through LayerWrite, not
    // through Send, which would encrypt it again.
    bool ISslWrite(uint32_t, uintptr_t link, SConnectionError* error, const uint8_t* data, uint32_t length) override {
      return p_.LayerWrite(p_.outbound_, static_cast<uint32_t>(link), error, data, length);
    }
    // Only asks the engine to close. The record stays in the table until OutboundClose removes it
    // and tells the listener.
    void ISslClose(uint32_t, uintptr_t link) override { p_.engine_.Client().Close(static_cast<uint32_t>(link)); }
    void ISslConnect(uint32_t, uintptr_t link) override { p_.OutboundTlsUp(static_cast<uint32_t>(link)); }

   private:
    CPrivate& p_;
  };

  // Servers and the links they accept.
  class CInbound final : public IAsyncTcp64Client, public IAsyncTcp64Server, public ISsl {
   public:
    explicit CInbound(CPrivate& owner) : p_(owner) {}
    // The context is the entry pointer that Listen gave to AddListenSocket.
    void IAsyncTcp64ServerAccept(void* context, uint32_t listeningLink, uint32_t newLink) override {
      p_.Accept(context, listeningLink, newLink);
    }
    void IAsyncTcp64ClientClose(void*, uint32_t link, const char*, uint32_t, const SConnectionError*) override {
      p_.InboundClose(link);
    }
    void IAsyncTcp64ClientSendBufferNotification(void*, uint32_t, uint32_t, uint32_t) override {}
    // As for outbound links, raw bytes enter here and decrypted ones through ISslData, but the
    // server layer does the work.
    void IAsyncTcp64ClientData(void*, uint32_t link, const uint8_t* data, uint32_t length) override {
      p_.LinkData(p_.inbound_, link, data, length, false);
    }
    void ISslData(uint32_t, uintptr_t link, const uint8_t* data, uint32_t length) override {
      p_.LinkData(p_.inbound_, static_cast<uint32_t>(link), data, length, true);
    }
    bool ISslWrite(uint32_t, uintptr_t link, SConnectionError* error, const uint8_t* data, uint32_t length) override {
      return p_.LayerWrite(p_.inbound_, static_cast<uint32_t>(link), error, data, length);
    }
    void ISslClose(uint32_t, uintptr_t link) override { p_.engine_.Client().Close(static_cast<uint32_t>(link)); }
    void ISslConnect(uint32_t, uintptr_t link) override { p_.InboundTlsUp(static_cast<uint32_t>(link)); }

   private:
    CPrivate& p_;
  };

  // --- operations -----------------------------------------------------

  void Start() {
    if (started_) return;
    CConfigurationStore& store = CConfigurationStore::GetInstance();
    for (size_t set = 0; set < kSetCount; ++set) {
      settings_[set] = std::make_unique<CConnectionSettings>(kSets[set].servers);
      CConnectionSettings& record = *settings_[set];
      for (bool ok = store.FindFirst(kSets[set].keyPath, record); ok; ok = store.FindNext(record)) {
        const TConfiguredConnection entry = EntryFrom(record, kSets[set].keyPath);
        entries_.InsertAtTail(KeyOf(entry), entry);
      }
      // The reference differs for each set, so a later callback can be traced back to its index in
      // kSets.
      CPushService::GetInstance().RegisterKey(kSets[set].keyPath, this, Reference(set));
    }
    // The timer's key is this object itself, which tells the report timer from the retry timers,
    // whose keys are entries.
    timers_.StartTimer(this, this, kReportDelayMs, false);
    started_ = true;
  }

  void Stop() {
    if (!started_) return;
    // Cleared before anything is closed: ConnectFailed and LinkClosed look at it and would
    // otherwise arm new retries for entries about to go.
    started_ = false;
    for (const CEntryKeyData& key : AllKeys()) TakeDown(key);
    // Links still connecting, and accepted links whose server is gone.
    for (CLinkTable* table : {&outbound_, &inbound_}) {
      for (uint32_t link : LinksOf(*table)) DropRecord(*table, link);
    }
    // Stops the report timer only; TakeDown has already stopped the retry timer of each entry.
    timers_.StopTimer(this);
    for (size_t set = 0; set < kSetCount; ++set) CPushService::GetInstance().UnregisterAll(Reference(set));
    // Registrations do not survive a stop, so applications must call Open again after the next
    // Start.
    registrations_.clear();
  }

  // Attaches the listener to every definition of the name, ignoring case, and opens those that are
  // idle. Returns true if at least one of them is enabled, which does not mean that a link is up.
  // A disabled one still takes the listener, so a later change that enables it can open it.
  bool Open(const std::string& name, IConfigurationConnection* listener) {
    bool any = false;
    for (const CEntryKeyData& key : KeysOfName(name)) {
      TConfiguredConnection* entry = Entry(key);
      entry->callback = listener;
      entry->active = 1;
      if (!entry->disabled) {
        any = true;
        if (entry->state == TConnectionDescription::kStateConnected) {
          // For a server this is the listening record, whose listener Accept copies to new links.
          if (TTcpConnection* record = Record(entry->kind == TConnectionDescription::kKindServer ? inbound_ : outbound_,
                                              entry->link)) {
            record->callback = listener;
            // The link came up before this listener was there, so its connect event has to be
            // given now.
            if (entry->kind == TConnectionDescription::kKindLink) TellConnect(outbound_, entry->link, *record);
          }
        } else if (entry->state == TConnectionDescription::kStateIdle) {
          OpenEntry(*entry);
        }
      }
      Report(key);
    }
    // Remembered even if no definition matched, so that one arriving later through
    // IPushServiceSetChange finds its listener.
    registrations_[Platform::ToLowerAscii(name)] = listener;
    return any;
  }

  // Detaches the name's listener and ends its retries. Without `force`, a connected outbound link
  // stays up with its listener and goes idle, not into a retry, when it ends. A server stops
  // listening in either case. With `closeLinks` false no link is closed; with `notify` true the
  // listener hears of each link that is. Returns whether the name has definitions, even if nothing
  // was open.
  bool Close(const std::string& name, bool force, bool closeLinks, bool notify) {
    const std::vector<CEntryKeyData> keys = KeysOfName(name);
    for (const CEntryKeyData& key : keys) {
      TConfiguredConnection* entry = Entry(key);
      entry->active = 0;
      timers_.StopTimer(entry);
      if (entry->state != TConnectionDescription::kStateConnected) entry->state = TConnectionDescription::kStateIdle;
      const bool server = entry->kind == TConnectionDescription::kKindServer;
      if (force || entry->state != TConnectionDescription::kStateConnected) {
        // LinkClosed takes the listener of an outbound link from the entry. So the listener goes
        // now if it must not hear, and after the closing if it must.
        if (!notify) entry->callback = nullptr;
        if (server) {
          CloseAcceptedLinks(entry->name, closeLinks, notify);
        } else if (entry->link != 0) {
          CloseLink(outbound_, entry->link, closeLinks, notify);
        }
        // Looked up again, because the listener just told may have removed the entry.
        if (notify && (entry = Entry(key))) entry->callback = nullptr;
      }
      if (server && (entry = Entry(key))) {
        StopListening(*entry);
        entry->state = TConnectionDescription::kStateIdle;
      }
    }
    registrations_.erase(Platform::ToLowerAscii(name));
    return !keys.empty();
  }

  // A link number is looked up among inbound records first, then outbound ones; a number in
  // neither gives eInvalidHandle. Once TLS has started, data goes through the layer that owns the
  // session and returns encrypted through ISslWrite.
  bool Send(uint32_t link, const void* data, uint32_t length, SConnectionError* error) {
    const bool inbound = Record(inbound_, link) != nullptr;
    TTcpConnection* record = inbound ? Record(inbound_, link) : Record(outbound_, link);
    if (!record) {
      SetError(error, eInvalidHandle);
      return false;
    }
    if (!record->tlsStarted) return engine_.Client().Write(link, data, length, std::nullopt, error);
    std::string failure;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const bool sent = inbound ? serverLayer_.Send(record->tlsSession, error, bytes, length, &failure)
                              : clientLayer_.Send(record->tlsSession, error, bytes, length, &failure);
    // A full send queue stays what it is: the sender counts those losses.
    if (!sent && error && !failure.empty() && error->code != eFlowControlMaxQueuedMessagesReached) {
      error->Set(eSslError);
      // Keeps the end of a text that is too long. If the limit were 127 characters, a text of 200
      // would lose its first 73.
      error->text = failure.size() > SConnectionError::kTextSize - 1
                        ? failure.substr(failure.size() - (SConnectionError::kTextSize - 1))
                        : failure;
    }
    return sent;
  }

  // --- configuration changes -----------------------------------------

  CConfigurationSection* CreateSection(uintptr_t clientReference, const std::string&) override {
    const size_t set = SetOf(clientReference);
    return set < kSetCount ? new CConnectionSettings(kSets[set].servers) : nullptr;
  }

  // Handles new and changed definitions; `oldSection` is null for a new one. The casts hold
  // because CreateSection builds only CConnectionSettings.
  void IPushServiceSetChange(uintptr_t, const std::string& keyPath, const CConfigurationSection* oldSection,
                             const CConfigurationSection& newSection) override {
    CFrameworkLock lock;
    const TConfiguredConnection fresh = EntryFrom(static_cast<const CConnectionSettings&>(newSection), keyPath);
    if (oldSection) {
      const TConfiguredConnection old = EntryFrom(static_cast<const CConnectionSettings&>(*oldSection), keyPath);
      // The old entry goes under its old key, so a renamed or moved definition does not leave its
      // former entry behind.
      if (NeedsNewEntry(old, fresh)) TakeDown(KeyOf(old));
    }
    const CEntryKeyData key = KeyOf(fresh);
    // Still found only if the key is unchanged and no fresh start was needed; listener, state and
    // active flag are then kept.
    if (TConfiguredConnection* entry = Entry(key)) {
      entry->configurationPath = fresh.configurationPath;
      entry->flowControl = fresh.flowControl;
      entry->kind = fresh.kind;
      entry->disabled = fresh.disabled;
      entry->watchdogDisabled = fresh.watchdogDisabled;
      entry->guardOff = fresh.guardOff;
      entry->maxAcceptSockets = fresh.maxAcceptSockets;
      entry->minAcceptSockets = fresh.minAcceptSockets;
      entry->clientTls = fresh.clientTls;
      entry->serverTls = fresh.serverTls;
      // Opening is left to ITimersExpiry, so that it does not happen before the old link is closed
      // below.
      if (!entry->disabled && entry->callback) timers_.StartTimer(this, entry, 1, false);
      // The link goes down and comes up again with the new settings.
      if (entry->link != 0) CloseEntryLinks(key);
      // Closing may have called a listener, hence the new lookup; the cleared number keeps the
      // entry from pointing at the closed link.
      if ((entry = Entry(key))) entry->link = 0;
      return;
    }
    TConfiguredConnection entry = fresh;
    const auto registration = registrations_.find(Platform::ToLowerAscii(fresh.name));
    // The application may have called Open before this definition existed; its listener makes the
    // entry active at once.
    entry.callback = registration != registrations_.end() ? registration->second : nullptr;
    entry.active = entry.callback != nullptr;
    entries_.InsertAtTail(key, entry);
    // The stored entry must be opened, not the local copy: its address becomes the timer key and
    // the accept context.
    TConfiguredConnection* stored = Entry(key);
    if (stored->active && !stored->disabled) OpenEntry(*stored);
    Report(key);
  }

  // Rebuilds the key from the old values, as the entry can be found only by name, address and
  // port.
  void IPushServiceSetDelete(uintptr_t clientReference, const std::string& keyPath,
                             const CConfigurationSection& oldSection) override {
    if (SetOf(clientReference) >= kSetCount) return;
    CFrameworkLock lock;
    TakeDown(KeyOf(EntryFrom(static_cast<const CConnectionSettings&>(oldSection), keyPath)));
  }

  // Each change is applied as it comes, so nothing is left for the end of a batch.
  void OnSetChangesComplete(uintptr_t) override {}

  void ReleaseSection(uintptr_t, const std::string&, CConfigurationSection* section) override { delete section; }

  // --- timers ---------------------------------------------------------

  void ITimersExpiry(const void* key) override {
    if (key == this) {
      for (const CEntryKeyData& entryKey : AllKeys()) Report(entryKey);
      return;
    }
    for (const CEntryKeyData& entryKey : AllKeys()) {
      TConfiguredConnection* entry = Entry(entryKey);
      // The key is only compared with live entries and not dereferenced, so an entry removed
      // meanwhile simply finds no match.
      if (entry != key) continue;
      if (!entry->disabled) {
        // Leaves state Closed before the new attempt. A disabled entry is not opened, only
        // reported.
        entry->state = TConnectionDescription::kStateIdle;
        entry->active = 1;
        OpenEntry(*entry);
      }
      Report(entryKey);
      return;
    }
  }

  IConnectionStatusSink* statusSink_ = nullptr;

 private:

  // The references are this object's address plus 0, 1 or 2.
  uintptr_t Reference(size_t set) const { return reinterpret_cast<uintptr_t>(this) + set; }
  // Undoes Reference: address + 2 gives 2. A lower address wraps to a huge unsigned value, which
  // callers reject by comparing with kSetCount.
  size_t SetOf(uintptr_t reference) const { return reference - reinterpret_cast<uintptr_t>(this); }

  // Points into the table, or is null; valid only until the entry is removed, so callers look it
  // up again after telling a listener.
  TConfiguredConnection* Entry(const CEntryKeyData& key) {
    TConfiguredConnection* entry = nullptr;
    return entries_.Find(key, entry) ? entry : nullptr;
  }
  // Link number 0 stands for no link and finds nothing.
  static TTcpConnection* Record(CLinkTable& table, uint32_t link) {
    TTcpConnection* record = nullptr;
    return link != 0 && table.Find(link, record) ? record : nullptr;
  }

  // Keys are gathered before any is acted on: acting calls listeners, which
  // may change the table.
  std::vector<CEntryKeyData> AllKeys() {
    std::vector<CEntryKeyData> keys;
    CEntryKeyData key;
    TConfiguredConnection* entry = nullptr;
    for (bool ok = entries_.GetFirst(key, entry); ok; ok = entries_.FindNext(key, entry)) keys.push_back(key);
    return keys;
  }
  // One name may cover several definitions that differ in address or port.
  std::vector<CEntryKeyData> KeysOfName(const std::string& name) {
    std::vector<CEntryKeyData> keys;
    for (const CEntryKeyData& key : AllKeys()) {
      if (Platform::EqualsNoCase(key.m_Key1, name)) keys.push_back(key);
    }
    return keys;
  }
  // A snapshot of the numbers, so that records can be removed while a caller goes through them.
  static std::vector<uint32_t> LinksOf(CLinkTable& table) {
    std::vector<uint32_t> links;
    uint32_t link = 0;
    TTcpConnection* record = nullptr;
    for (bool ok = table.GetFirst(link, record); ok; ok = table.FindNext(link, record)) links.push_back(link);
    return links;
  }

  void OpenEntry(TConfiguredConnection& entry) {
    if (entry.kind == TConnectionDescription::kKindServer) {
      Listen(entry);
    } else {
      Connect(entry);
    }
  }

  // Starts an attempt and returns without waiting; the result comes through the outbound handler.
  // An attempt that cannot even start is retried by timer.
  void Connect(TConfiguredConnection& entry) {
    // Closed also means connecting. It keeps Open from starting a second attempt; LinkUp turns it
    // into Connected.
    entry.state = TConnectionDescription::kStateClosed;
    uint32_t link = 0;
    SConnectionError error;
    if (!engine_.Client().StartConnection(&outboundHandler_, nullptr, entry.address, static_cast<uint16_t>(entry.port),
                                          link, entry.framingMode, entry.flowControl, std::nullopt, &error)) {
      timers_.StartTimer(this, &entry, kRetryMs, false);
      return;
    }
    entry.link = link;
    TTcpConnection record;
    record.AssignDescription(entry);
    record.link = link;
    record.callback = entry.callback;
    // The link keeps the TLS settings it started with, and OutboundConnect reads them from the
    // record.
    record.clientTls = entry.clientTls;
    outbound_.InsertAtTail(link, record);
  }

  // Opens the listening socket and records it. A failure of any kind arms a retry, so a port or
  // certificate that becomes usable later is picked up.
  void Listen(TConfiguredConnection& entry) {
    if (entry.serverTls.tls) {
      serverLayer_.Release();
      if (!serverLayer_.Init(entry.serverTls.certificateName, entry.serverTls.enforceTrusted)) {
        timers_.StartTimer(this, &entry, kRetryMs, false);
        return;
      }
    }
    std::optional<uint32_t> bindAddress;
    SConnectionError error;
    bool listening = false;
    uint32_t link = 0;
    in_addr address{};
    if (!entry.address.empty() && inet_pton(AF_INET, entry.address.c_str(), &address) != 1) {
      // An address that is not dotted IPv4 fails without reaching the engine and is reported like
      // a refused bind.
      error.Set(eBindFailed);
    } else {
      if (!entry.address.empty()) bindAddress = ntohl(address.s_addr);
      listening = engine_.Server().AddListenSocket(&inboundHandler_, &entry, static_cast<uint16_t>(entry.port), link,
                                                   entry.framingMode, entry.flowControl, bindAddress, nullptr, &error,
                                                   entry.maxAcceptSockets, entry.minAcceptSockets);
    }
    if (!listening) {
      SConnectionStatus status = StatusOf(entry, SConnectionStatus::kNumberConnection, SConnectionStatus::kKindUnattended);
      status.hasDescription = true;
      status.description = ConnectionErrorMessage(error);
      // Report says nothing of a server's connection state, so the reason for the failure is sent
      // from here.
      if (statusSink_) statusSink_->SendConnectionStatus(status);
      timers_.StartTimer(this, &entry, kRetryMs, false);
      return;
    }
    // For a server, Connected means that it is listening.
    entry.state = TConnectionDescription::kStateConnected;
    entry.link = link;
    TTcpConnection record;
    record.AssignDescription(entry);
    record.link = link;
    // Inbound without `open` marks a listening record; Accept sets both for an accepted link.
    record.inbound = 1;
    record.callback = entry.callback;
    record.serverTls = entry.serverTls;
    inbound_.InsertAtTail(link, record);
    timers_.StopTimer(&entry);
  }

  // Stops a server entry's listening link and forgets its record.
  void StopListening(TConfiguredConnection& entry) {
    // Accepted links have `open` set and are passed over. No listener is called in this loop, so
    // each number still has its record.
    for (uint32_t link : LinksOf(inbound_)) {
      TTcpConnection* record = Record(inbound_, link);
      if (record->open || !Platform::EqualsNoCase(record->name, entry.name)) continue;
      if (record->address != entry.address || record->port != entry.port) continue;
      engine_.Server().CloseListenSocket(link);
      inbound_.Remove(link);
    }
    entry.link = 0;
  }

  // Closes a link record: with `notify` as if the engine had reported its
  // end, else silently; the engine link is cancelled either way.
  void CloseLink(CLinkTable& table, uint32_t link, bool closeLinks, bool notify) {
    if (!closeLinks || !Record(table, link)) return;
    if (notify) {
      if (&table == &outbound_) {
        OutboundClose(link);
      } else {
        InboundClose(link);
      }
    }
    if (Record(table, link)) {
      DropRecord(table, link);
    } else {
      // The close handler has removed the record and ended the TLS session, so only the engine's
      // link is left to cancel.
      engine_.Client().Cancel(link);
    }
  }

  // Forgets a link without telling a listener or touching its entry. The TLS session goes before
  // the link beneath it, and a listening socket needs another engine call than a link.
  void DropRecord(CLinkTable& table, uint32_t link) {
    if (TTcpConnection* record = Record(table, link)) {
      if (record->tlsStarted) DestroyLayer(table, record->tlsSession);
      if (record->inbound && !record->open) {
        engine_.Server().CloseListenSocket(link);
      } else {
        engine_.Client().Cancel(link);
      }
      table.Remove(link);
    }
  }

  // The session number alone does not say which layer made it; the table does.
  void DestroyLayer(CLinkTable& table, uint32_t reference) {
    if (&table == &outbound_) {
      clientLayer_.DestroyInstance(reference);
    } else {
      serverLayer_.DestroyInstance(reference);
    }
  }

  // The accepted links of a server's name: the connected ones are closed,
  // and every record of the name loses its listener.
  void CloseAcceptedLinks(const std::string& name, bool closeLinks, bool notify) {
    for (uint32_t link : LinksOf(inbound_)) {
      TTcpConnection* record = Record(inbound_, link);
      if (!Platform::EqualsNoCase(record->name, name)) continue;
      if (record->open) CloseLink(inbound_, link, closeLinks, notify);
      // Looked up again, since the record is gone if the link was closed. A record that remains,
      // such as the listening one, must not call the listener any more.
      if ((record = Record(inbound_, link))) record->callback = nullptr;
    }
  }

  // Takes an entry's links down (listeners told).
  void CloseEntryLinks(const CEntryKeyData& key) {
    TConfiguredConnection* entry = Entry(key);
    if (entry->kind == TConnectionDescription::kKindServer) {
      // Copied, because a listener told below may remove the entry that holds the name.
      const std::string name = entry->name;
      // Comes first, so that no new link is accepted while the others are being closed.
      StopListening(*entry);
      CloseAcceptedLinks(name, true, true);
    } else {
      CloseLink(outbound_, entry->link, true, true);
    }
  }

  // Closes what a definition has open and forgets it.
  void TakeDown(const CEntryKeyData& key) {
    TConfiguredConnection* entry = Entry(key);
    if (!entry) return;
    if (entry->link != 0) CloseEntryLinks(key);
    if (!(entry = Entry(key))) return;
    entry->active = 0;
    // Closing the link may just have armed a retry. It must stop before the entry goes, because
    // its key is the entry's address.
    timers_.StopTimer(entry);
    entries_.Remove(key);
  }

  // --- link events ----------------------------------------------------

  void OutboundConnect(uint32_t link) {
    TTcpConnection* record = Record(outbound_, link);
    if (!record) return;
    if (!record->clientTls.tls) {
      record->open = 1;
      LinkUp(link);
      return;
    }
    uint32_t reference = 0;
    // Copies, since the layer may call back while the instance is created and the record may
    // vanish meanwhile.
    const TClientTlsSettings tls = record->clientTls;
    const std::string address = record->address;
    const bool created = clientLayer_.CreateInstance(link, &outboundHandler_, tls.useClientCertificate,
                                                     tls.certificateName, tls.maxClientProtocol,
                                                     tls.verifyServerCertificate, &reference, true, address);
    // The link ended during creation, so no record would own the new session.
    if (!(record = Record(outbound_, link))) {
      if (created) clientLayer_.DestroyInstance(reference);
      return;
    }
    if (!created) {
      // Treated as a failed connect: the record is removed, the link cancelled, and ConnectFailed
      // decides on a retry.
      const TTcpConnection copy = *record;
      outbound_.Remove(link);
      engine_.Client().Cancel(link);
      ConnectFailed(copy);
      return;
    }
    record->tlsStarted = 1;
    record->tlsSession = reference;
    record->open = 1;
  }

  // The handshake is complete; from here on OutboundClose counts the link as having been up.
  void OutboundTlsUp(uint32_t link) {
    if (TTcpConnection* record = Record(outbound_, link)) {
      record->tlsReady = 1;
      LinkUp(link);
    }
  }

  void OutboundConnectError(uint32_t link) {
    TTcpConnection* record = Record(outbound_, link);
    if (!record) return;
    const TTcpConnection copy = *record;
    outbound_.Remove(link);
    ConnectFailed(copy);
  }

  // Serves the engine's close event and CloseLink. The record is removed before the listener is
  // told, so a Send or Close from inside its callback no longer finds the link.
  void OutboundClose(uint32_t link) {
    TTcpConnection* record = Record(outbound_, link);
    if (!record) return;
    const TTcpConnection copy = *record;
    outbound_.Remove(link);
    if (copy.tlsStarted) clientLayer_.DestroyInstance(copy.tlsSession);
    // A link that never came up has no listener to tell of its end.
    const bool wasUp = copy.open && (!copy.tlsStarted || copy.tlsReady);
    if (wasUp) {
      LinkClosed(copy);
    } else {
      ConnectFailed(copy);
    }
  }

  // On a TLS link the data passes here twice: first encrypted, to be given to the layer, then with
  // `decrypted` set, to reach the listener.
  void LinkData(CLinkTable& table, uint32_t link, const uint8_t* data, uint32_t length, bool decrypted) {
    TTcpConnection* record = Record(table, link);
    if (!record) return;
    if (record->tlsStarted && !decrypted) {
      if (&table == &outbound_) {
        clientLayer_.Receive(record->tlsSession, data, length);
      } else {
        serverLayer_.Receive(record->tlsSession, data, length);
      }
      return;
    }
    // Data of a link without a listener is dropped.
    if (!record->callback) return;
    // The listener may close the link while it handles the data, and the name and address passed
    // to it must outlive the record.
    const TTcpConnection copy = *record;
    copy.callback->IConfigurationConnectionData(copy.context, link, copy.name, copy.address, copy.port,
                                                copy.flowControl, data, length);
  }

  // Returns false if the record is gone or has lost its listener; `error` is then left untouched.
  bool LayerWrite(CLinkTable& table, uint32_t link, SConnectionError* error, const uint8_t* data, uint32_t length) {
    TTcpConnection* record = Record(table, link);
    if (!record || !record->callback) return false;
    return engine_.Client().Write(link, data, length, std::nullopt, error);
  }

  // Tells the record's listener that its link is up and keeps the context
  // it gives (the listener may have closed the link meanwhile).
  void TellConnect(CLinkTable& table, uint32_t link, const TTcpConnection& record) {
    if (!record.callback) return;
    // Set before the listener is called, because the listener may start sending at once.
    if (record.watchdogDisabled) engine_.Client().SetDisableWatchdogFcr(link, true);
    uintptr_t context = record.context;
    // The reference may point into the table, where the record can disappear during the call.
    const TTcpConnection copy = record;
    copy.callback->IConfigurationConnectionConnect(link, copy.name, copy.address, copy.port, copy.flowControl,
                                                   &context);
    if (TTcpConnection* stored = Record(table, link)) stored->context = context;
  }

  // An outbound link is ready for use. If no active listener is there, it stays up, and a later
  // Open tells the listener.
  void LinkUp(uint32_t link) {
    TTcpConnection* record = Record(outbound_, link);
    if (!record) return;
    // Kept as a copy, because the record may be gone once the listener has been told.
    const CEntryKeyData key = KeyOf(*record);
    TConfiguredConnection* entry = Entry(key);
    if (!entry) return;
    entry->state = TConnectionDescription::kStateConnected;
    entry->link = link;
    // Taken from the entry again, as Open or a configuration change may have altered it while the
    // link was connecting.
    record->callback = entry->callback;
    record->watchdogDisabled = entry->watchdogDisabled;
    if (entry->active && entry->callback) TellConnect(outbound_, link, *record);
    Report(key);
    if ((entry = Entry(key))) timers_.StopTimer(entry);
  }

  // Decides what follows an attempt that never came up. The listener is not told. During a retry
  // wait the state stays Closed, so Open does not start a second attempt.
  void ConnectFailed(const TTcpConnection& record) {
    const CEntryKeyData key = KeyOf(record);
    TConfiguredConnection* entry = Entry(key);
    if (!entry) return;
    entry->link = 0;
    if (entry->active && started_) {
      timers_.StartTimer(this, entry, kRetryMs, false);
    } else {
      // Nobody waits for it: it opens again when an application asks.
      entry->state = TConnectionDescription::kStateIdle;
    }
    Report(key);
  }

  // Follows the loss of a link that had been up. An outbound link uses its entry's current
  // listener, while a record without an entry uses its own.
  void LinkClosed(const TTcpConnection& record) {
    // An accepted link has no entry of its own: only its listener hears.
    TConfiguredConnection* entry = record.inbound ? nullptr : Entry(KeyOf(record));
    if (!entry) {
      if (record.callback) {
        record.callback->IConfigurationConnectionClose(record.context, record.link, record.name, record.address,
                                                       record.port, record.flowControl);
      }
      return;
    }
    const CEntryKeyData key = KeyOf(record);
    // Updated before the listener is called, so that calls made from its callback see the link as
    // closed.
    entry->state = TConnectionDescription::kStateClosed;
    entry->link = 0;
    if (IConfigurationConnection* listener = entry->callback) {
      listener->IConfigurationConnectionClose(record.context, record.link, record.name, record.address, record.port,
                                              record.flowControl);
    }
    // The listener may have removed the definition, and then there is nothing to retry or report.
    if (!(entry = Entry(key))) return;
    if (started_ && entry->kind == TConnectionDescription::kKindLink) {
      if (entry->active) {
        timers_.StartTimer(this, entry, kRetryMs, false);
      } else {
        entry->state = TConnectionDescription::kStateIdle;
      }
    }
    Report(key);
  }

  // Gives a new link its own record, made from the listening one. If that one is gone or the
  // object has stopped, the link is cancelled.
  void Accept(void* context, uint32_t listeningLink, uint32_t newLink) {
    TTcpConnection* listening = Record(inbound_, listeningLink);
    if (!started_ || !listening) {
      engine_.Client().Cancel(newLink);
      return;
    }
    engine_.Client().AcceptConnection(newLink, &inboundHandler_, context);
    TTcpConnection record;
    record.AssignDescription(*listening);
    record.kind = TConnectionDescription::kKindLink;
    record.state = TConnectionDescription::kStateConnected;
    record.link = newLink;
    record.inbound = 1;
    record.open = 1;
    // Replaces the server's own address with the peer's, which is what the listener is given.
    record.address = engine_.GetRemoteAddress(newLink);
    record.callback = listening->callback;
    record.serverTls = listening->serverTls;
    record.listeningLink = listeningLink;
    // ServerLinkUp compares this pointer to make sure that the entry is still the one that
    // accepted the link.
    record.configuredConnection = static_cast<TConfiguredConnection*>(context);
    if (record.serverTls.tls) {
      uint32_t reference = 0;
      // Without a session the link cannot be used. No record exists yet, so cancelling it is
      // enough.
      if (!serverLayer_.CreateInstance(newLink, &inboundHandler_, &reference, true)) {
        engine_.Client().Cancel(newLink);
        return;
      }
      record.tlsStarted = 1;
      record.tlsSession = reference;
      // The listener is not told yet; InboundTlsUp does that when the handshake is complete.
      inbound_.InsertAtTail(newLink, record);
      return;
    }
    inbound_.InsertAtTail(newLink, record);
    if (!ServerLinkUp(newLink)) {
      inbound_.Remove(newLink);
      engine_.Client().Cancel(newLink);
    }
  }

  // Goes from the link to its listening record and on to the entry, then takes over the entry's
  // current settings. False tells the caller to drop the link. True may also mean that no listener
  // was told, because the entry is not active.
  bool ServerLinkUp(uint32_t link) {
    TTcpConnection* record = Record(inbound_, link);
    TTcpConnection* listening = record ? Record(inbound_, record->listeningLink) : nullptr;
    TConfiguredConnection* entry = listening ? Entry(KeyOf(*listening)) : nullptr;
    // An entry found under the same key may be a new one at another address, and it did not accept
    // this link.
    if (!entry || entry != record->configuredConnection) return false;
    record->name = entry->name;
    record->port = entry->port;
    record->callback = entry->callback;
    record->flowControl = entry->flowControl;
    record->watchdogDisabled = entry->watchdogDisabled;
    if (entry->active && entry->callback) TellConnect(inbound_, link, *record);
    return true;
  }

  void InboundTlsUp(uint32_t link) {
    TTcpConnection* record = Record(inbound_, link);
    if (!record || !record->callback || !Record(inbound_, record->listeningLink)) return;
    record->tlsReady = 1;
    // The server's entry went away during the handshake. No listener knows of the link, so it is
    // dropped silently.
    if (!ServerLinkUp(link)) DropRecord(inbound_, link);
  }

  // Also called by CloseLink. The record goes first, as in OutboundClose.
  void InboundClose(uint32_t link) {
    TTcpConnection* record = Record(inbound_, link);
    if (!record) return;
    const TTcpConnection copy = *record;
    inbound_.Remove(link);
    if (copy.tlsStarted) serverLayer_.DestroyInstance(copy.tlsSession);
    // Tells the listener only of a link it could have known: with TLS, one whose handshake was
    // complete. A listening record has neither flag set and ends silently.
    if (copy.tlsStarted ? copy.tlsReady : copy.open) LinkClosed(copy);
  }

  // --- state reports --------------------------------------------------

  static SConnectionStatus StatusOf(const TConfiguredConnection& entry, uint32_t number, uint32_t kind) {
    SConnectionStatus status;
    status.number = number;
    status.kind = kind;
    status.name = entry.name;
    status.connectionType = entry.kind == TConnectionDescription::kKindServer ? SConnectionStatus::kTypeServer
                                                                              : SConnectionStatus::kTypeClient;
    status.address = entry.address;
    status.port = entry.port;
    return status;
  }

  // Sends the entry's state under two numbers, one for being disabled and one for the connection.
  // Nothing is sent without a sink or with GuardOff set, and an entry removed meanwhile is passed
  // over.
  void Report(const CEntryKeyData& key) {
    const TConfiguredConnection* entry = Entry(key);
    if (!entry || entry->guardOff || !statusSink_) return;
    using S = SConnectionStatus;
    if (entry->disabled) {
      // A disabled connection is expected to be down, so only the disabled status carries the
      // error.
      statusSink_->SendConnectionStatus(StatusOf(*entry, S::kNumberConnection, S::kKindOk));
      statusSink_->SendConnectionStatus(StatusOf(*entry, S::kNumberDisabled, S::kKindError));
      return;
    }
    statusSink_->SendConnectionStatus(StatusOf(*entry, S::kNumberDisabled, S::kKindOk));
    // Servers end here; Listen itself reports a failure to listen.
    if (entry->kind != TConnectionDescription::kKindLink) return;
    SConnectionStatus status = StatusOf(*entry, S::kNumberConnection, S::kKindError);
    status.hasDescription = true;
    if (!entry->active) {
      const std::string& path = entry->configurationPath;
      // Without a listener only the framework's own definitions are reported as down. Of the paths
      // in kSets the third has this prefix, while "Connections\\tcp\\links" does not. A path
      // shorter than the prefix simply does not match.
      if (!Platform::EqualsNoCase(std::string_view(path).substr(0, std::strlen(kFrameworkKeyPrefix)),
                                  kFrameworkKeyPrefix)) {
        return;
      }
      status.description = std::string("State{") + StateName(entry->state) +
                           "}. Application is not registered (anymore) for this connection.";
    } else if (entry->state == TConnectionDescription::kStateIdle) {
      status.description = "State[Idle]. Application did register for this connection, but state is Idle.";
    } else if (entry->state == TConnectionDescription::kStateConnected) {
      status.kind = S::kKindOk;
      status.description = "State[Connected]. Application did register for this connection, and the connection is up.";
    } else {
      status.description = "State[Closed]. Application did register for this connection, but connection is down.";
    }
    statusSink_->SendConnectionStatus(status);
  }

  CAsyncTcp64& engine_;
  Timers::CTimers& timers_;
  SslClientLayer& clientLayer_;
  SslServerLayer& serverLayer_;
  COutbound outboundHandler_{*this};
  CInbound inboundHandler_{*this};
  // Also consulted by the link handlers: once it is false, no retry is armed and no link accepted.
  bool started_ = false;
  std::unique_ptr<CConnectionSettings> settings_[kSetCount];
  // The definitions by name, address and port, whether open or not.
  CEntryTable entries_{kMemDbsUniqueReplace, ""};
  CLinkTable outbound_{kMemDbsUniqueReplace, ""};
  // Holds listening sockets as well as the links they accepted; `open` tells them apart.
  CLinkTable inbound_{kMemDbsUniqueReplace, ""};
  // Listeners by lower-cased name.
  std::map<std::string, IConfigurationConnection*> registrations_;
};

CConfigurationConnection& CConfigurationConnection::GetInstance() {
  // Kept for the process's life: nothing runs its Stop after the framework
  // lock is gone.
  static auto* instance = new CConfigurationConnection;
  return *instance;
}

CConfigurationConnection::CConfigurationConnection(const SConfigurationConnectionServices& services)
    : p_(std::make_unique<CPrivate>(services)) {}

// Timers and push service hold this object's address, so Stop must withdraw it before the memory
// goes.
CConfigurationConnection::~CConfigurationConnection() { Stop(); }

// The sink is not owned; null ends the reports. Setting one does not send the current states,
// which follow with the next report.
void CConfigurationConnection::SetStatusSink(IConnectionStatusSink* sink) {
  CFrameworkLock lock;
  p_->statusSink_ = sink;
}

// Returns true in every case, also when already started.
bool CConfigurationConnection::Start() {
  CFrameworkLock lock;
  p_->Start();
  return true;
}

void CConfigurationConnection::Stop() {
  CFrameworkLock lock;
  p_->Stop();
}

bool CConfigurationConnection::Open(const std::string& name, IConfigurationConnection* listener) {
  CFrameworkLock lock;
  return p_->Open(name, listener);
}

// Moves a listener from one configured name to another and stores the new name in `current`. Equal
// names change nothing, even with another listener. An empty `next` only closes. Closing comes
// first, because names that differ just in case, such as "Main" and "main", mean the same
// definitions, and a later close would undo the opening.
void CConfigurationConnection::Follow(std::string& current, const std::string& next,
                                      IConfigurationConnection* listener) {
  if (next == current) return;
  if (!current.empty()) Close(current, true, true, true);
  current = next;
  if (!current.empty()) Open(current, listener);
}

bool CConfigurationConnection::Close(const std::string& name, bool force, bool closeLinks, bool notify) {
  CFrameworkLock lock;
  return p_->Close(name, force, closeLinks, notify);
}

bool CConfigurationConnection::Send(uint32_t link, const void* data, uint32_t length, SConnectionError* error) {
  CFrameworkLock lock;
  return p_->Send(link, data, length, error);
}

// Values outside 1 to 5, including 0, give "unknown". The texts are literals and need no release.
const char* GetVersionCheckResultText(uint32_t value) {
  switch (value) {
    case 1: return "Version not configured";
    case 2: return "version < required";
    case 3: return "version >= required and version < current";
    case 4: return "version >= required and version = current";
    case 5: return "version >= required and version > current";
    default: return "unknown";
  }
}

}  // namespace Zorv::Ng::Connections
