// The chat history file: what a conversation writes, the conversation
// numbers of successive chat windows, the names that become file names,
// texts of every kind read back as written, and a file that cannot be read
// kept aside while a new one begins.
#include "ui/views/model/ChatHistoryWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/File.h"
#include "platform/TestSupport.h"

namespace Zorv::Views {
namespace {

// Each test gets a fresh folder, a clock standing at 09:05:03 on 7 March 2011 and a writer that is
// switched on. The writer asks for folder and time through two callbacks, so a test moves the
// clock or takes the folder away by changing a member.
class ChatHistoryWriterTest : public ::testing::Test {
 protected:
  ChatHistoryWriterTest()
      : writer_([this](const std::string& user, std::string& folder) {
                  // Only "anna" owns a folder. Any other user, or noFolder_ set during a test,
                  // makes the callback fail, which stands for an owner whose history has nowhere
                  // to go.
                  if (user != "anna" || noFolder_) return false;
                  folder = folder_.Path();
                  return true;
                },
                [this] { return now_; }) {
    // std::tm counts years from 1900 and months from 0, so 111, 2 and 7 become the "07-03-2011"
    // the tests expect.
    now_.tm_year = 2011 - 1900;
    now_.tm_mon = 2;
    now_.tm_mday = 7;
    now_.tm_hour = 9;
    now_.tm_min = 5;
    now_.tm_sec = 3;
    writer_.SetEnabled(true);
  }
  // EXPECT is used here because ASSERT returns without a value and so does not compile in a
  // function returning a string.
  std::string Path(const std::string& peer) {
    std::string path;
    EXPECT_TRUE(writer_.GetHistoryPath("anna", peer, path));
    return path;
  }
  std::string Bytes(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(Platform::ReadWholeFile(path, bytes)) << path;
    return bytes;
  }

  Platform::CTestTempFolder folder_;
  std::tm now_{};
  bool noFolder_ = false;
  // Declared last, so it is destroyed first, while the folder, clock and flag its callbacks read
  // still exist.
  CChatHistoryWriter writer_;
};

TEST_F(ChatHistoryWriterTest, AConversationIsWrittenWithItsHeaderNumbersAndParties) {
  // -1 marks a window that has no conversation number yet. Write takes the variable by reference
  // and fills it in, here with 1 because the file is new.
  int32_t window = -1;
  ASSERT_TRUE(writer_.Write(window, "anna", "bert", "Anna Berg", "Bert", "hello"));
  EXPECT_EQ(window, 1);
  const std::string path = Path("bert");
  EXPECT_EQ(path, folder_ / "ChatHistory_bert.xml");
  const std::string bytes = Bytes(path);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the file begins with exactly this header. What follows "<Log " is left open.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                        "<?xml:stylesheet type='text/xsl' href='chathistory.xsl'?>\r\n\r\n<Log ",
                        0),
            0u)
      << bytes;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits. What remains must be read and write for the owner and
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A received text: the peer under From, the user under To; the window
  // keeps its number.
  now_.tm_min = 6;
  ASSERT_TRUE(writer_.Write(window, "anna", "bert", "Bert", "Anna Berg", "hi"));
  EXPECT_EQ(window, 1);
  // A second window with the same peer takes the next number and keeps it.
  int32_t second = -1;
  ASSERT_TRUE(writer_.Write(second, "anna", "bert", "Anna Berg", "Bert", "again"));
  ASSERT_TRUE(writer_.Write(second, "anna", "bert", "Anna Berg", "Bert", "and again"));
  EXPECT_EQ(second, 2);

  SChatHistoryFile file;
  std::string error;
  ASSERT_TRUE(CChatHistoryWriter::Read(path, file, &error)) << error;
  EXPECT_EQ(file.userName, "bert");
  // The file counts conversations, not messages: four texts from two windows leave the number at
  // 2.
  EXPECT_EQ(file.lastHistoryId, 2);
  ASSERT_EQ(file.messages.size(), 4u);
  // Messages come back in the order written. The clock moved on one minute after the first text,
  // hence one 09:05:03 and three 09:06:03.
  const struct {
    const char* time;
    int32_t id;
    const char* from;
    const char* to;
    const char* text;
  } expected[] = {{"09:05:03", 1, "Anna Berg", "Bert", "hello"},
                  {"09:06:03", 1, "Bert", "Anna Berg", "hi"},
                  {"09:06:03", 2, "Anna Berg", "Bert", "again"},
                  {"09:06:03", 2, "Anna Berg", "Bert", "and again"}};
  for (size_t i = 0; i < file.messages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(file.messages[i].date, "07-03-2011");
    EXPECT_EQ(file.messages[i].time, expected[i].time);
    EXPECT_EQ(file.messages[i].historyId, expected[i].id);
    EXPECT_EQ(file.messages[i].from, expected[i].from);
    EXPECT_EQ(file.messages[i].to, expected[i].to);
    EXPECT_EQ(file.messages[i].text, expected[i].text);
  }
  // `bytes` was read after the first text, so this looks at the file as it stood with one message.
  EXPECT_NE(bytes.find("<Text Style=\"font-family:Microsoft Sans Serif; color:#000000;\">hello</Text>"),
            std::string::npos);
}

TEST_F(ChatHistoryWriterTest, TextsOfEveryKindAreReadBackAsWritten) {
  // A carriage return goes out as &#13; because an XML parser turns a bare CR LF into LF. U+03A9
  // is 937 and U+1F600 is 128512 in decimal, and the lone byte FF becomes U+FFFD, which is 65533
  // and reads back as EF BF BD.
  const struct {
    const char* name;
    std::string text;
    std::string readBack;
    const char* inFile;  // as it stands in the file
  } cases[] = {
      {"line breaks stay CR LF", "one\r\ntwo", "one\r\ntwo", "one&#13;\ntwo"},
      {"markup is escaped", "<b>&amp;\"x\"</b>", "<b>&amp;\"x\"</b>", "&lt;b&gt;&amp;amp;\"x\"&lt;/b&gt;"},
      {"Latin-1 as its byte", "caf\xC3\xA9", "caf\xC3\xA9", "caf\xE9"},
      {"beyond Latin-1 as a reference", "\xCE\xA9 \xF0\x9F\x98\x80", "\xCE\xA9 \xF0\x9F\x98\x80", "&#937; &#128512;"},
      {"a control XML cannot hold is left out", std::string("a\x01z", 3), "az", "az"},
      {"a broken UTF-8 byte becomes the replacement", "a\xFFz", "a\xEF\xBF\xBDz", "a&#65533;z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t window = -1;
    // The names carry markup, quotes and a letter beyond Latin-1, so that they are tested as well
    // as the text.
    ASSERT_TRUE(writer_.Write(window, "anna", "peer", "A<n>na \"x\"", "\xCE\xA9mega", c.text));
    const std::string path = Path("peer");
    EXPECT_NE(Bytes(path).find(c.inFile), std::string::npos) << Bytes(path);
    SChatHistoryFile file;
    ASSERT_TRUE(CChatHistoryWriter::Read(path, file));
    // back() on an empty vector is undefined, so the test must stop here if nothing was read.
    ASSERT_FALSE(file.messages.empty());
    EXPECT_EQ(file.messages.back().text, c.readBack);
    EXPECT_EQ(file.messages.back().from, "A<n>na \"x\"");
    EXPECT_EQ(file.messages.back().to, "\xCE\xA9mega");
    // The next case then begins a new file, and its search cannot hit bytes left by this one.
    ASSERT_TRUE(Platform::DeleteFile(path));
  }
}

TEST_F(ChatHistoryWriterTest, PeerNamesBecomeOneFileNameInTheUsersFolderOrNone) {
  // A star becomes "@" and separators become percent codes, so "../../etc/passwd" stays one name
  // inside the folder. A name of ".." or an empty one gives no file at all.
  const struct {
    const char* peer;
    const char* file;  // nullptr: no file
  } cases[] = {
      {"support*desk", "ChatHistory_support@desk.xml"},
      {"../../etc/passwd", "ChatHistory_..%2F..%2Fetc%2Fpasswd.xml"},
      {"a\\b", "ChatHistory_a%5Cb.xml"},
      {"..", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer);
    std::string path;
    int32_t window = -1;
    // GetHistoryPath and Write must agree on which names are refused.
    EXPECT_EQ(writer_.GetHistoryPath("anna", c.peer, path), c.file != nullptr);
    EXPECT_EQ(writer_.Write(window, "anna", c.peer, "Anna", "Peer", "text"), c.file != nullptr);
    if (c.file != nullptr) {
      EXPECT_EQ(path, folder_ / c.file);
      EXPECT_TRUE(Platform::FileExists(path));
    }
  }
  // No owner, or no folder for the owner: nothing written.
  int32_t window = -1;
  std::string path;
  EXPECT_FALSE(writer_.GetHistoryPath("", "bert", path));
  EXPECT_FALSE(writer_.Write(window, "erik", "bert", "Erik", "Bert", "text"));
  noFolder_ = true;
  EXPECT_FALSE(writer_.Write(window, "anna", "bert", "Anna", "Bert", "text"));
  // None of the failed writes used up a number, so the window can still take its first one later.
  EXPECT_EQ(window, -1);
}

TEST_F(ChatHistoryWriterTest, NothingIsWrittenWhileTheHistoryIsOff) {
  writer_.SetEnabled(false);
  int32_t window = -1;
  EXPECT_FALSE(writer_.Write(window, "anna", "bert", "Anna", "Bert", "text"));
  // Path also expects success, so this shows that the path can be asked for while the history is
  // off.
  EXPECT_FALSE(Platform::FileExists(Path("bert")));
  EXPECT_EQ(window, -1);
  // An existing file is left as it is.
  ASSERT_TRUE(Platform::WriteFileAtomically(Path("bert"), "old"));
  EXPECT_FALSE(writer_.Write(window, "anna", "bert", "Anna", "Bert", "text"));
  // "old" is no valid history, so a writer that touched the file would have moved it aside or
  // replaced it.
  EXPECT_EQ(Bytes(Path("bert")), "old");
}

TEST_F(ChatHistoryWriterTest, AFileThatCannotBeReadIsKeptAsideAndANewOneBegun) {
  const struct {
    const char* name;
    std::string contents;
  } cases[] = {
      {"not XML", "this is no history\r\n"},
      {"cut off in the middle", "<?xml version=\"1.0\"?>\r\n<Log Username=\"bert\" LastHistoryID=\"3\"><Message"},
      {"no Log", "<?xml version=\"1.0\"?>\r\n<Other/>\r\n"},
      {"empty", ""},
  };
  const std::string path = Path("bert");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Platform::WriteFileAtomically(path, c.contents));
    // A new window gets 1 even in the case cut off after LastHistoryID="3": nothing is taken over
    // from an unreadable file.
    int32_t window = -1;
    ASSERT_TRUE(writer_.Write(window, "anna", "bert", "Anna", "Bert", "new text"));
    EXPECT_EQ(window, 1);
    EXPECT_EQ(Bytes(path + ".unreadable"), c.contents);
    SChatHistoryFile file;
    ASSERT_TRUE(CChatHistoryWriter::Read(path, file));
    ASSERT_EQ(file.messages.size(), 1u);
    EXPECT_EQ(file.messages[0].text, "new text");
    EXPECT_EQ(file.userName, "bert");
    // Frees the name for the next case, which expects its own contents under the same
    // ".unreadable" name.
    ASSERT_TRUE(Platform::DeleteFile(path + ".unreadable"));
  }
  // A second unreadable file does not take the place of the first.
  ASSERT_TRUE(Platform::WriteFileAtomically(path, "first"));
  int32_t window = -1;
  ASSERT_TRUE(writer_.Write(window, "anna", "bert", "Anna", "Bert", "one"));
  ASSERT_TRUE(Platform::WriteFileAtomically(path, "second"));
  ASSERT_TRUE(writer_.Write(window, "anna", "bert", "Anna", "Bert", "two"));
  // The first name is taken when "second" is moved aside, so that file goes to ".unreadable.2" and
  // both remain.
  EXPECT_EQ(Bytes(path + ".unreadable"), "first");
  EXPECT_EQ(Bytes(path + ".unreadable.2"), "second");
}

TEST_F(ChatHistoryWriterTest, AFileWithoutLastHistoryIdTakesTheNumberAfterItsMessages) {
  // Written by another program: UTF-8, no LastHistoryID, other whitespace.
  const std::string path = Path("bert");
  ASSERT_TRUE(Platform::WriteFileAtomically(
      path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Log Username=\"bert\"><Message Date=\"01-01-2010\" "
            "Time=\"10:00:00\" HistoryID=\"4\"><From><User DisplayName=\"B\xC3\xA9rt\"/></From><To><User "
            "DisplayName=\"Anna\"/></To><Text>old</Text></Message></Log>"));
  int32_t window = -1;
  ASSERT_TRUE(writer_.Write(window, "anna", "bert", "Anna", "B\xC3\xA9rt", "new"));
  // The highest HistoryID in the file is 4, so the new conversation gets 5.
  EXPECT_EQ(window, 5);
  SChatHistoryFile file;
  ASSERT_TRUE(CChatHistoryWriter::Read(path, file));
  ASSERT_EQ(file.messages.size(), 2u);
  // The old message survives the rewrite with its accented name intact, although the file came in
  // as UTF-8.
  EXPECT_EQ(file.messages[0].from, "B\xC3\xA9rt");
  EXPECT_EQ(file.messages[0].text, "old");
  EXPECT_EQ(file.lastHistoryId, 5);
}

}  // namespace
}  // namespace Zorv::Views
