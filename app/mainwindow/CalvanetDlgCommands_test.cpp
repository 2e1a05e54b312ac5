// Every command of the main window's menu bar and of its tray menu, chosen
// from the menu as the user would, against the service's stand-in: each
// opens its dialog, page or question, or its action reaches the engine and
// the stand-in. One row of the table per command (with the commands it
// needs first), each on a window of its own; one test checks that every
// command of the two menus has its row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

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

// Declared ahead because the callbacks of a choice take the fixture by reference, while the
// fixture's own Rows() returns rows built from such choices.
class MainWindowMenus;

// A command number alone does not name its menu: 33198 and 32809 have one row for the menu bar and
// one for the tray. kTray stands for the single menu made in SetUp; the menu bar is fetched from
// the window again at each choice.
enum EMenu { kBar, kTray };
// A command chosen from a menu: what the test prepares first, and what shows
// that the command did what it names.
struct SChoice {
  // Has to be in the list that SetUp collected from this menu while logged on, even when the row
  // signs out first.
  int command;
  EMenu menu;
  const char* what;
  // May be empty. It runs before the menu is updated, so what it changes already counts when the
  // menu decides whether the command is enabled.
  std::function<void(MainWindowMenus&)> before;
  // Polled until it returns true or 30 seconds pass, so it must bear being called many times. It
  // should be false before the command is chosen; otherwise the row passes without the command
  // having done a thing.
  std::function<bool(MainWindowMenus&)> reached;
};
// A row of the table: its commands, chosen in this order (the commands of a
// logged-off window come after signing out).
struct SCommandRow {
  // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest demands.
  const char* name;
  // All choices of a row share one window, and its counters run on: after "away" has counted one
  // status change, "online again" expects two.
  std::vector<SChoice> choices;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SCommandRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const SCommandRow& row, std::ostream* out) { *out << row.name; }

// The logged-on window, its menu bar and its tray menu, with every dialog it
// opens noted: a modal one by its title (and closed as soon as it shows), a
// file chooser by its filter (answered with the file a row names).
class MainWindowMenus : public MainWindowOnTheService {
 public:
  // Static and public because the suite's instantiation calls it from outside the class, before
  // there is a window. As a member it lets its callbacks reach the fixture's protected members.
  static std::vector<SCommandRow> Rows();

 protected:
  void SetUp() override {
    // A fatal failure inside a called function ends only that function; the macro makes it end
    // this one too, so nothing below works on a half-made window.
    ASSERT_NO_FATAL_FAILURE(MainWindowOnTheService::SetUp());
    // The account-page tokens the stand-in was asked for.
    service.server.Service().AddHandler(
        M::mtLogonToMyAccount, [asked = tokensAsked](ConnServer::CServiceSessions::SContext& context) {
          // The handler shares ownership of the counter instead of holding the fixture, so it
          // stays valid however long the server keeps it. The count is atomic, which lets the
          // server's side raise it while the test reads it.
          ++*asked;
          M reply;
          reply.m_tHeader.messagetype = M::mtLogonToMyAccountResponse;
          reply.SetPresent(M::ieGuidV1);
          reply.m_tGuidV1.Text = context.message->IsPresent(M::ieGuidV1) ? context.message->m_tGuidV1.Text : "";
          reply.SetPresent(M::ieResultV1);
          reply.m_tResultV1.result = 1;
          context.reply(reply);
        });
    // Takes the place of the real wizard: the run is counted and answered with Cancel, so the row
    // sees that the command got as far as starting it.
    audioWizard = [this](std::string&, std::string&, std::string&) {
      ++audioWizardRuns;
      return Ui::kIdCancel;
    };
    ASSERT_NO_FATAL_FAILURE(LogOn());
    ASSERT_TRUE(Ui::UiTest::WaitFor([&] { return Listed("bert", 1); }, 30000));

    // A modal dialog runs its own event loop inside the menu's Choose, which returns only when the
    // dialog has gone. This timer still fires in that loop and closes it. The title is noted
    // first; a dialog that stayed open would be noted again at the next tick, and Modal() would
    // then no longer find exactly one.
    QObject::connect(&closer, &QTimer::timeout, [this] {
      if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
        modals.push_back(modal->windowTitle().toStdString());
        modal->close();
      }
    });
    closer.start(20);
    // With no file named the handler returns false but has noted the filter all the same. That is
    // how the backup and restore rows see the chooser asked for without any file being written or
    // read.
    Ui::SetFileDialogHandler([this](const Ui::SFileDialogRequest& request, std::string& path) {
      filters.push_back(request.filter);
      path = fileToChoose;
      return !fileToChoose.empty();
    });
    languageFile = profile.Path() + "/german.lang";
    // One pair is enough: the language rows translate "Cancel" and expect "Abbrechen" while this
    // file is in use.
    ASSERT_TRUE(Platform::WriteFileAtomically(
        languageFile, "FILEVERSION=2\nLANGUAGE=German\nLANGVERSION=1\nORIGINAL=Cancel\nTRANSLATION=Abbrechen\n"));
    // Changes sent during the logon are left out of the count: the rows look for this number plus
    // their own changes.
    statusChanges = service.Sessions().Count(M::mtChangeStatus);
    mostUsedShown = settings.GetShowMostUsedContactList();

    // The menus as the logged-on user sees them, each with its commands.
    tray = window->MakeTrayMenu();
    ASSERT_NE(tray, nullptr);
    // Collected once, while logged on. Commands that work only after signing out must therefore be
    // listed here as well, though they may still be disabled.
    CollectCommands(*window->GetMenu(), barCommands);
    CollectCommands(*tray, trayCommands);
  }
  // The timer and the chooser's handler both use this fixture, and the handler is set globally, so
  // both go before the base class takes the window down.
  void TearDown() override {
    closer.stop();
    Ui::SetFileDialogHandler({});
    MainWindowOnTheService::TearDown();
  }

  // Chooses the command from its menu, where it must be listed and enabled.
  void Choose(const SChoice& choice) {
    // Names the step in each failure below, since a row may choose several commands.
    SCOPED_TRACE(choice.what);
    Ui::CMenu& menu = choice.menu == kBar ? *window->GetMenu() : *tray;
    const std::vector<int>& listed = choice.menu == kBar ? barCommands : trayCommands;
    ASSERT_NE(std::find(listed.begin(), listed.end(), choice.command), listed.end())
        << choice.command << " is in no such menu";
    if (choice.before) choice.before(*this);
    // The enabled state follows the window's present state. After signing out, for instance, the
    // logon commands must be enabled anew, or the choice below would be refused.
    window->UpdateMenu(menu);
    ASSERT_TRUE(menu.Choose(choice.command)) << choice.command << " is not enabled";
    // Not fatal, unlike the checks above: when the effect fails to come, the row's remaining
    // commands are still chosen. A command that is unlisted or disabled ends the row.
    EXPECT_TRUE(Ui::UiTest::WaitFor([&] { return choice.reached(*this); }, 30000))
        << choice.command << " boxes " << ::testing::PrintToString(boxes) << " modals "
        << ::testing::PrintToString(modals);
  }

  // Exactly one: a question asked twice fails the row, because the count never comes back down to
  // one.
  bool Boxed(const std::string& text) const { return std::count(boxes.begin(), boxes.end(), text) == 1; }
  bool Modal(const std::string& title) const { return std::count(modals.begin(), modals.end(), title) == 1; }
  // Empty when no page was opened, so a row polling too early compares unequal instead of reading
  // from an empty list.
  std::string LastOpened() const { return opened.empty() ? std::string() : opened.back(); }
  // The own status, and the status changes the service has had since the
  // logon.
  bool StatusReached(int32_t status, int changes) {
    // The window and the service must agree, and the count must match exactly. With 2 changes
    // counted at set-up, "away" needs status 4 and a count of 3, then "online again" status 3 and
    // a count of 4; a change sent twice would overshoot and fail.
    return window->Controller().GetOwnStatus() == status &&
           service.Sessions().Count(M::mtChangeStatus) == statusChanges + changes;
  }
  static std::string Translated(const std::string& text) {
    // The translator changes its argument in place, hence the copy.
    std::string translation = text;
    Ui::CTranslator::Global().TranslateString(translation);
    return translation;
  }
  // Both ends are asked, since the engine may be disconnected before the service has dropped the
  // session.
  bool LoggedOffAtTheService() { return kernel.IsDisconnected() && !service.Sessions().IsLoggedOn("anna"); }

  std::shared_ptr<std::atomic<int>> tokensAsked = std::make_shared<std::atomic<int>>(0);
  int audioWizardRuns = 0;
  QTimer closer;
  std::vector<std::string> modals;
  std::vector<std::string> filters;
  std::string fileToChoose;
  std::string languageFile;
  int statusChanges = 0;
  bool mostUsedShown = false;
  std::unique_ptr<Ui::CMenu> tray;
  std::vector<int> barCommands, trayCommands;
};

// Exit ends the program; its question is the exit sequence's test's.
constexpr int kExit = 32772;

// Each choice reads: command, menu, description, preparation, check. An empty pair of braces means
// there is nothing to prepare.
std::vector<SCommandRow> MainWindowMenus::Rows() {
  using T = MainWindowMenus;
  // Heads each row that needs a logged-off window. Its check waits until the service has let the
  // session go, so the next command starts from a settled state.
  const SChoice signOut{32821, kBar, "signing out", {}, [](T& t) { return t.LoggedOffAtTheService(); }};
  return {
      {"TheDashboardShows",
       {{32816, kBar, "the dashboard shows", {},
         [](T& t) { return t.window->Dashboard() != nullptr && t.window->Dashboard()->IsVisible(); }}}},
      {"TheMostUsedContactsShowOrGo",
       {{33169, kBar, "the most-used contacts show or go", {},
         [](T& t) { return t.settings.GetShowMostUsedContactList() != t.mostUsedShown; }}}},
      {"TheHistorysQuestionIsAsked",
       {{32945, kBar, "the history's question is asked", {},
         [](T& t) { return t.Boxed("Are you sure you want to clear the history ?"); }}}},
      {"TheAddContactDialogShows",
       {{32931, kBar, "the add-contact dialog shows", {},
         [](T& t) {
           return t.window->AddContactDialog().Dialog() != nullptr && t.window->AddContactDialog().Dialog()->IsVisible();
         }}}},
      {"TheSearchDialogShows",
       {{32785, kBar, "the search dialog shows", {},
         [](T& t) { return t.window->Search().Dialog() != nullptr && t.window->Search().Dialog()->IsVisible(); }}}},
      {"TheSendContactsDialogShows",
       {{32930, kBar, "the send-contacts dialog shows", {},
         [](T& t) {
           return t.window->MailImport()->SendDialog() != nullptr && t.window->MailImport()->SendDialog()->IsVisible();
         }}}},
      {"TheContactsSortAlphabeticallyAndByTheirStatusAgain",
       {{32877, kBar, "the contacts sort alphabetically", {},
         [](T& t) { return t.window->UserSettingsValues().sortMethod == 2; }},
        {32875, kBar, "and by their status again", {},
         [](T& t) { return t.window->UserSettingsValues().sortMethod == 1; }}}},
      {"TheBackupAsksForItsFile",
       {{33108, kBar, "the backup asks for its file", {},
         [](T& t) { return t.filters.size() == 1 && t.filters.back().find("*.vcf") != std::string::npos; }}}},
      {"TheRestoreAsksForItsFile",
       {{33106, kBar, "the restore asks for its file", {},
         [](T& t) { return t.filters.size() == 1 && t.filters.back().find("*.vcf") != std::string::npos; }}}},
      {"ALanguageFileChosenIsInUseAndEnglishAgain",
       {{32837, kBar, "a language file chosen is in use", [](T& t) { t.fileToChoose = t.languageFile; },
         [](T& t) {
           // The setting alone would also match if the file's name were stored but its texts not
           // loaded, so a translated word is checked too.
           return t.window->UserSettingsValues().selectedLanguageFile == t.languageFile &&
                  Translated("Cancel") == "Abbrechen";
         }},
        {33000, kBar, "English is in use again", [](T& t) { t.fileToChoose.clear(); },
         [](T& t) {
           return t.window->UserSettingsValues().selectedLanguageFile.empty() && Translated("Cancel") == "Cancel";
         }}}},
      {"TheLanguageEditorShows",
       {{32828, kBar, "the language editor shows", {},
         [](T& t) { return t.window->LanguageEditor() != nullptr && t.window->LanguageEditor()->IsShown(); }}}},
      {"TheOptionsOpen",
       {{32809, kBar, "the options open", {}, [](T& t) { return t.optionsPages.size() == 1; }}}},
      {"TheAudioWizardRuns",
       {{33187, kBar, "the audio wizard runs", {}, [](T& t) { return t.audioWizardRuns == 1; }}}},
      {"TheBandwidthTestRuns",
       {{33185, kBar, "the bandwidth test runs", {}, [](T& t) { return t.bandwidthTests == 1; }}}},
      {"TheHelpPageOpens",
       {{32891, kBar, "the help page opens", {}, [](T& t) { return t.LastOpened() == GetWebsiteUrl(2); }}}},
      {"TheFaqOpens", {{32892, kBar, "the FAQ opens", {}, [](T& t) { return t.LastOpened() == GetWebsiteUrl(3); }}}},
      {"WhatIsNewOpens",
       {{33123, kBar, "what is new opens", {}, [](T& t) { return t.LastOpened() == GetWebsiteUrl(5); }}}},
      {"TheForgottenPasswordPageOpens",
       {{33195, kBar, "the forgotten-password page opens", {},
         [](T& t) { return t.LastOpened() == GetWebsiteUrl(6); }}}},
      {"TheFeedbackPageOpens",
       {{32893, kBar, "the feedback page opens", {}, [](T& t) { return t.LastOpened() == GetWebsiteUrl(4); }}}},
      {"TheProfileAsksForTheNumberToVerify",
       {{33197, kBar, "the profile asks for the number to verify", {},
         [](T& t) { return t.Modal("Customize your profile"); }}}},
      {"TheLiveUpdateOpensForTheUser",
       {{32792, kBar, "the live update opens for the user", {},
         [](T& t) { return t.liveUpdates == std::vector<std::pair<bool, int32_t>>{{false, 2}}; }}}},
      {"TheAboutBoxShows", {{32784, kBar, "the About box shows", {}, [](T& t) { return t.aboutShown == 1; }}}},
      {"TheOwnProfileShows",
       {{32791, kBar, "the own profile shows", {}, [](T& t) { return t.Modal("Customize your profile"); }}}},
      {"TheDisplayPictureDialogShows",
       {{33153, kBar, "the display-picture dialog shows", {}, [](T& t) { return t.Modal("My Display Picture"); }}}},
      // The program's library folder holds no mail-client module.
      {"TheMailClientsContactsAreTriedToldAndSwitchedOff",
       {{33175, kBar, "the mail client's contacts are tried, told and switched off", {},
         [](T& t) {
           // The whole text is compared, line breaks included, so a change to the message's
           // wording has to be made here as well.
           return t.Boxed("Unable to display your outlook contacts.\r\n\r\nError: ModuleNotLoadable (1)\r\n\r\nThis "
                          "feature is now disabled. You can re-enable it in the view menu.") &&
                  !t.settings.GetShowYourOutlookContacts();
         }}}},
      {"ThePasswordDialogShows",
       {{32813, kBar, "the password dialog shows", {}, [](T& t) { return t.Modal("Change password"); }}}},
      {"TheAccountPageOpensThroughAToken",
       {{33198, kBar, "the account page opens through a token", {},
         [](T& t) {
           // Searching backwards from position 0 can match only at the start, so this tests the
           // address's beginning; the token after "guid=" is left unchecked.
           return *t.tokensAsked == 1 &&
                  t.LastOpened().rfind(Engine::GetAutoLogonUrl() + "?username=anna&guid=", 0) == 0;
         }}}},
      {"TheAccountPageOpensFromTheTray",
       {{33198, kTray, "the account page opens from the tray", {},
         [](T& t) {
           return *t.tokensAsked == 1 &&
                  t.LastOpened().rfind(Engine::GetAutoLogonUrl() + "?username=anna&guid=", 0) == 0 &&
                  !t.window->ServiceReplies().IsAccountPagePending();
         }}}},
      {"TheOptionsOpenFromTheTray",
       {{32809, kTray, "the options open from the tray", {}, [](T& t) { return t.optionsPages.size() == 1; }}}},
      {"TheHiddenWindowShows",
       {{32775, kTray, "the hidden window shows", [](T& t) { t.window->TopWidget()->hide(); },
         [](T& t) { return t.window->TopWidget()->isVisible(); }}}},
      {"AwayReachesTheService",
       {{32822, kTray, "away reaches the service", {}, [](T& t) { return t.StatusReached(4, 1); }}}},
      {"NotAvailableReachesTheService",
       {{32823, kBar, "not available reaches the service", {}, [](T& t) { return t.StatusReached(5, 1); }}}},
      {"BusyReachesTheService",
       {{32824, kTray, "busy reaches the service", {}, [](T& t) { return t.StatusReached(6, 1); }}}},
      {"AppearOfflineReachesTheService",
       {{32825, kBar, "appear offline reaches the service", {}, [](T& t) { return t.StatusReached(7, 1); }}}},
      {"OnlineAgainReachesTheService",
       {{32822, kTray, "away", {}, [](T& t) { return t.StatusReached(4, 1); }},
        {32819, kTray, "online again reaches the service", {}, [](T& t) { return t.StatusReached(3, 2); }}}},
      {"SigningOutLogsOffAtTheService", {signOut}},
      {"TheLogonDialogOpensOnTheAccount",
       {signOut,
        {33199, kBar, "the logon dialog opens on the account", {},
         [](T& t) { return t.logonPages == std::vector<int>{Views::LogonDialog::kPageExisting}; }}}},
      {"TheRegistrationOpens",
       {signOut,
        {32810, kBar, "the registration opens", {},
         [](T& t) { return t.logonPages == std::vector<int>{Views::LogonDialog::kPageNew}; }}}},
      {"TheGettingStartedWizardRuns",
       {signOut,
        {33190, kBar, "the getting-started wizard runs", {},
         [](T& t) { return t.wizardModes == std::vector<bool>{false}; }}}},
      {"SigningInStartsTheLogonAndCancellingStopsIt",
       {signOut,
        {32827, kTray, "signing in starts the logon", {},
         [](T& t) { return t.kernel.GetConnectionState() == Engine::CHECKING_INTERNET; }},
        {32820, kBar, "and cancelling it stops it", {}, [](T& t) { return t.kernel.IsDisconnected(); }}}},
      {"SigningInLogsOnAtTheService",
       {signOut,
        {32827, kBar, "signing in logs on at the service", {},
         [](T& t) {
           // This check also acts: it answers the engine's internet checks so that the logon can
           // go on. The row above leaves them unanswered, which keeps the engine in that state
           // until the logon is cancelled.
           if (t.kernel.GetConnectionState() == Engine::CHECKING_INTERNET) t.engine.AnswerTheChecks();
           return t.kernel.IsLoggedOn() && t.service.Sessions().IsLoggedOn("anna");
         }}}},
      {"SigningOutForgettingThePasswordForgetsIt",
       {{32826, kTray, "signing out forgetting the password logs off and forgets it", {},
         [](T& t) { return t.LoggedOffAtTheService() && t.account.GetPassword().empty(); }}}},
  };
}

// The parameter is added in a class of its own, so that the test of the menus' coverage, on the
// plain fixture, runs once and not once per row.
class MainWindowCommand : public MainWindowMenus, public ::testing::WithParamInterface<SCommandRow> {};

TEST_P(MainWindowCommand, DoesWhatItNames) {
  for (const SChoice& choice : GetParam().choices) ASSERT_NO_FATAL_FAILURE(Choose(choice));
}

INSTANTIATE_TEST_SUITE_P(EveryMenuCommand, MainWindowCommand, ::testing::ValuesIn(MainWindowMenus::Rows()),
                         [](const ::testing::TestParamInfo<SCommandRow>& info) { return std::string(info.param.name); });

TEST_F(MainWindowMenus, EveryCommandOfTheMenuBarAndTheTrayMenuHasARow) {
  std::set<int> covered = {kExit};
  for (const SCommandRow& row : Rows()) {
    // The menu is not recorded: a command that stands in both menus is covered by a row for either
    // one.
    for (const SChoice& choice : row.choices) covered.insert(choice.command);
  }
  // Not fatal, so one run names every command without a row. The opposite case, a row whose
  // command has left its menu, fails in Choose.
  for (int command : barCommands) EXPECT_EQ(covered.count(command), 1u) << command << " of the menu bar";
  for (int command : trayCommands) EXPECT_EQ(covered.count(command), 1u) << command << " of the tray menu";
}

}  // namespace
}  // namespace Zorv::App
