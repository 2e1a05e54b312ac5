// Applying the built-in skin to the main window and its seven panes (the
// skinned dialogs with stand-ins for the skinned controls), offscreen, in
// milliseconds. Rows:
//   Apply/Cold         a new main window made, then the built-in skin applied
//                      and the window laid out (events processed); the
//                      making is not timed
//   Reskin/BuiltIn     the built-in skin applied again to the open window
//   Reskin/Alternate   the open window switched between the built-in skin
//                      and a second skin in a folder, one switch per round
//   Paint              one full paint of the skinned window into an image
// The target is a re-skin under 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "bench/QtBench.h"
#include "platform/File.h"
#include "platform/TestSupport.h"
#include "support/testpaths/TestPaths.h"
#include "ui/platform/Application.h"
#include "ui/skin/SkinManager.h"
#include "ui/skin/SkinTestSupport.h"

namespace Zorv::Ui {
namespace {

QApplication& App() {
  static QApplication& app = []() -> QApplication& {
    QApplication& created = Bench::OffscreenApplication("bench_skin");
    Testing::RegisterStandInControls();
    GetSkinManager().Load();
    return created;
  }();
  return app;
}

void BM_ApplyCold(benchmark::State& state) {
  App();
  for (auto _ : state) {
    state.PauseTiming();
    auto main = std::make_unique<Testing::CHarnessMain>();
    main->Create();
    main->Show(true);
    Bench::Settle();
    state.ResumeTiming();
    main->ApplySkinSource(kSkinSourceBuiltIn, "", 0);
    main->ShowTab("numpad");
    Bench::Settle();
    state.PauseTiming();
    main.reset();
    Bench::Settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ApplyCold)->Name("Apply/Cold")->Unit(benchmark::kMillisecond);

struct SOpenWindow {
  SOpenWindow() {
    App();
    main.Create();
    main.ApplySkinSource(kSkinSourceBuiltIn, "", 0);
    main.Show(true);
    main.ShowTab("numpad");
    Bench::Settle();
  }
  Testing::CHarnessMain main;
};

SOpenWindow& OpenWindow() {
  static auto* window = new SOpenWindow;  // lives as long as the program
  return *window;
}

void BM_ReskinBuiltIn(benchmark::State& state) {
  Testing::CHarnessMain& main = OpenWindow().main;
  for (auto _ : state) {
    main.ApplySkinSource(kSkinSourceBuiltIn, "", 0);
    main.ShowTab("numpad");
    Bench::Settle();
  }
}
BENCHMARK(BM_ReskinBuiltIn)->Name("Reskin/BuiltIn")->Unit(benchmark::kMillisecond);

void BM_ReskinAlternate(benchmark::State& state) {
  Testing::CHarnessMain& main = OpenWindow().main;
  static Platform::CTestTempFolder temp;
  std::string xml;
  Platform::ReadWholeFile(ZORV_SOURCE_DIR + "/ui/skin/testdata/evening-skin.xml", xml);
  using Testing::KeyedPicture;
  using Testing::PictureFile;
  const std::string folder = Testing::WriteSkinFolder(
      temp / "evening", {{"skin.xml", xml},
                         {"back.bmp", PictureFile(KeyedPicture(48, 40, QColor(30, 36, 48)), "BMP")},
                         {"mark.png", PictureFile(KeyedPicture(60, 24, QColor(240, 180, 60)), "PNG")},
                         {"round.bmp", PictureFile(KeyedPicture(30, 30, QColor(60, 140, 220), 8), "BMP")},
                         {"key.bmp", PictureFile(KeyedPicture(36, 36, QColor(90, 100, 120), 4), "BMP")},
                         {"offline.png", PictureFile(KeyedPicture(40, 30, QColor(200, 40, 40)), "PNG")}});
  bool builtIn = false;
  for (auto _ : state) {
    main.ApplySkinSource(builtIn ? kSkinSourceBuiltIn : kSkinSourceFolder, folder, 0);
    main.ShowTab("numpad");
    Bench::Settle();
    builtIn = !builtIn;
  }
  main.ApplySkinSource(kSkinSourceBuiltIn, "", 0);
  Bench::Settle();
}
BENCHMARK(BM_ReskinAlternate)->Name("Reskin/Alternate")->Unit(benchmark::kMillisecond);

void BM_Paint(benchmark::State& state) {
  Testing::CHarnessMain& main = OpenWindow().main;
  QImage image(main.TopWidget()->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    main.TopWidget()->render(&painter);
  }
}
BENCHMARK(BM_Paint)->Name("Paint")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Zorv::Ui

BENCHMARK_MAIN();
