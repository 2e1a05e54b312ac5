/*
 * Checks the message through its public face: a message is filled, encoded to bytes, decoded into
 * a fresh object and compared there. Two helpers carry that path, Bytes for the way out and
 * Decoded for the way back. Besides the full round trip, the tests cover absent IEs, reuse after
 * Clear, enumeration names in dumps and input cut short at every length.
 */
#include "framework/management/ManagementServiceMessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Zorv::Ng::Configuration {
namespace {

using M = CManagementServiceMessage;

// The encoded message ends at offset GetEncodedEnd of the buffer, so its start is found by going
// back by its length: with end 100 and length 30 it occupies offsets 70 to 99. Encode runs on
// every call and changes the message, hence the non-const reference.
std::vector<uint8_t> Bytes(M& message) {
  message.Encode();
  const uint8_t* start = message.GetEncodedData() + message.GetEncodedEnd() - message.GetEncodedLength();
  return {start, start + message.GetEncodedLength()};
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// decode the message is still returned, and the caller's own checks run on it.
M Decoded(const std::vector<uint8_t>& bytes) {
  M message;
  EXPECT_TRUE(message.Decode(bytes.data(), static_cast<uint32_t>(bytes.size()))) << message.GetErrorText();
  return message;
}

TEST(ManagementServiceMessageTest, EveryIEAndFieldSurvivesTheWire) {
  M message;
  message.SetMessageType(M::eMT_INITIAL_CONFIGURATION_REQUEST);
  message.AddRegisterElement("\\machines\\pc\\app", "port", true);
  message.AddRegisterElement("\\tooling", "", false);
  message.AddIntData(M::eO_DELETE, "\\a\\b", "n", -7);
  message.AddStringData(M::eO_INSERT, "\\a\\c", "s", "text \xC3\xA9", true, true, false);
  // The array is empty here, so asking for index 0 appends the element.
  message.m_aKeyDataElement.GetElement(0).Key.Set("\\k");
  message.m_cInitial.SetPresent(true);
  message.m_cInitial.Key.Set("myapp\\");
  message.SetApplicationInfo("app[3]", "1.2.3");
  message.m_cApplicationInfo.ApplicationLanguage.Set(M::eCsharp);
  message.SetVersion(2);
  message.m_cResult.SetPresent(true);
  message.m_cResult.Success.Set(true);
  message.m_cResult.Description.Set("done");
  message.m_cKey.SetPresent(true);
  message.m_cKey.Value.Set("\\x");
  message.m_cLevelCount.SetPresent(true);
  // Above the largest signed 32-bit number, so a signed conversion on the way would show.
  message.m_cLevelCount.Value.Set(4000000000u);
  message.SetLastBatch(true);
  // Deliberately false: the checks below expect the IE to be present although its value is false.
  message.SetSegmentationRequest(false);

  const M back = Decoded(Bytes(message));
  EXPECT_EQ(back.GetMessageType(), M::eMT_INITIAL_CONFIGURATION_REQUEST);
  ASSERT_EQ(back.m_aRegisterElement.GetCount(), 2u);
  EXPECT_EQ(back.m_aRegisterElement.GetElement(0).Key.Get(), "\\machines\\pc\\app");
  EXPECT_EQ(back.m_aRegisterElement.GetElement(0).ValueName.Get(), "port");
  EXPECT_TRUE(back.m_aRegisterElement.GetElement(0).Unregister.Get());
  EXPECT_FALSE(back.m_aRegisterElement.GetElement(1).Unregister.Get());
  ASSERT_EQ(back.m_aIntDataElement.GetCount(), 1u);
  EXPECT_EQ(back.m_aIntDataElement.GetElement(0).Operation.Get(), M::eO_DELETE);
  EXPECT_EQ(back.m_aIntDataElement.GetElement(0).Data.Get(), -7);
  ASSERT_EQ(back.m_aStringDataElement.GetCount(), 1u);
  const auto& text = back.m_aStringDataElement.GetElement(0);
  EXPECT_EQ(text.Data.Get(), "text \xC3\xA9");
  EXPECT_TRUE(text.Encrypt.Get());
  EXPECT_TRUE(text.HideFromTrace.Get());
  EXPECT_FALSE(text.IsAlreadyEncrypted.Get());
  EXPECT_EQ(back.m_aKeyDataElement.GetElement(0).Key.Get(), "\\k");
  EXPECT_EQ(back.m_cInitial.Key.Get(), "myapp\\");
  EXPECT_EQ(back.m_cApplicationInfo.ApplicationName.Get(), "app[3]");
  EXPECT_EQ(back.m_cApplicationInfo.ApplicationVersion.Get(), "1.2.3");
  EXPECT_EQ(back.m_cApplicationInfo.ApplicationLanguage.Get(), M::eCsharp);
  EXPECT_EQ(back.m_cMessageInfo.Version.Get(), 2);
  EXPECT_TRUE(back.m_cResult.Success.Get());
  EXPECT_EQ(back.m_cResult.Description.Get(), "done");
  EXPECT_EQ(back.m_cKey.Value.Get(), "\\x");
  EXPECT_EQ(back.m_cLevelCount.Value.Get(), 4000000000u);
  EXPECT_TRUE(back.IsLastBatch());
  EXPECT_TRUE(back.m_cSegementedConfigurationRequest.IsPresent());
  EXPECT_FALSE(back.IsSegmentationRequest());
  // A copy re-encodes to the same bytes.
  M copy(message);
  EXPECT_EQ(Bytes(copy), Bytes(message));
}

TEST(ManagementServiceMessageTest, OnlyTheTypeTravelsWhenOnlyTheTypeIsSet) {
  M message;
  message.SetMessageType(M::eMT_STATUS);
  const std::vector<uint8_t> bytes = Bytes(message);
  const M back = Decoded(bytes);
  EXPECT_EQ(back.GetMessageType(), M::eMT_STATUS);
  EXPECT_FALSE(back.m_cMessageInfo.IsPresent());
  EXPECT_FALSE(back.m_aRegisterElement.IsPresent());
  EXPECT_FALSE(back.IsLastBatch());
  // One IE record: a message with a second IE is longer by exactly that record.
  M two;
  two.SetMessageType(M::eMT_STATUS);
  two.SetVersion(2);
  M versionOnly;
  versionOnly.SetVersion(2);
  M empty;
  // With a frame of F bytes, a type record of T and a version record of V, the left side is
  // (F+T+V)+F and the right side (F+T)+(F+V). They match only if a record adds the same size
  // whatever stands beside it, and F need not be known.
  EXPECT_EQ(Bytes(two).size() + Bytes(empty).size(), bytes.size() + Bytes(versionOnly).size());
}

TEST(ManagementServiceMessageTest, AReusedMessageReportsOnlyTheElementsAppendedSinceItWasCleared) {
  M message;
  for (int i = 0; i < 3; ++i) message.AddIntData(M::eO_INSERT, "\\k", "v" + std::to_string(i), i);
  message.Clear();
  EXPECT_EQ(message.m_aIntDataElement.GetCount(), 0u);
  EXPECT_FALSE(message.m_aIntDataElement.IsPresent());
  // Goes into index 0, whose record was used for "v0" before Clear, so a leftover from the first
  // use would surface in the checks below.
  message.AddIntData(M::eO_INSERT, "\\k", "again", 9);
  const M back = Decoded(Bytes(message));
  ASSERT_EQ(back.m_aIntDataElement.GetCount(), 1u);
  EXPECT_EQ(back.m_aIntDataElement.GetElement(0).ValueName.Get(), "again");
}

TEST(ManagementServiceMessageTest, EnumerationNamesInDumps) {
  struct SCase {
    int32_t type;
    const char* name;
  };
  // Covers both ends of the numbering as well as the gaps at 1 and 9, where a dump must not borrow
  // a neighbour's name.
  const SCase cases[] = {{0, "eMT_REGISTER_FOR_CONFIGURATION"},
                         {1, "UNKNOWN"},
                         {2, "eMT_CONFIGURATION"},
                         {5, "eMT_STATUS"},
                         {8, "eMT_UNREGISTER_FOR_STATUS"},
                         {9, "UNKNOWN"},
                         {100, "eMT_GET_CONFIG"},
                         {101, "eMT_SET_CONFIG"}};
  for (const SCase& c : cases) {
    M message;
    message.SetMessageType(static_cast<M::EMessageType>(c.type));
    const std::string dump = Decoded(Bytes(message)).Dump();
    EXPECT_NE(dump.find(c.name), std::string::npos) << c.type << ": " << dump;
    if (std::string(c.name) == "UNKNOWN") {
      EXPECT_EQ(dump.find("eMT_"), std::string::npos) << dump;
    }
  }
  M message;
  message.AddIntData(M::eO_DELETE, "\\k", "v", 1);
  // 7 is no operation, so this element supplies the "UNKNOWN" expected in the dump, while the
  // integer element supplies "eO_DELETE". The message is dumped without being encoded first.
  message.AddStringData(static_cast<M::EOperation>(7), "\\k", "w", "secret", true, true, true);
  const std::string dump = message.Dump();
  EXPECT_NE(dump.find("eO_DELETE"), std::string::npos) << dump;
  EXPECT_NE(dump.find("UNKNOWN"), std::string::npos) << dump;
}

TEST(ManagementServiceMessageTest, TruncatedBytesFailWithATextAndNeverCrash) {
  M message;
  message.SetMessageType(M::eMT_CONFIGURATION);
  for (int i = 0; i < 4; ++i) message.AddStringData(M::eO_INSERT, "\\a", "v" + std::to_string(i), "x", false, false, false);
  const std::vector<uint8_t> bytes = Bytes(message);
  // Tries every proper prefix, the empty one included. A prefix may decode successfully; only a
  // failure is required to come with a text.
  for (size_t length = 0; length < bytes.size(); ++length) {
    M back;
    // Copied into a vector of exactly that length, so a read past the end leaves the allocation,
    // where a memory checker can see it, instead of landing in the rest of the full message.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
    if (!back.Decode(cut.data(), static_cast<uint32_t>(cut.size()))) {
      EXPECT_FALSE(back.GetErrorText().empty()) << length;
    }
  }
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
