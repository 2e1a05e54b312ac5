// The call-history list with 5,000 rows in a window of the pane's size, on
// Qt's offscreen platform, against a plain Qt list view of the same rows
// (the anchor a careful Qt user would write: a QListView over a
// QStandardItemModel, uniform 64-pixel items, the icon and the four lines as
// plain text):
//   Fill        the rows added (icon, title, time line and the two HTML
//               lines), sorted by time and the first page painted
//   ScrollPage  a page down (back to the top at the end), painted
// Target: a page scrolled at most 1.5 times the plain list view's time.
//
// Run with --benchmark_repetitions=5 --benchmark_enable_random_interleaving
// and compare medians.
#include <benchmark/benchmark.h>

#include <QIcon>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <memory>
#include <string>

#include "QtBench.h"
#include "engine/Kernel.h"
#include "ui/platform/Window.h"
#include "ui/platform/WindowClass.h"
#include "ui/skin/controls/SkinControls.h"
#include "ui/views/history/HistoryListCtrl.h"
#include "ui/views/model/LoginCredentials.h"

namespace Zorv::Views {
namespace {

constexpr int kRows = 5000;
constexpr int kWidth = 420;
constexpr int kHeight = 560;
constexpr int kRowHeight = 64;
constexpr int kListId = 1479;

QApplication& App() { return Bench::OffscreenApplication("bench_history_pane"); }

struct SRowText {
  std::string title, time, line3, line4;
  int64_t sortTime = 0;
  int32_t image = 0;
};

SRowText Row(int i) {
  SRowText row;
  row.title = (i % 3 == 0 ? "+3120" + std::to_string(1000000 + i) : "Contact " + std::to_string(i));
  row.sortTime = 1765000000 + int64_t{i} * 600;
  row.time = "16-12-2026 " + std::to_string(10 + i % 12) + ":" + std::to_string(10 + i % 50) + "  0:0" +
             std::to_string(i % 10) + ":12";
  row.line3 = i % 7 == 0 ? "Call ended (Busy) <a href=\"https://example.org/info?cause=17\">more info</a>"
                         : "Call ended normally";
  row.line4 = i % 5 == 0 ? "<b>Costs:</b> 0.042 for 3 minutes" : "";
  row.image = i % 12;
  return row;
}

class CNoEvents final : public IHistoryListEvents {
 public:
  void HistoryList_Selected(uint32_t) override {}
  void HistoryList_DoubleClicked(const uint32_t*) override {}
};

// The history list in a window of the pane's size.
struct SHistoryWindow {
  SHistoryWindow() {
    App();
    Ui::RegisterControlPictures();
    CHistoryListCtrl::RegisterClass();
    parent.CreatePopup(Ui::SRect::FromSize(0, 0, kWidth, kHeight), 0, Ui::kNoWindow);
    Ui::CreateControlWindow(Ui::SControlInfo{CHistoryListCtrl::kClassName, "", 0, kListId},
                            Ui::SRect::FromSize(0, 0, kWidth, kHeight), parent.GetId());
    list = std::make_unique<CHistoryListCtrl>(events, kernel, credentials);
    if (!list->SubclassItem(kListId, parent.GetId())) std::abort();
    parent.Show(true);
    Bench::Settle();
  }
  void Fill() {
    CHistoryListModel& model = list->Model();
    for (int i = 0; i < kRows; ++i) {
      const SRowText text = Row(i);
      auto* row = model.AddItem(static_cast<uint32_t>(i + 1));
      model.SetItemLine1(row, text.title);
      model.SetItemLine2(row, text.time, text.sortTime);
      model.SetItemLine3(row, text.line3);
      model.SetItemLine4(row, text.line4);
      model.SetItemImage(row, text.image);
    }
    model.Sort(false, CHistoryListModel::kSortByTime);
  }
  void Empty() {
    list->Model().DeleteAllItems();
    list->ForgetRowLayouts();
  }
  void Paint() { list->Widget()->repaint(); }
  void PageDown() {
    CHistoryListModel& model = list->Model();
    const bool atEnd = model.GetScrollPosition() >= model.GetScrollMaximum() - kHeight;
    model.OnVScroll(atEnd ? IHistoryListView::EScroll::kTop : IHistoryListView::EScroll::kPageDown);
    Paint();
  }

  CNoEvents events;
  Engine::CKernel kernel;
  CLoginCredentials credentials;
  Ui::CWindow parent;
  std::unique_ptr<CHistoryListCtrl> list;
};

// The same rows in a plain list view.
struct SPlainWindow {
  SPlainWindow() {
    App();
    for (int i = 0; i < 12; ++i) {
      QPixmap picture(24, 24);
      picture.fill(QColor::fromHsv(i * 30, 160, 200));
      icons.emplace_back(picture);
    }
    view.setModel(&model);
    view.setUniformItemSizes(true);
    view.setIconSize(QSize(24, 24));
    view.setGridSize(QSize(kWidth - 20, kRowHeight));
    view.resize(kWidth, kHeight);
    view.show();
    Bench::Settle();
  }
  void Fill() {
    model.setSortRole(Qt::UserRole);
    for (int i = 0; i < kRows; ++i) {
      const SRowText text = Row(i);
      const QString lines = QString::fromStdString(text.title + "\n" + text.time + "\n" + text.line3 + "\n" + text.line4);
      auto* item = new QStandardItem(icons[static_cast<size_t>(text.image)], lines);
      item->setData(QVariant::fromValue<qlonglong>(text.sortTime), Qt::UserRole);
      item->setEditable(false);
      model.appendRow(item);
    }
    model.sort(0, Qt::DescendingOrder);
  }
  void Empty() { model.clear(); }
  void Paint() { view.viewport()->repaint(); }
  void PageDown() {
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->value() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
    Paint();
  }

  std::vector<QIcon> icons;
  QStandardItemModel model;
  QListView view;
};

template <class TWindow>
void Fill(benchmark::State& state) {
  TWindow window;
  for (auto _ : state) {
    window.Fill();
    window.Paint();
    state.PauseTiming();
    window.Empty();
    Bench::Settle();
    state.ResumeTiming();
  }
}

template <class TWindow>
void ScrollPage(benchmark::State& state) {
  TWindow window;
  window.Fill();
  window.Paint();
  Bench::Settle();
  for (auto _ : state) window.PageDown();
}

void HistoryListFill(benchmark::State& state) { Fill<SHistoryWindow>(state); }
void PlainListViewFill(benchmark::State& state) { Fill<SPlainWindow>(state); }
void HistoryListScrollPage(benchmark::State& state) { ScrollPage<SHistoryWindow>(state); }
void PlainListViewScrollPage(benchmark::State& state) { ScrollPage<SPlainWindow>(state); }

BENCHMARK(HistoryListFill)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainListViewFill)->Unit(benchmark::kMillisecond);
BENCHMARK(HistoryListScrollPage)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainListViewScrollPage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Zorv::Views

BENCHMARK_MAIN();
