// The desktop's file choosers for opening and saving, run modally over a
// window. Filters are written as the program's dialogs give them: pairs of a
// description and its patterns, each ended by '|', the whole ended by a
// second '|' ("Language files (*.lang)|*.lang|All Files (*.*)|*.*||");
// "*.*" means every file.
//
//   std::string path;
//   if (GetSaveFilePath(GetId(), "Comma Seperated File (*.csv)|*.csv||", "csv", true, path)) Export(path);
//
// A default extension is appended to a name typed without one; a save
// chooser with `overwritePrompt` asks before it names an existing file.
// Tests and headless runs answer through SetFileDialogHandler. GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

struct SFileDialogRequest {
  bool save = false;
  WindowId owner = kNoWindow;
  std::string filter;
  std::string defaultExtension;
  bool overwritePrompt = false;
};

// True with the chosen file; false when the user cancelled.
bool GetOpenFilePath(WindowId owner, const std::string& filter, const std::string& defaultExtension,
                     std::string& path);
bool GetSaveFilePath(WindowId owner, const std::string& filter, const std::string& defaultExtension,
                     bool overwritePrompt, std::string& path);
// Answers the choosers instead of showing them; an empty handler shows them again.
void SetFileDialogHandler(std::function<bool(const SFileDialogRequest& request, std::string& path)> handler);

// The filter as the desktop's chooser takes it: one "Description (patterns)"
// per pair.
std::vector<std::string> FileDialogNameFilters(const std::string& filter);

}  // namespace Zorv::Ui
