// Display pictures between users end to end: two headless clients (two
// processes) log on to the connection-server stand-in as each other's
// contacts. A picture one of them sets is announced through the service,
// the other fetches it over a peer-to-peer session of the picture type and
// stores exactly the bytes sent; then the other way round.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/File.h"
#include "platform/TestSupport.h"
#include "tools/testclient/ClientProcessTestSupport.h"
#include "tools/testclient/PeerServiceTestSupport.h"

namespace Zorv::Tools {
namespace {

using Test::CClientProcess;
using Test::LogOn;
using Test::SPeerService;

struct SArrived {
  size_t size = 0;
  uint32_t sum = 0;
  std::string path;
};

// The "picture arrived USER <bytes> <sum> <path>" line after `from`.
SArrived AwaitPicture(CClientProcess& client, const std::string& user, size_t from) {
  const int index = client.WaitFor("picture arrived " + user + " ", from);
  EXPECT_GE(index, 0) << client.Transcript();
  SArrived arrived;
  if (index < 0) return arrived;
  std::istringstream words(client.Line(index).substr(std::string("picture arrived ").size() + user.size() + 1));
  words >> arrived.size >> arrived.sum;
  std::getline(words >> std::ws, arrived.path);
  return arrived;
}

TEST(TestClientPicture, APictureSetOnOneClientArrivesAtTheOtherAsTheSameFile) {
  SPeerService service(ENatKind::Open);
  ASSERT_TRUE(service.started);
  auto accounts = service.server.Service().Accounts();
  ASSERT_EQ(accounts.size(), 2u);
  accounts[0].contacts.push_back({"bert", 1, 0, "bert", ""});
  accounts[1].contacts.push_back({"anna", 1, 0, "anna", ""});
  service.server.Service().SetAccounts(accounts);
  CClientProcess anna, bert;
  ASSERT_NO_FATAL_FAILURE(LogOn(service, anna, "anna"));
  ASSERT_NO_FATAL_FAILURE(LogOn(service, bert, "bert"));

  Platform::CTestTempFolder folder;
  const struct {
    CClientProcess& from;
    CClientProcess& to;
    const char* sender;
    size_t size;  // the largest picture taken, and a small one
  } cases[] = {{anna, bert, "anna", 51199}, {bert, anna, "bert", 2345}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sender);
    std::string bytes(c.size, '\0');
    uint32_t sum = 0;
    for (size_t i = 0; i < c.size; ++i) {
      bytes[i] = static_cast<char>((i * 31 + c.size) & 0xFF);
      sum += static_cast<unsigned char>(bytes[i]);
    }
    const std::string source = Platform::JoinPath(folder.Path(), std::string(c.sender) + "-source.png");
    ASSERT_TRUE(Platform::WriteFileAtomically(source, bytes));
    const size_t fromStart = c.from.Count(), toStart = c.to.Count();
    c.from.Send("picture holiday " + source);
    ASSERT_TRUE(c.from.Reply("picture", fromStart)) << c.from.Transcript();
    EXPECT_GE(c.from.WaitFor("picture set holiday " + std::to_string(c.size) + " " + std::to_string(sum), fromStart),
              0);
    const SArrived arrived = AwaitPicture(c.to, c.sender, toStart);
    EXPECT_EQ(arrived.size, c.size) << c.to.Transcript() << "\n---- sender:\n" << c.from.Transcript();
    EXPECT_EQ(arrived.sum, sum);
    std::string stored;
    ASSERT_TRUE(Platform::ReadWholeFile(arrived.path, stored)) << arrived.path;
    EXPECT_TRUE(stored == bytes);
    EXPECT_EQ(Platform::FileNameOf(arrived.path), std::string(c.sender) + ".png");
  }
}

}  // namespace
}  // namespace Zorv::Tools
