// The search dialog offscreen on the real client engine, logged on over
// TCP to the service's stand-in: a search by each criterion lists the users
// the service finds, a header click sorts each column both ways, "Add
// selected contact" adds the user on the service; the dialog's states
// (searching, idle, collapsed), its messages for nobody found, a refused
// search, more results than shown, a time-out, and a search the engine
// does not start; the criteria's gating and the age ranges as tables.
#include "ui/views/search/SearchDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QLineEdit>
#include <chrono>

#include "app/AppTestSupport.h"
#include "engine/Kernel.h"
#include "engine/KernelOnStandInTestSupport.h"
#include "engine/KernelTestSupport.h"
#include "platform/TestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "tools/connserver/ServiceAccounts.h"
#include "ui/platform/Application.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/TestSupport.h"
#include "ui/platform/WindowStyle.h"
#include "ui/skin/controls/SkinControls.h"

namespace Zorv::Views {
namespace {

using Engine::CKernel;
using Engine::Test::CLoggedOnEngine;
using M = CVoipSignalingMessageV2;
using std::chrono::seconds;
using Names = std::vector<std::string>;

constexpr Engine::WindowId kSearchWindow = 40;
constexpr uint32_t kAddReply = 0x8000 + 15;

ConnServer::SServiceAccount Account(const std::string& user, const std::string& display, int32_t country,
                                    const std::string& city, int32_t gender, int32_t age) {
  ConnServer::SServiceAccount account;
  account.userName = user;
  account.password = "s3cret";
  account.displayName = display;
  account.country = country;
  account.city = city;
  account.gender = gender;
  account.age = age;
  return account;
}

std::vector<ConnServer::SServiceAccount> Accounts() {
  auto anna = Account("anna", "Anna Berg", 528, "Haarlem", 2, 30);
  auto bert = Account("bert", "Bert Brink", 276, "Berlin", 1, 52);
  bert.state = "Berlin";
  bert.language = "de";
  auto cleo = Account("cleo", "Cleo Vos", 528, "Amsterdam", 2, 25);
  cleo.email = "cleo@example.org";
  cleo.language = "nl";
  auto dirk = Account("dirk", "Dirk de Wit", 528, "Utrecht", 1, 35);
  dirk.state = "Utrecht";
  return {anna, bert, cleo, dirk};
}

// The main window's side: the engine's search, the actions recorded; the
// found user is added as the main window adds one, through the engine.
class CHost final : public ISearchHost {
 public:
  explicit CHost(CKernel* kernel) : kernel_(kernel) {}

  bool IsLoggedOn() override { return loggedOn && kernel_ != nullptr && kernel_->IsLoggedOn(); }
  bool SearchContact(Engine::WindowId window, uint32_t message, uint16_t& queryId,
                     const IESearchInfoV2& fields) override {
    sent.push_back(fields);
    if (refuseStart || kernel_ == nullptr) return false;
    return kernel_->SearchContact(window, message, queryId, fields);
  }
  bool IsRequestPending(uint16_t queryId) override { return kernel_ != nullptr && kernel_->IsRequestPending(queryId); }
  void StopRequest(uint16_t queryId) override {
    stopped.push_back(queryId);
    if (kernel_ != nullptr) kernel_->StopRequest(queryId);
  }
  void ShowTellAFriend(const std::string& address) override { tellAFriend.push_back(address); }
  void CloseProfileWindow() override { ++profileClosed; }
  bool FindContact(const std::string&, uint32_t, CContactRecord&) override { return false; }
  std::string OwnUserName() override { return "anna"; }
  CContactRecord OwnProfile() override { return {}; }
  void ShowProfile(const CContactRecord& contact, bool, Ui::WindowId) override { profiles.push_back(contact.userName); }
  bool IsProfileVisible() override { return false; }
  void AddFoundContact(const CContactRecord& contact) override {
    uint16_t queryId = 0;
    added.push_back(contact.userName);
    kernel_->AddContact(Engine::Test::SKernelBench::kMainWindow, kAddReply, queryId, contact);
  }
  void CallContact(const CContactRecord& contact) override { called.push_back(contact.userName); }

  bool loggedOn = true;
  bool refuseStart = false;
  std::vector<IESearchInfoV2> sent;
  std::vector<uint16_t> stopped;
  Names tellAFriend, profiles, added, called;
  int profileClosed = 0;

 private:
  CKernel* kernel_;
};

// The message boxes the dialog shows, answered OK.
class CBoxes {
 public:
  CBoxes() {
    Ui::SetMessageBoxHandler([this](const Ui::SMessageBoxRequest& request) {
      texts.push_back(request.text);
      return Ui::kIdOk;
    });
  }
  ~CBoxes() { Ui::SetMessageBoxHandler({}); }
  Names texts;
};

Names Users(CSearchResultsDlg& results) {
  Names names;
  for (int row = 0; row < results.GetResultCount(); ++row) names.push_back(results.Rows().Text(row, 0));
  return names;
}

Names ListColumn(CSearchResultsDlg& results, int column) {
  Ui::CListCtrl list(results.GetItem(CSearchResultsDlg::kList));
  Names texts;
  for (int row = 0; row < list.GetItemCount(); ++row) texts.push_back(list.GetItemText(row, column));
  return texts;
}

struct SCriteria {
  std::string text{}, state{}, city{};
  int country = 0;  // a country key; 0 leaves "<All countries>"
  int gender = 0;   // the entry: 0 "<Do not specify>", 1 "Female", 2 "Male"
  int age = 0;      // the entry
};

void Enter(CSearchDlg& dialog, const SCriteria& c) {
  auto* country = qobject_cast<QComboBox*>(dialog.ItemWidget(CSearchDlg::kCountry));
  ASSERT_NE(country, nullptr);
  country->setCurrentIndex(c.country == 0 ? 0 : Ui::FindCountryItem(*country->model(), c.country));
  for (const auto& [id, value] : {std::pair{CSearchDlg::kText, c.text}, std::pair{CSearchDlg::kState, c.state},
                                  std::pair{CSearchDlg::kCity, c.city}}) {
    auto* edit = qobject_cast<QLineEdit*>(dialog.ItemWidget(id));
    ASSERT_NE(edit, nullptr);
    edit->setText(QString::fromStdString(value));  // as typed: the change notifications run
  }
  qobject_cast<QComboBox*>(dialog.ItemWidget(CSearchDlg::kGender))->setCurrentIndex(c.gender);
  qobject_cast<QComboBox*>(dialog.ItemWidget(CSearchDlg::kAge))->setCurrentIndex(c.age);
}

// Hands the engine's posts for the dialog over until the condition holds.
bool Until(CLoggedOnEngine& engine, CSearchDlg& dialog, const std::function<bool()>& done) {
  return Platform::Eventually(
      [&] {
        for (auto& post : engine.Bus().Take()) {
          if (post.window != kSearchWindow) continue;
          std::unique_ptr<M> reply;
          if (auto* message = Engine::PayloadValue<M>(post.payload.get())) reply = std::make_unique<M>(*message);
          dialog.OnSearchReply(post.wParam, std::move(reply));
        }
        Ui::UiTest::ProcessEvents();
        return done();
      },
      seconds(30));
}

bool Idle(CSearchDlg& dialog) {
  return !dialog.IsSearching() && dialog.ItemWidget(CSearchDlg::kSearch)->isVisible() &&
         dialog.ItemWidget(CSearchDlg::kSearch)->isEnabled() && !dialog.ItemWidget(CSearchDlg::kStop)->isVisible();
}

TEST(SearchDlgOnStandIn, EachCriterionFindsItsUsersEachColumnSortsAndAddAddsOnTheService) {
  Ui::UiTest::Application();
  Ui::RegisterControlPictures();  // the country list's flags
  App::Testing::CProfileScope profile;
  Engine::Test::CStandInService service;
  std::string error;
  ASSERT_TRUE(service.Start(Accounts(), &error)) << error;
  CLoggedOnEngine engine(service);
  ASSERT_TRUE(engine.Start({kSearchWindow}, &error)) << error;
  CHost host(&engine.Kernel());
  CBoxes boxes;
  CSearchDlg dialog(host, Ui::kNoWindow);
  dialog.SetBusId(kSearchWindow);
  dialog.Show("");
  ASSERT_TRUE(dialog.HasWindow());
  EXPECT_TRUE(dialog.IsCollapsed());

  struct Case {
    const char* name;
    SCriteria criteria;
    Names users;  // listed, by user name
  };
  const Case cases[] = {
      {"a part of a name", {.text = "Bri"}, {"bert"}},
      {"a login name", {.text = "dirk"}, {"dirk"}},
      {"the whole e-mail address", {.text = "cleo@example.org"}, {"cleo"}},
      {"the country", {.country = 528}, {"anna", "cleo", "dirk"}},
      {"the state", {.state = "Utrecht"}, {"dirk"}},
      {"the city", {.city = "berlin"}, {"bert"}},
      {"the country and a gender", {.country = 528, .gender = 2}, {"dirk"}},
      {"the country and an age range", {.country = 528, .age = 3}, {"anna"}},
      {"a text and 50+", {.text = "er", .age = 6}, {"bert"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(Enter(dialog, c.criteria));
    dialog.OnSearch();
    EXPECT_TRUE(dialog.IsSearching());
    EXPECT_FALSE(dialog.ItemWidget(CSearchDlg::kText)->isEnabled());
    ASSERT_TRUE(Until(engine, dialog, [&] { return Idle(dialog); }));
    EXPECT_EQ(host.sent.back().country, c.criteria.country);
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
    EXPECT_EQ(Users(dialog.Results()), c.users);
    EXPECT_EQ(ListColumn(dialog.Results(), 0), c.users);
    EXPECT_FALSE(dialog.IsCollapsed());
    EXPECT_TRUE(dialog.ItemWidget(CSearchDlg::kText)->isEnabled());
    EXPECT_EQ(dialog.Results().GetItemText(CSearchResultsDlg::kCount),
              std::to_string(c.users.size()) + " users found");
    // The request ended: the engine holds it no longer.
    EXPECT_FALSE(engine.Kernel().IsRequestPending(dialog.RequestId()));
  }
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();

  // The country's users, then each column sorted both ways.
  ASSERT_NO_FATAL_FAILURE(Enter(dialog, {.country = 528}));
  dialog.OnSearch();
  ASSERT_TRUE(Until(engine, dialog, [&] { return Idle(dialog); }));
  EXPECT_EQ(ListColumn(dialog.Results(), 1), (Names{"Anna Berg", "Cleo Vos", "Dirk de Wit"}));
  EXPECT_EQ(ListColumn(dialog.Results(), 3), (Names{"Haarlem", "Amsterdam", "Utrecht"}));
  EXPECT_EQ(ListColumn(dialog.Results(), 4), (Names{"", "Dutch", ""}));
  struct Click {
    int column;
    Names users;
  };
  const Click clicks[] = {
      {0, {"dirk", "cleo", "anna"}},  // the first search's order is ascending by name already
      {3, {"cleo", "anna", "dirk"}}, {3, {"dirk", "anna", "cleo"}}, {1, {"anna", "cleo", "dirk"}},
      {1, {"dirk", "cleo", "anna"}}, {4, {"dirk", "anna", "cleo"}}, {4, {"cleo", "dirk", "anna"}},
      {2, {"cleo", "dirk", "anna"}},
  };
  auto* view = qobject_cast<QTreeWidget*>(dialog.Results().ItemWidget(CSearchResultsDlg::kList));
  ASSERT_NE(view, nullptr);
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.column);
    view->header()->sectionClicked(click.column);
    EXPECT_EQ(ListColumn(dialog.Results(), 0), click.users);
  }

  // Add the selected user: the service holds the new contact.
  Ui::CListCtrl list(dialog.Results().GetItem(CSearchResultsDlg::kList));
  EXPECT_FALSE(dialog.Results().ItemWidget(CSearchResultsDlg::kAddSelected)->isEnabled());
  ASSERT_TRUE(list.SetSelected(1, true));  // dirk
  Ui::UiTest::ProcessEvents();
  EXPECT_TRUE(dialog.Results().ItemWidget(CSearchResultsDlg::kAddSelected)->isEnabled());
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-213-search-results");
  qobject_cast<QAbstractButton*>(dialog.Results().ItemWidget(CSearchResultsDlg::kAddSelected))->click();
  EXPECT_EQ(host.added, (Names{"dirk"}));
  auto holdsDirk = [&] {
    for (const auto& a : service.Sessions().Accounts()) {
      if (a.userName != "anna") continue;
      for (const auto& contact : a.contacts) {
        if (contact.userName == "dirk") return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(Platform::Eventually(holdsDirk, seconds(30)));
  // The rows stay; closing drops them and the profile window.
  EXPECT_EQ(dialog.Results().GetResultCount(), 3);
  EXPECT_TRUE(dialog.CloseIfOpen());
  EXPECT_EQ(dialog.Results().GetResultCount(), 0);
  EXPECT_EQ(host.profileClosed, 0);  // a dialog without parent has no profile window to end
  EXPECT_FALSE(dialog.CloseIfOpen());
  engine.Stop();
}

TEST(SearchDlgOnStandIn, NobodyFoundRefusedMoreThanShownAndNotStarted) {
  Ui::UiTest::Application();
  Ui::RegisterControlPictures();  // the country list's flags
  App::Testing::CProfileScope profile;
  Engine::Test::CStandInService service;
  std::string error;
  ASSERT_TRUE(service.Start(Accounts(), &error)) << error;
  CLoggedOnEngine engine(service);
  ASSERT_TRUE(engine.Start({kSearchWindow}, &error)) << error;
  CHost host(&engine.Kernel());
  CBoxes boxes;
  CSearchDlg dialog(host, Ui::kNoWindow);
  dialog.SetBusId(kSearchWindow);
  dialog.Show("");
  struct Case {
    const char* name;
    SCriteria criteria;
    uint32_t limit;         // the service's (0: none)
    std::string box;        // the message box shown ("" none)
    std::string message;    // a part of the results area's message ("" none)
    size_t rows;
    bool collapsed;
    Names tellAFriend;
  };
  const Case cases[] = {
      {"a text that finds nobody", {.text = "zz<b>"}, 0, "", "Contact 'zz&lt;b&gt;' cannot be found.", 0, false, {}},
      {"a country that finds nobody", {.country = 40}, 0, "", "No contacts found.", 0, false, {}},
      {"an e-mail address that finds nobody", {.text = "nobody@example.org"}, 0, "", "", 0, true,
       {"nobody@example.org"}},
      {"a one-letter city is refused", {.city = "U"}, 0, "Sorry, the search failed, please try again.", "", 0, true,
       {}},
      {"more results than the service sends", {.country = 528}, 2,
       "The maximum number of search results has been reached.", "", 2, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnServer::CServiceSessions::SScript script;
    script.searchLimit = c.limit;
    service.Sessions().SetScript(script);
    boxes.texts.clear();
    host.tellAFriend.clear();
    ASSERT_NO_FATAL_FAILURE(Enter(dialog, c.criteria));
    dialog.OnSearch();
    ASSERT_TRUE(Until(engine, dialog, [&] { return Idle(dialog); }));
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.texts.empty());
    } else {
      ASSERT_EQ(boxes.texts.size(), 1u);
      EXPECT_NE(boxes.texts[0].find(c.box), std::string::npos) << boxes.texts[0];
    }
    const std::string message = dialog.Results().MessageText();
    if (c.message.empty()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    EXPECT_EQ(dialog.Results().GetResultCount(), static_cast<int>(c.rows));
    EXPECT_EQ(dialog.IsCollapsed(), c.collapsed);
    EXPECT_EQ(host.tellAFriend, c.tellAFriend);
  }
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-213-search-more-results");

  // No criterion: nothing is sent, the area tells what to give.
  const size_t sent = host.sent.size();
  ASSERT_NO_FATAL_FAILURE(Enter(dialog, {}));
  dialog.OnSearch();
  EXPECT_EQ(host.sent.size(), sent);
  EXPECT_NE(dialog.Results().MessageText().find("Make sure you specified at least one of the search criteria."),
            std::string::npos);
  EXPECT_FALSE(dialog.IsCollapsed());
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-213-search-no-criterion");

  // The engine does not start the search: told, and idle again at once.
  boxes.texts.clear();
  host.refuseStart = true;
  ASSERT_NO_FATAL_FAILURE(Enter(dialog, {.text = "anna"}));
  dialog.OnSearch();
  EXPECT_EQ(boxes.texts, (Names{"Failed to start search"}));
  EXPECT_TRUE(Idle(dialog));
  EXPECT_TRUE(dialog.ItemWidget(CSearchDlg::kText)->isEnabled());
  host.refuseStart = false;

  // Logged off: told, nothing else changes.
  boxes.texts.clear();
  host.loggedOn = false;
  dialog.OnSearch();
  EXPECT_EQ(boxes.texts, (Names{"The client is not logged on"}));
  EXPECT_EQ(host.sent.size(), sent + 1);
  host.loggedOn = true;

  // Stop Search: idle, the request dropped; its late replies are ignored.
  ASSERT_NO_FATAL_FAILURE(Enter(dialog, {.country = 528}));
  dialog.OnSearch();
  const uint16_t stoppedId = dialog.RequestId();
  dialog.OnStopSearch();
  EXPECT_TRUE(Idle(dialog));
  EXPECT_FALSE(engine.Kernel().IsRequestPending(stoppedId));

  // A time-out keeps the rows received and returns to idle.
  boxes.texts.clear();
  dialog.OnSearch();
  ASSERT_TRUE(dialog.IsSearching());
  const uint16_t timedOut = dialog.RequestId();
  dialog.OnSearchReply((uint32_t{timedOut} << 16) | 1, nullptr);
  EXPECT_TRUE(Idle(dialog));
  EXPECT_EQ(boxes.texts,
            (Names{"Sorry, the search timed out. Please try to refine your search criteria and try again."}));
  EXPECT_TRUE(dialog.IsCollapsed());
  engine.Stop();
}

// Without an engine: gender and age range only narrow a search that has a
// text, a country, a state or a city; the ages each range sends.
TEST(SearchDlg, GenderAndAgeFollowTheCriteriaAndEachRangeSendsItsAges) {
  Ui::UiTest::Application();
  Ui::RegisterControlPictures();  // the country list's flags
  App::Testing::CProfileScope profile;
  CHost host(nullptr);
  CBoxes boxes;
  CSearchDlg dialog(host, Ui::kNoWindow);
  dialog.Show("");
  auto enabled = [&] {
    return dialog.ItemWidget(CSearchDlg::kGender)->isEnabled() && dialog.ItemWidget(CSearchDlg::kAge)->isEnabled();
  };
  struct Gate {
    const char* name;
    SCriteria criteria;
    bool enabled;
  };
  const Gate gates[] = {
      {"nothing given", {}, false},      {"a text", {.text = "an"}, true},  {"a country", {.country = 528}, true},
      {"a state", {.state = "NH"}, true}, {"a city", {.city = "Ede"}, true},
  };
  for (const Gate& g : gates) {
    SCOPED_TRACE(g.name);
    ASSERT_NO_FATAL_FAILURE(Enter(dialog, g.criteria));
    EXPECT_EQ(enabled(), g.enabled);
  }
  // Clearing the last criterion resets both to their first entry.
  ASSERT_NO_FATAL_FAILURE(Enter(dialog, {.city = "Ede", .gender = 2, .age = 4}));
  qobject_cast<QLineEdit*>(dialog.ItemWidget(CSearchDlg::kCity))->setText("");
  EXPECT_FALSE(enabled());
  EXPECT_EQ(qobject_cast<QComboBox*>(dialog.ItemWidget(CSearchDlg::kGender))->currentIndex(), 0);
  EXPECT_EQ(qobject_cast<QComboBox*>(dialog.ItemWidget(CSearchDlg::kAge))->currentIndex(), 0);

  struct Age {
    int entry;
    int16_t minimum, maximum;
  };
  const Age ages[] = {{0, 0, -1}, {1, 20, 23}, {2, 24, 27}, {3, 28, 32}, {4, 33, 39}, {5, 40, 49}, {6, 50, -1}};
  for (const Age& a : ages) {
    SCOPED_TRACE(a.entry);
    ASSERT_NO_FATAL_FAILURE(Enter(dialog, {.text = "  anna ", .country = 276, .gender = 1, .age = a.entry}));
    const IESearchInfoV2 record = dialog.SearchRecord();
    EXPECT_EQ(record.searchstring, "  anna ");  // as typed
    EXPECT_EQ(record.country, 276);
    EXPECT_EQ(record.gender, LegacyEnums::genFemale);
    EXPECT_EQ(record.minage, a.minimum);
    EXPECT_EQ(record.maxage, a.maximum);
  }
  int16_t minimum = 1, maximum = 1;
  CSearchDlg::AgeRange(7, minimum, maximum);
  EXPECT_EQ(minimum, 0);
  EXPECT_EQ(maximum, -1);

  // Show with a text puts it in whole and selected; a second Show resets.
  dialog.Show("bert");
  // The results sit where the template's placeholder is.
  EXPECT_EQ(dialog.Results().GetWindowRect().top, Ui::GetWindowRectOf(dialog.GetItem(CSearchDlg::kPlaceholder)).top);
  auto* text = qobject_cast<QLineEdit*>(dialog.ItemWidget(CSearchDlg::kText));
  EXPECT_EQ(text->text(), "bert");
  EXPECT_EQ(text->selectedText(), "bert");
  EXPECT_TRUE(enabled());
  Ui::UiTest::WritePng(dialog.TopWidget(), "dialog-213-search");
  dialog.Show("");
  EXPECT_EQ(text->text(), "");
  EXPECT_FALSE(enabled());
  EXPECT_TRUE(dialog.IsCollapsed());
}

}  // namespace
}  // namespace Zorv::Views
