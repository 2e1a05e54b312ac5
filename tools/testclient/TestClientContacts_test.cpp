// Contacts sent between users end to end: two headless clients (two
// processes) log on to the connection-server stand-in; anna sends two
// contacts of her list to bert over a contact-transfer session, bert
// receives both (without their numbers) and adds one, which the service
// then holds in bert's list.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/TestSupport.h"
#include "tools/testclient/ClientProcessTestSupport.h"
#include "tools/testclient/PeerServiceTestSupport.h"

namespace Zorv::Tools {
namespace {

using Test::CClientProcess;
using Test::LogOn;
using Test::SPeerService;

bool Holds(SPeerService& service, const std::string& owner, const std::string& name) {
  for (const auto& account : service.server.Service().Accounts()) {
    if (account.userName != owner) continue;
    for (const auto& contact : account.contacts) {
      if (contact.userName == name) return true;
    }
  }
  return false;
}

TEST(TestClientContacts, OneClientSendsTwoContactsTheOtherReceivesThemAndAddsOne) {
  SPeerService service(ENatKind::Open, {}, [](std::vector<ConnServer::SServiceAccount>& accounts) {
    ConnServer::SServiceAccount cleo;
    cleo.userName = "cleo";
    cleo.password = "s3cret";
    cleo.displayName = "Cleo Vos";
    accounts.push_back(cleo);
    // anna's list: bert, cleo and a telephone contact.
    accounts[0].contacts = {{"bert", 1, 0, "bert", ""}, {"cleo", 1, 0, "Cleo Vos", ""},
                            {"Shop", 2, 0, "Shop", "31201234567"}};
  });
  ASSERT_TRUE(service.started);
  CClientProcess anna, bert;
  ASSERT_NO_FATAL_FAILURE(LogOn(service, anna, "anna"));
  ASSERT_NO_FATAL_FAILURE(LogOn(service, bert, "bert"));

  size_t annaFrom = anna.Count(), bertFrom = bert.Count();
  // A recipient who is not a user in the own list gets no session.
  anna.Send("sendcontacts nobody cleo");
  ASSERT_GE(anna.WaitFor("error sendcontacts no session started", annaFrom), 0) << anna.Transcript();
  anna.Send("sendcontacts bert;;nobody cleo,Shop");
  ASSERT_GE(anna.WaitFor("ok sendcontacts", annaFrom), 0) << anna.Transcript();
  const int cleo = bert.WaitFor("contacts received anna cleo 1 ", bertFrom);
  ASSERT_GE(cleo, 0) << bert.Transcript() << "\n---- anna:\n" << anna.Transcript();
  // The telephone contact arrives without its number.
  const int shop = bert.WaitFor("contacts received anna Shop 2 ", bertFrom);
  ASSERT_GE(shop, 0) << bert.Transcript();
  EXPECT_EQ(bert.Line(shop), "contacts received anna Shop 2 ");
  EXPECT_LT(cleo, shop) << "in the order chosen";

  bertFrom = bert.Count();
  bert.Send("addreceived cleo");
  ASSERT_GE(bert.WaitFor("ok addreceived", bertFrom), 0) << bert.Transcript();
  EXPECT_TRUE(Platform::Eventually([&] { return Holds(service, "bert", "cleo"); }, std::chrono::seconds(30)));
  EXPECT_FALSE(Holds(service, "bert", "Shop"));
}

}  // namespace
}  // namespace Zorv::Tools
