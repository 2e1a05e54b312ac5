// The translation: a main-window-sized tree of windows put into another
// language, and language files loaded.
//
// The tree: a framed main window with a menu bar of four pop-ups (the
// editor's File and Tools menus, a View and a Help menu, 24 items and a
// sub-menu) and seven panes, each holding the controls of every dialog
// built so far (the language editor's eleven and the skin chooser's twelve:
// 23 per pane, 161 in all), its combo boxes with five entries, its list
// views with two columns. Every text has a translation in both languages.
// Rows:
//   TranslateTree/Record     the whole tree into German, then Dutch, with
//                            recording (what a language change does); time
//                            per tree
//   TranslateTree/NoRecord   a freshly made tree's texts looked up once
//                            (what a dialog's initialisation does; the tree
//                            is put back to English outside the timing)
//   LoadFile/5000            a language file of 5,000 pairs loaded
//   ReadHeader/5000          the language list's look at the same file
// Offscreen (QT_QPA_PLATFORM is set to offscreen unless given).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <functional>
#include <memory>
#include <vector>

#include "bench/QtBench.h"
#include "platform/File.h"
#include "platform/Text.h"
#include "ui/platform/Application.h"
#include "ui/platform/DialogWindow.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Menu.h"
#include "ui/platform/Resources.h"
#include "ui/skin/translation/Translator.h"
#include "ui/skin/translation/windows/WindowTranslator.h"

namespace Zorv::Ui {
namespace {

constexpr int kPanes = 7;

QApplication& App() { return Bench::OffscreenApplication("bench_translation"); }

// The main window's menu: the editor's two pop-ups and two more.
std::string MenuResource() {
  return "menu 5000\n"
         "  popup \"&File\"\n"
         "    item 32835 \"&Open...\\tCtrl+O\"\n    item 32833 \"&Save\\tCtrl+S\"\n    item 32834 \"Save &As...\"\n"
         "    separator\n"
         "    item 33188 \"Export to comma seperated file...\"\n    item 33189 \"Import from comma seperated file...\"\n"
         "    popup \"&Recent files\"\n      item 33190 \"Clear the list\"\n    end\n"
         "    item 33191 \"E&xit\"\n"
         "  end\n"
         "  popup \"&Tools\"\n"
         "    item 32836 \"Activate Current Translation\"\n    item 32828 \"Edit Language File...\"\n"
         "    item 32829 \"&Options...\"\n    item 32830 \"Audio &wizard...\"\n    item 32831 \"&Bandwidth test\"\n"
         "  end\n"
         "  popup \"&View\"\n"
         "    item 32840 \"&Contacts\"\n    item 32841 \"&Dial pad\"\n    item 32842 \"Call &history\"\n"
         "    item 32843 \"&SMS\"\n    item 32844 \"&Active calls\"\n    item 32845 \"Status &bar\"\n"
         "  end\n"
         "  popup \"&Help\"\n"
         "    item 32850 \"&Help topics\\tF1\"\n    item 32851 \"Check for &updates\"\n    item 32852 \"&About...\"\n"
         "  end\n"
         "end\n";
}

// A pane with the controls of both dialogs: every text its own.
std::string PaneResource(int pane) {
  std::string text = Platform::Format("dialog %d \"Pane %d\" 0 0 394 312\n  style child\n", 6000 + pane, pane);
  for (const int source : {747, 139}) {
    const SDialogTemplate* dialog = CResourceSet::Program().FindDialog(source);
    for (const SControlTemplate& control : dialog->controls) {
      std::string style;
      if (control.className == "ComboBox") style = " dropdownlist";
      if (control.className == "SysListView32") style = " report";
      if (control.className == "Edit") style = " border";
      const std::string caption = control.text.empty() ? std::string() : Platform::Format("%s (%d)", control.text.c_str(), pane);
      std::string quoted;
      for (char c : caption) {
        if (c == '"' || c == '\\') quoted += '\\';
        if (c == '\r') {
          quoted += "\\r";
        } else if (c == '\n') {
          quoted += "\\n";
        } else {
          quoted += c;
        }
      }
      text += Platform::Format("  control %d %s \"%s\" %d %d %d %d%s\n", control.id, control.className.c_str(),
                               quoted.c_str(), control.units.left, control.units.top, control.units.Width(),
                               control.units.Height(), style.c_str());
    }
  }
  return text + "end\n";
}

class CMainWindow final : public CDialogWindow {
 public:
  explicit CMainWindow(const CResourceSet& resources) : resources_(resources) {
    UseTemplate(resources.FindDialog(5000));
  }
  std::vector<std::unique_ptr<CDialogWindow>> panes;

 protected:
  bool OnInitDialog() override {
    SetMenu(CMenu::FromTemplate(*resources_.FindMenu(5000)));
    for (int pane = 0; pane < kPanes; ++pane) {
      auto window = std::make_unique<CDialogWindow>();
      window->UseTemplate(resources_.FindDialog(6000 + pane));
      if (!window->Create(0, GetId())) return false;
      for (WindowId child : window->GetChildren()) {
        CComboBox combo(child);
        for (int i = 0; i < 5; ++i) combo.AddString(Platform::Format("Entry %d", i));
        CListCtrl list(child);
        list.InsertColumn(0, "Original text", 100);
        list.InsertColumn(1, "Translated text", 100);
      }
      panes.push_back(std::move(window));
    }
    return true;
  }

 private:
  const CResourceSet& resources_;
};

// Every English text of the tree.
std::vector<std::string> TreeTexts(const CResourceSet& resources) {
  std::vector<std::string> texts{"Main window", "Original text", "Translated text"};
  for (int i = 0; i < 5; ++i) texts.push_back(Platform::Format("Entry %d", i));
  std::function<void(const std::vector<SMenuItemTemplate>&)> menu = [&](const std::vector<SMenuItemTemplate>& items) {
    for (const SMenuItemTemplate& item : items) {
      if (!item.text.empty()) texts.push_back(item.text);
      menu(item.items);
    }
  };
  menu(resources.FindMenu(5000)->items);
  for (int pane = 0; pane < kPanes; ++pane) {
    const SDialogTemplate* dialog = resources.FindDialog(6000 + pane);
    texts.push_back(dialog->caption);
    for (const SControlTemplate& control : dialog->controls) {
      if (!control.text.empty()) texts.push_back(control.text);
    }
  }
  return texts;
}

std::vector<std::pair<std::string, std::string>> Language(const std::vector<std::string>& texts, const char* tag) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const std::string& text : texts) pairs.emplace_back(text, std::string(tag) + " " + text);
  return pairs;
}

struct STree {
  STree() {
    App();
    std::string error;
    resources.Load("tree.zres",
                   "dialog 5000 \"Main window\" 0 0 400 320\n  style popup caption sysmenu thickframe\nend\n" +
                       MenuResource(),
                   &error);
    std::string panes;
    for (int pane = 0; pane < kPanes; ++pane) panes += PaneResource(pane);
    resources.Load("panes.zres", panes, &error);
    texts = TreeTexts(resources);
  }
  CResourceSet resources;
  std::vector<std::string> texts;
};

STree& Tree() {
  static STree tree;
  return tree;
}

void BM_TranslateTree(benchmark::State& state) {
  const bool record = state.range(0) != 0;
  STree& tree = Tree();
  CTranslator language;
  CWindowTranslator translator(language);
  const auto german = Language(tree.texts, "DE");
  const auto dutch = Language(tree.texts, "NL");
  CMainWindow main(tree.resources);
  if (!main.Create()) {
    state.SkipWithError("the tree could not be made");
    return;
  }
  size_t controls = 0;
  for (const auto& pane : main.panes) controls += pane->GetChildren().size();
  bool toGerman = true;
  for (auto _ : state) {
    if (record) {
      state.PauseTiming();
      language.SetPairs("", 0, toGerman ? german : dutch);
      toGerman = !toGerman;
      state.ResumeTiming();
      translator.TranslateWindow(main.GetId(), true);
    } else {
      state.PauseTiming();
      language.SetPairs("", 0, {});  // English again, from the records
      translator.TranslateWindow(main.GetId(), true);
      language.SetPairs("", 0, german);
      state.ResumeTiming();
      translator.TranslateWindow(main.GetId(), false);
    }
  }
  state.counters["controls"] = static_cast<double>(controls);
  state.counters["texts"] = static_cast<double>(tree.texts.size());
}
BENCHMARK(BM_TranslateTree)->ArgName("record")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A language file of `pairs` pairs of program-like texts.
std::string LanguageFile(int pairs) {
  std::string text = "FILEVERSION=2\r\nLANGUAGE=Deutsch\r\nLANGVERSION=12\r\n";
  for (int i = 0; i < pairs; ++i) {
    text += Platform::Format("ORIGINAL=&Text number %d of the program, with a %%s<CR><LF>and a second line\r\n", i);
    text += Platform::Format("TRANSLATION=&Text Nummer %d des Programms, mit einem %%s<CR><LF>und einer zweiten Zeile\r\n", i);
  }
  return text;
}

void BM_LoadFile(benchmark::State& state) {
  const std::string path = Platform::JoinPath(Platform::CurrentDirectory(), "bench-translation.lang");
  Platform::WriteFileAtomically(path, LanguageFile(static_cast<int>(state.range(0))));
  CTranslator language;
  for (auto _ : state) {
    if (!language.LoadFile(path) || language.GetCount() != static_cast<size_t>(state.range(0))) {
      state.SkipWithError("the file did not load");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * Platform::FileSize(path));
  Platform::DeleteFile(path);
}
BENCHMARK(BM_LoadFile)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ReadHeader(benchmark::State& state) {
  const std::string path = Platform::JoinPath(Platform::CurrentDirectory(), "bench-header.lang");
  Platform::WriteFileAtomically(path, LanguageFile(static_cast<int>(state.range(0))));
  CTranslator header;
  for (auto _ : state) benchmark::DoNotOptimize(header.ReadHeader(path));
  Platform::DeleteFile(path);
}
BENCHMARK(BM_ReadHeader)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Zorv::Ui

BENCHMARK_MAIN();
