// Every command of the main window's menu bar and of its tray menu, chosen
// from the menu as the user would, against the service's stand-in: each
// opens its dialog, page or question, or its action reaches the engine and
// the stand-in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "app/WebPages.h"
#include "app/mainwindow/CalvanetDlg.h"
#include "app/mainwindow/MainAddContact.h"
#include "app/mainwindow/MainImport.h"
#include "app/mainwindow/MainSearch.h"
#include "app/mainwindow/MainServiceReplies.h"
#include "app/mainwindow/MainWindowTestSupport.h"
#include "engine/brand/LabelInfo.h"
#include "platform/File.h"
#include "ui/platform/FileDialog.h"
#include "ui/skin/translation/Translator.h"
#include "ui/skin/translation/windows/TranslateDlg.h"
#include "ui/views/calls/Dashboard.h"
#include "ui/views/contacts/AddContactV4Dlg.h"
#include "ui/views/import/SendContactsDlg.h"
#include "ui/views/model/LogonPageFields.h"
#include "ui/views/search/SearchDlg.h"

namespace Zorv::App {
namespace {

using M = CVoipSignalingMessageV2;

TEST_F(MainWindowOnTheService, EveryCommandOfTheMenuBarAndTheTrayMenuDoesWhatItNames) {
  // The account-page token the stand-in was asked for.
  std::mutex lock;
  int tokensAsked = 0;
  service.server.Service().AddHandler(M::mtLogonToMyAccount, [&](ConnServer::CServiceSessions::SContext& context) {
    {
      std::lock_guard guard(lock);
      ++tokensAsked;
    }
    M reply;
    reply.m_tHeader.messagetype = M::mtLogonToMyAccountResponse;
    reply.SetPresent(M::ieGuidV1);
    reply.m_tGuidV1.Text = context.message->IsPresent(M::ieGuidV1) ? context.message->m_tGuidV1.Text : "";
    reply.SetPresent(M::ieResultV1);
    reply.m_tResultV1.result = 1;
    context.reply(reply);
  });
  int audioWizardRuns = 0;
  audioWizard = [&](std::string&, std::string&, std::string&) {
    ++audioWizardRuns;
    return Ui::kIdCancel;
  };
  LogOn();
  ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Listed("bert", 1); }, 30000));

  // Each modal dialog is noted by its title and closed as soon as it shows.
  std::vector<std::string> modals;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
      modals.push_back(modal->windowTitle().toStdString());
      modal->close();
    }
  });
  closer.start(20);
  // The file choosers are answered with the file a case names (none: cancelled).
  std::vector<std::string> filters;
  std::string fileToChoose;
  Ui::SetFileDialogHandler([&](const Ui::SFileDialogRequest& request, std::string& path) {
    filters.push_back(request.filter);
    path = fileToChoose;
    return !fileToChoose.empty();
  });
  const std::string languageFile = profile.Path() + "/german.lang";
  ASSERT_TRUE(Platform::WriteFileAtomically(
      languageFile, "FILEVERSION=2\nLANGUAGE=German\nLANGVERSION=1\nORIGINAL=Cancel\nTRANSLATION=Abbrechen\n"));

  auto boxed = [&](const std::string& text) { return std::count(boxes.begin(), boxes.end(), text) == 1; };
  auto modal = [&](const std::string& title) { return std::count(modals.begin(), modals.end(), title) == 1; };
  auto statusReached = [&](int32_t status, int changes) {
    return window->Controller().GetOwnStatus() == status && service.Sessions().Count(M::mtChangeStatus) == changes;
  };
  auto translated = [](const std::string& text) {
    std::string translation = text;
    Ui::CTranslator::Global().TranslateString(translation);
    return translation;
  };
  auto connectionState = [&] { return kernel.GetConnectionState(); };
  const int statusChanges = service.Sessions().Count(M::mtChangeStatus);
  const bool mostUsedShown = settings.GetShowMostUsedContactList();

  // The menus as the logged-on user sees them, each with its commands.
  std::unique_ptr<Ui::CMenu> tray = window->MakeTrayMenu();
  ASSERT_NE(tray, nullptr);
  std::vector<int> barCommands, trayCommands;
  CollectCommands(*window->GetMenu(), barCommands);
  CollectCommands(*tray, trayCommands);

  enum EMenu { kBar, kTray };
  struct SCase {
    int command;
    EMenu menu;
    const char* what;
    std::function<void()> before;
    std::function<bool()> reached;
  };
  const SCase cases[] = {
      {32816, kBar, "the dashboard shows", {},
       [&] { return window->Dashboard() != nullptr && window->Dashboard()->IsVisible(); }},
      {33169, kBar, "the most-used contacts show or go", {},
       [&] { return settings.GetShowMostUsedContactList() != mostUsedShown; }},
      {32945, kBar, "the history's question is asked", {},
       [&] { return boxed("Are you sure you want to clear the history ?"); }},
      {32931, kBar, "the add-contact dialog shows", {},
       [&] { return window->AddContactDialog().Dialog() != nullptr && window->AddContactDialog().Dialog()->IsVisible(); }},
      {32785, kBar, "the search dialog shows", {},
       [&] { return window->Search().Dialog() != nullptr && window->Search().Dialog()->IsVisible(); }},
      {32930, kBar, "the send-contacts dialog shows", {},
       [&] { return window->MailImport()->SendDialog() != nullptr && window->MailImport()->SendDialog()->IsVisible(); }},
      {32877, kBar, "the contacts sort alphabetically", {},
       [&] { return window->UserSettingsValues().sortMethod == 2; }},
      {32875, kBar, "and by their status again", {}, [&] { return window->UserSettingsValues().sortMethod == 1; }},
      {33108, kBar, "the backup asks for its file", [&] { fileToChoose.clear(); },
       [&] { return filters.size() == 1 && filters.back().find("*.vcf") != std::string::npos; }},
      {33106, kBar, "the restore asks for its file", {},
       [&] { return filters.size() == 2 && filters.back().find("*.vcf") != std::string::npos; }},
      {32837, kBar, "a language file chosen is in use", [&] { fileToChoose = languageFile; },
       [&] { return window->UserSettingsValues().selectedLanguageFile == languageFile && translated("Cancel") == "Abbrechen"; }},
      {33000, kBar, "English is in use again", [&] { fileToChoose.clear(); },
       [&] { return window->UserSettingsValues().selectedLanguageFile.empty() && translated("Cancel") == "Cancel"; }},
      {32828, kBar, "the language editor shows", {},
       [&] { return window->LanguageEditor() != nullptr && window->LanguageEditor()->IsShown(); }},
      {32809, kBar, "the options open", {}, [&] { return optionsPages.size() == 1; }},
      {33187, kBar, "the audio wizard runs", {}, [&] { return audioWizardRuns == 1; }},
      {33185, kBar, "the bandwidth test runs", {}, [&] { return bandwidthTests == 1; }},
      {32891, kBar, "the help page opens", {}, [&] { return opened.back() == GetWebsiteUrl(2); }},
      {32892, kBar, "the FAQ opens", {}, [&] { return opened.back() == GetWebsiteUrl(3); }},
      {33123, kBar, "what is new opens", {}, [&] { return opened.back() == GetWebsiteUrl(5); }},
      {33195, kBar, "the forgotten-password page opens", {}, [&] { return opened.back() == GetWebsiteUrl(6); }},
      {32893, kBar, "the feedback page opens", {}, [&] { return opened.back() == GetWebsiteUrl(4); }},
      {33197, kBar, "the profile asks for the number to verify", {},
       [&] { return modal("Customize your profile"); }},
      {32792, kBar, "the live update opens for the user", {},
       [&] { return liveUpdates == std::vector<std::pair<bool, int32_t>>{{false, 2}}; }},
      {32784, kBar, "the About box shows", {}, [&] { return aboutShown == 1; }},
      {32791, kBar, "the own profile shows", {},
       [&] { return std::count(modals.begin(), modals.end(), "Customize your profile") == 2; }},
      {33153, kBar, "the display-picture dialog shows", {}, [&] { return modal("My Display Picture"); }},
      // The program's library folder holds no mail-client module.
      {33175, kBar, "the mail client's contacts are tried, told and switched off", {},
       [&] {
         return boxed("Unable to display your outlook contacts.\r\n\r\nError: ModuleNotLoadable (1)\r\n\r\nThis "
                      "feature is now disabled. You can re-enable it in the view menu.") &&
                !settings.GetShowYourOutlookContacts();
       }},
      {32813, kBar, "the password dialog shows", {}, [&] { return modal("Change password"); }},
      {33198, kBar, "the account page opens through a token", {},
       [&] {
         std::lock_guard guard(lock);
         return tokensAsked == 1 && opened.back().rfind(Engine::GetAutoLogonUrl() + "?username=anna&guid=", 0) == 0;
       }},
      {33198, kTray, "and from the tray", {},
       [&] {
         std::lock_guard guard(lock);
         return tokensAsked == 2 && !window->ServiceReplies().IsAccountPagePending();
       }},
      {32809, kTray, "the options open from the tray", {}, [&] { return optionsPages.size() == 2; }},
      {32775, kTray, "the hidden window shows", [&] { window->TopWidget()->hide(); },
       [&] { return window->TopWidget()->isVisible(); }},
      {32822, kTray, "away reaches the service", {}, [&] { return statusReached(4, statusChanges + 1); }},
      {32823, kBar, "not available", {}, [&] { return statusReached(5, statusChanges + 2); }},
      {32824, kTray, "busy", {}, [&] { return statusReached(6, statusChanges + 3); }},
      {32825, kBar, "appear offline", {}, [&] { return statusReached(7, statusChanges + 4); }},
      {32819, kTray, "online", {}, [&] { return statusReached(3, statusChanges + 5); }},
      {32821, kBar, "signing out logs off at the service", {},
       [&] { return kernel.IsDisconnected() && !service.Sessions().IsLoggedOn("anna"); }},
      // Logged off.
      {33199, kBar, "the logon dialog opens on the account", {},
       [&] { return logonPages == std::vector<int>{Views::LogonDialog::kPageExisting}; }},
      {32810, kBar, "the registration opens", {},
       [&] { return logonPages.size() == 2 && logonPages.back() == Views::LogonDialog::kPageNew; }},
      {33190, kBar, "the getting-started wizard runs", {}, [&] { return wizardModes == std::vector<bool>{false}; }},
      {32827, kTray, "signing in starts the logon", {},
       [&] { return connectionState() == Engine::CHECKING_INTERNET; }},
      {32820, kBar, "and cancelling it stops it", {}, [&] { return kernel.IsDisconnected(); }},
      {32827, kBar, "signing in logs on at the service", [&] {},
       [&] {
         if (connectionState() == Engine::CHECKING_INTERNET) engine.AnswerTheChecks();
         return kernel.IsLoggedOn() && service.Sessions().IsLoggedOn("anna");
       }},
      {32826, kTray, "signing out forgetting the password logs off and forgets it", {},
       [&] { return kernel.IsDisconnected() && !service.Sessions().IsLoggedOn("anna") && account.GetPassword().empty(); }},
  };
  // Exit ends the program; its question is the exit sequence's test's.
  const std::set<int> ending = {32772};

  std::set<int> covered = ending;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    covered.insert(c.command);
    Ui::CMenu& menu = c.menu == kBar ? *window->GetMenu() : *tray;
    const std::vector<int>& listed = c.menu == kBar ? barCommands : trayCommands;
    ASSERT_NE(std::find(listed.begin(), listed.end(), c.command), listed.end()) << c.command << " is in no such menu";
    if (c.before) c.before();
    window->UpdateMenu(menu);
    ASSERT_TRUE(menu.Choose(c.command)) << c.command << " is not enabled";
    EXPECT_TRUE(Ui::UiTest::WaitFor(c.reached, 30000))
        << c.command << " boxes " << ::testing::PrintToString(boxes) << " modals " << ::testing::PrintToString(modals);
  }
  closer.stop();
  Ui::SetFileDialogHandler({});
  for (int command : barCommands) EXPECT_EQ(covered.count(command), 1u) << command << " of the menu bar";
  for (int command : trayCommands) EXPECT_EQ(covered.count(command), 1u) << command << " of the tray menu";
}

}  // namespace
}  // namespace Zorv::App
