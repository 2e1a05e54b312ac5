// The test-call page's window offscreen on an engine that is not logged
// on: the button asks for a logon in a message box and stays enabled; its
// picture.
#include "ui/options/audio/windows/TestCallDlg.h"

#include "ui/options/audio/AudioWizardModel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

#include "app/AppTestSupport.h"
#include "calls/CallEnvironment.h"
#include "engine/KernelTestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/SkinManager.h"

namespace Zorv::Options {
namespace {

using namespace Ui;

struct SNoHost final : ITestCallHost {};

TEST(TestCallWindow, LoggedOffTheButtonAsksForALogon) {
  UiTest::Application();
  GetSkinManager().Load();
  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  ASSERT_TRUE(engine.Init());
  Engine::CNotificationBus bus;
  Calls::SCallEnvironment env = Calls::DefaultCallEnvironment();
  SNoHost host;
  std::vector<std::string> boxes;
  SetMessageBoxHandler([&](const SMessageBoxRequest& box) {
    boxes.push_back(box.text);
    return kIdOk;
  });
  {
    // A page lives in a host's window: here a frame of the wizard's size.
    CDialogWindow frame(AudioWizard::kTemplate, kNoWindow);
    ASSERT_TRUE(frame.Create());
    CTestCallDlg page(frame.GetId(), host, engine.kernel, env, bus);
    ASSERT_TRUE(page.Create());
    frame.Show(true);
    page.Show(true);
    UiTest::ProcessEvents();
    EXPECT_EQ(page.GetItemText(TestCall::kButton), "Make a free test call");
    EXPECT_FALSE(page.ItemWidget(1)->isVisible());
    UiTest::WritePng(page.TopWidget(), "dialog-1053-test-call");
    qobject_cast<QAbstractButton*>(page.ItemWidget(TestCall::kButton))->click();
    UiTest::ProcessEvents();
    EXPECT_EQ(boxes, std::vector<std::string>{"The client is not logged on"});
    EXPECT_TRUE(page.ItemWidget(TestCall::kButton)->isEnabled());
    EXPECT_FALSE(page.IsBusy());
  }
  SetMessageBoxHandler({});
}

}  // namespace
}  // namespace Zorv::Options
