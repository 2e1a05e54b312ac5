#include "framework/config/PushService.h"

#include <gtest/gtest.h>

#include <functional>

#include "framework/config/PushServiceTestSupport.h"
#include "platform/Text.h"

namespace Zorv::Ng::Configuration {
namespace {

using EKind = IManagementRegistrations::EKind;
using SElement = IManagementRegistrations::SElement;

// "a" required, "b" with default 5.
class CPairSection : public CConfigurationSection {
 public:
  // The third argument of BindInt is the default. Without a value for "a" the section stays
  // incomplete and no change is reported; without "b" it reads as 5, so a=7 alone gives 7/5.
  CPairSection() {
    BindInt(a, "a");
    BindInt(b, "b", 5);
  }
  int32_t a = 0;
  int32_t b = 0;
};

// A null section means the sub-key had no complete section before, so a creation reads "null ->
// 2/1". The cast holds because CreateSection makes nothing but CPairSection.
std::string Text(const CConfigurationSection* section) {
  if (!section) return "null";
  const auto& pair = static_cast<const CPairSection&>(*section);
  return Platform::Format("%d/%d", pair.a, pair.b);
}

// Writes down what it hears, one line per notification.
class CRecorder final : public IPushService, public IPushServiceSet {
 public:
  void OnValueChanged(uintptr_t client, const std::string& keyPath, const std::string& valueName,
                      const CConfigurationValue& value, bool deleted) override {
    // The client number leads the line, so one recorder can serve several subscribers and the
    // expected lists show their order.
    Add(Platform::Format("%zu value %s|%s=%s%s", client, keyPath.c_str(), valueName.c_str(),
                         value.MaskedText().c_str(), deleted ? " deleted" : ""));
    // The hook runs after the line is stored but still inside the notification, so a callback that
    // ends the subscription does not lose the line that set it off.
    if (onValue) onValue();
  }
  void OnChangesComplete(uintptr_t client) override { Add(Platform::Format("%zu values done", client)); }
  // The recorder allocates the section and the service holds it until it passes it to
  // ReleaseSection, which deletes it. Equal counts of created and released therefore mean that no
  // section is left.
  CConfigurationSection* CreateSection(uintptr_t, const std::string&) override {
    ++created;
    return new CPairSection;
  }
  void IPushServiceSetChange(uintptr_t client, const std::string& keyPath, const CConfigurationSection* oldSection,
                             const CConfigurationSection& newSection) override {
    Add(Platform::Format("%zu change %s %s -> %s", client, keyPath.c_str(), Text(oldSection).c_str(),
                         Text(&newSection).c_str()));
    if (onChange) onChange();
  }
  void IPushServiceSetDelete(uintptr_t client, const std::string& keyPath,
                             const CConfigurationSection& oldSection) override {
    Add(Platform::Format("%zu delete %s %s", client, keyPath.c_str(), Text(&oldSection).c_str()));
  }
  void OnSetChangesComplete(uintptr_t client) override { Add(Platform::Format("%zu sets done", client)); }
  void ReleaseSection(uintptr_t, const std::string&, CConfigurationSection* section) override {
    ++released;
    delete section;
  }
  std::vector<std::string> Take() { return std::exchange(lines, {}); }

  std::vector<std::string> lines;
  int created = 0;
  int released = 0;
  std::function<void()> onValue;
  std::function<void()> onChange;

 private:
  void Add(std::string line) { lines.push_back(std::move(line)); }
};

// The management side: records what it is asked to send, refusing while told to.
class CManagement final : public IManagementRegistrations {
 public:
  bool SendRegistrations(EKind kind, const std::vector<SElement>& elements) override {
    // Recorded before the answer is given, so a refused announcement shows in `sent` too.
    sent.push_back({kind, elements});
    return accept;
  }
  bool SendRegistrationsOn(uintptr_t connection, EKind kind, const std::vector<SElement>& elements) override {
    resent.push_back({connection, {kind, elements}});
    return true;
  }
  void SetValueOnManagementService(const std::string&, const std::string&, const CConfigurationValue&,
                                   ISetValueRequester*, uintptr_t) override {}
  void StopSender() override { ++stops; }

  bool accept = true;
  std::vector<std::pair<EKind, std::vector<SElement>>> sent;
  std::vector<std::pair<uintptr_t, std::pair<EKind, std::vector<SElement>>>> resent;
  int stops = 0;
};

CConfigurationValue Int(int32_t number) { return PushedInt(number); }

class PushServiceTest : public ::testing::Test {
 protected:
  PushServiceTest() {
    store_.SetRegistryKey(Platform::kRegCurrentUser, "");
    store_.TerminateBasePath();
    push_.SetManagementRegistrations(&management_);
  }
  // Shutdown has to run in the destructor's body: it calls StopSender and releases sections
  // through the recorder, and management_ and recorder_, declared after push_, are destroyed
  // before it.
  ~PushServiceTest() override { push_.Shutdown(); }
  std::string Push(const std::string& keyPath, const TPushedValues& values, bool deleted = false) {
    return PushValues(keyPath, values, deleted, store_, push_);
  }
  std::vector<std::string> Pending() {
    std::vector<std::string> pending;
    std::string keyPath, valueName;
    bool unregister = false;
    for (bool ok = push_.GetFirstPendingRegistration(keyPath, valueName, unregister); ok;
         ok = push_.GetNextPendingRegistration(keyPath, valueName, unregister)) {
      pending.push_back(keyPath + "|" + valueName + (unregister ? " unregister" : " register"));
    }
    return pending;
  }

  CConfigurationStore store_;
  CPushService push_{&store_};
  CManagement management_;
  CRecorder recorder_;
};

TEST_F(PushServiceTest, ValueSubscribersHearEveryDepthSetSubscribersTheKeyAndItsSubkeys) {
  push_.Register("\\A", "", &recorder_, 1);
  push_.RegisterKey("\\a", &recorder_, 2);
  push_.Register("\\a\\b", "X", &recorder_, 3);

  // Two levels below \a: the value subscriber hears it, while the set subscriber reaches only one
  // level down and does not even get a completion call.
  Push("\\a\\b\\c", {{"x", Int(1)}});
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"1 value \\a\\b\\c|x=1", "1 values done"}));
  Push("\\a\\b", {{"x", Int(2)}, {"a", Int(7)}});
  // For one value the subscriber on the deeper key comes first, 3 before 1. The pair has no member
  // for x, so the set takes only a=7 and fills b with 5; its change waits until both values are
  // delivered, and the completion calls come last.
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"3 value \\a\\b|x=2", "1 value \\a\\b|x=2", "1 value \\a\\b|a=7",
                                                        "2 change \\a\\b null -> 7/5", "2 sets done", "1 values done",
                                                        "3 values done"}));
  Push("\\a", {{"a", Int(1)}});
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"1 value \\a|a=1", "2 change \\a null -> 1/5", "2 sets done",
                                                        "1 values done"}));
}

TEST_F(PushServiceTest, SetSubscribersHearEachSubkeyOnceAtTheEndOfTheBatch) {
  push_.RegisterKey("\\s", &recorder_, 9);
  // The rows run in order on one sub-key, each starting from what the last one left. The b=1 of
  // the first row is kept, so a=2 then completes the pair as 2/1; deleting b turns 3/4 into 3/5,
  // and deleting a ends the set with 3/5 as its last state.
  struct Step {
    const char* name;
    TPushedValues values;
    bool deleted;
    std::vector<std::string> heard;
  } steps[] = {
      {"incomplete: only the defaulted value", {{"b", Int(1)}}, false, {"9 sets done"}},
      {"complete: created", {{"a", Int(2)}}, false, {"9 change \\s\\k null -> 2/1", "9 sets done"}},
      {"two values of one sub-key: one change", {{"a", Int(3)}, {"b", Int(4)}}, false,
       {"9 change \\s\\k 2/1 -> 3/4", "9 sets done"}},
      {"the same value again: no change", {{"a", Int(3)}}, false, {"9 sets done"}},
      {"the defaulted value deleted: its default", {{"b", {}}}, true, {"9 change \\s\\k 3/4 -> 3/5", "9 sets done"}},
      {"the required value deleted: deleted", {{"a", {}}}, true, {"9 delete \\s\\k 3/5", "9 sets done"}},
      {"deleted again: nothing", {{"a", {}}}, true, {"9 sets done"}},
  };
  for (const Step& step : steps) {
    Push("\\s\\k", step.values, step.deleted);
    EXPECT_EQ(recorder_.Take(), step.heard) << step.name;
  }
  // One sub-key, one pair of sections, reused by every batch.
  EXPECT_EQ(recorder_.created, 2);
  push_.UnregisterAll(9);
  EXPECT_EQ(recorder_.released, 2);
  Push("\\s\\k", {{"a", Int(1)}});
  EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(PushServiceTest, AnnouncesKeysOutsideTheBaseAndTheFrameworkRoots) {
  // The base becomes \machines\h\app\0, and the relative key Storage resolves below it to
  // \machines\h\app\0\system\storage, as the key list at the end shows.
  store_.SetMachineBasePath("h", "app", "0");
  push_.Register("Storage", "x", &recorder_, 1);              // below the base
  push_.Register("\\applications\\a", "", &recorder_, 1);      // a framework root
  push_.Register("\\tooling", "", &recorder_, 1);
  push_.Register("\\zorv.ng.framework\\x", "", &recorder_, 1);
  EXPECT_TRUE(management_.sent.empty());

  push_.Register("\\machines\\other\\x", "Y", &recorder_, 1);
  push_.Register("\\machines\\other\\x", "y", &recorder_, 2);  // not the first: no announcement
  ASSERT_EQ(management_.sent.size(), 1u);
  EXPECT_EQ(management_.sent[0].first, EKind::kConfiguration);
  EXPECT_EQ(management_.sent[0].second, (std::vector<SElement>{{"\\machines\\other\\x", "y", false}}));
  push_.Unregister("\\machines\\other\\x", "y", 1);
  EXPECT_EQ(management_.sent.size(), 1u) << "a subscriber is left";
  push_.UnregisterAll(2);
  ASSERT_EQ(management_.sent.size(), 2u);
  EXPECT_EQ(management_.sent[1].second, (std::vector<SElement>{{"\\machines\\other\\x", "y", true}}));

  // Unsent announcements wait; a registration and its unregistration cancel out.
  management_.accept = false;
  push_.Register("\\machines\\p", "", &recorder_, 1);
  push_.Register("\\machines\\q", "", &recorder_, 1);
  // Both sends were refused, so both keys wait. Unregistering p before its announcement was
  // accepted removes the entry instead of adding an unregister one.
  EXPECT_EQ(Pending(), (std::vector<std::string>{"\\machines\\p| register", "\\machines\\q| register"}));
  push_.Unregister("\\machines\\p", "", 1);
  EXPECT_EQ(Pending(), (std::vector<std::string>{"\\machines\\q| register"}));
  management_.accept = true;
  push_.ResendRegistrations(77);
  ASSERT_EQ(management_.resent.size(), 1u);
  EXPECT_EQ(management_.resent[0].first, 77u);
  EXPECT_EQ(management_.resent[0].second.second, (std::vector<SElement>{{"\\machines\\q", "", false}}));
  push_.ClearPendingRegistrations();
  EXPECT_TRUE(Pending().empty());

  TConfigurationKey key;
  std::vector<std::string> keys;
  for (bool ok = push_.GetFirstRegisteredKey(key); ok; ok = push_.GetNextRegisteredKey(key)) keys.push_back(key.keyPath);
  EXPECT_EQ(keys, (std::vector<std::string>{"\\applications\\a", "\\machines\\h\\app\\0\\system\\storage",
                                            "\\machines\\q", "\\tooling", "\\zorv.ng.framework\\x"}));
}

TEST_F(PushServiceTest, PhysicalStoreKindsLeaveOnlyTheBaseForms) {
  for (int32_t kind : {2, 3, 4}) {
    push_.SetConfigurationKind(kind);
    // In these kinds Register brings no delivery, so client 1 stays silent and only the
    // subscription made at the base hears the change.
    push_.Register("\\k", "", &recorder_, 1);
    push_.RegisterAtBase("k", "", &recorder_, 2);
    Push("\\k", {{"a", Int(kind)}});
    EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{Platform::Format("2 value \\k|a=%d", kind), "2 values done"}))
        << kind;
    push_.UnregisterAtBase("k", "", 2);
  }
  push_.SetConfigurationKind(0);
  push_.Register("\\k", "", &recorder_, 1);
  Push("\\k", {{"a", Int(1)}});
  EXPECT_EQ(recorder_.Take().size(), 2u);
}

TEST_F(PushServiceTest, KeptKeysRecordTheirLatestChangeForTheClientName) {
  push_.Register("\\a", "x", &recorder_, 1);
  push_.Register("\\b", "", &recorder_, 1);
  // Ends the subscriptions but keeps their keys under the name "peer", where later changes are
  // stored instead of delivered.
  push_.UnregisterAll(1, true, "peer");
  Push("\\a", {{"x", Int(1)}});
  Push("\\a", {{"x", Int(2)}});
  std::string keyPath, valueName;
  CConfigurationValue value;
  // Starts as true, so the check for false below proves that the call wrote it.
  bool deleted = true;
  ASSERT_TRUE(push_.GetFirstCachedValue("peer", keyPath, valueName, value, deleted));
  EXPECT_EQ(keyPath + "|" + valueName, "\\a|x");
  EXPECT_EQ(value, Int(2));
  EXPECT_FALSE(deleted);
  ASSERT_TRUE(push_.GetNextCachedValue(keyPath, valueName, value, deleted));
  EXPECT_EQ(keyPath, "\\b");
  // \b had no change after the client left, yet it is still listed, with a value of no type.
  EXPECT_EQ(value.GetType(), CConfigurationValue::kTypeNone);
  EXPECT_FALSE(push_.GetNextCachedValue(keyPath, valueName, value, deleted));
  push_.RemoveCachedClient("peer");
  EXPECT_FALSE(push_.GetFirstCachedValue("peer", keyPath, valueName, value, deleted));
  EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(PushServiceTest, SubscribersMayEndSubscriptionsInsideANotification) {
  push_.RegisterKey("\\s", &recorder_, 1);
  push_.Register("\\s", "", &recorder_, 2);
  Push("\\s\\k", {{"a", Int(1)}});
  recorder_.Take();
  // The value subscriber ends both subscriptions while the batch runs; the
  // set's sections go when the delivery ends, and it hears nothing more.
  recorder_.onValue = [&] { push_.UnregisterAll(1); push_.UnregisterAll(2); };
  Push("\\s\\k", {{"a", Int(2)}, {"b", Int(3)}});
  // b=3 and both completion calls are absent: a subscription ended in the middle of a batch gets
  // nothing more from it.
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"2 value \\s\\k|a=2"}));
  EXPECT_EQ(recorder_.released, recorder_.created);

  // A set subscriber that ends its subscription on a change.
  push_.RegisterKey("\\t", &recorder_, 3);
  recorder_.onValue = nullptr;
  recorder_.onChange = [&] { push_.UnregisterAll(3); };
  Push("\\t\\k", {{"a", Int(1)}});
  Push("\\t\\l", {{"a", Int(1)}});
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"3 change \\t\\k null -> 1/5"}));
  EXPECT_EQ(recorder_.released, recorder_.created);
}

TEST_F(PushServiceTest, ShutdownReleasesEverySectionAndStopsTheSender) {
  push_.RegisterKey("\\s", &recorder_, 1);
  push_.RegisterKey("\\t", &recorder_, 2);
  Push("\\s\\k", {{"a", Int(1)}});
  Push("\\t", {{"a", Int(1)}});
  EXPECT_EQ(recorder_.created, 4);
  push_.Shutdown();
  EXPECT_EQ(recorder_.released, 4);
  // Checked before the fixture's destructor calls Shutdown again, so Shutdown has to bear being
  // repeated.
  EXPECT_EQ(management_.stops, 1);
  recorder_.Take();
  Push("\\s\\k", {{"a", Int(2)}});
  EXPECT_TRUE(recorder_.Take().empty());
}

TEST_F(PushServiceTest, StatusSubscriptionsAnnounceTheirKeysAndHearStatusValues) {
  store_.SetMachineBasePath("h", "app", "0");
  push_.RegisterStatus("Status\\Link\\", "State", &recorder_, 1);
  push_.RegisterStatus("status\\link\\", "state", &recorder_, 2);
  // One announcement serves both registrations, whose paths and names differ only in case. It
  // carries the path relative to the base, without the closing backslash.
  ASSERT_EQ(management_.sent.size(), 1u);
  EXPECT_EQ(management_.sent[0].first, EKind::kStatus);
  EXPECT_EQ(management_.sent[0].second, (std::vector<SElement>{{"status\\link", "state", false}}));

  push_.NotifyStatus("Status\\Link\\", "State", CConfigurationValue("up"));
  // Subscribers get the full path with its closing backslash; no completion call follows, unlike
  // after a configuration batch.
  EXPECT_EQ(recorder_.Take(), (std::vector<std::string>{"1 value \\machines\\h\\app\\0\\status\\link\\|State=up",
                                                        "2 value \\machines\\h\\app\\0\\status\\link\\|State=up"}));
  EXPECT_EQ(push_.RelativeStatusKeyPath("\\Machines\\H\\App\\0\\Status"), "status");

  push_.ResendStatusRegistrations(5, 2, "other");
  EXPECT_TRUE(management_.resent.empty());
  push_.ResendStatusRegistrations(5, 4, "");
  ASSERT_EQ(management_.resent.size(), 1u);

  push_.UnregisterStatus("status\\link\\", "state", 1);
  push_.UnregisterStatus("status\\link\\", "state", 2);
  ASSERT_EQ(management_.sent.size(), 2u);
  EXPECT_EQ(management_.sent[1].first, EKind::kStatusEnd);
  push_.NotifyStatus("status\\link\\", "state", CConfigurationValue("down"));
  EXPECT_TRUE(recorder_.Take().empty());
}

}  // namespace
}  // namespace Zorv::Ng::Configuration
