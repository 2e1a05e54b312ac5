/*
 * Runs receivers on notifications with chosen elements missing and checks the result each one
 * records, then checks how the session counters follow creation and cancelling. The counters sit
 * in one list shared by the whole process, so both tests compare with figures read beforehand
 * instead of fixed numbers. Sessions are made with new and never deleted here, because Start or
 * Cancel ends them.
 */
#include "vtp/requests/SessionBase.h"

#include <gtest/gtest.h>

#include "framework/lock/FrameworkLock.h"

namespace {

TEST(CUNSSessionReceiver, TheFirstMissingElementIsTheError) {
  struct Case {
    const char* name;
    bool id, user, session;
    bool success;
    const char* description;
  };
  // The second row lacks all three elements and still expects only the id error, which pins the
  // order of the checks.
  const Case cases[] = {
      {"all present", true, true, true, true, ""},
      {"no id wins over the others", false, false, false, false, "Missing IE Id"},
      {"no user name", true, false, true, false, "Missing IE UserName"},
      {"no session", true, true, false, false, "Missing IE SessionInfo"},
  };
  Zorv::Ng::CFrameworkLock lock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUserNotificationClientMessage notification;
    notification.m_cNotificationID.SetPresent(c.id);
    notification.m_cUserName.SetPresent(c.user);
    notification.m_cSessionID.SetPresent(c.session);

    // The receiver ends itself inside Start; its message is read through a
    // subclass that copies it out on the way.
    struct CProbe : CUNSSessionReceiver {
      explicit CProbe(CUserNotificationClientMessage* out) : out_(out) {}
      // Runs before the base destructors, so the message still exists when it is copied.
      ~CProbe() override { *out_ = GetMessage(); }
      CUserNotificationClientMessage* out_;
    };
    const CSessionListOld::SStatistics before = CSessionListOld::GetInstance().GetStatistics();
    CUserNotificationClientMessage result;
    auto* receiver = new CProbe(&result);
    receiver->Init(notification);
    receiver->Start();

    // Fatal on purpose: without a result element the values below mean nothing.
    ASSERT_TRUE(result.m_cResult.IsPresent());
    EXPECT_EQ(result.m_cResult.bSuccess.Get(), c.success);
    EXPECT_EQ(result.m_cResult.sDescription.Get(), c.description);
    const CSessionListOld::SStatistics after = CSessionListOld::GetInstance().GetStatistics();
    EXPECT_EQ(after.live, before.live);
    EXPECT_EQ(after.total, before.total + 1);
  }
}

TEST(CSessionListOld, PeakGrowsOnlyPastTheLiveCount) {
  Zorv::Ng::CFrameworkLock lock;
  struct CIdle : CSessionBase {
    void Start() override {}
  };
  const uint32_t peakBefore = CSessionListOld::GetInstance().GetStatistics().peak;
  const uint32_t liveBefore = CSessionListOld::GetInstance().GetStatistics().live;
  auto* a = new CIdle;
  auto* b = new CIdle;
  EXPECT_EQ(CSessionListOld::GetInstance().GetStatistics().live, liveBefore + 2);
  b->Cancel();
  a->Cancel();
  // With 0 alive and a peak of 1 before, a and b raise the peak to 2; c alone makes 1 alive and
  // must leave it at 2.
  auto* c = new CIdle;
  c->Cancel();
  EXPECT_EQ(CSessionListOld::GetInstance().GetStatistics().peak, std::max(peakBefore, liveBefore + 2));
  EXPECT_EQ(CSessionListOld::GetInstance().GetStatistics().live, liveBefore);
}

}  // namespace
