/*
 * Drives a message handler end to end through a test node: values are put in its store, peers are
 * connected, messages are fed in as if they came over a link, and the writes recorded per peer are
 * compared with what is expected. Time passes through the node's own clock, so batch and timeout
 * cases step it by hand. A typical test marks the node as running, connects a peer, feeds a
 * registration and then a change, and calls Forget on the recorded writes between steps so that
 * each check sees its own step's output. The helpers turn messages and the store into plain maps,
 * which makes the comparisons independent of element order.
 */
#include "framework/management/ManagementMsgHandler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "framework/management/ManagementTestSupport.h"
#include "platform/Text.h"

namespace Zorv::Ng::Configuration {
namespace {

using M = CManagementServiceMessage;
using Platform::ToLowerAscii;
using Testing::CManagementNode;
using Testing::IntValue;
using Testing::TextValue;

// Each short key gets the machine prefix and a scope after its first component: "system" when one
// of the known parts follows, otherwise "application". So "myapp\setting\x" finds no known part
// and becomes "\machines\pc\myapp\application\setting\x". The last two rows differ by one trailing
// backslash, and that alone decides whether a scope is inserted.
TEST(ManagementKeyFormsTest, ShortKeysOfOldPeersAreWidenedOnReceipt) {
  const std::pair<const char*, const char*> cases[] = {
      {"myapp\\connections\\tcp", "\\machines\\pc\\myapp\\system\\connections\\tcp"},
      {"myapp\\setting\\x", "\\machines\\pc\\myapp\\application\\setting\\x"},
      {"myapp\\storage\\log\\local", "\\machines\\pc\\myapp\\system\\storage\\log\\local"},
      {"myapp\\rdc", "\\machines\\pc\\myapp\\system\\rdc"},
      {"myapp\\resourcecontroller\\a", "\\machines\\pc\\myapp\\system\\resourcecontroller\\a"},
      {"myapp\\itemoperator", "\\machines\\pc\\myapp\\system\\itemoperator"},
      // Only the first part found is rewritten.
      {"myapp\\connections\\storage\\x", "\\machines\\pc\\myapp\\system\\connections\\storage\\x"},
      // A key of one component has no second backslash to put the scope before.
      {"myapp", "\\machines\\pc\\myapp"},
      {"myapp\\", "\\machines\\pc\\myapp\\application\\"},
  };
  for (const auto& [key, widened] : cases) {
    EXPECT_EQ(CManagementMsgHandler::WidenKey(key, "pc"), widened) << key;
  }
}

// The prefix and the scope are removed independently of each other. A key of another computer
// keeps "\machines\other" but still loses its "application" scope, while keys that merely contain
// the words "application" or "machines" elsewhere come back unchanged. In the
// "storage\application" row only the scope after the application name goes; the later
// "application" is part of the key proper and must stay.
TEST(ManagementKeyFormsTest, KeysAreNarrowedForOldPeers) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\machines\\pc\\myapp\\system\\connections\\tcp", "myapp\\connections\\tcp"},
      {"\\machines\\pc\\myapp\\application\\setting\\x", "myapp\\setting\\x"},
      {"\\machines\\pc\\myapp\\system\\storage\\application\\x", "myapp\\storage\\application\\x"},
      {"\\machines\\pc\\myapp\\system\\rdc\\a", "myapp\\rdc\\a"},
      {"\\machines\\pc\\myapp\\system\\resourcecontroller", "myapp\\resourcecontroller"},
      {"\\machines\\pc\\myapp\\system\\itemoperator", "myapp\\itemoperator"},
      {"\\machines\\other\\myapp\\application\\x", "\\machines\\other\\myapp\\x"},
      {"\\application\\x", "\\application\\x"},
      {"\\tooling\\machines", "\\tooling\\machines"},
  };
  for (const auto& [key, narrowed] : cases) {
    // The computer name is given in upper case while the keys hold "pc", so the prefix has to
    // match without regard to case.
    EXPECT_EQ(CManagementMsgHandler::NarrowKey(key, "PC"), narrowed) << key;
  }
  // Narrowing undoes widening.
  for (const char* key : {"myapp\\connections\\tcp", "myapp\\setting\\x", "myapp\\rdc"}) {
    // The round trip holds for keys of at least two components, with a system part or without one,
    // because widening adds exactly the prefix and scope that narrowing takes away.
    EXPECT_EQ(CManagementMsgHandler::NarrowKey(CManagementMsgHandler::WidenKey(key, "pc"), "pc"), key);
  }
}

// Checks the routing table twice per kind: first by the return values with no peer connected, then
// by which link is written to once every class has a peer. In the cases -1 stands for a side the
// kind does not have; kind 7 represents all kinds that fall under "other".
TEST(ManagementKeyFormsTest, UpstreamAndDownstreamClassesByKind) {
  struct SCase {
    int32_t kind, upstream, downstream;
  };
  const SCase cases[] = {{0, 2, -1}, {1, -1, 4}, {2, 3, 0}, {3, 4, 2}, {4, -1, 3}, {7, -1, 6}};
  for (const SCase& c : cases) {
    CManagementNode node(c.kind);
    M message;
    message.SetMessageType(M::eMT_STATUS);
    {
      // Sending runs with the framework lock held, as the handler has no lock of its own; the
      // inner block releases it again before the node connects peers.
      CFrameworkLock lock;
      // Nothing connected: true only where there is no such side.
      EXPECT_EQ(node.handler->SendUpstream(message), c.upstream < 0) << c.kind;
      // A missing side counts as success because there is nothing to do, whereas an existing side
      // without a connected peer is a failure. For kind 0 the upstream send therefore returns
      // false and the downstream one true.
      EXPECT_EQ(node.handler->SendDownstream(message), c.downstream < 0) << c.kind;
    }
    // Peer ids are 10 plus the class, so the expected receiver can be computed from the table:
    // upstream class 2 means peer 12.
    for (uint32_t peerClass = 0; peerClass <= 6; ++peerClass) node.Connect(10 + peerClass, "p", peerClass);
    // A second peer of the upstream class, connected later, must not be chosen. Kinds without an
    // upstream get a peer of class 5 instead, which is neither side of any kind tested here.
    node.Connect(30, "p", c.upstream < 0 ? 5 : static_cast<uint32_t>(c.upstream));
    // Drops whatever was written while the peers connected, so that only the two sends below are
    // counted.
    node.links.Forget();
    {
      CFrameworkLock lock;
      EXPECT_TRUE(node.handler->SendUpstream(message));
      EXPECT_TRUE(node.handler->SendDownstream(message));
    }
    // The upstream peer comes first because the upstream send is made first; the comparison is
    // sensitive to order. Kind 3 gives {14, 12}, kind 1 gives {14} alone.
    std::vector<uint32_t> expected;
    if (c.upstream >= 0) expected.push_back(10 + static_cast<uint32_t>(c.upstream));
    if (c.downstream >= 0) expected.push_back(10 + static_cast<uint32_t>(c.downstream));
    std::vector<uint32_t> got;
    for (const auto& write : node.links.writes) got.push_back(write.peerId);
    EXPECT_EQ(got, expected) << "kind " << c.kind << ": the first connected peer of the class";
  }
}

// Builds the registration a peer would send. An empty value name stands for all values under the
// key, as the tests that follow "\big" or "\shared" rely on. Version 0 leaves the version field
// unset instead of writing a zero, and the segmentation mark is likewise only set when wanted.
M Registration(const std::vector<std::pair<std::string, std::string>>& keys, bool segmented, int32_t version = 2) {
  M message;
  message.SetMessageType(M::eMT_REGISTER_FOR_CONFIGURATION);
  if (version != 0) message.SetVersion(version);
  if (segmented) message.SetSegmentationRequest(true);
  for (const auto& [key, valueName] : keys) message.AddRegisterElement(key, valueName, false);
  return message;
}

// Every value an answer carries, as key|name -> text.
std::map<std::string, std::string> Values(const M& message) {
  // A deletion is shown by a leading minus before whatever data the element carries: a deleted
  // number with data 0 reads "-0", a deleted text with empty data just "-". As this is a map, a
  // value carried twice in one message appears once; tests that care about repeats also compare
  // GetDataCount.
  std::map<std::string, std::string> values;
  for (uint32_t i = 0; i < message.m_aIntDataElement.GetCount(); ++i) {
    const auto& e = message.m_aIntDataElement.GetElement(i);
    values[e.Key.Get() + "|" + e.ValueName.Get()] =
        (e.Operation.Get() == M::eO_DELETE ? "-" : "") + std::to_string(e.Data.Get());
  }
  for (uint32_t i = 0; i < message.m_aStringDataElement.GetCount(); ++i) {
    const auto& e = message.m_aStringDataElement.GetElement(i);
    values[e.Key.Get() + "|" + e.ValueName.Get()] = (e.Operation.Get() == M::eO_DELETE ? "-" : "") + e.Data.Get();
  }
  return values;
}

// The parameter pairs the number of stored values with the sizes of the batches expected, in order
// of sending.
class ManagementSplitTest : public ::testing::TestWithParam<std::tuple<uint32_t, std::vector<uint32_t>>> {};

// An answer to a peer that asked for segmentation: up to 4999 values go at
// once, marked as the last batch; more go through the send queue in batches
// of 5001, 1.5 s apart, and only the last one is marked.
TEST_P(ManagementSplitTest, LargeAnswersGoInBatchesOneAndAHalfSecondsApart) {
  const auto& [total, batches] = GetParam();
  CManagementNode node(1);
  // Without this the node would stay in state 0, not registered, since nothing in the test gives
  // it an initial configuration.
  node.handler->RunAsRoot();
  for (uint32_t i = 0; i < total; ++i) {
    const std::string name = "v" + std::to_string(i);
    // Numbers and texts alternate because an answer holding only one kind of value is not split,
    // whatever its size. The seven keys share the base "\big", and the running number keeps every
    // name unique, so one registration of the base covers exactly the total.
    node.Set("\\big\\k" + std::to_string(i % 7), name, i % 2 ? TextValue(name) : IntValue(static_cast<int32_t>(i)));
  }
  node.Connect(5, "below", 4);
  M request = Registration({{"\\big", ""}}, true);
  node.Feed(5, request);
  const uint64_t start = node.clock.NowMs();
  // Goes two periods beyond the last batch, so that a surplus batch or a timer left running would
  // show up in the checks.
  for (size_t i = 0; i < batches.size() + 2; ++i) node.Advance(CSendQueue::kPeriodMs);

  const auto written = node.links.Written(5);
  ASSERT_EQ(written.size(), batches.size());
  std::map<std::string, std::string> all;
  for (size_t i = 0; i < written.size(); ++i) {
    const M& message = *written[i].message;
    EXPECT_EQ(message.GetDataCount(), batches[i]) << i;
    // The mark tells the receiver that its configuration is complete; set on an earlier batch it
    // would make the receiver apply a partial one.
    EXPECT_EQ(message.IsLastBatch(), i + 1 == written.size()) << i;
    EXPECT_EQ(message.GetMessageType(), M::eMT_CONFIGURATION);
    EXPECT_EQ(message.m_cMessageInfo.Version.Get(), 2);
    // Below the threshold the answer leaves at once. Otherwise even the first batch waits one
    // period: with 5002 values the batches are written at 1500 ms and 3000 ms after the request.
    const uint64_t expectedAt = total < CManagementMsgHandler::kSplitThreshold ? start : start + (i + 1) * CSendQueue::kPeriodMs;
    EXPECT_EQ(written[i].atMs, expectedAt) << i;
    if (total >= CManagementMsgHandler::kSplitThreshold) {
      EXPECT_TRUE(message.IsSegmentationRequest());
    }
    const auto values = Values(message);
    // insert keeps the first entry for a name. Since the batch sizes add up to the total, finding
    // that many distinct names afterwards means none was repeated and none lost.
    all.insert(values.begin(), values.end());
  }
  EXPECT_EQ(all.size(), total) << "every value once";
  CFrameworkLock lock;
  EXPECT_EQ(node.handler->Queue().GetTimerCount(), 0u) << "the timer stops after the last batch";
  EXPECT_EQ(node.handler->Queue().GetPeerCount(), 0u);
}

// The counts sit on both edges. 4999 is the last size sent directly; 5000 already takes the queue
// yet fits in one batch, because a batch holds 5001; 5002 is the first to need a second batch, of
// a single value. 12000 leaves 12000 - 2 * 5001 = 1998 for the third.
INSTANTIATE_TEST_SUITE_P(Counts, ManagementSplitTest,
                         ::testing::Values(std::make_tuple(4999u, std::vector<uint32_t>{4999}),
                                           std::make_tuple(5000u, std::vector<uint32_t>{5000}),
                                           std::make_tuple(5001u, std::vector<uint32_t>{5001}),
                                           std::make_tuple(5002u, std::vector<uint32_t>{5001, 1}),
                                           std::make_tuple(12000u, std::vector<uint32_t>{5001, 5001, 1998})));

TEST(ManagementSplitEdgeTest, WithoutTheRequestOrWithOneKindOfValueAnAnswerGoesWhole) {
  struct SCase {
    bool segmented;
    bool strings;
    bool lastMark;
  };
  // The first case has both kinds of value but no segmentation request, so nothing is marked. The
  // second asks for segmentation but holds 6000 numbers and no text, so it goes whole and, being
  // complete, still carries the last-batch mark.
  for (const SCase c : {SCase{false, true, false}, SCase{true, false, true}}) {
    CManagementNode node(1);
    node.handler->RunAsRoot();
    for (uint32_t i = 0; i < 6000; ++i) {
      const std::string name = "v" + std::to_string(i);
      node.Set("\\big", name, c.strings && i % 2 ? TextValue(name) : IntValue(1));
    }
    node.Connect(5, "below", 4);
    M request = Registration({{"\\big", ""}}, c.segmented);
    node.Feed(5, request);
    // Read without moving the clock: the whole answer must be written while the request is being
    // handled.
    const auto written = node.links.Written(5);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].message->GetDataCount(), 6000u);
    EXPECT_EQ(written[0].message->IsLastBatch(), c.lastMark);
    CFrameworkLock lock;
    EXPECT_EQ(node.handler->Queue().GetPeerCount(), 0u);
  }
}

TEST(ManagementSplitEdgeTest, APeerThatLeavesWhileItsBatchesGoGetsNothingMoreAndTheTimerStops) {
  CManagementNode node(1);
  node.handler->RunAsRoot();
  // 15005 values make four batches, 5001 three times and then 2, so three are still queued when
  // the peer leaves after the first.
  for (uint32_t i = 0; i < 15005; ++i) node.Set("\\big", "v" + std::to_string(i), i % 2 ? TextValue("t") : IntValue(1));
  node.Connect(5, "below", 4);
  M request = Registration({{"\\big", ""}}, true);
  node.Feed(5, request);
  node.Advance(CSendQueue::kPeriodMs);
  ASSERT_EQ(node.links.Written(5).size(), 1u);
  node.Disconnect(5);
  // Four periods are more than the three remaining batches would need, so any batch still sent to
  // the departed peer would be recorded.
  for (int i = 0; i < 4; ++i) node.Advance(CSendQueue::kPeriodMs);
  EXPECT_EQ(node.links.Written(5).size(), 1u);
  CFrameworkLock lock;
  EXPECT_EQ(node.handler->Queue().GetTimerCount(), 0u);
  EXPECT_EQ(node.handler->Queue().GetPeerCount(), 0u);
}

// Builds a configuration message from entries written "key|name". Each map key must contain a bar,
// as the text is cut at the first one. Elements follow the map's sorted order, numbers and texts
// going to their separate arrays. With both flags false it serves as an ordinary change, as the
// port list test uses it.
M InitialConfiguration(const std::map<std::string, CConfigurationValue>& values, bool last, bool segmented) {
  M message;
  message.SetMessageType(M::eMT_CONFIGURATION);
  message.SetVersion(2);
  if (last) message.SetLastBatch(true);
  if (segmented) message.SetSegmentationRequest(true);
  for (const auto& [key, value] : values) {
    const size_t bar = key.find('|');
    if (value.GetType() == CConfigurationValue::kTypeInt) {
      message.AddIntData(M::eO_INSERT, key.substr(0, bar), key.substr(bar + 1), value.GetInt());
    } else {
      message.AddStringData(M::eO_INSERT, key.substr(0, bar), key.substr(bar + 1), value.GetString(),
                            value.IsEncrypted(), false, value.IsEncrypted());
    }
  }
  return message;
}

// Takes the framework lock itself and keeps it for the whole walk, so that the entries cannot
// change between one step and the next. Both numbers and texts come back as text, so the type of a
// value is not checked here.
std::map<std::string, std::string> StoreContents(CConfigurationStore& store) {
  CFrameworkLock lock;
  std::map<std::string, std::string> contents;
  std::string keyPath, valueName;
  CConfigurationValue value;
  for (bool more = store.GetFirstEntry(keyPath, valueName, value); more;
       more = store.GetNextEntry(keyPath, valueName, value)) {
    contents[keyPath + "|" + valueName] =
        value.GetType() == CConfigurationValue::kTypeInt ? std::to_string(value.GetInt()) : value.GetString();
  }
  return contents;
}

// A subscriber of the node's own framework part.
class CRecorder final : public IPushService {
 public:
  // Appends one line per notification, so a comparison with a vector checks the order and the
  // number of notifications as well as their content. A deletion is recorded as the word
  // "deleted", without its value.
  void OnValueChanged(uintptr_t, const std::string& keyPath, const std::string& valueName,
                      const CConfigurationValue& value, bool deleted) override {
    changes.push_back(keyPath + "|" + valueName + "=" + (deleted ? "deleted" : value.MaskedText()));
  }
  void OnChangesComplete(uintptr_t) override {}
  std::vector<std::string> changes;
};

// Follows one node from connecting to running. The store starts with one value that the answer
// lacks, one it repeats and one it changes; these must end up removed, untouched and updated, next
// to the values that are new.
TEST(ManagementInitialConfigurationTest, ItRegistersUpstreamAndTheAnswerReplacesTheStore) {
  CManagementNode node(0, "pc", "app");
  node.Set("\\machines\\pc\\app\\0\\system\\old", "gone", IntValue(1));
  node.Set("\\machines\\pc\\app\\0\\system\\kept", "same", IntValue(2));
  node.Set("\\machines\\pc\\app\\0\\system\\kept", "changed", IntValue(3));
  CRecorder recorder;
  {
    CFrameworkLock lock;
    // The subscription is made before there is a connection. The relative name "engine" stands for
    // the key under this instance's system scope, as the recorded changes show.
    node.push.Register("engine", "", &recorder, reinterpret_cast<uintptr_t>(&recorder));  // announced upstream once connected
  }
  // An outbound connection to a class 2 peer is the upstream of kind 0, so connecting is enough to
  // send the registration.
  node.Connect(9, "upstream", 2, /*outbound=*/true);
  const auto registration = node.links.Written(9);
  ASSERT_GE(registration.size(), 1u);
  const M& first = *registration[0].message;
  EXPECT_EQ(first.GetMessageType(), M::eMT_REGISTER_FOR_CONFIGURATION);
  EXPECT_TRUE(first.IsSegmentationRequest());
  EXPECT_EQ(first.m_cApplicationInfo.ApplicationName.Get(), "app[0]");
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < first.m_aRegisterElement.GetCount(); ++i) keys.push_back(first.m_aRegisterElement.GetElement(i).Key.Get());
  ASSERT_GE(keys.size(), 4u);
  // The four fixed keys come first and in this order: the instance's own root, then the shared
  // ones. Only the start is compared, since the subscriber's key may follow.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 4),
            (std::vector<std::string>{"\\machines\\pc\\app\\0", "\\zorv.ng.framework", "\\applications", "\\tooling"}));

  const std::string base = "\\machines\\pc\\app\\0\\system\\";
  M part1 = InitialConfiguration({{base + "kept|same", IntValue(2)}, {base + "kept|changed", IntValue(30)}}, false, true);
  M part2 = InitialConfiguration({{base + "engine|port", IntValue(5060)}, {base + "engine|name", TextValue("x")}}, true, true);
  node.links.Forget();
  // The part lacks the last-batch mark, so its values are held back and the node goes to state 1.
  // Applying it early would delete "old" and everything else the remaining parts have yet to
  // bring.
  node.Feed(9, part1);
  EXPECT_EQ(node.handler->GetNodeState(), 1);
  EXPECT_EQ(StoreContents(node.store).count(base + "old|gone"), 1u) << "nothing applied before the last part";
  node.Feed(9, part2);
  EXPECT_EQ(node.handler->GetNodeState(), 2);
  // Both parts are applied as one table: "same" and "changed" come from the first, the engine
  // values from the second, and "old" goes because neither part holds it.
  EXPECT_EQ(StoreContents(node.store), (std::map<std::string, std::string>{{base + "kept|same", "2"},
                                                                          {base + "kept|changed", "30"},
                                                                          {base + "engine|port", "5060"},
                                                                          {base + "engine|name", "x"}}));
  // The subscriber hears of its own key only, not of the changes under "kept". The changes arrive
  // in key order, "name" before "port", although the message holds numbers and texts in separate
  // arrays.
  EXPECT_EQ(recorder.changes, (std::vector<std::string>{base + "engine|name=x", base + "engine|port=5060"}));
  EXPECT_EQ(node.links.loaded, std::vector<bool>{true});
  const auto upstream = node.links.Written(9);
  ASSERT_EQ(upstream.size(), 1u) << "the registrations went upstream again";
  EXPECT_EQ(upstream[0].message->GetMessageType(), M::eMT_REGISTER_FOR_CONFIGURATION);
}

// A node waits for its initial configuration from the moment its
// registration goes upstream; each part of a segmented one gives it the
// time again. Cases: nothing comes; one part and then nothing; all of it.
TEST(ManagementInitialConfigurationTest, ANodeGivesUpWaitingForItsInitialConfiguration) {
  const std::string base = "\\machines\\pc\\app\\0\\system\\";
  struct SCase {
    const char* name;
    int parts;  // parts fed, 5 s apart; -1: the whole configuration at once
    uint64_t failsAtMs;  // 0: never
  };
  const uint64_t limit = CManagementMsgHandler::kInitialConfigurationMs;
  for (const SCase& c : {SCase{"nothing comes", 0, limit}, SCase{"one part, then nothing", 1, 5000 + limit},
                         SCase{"all of it", -1, 0}}) {
    SCOPED_TRACE(c.name);
    CManagementNode node(0, "pc", "app");
    node.Connect(9, "upstream", 2, /*outbound=*/true);
    uint64_t elapsed = 0;
    if (c.parts != 0) {
      node.Advance(5000);
      elapsed = 5000;
      M message = InitialConfiguration({{base + "engine|port", IntValue(5060)}}, c.parts < 0, true);
      node.Feed(9, message);
    }
    if (c.failsAtMs != 0) {
      // Stops one millisecond short of the limit. With one part fed at 5000 ms the time restarts,
      // so the failure is due at 35000 ms and the clock moves 35000 - 5000 - 1 = 29999 ms.
      node.Advance(c.failsAtMs - elapsed - 1);
      EXPECT_TRUE(node.links.loaded.empty()) << "reported before its time";
      node.Advance(1);
      EXPECT_EQ(node.links.loaded, std::vector<bool>{false});
      EXPECT_NE(node.handler->GetNodeState(), 2);
    } else {
      EXPECT_EQ(node.links.loaded, std::vector<bool>{true});
    }
    // Two more full limits pass, enough for a timer that was not stopped to report again, after
    // success as well as after failure.
    node.Advance(2 * limit);
    CFrameworkLock lock;
    EXPECT_EQ(node.links.loaded.size(), 1u) << "reported once";
    EXPECT_FALSE(node.handler->IsWaitingForInitialConfiguration());
  }
}

// In the registry kind a changed server port rebuilds the port list of every
// application instance of this computer under "\tooling"; other kinds leave
// "\tooling" alone.
TEST(ManagementChangeTest, AChangedServerPortRebuildsThePortListsInTheRegistryKind) {
  // The port list is built from values whose key ends exactly in this path, whose name is "portnr"
  // and whose type is a number. Each of the nonmatching entries below breaks one of the
  // conditions: another computer, a deeper key, a text value, another name.
  const std::string server = "\\system\\connections\\tcp\\server";
  for (const int32_t kind : {2, 1}) {
    SCOPED_TRACE(kind);
    CManagementNode node(kind, "PC", "app");
    node.handler->RunAsRoot();
    node.Set("\\machines\\pc\\app\\1" + server, "portnr", IntValue(5070));
    node.Set("\\machines\\pc\\other\\0" + server, "portnr", IntValue(6000));
    // Not a server port of an instance of this computer:
    node.Set("\\machines\\elsewhere\\app\\0" + server, "portnr", IntValue(1));
    node.Set("\\machines\\pc\\app\\2" + server + "\\deeper", "portnr", IntValue(2));
    node.Set("\\machines\\pc\\app\\3" + server, "portnr", TextValue("3"));
    node.Set("\\machines\\pc\\app\\4" + server, "port", IntValue(4));
    node.Connect(3, "tool", 1);
    M change = InitialConfiguration({{"\\machines\\pc\\app\\0" + server + "|portnr", IntValue(5060)}}, false, false);
    // The change concerns instance 0 of "app" only, yet the lists of instance 1 and of "other"
    // appear too, so the rebuild goes over all the computer's instances and not just the changed
    // one.
    node.Feed(3, change);
    std::map<std::string, std::string> tooling;
    for (const auto& [key, text] : StoreContents(node.store)) {
      // Compared in lower case because the node's computer name is "PC" while the stored keys use
      // "pc"; the spelling of the built keys is not what is tested.
      if (ToLowerAscii(key).rfind("\\tooling", 0) == 0) tooling[ToLowerAscii(key)] = text;
    }
    if (kind == 2) {
      EXPECT_EQ(tooling, (std::map<std::string, std::string>{{"\\tooling\\machines\\pc\\app\\0|ports", "5060"},
                                                             {"\\tooling\\machines\\pc\\app\\1|ports", "5070"},
                                                             {"\\tooling\\machines\\pc\\other\\0|ports", "6000"}}));
    } else {
      EXPECT_TRUE(tooling.empty());
    }
  }
}

// Three peers of a running node: two follow "\shared", one does not. A
// change that one of them sends reaches the store, the node's own
// subscriber and the other follower, not its sender.
TEST(ManagementChangeTest, AChangeIsAppliedAndRelayedToTheOtherSubscribedPeers) {
  CManagementNode node(1);
  node.handler->RunAsRoot();
  node.Set("\\shared", "a", IntValue(1));
  node.Set("\\shared", "b", TextValue("old"));
  CRecorder recorder;
  {
    CFrameworkLock lock;
    node.push.RegisterAtBase("\\shared", "", &recorder, reinterpret_cast<uintptr_t>(&recorder));
  }
  for (uint32_t peer : {1u, 2u, 3u}) node.Connect(peer, "peer" + std::to_string(peer), 4);
  M follow = Registration({{"\\shared", ""}}, false);
  node.Feed(1, follow);
  node.Feed(2, follow);
  M other = Registration({{"\\elsewhere", ""}}, false);
  node.Feed(3, other);
  const auto answer = node.links.Written(1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(Values(*answer[0].message), (std::map<std::string, std::string>{{"\\shared|a", "1"}, {"\\shared|b", "old"}}));
  node.links.Forget();

  M change;
  change.SetMessageType(M::eMT_CONFIGURATION);
  change.SetVersion(2);
  // Differs from the stored "\shared", "a" in case only, and must update that entry and not create
  // a second one; the store and the relayed message keep the stored spelling.
  change.AddIntData(M::eO_INSERT, "\\Shared", "A", 2);
  change.AddIntData(M::eO_INSERT, "\\shared", "same", 0);  // new
  change.AddStringData(M::eO_DELETE, "\\shared", "b", "", false, false, false);
  change.AddStringData(M::eO_DELETE, "\\shared", "never", "", false, false, false);  // absent: skipped
  // Put in the store after the message is built but before it is fed, so the value is already
  // equal when the change arrives. Setting it this way notifies nobody, otherwise the recorder
  // would list it.
  node.Set("\\shared", "same", IntValue(0));  // present and equal: skipped
  node.Feed(1, change);

  EXPECT_EQ(StoreContents(node.store), (std::map<std::string, std::string>{{"\\shared|a", "2"}, {"\\shared|same", "0"}}));
  EXPECT_EQ(recorder.changes, (std::vector<std::string>{"\\shared|a=2", "\\shared|b=deleted"}));
  EXPECT_TRUE(node.links.Written(1).empty()) << "no echo to the sender";
  EXPECT_TRUE(node.links.Written(3).empty()) << "not subscribed";
  const auto relayed = node.links.Written(2);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].message->GetMessageType(), M::eMT_CONFIGURATION);
  // Only the two effective changes are relayed. The equal value and the deletion of an absent one
  // are dropped before the subscribers and the other peers are served.
  EXPECT_EQ(Values(*relayed[0].message), (std::map<std::string, std::string>{{"\\shared|a", "2"}, {"\\shared|b", "-"}}));

  // The sender's own later change reaches the other follower alone again.
  node.links.Forget();
  M again;
  again.SetMessageType(M::eMT_CONFIGURATION);
  again.AddIntData(M::eO_INSERT, "\\shared", "a", 3);
  node.Feed(2, again);
  EXPECT_TRUE(node.links.Written(2).empty());
  ASSERT_EQ(node.links.Written(1).size(), 1u);
  EXPECT_EQ(Values(*node.links.Written(1)[0].message), (std::map<std::string, std::string>{{"\\shared|a", "3"}}));
}

// A peer is recognised by its name, not by its link id: "nodeA" leaves as peer 1 and returns as
// peer 7. What it missed is added to the answer to its next registration, even when that
// registration asks for something else.
TEST(ManagementChangeTest, APeerThatReturnsReceivesTheChangesItMissed) {
  CManagementNode node(1);
  node.handler->RunAsRoot();
  node.Set("\\shared", "a", IntValue(1));
  node.Set("\\shared", "b", IntValue(2));
  node.Connect(1, "nodeA", 4);
  node.Connect(2, "nodeB", 4);
  // The cache keeps the values a peer followed by name.
  M follow = Registration({{"\\shared", "a"}, {"\\shared", "b"}}, false);
  node.Feed(1, follow);
  node.Disconnect(1);

  M change;
  change.SetMessageType(M::eMT_CONFIGURATION);
  change.AddIntData(M::eO_INSERT, "\\shared", "a", 10);
  change.AddIntData(M::eO_DELETE, "\\shared", "b", 0);
  node.Feed(2, change);

  node.links.Forget();
  node.Connect(7, "nodeA", 4);  // the same node on a new link
  M elsewhere = Registration({{"\\unrelated", ""}}, false);
  node.Feed(7, elsewhere);
  const auto answer = node.links.Written(7);
  ASSERT_EQ(answer.size(), 1u);
  // The deletion is kept as well as the new value; its data is 0, hence "-0".
  EXPECT_EQ(Values(*answer[0].message), (std::map<std::string, std::string>{{"\\shared|a", "10"}, {"\\shared|b", "-0"}}));
  // Handed over once.
  node.links.Forget();
  node.Feed(7, elsewhere);
  // The second answer is still sent, but empty: the missed changes were dropped from the cache
  // once delivered.
  EXPECT_TRUE(Values(*node.links.Written(7)[0].message).empty());
}

TEST(ManagementChangeTest, EncipheredValuesAreMaskedForPeersThatMayNotReadThem) {
  CManagementNode node(1);
  node.handler->RunAsRoot();
  node.Set("\\secret", "password", TextValue("a1b2c3", true));
  // Class 1 is the one class that gets asterisks. The others receive the text as stored, still
  // enciphered.
  const std::pair<uint32_t, const char*> cases[] = {{1, "******"}, {0, "a1b2c3"}, {4, "a1b2c3"}};
  uint32_t peer = 1;
  for (const auto& [peerClass, data] : cases) {
    node.Connect(peer, "p", peerClass);
    M follow = Registration({{"\\secret", ""}}, false);
    node.Feed(peer, follow);
    const auto answer = node.links.Written(peer);
    ASSERT_EQ(answer.size(), 1u);
    ASSERT_EQ(answer[0].message->m_aStringDataElement.GetCount(), 1u);
    const auto& element = answer[0].message->m_aStringDataElement.GetElement(0);
    EXPECT_EQ(element.Data.Get(), data) << peerClass;
    EXPECT_TRUE(element.Encrypt.Get());
    // Also holds for the masked text: without the mark the receiver could take the asterisks for
    // clear text and encipher them as a new value.
    EXPECT_TRUE(element.IsAlreadyEncrypted.Get()) << "never marked as clear text";
    ++peer;
  }
}

TEST(ManagementChangeTest, OldPeersRegisterWithShortKeysAndGetShortKeysBack) {
  CManagementNode node(2, "pc");
  node.handler->RunAsRoot();
  node.Set("\\machines\\pc\\myapp\\system\\connections\\tcp", "port", IntValue(20690));
  node.Set("\\machines\\pc\\myapp\\application\\setting", "x", TextValue("y"));
  node.Connect(1, "old", 0);
  // Version 0 causes the key to be widened to "\machines\pc\myapp", which covers both scopes, and
  // class 0 causes the answer's keys to be narrowed again. Both conditions are needed for this
  // result.
  M follow = Registration({{"myapp", ""}}, false, /*version=*/0);
  node.Feed(1, follow);
  const auto answer = node.links.Written(1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(Values(*answer[0].message),
            (std::map<std::string, std::string>{{"myapp\\connections\\tcp|port", "20690"}, {"myapp\\setting|x", "y"}}));
}

// The physical store answers later: the batch is applied when the network
// storage reports it, not before.
TEST(ManagementChangeTest, APendingBatchIsAppliedWhenTheStorageReportsIt) {
  for (const bool success : {true, false}) {
    CManagementNode node(1);
    Testing::CLaterStore later;
    node.store.SetPhysicalStore(&later);
    node.handler->RunAsRoot();
    node.Connect(1, "p", 4);
    M change;
    change.SetMessageType(M::eMT_CONFIGURATION);
    change.AddIntData(M::eO_INSERT, "\\k", "a", 1);
    change.AddIntData(M::eO_INSERT, "\\k", "b", 2);
    node.Feed(1, change);
    // One request per value has gone to the physical store, but the configuration store must stay
    // empty until the whole batch is reported.
    EXPECT_EQ(later.requests.size(), 2u);
    EXPECT_TRUE(StoreContents(node.store).empty());
    later.CompleteAll(success);
    // The batch is applied as a whole or not at all; after a failure the network storage goes into
    // its reloading state.
    EXPECT_EQ(StoreContents(node.store).size(), success ? 2u : 0u) << success;
    EXPECT_EQ(node.storage.IsReloading(), !success);
    // The later store is declared after the node and so destroyed before it; detaching it keeps
    // the node from holding a pointer to a dead object while it is torn down.
    node.store.SetPhysicalStore(nullptr);
  }
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
