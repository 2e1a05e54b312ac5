// The verification tasks against the real engine on the service's stand-in
// with its verification server: what each request carries, every result
// code's text, the validated number among the verified ones, a start while
// logged off, and Cancel with a reply in flight.
#include <gtest/gtest.h>

#include <mutex>

#include "engine/brand/LabelInfo.h"
#include "messaging/VerificationServerV2Message.h"
#include "tools/connserver/VerificationServerStandIn.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/VerificationTasks.h"
#include "ui/views/model/ViewsServiceTestSupport.h"

namespace Zorv::Views {
namespace {

namespace V = Task::Verification;
using ConnServer::CVerificationServerStandIn;
using VM = CVerificationServerV2Message;

// Every result of every interface, as "Name" or "Name: text", in order;
// the results come on the engine's thread.
class CListener final : public V::IGetVerifiedNumbers,
                        public V::IVerificationSms,
                        public V::IVerificationNarrator,
                        public V::IVerificationValidate {
 public:
  // Wraps the numbers in brackets one by one, so that an empty number still shows up, as "[]", and
  // the order can be compared as one string.
  void IGetVerifiedNumbersSuccess(const std::vector<std::string>& numbers) override {
    std::string list;
    for (const auto& n : numbers) list += "[" + n + "]";
    Add("NumbersSuccess: " + list);
  }
  void IGetVerifiedNumbersNoData() override { Add("NumbersNoData"); }
  void IGetVerifiedNumbersFailed(const std::string& text) override { Add("NumbersFailed: " + text); }
  void IVerificationSmsSuccess() override { Add("SmsSuccess"); }
  void IVerificationSmsFailed(const std::string& text) override { Add("SmsFailed: " + text); }
  void IVerificationNarratorSuccess() override { Add("NarratorSuccess"); }
  void IVerificationNarratorFailed(const std::string& text) override { Add("NarratorFailed: " + text); }
  void IVerificationValidateSuccess() override { Add("ValidateSuccess"); }
  void IVerificationValidateFailed(const std::string& text) override { Add("ValidateFailed: " + text); }

  // Returns a copy taken under the mutex, so the test can poll and compare while the engine's
  // thread is still adding results.
  std::vector<std::string> Results() {
    std::lock_guard lock(mutex_);
    return results_;
  }
  size_t Count() { return Results().size(); }

 private:
  // Runs on the engine's thread for the callbacks above; the mutex keeps the vector from growing
  // while Results copies it.
  void Add(std::string result) {
    std::lock_guard lock(mutex_);
    results_.push_back(std::move(result));
  }
  std::mutex mutex_;
  std::vector<std::string> results_;
};

constexpr const char* kMobile = "+31612345678";

class VerificationTasksOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.credentials.Set(&credentials);
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    verification.Attach(rig.service.Sessions());
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, true);
    rig.kernel.Logon();
    ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
  }
  // The rig was given a pointer to credentials, which is declared after the rig and so destroyed
  // before it; the pointer is cleared while both still exist.
  void TearDown() override { rig.credentials.Set(nullptr); }

  // Sends the SMS request and waits for its one result.
  std::string SmsResult(CListener& listener) {
    // The caller must pass a listener without results, since the wait below ends at a count of
    // exactly one. A request that is not started or not answered returns a text that matches no
    // callback, so the caller's comparison fails with a readable reason.
    ICancelable* handle = nullptr;
    if (!V::StartSmsRequest(rig.kernel, "anna", kMobile, 7, &listener, handle)) return "not started";
    if (!rig.Until([&] { return listener.Count() == 1; })) return "no result";
    return listener.Results()[0];
  }
  size_t LiveTasks() {
    // The task list has no lock of its own; its users hold the framework lock. Taking it here also
    // waits for a reply that is just being delivered.
    Ng::CFrameworkLock lock;
    return Task::TaskList().Count();
  }

  Testing::CViewsServiceRig rig;
  CVerificationServerStandIn verification;
  CLoginCredentials credentials;
  Testing::CBusReceiver mainWindow{[](Engine::SNotification&) {}};
};

// Starts all four kinds of request without waiting in between, so that their replies have to be
// told apart. One handle variable is enough, as it is overwritten by the next start and nothing is
// cancelled here.
TEST_F(VerificationTasksOnTheService, EachRequestCarriesItsElements) {
  CListener listener;
  ICancelable* handle = nullptr;
  ASSERT_TRUE(V::StartGetVerifiedNumbers(rig.kernel, "anna", 42, &listener, handle));
  ASSERT_TRUE(V::StartSmsRequest(rig.kernel, "anna", kMobile, 7, &listener, handle));
  ASSERT_TRUE(V::StartNarratorRequest(rig.kernel, "anna", "+4930123456", 8, &listener, handle));
  ASSERT_TRUE(V::StartValidateRequest(rig.kernel, "anna", kMobile, "9876", 9, &listener, handle));
  ASSERT_TRUE(rig.Until([&] { return listener.Count() == 4; }));

  struct SCase {
    int32_t type;
    bool number;
    std::string value;
    bool code;
    bool label;
    int32_t labelValue;
    bool qox;
  };
  // One row for each request in the order of the starts above; the index pairs a row with what the
  // server recorded. Only the lookup carries the qox element, and only the validation carries a
  // code.
  const SCase cases[] = {
      {VM::IEMessageType::kGetVerificationInfo, false, "", false, false, 0, true},
      {VM::IEMessageType::kStartSmsVerify, true, kMobile, false, true, 7, false},
      {VM::IEMessageType::kStartNarratorVerify, true, "+4930123456", false, true, 8, false},
      {VM::IEMessageType::kValidateVerification, true, kMobile, true, true, 9, false},
  };
  const auto requests = verification.Requests();
  ASSERT_EQ(requests.size(), std::size(cases));
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& r = requests[i];
    const SCase& c = cases[i];
    EXPECT_EQ(r.type, c.type);
    EXPECT_EQ(r.user, "anna");
    EXPECT_EQ(r.hasNumber, c.number);
    EXPECT_EQ(r.number, c.value);
    EXPECT_EQ(r.hasCode, c.code);
    // A request without a code must be recorded with an empty one, not with a value left over from
    // another request.
    EXPECT_EQ(r.code, c.code ? "9876" : "");
    EXPECT_EQ(r.hasLabel, c.label);
    EXPECT_EQ(r.label, c.labelValue);
    EXPECT_EQ(r.hasQoxInfo, c.qox);
    // The 42 is the product number given to StartGetVerifiedNumbers; the customer number is
    // expected as 0, as the start operation has no parameter for it.
    if (c.qox) {
      EXPECT_EQ(r.customerNumber, 0u);
      EXPECT_EQ(r.productNumber, 42u);
    }
    EXPECT_TRUE(r.hasProcessVersion);
    EXPECT_EQ(r.process, 1);  // the client
    EXPECT_TRUE(r.hasPlatform);
    EXPECT_EQ(r.platform, 1);  // the desktop
  }
  // Each reply reached its own interface: four requests in flight, four
  // query ids.
  EXPECT_EQ(listener.Results(), (std::vector<std::string>{"NumbersNoData", "SmsSuccess", "NarratorSuccess",
                                                          "ValidateFailed: " + V::GetVerificationResultText(100000)}));
  // The first two requests went out back to back, so their query ids are neighbours.
  EXPECT_EQ(requests[0].queryId + 1, requests[1].queryId);
  // The fourth result can be counted while its callback is still running. LiveTasks waits for the
  // framework lock held during that delivery, so the last task is expected to be gone as well.
  EXPECT_EQ(LiveTasks(), 0u);
}

// Makes the server refuse the SMS request with one code after another and compares the end of the
// text the listener gets, then the string id listed for the code.
TEST_F(VerificationTasksOnTheService, EveryResultCodeRefusedShowsItsText) {
  struct SCase {
    int32_t code;
    uint32_t stringId;
    const char* ending;  // how the English text ends
  };
  // The codes 3, 109, 1001 and 123456 are not in the client's table, so they take the unknown text
  // with id 1156. Code 1 has a success text, but as a refusal it still arrives through the failed
  // callback, with the phone number filled in.
  const SCase cases[] = {
      {1, 1138, "+31612345678 was successfully verified! Press FINISH to proceed."},
      {2, 1139, "(Error 2)."},
      {3, 1156, "(Error 0)."},
      {100, 1140, "(Error 100)."},
      {101, 1141, "(Error 101)."},
      {102, 1142, "(Error 102)."},
      {103, 1143, "(Error 103)."},
      {104, 1144, "(Error 104)."},
      {105, 1145, "(Error 105)."},
      {106, 1146, "(Error 106)."},
      {107, 1147, "(Error 107)."},
      {108, 1148, "(Error 108)."},
      {109, 1156, "(Error 0)."},
      {1000, 1149, "(Error 1000)."},
      {1001, 1156, "(Error 0)."},
      {1002, 1150, "(Error 1002)."},
      {1003, 1151, "(Error 1003)."},
      {1004, 1152, "(Error 1004)."},
      {10000, 1153, "(Error 10000)."},
      {10001, 1154, "(Error 100001)."},
      {100000, 1155, "(Error 100000)."},
      {123456, 1156, "(Error 0)."},
  };
  // The script and the listener are new for each code: the script replaces the previous refusal,
  // and SmsResult needs a listener that starts at zero results.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.code);
    CVerificationServerStandIn::SScript script;
    script.refusals[VM::IEMessageType::kStartSmsVerify] = c.code;
    verification.SetScript(script);
    CListener listener;
    const std::string result = SmsResult(listener);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    // The prefix is 11 characters long, which is what substr drops below.
    ASSERT_EQ(result.rfind("SmsFailed: ", 0), 0u) << result;
    const std::string text = result.substr(11);
    // Both sizes are unsigned: with a text shorter than the ending the subtraction below would
    // wrap around, so the test stops here first.
    ASSERT_GE(text.size(), std::strlen(c.ending));
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.ending)), c.ending);
    // Repeats the lookup by hand: the id stays that of the unknown result unless the table has an
    // entry for the code.
    uint32_t id = V::kUnknownResult.stringId;
    for (const auto& entry : V::ResultTexts())
      if (entry.code == c.code) id = entry.stringId;
    EXPECT_EQ(id, c.stringId);
  }
}

TEST_F(VerificationTasksOnTheService, AnswersWithoutAServerResultFailWithTheUnknownText) {
  const std::string unknown = "SmsFailed: " + V::GetVerificationResultText(0);
  // Makes sure that the expected text really is the one for the unknown result; otherwise the
  // comparisons below could agree on a wrong text.
  ASSERT_NE(unknown.find("(Error 0)"), std::string::npos);
  for (auto how : {CVerificationServerStandIn::EAnswer::kNoResult, CVerificationServerStandIn::EAnswer::kRelayFailure}) {
    CVerificationServerStandIn::SScript script;
    script.answers[VM::IEMessageType::kStartSmsVerify] = how;
    verification.SetScript(script);
    CListener listener;
    EXPECT_EQ(SmsResult(listener), unknown);
  }
  EXPECT_EQ(LiveTasks(), 0u);
}

// Follows one number through a wrong code, the right code and the lookup. Waiting for each result
// before the next start fixes the order of the results and lets the validation take effect before
// the lookup asks for the list.
TEST_F(VerificationTasksOnTheService, AValidatedNumberIsAmongTheVerifiedOnes) {
  CVerificationServerStandIn::SScript script;
  script.code = "4711";
  verification.SetScript(script);
  // An empty entry is put in first to show that the client passes the list on as received, without
  // dropping or sorting anything.
  verification.AddVerified("anna", "");
  verification.AddVerified("anna", "+4930123456");
  CListener listener;
  ICancelable* handle = nullptr;
  ASSERT_TRUE(V::StartValidateRequest(rig.kernel, "anna", kMobile, "4712", 1, &listener, handle));
  ASSERT_TRUE(rig.Until([&] { return listener.Count() == 1; }));
  ASSERT_TRUE(V::StartValidateRequest(rig.kernel, "anna", kMobile, "4711", 1, &listener, handle));
  ASSERT_TRUE(rig.Until([&] { return listener.Count() == 2; }));
  ASSERT_TRUE(V::StartGetVerifiedNumbers(rig.kernel, "anna", 1, &listener, handle));
  ASSERT_TRUE(rig.Until([&] { return listener.Count() == 3; }));
  // The empty number stays in its place.
  EXPECT_EQ(listener.Results(),
            (std::vector<std::string>{"ValidateFailed: " + V::GetVerificationResultText(100000), "ValidateSuccess",
                                      "NumbersSuccess: [][+4930123456][+31612345678]"}));
}

// After the logoff has reached the engine's null state, all four starts must return false and
// leave nothing behind: no handle, no task and no callback.
TEST_F(VerificationTasksOnTheService, LoggedOffNothingStartsAndNoTaskIsLeft) {
  rig.kernel.Logoff(0, "");
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));
  CListener listener;
  // A marker that is compared but never called through. Because it is not null, even a start that
  // only reset the handle to nullptr would be noticed.
  ICancelable* const untouched = reinterpret_cast<ICancelable*>(&listener);
  ICancelable* handle = untouched;
  const size_t before = LiveTasks();
  EXPECT_FALSE(V::StartGetVerifiedNumbers(rig.kernel, "anna", 1, &listener, handle));
  EXPECT_FALSE(V::StartSmsRequest(rig.kernel, "anna", kMobile, 1, &listener, handle));
  EXPECT_FALSE(V::StartNarratorRequest(rig.kernel, "anna", kMobile, 1, &listener, handle));
  EXPECT_FALSE(V::StartValidateRequest(rig.kernel, "anna", kMobile, "1234", 1, &listener, handle));
  EXPECT_EQ(handle, untouched);
  EXPECT_EQ(LiveTasks(), before);
  EXPECT_EQ(listener.Count(), 0u);
}

// An owner as the views are: it starts and cancels under the framework
// lock and forgets its handle in the result. Cancel races the reply on the
// engine's thread: each request ends exactly once, by its result or by
// Cancel, and no task is left.
class COwner final : public V::IVerificationSms {
 public:
  void IVerificationSmsSuccess() override { End(); }
  void IVerificationSmsFailed(const std::string&) override { End(); }
  // The reply's thread already holds the framework lock when it calls this, so the lock is taken a
  // second time on the same thread. A null handle here would mean a result after Cancel, a second
  // result, or one that came before the start wrote the handle.
  void End() {
    Ng::CFrameworkLock lock;
    EXPECT_NE(handle, nullptr);
    handle = nullptr;
    ++results;
  }
  ICancelable* handle = nullptr;  // under the framework lock
  int results = 0;
};

// Even rounds cancel right after the start. Odd rounds first wait until the server has recorded
// the request, for example six requests in round 5, so that the reply is close or already
// delivered when Cancel is tried.
TEST_F(VerificationTasksOnTheService, CancelRacingTheReplyEndsEachTaskOnce) {
  COwner owner;
  int cancels = 0;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    {
      // Held across the start, so no result can run before owner.handle has been written.
      Ng::CFrameworkLock lock;
      ASSERT_TRUE(V::StartSmsRequest(rig.kernel, "anna", kMobile, 1, &owner, owner.handle));
    }
    // Let the reply come closer on some rounds.
    if (round % 2 == 1) rig.Until([&] { return verification.Requests().size() == static_cast<size_t>(round + 1); });
    // Under the lock only two cases remain: the result came and cleared the handle, or the task is
    // still live and may be cancelled. Clearing the handle after Cancel is needed because the task
    // is destroyed.
    Ng::CFrameworkLock lock;
    if (owner.handle != nullptr) {
      owner.handle->Cancel();
      owner.handle = nullptr;
      ++cancels;
    }
  }
  // One more request is answered after the races, which gives a stray late result the time to show
  // up in the sums below.
  CListener later;
  EXPECT_EQ(SmsResult(later), "SmsSuccess");
  Ng::CFrameworkLock lock;
  // Each round adds one to exactly one of the two counters: 25 results would have to go with 15
  // cancels.
  EXPECT_EQ(owner.results + cancels, kRounds);
  EXPECT_EQ(Task::TaskList().Count(), 0u);
}

TEST_F(VerificationTasksOnTheService, CancelRightAfterTheStartLeavesNoResult) {
  CListener cancelled;
  {
    Ng::CFrameworkLock lock;  // the reply cannot be delivered before Cancel
    ICancelable* handle = nullptr;
    // With the lock held from the start to Cancel the outcome does not depend on timing, unlike in
    // the race above.
    ASSERT_TRUE(V::StartSmsRequest(rig.kernel, "anna", kMobile, 1, &cancelled, handle));
    EXPECT_EQ(Task::TaskList().Count(), 1u);
    handle->Cancel();
    EXPECT_EQ(Task::TaskList().Count(), 0u);
  }
  // A later request's answer comes after the cancelled one's would have.
  CListener later;
  EXPECT_EQ(SmsResult(later), "SmsSuccess");
  // The cancelled request did reach the server: Cancel withdraws the client's interest in the
  // reply, not the message already sent.
  EXPECT_EQ(verification.Requests().size(), 2u);
  EXPECT_EQ(cancelled.Count(), 0u);
}

}  // namespace
}  // namespace Zorv::Views
