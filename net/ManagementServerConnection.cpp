/*
 * Batches output lines per connection and kind and sends each batch as one encoded message. Write
 * finds the connection by name and passes the line to its Send, which either stores it in the slot
 * for that kind or empties the slot into a message. A timer calls the same Send without a line, so
 * a quiet slot still goes out. CPrivate adds and removes connections as the configured-connection
 * service reports links, so Start must come before AddConnection, and lines count only once the
 * link is up.
 */
#include "net/ManagementServerConnection.h"

#include <algorithm>
#include <map>
#include <vector>

#include "framework/FrameworkApplication.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/timers/Timers.h"
#include "messaging/ManagementServerConnectionMessage.h"
#include "net/ConfigurationConnection.h"
#include "platform/Text.h"

namespace Zorv::Ng::Connections {

using Storage::IStorageInterface;

namespace {

constexpr uint32_t kKindCount = IStorageInterface::kKindCount;
// The timer fires this long after a slot's maximum age, when it is due.
constexpr uint32_t kTimerSlackMs = 500;

// Reaching any one of these is enough. The byte limit counts line bytes with their terminating
// zeros, not prefixes or line ends.
struct SLimits {
  uint32_t maxAgeMs, maxBytes, maxCount;
};
// Indexed by the numeric value of EStorageType, so the rows must stay in the order of that enum.
constexpr SLimits kLimits[kKindCount] = {{1000, 1024, 10}, {1000, 1024, 10}, {2000, 4096, 20}, {2000, 4096, 20}};

// One held line.
struct SLingerData {
  IStorageInterface::EStorageDataType dataType;
  std::string prefix;
  std::string bytes;  // the line and its terminating zero
  std::string endOfLine;
};

// The lines of one kind waiting to go out together.
struct SLingerSlot {
  uint32_t first = 0;  // tick count (ms) at which the slot began to fill
  uint32_t bytes = 0;
  SLimits limits{};
  IStorageInterface::EStorageType kind = IStorageInterface::Status;
  std::vector<SLingerData> lines;

  // Whether a line of `length` bytes arriving `now` makes the slot go out.
  bool IsDue(uint32_t now, uint32_t length) {
    // The first line of a batch only starts the clock and is held whatever its size; a single
    // 2000-byte status line waits for the next line or the timer.
    if (lines.empty()) {
      first = now;
      return false;
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
    // gives 512 ms. The arriving line is counted in: with 4000 bytes held against a limit of 4096,
    // a line of 96 bytes makes the slot due and one of 95 does not.
    return now - first >= limits.maxAgeMs || length + bytes >= limits.maxBytes ||
           lines.size() + 1 >= limits.maxCount;
  }
};

using FSend = std::function<bool(uint32_t, const void*, uint32_t, SConnectionError*)>;

// One established connection to a management server.
class CConnectionInfo final : public Timers::ITimers {
 public:
  CConnectionInfo(uint32_t link, Timers::CTimers& timers, const FSend& send) : link_(link), timers_(timers), send_(send) {
    for (uint32_t kind = 0; kind < kKindCount; ++kind) {
      slots_[kind].limits = kLimits[kind];
      slots_[kind].kind = static_cast<IStorageInterface::EStorageType>(kind);
    }
  }
  // The timers hold this object and the slot addresses as keys, so they must be stopped before the
  // slots disappear.
  ~CConnectionInfo() {
    for (SLingerSlot& slot : slots_) timers_.StopTimer(&slot);
  }
  CConnectionInfo(const CConnectionInfo&) = delete;
  CConnectionInfo& operator=(const CConnectionInfo&) = delete;

  uint32_t Link() const { return link_; }

  // Holds the line, or sends it with those held when the slot is due; no
  // line (`line` nullptr) sends what is held once it is due.
  bool Send(uint32_t kind, IStorageInterface::EStorageDataType dataType, const std::string& prefix, const char* line,
            uint32_t length, const std::string& endOfLine) {
    SLingerSlot& slot = slots_[kind];
    const auto now = static_cast<uint32_t>(timers_.Now());
    std::vector<SLingerData> held;
    if (slot.IsDue(now, length)) {
      // Taken out now: a line traced while this one is sent lingers anew.
      held = std::exchange(slot.lines, {});
      slot.first = now;
      // Reset before send_ runs, as is the timer below, so that a line traced during the send
      // starts a fresh batch whose byte count and timer are not wiped afterwards.
      slot.bytes = 0;
      timers_.StopTimer(&slot);
    } else if (line) {
      // Copies the bytes, because the line is kept after the caller's buffer may have been reused.
      slot.lines.push_back({dataType, prefix, std::string(line, length), endOfLine});
      slot.bytes += length;
      timers_.StartTimer(this, &slot, slot.limits.maxAgeMs + kTimerSlackMs, true);
      return true;
    }
    CManagementServerConnectionMessage message;
    message.m_cStorageInformation.SetPresent(true);
    message.m_cStorageInformation.eStorageType.Set(slot.kind);
    // Held lines go in first and the arriving line last, which keeps the order of arrival.
    for (const SLingerData& data : held) Add(message, data.dataType, data.prefix, data.bytes.data(),
                                             static_cast<uint32_t>(data.bytes.size()), data.endOfLine);
    if (line) Add(message, dataType, prefix, line, length, endOfLine);
    // Nothing to send: the timer found the slot empty or not yet due, and any held lines stay
    // where they are.
    if (message.m_aStorageData.GetCount() == 0) return true;
    if (flowControlled_) {
      message.m_cFlowControlInfo.SetPresent(true);
      message.m_cFlowControlInfo.uiLostMessages.Set(lostMessages_);
    }
    CFrameworkApplication& application = CFrameworkApplication::GetInstance();
    message.m_cSourceInformation.SetPresent(true);
    message.m_cSourceInformation.sComputerName.Set(application.GetComputerName());
    message.m_cSourceInformation.sInstance.Set(application.GetInstanceText());
    message.m_cSourceInformation.sApplicationName.Set(application.GetApplicationName());
    // Encoding comes after every field is set, since send_ gets the encoded bytes.
    message.Encode();
    SConnectionError error;
    if (send_(link_, message.GetEncodedData(),
              message.GetEncodedLength(), &error)) {
      flowControlled_ = false;
      lostMessages_ = 0;
      return true;
    }
    // A full queue counts as handled. The count is per message, not per line: three refusals in a
    // row give 1, 2, 3, the next message carries 3, and its success clears the count. The refused
    // lines are not put back in the slot.
    if (error.code == eFlowControlMaxQueuedMessagesReached) {
      lostMessages_ = flowControlled_ ? lostMessages_ + 1 : 1;
      flowControlled_ = true;
      return true;
    }
    return false;
  }

  // The key is the address of the slot that expired. The timer runs past the maximum age, 2500 ms
  // for a 2000 ms slot, because an earlier expiry would find the slot not due and send nothing.
  void ITimersExpiry(const void* key) override {
    for (uint32_t kind = 0; kind < kKindCount; ++kind) {
      if (key == &slots_[kind]) Send(kind, IStorageInterface::DataType1, {}, nullptr, 0, {});
    }
  }

 private:
  static void Add(CManagementServerConnectionMessage& message, IStorageInterface::EStorageDataType dataType,
                  const std::string& prefix, const char* bytes, uint32_t length, const std::string& endOfLine) {
    // The index equal to the current count addresses a new element at the end.
    auto& element = message.m_aStorageData.GetElement(message.m_aStorageData.GetCount());
    element.eStorageDataType.Set(dataType);
    element.cData.Set(bytes, length, true);
    element.sStartOfLine.Set(prefix);
    element.sEndOfLine.Set(endOfLine);
  }

  uint32_t link_;
  Timers::CTimers& timers_;
  // Refers to CPrivate's send_, which must outlive each connection; it is declared before infos_
  // there and so destroyed after it.
  const FSend& send_;
  bool flowControlled_ = false;
  uint32_t lostMessages_ = 0;  // messages refused since the last one sent
  SLingerSlot slots_[kKindCount];
};

}  // namespace

class CManagementServerConnection::CPrivate final : public IConfigurationConnection {
 public:
  explicit CPrivate(const SManagementServerServices& services)
      : connections_(services.connections ? *services.connections : CConfigurationConnection::GetInstance()),
        timers_(services.timers ? *services.timers : Timers::CTimers::GetInstance()),
        send_(services.send ? services.send : [this](uint32_t link, const void* data, uint32_t length,
                                                     SConnectionError* error) {
          return connections_.Send(link, data, length, error);
        }) {}

  void IConfigurationConnectionConnect(uint32_t link, const std::string& name, const std::string&, uint32_t, bool,
                                       uintptr_t*) override {
    // A reconnect under the same name replaces the old entry, whose held lines and refusal count
    // go with it.
    infos_[Platform::ToLowerAscii(name)] = std::make_unique<CConnectionInfo>(link, timers_, send_);
  }
  void IConfigurationConnectionClose(uintptr_t, uint32_t link, const std::string& name, const std::string&, uint32_t,
                                     bool) override {
    // Only the link that is known under the name: an older link's late end
    // leaves a newer one alone.
    const auto it = infos_.find(Platform::ToLowerAscii(name));
    if (it != infos_.end() && it->second->Link() == link) infos_.erase(it);
  }
  void IConfigurationConnectionData(uintptr_t, uint32_t, const std::string&, const std::string&, uint32_t, bool,
                                    const uint8_t*, uint32_t) override {}

  // The pointer is good only until infos_ changes, so callers use it under the framework lock.
  CConnectionInfo* Find(const std::string& name) {
    const auto it = infos_.find(Platform::ToLowerAscii(name));
    return it != infos_.end() ? it->second.get() : nullptr;
  }

  CConfigurationConnection& connections_;
  Timers::CTimers& timers_;
  FSend send_;
  bool started_ = false;
  // Keyed by the lower-case ASCII name, so lookups ignore case.
  std::map<std::string, std::unique_ptr<CConnectionInfo>> infos_;
};

CManagementServerConnection& CManagementServerConnection::GetInstance() {
  // Kept for the process's life: nothing runs its Stop after the framework
  // lock is gone.
  static auto* instance = new CManagementServerConnection;
  return *instance;
}

CManagementServerConnection::CManagementServerConnection(const SManagementServerServices& services)
    : p_(std::make_unique<CPrivate>(services)) {}

// Stops while p_ still exists, so the connections and their timers go under the framework lock.
CManagementServerConnection::~CManagementServerConnection() { Stop(); }

void CManagementServerConnection::Start() {
  CFrameworkLock lock;
  p_->started_ = true;
}

void CManagementServerConnection::Stop() {
  CFrameworkLock lock;
  p_->started_ = false;
  p_->infos_.clear();
}

void CManagementServerConnection::AddConnection(const std::string& connectionName) {
  CFrameworkLock lock;
  if (p_->started_) p_->connections_.Open(connectionName, p_.get());
}

void CManagementServerConnection::Write(const std::string& connectionName, IStorageInterface::EStorageType kind,
                                        IStorageInterface::EStorageDataType dataType, const std::string& prefix,
                                        const Storage::CLineBuffer& buffer, uint32_t length,
                                        const std::string& endOfLine) {
  // The kind indexes the slots array, so a value outside it is dropped here.
  if (kind >= kKindCount) return;
  CFrameworkLock lock;
  if (!p_->started_) return;
  if (CConnectionInfo* info = p_->Find(connectionName)) {
    // The length is cut to the buffer's capacity, so a larger value cannot read past its end.
    info->Send(kind, dataType, prefix, buffer.Data(), std::min(length, buffer.Capacity()), endOfLine);
  }
}

bool CManagementServerConnection::HasConnection(const std::string& connectionName) {
  CFrameworkLock lock;
  return p_->Find(connectionName) != nullptr;
}

}  // namespace Zorv::Ng::Connections
