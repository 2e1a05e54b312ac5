/*
 * Checks the connection against two recording doubles, one for the interface and one for the
 * memory trace. The first test runs with the local agent off and expects no call to reach either
 * double. The second turns it on, first without an interface and then with one, and follows the
 * settings, the messages and the stop through. Each test builds its own connection, so no state
 * passes between them through the singleton.
 */
#include "framework/status/FcrMessageConnection.h"

#include <gtest/gtest.h>

#include "platform/Text.h"

namespace Zorv::Ng::Fcr {
namespace {

// Records what reaches it, and clears each message as the real one does.
class CInterface final : public IStatusMessageInterface {
 public:
  bool Init(const SSettings& given) override {
    settings = given;
    ++inits;
    return true;
  }
  bool SendStatusMessageEx(CStatusMessage& message, uint32_t instance, const std::string& concerning, int32_t valueA,
                           int32_t valueB, uint8_t, uint8_t, int64_t time) override {
    sent.push_back(Platform::Format("%u %u %s %d %d", message.GetNumber(), instance, concerning.c_str(), valueA, valueB));
    // The time is in seconds, and this bound lies in September 2020, so a zero or unset time
    // fails.
    EXPECT_GT(time, 1'600'000'000);
    message.Clear();
    return true;
  }
  void Stop() override { ++stops; }

  SSettings settings;
  int inits = 0;
  int stops = 0;
  std::vector<std::string> sent;
};

class CMemoryTrace final : public IMemoryTraceDump {
 public:
  int32_t GetMemoryTraceLevel() override { return level; }
  void DumpMemoryTrace() override { ++dumps; }
  int32_t level = 0;
  int dumps = 0;
};

TEST(FcrMessageConnection, WithTheLocalAgentOffEverythingSucceedsAtOnce) {
  CFcrMessageConnection connection;
  CInterface statusInterface;
  CMemoryTrace memoryTrace;
  memoryTrace.level = 5;
  connection.SetInterface(&statusInterface);
  connection.SetMemoryTraceDump(&memoryTrace);
  ASSERT_TRUE(connection.Init({"plovik", 0, 2, false}));
  // Init returns before replacing 0 with 174 when the agent is off.
  EXPECT_EQ(connection.GetProcessNumber(), 0u);
  CStatusMessage message(1779, CStatusMessage::kError);
  message.AddUIntField(1306, 60);
  EXPECT_TRUE(connection.SendStatusMessage(message));
  EXPECT_EQ(message.Fields().size(), 1u) << "the message is left alone";
  connection.Stop();
  // The counters only ever go up, so a sum of 0 proves that each is 0. Stop forwards nothing here
  // because the process number is 0, not 1.
  EXPECT_EQ(statusInterface.inits + statusInterface.stops + memoryTrace.dumps, 0);
  EXPECT_TRUE(statusInterface.sent.empty());
}

TEST(FcrMessageConnection, WithTheLocalAgentOnMessagesGoToTheInterface) {
  CFcrMessageConnection connection;
  CStatusMessage message(1285, CStatusMessage::kError);
  ASSERT_TRUE(connection.Init({"unknownapp", 0, 2, true}));
  EXPECT_FALSE(connection.SendStatusMessage(message)) << "no interface";

  CInterface statusInterface;
  CMemoryTrace memoryTrace;
  connection.SetInterface(&statusInterface);
  connection.SetMemoryTraceDump(&memoryTrace);
  // SetInterface only stores the pointer, so Init has to run again for the interface to receive
  // its settings.
  ASSERT_TRUE(connection.Init({"unknownapp", 0, 2, true}));
  EXPECT_EQ(connection.GetProcessNumber(), CFcrMessageConnection::kUnknownProcessNumber);
  EXPECT_EQ(statusInterface.settings.address, "127.0.0.1");
  EXPECT_EQ(statusInterface.settings.port, 10300);
  EXPECT_EQ(statusInterface.settings.identity, "unknownapp");
  EXPECT_EQ(statusInterface.settings.instanceNumber, 2u);
  EXPECT_EQ(statusInterface.settings.logonOptionA, -1);

  for (int32_t level : {3, 4, 5, 6}) {
    memoryTrace.level = level;
    // The double clears the message on every send, so the number is set afresh for each round.
    message.SetNumber(1285);
    EXPECT_TRUE(connection.SendStatusMessage(message, "disk", 30));
  }
  EXPECT_EQ(memoryTrace.dumps, 2) << "levels 4 and 5 write the memory trace out first";
  // The 2 is the instance given to Init, and the -1 is the default of valueB, which the call
  // leaves out.
  EXPECT_EQ(statusInterface.sent.front(), "1285 2 disk 30 -1");
  connection.Stop();
  EXPECT_EQ(statusInterface.stops, 1);
}

}  // namespace
}  // namespace Zorv::Ng::Fcr
