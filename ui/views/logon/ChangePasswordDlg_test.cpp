// The change-password dialog's window offscreen on the engine with its
// fakes beneath: its fields hide what is typed and take at most 39
// characters of a new password, a short one is refused by the dialog, and
// a logged-off engine's refusal is told; its picture.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>

#include "app/AppTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "ui/platform/Application.h"
#include "ui/platform/TestSupport.h"
#include "ui/views/logon/ChangePasswordDlg.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {
namespace {

using namespace Ui;
namespace Id = ChangePassword;

TEST(ChangePasswordWindow, RefusesAShortPasswordAndTellsWhenTheEngineCannotSend) {
  UiTest::Application();
  App::Testing::CProfileScope profile;
  Engine::Test::SKernelBench engine;
  ASSERT_TRUE(engine.Init());
  Engine::CNotificationBus bus;
  CLoginCredentials credentials;
  std::vector<std::string> boxes;
  SetMessageBoxHandler([&](const SMessageBoxRequest& box) {
    boxes.push_back(box.text);
    return kIdOk;
  });
  CChangePasswordDlg dialog(engine.kernel, credentials, &bus, kNoWindow);
  ASSERT_TRUE(dialog.Create());
  dialog.Show(true);
  UiTest::ProcessEvents();
  auto edit = [&](int id) { return qobject_cast<QLineEdit*>(dialog.ItemWidget(id)); };
  for (int id : {Id::kOld, Id::kNew, Id::kConfirm}) EXPECT_EQ(edit(id)->echoMode(), QLineEdit::Password) << id;
  edit(Id::kNew)->setText(QString(45, QLatin1Char('a')));
  EXPECT_EQ(edit(Id::kNew)->text().size(), 39);

  edit(Id::kOld)->setText("s3cret");
  edit(Id::kNew)->setText("abc");
  edit(Id::kConfirm)->setText("abc");
  UiTest::ProcessEvents();
  UiTest::WritePng(dialog.TopWidget(), "dialog-725-change-password");
  auto ok = qobject_cast<QAbstractButton*>(dialog.ItemWidget(Id::kOk));
  ok->click();
  UiTest::ProcessEvents();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("4"), std::string::npos) << boxes[0];

  edit(Id::kNew)->setText("n3wpass");
  edit(Id::kConfirm)->setText("n3wpass");
  UiTest::ProcessEvents();
  ok->click();
  UiTest::ProcessEvents();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1], "The password could not be changed, please try again later");
  EXPECT_TRUE(dialog.ItemWidget(Id::kOk)->isEnabled());
  SetMessageBoxHandler({});
}

}  // namespace
}  // namespace Zorv::Views
