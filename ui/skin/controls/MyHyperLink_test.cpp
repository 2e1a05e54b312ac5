/*
 * Checks how the language code is joined to an address, and then both outcomes of a click on a
 * link attached to a real static control. A recording shell collects the addresses that would be
 * opened, and a message page collects what reaches the parent.
 */
#include "ui/skin/controls/MyHyperLink.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "ui/platform/StringTable.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/controls/ControlsTestSupport.h"

namespace Zorv::Ui {
namespace {

// Supplies a language code other than the default "en"; the translating methods do nothing because
// the link does not need them here.
class CDutch final : public ITranslator {
 public:
  bool TranslateString(std::string&) override { return false; }
  std::string GetLanguageCode() override { return "nl"; }
  void TranslateWindow(WindowId, bool) override {}
  void TranslateMenu(CMenu&, WindowId, bool) override {}
};

TEST(MyHyperLink, LanguageCodeJoinsTheQuery) {
  Testing::CRecordingShell shell;
  OpenUrlWithLanguageCode("https://www.plovik.example/rates");
  OpenUrlWithLanguageCode("https://www.plovik.example/rates?curcy=EUR");
  CDutch dutch;
  SetTranslator(&dutch);
  OpenUrlWithLanguageCode("https://www.plovik.example/");
  // The translator was registered by address, so it is taken out before the local object ends.
  SetTranslator(nullptr);
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://www.plovik.example/rates?languagecode=en",
                                                    "https://www.plovik.example/rates?curcy=EUR&languagecode=en",
                                                    "https://www.plovik.example/?languagecode=nl"}));
}

TEST(MyHyperLink, ClickOpensTheAddressOrTellsTheParent) {
  UiTest::Application();
  Testing::CRecordingShell shell;
  Testing::CMessagePage page(SSize{200, 100});
  // Created with style 0, so the kStaticNotify found below must come from PreSubclassWindow.
  CreateControlWindow(SControlInfo{"Static", "Rates", 0, 1480}, SRect::FromSize(5, 5, 100, 20), page.GetId());
  CMyHyperLink link;
  ASSERT_TRUE(link.SubclassItem(1480, page.GetId()));
  link.SetURL("https://www.plovik.example/rates");
  EXPECT_TRUE(link.GetFont().underline());
  EXPECT_TRUE(link.GetStyle() & kStaticNotify);
  EXPECT_EQ(link.Widget()->cursor().shape(), Qt::PointingHandCursor);

  QTest::mouseClick(link.Widget(), Qt::LeftButton);
  EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://www.plovik.example/rates?languagecode=en"}));
  EXPECT_TRUE(page.messages.empty());
  EXPECT_EQ(page.commands, 0);  // the link handles its own click

  // The address differs from the first one, so an unwanted opening would show up as a second entry
  // in shell.opened.
  link.SetNotifyParent(true).SetURL("https://elsewhere.example/");
  QTest::mouseClick(link.Widget(), Qt::LeftButton);
  EXPECT_EQ(shell.opened.size(), 1u);  // opened nothing
  // The message carries the control id, 1480, by which a parent with several links can tell them
  // apart.
  EXPECT_EQ(page.messages, (std::vector<std::pair<uint32_t, uintptr_t>>{{kLinkClickedMessage, 1480}}));
}

}  // namespace
}  // namespace Zorv::Ui
