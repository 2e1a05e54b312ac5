// Remote data connections: the connections of one configured framework
// link (its name under "Rdc"/"name"), each announced with a setup message
// as it comes up, and the queries sent on them, each matched to its answer
// by its message id or ended by its time-out (reported to the local agent
// as status 1135 and handed back with result 1).
//
//   CRdc& rdc = CRdc::Instance();
//   rdc.Start();
//   rdc.SendQuery(payload, messageId, 5000, &callback, context);
//   ... callback.OnResult(0, answer, context), or (1, empty answer, context)
//
// Threads: every entry point and callback runs under the framework lock
// (the link, push and timer services call with it held; the others take it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/config/PushService.h"
#include "framework/resources/RdcNgMessage.h"
#include "framework/timers/Timers.h"
#include "net/ConfigurationConnection.h"
#include "platform/Clock.h"

namespace Zorv::Ng::Fcr {
class CFcrMessageConnection;
}

namespace Zorv::Ng::Rdc {

// The owner of a query.
class IRdcQueryCallback {
 public:
  static constexpr uint32_t kAnswered = 0;
  static constexpr uint32_t kTimedOut = 1;
  // The message is the answer (kAnswered) or empty but for its MessageId.
  virtual void OnResult(uint32_t result, CRdcNgMessage& message, uint32_t context) = 0;

 protected:
  ~IRdcQueryCallback() = default;
};

// Told of every connection that comes up or goes.
class IRdcObserver {
 public:
  virtual void OnConnected(uint32_t link, const std::string& firstText, const std::string& secondText, uint32_t number,
                           bool flag) = 0;
  virtual void OnDisconnected(uintptr_t userContext, uint32_t link, const std::string& name, const std::string& address,
                              uint32_t port, bool flowControl) = 0;

 protected:
  ~IRdcObserver() = default;
};

class CRdc final : public Configuration::IPushService,
                   public Connections::IConfigurationConnection,
                   public Timers::ITimers {
 public:
  static constexpr uint32_t kStatusQueryTimedOut = 1135;
  static constexpr uint32_t kRateWindowMs = 10000;

  struct SServices {
    Connections::CConfigurationConnection* connections = nullptr;
    Timers::CTimers* timers = nullptr;
    Platform::IClock* clock = nullptr;
    Fcr::CFcrMessageConnection* statusConnection = nullptr;
    std::string configurationKey = "Rdc";
    std::string applicationName;  // empty: the framework application's
  };
  // A connection's counters.
  struct SCounter {
    uint32_t count = 0;
    uint32_t ratePerMs = 0;
    uint32_t windowTick = 0;
    uint32_t windowCount = 0;
  };
  struct SConnection {
    std::string name;  // the link's peer address
    uint32_t number = 0;
    uint32_t link = 0;
    std::string text;  // the link's name
    bool flag = false;
    SCounter answers;
    SCounter timeOuts;
  };

  static CRdc& Instance();
  explicit CRdc(SServices services);
  ~CRdc();
  CRdc(const CRdc&) = delete;
  CRdc& operator=(const CRdc&) = delete;

  bool Start();
  void Stop();

  void AddObserver(IRdcObserver* observer);
  void RemoveObserver(IRdcObserver* observer);
  // Sends a query with the message id on a connection (the next in turn
  // with load balancing, else the first) and arms its time-out. A query
  // still open under the same id is dropped without a call. False when no
  // connection is up.
  bool SendQuery(const std::vector<uint8_t>& payload, uint32_t messageId, uint32_t timeoutMs,
                 IRdcQueryCallback* callback, uint32_t context);
  // Drops the matching queries without calling them: all with neither,
  // else those of the callback and/or the context given.
  void CancelQueries(IRdcQueryCallback* callback, const uint32_t* context);

  // For tests, under the framework lock.
  std::vector<SConnection> GetConnections();
  size_t QueryCount();
  int32_t GetLoadBalance();

 private:
  struct SQuery {
    IRdcQueryCallback* callback = nullptr;
    uint32_t context = 0;
    uint32_t messageId = 0;
    bool hasMessageId = false;
    uint32_t messageIdValue = 0;
    size_t connection = 0;
  };

  void IConfigurationConnectionConnect(uint32_t link, const std::string& name, const std::string& address,
                                       uint32_t port, bool flowControl, uintptr_t* userContext) override;
  void IConfigurationConnectionClose(uintptr_t userContext, uint32_t link, const std::string& name,
                                     const std::string& address, uint32_t port, bool flowControl) override;
  void IConfigurationConnectionData(uintptr_t userContext, uint32_t link, const std::string& name,
                                    const std::string& address, uint32_t port, bool flowControl, const uint8_t* data,
                                    uint32_t length) override;
  void OnValueChanged(uintptr_t clientReference, const std::string& keyPath, const std::string& valueName,
                      const Configuration::CConfigurationValue& value, bool deleted) override;
  void OnChangesComplete(uintptr_t clientReference) override;
  void ITimersExpiry(const void* key) override;

  void Count(SCounter& counter);
  // The message empty but for the query's message id.
  void SetMessageId(const SQuery& query);

  SServices services_;
  Connections::CConfigurationConnection& connections_;
  Timers::CTimers& timers_;
  Platform::IClock& clock_;
  Fcr::CFcrMessageConnection& statusConnection_;

  // Guarded by the framework lock.
  bool started_ = false;
  std::string linkName_;
  int32_t loadBalance_ = 1;
  CRdcNgMessage message_;
  std::vector<SConnection> connectionList_;
  std::set<IRdcObserver*> observers_;
  std::map<uint32_t, std::unique_ptr<SQuery>> queries_;
  size_t nextConnection_ = 0;
};

}  // namespace Zorv::Ng::Rdc
