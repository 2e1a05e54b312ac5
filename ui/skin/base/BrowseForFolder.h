// Choosing a folder with the desktop's folder chooser.
//
// CBrowseForFolder is the base: a derived class may act when the chooser
// opens (OnInit) and when the highlighted folder changes (OnSelChanged),
// and move the chooser (SetSelection) or show a line of status text
// (SetStatusText) while it is open. CBrowseForFolderWrapper starts at a
// given folder and shows the highlighted path as the status text:
//
//   CBrowseForFolderWrapper browse(GetId(), kSkinFolderTitle);
//   browse.SetInitialFolder(current);
//   if (browse.SelectFolder()) Use(browse.GetFolderPath());
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/platform/FolderDialog.h"
#include "ui/platform/WindowId.h"

namespace Zorv::Ui {

class CBrowseForFolder {
 public:
  // The owner window and a string-table id of the title (0 for none).
  CBrowseForFolder(WindowId owner, uint32_t titleStringId);
  virtual ~CBrowseForFolder() = 0;

  // Ignored while the chooser is open.
  void SetOwner(WindowId owner);
  void SetFlags(uint32_t flags);
  void SetTitle(const std::string& title);
  // False for ids below 1 and strings the table lacks (the title stays).
  bool SetTitle(uint32_t titleStringId);
  std::string GetTitle() const { return m_strTitle; }

  // The chosen folder after a successful SelectFolder.
  std::string GetFolderPath() const { return m_szDisplayName; }
  // Runs the chooser; true only when a folder was chosen.
  bool SelectFolder();

  // While the chooser is open; nothing otherwise.
  void SetSelection(const std::string& path);
  void SetStatusText(const std::string& text);
  bool IsOpen() const { return m_hwnd.IsOpen(); }
  CFolderDialog& Chooser() { return m_hwnd; }

 protected:
  virtual void OnInit() {}
  virtual void OnSelChanged(const std::string& /*path*/) {}

 private:
  std::string m_strTitle;
  WindowId m_owner;
  uint32_t m_flags = 0;
  std::string m_szDisplayName;
  std::string m_strPath;
  CFolderDialog m_hwnd;  // open while SelectFolder runs
};

class CBrowseForFolderWrapper final : public CBrowseForFolder {
 public:
  CBrowseForFolderWrapper(WindowId owner, uint32_t titleStringId) : CBrowseForFolder(owner, titleStringId) {}
  ~CBrowseForFolderWrapper() override = default;
  void SetInitialFolder(const std::string& folder) { m_strInitialFolder = folder; }

 protected:
  void OnInit() override;
  void OnSelChanged(const std::string& path) override;

 private:
  std::string m_strInitialFolder;
};

}  // namespace Zorv::Ui
