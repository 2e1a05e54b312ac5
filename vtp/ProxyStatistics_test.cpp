// The statistics collectors: the records they keep, the 32-record window,
// and what they hand into a request.
#include "vtp/ProxyStatistics.h"

#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "vtp/PASClientMessage.h"
#include "vtp/VtpEmergencyProxyAddressRetriever.h"

namespace Vtp {
namespace {

using Zorv::Platform::CClockOverride;
using Zorv::Platform::CFakeClock;
using Record = CPASClientMessage::CProxyStatisticsRecord;
using RetrieverRecord = CPASClientMessage::CAddressRetrieverStatisticsRecord;

// Both collectors are process-wide singletons, so what one test reports would still be there for
// the next. SetUp empties them before each test, and the two references give the tests short names
// for the same objects.
class ProxyStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CProxyStatistics::GetInstance().Clear();
    CAddressRetrieverStatistics::GetInstance().Clear();
  }
  CFakeClock clock;
  // The override is built from the fake clock, so the clock has to be declared first: members are
  // built in order and destroyed in reverse, and the override is gone before the clock is.
  CClockOverride install{clock};
  CProxyStatistics& proxies = CProxyStatistics::GetInstance();
  CAddressRetrieverStatistics& retrievers = CAddressRetrieverStatistics::GetInstance();
};

// 40 events: the 32 newest travel, truncated, with the count of all 40 and
// the time of the first; the collector is empty afterwards.
TEST_F(ProxyStatisticsTest, WindowOfTheNewest) {
  // Read before the loop, since the clock moves on after each report: the timestamp sent has to be
  // this one and not that of the oldest record kept.
  const int64_t first = clock.UnixTime();
  for (int i = 0; i < 40; ++i) {
    proxies.ReportConnectionFailed("10.0.0." + std::to_string(i), "svc", "refused", 111);
    clock.Advance(1000);
  }
  CPASClientMessage request;
  proxies.AddAllStatsToMessageAndClearStats(request);
  const auto& ie = request.m_cProxyStatistics;
  ASSERT_TRUE(ie.IsPresent());
  EXPECT_TRUE(ie.Truncated.Get());
  EXPECT_EQ(ie.UntruncatedSize.Get(), 40u);
  ASSERT_EQ(ie.Records.GetCount(), 32u);
  EXPECT_EQ(ie.Records.GetElement(0).Address.Get(), "10.0.0.8");
  EXPECT_EQ(ie.Records.GetElement(31).Address.Get(), "10.0.0.39");
  // A field of the message's own date and time type does the conversion, so the test needs no
  // calendar arithmetic.
  CPASClientMessage::CDateTimeField expected{request.m_cApplicationInfo};
  expected.SetFromTime(first);
  EXPECT_EQ(ie.Timestamp.GetDate().GetDay(), expected.GetDate().GetDay());
  EXPECT_EQ(ie.Timestamp.GetTime().GetSecond(), expected.GetTime().GetSecond());
  EXPECT_TRUE(proxies.Records().Records().empty());
  EXPECT_EQ(proxies.Records().Count(), 0);

  CPASClientMessage second;
  // With nothing reported since, the element must stay out of the request altogether rather than
  // go out without records.
  proxies.AddAllStatsToMessageAndClearStats(second);
  EXPECT_FALSE(second.m_cProxyStatistics.IsPresent());
}

TEST_F(ProxyStatisticsTest, WhatEachReportRecords) {
  proxies.ReportConnectionFailed("10.0.0.1", "a", "refused", 111);
  proxies.ReportPassedProbe("10.0.0.2", "b", 50, 42, 20000, 5000, 60, 2100, 41.0, 3.5);
  proxies.ReportDisconnectedWhileProbing("10.0.0.3", "c", 50, 42, 104);
  proxies.ReportConnectedEmergency("10.0.0.4", "d");
  CPASClientMessage request;
  proxies.AddAllStatsToMessageAndClearStats(request);
  const auto& records = request.m_cProxyStatistics.Records;
  ASSERT_EQ(records.GetCount(), 4u);
  const Record& failed = records.GetElement(0);
  EXPECT_EQ(failed.ConnectStatus.Get(), Record::ConnectError);
  EXPECT_EQ(failed.SocketError.Get(), 111);
  EXPECT_EQ(failed.AdditionalInfo.Get(), "refused");
  // A connection that failed was not probed: its whole-number measurements carry -1, which cannot
  // be taken for a measured 0, while the average delay stays at 0.0.
  for (int32_t value : {failed.MaxRoundtrip.Get(), failed.MaxDelay.Get(), failed.NrOfPackets.Get(),
                        failed.PayloadSize.Get(), failed.MeasuredRoundtrip.Get(), failed.MeasuredDelay.Get()}) {
    EXPECT_EQ(value, -1);
  }
  EXPECT_EQ(failed.AverageDelay.Get(), 0.0);
  const Record& passed = records.GetElement(1);
  EXPECT_EQ(passed.ConnectStatus.Get(), Record::ProbedAndConnected);
  // The 2100 is the eighth argument of the report, the sum of the round trips; the largest single
  // one, 60, comes just before it.
  EXPECT_EQ(passed.MeasuredDelay.Get(), 2100);
  EXPECT_EQ(passed.AverageDelay.Get(), 41.0);
  EXPECT_EQ(records.GetElement(2).AdditionalInfo.Get(), "Disconnected while probing");
  EXPECT_EQ(records.GetElement(3).AdditionalInfo.Get(), "Emergency proxy connected");
  EXPECT_EQ(records.GetElement(3).ConnectStatus.Get(), Record::EmergencyConnect);
}

TEST_F(ProxyStatisticsTest, RetrieverKindsAsSent) {
  // Pairs a retriever kind with the type it must be sent as. The 7 matches none of the named kinds
  // and has to arrive as Unknown, which is kept apart from the Unspecified of kEmergencyNone.
  const std::pair<int32_t, RetrieverRecord::EType> rows[] = {
      {AddressRetriever::kEmergencyNone, RetrieverRecord::Unspecified},
      {AddressRetriever::kEmergencyFixed, RetrieverRecord::Fixed},
      {AddressRetriever::kEmergencyDns, RetrieverRecord::Dns},
      {AddressRetriever::kEmergencyGoogleDocs, RetrieverRecord::Google},
      {AddressRetriever::kEmergencyDropbox, RetrieverRecord::Dropbox},
      {7, RetrieverRecord::Unknown},
  };
  for (const auto& [kind, type] : rows) retrievers.ReportFailed(kind, "host", "the dns request failed");
  // Reported after the six failures, so it is record 6 below.
  retrievers.ReportSuccess(AddressRetriever::kEmergencyDns, "vtp.example");
  CPASClientMessage request;
  retrievers.AddAllStatsToMessageAndClearStats(request);
  const auto& records = request.m_cAddressRetrieverStatistics.Records;
  ASSERT_EQ(records.GetCount(), 7u);
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(records.GetElement(uint32_t(i)).Type.Get(), rows[i].second);
  EXPECT_EQ(records.GetElement(0).Status.Get(), RetrieverRecord::Failed);
  EXPECT_EQ(records.GetElement(0).Description.Get(), "the dns request failed");
  EXPECT_EQ(records.GetElement(6).Status.Get(), RetrieverRecord::Success);
  EXPECT_FALSE(request.m_cProxyStatistics.IsPresent());
}

}  // namespace
}  // namespace Vtp
