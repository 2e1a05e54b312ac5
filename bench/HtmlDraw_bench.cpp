// The HTML text renderer against QTextDocument: a chat history of 10 KB of
// mark-up (names in bold, times in grey, links, bare addresses, italics,
// line breaks) laid out at 300 pixels and painted into an image.
//
// Offscreen (QT_QPA_PLATFORM is set to offscreen unless given). Rows:
//   LayoutPaint/HtmlDraw       a new CHtmlDraw lays the text out and paints it
//   LayoutPaint/TextDocument   setHtml, setTextWidth, drawContents
//   Repaint/HtmlDraw           the kept layout painted again
//   Repaint/TextDocument       drawContents of a laid-out document
//   LongText/HtmlDraw/<KiB>    a new CHtmlDraw paints a text of 16, 64 or
//                              256 KiB (words in one run) vertically centred
//                              into 240 x 80 pixels: its cost grows with
//                              the text, not with its square
// bench/html-figures.sh runs them interleaved and prints the ratios.
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <string>

#include "bench/QtBench.h"
#include "ui/platform/Application.h"
#include "ui/platform/Font.h"
#include "ui/platform/Painter.h"
#include "ui/skin/controls/HtmlDraw.h"

namespace Zorv::Ui {
namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 4000;

QApplication& App() { return Bench::OffscreenApplication("bench_html_draw"); }

// About 10 KB of conversation as the chat history window keeps it.
const std::string& ChatHistory() {
  static const std::string text = [] {
    const char* names[] = {"Ann", "Bob"};
    const char* lines[] = {
        "are you coming to the meeting tomorrow? it starts at ten",
        "yes, I will call in from the train, the line may be bad though",
        "the slides are at <a href=http://www.plovik.example/slides>the team page</a>, have a look first",
        "<I>thanks!</I> and the rates for calls abroad are on http://www.plovik.example/rates if you need them",
        "ok &amp; see you then &lt;3",
        "one more thing: the new number is +31 20 555 0100, <B>please</B> update your contacts",
    };
    std::string history;
    for (int i = 0; history.size() < 10 * 1024; ++i) {
      history += "<B>" + std::string(names[i % 2]) + "</B> <FONT COLOR=\"#808080\">(12:" + std::to_string(10 + i % 50) +
                 ")</FONT>: " + lines[i % 6] + "<BR>";
    }
    return history;
  }();
  return text;
}

QFont BaseFont() { return PointFont("Arial", 8); }

QImage& Target() {
  static QImage image(kWidth, kHeight, QImage::Format_RGB32);
  return image;
}

void PaintHtmlDraw(CHtmlDraw& html) {
  QImage& image = Target();
  image.fill(Qt::white);
  QPainter painter(&image);
  CPainter dc(painter);
  SRect rect{0, 0, kWidth, kHeight};
  html.DrawText(dc, ChatHistory(), rect, 0);
}

void PaintDocument(QTextDocument& document) {
  QImage& image = Target();
  image.fill(Qt::white);
  QPainter painter(&image);
  document.drawContents(&painter, QRectF(0, 0, kWidth, kHeight));
}

void SetUpDocument(QTextDocument& document) {
  document.setDefaultFont(BaseFont());
  document.setDocumentMargin(0);
  document.setHtml(QString::fromStdString(ChatHistory()));
  document.setTextWidth(kWidth);
}

void LayoutPaintHtmlDraw(benchmark::State& state) {
  App();
  for (auto _ : state) {
    CHtmlDraw html;
    html.SetFont(BaseFont());
    PaintHtmlDraw(html);
    benchmark::DoNotOptimize(html.GetParts().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ChatHistory().size()));
}

void LayoutPaintTextDocument(benchmark::State& state) {
  App();
  for (auto _ : state) {
    QTextDocument document;
    SetUpDocument(document);
    PaintDocument(document);
    benchmark::DoNotOptimize(document.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * ChatHistory().size()));
}

void RepaintHtmlDraw(benchmark::State& state) {
  App();
  CHtmlDraw html;
  html.SetFont(BaseFont());
  PaintHtmlDraw(html);
  for (auto _ : state) PaintHtmlDraw(html);
}

void RepaintTextDocument(benchmark::State& state) {
  App();
  QTextDocument document;
  SetUpDocument(document);
  PaintDocument(document);
  for (auto _ : state) PaintDocument(document);
}

// Words of varied length in one run, `bytes` long.
std::string LongText(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += std::string(1 + i % 9, static_cast<char>('a' + i % 26)) + " ";
  return text;
}

void LongTextHtmlDraw(benchmark::State& state) {
  App();
  const std::string text = LongText(static_cast<size_t>(state.range(0)) * 1024);
  QImage image(240, 80, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    CPainter dc(painter);
    CHtmlDraw html;
    html.SetFont(BaseFont());
    SRect rect{0, 0, 240, 80};
    html.DrawText(dc, text, rect, kDtVCenter);
    benchmark::DoNotOptimize(html.GetParts().size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(LayoutPaintHtmlDraw)->Name("LayoutPaint/HtmlDraw")->Unit(benchmark::kMicrosecond);
BENCHMARK(LayoutPaintTextDocument)->Name("LayoutPaint/TextDocument")->Unit(benchmark::kMicrosecond);
BENCHMARK(RepaintHtmlDraw)->Name("Repaint/HtmlDraw")->Unit(benchmark::kMicrosecond);
BENCHMARK(RepaintTextDocument)->Name("Repaint/TextDocument")->Unit(benchmark::kMicrosecond);
BENCHMARK(LongTextHtmlDraw)->Name("LongText/HtmlDraw")->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Zorv::Ui

BENCHMARK_MAIN();
