/*
 * Runs two transfers against each other, Anna's as sender and Ben's as receiver, over a session
 * between two loopback hosts. Send starts a transfer and Pump carries the queued messages, so a
 * test can read the outcome right afterwards. Both owners record their event codes in order, and
 * the tests compare those lists with the messages sent and the files on disk. The fixture starts
 * the session first because a transfer is addressed by its slot id. It hands Ben's transfer only
 * FileStart; later messages reach the transfer through its own session callback.
 */
#include "p2p/session/P2PFileTransfer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

#include "p2p/session/SessionTestSupport.h"

using namespace P2PSessionTest;
namespace fs = std::filesystem;

namespace {

// Delay in milliseconds between the end of Anna's session and the moment its clean-up timer
// deletes the object.
constexpr uint32_t kCleanupMs = 60000;

// Bytes that differ from chunk to chunk. With i * 7 alone, 8192 * 7 is a multiple of 256 and the
// chunks would all start alike; the second term makes byte 8192 equal to 32 (8192 / 251) where
// byte 0 is 0, so swapped or repeated chunks show up in a comparison.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One side's owner of a transfer: records the codes; the receiving side
// answers an offer with `onOffer`.
struct SOwner {
  // Codes in order of arrival; the last one tells how the transfer ended.
  std::vector<uint32_t> codes;
  CP2PFileTransfer::SOffer offer;
  std::function<void(CP2PFileTransfer&)> onOffer;
  // Must be set before an offer can arrive, because Callback dereferences it whenever onOffer is
  // set.
  CP2PFileTransfer* transfer = nullptr;
  static void Callback(void* context, uint32_t code, const void* data) {
    auto* self = static_cast<SOwner*>(context);
    self->codes.push_back(code);
    if (code == CP2PFileTransfer::FileOffered) {
      // Copied so that the test can look at the offer after the callback has returned.
      self->offer = *static_cast<const CP2PFileTransfer::SOffer*>(data);
      // Runs inside the FileOffered callback, so Accept or Reject re-enters the transfer while it
      // is still reporting the offer.
      if (self->onOffer) self->onOffer(*self->transfer);
    }
  }
};

class P2PFileTransferTest : public ::testing::Test {
 protected:
  Zorv::Platform::CTestTempFolder folder;
  SWorld world;
  CLoopbackHost anna{world, "anna", folder / "anna"};
  CLoopbackHost ben{world, "ben", folder / "ben"};
  SOwner sending;
  SOwner receiving;
  // Declared after the hosts and owners: members are destroyed in reverse order, so the transfers
  // go before the hosts they hold by reference and the owners they report to.
  CP2PFileTransfer sender{anna, &SOwner::Callback, &sending};
  CP2PFileTransfer receiver{ben, &SOwner::Callback, &receiving};
  // Not freed here, since the session deletes itself when its clean-up timer fires.
  CP2PSession* annaSession = nullptr;
  std::string destination;

  void SetUp() override {
    anna.Connect(ben);
    fs::create_directories(folder / "anna");
    fs::create_directories(folder / "ben");
    destination = folder / "ben/received.bin";
    sending.transfer = &sender;
    receiving.transfer = &receiver;
    // The default answer is to accept. The lambda reads `destination` at the time of the offer, so
    // a test may still change it before Send.
    receiving.onOffer = [this](CP2PFileTransfer& t) { t.Accept(destination); };
    annaSession = new CP2PSession(anna, nullptr, 1);
    ASSERT_TRUE(annaSession->StartOutbound(Msg::stChat, "ben", "", nullptr, kCleanupMs));
    // Carries the SessionStart to Ben, whose host then holds the inbound session that the next
    // check expects.
    CLoopbackHost::Pump(anna, ben);
    ASSERT_EQ(ben.inbound.size(), 1u);
    // Ben's engine hands every FileStart of the session to his transfer.
    SWorld::Locked([&] {
      ben.inbound[0]->SetMessageCallback(&OnBenMessage, this);
      return 0;
    });
  }
  static void OnBenMessage(void* context, int slot, const Msg& message) {
    if (message.m_tHeader.messagetype == Msg::mtFileStart)
      static_cast<P2PFileTransferTest*>(context)->receiver.Receive(slot, message);
  }

  void Send(const std::string& path) {
    sender.Send(annaSession->GetSlotId(), path);
    CLoopbackHost::Pump(anna, ben);
  }
  // Sizes of the data messages Anna sent, in sending order; an empty chunk counts as 0.
  std::vector<size_t> ChunkSizes() const {
    std::vector<size_t> sizes;
    for (const Msg* m : anna.SentOfType(Msg::mtFileData)) sizes.push_back(m->m_tBinaryDataV1.Data.size());
    return sizes;
  }
  // A folder that was never created counts as empty, as after an offer refused before any file was
  // opened.
  bool TransferFolderEmpty() {
    const std::string transfers = ben.GetTransferFolder();
    return !fs::exists(transfers) || fs::is_empty(transfers);
  }
};

// With these letters {O, P, P, C} reads as an offer, two progress reports and the completion.
constexpr uint32_t P = CP2PFileTransfer::FileProgress;
constexpr uint32_t O = CP2PFileTransfer::FileOffered;
constexpr uint32_t F = CP2PFileTransfer::FileFailed;
constexpr uint32_t C = CP2PFileTransfer::FileCompleted;

TEST_F(P2PFileTransferTest, MovesAFileInAcknowledgedChunks) {
  const std::string source = folder / "anna/picture.png";
  const std::string bytes = Pattern(20000);
  WriteFile(source, bytes);
  Send(source);
  // 20,000 = 8,192 + 8,192 + 3,616, so three chunks and three acknowledgements. The third brings
  // FileCompleted instead of another progress report, hence two P on either side.
  EXPECT_EQ(ChunkSizes(), (std::vector<size_t>{8192, 8192, 3616}));
  EXPECT_EQ(ben.SentOfType(Msg::mtFileDataResponse).size(), 3u);
  EXPECT_EQ(sending.codes, (std::vector<uint32_t>{P, P, C}));
  EXPECT_EQ(receiving.codes, (std::vector<uint32_t>{O, P, P, C}));
  EXPECT_EQ(receiving.offer.fileName, "picture.png");
  EXPECT_EQ(receiving.offer.fileSize, 20000u);
  EXPECT_EQ(ReadFile(destination), bytes);
  EXPECT_TRUE(TransferFolderEmpty());
  // The temporary files' folder is private to the user.
  struct stat info {};
  ASSERT_EQ(::stat(ben.GetTransferFolder().c_str(), &info), 0);
  // The mask keeps the permission bits only; 0700 leaves group and others without access.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The last chunk is acknowledged only once the file is in its place: a
// destination that cannot be written fails the sender too.
TEST_F(P2PFileTransferTest, ADestinationThatCannotBeWrittenFailsBothSides) {
  // The parent folder does not exist, so receiving works and only the final move fails.
  destination = folder / "ben/missing/received.bin";
  const std::string source = folder / "anna/picture.png";
  WriteFile(source, Pattern(20000));
  Send(source);
  // Two acknowledgements for three chunks: without the third one the sender cannot report
  // completion.
  EXPECT_EQ(ben.SentOfType(Msg::mtFileDataResponse).size(), 2u);
  ASSERT_FALSE(sending.codes.empty());
  EXPECT_EQ(sending.codes.back(), F);
  ASSERT_FALSE(receiving.codes.empty());
  EXPECT_EQ(receiving.codes.back(), F);
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_TRUE(TransferFolderEmpty());
}

TEST_F(P2PFileTransferTest, AnEmptyFileCompletes) {
  const std::string source = folder / "anna/empty";
  WriteFile(source, "");
  // An existing file at the destination must be replaced, even by an empty one.
  WriteFile(destination, "older content");
  Send(source);
  // An empty file still needs one data message of 0 bytes, because its acknowledgement is what
  // completes the sender. No progress is reported on either side.
  EXPECT_EQ(ChunkSizes(), std::vector<size_t>{0});
  EXPECT_EQ(sending.codes, std::vector<uint32_t>{C});
  EXPECT_EQ(receiving.codes, (std::vector<uint32_t>{O, C}));
  EXPECT_EQ(ReadFile(destination), "");
}

TEST_F(P2PFileTransferTest, NoAnswerWithinThirtySecondsFails) {
  const std::string source = folder / "anna/f";
  WriteFile(source, "abc");
  receiving.onOffer = nullptr;  // Ben's owner never decides
  Send(source);
  ASSERT_EQ(receiving.codes, std::vector<uint32_t>{O});
  // Stops at 29,999 ms; the next step brings the clock to the full 30,000.
  world.clock.Advance(CP2PFileTransfer::kAcceptTimeoutMs - 1);
  world.clock.Advance(1);
  ASSERT_TRUE(SWorld::Until([&] { return !sending.codes.empty(); }));
  EXPECT_EQ(sending.codes, std::vector<uint32_t>{F});
  EXPECT_EQ(anna.SentOfType(Msg::mtFileEnd).size(), 1u);
  // Ben learns it from FileEnd; nothing of the file stays behind.
  CLoopbackHost::Pump(anna, ben);
  EXPECT_EQ(receiving.codes, (std::vector<uint32_t>{O, F}));
  EXPECT_TRUE(TransferFolderEmpty());
}

TEST_F(P2PFileTransferTest, RefusalsEndBothSides) {
  const std::string source = folder / "anna/f";
  WriteFile(source, Pattern(100));
  receiving.onOffer = [](CP2PFileTransfer& t) { t.Reject(); };
  Send(source);
  EXPECT_EQ(sending.codes, std::vector<uint32_t>{F});
  EXPECT_EQ(receiving.codes, (std::vector<uint32_t>{O, F}));
  const Msg& response = *ben.SentOfType(Msg::mtFileStartResponse).at(0);
  EXPECT_EQ(response.m_tResultV1.result, 45);
  EXPECT_EQ(response.m_tEndCauseV1.eCause, Msg::ecRejected);
  // The refusal comes before any content has left Anna's side.
  EXPECT_TRUE(anna.SentOfType(Msg::mtFileData).empty());
}

// Offers and data that the receiver must not keep. Each row changes one
// message on its way from Anna to Ben.
TEST_F(P2PFileTransferTest, BadOffersAndDataAreRefused) {
  struct Case {
    const char* name;
    int type;  // which of Anna's messages is changed
    std::function<void(Msg&)> change;
    std::vector<uint32_t> receiverCodes;
  };
  // The first two rows expect {F} without O: a malformed offer never reaches the owner for a
  // decision. The third is offered and accepted, then fails because 101 bytes arrive where 100
  // were announced.
  const std::vector<Case> cases = {
      {"offer without a size", Msg::mtFileStart, [](Msg& m) { m.SetPresent(Msg::ieFileSizeV1, false); }, {F}},
      {"offer without a file id", Msg::mtFileStart, [](Msg& m) { m.SetPresent(Msg::ieFileIdV2, false); }, {F}},
      {"more data than announced", Msg::mtFileData, [](Msg& m) { m.m_tBinaryDataV1.Data.push_back(1); }, {O, F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SOwner owner;
    // Each row gets its own transfer, as the previous one has already ended.
    CP2PFileTransfer transfer(ben, &SOwner::Callback, &owner);
    owner.transfer = &transfer;
    owner.onOffer = [&](CP2PFileTransfer& t) { t.Accept(destination); };
    // The checks below search all that Ben has sent, so answers from earlier rows must go first.
    ben.sent.clear();
    // A fresh offer of 100 bytes from Anna, changed on the way.
    Msg start;
    start.m_tHeader.messagetype = Msg::mtFileStart;
    // The data message below repeats this flag and number; with another id it would be ignored as
    // foreign instead of being tested.
    start.m_tFileIdV2 = {true, 900};
    start.SetPresent(Msg::ieFileIdV2);
    start.m_tFilenameV1.Value = "x";
    start.SetPresent(Msg::ieFilenameV1);
    start.m_tFileSizeV1.uiValue = 100;
    start.SetPresent(Msg::ieFileSizeV1);
    Msg data;
    data.m_tHeader.messagetype = Msg::mtFileData;
    data.m_tFileIdV2 = {true, 900};
    data.SetPresent(Msg::ieFileIdV2);
    data.m_tBinaryDataV1.Set(Pattern(100).data(), 100);
    data.SetPresent(Msg::ieBinaryDataV1);
    (c.type == Msg::mtFileStart ? c.change(start) : c.change(data));
    transfer.Receive(ben.inbound[0]->GetSlotId(), start);
    // Data follows only an offer that got through. It goes in by way of the session, which passes
    // it on to the transfer's callback.
    if (owner.codes == std::vector<uint32_t>{O}) ben.inbound[0]->MessageFromOtherParty(data);
    EXPECT_EQ(owner.codes, c.receiverCodes);
    EXPECT_FALSE(fs::exists(destination));
    EXPECT_TRUE(TransferFolderEmpty());
    // The sender hears of it: a reject response to a bad offer, FileEnd to bad data.
    const bool rejected = !ben.SentOfType(Msg::mtFileStartResponse).empty() &&
                          ben.SentOfType(Msg::mtFileStartResponse).back()->m_tResultV1.result == 45;
    EXPECT_TRUE(rejected || !ben.SentOfType(Msg::mtFileEnd).empty());
    // Refused data must not be acknowledged, or the sender would take the chunk as stored.
    EXPECT_TRUE(ben.SentOfType(Msg::mtFileDataResponse).empty());
    anna.DropQueue();
  }
}

TEST_F(P2PFileTransferTest, AFailedWriteIsNeverCompleted) {
  const std::string source = folder / "anna/f";
  WriteFile(source, Pattern(20000));
  // Files of this process may not grow past 10,000 bytes for a moment.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Growing a file past the limit raises SIGXFSZ, which by default ends the process; when it is
  // ignored, the write returns an error instead.
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards. The first chunk
  // ends at 8,192 and fits; the second would end at 16,384 and cannot be written whole.
  small.rlim_cur = 10000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Send(source);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  // One progress report for the chunk that fitted, then the failure; the sender likewise saw a
  // single acknowledgement.
  EXPECT_EQ(receiving.codes, (std::vector<uint32_t>{O, P, F}));
  EXPECT_EQ(sending.codes, (std::vector<uint32_t>{P, F}));
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_TRUE(TransferFolderEmpty());
}

TEST_F(P2PFileTransferTest, ForeignMessagesChangeNothing) {
  const std::string source = folder / "anna/f";
  WriteFile(source, Pattern(100));
  receiving.onOffer = nullptr;
  Send(source);
  ASSERT_EQ(receiver.GetState(), CP2PFileTransfer::FileTransferOffered);
  const Msg start = *anna.SentOfType(Msg::mtFileStart).at(0);
  struct Case {
    const char* name;
    bool creator;
    uint32_t idDelta;
  };
  // The first row changes only the number and the second only the flag, so both parts of the file
  // id have to match before a FileEnd counts.
  for (const Case& c : {Case{"another transfer's file id", true, 1}, Case{"own sender flag", false, 0}}) {
    SCOPED_TRACE(c.name);
    Msg end;
    end.m_tHeader.messagetype = Msg::mtFileEnd;
    end.m_tFileIdV2 = {c.creator, start.m_tFileIdV2.uiId + c.idDelta};
    end.SetPresent(Msg::ieFileIdV2);
    ben.inbound[0]->MessageFromOtherParty(end);
    EXPECT_EQ(receiver.GetState(), CP2PFileTransfer::FileTransferOffered);
  }
  // Cancel while the owner decides changes nothing either.
  receiver.Cancel();
  // In this state the owner has to answer with Accept or Reject.
  EXPECT_EQ(receiver.GetState(), CP2PFileTransfer::FileTransferOffered);
  EXPECT_EQ(receiving.codes, std::vector<uint32_t>{O});
}

TEST_F(P2PFileTransferTest, UnsendableFilesFailBeforeTheOffer) {
  const std::string big = folder / "anna/big";
  {
    std::ofstream(big).close();
    // 4 GiB is 4,294,967,296 bytes, one more than a uint32_t can hold; cut to 32 bits the size
    // would read as 0 and the file would pass for an empty one.
    fs::resize_file(big, 4ull << 30);  // sparse: takes no space
  }
  struct Case {
    const char* name;
    std::string path;
  };
  // On POSIX systems a folder can be opened for reading, so a successful open alone does not make
  // a path sendable.
  for (const Case& c : {Case{"missing", folder / "anna/none"}, Case{"4 GiB", big}, Case{"a folder", folder / "anna"}}) {
    SCOPED_TRACE(c.name);
    SOwner owner;
    CP2PFileTransfer transfer(anna, &SOwner::Callback, &owner);
    transfer.Send(annaSession->GetSlotId(), c.path);
    // No Pump is needed: the failure is reported before Send returns.
    EXPECT_EQ(owner.codes, std::vector<uint32_t>{F});
  }
  EXPECT_TRUE(anna.SentOfType(Msg::mtFileStart).empty());
}

TEST_F(P2PFileTransferTest, TheTemporaryFolderMustBeOurs) {
  const std::string source = folder / "anna/f";
  WriteFile(source, Pattern(10));
  // Someone put a link where the private folder belongs.
  fs::create_directories(folder / "elsewhere");
  fs::create_directory_symlink(folder / "elsewhere", ben.GetTransferFolder());
  Send(source);
  // The offer itself is fine; the failure comes with Accept, when the temporary file is to be
  // created.
  EXPECT_EQ(receiving.codes, (std::vector<uint32_t>{O, F}));
  EXPECT_EQ(sending.codes, std::vector<uint32_t>{F});
  // Nothing may be written through the link.
  EXPECT_TRUE(fs::is_empty(folder / "elsewhere"));
}

TEST_F(P2PFileTransferTest, TheSessionsEndEndsTheTransfer) {
  const std::string source = folder / "anna/f";
  WriteFile(source, Pattern(10));
  receiving.onOffer = nullptr;
  Send(source);
  // Anna's transfer hears of this through her session's state change, Ben's once the SessionEnd
  // message has been pumped across.
  annaSession->End(Msg::ecNormal);
  CLoopbackHost::Pump(anna, ben);
  EXPECT_EQ(sending.codes, std::vector<uint32_t>{F});
  EXPECT_EQ(receiving.codes, (std::vector<uint32_t>{O, F}));
}

}  // namespace
