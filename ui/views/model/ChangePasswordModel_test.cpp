// The change-password dialog against the real engine on the service's
// stand-in: the local checks refuse before anything is sent, a wrong old
// password comes back with the service's text and empty fields, the right
// one changes the password (the next logon needs the new one), and the
// stored login follows the change.
#include <gtest/gtest.h>

#include "ui/views/model/ChangePasswordModel.h"
#include "ui/views/model/LoginCredentials.h"
#include "ui/views/model/ViewsServiceTestSupport.h"

namespace Zorv::Views {
namespace {

using M = CVoipSignalingMessageV2;
namespace Id = ChangePassword;

// Records what the model asks of the window. MessageBox returns at once instead of blocking, and
// ended stays 0 until EndDialog is called, which the model does with 1 or 2.
class CFakeWindow final : public IChangePasswordWindow {
 public:
  void Refresh() override { ++refreshes; }
  int MessageBox(const std::string& text, uint32_t style) override {
    boxes.push_back(text);
    styles.push_back(style);
    return 1;
  }
  void EndDialog(int result) override { ended = result; }
  std::vector<std::string> boxes;
  std::vector<uint32_t> styles;
  int ended = 0, refreshes = 0;
};

// Logs "anna" on before each test and routes the kernel's reply over the bus to the model, as the
// real dialog window would.
class ChangePasswordOnTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.credentials.Set(&credentials);
    ASSERT_TRUE(rig.Start(&mainWindow)) << rig.error;
    // The model passes this id to the kernel with the request, so the receiver must be registered
    // before the first OnOk.
    dialogId = rig.bus.Register(&dialogReceiver);
    model.SetWindowId(dialogId);
    std::string password = "s3cret";
    credentials.SetCredentials("anna", password, true);
    rig.kernel.Logon();
    ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
  }
  // The members are destroyed in reverse order, credentials and dialogReceiver before rig, so the
  // rig has to let go of both here.
  void TearDown() override {
    rig.bus.Unregister(dialogId);
    rig.credentials.Set(nullptr);
  }
  // Goes through OnFieldEdited like real typing, so the texts are cleaned the same way and are
  // ignored while a reply is awaited.
  void Fill(const char* old, const char* fresh, const char* again) {
    model.OnFieldEdited(Id::kOld, old);
    model.OnFieldEdited(Id::kNew, fresh);
    model.OnFieldEdited(Id::kConfirm, again);
  }
  std::string ServicePassword() { return rig.service.Sessions().Accounts().at(0).password; }

  Testing::CViewsServiceRig rig;
  CLoginCredentials credentials;
  CFakeWindow window;
  CChangePasswordModel model{window, rig.kernel, credentials};
  Testing::CBusReceiver mainWindow{[](Engine::SNotification&) {}};
  // Other messages sent to the dialog's id are ignored, as only kReplyMessage carries an answer to
  // the password change.
  Testing::CBusReceiver dialogReceiver{[this](Engine::SNotification& n) {
    if (n.message == CChangePasswordModel::kReplyMessage) model.OnReply(Engine::PayloadValue<M>(n.payload.get()));
  }};
  Engine::WindowId dialogId = Engine::kNoWindow;
};

TEST_F(ChangePasswordOnTheService, AWrongOldPasswordComesBackThenTheRightOneChangesIt) {
  Fill("wrong1", "n3wpass", "n3wpass");
  model.OnOk();
  EXPECT_TRUE(model.State().waiting);
  EXPECT_FALSE(model.CanCancel());
  // Only OnReply resets waiting, so this ends when the answer has been handled.
  ASSERT_TRUE(rig.Until([&] { return !model.State().waiting; }));
  ASSERT_EQ(window.boxes, (std::vector<std::string>{"The old password is not correct."}));
  EXPECT_EQ(window.styles[0], CChangePasswordModel::kMbIconError);
  // A wrong old password leaves the dialog open for the second attempt below.
  EXPECT_EQ(window.ended, 0);
  EXPECT_EQ(model.State().oldPassword, "");
  EXPECT_EQ(model.State().newPassword, "");
  EXPECT_EQ(model.State().confirmation, "");
  EXPECT_EQ(model.State().focus, Id::kOld);
  EXPECT_EQ(ServicePassword(), "s3cret");

  // The box of the first attempt must go, since the later check compares the whole list.
  window.boxes.clear();
  Fill("s3cret", "n3wpass", "n3wpass");
  model.OnOk();
  // EndDialog is the last step of a successful reply, so the login is stored and the box recorded
  // once ended is set.
  ASSERT_TRUE(rig.Until([&] { return window.ended != 0; }));
  EXPECT_EQ(window.ended, 1);
  EXPECT_EQ(window.boxes, (std::vector<std::string>{"The password has been changed successfully"}));
  EXPECT_EQ(ServicePassword(), "n3wpass");
  // The stored login follows, so the next automatic logon works.
  EXPECT_EQ(CLoginCredentials().GetPassword(), "n3wpass");
  rig.kernel.Logoff(0, "");
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));
  // This logon takes the login the model has stored, and so shows that the service accepts the new
  // password.
  rig.kernel.Logon();
  ASSERT_TRUE(rig.ConnectLogon([&] { return rig.LoggedOn(); })) << "state " << rig.State();
}

// Each case is refused by OnOk itself: waiting stays false and exactly one error box appears. The
// second part covers a request that passes the local checks but is refused by the kernel.
TEST_F(ChangePasswordOnTheService, LocalChecksRefuseBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    const char* fresh;
    const char* again;
  } cases[] = {
      {"three characters", "abc", "abc"},
      {"confirmation differs", "n3wpass", "n3wpasz"},
      {"character outside the set", "n3w pass", "n3w pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.boxes.clear();
    Fill("s3cret", c.fresh, c.again);
    model.OnOk();
    EXPECT_FALSE(model.State().waiting);
    ASSERT_EQ(window.boxes.size(), 1u);
    // Only boxes is cleared between the cases, so styles keeps growing and its last entry belongs
    // to this case.
    EXPECT_EQ(window.styles.back(), CChangePasswordModel::kMbIconError);
  }
  // Nothing reached the service.
  for (int i = 0; i < 20; ++i) rig.bus.Deliver();
  // The deliveries above give a request sent by mistake the chance to take effect before the
  // password is compared.
  EXPECT_EQ(ServicePassword(), "s3cret");
  EXPECT_EQ(window.ended, 0);

  // Logged off, the engine refuses the request.
  rig.kernel.Logoff(0, "");
  ASSERT_TRUE(rig.Until([&] { return rig.State() == Engine::NULL_STATE; }));
  window.boxes.clear();
  Fill("s3cret", "n3wpass", "n3wpass");
  model.OnOk();
  EXPECT_FALSE(model.State().waiting);
  // This is the default text that NotChanged passes along with string 255.
  EXPECT_EQ(window.boxes, (std::vector<std::string>{"The password could not be changed, please try again later"}));
}

}  // namespace
}  // namespace Zorv::Views
