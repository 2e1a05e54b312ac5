/*
 * Turns the outcome of each proxy connection or address lookup attempt into a time-stamped record
 * and later copies the batch into an outgoing request message. The report methods trace their
 * arguments, then obtain a fresh record from a bounded store and fill in the fields they know.
 * Both collectors use the same store template, so trimming, counting and time stamping happen in
 * one place. The collectors are process-wide single instances and hold separate batches. Handing a
 * batch over empties its store, so a record goes into one message at most.
 */
#include "vtp/ProxyStatistics.h"

#include "platform/Clock.h"
#include "vtp/PASClientMessage.h"
#include "vtp/VtpEmergencyProxyAddressRetriever.h"
#include "vtp/VtpTrace.h"

namespace Vtp {
namespace {

using Record = CPASClientMessage::CProxyStatisticsRecord;
using RetrieverRecord = CPASClientMessage::CAddressRetrieverStatisticsRecord;

CVtpTrace& Trace() { return CVtpTrace::GetInstance(); }

void TraceProxy(const std::string& address, const std::string& serviceName) {
  Trace().Trace("* Proxy        = %s", address.c_str());
  Trace().Trace("* ServiceName  = %s", serviceName.c_str());
}

// Translates the stored retriever kind into the message's own enumeration. The kind is kept as a
// plain int32_t, so a value outside the listed cases can arrive; it becomes Unknown and its record
// is still sent. Unspecified is different: it stands for the explicit kEmergencyNone.
RetrieverRecord::EType TypeOfKind(int32_t kind) {
  switch (kind) {
    case AddressRetriever::kEmergencyNone: return RetrieverRecord::Unspecified;
    case AddressRetriever::kEmergencyFixed: return RetrieverRecord::Fixed;
    case AddressRetriever::kEmergencyDns: return RetrieverRecord::Dns;
    case AddressRetriever::kEmergencyGoogleDocs: return RetrieverRecord::Google;
    case AddressRetriever::kEmergencyDropbox: return RetrieverRecord::Dropbox;
    default: return RetrieverRecord::Unknown;
  }
}

}  // namespace

// Appends a stamped record and drops the oldest once the limit is passed. Example: after 33 calls
// since the last clear, 32 records remain, the count is 33, the truncated flag is set, and the
// first time is still that of the dropped record. The caller gets a reference into the deque and
// must fill it before the record is trimmed or cleared.
template <class R>
R& CStatsRecords<R>::CreateAndAddNewStatsRecord() {
  // Counted before trimming and not lowered by it, so the count includes the dropped records.
  ++count_;
  records_.emplace_back();
  records_.back().Timestamp = Zorv::Platform::Clock().UnixTime();
  if (records_.size() > kMaxRecords) {
    // Removing the front of a deque invalidates references to that element only, so the new record
    // at the back stays valid. At this point there are 33 elements, so front and back are never
    // the same one.
    records_.pop_front();
    truncated_ = true;
  } else if (records_.size() == 1) {
    // Trimming leaves 32 records, so a size of 1 occurs only for the first record after
    // construction or a clear. The batch's start time is therefore set once and survives the loss
    // of that record.
    firstTime_ = records_.front().Timestamp;
  }
  return records_.back();
}

// Resets the flag, count and start time along with the records, because the four describe one
// batch; a leftover flag or count would be reported with the next one.
template <class R>
void CStatsRecords<R>::Clear() {
  records_.clear();
  truncated_ = false;
  count_ = 0;
  firstTime_ = 0;
}

// The template's member bodies are in this source file, so other files can link only against the
// instantiations made here. A store for another record type needs its own line.
template class CStatsRecords<ProxyStatsRecord>;
template class CStatsRecords<RetrieverStatsRecord>;

// ---------------------------------------------------------------------------

CProxyStatistics& CProxyStatistics::GetInstance() {
  // Constructed on the first call. The language makes that construction thread-safe, but not the
  // later use of the records.
  static CProxyStatistics instance;
  return instance;
}

// Common start of every proxy report. Fields the caller does not set keep the defaults of the
// struct: -1 for the packet, limit and measurement numbers, 0 for the socket error and the
// averages. A failed connection, for example, is sent with NrOfPackets -1, which keeps it apart
// from a probe that counted 0 packets.
ProxyStatsRecord& CProxyStatistics::NewRecord(const std::string& address, const std::string& serviceName,
                                              int32_t status) {
  ProxyStatsRecord& record = records_.CreateAndAddNewStatsRecord();
  record.Address = address;
  record.ServiceName = serviceName;
  record.ConnectStatus = status;
  return record;
}

// Shared body of the passed and failed probe reports; the operation name and the status are all
// that differ. The six packet, limit and measurement arguments are neighbours of the same type, so
// two swapped ones would compile without complaint. The average and the deviation go into the
// record but not into the trace.
void CProxyStatistics::ReportProbe(const char* operation, int32_t status, const std::string& address,
                                   const std::string& serviceName, int32_t packets, int32_t payloadSize,
                                   int32_t maxRoundtrip, int32_t maxDelay, int32_t measuredRoundtrip,
                                   int32_t measuredDelay, double averageDelay, double standardDeviation) {
  CVtpTraceOperation trace(operation);
  TraceProxy(address, serviceName);
  Trace().Trace("* Packets      = %d", packets);
  Trace().Trace("* PayloadSize  = %d", payloadSize);
  Trace().Trace("* MaxRoundtrip = %d", maxRoundtrip);
  Trace().Trace("* MaxDelay     = %d", maxDelay);
  Trace().Trace("* Roundtrip    = %d", measuredRoundtrip);
  Trace().Trace("* Delay        = %d", measuredDelay);
  ProxyStatsRecord& record = NewRecord(address, serviceName, status);
  record.NrOfPackets = packets;
  record.PayloadSize = payloadSize;
  record.MaxRoundtrip = maxRoundtrip;
  record.MaxDelay = maxDelay;
  record.MeasuredRoundtrip = measuredRoundtrip;
  record.MeasuredDelay = measuredDelay;
  record.AverageDelay = averageDelay;
  record.StandardDeviation = standardDeviation;
}

void CProxyStatistics::ReportPassedProbe(const std::string& address, const std::string& serviceName, int32_t packets,
                                         int32_t payloadSize, int32_t maxRoundtrip, int32_t maxDelay,
                                         int32_t measuredRoundtrip, int32_t measuredDelay, double averageDelay,
                                         double standardDeviation) {
  ReportProbe("Vtp::CProxyStatistics::ReportPassedProbe", Record::ProbedAndConnected, address, serviceName, packets,
              payloadSize, maxRoundtrip, maxDelay, measuredRoundtrip, measuredDelay, averageDelay,
              standardDeviation);
}

void CProxyStatistics::ReportFailedProbe(const std::string& address, const std::string& serviceName, int32_t packets,
                                         int32_t payloadSize, int32_t maxRoundtrip, int32_t maxDelay,
                                         int32_t measuredRoundtrip, int32_t measuredDelay, double averageDelay,
                                         double standardDeviation) {
  ReportProbe("Vtp::CProxyStatistics::ReportFailedProbe", Record::ProbeFailed, address, serviceName, packets,
              payloadSize, maxRoundtrip, maxDelay, measuredRoundtrip, measuredDelay, averageDelay,
              standardDeviation);
}

// The probe did not finish, so there are no limits or measurements to pass on: those fields stay
// at -1 and the averages at 0. The socket error carries the cause.
void CProxyStatistics::ReportDisconnectedWhileProbing(const std::string& address, const std::string& serviceName,
                                                      int32_t packets, int32_t payloadSize, int32_t socketError) {
  CVtpTraceOperation trace("Vtp::CProxyStatistics::ReportDisconnectedWhileProbing");
  TraceProxy(address, serviceName);
  Trace().Trace("* SocketError  = %d", socketError);
  ProxyStatsRecord& record = NewRecord(address, serviceName, Record::DisconnectedWhileProbing);
  record.NrOfPackets = packets;
  record.PayloadSize = payloadSize;
  record.SocketError = socketError;
  record.AdditionalInfo = "Disconnected while probing";
}

void CProxyStatistics::ReportDisconnectedInPasSession(const std::string& address, const std::string& serviceName,
                                                      const std::string& info, int32_t socketError) {
  CVtpTraceOperation trace("Vtp::CProxyStatistics::ReportDisconnectedInPasSession");
  TraceProxy(address, serviceName);
  Trace().Trace("* Info         = %s", info.c_str());
  Trace().Trace("* SocketError  = %d", socketError);
  ProxyStatsRecord& record = NewRecord(address, serviceName, Record::DisconnectedInPasSession);
  record.AdditionalInfo = info;
  record.SocketError = socketError;
}

void CProxyStatistics::ReportDisconnectedByClient(const std::string& address, const std::string& serviceName,
                                                  const std::string& info) {
  CVtpTraceOperation trace("Vtp::CProxyStatistics::ReportDisconnectedByClient");
  TraceProxy(address, serviceName);
  Trace().Trace("* Info         = %s", info.c_str());
  NewRecord(address, serviceName, Record::DisconnectedByClient).AdditionalInfo = info;
}

void CProxyStatistics::ReportConnectionFailed(const std::string& address, const std::string& serviceName,
                                              const std::string& info, int32_t socketError) {
  CVtpTraceOperation trace("Vtp::CProxyStatistics::ReportConnectionFailed");
  TraceProxy(address, serviceName);
  Trace().Trace("* Info         = %s", info.c_str());
  Trace().Trace("* SocketError  = %d", socketError);
  ProxyStatsRecord& record = NewRecord(address, serviceName, Record::ConnectError);
  record.AdditionalInfo = info;
  record.SocketError = socketError;
}

void CProxyStatistics::ReportConnectedEmergency(const std::string& address, const std::string& serviceName) {
  CVtpTraceOperation trace("Vtp::CProxyStatistics::ReportConnectedEmergency");
  TraceProxy(address, serviceName);
  NewRecord(address, serviceName, Record::EmergencyConnect).AdditionalInfo = "Emergency proxy connected";
}

void CProxyStatistics::ReportConnectedEnforced(const std::string& address, const std::string& serviceName) {
  CVtpTraceOperation trace("Vtp::CProxyStatistics::ReportConnectedEnforced");
  TraceProxy(address, serviceName);
  // The status is the plain Connected, so the text is what marks the proxy as an enforced one. The
  // emergency case above has a status of its own.
  NewRecord(address, serviceName, Record::Connected).AdditionalInfo = "Enforced proxy connected";
}

void CProxyStatistics::ReportPasResponseTimeout(const std::string& address, const std::string& serviceName) {
  CVtpTraceOperation trace("Vtp::CProxyStatistics::ReportPasResponseTimeout");
  TraceProxy(address, serviceName);
  // The status says everything here; the text stays empty and the socket error 0.
  NewRecord(address, serviceName, Record::PasResponseTimeout);
}

// With no records the message is left untouched. Otherwise the header values are written first,
// then the records, and the store is emptied last.
void CProxyStatistics::AddAllStatsToMessageAndClearStats(CPASClientMessage& message) {
  CVtpTraceOperation trace("Vtp::CProxyStatistics::AddAllStatsToMessageAndClearStats");
  if (records_.Records().empty()) return;
  // This type is nested in the message class and only shares its name with the collector.
  CPASClientMessage::CProxyStatistics& ie = message.m_cProxyStatistics;
  ie.SetPresent(true);
  ie.Truncated.Set(records_.Truncated());
  // May exceed the number of elements sent: after 40 reports it is 40, with 32 elements and
  // Truncated set.
  ie.UntruncatedSize.Set(static_cast<uint32_t>(records_.Count()));
  // The time of the first report in the batch, which can be earlier than the time stamp of every
  // element sent.
  ie.Timestamp.SetFromTime(records_.FirstTime());
  // Drops whatever the array held, so that the indexes from 0 up hold this batch alone, oldest
  // record first.
  ie.Records.Reset();
  uint32_t index = 0;
  for (const ProxyStatsRecord& record : records_.Records()) {
    Record& element = ie.Records.GetElement(index++);
    element.Address.Set(record.Address);
    element.ServiceName.Set(record.ServiceName);
    element.AdditionalInfo.Set(record.AdditionalInfo);
    // The record keeps the status as an int32_t because the header only forward-declares the
    // message class and so cannot name its nested enumeration. The value came from that
    // enumeration, so the cast restores it.
    element.ConnectStatus.Set(static_cast<Record::EConnectStatus>(record.ConnectStatus));
    element.SocketError.Set(record.SocketError);
    element.MaxRoundtrip.Set(record.MaxRoundtrip);
    element.MaxDelay.Set(record.MaxDelay);
    element.NrOfPackets.Set(record.NrOfPackets);
    element.PayloadSize.Set(record.PayloadSize);
    element.MeasuredRoundtrip.Set(record.MeasuredRoundtrip);
    element.MeasuredDelay.Set(record.MeasuredDelay);
    element.AverageDelay.Set(record.AverageDelay);
    element.StandardDeviation.Set(record.StandardDeviation);
    element.Timestamp.SetFromTime(record.Timestamp);
  }
  // Must follow the loop, which reads the records being destroyed here. It also restarts the count
  // and the start time for the next batch.
  Clear();
}

// ---------------------------------------------------------------------------

CAddressRetrieverStatistics& CAddressRetrieverStatistics::GetInstance() {
  static CAddressRetrieverStatistics instance;
  return instance;
}

// Description stays empty on success; only a failure has one.
void CAddressRetrieverStatistics::ReportSuccess(int32_t kind, const std::string& address) {
  CVtpTraceOperation trace("Vtp::CAddressRetrieverStatistics::ReportSuccess");
  Trace().Trace("* Address = %s", address.c_str());
  RetrieverStatsRecord& record = records_.CreateAndAddNewStatsRecord();
  record.kind = kind;
  record.status = RetrieverRecord::Success;
  record.Address = address;
}

void CAddressRetrieverStatistics::ReportFailed(int32_t kind, const std::string& address,
                                               const std::string& description) {
  CVtpTraceOperation trace("Vtp::CAddressRetrieverStatistics::ReportFailed");
  Trace().Trace("* Address     = %s", address.c_str());
  Trace().Trace("* Description = %s", description.c_str());
  RetrieverStatsRecord& record = records_.CreateAndAddNewStatsRecord();
  record.kind = kind;
  record.status = RetrieverRecord::Failed;
  record.Address = address;
  record.Description = description;
}

// Follows the same steps as the proxy version but depends on its own store alone, so a message can
// carry either block without the other.
void CAddressRetrieverStatistics::AddAllStatsToMessageAndClearStats(CPASClientMessage& message) {
  CVtpTraceOperation trace("Vtp::CAddressRetrieverStatistics::AddAllStatsToMessageAndClearStats");
  if (records_.Records().empty()) return;
  CPASClientMessage::CAddressRetrieverStatistics& ie = message.m_cAddressRetrieverStatistics;
  ie.SetPresent(true);
  ie.Truncated.Set(records_.Truncated());
  ie.UntruncatedSize.Set(static_cast<uint32_t>(records_.Count()));
  ie.Timestamp.SetFromTime(records_.FirstTime());
  ie.Records.Reset();
  uint32_t index = 0;
  for (const RetrieverStatsRecord& record : records_.Records()) {
    RetrieverRecord& element = ie.Records.GetElement(index++);
    // The kind is stored as reported and translated only now, so the mapping to message values
    // stays in one function.
    element.Type.Set(TypeOfKind(record.kind));
    element.Status.Set(static_cast<RetrieverRecord::EStatus>(record.status));
    element.Address.Set(record.Address);
    element.Description.Set(record.Description);
    element.Timestamp.SetFromTime(record.Timestamp);
  }
  Clear();
}

}  // namespace Vtp
