// The desktop's folder chooser, run modally over a window.
//
//   CFolderDialog chooser;
//   std::string folder;
//   if (chooser.Run(owner, "Set the skinfolder", start, {}, folder)) Use(folder);
//
// While it runs (from its callbacks, or a timer), SetSelection moves it to a
// folder and SetStatusText shows a line of text under its list. GUI thread.
#pragma once

#include <functional>
#include <string>

#include "ui/platform/WindowId.h"

class QFileDialog;
class QLabel;

namespace Zorv::Ui {

class CFolderDialog {
 public:
  struct SCallbacks {
    std::function<void()> onInit;                               // once it shows
    std::function<void(const std::string& path)> onSelChanged;  // the highlighted folder changed
  };

  CFolderDialog() = default;
  CFolderDialog(const CFolderDialog&) = delete;
  CFolderDialog& operator=(const CFolderDialog&) = delete;

  // True with the chosen folder; false when the user cancelled.
  bool Run(WindowId owner, const std::string& title, const std::string& startFolder, const SCallbacks& callbacks,
           std::string& chosen);
  bool IsOpen() const { return dialog_ != nullptr; }
  void SetSelection(const std::string& path);
  void SetStatusText(const std::string& text);
  std::string GetStatusText() const;
  // The chooser's window while it runs (tests answer it).
  QFileDialog* Dialog() const { return dialog_; }

 private:
  QFileDialog* dialog_ = nullptr;
  QLabel* status_ = nullptr;
};

}  // namespace Zorv::Ui
