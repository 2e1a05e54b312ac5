/*
 * Asks the user for one file path to open or save, with Qt's own file chooser or with a handler
 * installed in its place. Both public functions pack their arguments into a request for Run, which
 * returns false on cancel and writes `path` only once a file was accepted, unless a handler
 * decides. The filter string with bars is turned into Qt name filters on the way.
 */
#include "ui/platform/FileDialog.h"

#include <QFileDialog>

#include "ui/platform/Window.h"
#include "ui/platform/WindowRegistry.h"

namespace Zorv::Ui {
namespace {

// Returned by reference, so that SetFileDialogHandler can assign to the same object that Run
// reads.
std::function<bool(const SFileDialogRequest&, std::string&)>& Handler() {
  static std::function<bool(const SFileDialogRequest&, std::string&)> handler;
  return handler;
}

bool Run(const SFileDialogRequest& request, std::string& path) {
  if (const auto& handler = Handler(); handler) return handler(request, path);
  QWidget* parent = nullptr;
  if (QWidget* widget = WidgetOf(request.owner); widget != nullptr) parent = widget->window();
  QFileDialog dialog(parent);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QFileDialog::Options options = QFileDialog::DontUseNativeDialog;
  // The prompt matters only when saving, so the false that GetOpenFilePath passes has no effect.
  if (request.save && !request.overwritePrompt) options |= QFileDialog::DontConfirmOverwrite;
  dialog.setOptions(options);
  QStringList filters;
  for (const std::string& filter : FileDialogNameFilters(request.filter)) filters << QString::fromStdString(filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  int result = 0;
  {
    // The scope covers just the nested event loop of exec() and ends before the result is read.
    _Private::CDispatchScope scope;
    result = dialog.exec();
  }
  const QStringList files = dialog.selectedFiles();
  if (result != QDialog::Accepted || files.isEmpty() || files.front().isEmpty()) return false;
  path = files.front().toStdString();
  return true;
}

}  // namespace

bool GetOpenFilePath(WindowId owner, const std::string& filter, const std::string& defaultExtension,
                     std::string& path) {
  return Run(SFileDialogRequest{false, owner, filter, defaultExtension, false}, path);
}

bool GetSaveFilePath(WindowId owner, const std::string& filter, const std::string& defaultExtension,
                     bool overwritePrompt, std::string& path) {
  return Run(SFileDialogRequest{true, owner, filter, defaultExtension, overwritePrompt}, path);
}

// An empty handler brings the chooser back, since Run tests it before calling.
void SetFileDialogHandler(std::function<bool(const SFileDialogRequest&, std::string&)> handler) {
  Handler() = std::move(handler);
}

std::vector<std::string> FileDialogNameFilters(const std::string& filter) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < filter.size()) {
    const size_t bar = filter.find('|', at);
    if (bar == std::string::npos) {
      pieces.push_back(filter.substr(at));
      break;
    }
    pieces.push_back(filter.substr(at, bar - at));
    at = bar + 1;
  }
  std::vector<std::string> filters;
  // Descriptions and patterns alternate, so "Skins (*.a;*.b)|*.a;*.b||" gives one filter, "Skins
  // (*.a *.b)". A last piece without a partner is dropped.
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    if (pieces[i].empty()) break;  // the closing "||"
    std::string description = pieces[i];
    // The chooser reads the patterns from the parentheses at the end.
    const size_t open = description.rfind(" (");
    // back() needs a non-empty description, which the check for an empty piece above ensures. Only
    // parentheses that close the text are removed; "A (b) c" stays whole.
    if (open != std::string::npos && description.back() == ')') description.erase(open);
    std::string patterns;
    size_t from = 0;
    // After a trailing ';' `from` equals the size; substr then gives an empty string, which is
    // skipped.
    while (from <= pieces[i + 1].size()) {
      const size_t semicolon = pieces[i + 1].find(';', from);
      std::string pattern = pieces[i + 1].substr(from, semicolon == std::string::npos ? std::string::npos : semicolon - from);
      if (pattern == "*.*") pattern = "*";  // every file, also one without a dot
      if (!pattern.empty()) patterns += (patterns.empty() ? "" : " ") + pattern;
      if (semicolon == std::string::npos) break;
      from = semicolon + 1;
    }
    filters.push_back(description + " (" + patterns + ")");
  }
  return filters;
}

}  // namespace Zorv::Ui
