// The skinned list painting a page of its 1,000 rows, against a plain Qt
// tree widget of the same size and rows; and the level meter fed 50 values
// a second, as the call pane feeds it, in CPU time per second.
//
// Offscreen (QT_QPA_PLATFORM is set to offscreen unless given). Rows:
//   ListPage/Skinned   one page (the rows the list shows, 30 of 16 pixels)
//                      scrolled to and painted into an image; pages in turn
//   ListPage/PlainQt   the same with a QTreeWidget and Qt's own drawing
//   Meter/FiftyPerSecond  one second of the event loop with a meter shown
//                      and given a new level every 20 ms; the time counted
//                      is the process's CPU time (target under 1 % of one
//                      core, i.e. 10 ms per second)
//   Meter/IdleLoop     the same loop and timer without the meter's updates
//
// On the shared 8-core machine at a load of 15 (five processes, five
// interleaved repetitions each): a page of 30 rows 1.33 ms, 44 us a row
// against Qt's 40 (ratio 1.11, 1.08 to 1.19); the meter 1.31 % of a core
// (spread 0.1) with the idle loop's own 0.45 %, so its updates take 0.86 %.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QTreeWidget>
#include <ctime>
#include <memory>
#include <random>
#include <string>

#include "bench/QtBench.h"
#include "ui/platform/Application.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Painter.h"
#include "ui/skin/controls/SkinListCtrl.h"
#include "ui/skin/controls/SkinProgressCtrl.h"

namespace Zorv::Ui {
namespace {

constexpr int kRows = 1000;
constexpr int kRowHeight = 16;
constexpr SSize kListSize{400, 30 * kRowHeight};

QApplication& App() { return Bench::OffscreenApplication("bench_skin_controls"); }

std::string CellText(int row) {
  return "Caller " + std::to_string(row) + "\r\n+31 20 " + std::to_string(1000000 + row);
}

// A plain window to hold the controls.
class CHost final : public CWindow {
 public:
  CHost() {
    CreatePopup(SRect::FromSize(0, 0, 640, 520), 0, kNoWindow);
    Show(true);
  }

 protected:
  bool OnPaint(CPainter& dc) override {
    dc.FillSolidRect(GetClientRect(), Rgb(230, 230, 230));
    return true;
  }
};

class CMeter final : public CSkinProgressCtrl {
 public:
  bool Make(WindowId parent) {
    if (!CreateControl(kSkinProgressWindowClass, std::string(), 0, SRect::FromSize(10, 10, 150, 12), parent, 1501)) {
      return false;
    }
    PreSubclassWindow();
    return true;
  }
};

void BM_ListPageSkinned(benchmark::State& state) {
  App();
  CHost host;
  CSkinListCtrl list;
  if (!list.Create(SRect::FromSize(10, 10, kListSize.cx, kListSize.cy), host.GetId(), 1098, 0)) {
    state.SkipWithError("no list");
    return;
  }
  CListCtrl(list.GetId()).InsertColumn(0, "Call", 300);
  CListCtrl(list.GetId()).InsertColumn(1, "When", 80);
  list.SetItemHeight(kRowHeight);
  list.SetAlternatingColors(Rgb(0, 0, 0), Rgb(255, 255, 255), Rgb(0, 0, 0), Rgb(236, 242, 252));
  for (int row = 0; row < kRows; ++row) list.InsertItem(row, CellText(row));
  Bench::Settle();
  auto* tree = qobject_cast<QTreeWidget*>(list.Widget());
  QImage page(list.RowArea()->size(), QImage::Format_ARGB32_Premultiplied);
  const int perPage = list.RowArea()->height() / kRowHeight;
  int top = 0;
  for (auto _ : state) {
    tree->scrollToItem(tree->topLevelItem(top), QAbstractItemView::PositionAtTop);
    QPainter painter(&page);
    list.PaintRows(painter);
    top = (top + perPage) % (kRows - perPage);
  }
  state.counters["rows_per_page"] = perPage;
}
BENCHMARK(BM_ListPageSkinned)->Name("ListPage/Skinned")->Unit(benchmark::kMicrosecond);

void BM_ListPagePlainQt(benchmark::State& state) {
  App();
  QTreeWidget tree;
  tree.setHeaderHidden(true);
  tree.setRootIsDecorated(false);
  tree.setUniformRowHeights(true);
  tree.setColumnCount(2);
  tree.setColumnWidth(0, 300);
  tree.setAlternatingRowColors(true);
  tree.resize(kListSize.cx, kListSize.cy);
  for (int row = 0; row < kRows; ++row) {
    auto* item = new QTreeWidgetItem(&tree);
    item->setText(0, QStringLiteral("Caller %1 +31 20 %2").arg(row).arg(1000000 + row));
  }
  tree.show();
  Bench::Settle();
  QImage page(tree.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  const int perPage = tree.viewport()->height() / std::max(1, tree.visualItemRect(tree.topLevelItem(0)).height());
  int top = 0;
  for (auto _ : state) {
    tree.scrollToItem(tree.topLevelItem(top), QAbstractItemView::PositionAtTop);
    QPainter painter(&page);
    tree.viewport()->render(&painter);
    top = (top + perPage) % (kRows - perPage);
  }
  state.counters["rows_per_page"] = perPage;
}
BENCHMARK(BM_ListPagePlainQt)->Name("ListPage/PlainQt")->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One second of the event loop with a 20 ms timer; the CPU time it took.
void RunMeterSecond(benchmark::State& state, bool feed) {
  App();
  CHost host;
  CMeter meter;
  if (!meter.Make(host.GetId())) {
    state.SkipWithError("no meter");
    return;
  }
  meter.SetRange(-70, 0, -20);
  Bench::Settle();
  std::mt19937 random(7);
  std::uniform_real_distribution<double> level(-60, -3);
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    if (feed) meter.SetValue(level(random));
  });
  feeder.start(20);
  for (auto _ : state) {
    const double cpu = ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double used = ProcessCpuSeconds() - cpu;
    state.SetIterationTime(used);
    state.counters["cpu_percent"] = used * 100.0 * 1000.0 / static_cast<double>(wall.elapsed());
  }
  state.counters["paints"] = meter.GetPaintCount();
}

void BM_MeterFiftyPerSecond(benchmark::State& state) { RunMeterSecond(state, true); }
BENCHMARK(BM_MeterFiftyPerSecond)
    ->Name("Meter/FiftyPerSecond")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_MeterIdleLoop(benchmark::State& state) { RunMeterSecond(state, false); }
BENCHMARK(BM_MeterIdleLoop)->Name("Meter/IdleLoop")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Zorv::Ui

BENCHMARK_MAIN();
