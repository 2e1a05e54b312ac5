// The proxy selector against stored lists, options and a UTC clock that
// moves only when told.
#include "vtp/ProxySelect.h"

#include <gtest/gtest.h>

#include "vtp/ConnectionControlFakes.h"

namespace Vtp::Test {
namespace {

class CSettableUtc final : public IOs_UtcTime {
 public:
  uint32_t IOs_UtcTime_GetCurrentUtcTimeInSecsSince1970() override { return now; }
  void IOs_UtcTime_TimeQueryOff() override {}
  void IOs_UtcTime_TimeQueryOn() override {}
  uint32_t now = 1'700'000'000;
};

struct CSelect {
  explicit CSelect(int count, std::map<std::string, std::string> options = {}) {
    std::vector<SProxyAddress> list;
    for (int i = 0; i < count; ++i) list.push_back({"10.0.0." + std::to_string(i), "s" + std::to_string(i)});
    configuration.IOs_Configuration_SetProxyList(list);
    for (const auto& [name, value] : options) configuration.IOs_Configuration_SetOption(name, value);
    selector.Init(&configuration, &utc);
  }
  // The index handed out, -1 for none, -2 for a demanded wait.
  int Next() {
    std::string address, service;
    bool wait = false;
    if (!selector.GetProxy(address, service, wait)) return wait ? -2 : -1;
    return std::stoi(address.substr(address.rfind('.') + 1));
  }
  std::pair<uint32_t, int32_t> Stored() {
    uint32_t time = 0;
    int32_t position = -1;
    configuration.IOs_Configuration_GetTimedStartPosition(time, position);
    return {time, position};
  }
  CFakeConfiguration configuration;
  CSettableUtc utc;
  CProxySelect selector;
};

constexpr uint32_t kSlowDown = 14400;

TEST(ProxySelect, FreeAreaAndSlowDown) {
  {
    SCOPED_TRACE("list of 5, fresh: two free, the third must wait");
    CSelect s(5);
    EXPECT_EQ(s.Stored(), std::make_pair(s.utc.now, 0));  // Init stores (now, 0)
    EXPECT_EQ(s.Next(), 0);
    EXPECT_EQ(s.Next(), 1);
    EXPECT_EQ(s.Next(), -2);
    EXPECT_EQ(s.selector.Selector(), 0);
  }
  {
    SCOPED_TRACE("after the slow-down the area grows by one group");
    CSelect s(5);
    s.utc.now += kSlowDown;
    EXPECT_EQ(s.Next(), 0);
    EXPECT_EQ(s.Next(), 1);
    EXPECT_EQ(s.Next(), 2);
    EXPECT_EQ(s.Stored(), std::make_pair(s.utc.now, 2));
    EXPECT_EQ(s.Next(), 3);
    EXPECT_EQ(s.Next(), -2);  // index 4 needs the next wait
  }
  {
    SCOPED_TRACE("list of 3: the grown area ends at the list, then the idle reset");
    CSelect s(3);
    s.utc.now += kSlowDown;
    s.Next();
    s.Next();
    EXPECT_EQ(s.Next(), -1);  // index 2 copied, but the end of the list
    EXPECT_EQ(s.selector.TimedStartPos(), 2);
    EXPECT_EQ(s.Next(), -1);  // at the end
    s.utc.now += 121;
    EXPECT_EQ(s.Next(), 0);
  }
  {
    SCOPED_TRACE("a stored timed start is taken as it is");
    CSelect s(5);
    s.configuration.IOs_Configuration_SetTimedStartPosition(s.utc.now - 10, 2);
    s.selector.Init(&s.configuration, &s.utc);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.Next(), i);
    EXPECT_EQ(s.Next(), -2);
  }
}

TEST(ProxySelect, UsableProxyMovesTheTimedStartToItsGroup) {
  // With g = 2 both ends of a group count: 0..2 give 0, 3..4 give 2, 5 gives 4.
  const std::pair<int, int32_t> rows[] = {{0, 0}, {1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 4}};
  for (const auto& [used, group] : rows) {
    SCOPED_TRACE(used);
    CSelect s(6, {{"Proxy_SlowDownTimeSeconds", "0"}});
    for (int i = 0; i <= used; ++i) ASSERT_EQ(s.Next(), i);
    s.utc.now += 7;
    s.selector.ProxyAppearsUsable();
    EXPECT_EQ(s.Stored(), std::make_pair(s.utc.now, group));
    EXPECT_EQ(s.selector.Selector(), 0);
    EXPECT_EQ(s.selector.LastUsablePosition(), used);
  }
}

TEST(ProxySelect, FailedProxiesGoIntoTheRequestBeyondTheFirstGroup) {
  const std::pair<int, int> rows[] = {{1, 0}, {2, 2}, {3, 2}};
  for (const auto& [used, failed] : rows) {
    SCOPED_TRACE(used);
    CSelect s(5, {{"Proxy_SlowDownTimeSeconds", "0"}});
    for (int i = 0; i <= used; ++i) s.Next();
    s.selector.ProxyAppearsUsable();
    CPASClientMessage request;
    s.selector.AddFailedProxiesToMessageIfNeeded(request);
    ASSERT_EQ(int(request.m_aProxyFailedInfo.GetCount()), failed);
    if (failed) {
      EXPECT_EQ(request.m_aProxyFailedInfo.GetElement(1).Address.Get(), "10.0.0.1");
    }
  }
  // A list replaced by a shorter one is not read past its end.
  CSelect s(5, {{"Proxy_SlowDownTimeSeconds", "0"}, {"Proxy_GroupSize", "3"}});
  for (int i = 0; i <= 4; ++i) s.Next();
  s.selector.ProxyAppearsUsable();
  s.configuration.IOs_Configuration_SetProxyList({{"10.0.0.9", "only"}});
  s.selector.ProxyListUpdated();
  CPASClientMessage request;
  s.selector.AddFailedProxiesToMessageIfNeeded(request);
  ASSERT_EQ(request.m_aProxyFailedInfo.GetCount(), 1u);
  EXPECT_EQ(request.m_aProxyFailedInfo.GetElement(0).Address.Get(), "10.0.0.9");
}

TEST(ProxySelect, OptionsAsStored) {
  struct {
    const char* group;
    const char* reset;
    int32_t groupSize;
    int32_t resetSeconds;
  } rows[] = {
      {"3abc", "5", 3, 10},        // a digit and letters; a reset below 10 is raised
      {"  +4", "none", 4, 10},     // white space and sign; no digits give 0, raised to 10
      {"0", "300", 2, 300},        // a group of 0 could not advance: the default
      {"-1", "120", 2, 120},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.group);
    CSelect s(5, {{"Proxy_GroupSize", row.group}, {"Proxy_ResetSearchPositionTimeoutSeconds", row.reset}});
    EXPECT_EQ(s.selector.GroupSize(), row.groupSize);
    EXPECT_EQ(s.selector.ResetSearchSeconds(), row.resetSeconds);
  }
  // A group of 0 still walks the list and the usable proxy's group is found.
  CSelect s(5, {{"Proxy_GroupSize", "0"}, {"Proxy_SlowDownTimeSeconds", "0"}});
  for (int i = 0; i <= 3; ++i) s.Next();
  s.selector.ProxyAppearsUsable();
  EXPECT_EQ(s.Stored().second, 2);
}

// The largest group size a service can send, with the free area already
// moved on, is summed with the position without overflowing: the rest of
// the list is one free group.
TEST(ProxySelect, HugeGroupSizeDoesNotOverflow) {
  CSelect s(4, {{"Proxy_GroupSize", "2147483647"}});
  s.configuration.IOs_Configuration_SetTimedStartPosition(s.utc.now, 2);
  s.selector.Init(&s.configuration, &s.utc);
  ASSERT_EQ(s.selector.GroupSize(), 2147483647);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.Next(), i);
  EXPECT_EQ(s.Next(), -1);
  s.selector.ProxySearchReset();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.Next(), i);
  s.selector.ProxyAppearsUsable();
  EXPECT_EQ(s.Stored().second, 0);
}

TEST(ProxySelect, ListChanges) {
  CSelect s(4, {{"Proxy_SlowDownTimeSeconds", "0"}});
  s.Next();
  s.Next();
  s.Next();
  EXPECT_EQ(s.selector.TimedStartPos(), 2);
  // The same list again changes nothing.
  s.configuration.IOs_Configuration_SetProxyList(s.selector.ProxyList());
  s.selector.ProxyListUpdated();
  EXPECT_EQ(s.selector.Selector(), 3);
  EXPECT_EQ(s.selector.TimedStartPos(), 2);
  // A different list restarts the search and the free area.
  s.configuration.IOs_Configuration_SetProxyList({{"10.0.0.7", "a"}, {"10.0.0.8", "b"}});
  s.selector.ProxyListUpdated();
  EXPECT_EQ(s.selector.Selector(), 0);
  EXPECT_EQ(s.Stored(), std::make_pair(s.utc.now, 0));
  EXPECT_EQ(s.Next(), 7);
  // An empty stored list never replaces the adopted one.
  s.configuration.IOs_Configuration_SetProxyList({});
  s.selector.ProxyListUpdated();
  EXPECT_EQ(s.selector.ProxyList().size(), 2u);
  // Nothing stored at all: nothing to offer, and no wait.
  CSelect empty(0);
  EXPECT_EQ(empty.Next(), -1);
}

}  // namespace
}  // namespace Vtp::Test
