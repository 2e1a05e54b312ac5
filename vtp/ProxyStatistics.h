// CProxyStatistics and CAddressRetrieverStatistics: what the client saw of
// the proxies it tried and of the emergency address retrievers it ran since
// its last proxy-information request. Each keeps its 32 newest records;
// the next request takes them all (AddAllStatsToMessageAndClearStats), so
// the service learns which proxies fail for which clients without a round
// trip of its own.
//
//   CProxyStatistics::GetInstance().ReportConnectionFailed(address, service, "refused", 111);
//   CAddressRetrieverStatistics::GetInstance().ReportFailed(kEmergencyDns, host, "the dns request failed");
//   CProxyStatistics::GetInstance().AddAllStatsToMessageAndClearStats(request);
//
// Threads: no lock of their own; connection control and the retrievers it
// owns call them under the framework lock. Time stamps come from the
// platform clock (Clock().UnixTime()).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace Zorv::Ng::Connections::Vtp {
class CPASClientMessage;
}

namespace Vtp {

using Zorv::Ng::Connections::Vtp::CPASClientMessage;

struct ProxyStatsRecord {
  std::string Address;
  std::string ServiceName;
  int32_t ConnectStatus = 0;  // CPASClientMessage::CProxyStatisticsRecord::EConnectStatus
  std::string AdditionalInfo;
  int32_t SocketError = 0;
  int32_t MaxRoundtrip = -1;
  int32_t MaxDelay = -1;
  int32_t NrOfPackets = -1;
  int32_t PayloadSize = -1;
  int32_t MeasuredRoundtrip = -1;
  int32_t MeasuredDelay = -1;
  double AverageDelay = 0.0;
  double StandardDeviation = 0.0;
  int64_t Timestamp = 0;  // seconds since 1970
};

struct RetrieverStatsRecord {
  int32_t kind = 0;    // AddressRetriever::EEmergencyProxyMethod
  int32_t status = 0;  // 1 success, 2 failed
  std::string Address;
  std::string Description;
  int64_t Timestamp = 0;
};

// The kept records of one collector: the newest kMaxRecords, how many were
// created since the last clear and when the first of them was.
template <class Record>
class CStatsRecords {
 public:
  static constexpr size_t kMaxRecords = 32;

  Record& CreateAndAddNewStatsRecord();
  void Clear();
  const std::deque<Record>& Records() const { return records_; }
  bool Truncated() const { return truncated_; }
  int32_t Count() const { return count_; }
  int64_t FirstTime() const { return firstTime_; }

 private:
  std::deque<Record> records_;
  bool truncated_ = false;
  int32_t count_ = 0;
  int64_t firstTime_ = 0;
};

class CProxyStatistics {
 public:
  static CProxyStatistics& GetInstance();

  void ReportPassedProbe(const std::string& address, const std::string& serviceName, int32_t packets,
                         int32_t payloadSize, int32_t maxRoundtrip, int32_t maxDelay, int32_t measuredRoundtrip,
                         int32_t measuredDelay, double averageDelay, double standardDeviation);
  void ReportFailedProbe(const std::string& address, const std::string& serviceName, int32_t packets,
                         int32_t payloadSize, int32_t maxRoundtrip, int32_t maxDelay, int32_t measuredRoundtrip,
                         int32_t measuredDelay, double averageDelay, double standardDeviation);
  void ReportDisconnectedWhileProbing(const std::string& address, const std::string& serviceName, int32_t packets,
                                      int32_t payloadSize, int32_t socketError);
  void ReportDisconnectedInPasSession(const std::string& address, const std::string& serviceName,
                                      const std::string& info, int32_t socketError);
  void ReportDisconnectedByClient(const std::string& address, const std::string& serviceName,
                                  const std::string& info);
  void ReportConnectionFailed(const std::string& address, const std::string& serviceName, const std::string& info,
                              int32_t socketError);
  void ReportConnectedEmergency(const std::string& address, const std::string& serviceName);
  void ReportConnectedEnforced(const std::string& address, const std::string& serviceName);
  void ReportPasResponseTimeout(const std::string& address, const std::string& serviceName);

  // Moves every record into the request's proxy statistics; nothing (the IE
  // stays absent) when there are none.
  void AddAllStatsToMessageAndClearStats(CPASClientMessage& message);
  void Clear() { records_.Clear(); }
  const CStatsRecords<ProxyStatsRecord>& Records() const { return records_; }

 private:
  ProxyStatsRecord& NewRecord(const std::string& address, const std::string& serviceName, int32_t status);
  void ReportProbe(const char* operation, int32_t status, const std::string& address, const std::string& serviceName,
                   int32_t packets, int32_t payloadSize, int32_t maxRoundtrip, int32_t maxDelay,
                   int32_t measuredRoundtrip, int32_t measuredDelay, double averageDelay, double standardDeviation);

  CStatsRecords<ProxyStatsRecord> records_;
};

class CAddressRetrieverStatistics {
 public:
  static CAddressRetrieverStatistics& GetInstance();

  // `kind` is an AddressRetriever::EEmergencyProxyMethod; `address` the URL
  // or host name that was tried.
  void ReportSuccess(int32_t kind, const std::string& address);
  void ReportFailed(int32_t kind, const std::string& address, const std::string& description);

  void AddAllStatsToMessageAndClearStats(CPASClientMessage& message);
  void Clear() { records_.Clear(); }
  const CStatsRecords<RetrieverStatsRecord>& Records() const { return records_; }

 private:
  CStatsRecords<RetrieverStatsRecord> records_;
};

}  // namespace Vtp
