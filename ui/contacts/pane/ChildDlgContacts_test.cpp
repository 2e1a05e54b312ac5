// The contacts pane on the engine's real stores: it shows their contacts
// and groups in its list, and what the user does in the list becomes the
// engine's requests.
// The engine's tables name a variable as Qt names a macro: they come first.
#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"
#include "engine/contacts/MostUsedContacts.h"
#include "ui/contacts/pane/ChildDlgContacts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <fstream>
#include <iterator>
#include <utility>

#include <QMenu>

#include "ui/contacts/model/ContactCommandsTestSupport.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "ui/platform/Menu.h"
#include "ui/platform/TestSupport.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/SkinTestSupport.h"

namespace Zorv::Contacts {
namespace {

using namespace Zorv::Ui;

class CRequests final : public IContactRequests {
 public:
  bool ModifyContact(const std::string& userName, const CContactRecord& contact) override {
    sent.push_back("modify " + userName + " " + contact.firstName + "/" + contact.lastName);
    return true;
  }
  bool MoveContact(const CContactRecord& contact) override {
    sent.push_back("move " + contact.userName + " " + std::to_string(contact.groupNumber));
    return true;
  }
  bool ModifyContactGroup(int32_t groupId, const CContactGroupRecord& group) override {
    sent.push_back("group " + std::to_string(groupId) + " " + group.name);
    return true;
  }
  std::vector<std::string> sent;
};

class CMainPart final : public IContactsPaneHost {
 public:
  void SetDialText(const std::string& text) override { dialText = text; }
  void ClearDialText() override { dialText.clear(); }
  bool IsControlInterfaceOn() override { return false; }
  void NotifyDialText() override {}
  void NotifyGroup(const std::string&) override {}
  void ShowContactInProfile(const CContactRecord&) override {}
  void RequestChangedDisplayPicture(const std::string&) override {}
  bool IsOtherWindowInForeground() override { return otherInFront; }
  int32_t GetSortSetting() override { return 1; }
  int32_t GetCountryKey() override { return 528; }
  std::string GetSpeedDialKey(const std::string& userName, uint32_t) override { return userName == "anna" ? "2" : ""; }
  std::string GetExpandedGroups() override { return expanded; }
  void SetExpandedGroups(const std::string& groups) override { expanded = groups; }
  std::string dialText;
  std::string expanded = ";1;";
  bool otherInFront = true;
};

class CSkin final : public IContactListSkin {
 public:
  bool GetColor(const std::string& attribute, ColorRef& color) override {
    if (attribute == "bkcolor1") color = Rgb(255, 255, 255);
    else if (attribute == "bkcolor2") color = Rgb(0xe2, 0xeb, 0xb8);
    else return false;
    return true;
  }
};

// The main window's stand-in: a top-level window the pane fills.
struct SMainWindow {
  SMainWindow() {
    UiTest::Application();
    EXPECT_TRUE(window.CreatePopup(SRect::FromSize(100, 100, 420, 270), 0, kNoWindow));
  }
  CWindow window;
};

void AddContact(CContactStore& store, const std::string& name, uint32_t kind, uint64_t groups, int32_t status,
                const std::string& first = "", const std::string& last = "") {
  auto record = std::make_unique<CContactRecord>();
  record->userName = name;
  record->kind = kind;
  record->groupNumber = groups;
  record->presenceStatus = status;
  record->firstName = first;
  record->lastName = last;
  record->chatCapable = status == 3;
  if (kind == CContactRecord::kKindPhone) record->numbers[0] = "+3161234" + std::to_string(name.size() * 111);
  store.AddContact(std::move(record));
}

// The engine's stores with a few groups, contacts and most-used destinations.
struct SStores {
  SStores() {
    for (auto [id, parent, name] : std::vector<std::tuple<int32_t, int32_t, std::string>>{
             {1, 0, "Friends"}, {2, 0, "Work"}, {3, 1, "Climbing"}}) {
      auto group = std::make_unique<CContactGroupRecord>();
      group->groupNumber = id;
      group->parentGroupNumber = parent;
      group->name = name;
      groups.AddGroup(std::move(group));
    }
    AddContact(contacts, "anna", 1, 1u << 1, 3, "Anna", "Berg");
    AddContact(contacts, "bert", 1, 1u << 1, 2);
    AddContact(contacts, "carla", 1, 1u << 3, 4, "Carla", "Jansen");
    AddContact(contacts, "dirk", 1, 1u << 2, 3, "Dirk", "Visser");
    AddContact(contacts, "office", 2, 1u << 2, 1, "Head", "Office");
    AddContact(contacts, "eva", 1, 1, 2, "Eva", "Smit");
    AddContact(contacts, "pizza", 2, 1, 1, "Pizza", "Roma");
    mostUsed.CountCall("anna", 528, 1);
    mostUsed.CountCall("anna", 528, 1);
    mostUsed.CountCall("+31 20 5551234", 528, 0);
  }
  SContactsSources Sources() { return {&contacts, &groups, &mostUsed, &requests}; }
  // What the main window does once the account is logged on.
  void Fill(CChildDlgContacts& pane) {
    pane.PrepareMostUsed(true, 10);
    for (int32_t id : {3, 1, 2}) pane.UpdateGroup(id, nullptr);
    for (const char* name : {"anna", "bert", "carla", "dirk", "eva"}) pane.UpdateContact(nullptr, name, 1, nullptr);
    for (const char* name : {"office", "pizza"}) pane.UpdateContact(nullptr, name, 2, nullptr);
    pane.UpdateMostUsed("anna", 1, nullptr);
    pane.UpdateMostUsed("+31 20 5551234", 0, nullptr);
  }
  CContactStore contacts;
  CContactGroupStore groups;
  CMostUsedContacts mostUsed;
  CRequests requests;
  CMainPart mainPart;
};

TEST(ChildDlgContacts, ShowsTheStoresAndSendsWhatTheUserChanges) {
  SMainWindow main;
  SStores stores;
  CContactStore& contacts = stores.contacts;
  CRequests& requests = stores.requests;
  CMainPart& mainPart = stores.mainPart;
  CSkin skin;
  CChildDlgContacts pane(main.window.GetId(), stores.Sources(), mainPart);
  pane.LoadSkin(&skin);
  ASSERT_TRUE(pane.Create());
  pane.MoveWindow(main.window.GetClientRect());
  int keysSeen = 0;
  pane.SetKeyHandler([&](const SKeyEvent& key) {
    ++keysSeen;
    return key.key == '5';  // the main window dials digits
  });
  stores.Fill(pane);
  main.window.Show(true);
  pane.Show(true);
  UiTest::ProcessEvents();

  CContactListModel& list = pane.List().Model();
  EXPECT_EQ(list.FindContactItem("carla", 1)->parent, list.FindGroup(3));
  EXPECT_FALSE(list.FindGroup(2)->expanded);  // only ";1;" was open
  EXPECT_EQ(list.GetDisplayName(list.FindContactItem("anna", 1)), "Anna Berg");
  UiTest::WritePng(main.window.Widget(), "contacts-pane");

  // A selected contact fills the main window's number field.
  QWidget* widget = WidgetOf(pane.List().GetId());
  TItem* pizza = list.FindContactItem("pizza", 2);
  const SListRect r = list.GetItemRect(pizza);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(80, r.top + 9));
  EXPECT_TRUE(pizza->selected);
  EXPECT_EQ(mainPart.dialText, contacts.GetStoredContact("pizza", 2)->numbers[0]);
  // Renamed in place: the engine is asked, the list waits for its answer.
  QTest::keyClick(widget, Qt::Key_F2);
  QWidget* editor = WidgetOf(pane.List().GetValuesEditor());
  ASSERT_TRUE(editor->isVisible());
  QTest::keyClicks(editor, "Pizzeria");
  for (int i = 0; i < 4; ++i) QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_EQ(requests.sent.size(), 1u);
  EXPECT_EQ(requests.sent[0], "modify pizza Pizzeria/Roma");
  EXPECT_EQ(list.GetDisplayName(pizza), "Pizza Roma");
  // Opening a group is remembered for the next logon.
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(60, list.GetItemRect(list.FindGroup(2)).top + 9));
  EXPECT_EQ(mainPart.expanded, ";0;1;2;");
  // Keys go to the main window first: the digit is dialled, not searched.
  const int seen = keysSeen;
  QTest::keyClick(widget, Qt::Key_5);
  EXPECT_EQ(keysSeen, seen + 1);
  EXPECT_EQ(pane.List().Input().GetTypeAheadText(), "");
}

class CCommandRequests final : public IContactCommandRequests {
 public:
  bool IsLoggedOn() override { return true; }
  bool DeleteContact(const std::string& userName, uint32_t kind) override {
    sent.push_back("delete " + userName + " " + std::to_string(kind));
    return true;
  }
  bool DeleteContactGroup(int32_t groupId) override {
    sent.push_back("delete group " + std::to_string(groupId));
    return true;
  }
  bool AddContactGroup(const CContactGroupRecord& group, uint16_t& queryId) override {
    sent.push_back("add group " + group.name);
    queryId = 5;
    return true;
  }
  void StopRequest(uint16_t) override {}
  std::vector<std::string> sent;
};

std::vector<std::string> Texts(CMenu& menu) {
  std::vector<std::string> texts;
  for (int i = 0; i < menu.GetItemCount(); ++i) texts.push_back(menu.GetItemText(i));
  return texts;
}

// A right-click's menu is the row's, from the program's menu resource; its
// commands reach the main window and the engine.
TEST(ChildDlgContacts, TheContextMenuIsTheRowsAndItsCommandsRun) {
  SMainWindow main;
  SStores stores;
  CChildDlgContacts pane(main.window.GetId(), stores.Sources(), stores.mainPart);
  CCommandRequests requests;
  Contacts::Test::CRecordingCommandsHost windows;
  pane.SetCommands(requests, windows, nullptr);
  ASSERT_TRUE(pane.Create());
  pane.MoveWindow(main.window.GetClientRect());
  stores.Fill(pane);
  main.window.Show(true);
  pane.Show(true);
  UiTest::ProcessEvents();
  CContactListModel& list = pane.List().Model();

  list.SelectItem(list.FindGroup(1), true);
  std::unique_ptr<CMenu> menu = pane.BuildContextMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Texts(*menu), (std::vector<std::string>{"Add Contact...", "", "Rename Group...", "Delete Group", "",
                                                     "Create Subgroup..."}));

  // A telephone contact: called by its number, named in the sub-menu.
  list.SelectItem(list.FindContactItem("pizza", 2), true);
  menu = pane.BuildContextMenu();
  ASSERT_NE(menu, nullptr);
  const std::vector<std::string> texts = Texts(*menu);
  EXPECT_EQ(texts.front(), "Call This Contact");
  ASSERT_NE(menu->GetSubMenu(0), nullptr);
  EXPECT_EQ(menu->GetSubMenu(0)->GetItemText(0), "Home:\t+3161234555");
  for (const char* absent : {"Call Contact", "Chat...", "Send E-mail...", "Send as vCard...", "Send Contacts..."}) {
    EXPECT_EQ(std::count(texts.begin(), texts.end(), absent), 0) << absent;
  }
  // Its picture, open beside the list.
  menu->Qt()->popup(QPoint(120, 140));
  UiTest::ProcessEvents();
  UiTest::WritePng(menu->Qt(), "contacts-context-menu");
  menu->Close();

  menu->SetOwner(pane.GetId());
  ASSERT_TRUE(menu->Choose(ContactMenu::kNumber0));
  ASSERT_TRUE(menu->Choose(ContactMenu::kDeleteContact));
  EXPECT_EQ(windows.log, (std::vector<std::string>{"dial 2 +3161234555",
                                                    "box Are you sure you want to delete the selected contact?"}));
  EXPECT_EQ(requests.sent, (std::vector<std::string>{"delete pizza 2"}));

  // Empty space: add a contact or a group.
  list.ClearSelection();
  menu = pane.BuildContextMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Texts(*menu), (std::vector<std::string>{"Add Contact...", "", "Create New Group..."}));
}

class CPrices final : public IContactTooltipHost {
 public:
  bool PricesEnabled() override { return on; }
  bool RequestPrice(uintptr_t window, const std::string& number, uint32_t mode, uint16_t& queryId) override {
    asked.push_back(number + " mode " + std::to_string(mode));
    this->window = window;
    queryId = ++lastQuery;
    return true;
  }
  void StopRequest(uint16_t queryId) override { stopped.push_back(queryId); }
  std::string FormatAmount(int64_t millionths) override { return "EUR " + std::to_string(millionths / 10000) + "c"; }
  std::string CountryName(int32_t) override { return {}; }
  bool on = true;
  std::vector<std::string> asked;
  std::vector<uint16_t> stopped;
  uintptr_t window = 0;
  uint16_t lastQuery = 0;
};

Engine::SNotification PriceAnswer(uint16_t queryId, int64_t tariff) {
  auto answer = std::make_unique<CVoipSignalingMessageV2>();
  answer->SetPresent(CVoipSignalingMessageV2::ieHeaderV2);
  answer->m_tHeader.messagetype = CVoipSignalingMessageV2::mtChargeInfoResponse;
  answer->SetPresent(CVoipSignalingMessageV2::ieResultV1);
  answer->m_tResultV1.result = 1;
  answer->SetPresent(CVoipSignalingMessageV2::ieChargeInfoV2);
  answer->m_tChargeInfoV2.iTariff = tariff;
  Engine::SNotification notification;
  notification.message = kPriceReply;
  notification.wParam = static_cast<uint32_t>(queryId) << 16;
  notification.payload = Engine::MakePayload(std::move(*answer));
  return notification;
}

// Over a row the tooltip names the contact; over a telephone number it
// asks the price once and shows it when the answer comes; a late answer
// for another number is dropped.
TEST(ChildDlgContacts, TheTooltipNamesTheRowAndANumbersPriceFollows) {
  SMainWindow main;
  SStores stores;
  CChildDlgContacts pane(main.window.GetId(), stores.Sources(), stores.mainPart);
  CPrices prices;
  pane.SetTooltips(prices, 0x164);
  ASSERT_TRUE(pane.Create());
  pane.MoveWindow(main.window.GetClientRect());
  stores.Fill(pane);
  main.window.Show(true);
  pane.Show(true);
  CContactListModel& list = pane.List().Model();
  TItem* pizza = list.FindContactItem("pizza", 2);
  list.ExpandItem(pizza, false, true);
  UiTest::ProcessEvents();
  WidgetOf(pane.List().GetId())->repaint();
  const SListRect name = list.GetItemRect(pizza);
  EXPECT_EQ(pane.TooltipTextAt(SPoint{60, name.top + 9}), "Name: Pizza Roma\nOffline");
  ASSERT_TRUE(pizza->detail != nullptr);
  const SListRect number = pizza->detail->numbers[0];
  ASSERT_FALSE(number.IsEmpty());
  const SPoint onNumber{(number.left + number.right) / 2, (number.top + number.bottom) / 2};

  pane.OnListMouseMove(onNumber);
  pane.OnListMouseMove(onNumber);  // resting there asks once
  EXPECT_EQ(prices.asked, (std::vector<std::string>{"+3161234555 mode 1"}));
  EXPECT_EQ(prices.window, 0x164u);
  EXPECT_EQ(pane.TooltipTextAt(onNumber), "Call Pizza Roma on this number");
  pane.Receive(0x164, PriceAnswer(7, 20000));  // another query's
  EXPECT_EQ(pane.TooltipTextAt(onNumber), "Call Pizza Roma on this number");
  pane.Receive(0x164, PriceAnswer(prices.lastQuery, 20000));
  EXPECT_EQ(pane.TooltipTextAt(onNumber), "Call Pizza Roma on this number\nEUR 2c / Minute");
  EXPECT_EQ(prices.stopped, (std::vector<uint16_t>{prices.lastQuery}));

  // Off the number the price goes; prices off, nothing is asked.
  pane.OnListMouseMove(SPoint{60, name.top + 9});
  EXPECT_EQ(pane.TooltipTextAt(onNumber), "Call Pizza Roma on this number");
  prices.on = false;
  pane.OnListMouseMove(onNumber);
  EXPECT_EQ(prices.asked.size(), 1u);
}

// The pane shows while the user types in a field of the main window: the
// field keeps the keyboard. Shown while another program is in front, the
// list takes it.
TEST(ChildDlgContacts, ShownWhileTheUserTypesElsewhereItLeavesTheKeyboard) {
  SMainWindow main;
  SStores stores;
  CMainPart& mainPart = stores.mainPart;
  CSkin skin;
  CChildDlgContacts pane(main.window.GetId(), stores.Sources(), mainPart);
  pane.LoadSkin(&skin);
  ASSERT_TRUE(pane.Create());
  pane.MoveWindow(main.window.GetClientRect());
  stores.Fill(pane);
  auto* field = new QLineEdit(main.window.Widget());  // the window owns it
  field->setGeometry(0, 0, 100, 20);
  main.window.Show(true);
  QWidget* top = main.window.Widget()->window();
  top->activateWindow();
  ASSERT_TRUE(UiTest::WaitFor([&] { return top->isActiveWindow(); }));
  QWidget* list = WidgetOf(pane.List().GetId());
  for (const bool otherInFront : {false, true}) {
    SCOPED_TRACE(otherInFront ? "another program in front" : "the user types in the window");
    pane.Show(false);
    field->setFocus();
    ASSERT_TRUE(UiTest::WaitFor([&] { return QApplication::focusWidget() == field; }));
    mainPart.otherInFront = otherInFront;
    pane.Show(true);
    UiTest::ProcessEvents();
    EXPECT_EQ(QApplication::focusWidget(), otherInFront ? list : static_cast<QWidget*>(field));
  }
}

// A skinned main window holding the pane as its view "contacts".
class CSkinnedMain final : public CSkinDialog {
 public:
  static constexpr int kTemplateId = 9300;
  explicit CSkinnedMain(SStores& stores)
      : CSkinDialog(kTemplateId, true),
        stores_(stores),
        template_(Testing::MakeSkinTemplate(kTemplateId, SRect{0, 0, 250, 300},
                                            kDialogCaption | kDialogSysMenu | kDialogThickFrame, {})) {
    UseTemplate(&template_);
    SetSkinName("MainView");
  }
  std::unique_ptr<CChildDlgContacts> pane;

 protected:
  bool OnInitDialog() override {
    CSkinDialog::OnInitDialog();
    pane = std::make_unique<CChildDlgContacts>(GetId(), stores_.Sources(), stores_.mainPart);
    EXPECT_TRUE(pane->Create());
    AddSkinView("contacts", pane.get());
    return true;
  }

 private:
  SStores& stores_;
  SDialogTemplate template_;
};

TEST(ChildDlgContacts, PlacedAndColouredByTheSkin) {
  UiTest::Application();
  GetSkinManager().Load();
  SStores stores;
  CSkinnedMain main(stores);
  ASSERT_TRUE(main.Create());
  ASSERT_TRUE(main.ApplySkinSource(kSkinSourceBuiltIn, "", 0));
  CChildDlgContacts& pane = *main.pane;
  pane.LoadSkin();
  stores.Fill(pane);
  main.Show(true);
  pane.Show(true);
  UiTest::ProcessEvents();
  // The list fills the skin's contacts view, whose size follows the window.
  const SRect inPane = pane.ScreenToClient(pane.List().GetWindowRect());
  EXPECT_EQ(inPane, pane.GetClientRect());
  EXPECT_GT(inPane.Width(), 300);
  // The skin's second background shows on every other row of a list
  // (anna is second in Friends, bert third).
  const QImage list = WidgetOf(pane.List().GetId())->grab().toImage();
  CContactListModel& model = pane.List().Model();
  const SListRect anna = model.GetItemRect(model.FindContactItem("anna", 1));
  const SListRect bert = model.GetItemRect(model.FindContactItem("bert", 1));
  EXPECT_EQ(list.pixelColor(inPane.Width() - 60, anna.top + 9), QColor(0xe2, 0xeb, 0xb8));
  EXPECT_EQ(list.pixelColor(inPane.Width() - 60, bert.top + 9), QColor(0xff, 0xff, 0xff));
  UiTest::WritePng(main.TopWidget(), "contacts-pane-skinned");
  // The built-in skin gives the list no decoration images.
  EXPECT_TRUE(pane.List().SkinImages().Items().empty());
}

// The pixels of `picture` that are not its transparent magenta and differ
// from the window's at `origin`; and how many it has.
std::pair<int, int> PictureMismatches(const QImage& window, const QImage& picture, QPoint origin) {
  int mismatches = 0;
  int opaque = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor colour = picture.pixelColor(x, y);
      if (colour == QColor(255, 0, 255)) continue;
      ++opaque;
      mismatches += window.pixelColor(origin + QPoint(x, y)) != colour;
    }
  }
  return {mismatches, opaque};
}

// A skin's decoration image of the list (the program's own skin with one
// image given to its list, its pictures from the skin's folder) lies behind
// the rows, placed by its extents and anchors: here kept 10 pixels from
// the list's lower right corner as the window grows.
TEST(ChildDlgContacts, TheSkinsDecorationImagesArePlacedOnTheList) {
  UiTest::Application();
  GetSkinManager().Load();
  SStores stores;
  CSkinnedMain main(stores);
  ASSERT_TRUE(main.Create());
  ASSERT_TRUE(main.ApplySkinSource(kSkinSourceBuiltIn, "", 0));
  CChildDlgContacts& pane = *main.pane;
  main.Show(true);
  pane.Show(true);
  UiTest::ProcessEvents();

  const std::string folder = std::string(ZORV_SOURCE_DIR) + "/app/res/skin";
  std::ifstream file(folder + "/Skin.xml", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t list = text.find("<list id=\"contactlist\"");
  ASSERT_NE(list, std::string::npos);
  const size_t end = text.find("/>", list);
  ASSERT_NE(end, std::string::npos);
  text.replace(end, 2,
               "><image id=\"#hidden\" left=\"0\" top=\"0\" bitmap=\"logo.bmp\"/>"
               "<image id=\"mark\" right=\"R-10\" top=\"B-66\" anchor=\"right,bottom,width,height\" "
               "bitmap=\"logo.bmp\"/></list>");
  ASSERT_TRUE(GetSkinManager().LoadFromFolder(text, folder));
  pane.LoadSkin();
  pane.UpdateGroup(1, nullptr);
  pane.UpdateContact(nullptr, "anna", 1, nullptr);
  ASSERT_EQ(pane.List().SkinImages().Items().size(), 1u);  // "#" ids are skipped
  QImage logo;
  ASSERT_TRUE(GetSkinManager().LoadSkinImage("logo.bmp", nullptr, &logo));
  ASSERT_EQ(logo.size(), QSize(122, 56));

  int designWidth = 0;
  for (const int grow : {0, 60}) {
    SCOPED_TRACE(grow);
    main.MoveWindow(SRect::FromSize(0, 0, 435 + grow, 530 + grow));
    UiTest::ProcessEvents();
    const QImage shown = WidgetOf(pane.List().GetId())->grab().toImage();
    // The list follows the window.
    if (grow == 0) {
      designWidth = shown.width();
    } else {
      EXPECT_GT(shown.width(), designWidth);
    }
    const QPoint corner(shown.width() - 10 - logo.width(), shown.height() - 10 - logo.height());
    const auto [mismatches, opaque] = PictureMismatches(shown, logo, corner);
    EXPECT_GT(opaque, 1000);
    EXPECT_EQ(mismatches, 0);
    UiTest::WritePng(main.TopWidget(), grow == 0 ? "contacts-pane-decoration" : "contacts-pane-decoration-grown");
  }
  GetSkinManager().Load();
}

}  // namespace
}  // namespace Zorv::Contacts
