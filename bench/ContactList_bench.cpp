// The contact list with 10,000 contacts in 100 groups, in its window on
// Qt's offscreen platform (QT_QPA_PLATFORM is set to offscreen unless given):
//   Build                   the list filled as the pane fills it (a group's
//                           rows, then per contact its row, group, names,
//                           numbers, presence and a sort), with the heap
//                           bytes each contact costs (bytes_per_contact)
//   BuildThroughPane        the same from the engine's contact store through
//                           the pane's logic (60 groups: a contact's group
//                           set has 64 bits)
//   StatusChange            a contact comes online or goes offline: its row
//                           changes, moves past about a page of rows, and the
//                           list paints what changed
//   StatusChangeInPlace     online to away: the row paints its new picture
//   StatusChangeModelOnly, PaintWholeList
//                           the two parts of a status change that moves
//   StatusChangeThroughPane the same as the engine reports it (the store, the
//                           pane's refresh, the paint)
//   FilterKeystroke         one key typed in or taken out of the search box,
//                           the list searched and painted
//   ScrollPage              a page down (back to the top at the end), painted
//   RemoveGroup/n           a group holding half of n contacts removed with
//                           its rows, painted (n = 2,500 and 10,000)
//   RemoveOneByOne/n        the same group's contacts removed one at a time,
//                           then the group
//   DragAcross/n            a contact dragged from its group back and forth
//                           between n ungrouped rows (every drop mark flips)
//                           and another group, painted per move
// Targets: a status change under 1 ms, a keystroke under 16 ms; the rows
// at n = 10,000 within 4 times (linear) their row at 2,500.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

// The engine's tables name a variable as Qt names a macro: they come first.
#include "engine/contacts/ContactRecord.h"
#include "engine/contacts/ContactStore.h"
#include "engine/contacts/MostUsedContacts.h"

#include <QApplication>

#include "ui/contacts/list/ContactListCtrl.h"
#include "ui/contacts/model/ContactsPaneModel.h"
#include "ui/platform/Application.h"

namespace Zorv::Contacts {
namespace {

constexpr int kContacts = 10000;
constexpr int kGroups = 100;
constexpr int kPaneGroups = 60;

QApplication& App() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_contact_list";
    static char* argv[] = {name, nullptr};
    auto* created = new QApplication(argc, argv);
    Ui::ConfigureApplication();
    return created;
  }();
  return *app;
}

void Settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const char* kFirst[] = {"Anna", "Bert", "Carla", "Dirk", "Eva", "Frank", "Greta", "Hans", "Ilse", "Jan"};
const char* kLast[] = {"Berg", "de Vries", "Jansen", "Bakker", "Visser", "Smit", "Meijer", "Mulder", "Bos", "Vos"};

std::string Name(int i) { return std::string(kFirst[i % 10]) + " " + kLast[(i / 10) % 10] + " " + std::to_string(i); }

// The list in a window of the pane's size.
struct SListWindow {
  SListWindow() {
    App();
    parent.CreatePopup(Ui::SRect::FromSize(0, 0, 420, 600), 0, Ui::kNoWindow);
    list.Create({0, 0, 420, 600}, parent.GetId(), 1407);
    parent.Show(true);
    Settle();
  }
  // Every row as the pane makes it from a contact record.
  void Fill() {
    CContactListModel& m = list.Model();
    for (int g = 1; g <= kGroups; ++g) m.AddGroup(0, g, "Group " + std::to_string(g), g % 3 == 1);
    for (int i = 0; i < kContacts; ++i) {
      const std::string user = "user" + std::to_string(i);
      TItem* row = m.AddContact(user, kContactUser, user, "", "", "", "");
      m.MoveToGroup(row, 1 + i % kGroups);
      m.SetKind(row, kContactUser);
      m.SetFirstName(row, kFirst[i % 10]);
      m.SetLastName(row, kLast[(i / 10) % 10]);
      m.SetHasMobile(row, i % 2 == 0);
      for (int n = 0; n < kNumberSlots; ++n) {
        m.SetNumber(row, n, n < 2 ? "+316" + std::to_string(10000000 + i * 2 + n) : "", n < 2 ? 3 : -1);
      }
      m.SetDisplayName(row, Name(i));
      m.SetStatus(row, i % 3 == 0 ? 3 : 2);
      m.SetReachFlags(row, true, true, false);
      m.SetCanChat(row, i % 3 == 0);
      m.SortItems(CContactListModel::kSortByStatus);
    }
    list.UpdateLayout();
    list.UpdateWindow();
  }
  Ui::CWindow parent;
  CContactListCtrl list;
};

size_t HeapInUse() { return mallinfo2().uordblks; }

void BM_Build(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<SListWindow>();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    window->Fill();
    state.PauseTiming();
    bytes = HeapInUse() - before;
    window.reset();
    Settle();
    state.ResumeTiming();
  }
  state.counters["bytes_per_contact"] = static_cast<double>(bytes) / kContacts;
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond)->Iterations(3);

// A contact of the open group at the top, in view, online: going offline
// moves it below the group's other online contacts, past most of the page.
TItem* Watched(CContactListModel& m) { return m.FindGroup(1)->children[8].get(); }

void BM_StatusChange(benchmark::State& state) {
  SListWindow window;
  window.Fill();
  CContactListModel& m = window.list.Model();
  TItem* row = Watched(m);
  const int32_t online = row->data->status;
  int32_t status = online;
  for (auto _ : state) {
    status = status == online ? 2 : online;
    m.SetStatus(row, status);
    m.SortItems(CContactListModel::kSortByStatus);
    window.list.UpdateWindow();
  }
}
BENCHMARK(BM_StatusChange)->Unit(benchmark::kMicrosecond);

// Online to away and back: the row keeps its place, only its picture changes.
void BM_StatusChangeInPlace(benchmark::State& state) {
  SListWindow window;
  window.Fill();
  CContactListModel& m = window.list.Model();
  TItem* row = Watched(m);
  m.SetStatus(row, 3);
  m.SortItems(CContactListModel::kSortByStatus);
  window.list.UpdateWindow();
  int32_t status = 3;
  for (auto _ : state) {
    status = status == 3 ? 4 : 3;
    m.SetStatus(row, status);
    m.SortItems(CContactListModel::kSortByStatus);
    window.list.UpdateWindow();
  }
}
BENCHMARK(BM_StatusChangeInPlace)->Unit(benchmark::kMicrosecond);

// The parts of a status change: the model alone, and a paint of the whole list.
void BM_StatusChangeModelOnly(benchmark::State& state) {
  SListWindow window;
  window.Fill();
  CContactListModel& m = window.list.Model();
  TItem* row = Watched(m);
  int32_t status = 3;
  for (auto _ : state) {
    status = status == 3 ? 2 : 3;
    m.SetStatus(row, status);
    m.SortItems(CContactListModel::kSortByStatus);
  }
  window.list.UpdateWindow();
}
BENCHMARK(BM_StatusChangeModelOnly)->Unit(benchmark::kMicrosecond);

void BM_PaintWholeList(benchmark::State& state) {
  SListWindow window;
  window.Fill();
  for (auto _ : state) {
    window.list.Invalidate();
    window.list.UpdateWindow();
  }
}
BENCHMARK(BM_PaintWholeList)->Unit(benchmark::kMicrosecond);

// The engine's stores behind the pane's logic.
struct SPaneBench : IContactsPaneHost, IContactRequests {
  SPaneBench() : pane(window.list.Model(), {&contacts, &groups, &mostUsed, this}, *this) {}
  void Fill() {
    for (int g = 1; g <= kPaneGroups; ++g) {
      auto group = std::make_unique<CContactGroupRecord>();
      group->groupNumber = g;
      group->name = "Group " + std::to_string(g);
      groups.AddGroup(std::move(group));
      pane.UpdateGroup(g, nullptr);
    }
    for (int i = 0; i < kContacts; ++i) {
      auto record = std::make_unique<CContactRecord>();
      record->userName = "user" + std::to_string(i);
      record->kind = CContactRecord::kKindUser;
      record->firstName = kFirst[i % 10];
      record->lastName = kLast[(i / 10) % 10] + std::string(" ") + std::to_string(i);
      record->groupNumber = uint64_t{1} << (1 + i % kPaneGroups);
      record->presenceStatus = i % 3 == 0 ? 3 : 2;
      record->numbers[0] = "+316" + std::to_string(10000000 + i);
      record->numberTypes[0] = CContactRecord::kNumberMobile;
      contacts.AddContact(std::move(record));
      pane.UpdateContact(nullptr, "user" + std::to_string(i), CContactRecord::kKindUser, nullptr);
    }
    window.list.UpdateLayout();
    window.list.UpdateWindow();
  }
  // IContactsPaneHost
  void SetDialText(const std::string&) override {}
  void ClearDialText() override {}
  bool IsControlInterfaceOn() override { return false; }
  void NotifyDialText() override {}
  void NotifyGroup(const std::string&) override {}
  void ShowContactInProfile(const CContactRecord&) override {}
  void RequestChangedDisplayPicture(const std::string&) override {}
  int32_t GetSortSetting() override { return 1; }
  int32_t GetCountryKey() override { return 528; }
  std::string GetSpeedDialKey(const std::string&, uint32_t) override { return {}; }
  std::string GetExpandedGroups() override { return ";1;4;7;"; }
  void SetExpandedGroups(const std::string&) override {}
  bool IsOtherWindowInForeground() override { return true; }
  // IContactRequests
  bool ModifyContact(const std::string&, const CContactRecord&) override { return true; }
  bool MoveContact(const CContactRecord&) override { return true; }
  bool ModifyContactGroup(int32_t, const CContactGroupRecord&) override { return true; }

  SListWindow window;
  CContactStore contacts;
  CContactGroupStore groups;
  CMostUsedContacts mostUsed;
  CContactsPaneModel pane;
};

void BM_BuildThroughPane(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<SPaneBench>();
    state.ResumeTiming();
    bench->Fill();
    state.PauseTiming();
    bench.reset();
    Settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildThroughPane)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StatusChangeThroughPane(benchmark::State& state) {
  SPaneBench bench;
  bench.Fill();
  TItem* row = Watched(bench.window.list.Model());
  const std::string user = bench.window.list.Model().GetUserName(row);
  uint32_t kind = CContactRecord::kKindUser;
  const int32_t online = row->data->status;
  int32_t status = online;
  for (auto _ : state) {
    status = status == online ? 2 : online;
    bench.contacts.SetStatus(user, kind, status);
    bench.pane.RefreshContact(user, kind);
    bench.window.list.UpdateWindow();
  }
}
BENCHMARK(BM_StatusChangeThroughPane)->Unit(benchmark::kMicrosecond);

void BM_FilterKeystroke(benchmark::State& state) {
  SListWindow window;
  window.Fill();
  window.list.ShowSearchBox(true);
  // Typed in and taken out again, the last one back to the groups.
  const char* texts[] = {"j", "ja", "jan", "jans", "jan", "ja", "j", ""};
  size_t next = 0;
  for (auto _ : state) {
    window.list.SetFilter(texts[next]);
    window.list.UpdateWindow();
    next = (next + 1) % std::size(texts);
  }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMicrosecond);

void BM_ScrollPage(benchmark::State& state) {
  SListWindow window;
  window.Fill();
  CContactListModel& m = window.list.Model();
  for (auto _ : state) {
    if (m.Scroll(CContactListModel::EScroll::kPageDown) == 0) m.Scroll(CContactListModel::EScroll::kTop);
    window.list.UpdateWindow();
  }
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMicrosecond);

// n contacts, every other one in group 1 (closed), the rest ungrouped; group 2
// (open) holds one more.
void FillHalfGrouped(CContactListModel& m, int n) {
  m.AddGroup(0, 1, "Half", false);
  m.AddGroup(0, 2, "Other", true);
  for (int i = 0; i < n; ++i) {
    const std::string user = "user" + std::to_string(i);
    TItem* row = m.AddContact(user, kContactUser, user, "", "", "", "");
    if (i % 2 == 0) m.MoveToGroup(row, 1);
    m.SetDisplayName(row, Name(i));
    m.SetStatus(row, i % 3 == 0 ? 3 : 2);
  }
  m.MoveToGroup(m.AddContact("elsewhere", kContactUser, "elsewhere", "", "", "", ""), 2);
  m.SortItems(CContactListModel::kSortByStatus);
}

// Times `remove` on a freshly filled half-grouped list of range(0) rows,
// painted afterwards; making and closing the window are not timed.
template <class Remove>
void TimeRemoval(benchmark::State& state, Remove remove) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto window = std::make_unique<SListWindow>();
    FillHalfGrouped(window->list.Model(), n);
    window->list.UpdateLayout();
    window->list.UpdateWindow();
    state.ResumeTiming();
    remove(window->list.Model(), n);
    window->list.UpdateWindow();
    state.PauseTiming();
    window.reset();
    Settle();
    state.ResumeTiming();
  }
}

void BM_RemoveGroup(benchmark::State& state) {
  TimeRemoval(state, [](CContactListModel& m, int) { m.RemoveGroup(1); });
}
BENCHMARK(BM_RemoveGroup)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveOneByOne(benchmark::State& state) {
  TimeRemoval(state, [](CContactListModel& m, int n) {
    for (int i = 0; i < n; i += 2) m.RemoveContact("user" + std::to_string(i), kContactUser);
    m.RemoveGroup(1);
  });
}
BENCHMARK(BM_RemoveOneByOne)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DragAcross(benchmark::State& state) {
  SListWindow window;
  CContactListModel& m = window.list.Model();
  FillHalfGrouped(m, static_cast<int>(state.range(0)));
  window.list.UpdateLayout();
  window.list.UpdateWindow();
  CContactListInput& input = window.list.Input();
  auto centre = [&](const TItem* row) {
    const SListRect r = m.GetItemRect(row);
    return SListPoint{r.left + 40, r.top + r.Height() / 2};
  };
  TItem* source = m.FindContactItem("elsewhere", kContactUser);
  TItem* group = m.FindGroup(1);
  // The first ungrouped contact in view.
  const SListRect view = m.GetListRect();
  TItem* ungrouped = m.ForEachItem(
      [&](const CContactListModel::SWalk& walk) {
        return walk.parent == nullptr && walk.row->kind == kItemContact && walk.rect.bottom <= view.bottom;
      },
      true, false);
  auto inView = [&](const TItem* row) {
    const SListRect r = m.GetItemRect(row);
    return !r.IsEmpty() && r.top >= view.top && r.bottom <= view.bottom;
  };
  if (ungrouped == nullptr || !inView(source) || !inView(group) || !inView(ungrouped)) {
    state.SkipWithError("the rows the drag needs are not in view");
    return;
  }
  SListPoint from = centre(source);
  input.LeftButtonDown(from, 0);
  from.y += 5;
  if (!input.MouseMove(from, true)) {
    state.SkipWithError("the drag did not start");
    return;
  }
  bool overUngrouped = false;
  for (auto _ : state) {
    overUngrouped = !overUngrouped;
    input.MouseMove(centre(overUngrouped ? ungrouped : group), true);
    window.list.UpdateWindow();
  }
  input.CancelDrag();
}
BENCHMARK(BM_DragAcross)->Arg(2500)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Zorv::Contacts

BENCHMARK_MAIN();
