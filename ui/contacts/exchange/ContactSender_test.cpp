// Sending contacts: the recipients' text, the record a contact travels in
// (read back as the receiver reads it), which recipients get a session,
// the queue that sends each connected session's contacts and ends it, and
// the session reports' texts. Two clients sending over the service:
// tools/testclient/TestClientContacts_test.cpp.
#include "ui/contacts/exchange/ContactSender.h"

#include <gtest/gtest.h>

#include <map>

#include "signalling/VoipSignalingMessageV2.h"

namespace Zorv::Contacts {
namespace {

using M = CVoipSignalingMessageV2;
using Names = std::vector<std::string>;

class CSessions final : public IContactSessions {
 public:
  int Start(const std::string& userName) override {
    started.push_back(userName);
    return refuse ? -1 : nextSlot++;
  }
  bool Send(int slot, M& message) override {
    CContactRecord contact;
    FillContactFromMessage(message, contact);
    sent.push_back({slot, contact});
    return true;
  }
  void End(int slot) override { ended.push_back(slot); }
  void EndCause(int, uint32_t& cause, uint32_t& location) override {
    cause = endCause;
    location = endLocation;
  }
  bool FindContact(const std::string& userName, CContactRecord& contact) override {
    const auto at = contacts.find(userName);
    if (at == contacts.end()) return false;
    contact = at->second;
    return true;
  }

  std::map<std::string, CContactRecord> contacts;
  Names started;
  std::vector<std::pair<int, CContactRecord>> sent;
  std::vector<int> ended;
  bool refuse = false;
  int nextSlot = 3;
  uint32_t endCause = 1, endLocation = 4;
};

CContactRecord User(const std::string& name) {
  CContactRecord c;
  c.kind = CContactRecord::kKindUser;
  c.userName = name;
  return c;
}

TEST(ContactSender, RecipientsAndTheRecordAContactTravelsIn) {
  EXPECT_EQ(CContactSender::ParseRecipients("alice ; ;bob"), (Names{"alice", "bob"}));
  EXPECT_EQ(CContactSender::ParseRecipients(" ;; "), Names{});
  EXPECT_EQ(CContactSender::ParseRecipients("carl"), Names{"carl"});

  CContactRecord ann = User("ann1");
  ann.displayName = "Ann";
  ann.firstName = "Ann";
  ann.lastName = "Lee";
  ann.company = "Acme";
  ann.zipCode = "1011";
  ann.emailAddress = "ann@example.org";
  ann.presenceStatus = CContactRecord::kStatusOnline;
  ann.voipInNumber = "31205550000";
  ann.numbers = {"111", "222", "", "", ""};
  M message;
  CContactSender::BuildContactMessage(ann, message);
  CContactRecord read;
  FillContactFromMessage(message, read);
  EXPECT_EQ(read.userName, "ann1");
  EXPECT_EQ(read.kind, CContactRecord::kKindUser);
  EXPECT_EQ(read.displayName, "Ann");
  EXPECT_EQ(read.firstName, "Ann");
  EXPECT_EQ(read.lastName, "Lee");
  EXPECT_EQ(read.company, "Acme");
  EXPECT_EQ(read.zipCode, "1011");
  EXPECT_EQ(read.emailAddress, "ann@example.org");
  // Never sent: presence, the voice-in number, the numbers.
  EXPECT_EQ(read.presenceStatus, CContactRecord::kStatusOffline);
  EXPECT_EQ(read.voipInNumber, "");
  for (const std::string& number : read.numbers) EXPECT_EQ(number, "");
}

TEST(ContactSender, ConnectedSessionsSendTheChosenContactsInOrderAndEnd) {
  CSessions sessions;
  sessions.contacts = {{"bert", User("bert")}, {"cleo", User("cleo")}, {"dirk", User("dirk")}};
  CContactRecord shop;
  shop.kind = CContactRecord::kKindPhone;
  shop.userName = "Shop";
  shop.numbers[0] = "31201234567";
  sessions.contacts["Shop"] = shop;
  CContactSender sender(sessions);
  // A phone contact and a stranger get no session.
  EXPECT_EQ(sender.Start({"bert", "Shop", "nobody", "dirk"}, {"cleo", "Shop", "gone"}), (Names{"bert", "dirk"}));
  EXPECT_EQ(sessions.started, (Names{"bert", "dirk"}));
  EXPECT_EQ(sender.RecipientOf(3), "bert");
  EXPECT_EQ(sender.RecipientOf(4), "dirk");
  EXPECT_FALSE(sender.HasQueued());

  // bert's session connects: three contacts queued ("gone" vanished), then the end.
  EXPECT_TRUE(sender.OnSessionEvent(CContactSender::kConnected, 3, nullptr).text.empty());
  EXPECT_TRUE(sender.ConnectedLast());
  // A second connected report of the same session queues nothing more.
  sender.OnSessionEvent(CContactSender::kConnectedDirect, 3, nullptr);
  EXPECT_FALSE(sender.ConnectedLast());
  sender.OnSessionEvent(CContactSender::kConnected, 9, nullptr);
  EXPECT_FALSE(sender.ConnectedLast()) << "not a session of the sender";
  int ticks = 0;
  while (sender.HasQueued()) {
    sender.SendNext();
    ++ticks;
  }
  EXPECT_EQ(ticks, 4);
  ASSERT_EQ(sessions.sent.size(), 2u);
  EXPECT_EQ(sessions.sent[0].second.userName, "cleo");
  EXPECT_EQ(sessions.sent[1].second.userName, "Shop");
  EXPECT_EQ(sessions.sent[1].second.kind, CContactRecord::kKindPhone);
  EXPECT_EQ(sessions.sent[1].second.numbers[0], "");
  EXPECT_EQ(sessions.ended, std::vector<int>{3});

  // dirk's session ends (busy with another sender) before it connects.
  sessions.endCause = 2;
  sessions.endLocation = 5;
  const auto notice = sender.OnSessionEvent(CContactSender::kEnded, 4, nullptr);
  EXPECT_EQ(notice.text, "User dirk is currently receiving contacts from another user; please try again later.");
  EXPECT_TRUE(notice.warning);
  EXPECT_EQ(sender.RecipientOf(4), "");
  sender.OnSessionEvent(CContactSender::kConnected, 4, nullptr);
  EXPECT_FALSE(sender.HasQueued());

  // The other party's answers.
  CContactSender other(sessions);
  sessions.endCause = 1;
  EXPECT_EQ(other.Start({"bert"}, {"cleo"}), Names{"bert"});
  const int slot = sessions.nextSlot - 1;
  struct Case {
    uint32_t result;
    std::string text;
  };
  const Case cases[] = {
      {3, "User 'bert' does not exist."},
      {7, "User 'bert' is not logged on."},
      {13, "The other party is probably using an older version of the client\r\nwhich does not support this feature."},
      {1, ""},
  };
  for (const Case& c : cases) {
    M answer;
    answer.SetPresent(M::ieResultV1);
    answer.m_tResultV1.result = c.result;
    EXPECT_EQ(other.OnSessionEvent(CContactSender::kOtherMessage, slot, &answer).text, c.text) << c.result;
  }
  // A session's end drops what was queued for it.
  other.OnSessionEvent(CContactSender::kConnected, slot, nullptr);
  EXPECT_TRUE(other.HasQueued());
  other.OnSessionEvent(CContactSender::kEnded, slot, nullptr);
  EXPECT_FALSE(other.HasQueued());
  // No session could start.
  sessions.refuse = true;
  CContactSender refused(sessions);
  EXPECT_EQ(refused.Start({"bert"}, {"cleo"}), Names{});
}

}  // namespace
}  // namespace Zorv::Contacts
