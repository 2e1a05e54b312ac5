// The internet test: tells whether the internet can be reached by resolving
// a well-known public host name through the DNS worker (DnsQuery.h), with
// options that force a query on the wire. The engine runs it while its
// connection state machine checks the internet, before it connects.
//
//   CInternetTest::STest* test_ = nullptr;
//   if (!CInternetTest::GetInstance().Start(this, context, test_)) ...  // no report follows
//   ...  void IInternetTestOk(CInternetTest::STest*, uint32_t context) override { test_ = nullptr; }
//
// The host name is the setting "InternetTestHost" (key "Dns"), a public
// name by default. Each test asks as its own requester, so cancelling one
// test leaves the others to report.
//
// Threading: Start and Cancel take the framework lock themselves; reports
// arrive on the DNS worker's thread with the lock the worker was started
// with (the framework lock) held. After a report the test is gone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/dns/DnsQuery.h"

namespace Zorv::Ng {

class IInternetTest;

class CInternetTest {
 public:
  // One test in progress; the requester's handle.
  class STest final : public DnsOld::IDnsQuery {
   public:
    STest(IInternetTest* requester, uint32_t context) : requester_(requester), context_(context) {}
    void IDnsQueryFailed(uint32_t, const std::string& errorText, const uint32_t& errorCode) override;
    void IDnsQuerySuccess(uint32_t, const std::vector<std::string>& addresses, const std::vector<std::string>& names,
                          const std::vector<std::string>& texts) override;

   private:
    IInternetTest* const requester_;
    const uint32_t context_;
  };

  static constexpr uint32_t kWireOptions =
      DnsOld::CDnsQuery::kOptionNoLocalName | DnsOld::CDnsQuery::kOptionNoHostsFile | DnsOld::CDnsQuery::kOptionWireOnly;

  static CInternetTest& GetInstance();

  // False when the DNS worker refuses the query (it is not started); then
  // no report follows and `handle` is unchanged.
  bool Start(IInternetTest* requester, uint32_t context, STest*& handle);
  // No report follows; `handle` becomes null.
  void Cancel(STest*& handle);

  // The host name the next test resolves.
  static std::string TestHost();
};

class IInternetTest {
 public:
  virtual void IInternetTestOk(CInternetTest::STest* test, uint32_t context) = 0;
  virtual void IInternetTestNotOk(CInternetTest::STest* test, uint32_t context) = 0;

 protected:
  ~IInternetTest() = default;
};

inline constexpr const char* kInternetTestHostValue = "InternetTestHost";
inline constexpr const char* kDefaultInternetTestHost = "www.example.com";

}  // namespace Zorv::Ng
