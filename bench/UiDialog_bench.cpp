// The dialog builder against plain Qt code: the language editor (the largest
// dialog of the resources so far: a menu bar and eleven controls) built from
// its resource and shown, and one paint of it, against the same dialog
// written by hand with Qt's widgets at the same pixel rectangles.
//
// Offscreen (QT_QPA_PLATFORM is set to offscreen unless given). Rows:
//   BuildShow/Resource   CDialogWindow(747).Create, show, events processed
//   BuildShow/Hand       QDialog, menu bar and widgets made and placed by hand
//   Paint/Resource       one full paint of the shown dialog into an image
//   Paint/Hand
// bench/ui-figures.sh runs them interleaved and prints the ratios.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <memory>

#include "bench/QtBench.h"
#include "ui/platform/Application.h"
#include "ui/platform/DialogUnits.h"
#include "ui/platform/DialogWindow.h"
#include "ui/platform/Font.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Resources.h"

namespace Zorv::Ui {
namespace {

QApplication& App() { return Bench::OffscreenApplication("bench_ui_dialog"); }

// ---- the same dialog, by hand: what a careful Qt programmer would write.

QRect Units(const CDialogUnits& du, int x, int y, int cx, int cy) {
  return QRect(du.ToPixelsX(x), du.ToPixelsY(y), du.ToPixelsX(cx), du.ToPixelsY(cy));
}

class CHandEditor final : public QDialog {
 public:
  CHandEditor() : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                       Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint) {
    const QFont font = PointFont("DejaVu Sans", 8);
    const CDialogUnits du(font);
    setFont(font);
    setWindowTitle("Language editor");
    auto* bar = new QMenuBar(this);
    QMenu* file = bar->addMenu("File");
    for (const char* item : {"Open...", "Save", "Save As..."}) file->addAction(item);
    file->addSeparator();
    for (const char* item : {"Export to comma seperated file...", "Import from comma seperated file..."}) {
      file->addAction(item);
    }
    bar->addMenu("Tools")->addAction("Activate Current Translation");
    client_ = new QWidget(this);
    client_->setFont(font);
    auto label = [&](const char* text, QRect rect) {
      auto* l = new QLabel(text, client_);
      l->setWordWrap(true);
      l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      l->setGeometry(rect);
    };
    label("Available languages:", Units(du, 7, 9, 72, 8));
    auto* languages = new QComboBox(client_);
    languages->setGeometry(QRect(Units(du, 82, 7, 130, 120).topLeft(),
                                 QSize(du.ToPixelsX(130), languages->sizeHint().height())));
    (new QLineEdit(client_))->setGeometry(Units(du, 82, 23, 130, 12));
    label("(This name will appear in the language menu)", Units(du, 218, 25, 170, 8));
    label("Language revision:", Units(du, 7, 41, 72, 8));
    (new QLineEdit(client_))->setGeometry(Units(du, 82, 39, 40, 12));
    label("(This is the version of this translation, raise this value with every release)",
          Units(du, 128, 37, 259, 16));
    auto* list = new QTreeWidget(client_);
    list->setRootIsDecorated(false);
    list->setSortingEnabled(true);
    list->setGeometry(Units(du, 7, 57, 380, 140));
    auto* source = new QPlainTextEdit(client_);
    source->setReadOnly(true);
    source->setGeometry(Units(du, 7, 201, 380, 34));
    (new QPlainTextEdit(client_))->setGeometry(Units(du, 7, 239, 380, 34));
    label("Use CTRL + ENTER for multiline-strings.\nUse CTRL + UP/DOWN to navigate through the items.\n"
          "Use CTRL + Z to copy the original text into the translationbox.",
          Units(du, 7, 278, 380, 26));
    const int barHeight = bar->sizeHint().height();
    const QSize client(du.ToPixelsX(394), du.ToPixelsY(312));
    resize(client.width(), client.height() + barHeight);
    bar->setGeometry(0, 0, width(), barHeight);
    client_->setGeometry(0, barHeight, client.width(), client.height());
  }

 private:
  QWidget* client_ = nullptr;
};

void BuildShowResource(benchmark::State& state) {
  App();
  if (CResourceSet::Program().FindDialog(747) == nullptr) {
    state.SkipWithError("no dialog 747 in the resources");
    return;
  }
  for (auto _ : state) {
    auto dialog = std::make_unique<CDialogWindow>(747);
    if (!dialog->Create()) {
      state.SkipWithError("dialog 747 was not made");
      return;
    }
    dialog->Show(true);
    Bench::Settle();
    state.PauseTiming();
    dialog.reset();
    Bench::Settle();
    state.ResumeTiming();
  }
}

void BuildShowHand(benchmark::State& state) {
  App();
  for (auto _ : state) {
    auto dialog = std::make_unique<CHandEditor>();
    dialog->show();
    Bench::Settle();
    state.PauseTiming();
    dialog.reset();
    Bench::Settle();
    state.ResumeTiming();
  }
}

void PaintWidget(benchmark::State& state, QWidget* widget) {
  QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    widget->render(&painter);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void PaintResource(benchmark::State& state) {
  App();
  CDialogWindow dialog(747);
  if (!dialog.Create()) {
    state.SkipWithError("dialog 747 was not made");
    return;
  }
  dialog.Show(true);
  Bench::Settle();
  PaintWidget(state, dialog.TopWidget());
}

void PaintHand(benchmark::State& state) {
  App();
  CHandEditor dialog;
  dialog.show();
  Bench::Settle();
  PaintWidget(state, &dialog);
}

BENCHMARK(BuildShowResource)->Name("BuildShow/Resource")->Unit(benchmark::kMicrosecond);
BENCHMARK(BuildShowHand)->Name("BuildShow/Hand")->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintResource)->Name("Paint/Resource")->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintHand)->Name("Paint/Hand")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Zorv::Ui

BENCHMARK_MAIN();
