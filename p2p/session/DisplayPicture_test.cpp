/*
 * Runs a receiver and a sender against each other over two loopback hosts, then checks the stored
 * files, the window posts and the messages sent. Fetch is the common path: it starts the receiver,
 * pumps messages, raises the test messages that make the sessions direct, pumps again and waits
 * until both hosts have no sessions left. Since both objects delete themselves, the tests keep no
 * pointer to clean up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "p2p/session/DisplayPictureReceiver.h"
#include "p2p/session/DisplayPictureSender.h"
#include "p2p/session/SessionTestSupport.h"

using namespace P2PSessionTest;
namespace fs = std::filesystem;

namespace {

struct SPictureWindow final : IDisplayPictureWindow {
  bool IDisplayPictureWindow_Post(uint32_t messageId, uint32_t wparam, std::unique_ptr<std::string>& userName) override {
    // Joining the three values lets one comparison check them all: message 26 for ben reads
    // "26/1/ben". The text is not moved out, so the receiver's unique_ptr still frees it.
    posts.push_back(std::to_string(messageId) + "/" + std::to_string(wparam) + "/" + *userName);
    return true;
  }
  std::vector<std::string> posts;
};

// Anna fetches Ben's picture; Ben's client serves it.
class DisplayPictureTest : public ::testing::Test {
 protected:
  Zorv::Platform::CTestTempFolder folder;
  SWorld world;
  CLoopbackHost anna{world, "anna", folder / "anna"};
  CLoopbackHost ben{world, "ben", folder / "ben"};
  SPictureWindow window;

  void SetUp() override {
    anna.Connect(ben);
    // The receiver posts only for a contact, so without this entry the window would not hear of
    // ben's picture.
    anna.contacts = {"ben"};
    ben.onInbound = [this](CP2PSession* session) {
      auto* sender = new CDisplayPictureSender(ben);
      // After a successful accept the sender frees itself, so it is deleted here only on failure.
      if (!sender->AcceptSession(session->GetSlotId())) delete sender;
    };
  }
  void GivePicture(CLoopbackHost& host, size_t size) {
    // The temporary stream closes at the end of the statement, so the whole file is written before
    // a fetch begins.
    std::ofstream(host.GetOwnPictureFolder() + "/" + host.myPicture + ".png", std::ios::binary)
        << std::string(size, 'p');
  }
  // Anna asks for `user`'s picture; Ben's side of the session becomes direct.
  void Fetch(const std::string& user, bool direct = true) {
    auto* receiver = new CDisplayPictureReceiver(anna, &window, 26);
    ASSERT_TRUE(receiver->Start(user));
    CLoopbackHost::Pump(anna, ben);
    ASSERT_EQ(ben.inbound.size(), 1u);
    // Leaving out anna's test message keeps her session from becoming direct while ben's does,
    // which puts the receiver's own permission check to the test.
    if (direct) {
      SWorld::Locked([&] {
        anna.Sessions().begin()->second->TestMessage();
        return 0;
      });
    }
    ben.inbound[0]->TestMessage();
    CLoopbackHost::Pump(anna, ben);
    // Both sessions end and clean up (delay 0), and take their owners with them.
    ASSERT_TRUE(SWorld::Until([&] { return anna.Sessions().empty() && ben.Sessions().empty(); }));
  }
  std::vector<std::string> StoredPictures() {
    std::vector<std::string> names;
    // The directory iterator throws on a missing folder, and a refused picture may leave none, so
    // a missing folder counts as an empty list.
    if (!fs::exists(folder / "anna")) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder / "anna"))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder / "anna").string());
    return names;
  }
};

TEST_F(DisplayPictureTest, PicturesBelowTheLimitArriveAndLargerOnesAreRefused) {
  struct Case {
    size_t size;
    bool stored;
  };
  for (const Case& c : {Case{51199, true}, Case{51200, false}}) {
    SCOPED_TRACE(c.size);
    fs::remove_all(folder / "anna");
    window.posts.clear();
    // Fetch asserts exactly one inbound session, so the entry of the previous round has to go
    // first.
    ben.inbound.clear();
    GivePicture(ben, c.size);
    Fetch("ben");
    const std::string path = anna.GetContactPictureFolder() + "/ben.png";
    EXPECT_EQ(fs::exists(path), c.stored);
    if (c.stored) {
      EXPECT_EQ(fs::file_size(path), c.size);
    }
    EXPECT_EQ(window.posts, c.stored ? std::vector<std::string>{"26/1/ben"} : std::vector<std::string>{});
    // Either side may be the one that ends the session, so one end message from either is enough.
    EXPECT_TRUE(anna.SentOfType(Msg::mtSessionEnd).size() == 1 || ben.SentOfType(Msg::mtSessionEnd).size() == 1);
    anna.sent.clear();
    ben.sent.clear();
  }
}

TEST_F(DisplayPictureTest, ContactNamesBecomeSafeFileNames) {
  struct Case {
    const char* user;
    const char* file;
  };
  // Escapes work on bytes: the last letter of the UTF-8 name is C3 A9 and gives "%C3%A9". The "@"
  // made from "*" and a leading dot stay as they are.
  const Case cases[] = {
      {"anna", "anna.png"},     {"a*b*", "a@b@.png"},          {"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd.png"},
      {"..", ""},               {"", ""},                      {"a\\b c", "a%5Cb%20c.png"},
      {".hidden", ".hidden.png"}, {"jos\xc3\xa9", "jos%C3%A9.png"}, {"a_b", "a_b.png"},
      {"a/b", "a%2Fb.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(ContactPictureFileName(c.user), c.file) << c.user;
}

TEST_F(DisplayPictureTest, AUserNameWithPathPartsStaysInsideThePictureFolder) {
  GivePicture(ben, 1000);
  Fetch("../x/..*y");
  // The slashes become "%2F", so the dots are plain characters of one file name and no folder "x"
  // appears.
  EXPECT_EQ(StoredPictures(), std::vector<std::string>{"Display Pictures/..%2Fx%2F..@y.png"});
}

TEST_F(DisplayPictureTest, WithoutPicturesThroughTheServerADirectPathIsNeeded) {
  GivePicture(ben, 1000);
  anna.allowThroughServer = false;
  Fetch("ben", /*direct=*/false);  // Anna's side never saw a test message
  EXPECT_TRUE(StoredPictures().empty());
  const Msg& response = *anna.SentOfType(Msg::mtFileStartResponse).at(0);
  EXPECT_EQ(response.m_tResultV1.result, 45);
}

TEST_F(DisplayPictureTest, ASenderWithoutDirectPathEndsWithoutSending) {
  GivePicture(ben, 1000);
  ben.allowThroughServer = false;
  // Fetch is not used here because it raises a test message on ben's session, which would make it
  // direct.
  auto* receiver = new CDisplayPictureReceiver(anna, &window, 26);
  ASSERT_TRUE(receiver->Start("ben"));
  CLoopbackHost::Pump(anna, ben);
  ben.inbound[0]->P2PNATMessage(10, IEMediaInfoV2{});  // no direct path: connected, timed out
  CLoopbackHost::Pump(anna, ben);
  ASSERT_TRUE(SWorld::Until([&] { return anna.Sessions().empty() && ben.Sessions().empty(); }));
  EXPECT_TRUE(ben.SentOfType(Msg::mtFileStart).empty());
  EXPECT_EQ(ben.SentOfType(Msg::mtSessionEnd).size(), 1u);
  EXPECT_TRUE(StoredPictures().empty());
}

TEST_F(DisplayPictureTest, NoPictureFileEndsTheSession) {
  // GivePicture was not called, so the path the sender builds names no file.
  Fetch("ben");
  EXPECT_TRUE(ben.SentOfType(Msg::mtFileStart).empty());
  EXPECT_EQ(ben.SentOfType(Msg::mtSessionEnd).size(), 1u);
  EXPECT_TRUE(window.posts.empty());
}

}  // namespace
