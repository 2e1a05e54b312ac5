/*
 * Judges whether the internet is reachable by looking up one configurable host: a successful query
 * counts as ok whatever addresses it brings, a failed one as not ok. Start hands the query an
 * STest, which reports to its requester and then deletes itself, while Cancel removes it without a
 * report.
 */
#include "net/dns/InternetTest.h"

#include "framework/config/ConfigurationStore.h"
#include "framework/lock/FrameworkLock.h"
#include "framework/trace/Trace.h"
#include "net/dns/DnsWrapper.h"

namespace Zorv::Ng {

CInternetTest& CInternetTest::GetInstance() {
  static CInternetTest instance;
  return instance;
}

std::string CInternetTest::TestHost() {
  Configuration::CConfigurationValue value;
  if (Configuration::CConfigurationStore::GetInstance().GetValue(::Dns::kDnsSettingsKey, kInternetTestHostValue,
                                                                 value) &&
      value.GetType() == Configuration::CConfigurationValue::kTypeString && !value.GetString().empty()) {
    return value.GetString();
  }
  return kDefaultInternetTestHost;
}

bool CInternetTest::Start(IInternetTest* requester, uint32_t context, STest*& handle) {
  ZORV_TRACE_SCOPE();
  CFrameworkLock lock;
  auto* test = new STest(requester, context);
  if (!DnsOld::CDnsQuery::GetInstance().Query(TestHost(), DnsOld::CDnsQuery::kTypeAddress, kWireOptions, test, 0)) {
    // No query took the test over, so it is deleted here; the handle keeps its old value and false
    // is the caller's only sign.
    delete test;
    return false;
  }
  handle = test;
  return true;
}

void CInternetTest::Cancel(STest*& handle) {
  ZORV_TRACE_SCOPE();
  CFrameworkLock lock;
  // A report deletes the test, so the requester has to null its handle then; this check cannot
  // recognise a stale one.
  if (!handle) return;
  // The query goes first, because it still refers to the test as its requester.
  DnsOld::CDnsQuery::GetInstance().Cancel(handle);
  delete handle;
  handle = nullptr;
}

void CInternetTest::STest::IDnsQueryFailed(uint32_t, const std::string& errorText, const uint32_t&) {
  ZORV_TRACE("CInternetTest::IDnsQueryFailed - %s", errorText.c_str());
  requester_->IInternetTestNotOk(this, context_);
  delete this;
}

void CInternetTest::STest::IDnsQuerySuccess(uint32_t, const std::vector<std::string>&,
                                            const std::vector<std::string>&, const std::vector<std::string>&) {
  ZORV_TRACE("CInternetTest::IDnsQuerySuccess");
  requester_->IInternetTestOk(this, context_);
  delete this;
}

}  // namespace Zorv::Ng
