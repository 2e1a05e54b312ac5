/*
 * Runs the desktop's folder chooser and keeps its title, owner and result. SelectFolder passes
 * callbacks that forward to the virtual OnInit and OnSelChanged, so a derived class reacts while
 * that call is still running; the wrapper does so by moving the chooser and writing its status
 * text. The owner, flags and title setters drop changes made during that time.
 */
#include "ui/skin/base/BrowseForFolder.h"

#include "ui/platform/StringTable.h"

namespace Zorv::Ui {

CBrowseForFolder::CBrowseForFolder(WindowId owner, uint32_t titleStringId) : m_owner(owner) { SetTitle(titleStringId); }

CBrowseForFolder::~CBrowseForFolder() = default;

void CBrowseForFolder::SetOwner(WindowId owner) {
  if (!IsOpen()) m_owner = owner;
}

void CBrowseForFolder::SetFlags(uint32_t flags) {
  if (!IsOpen()) m_flags = flags;
}

void CBrowseForFolder::SetTitle(const std::string& title) {
  if (!IsOpen()) m_strTitle = title;
}

bool CBrowseForFolder::SetTitle(uint32_t titleStringId) {
  if (IsOpen() || titleStringId < 1) return false;
  std::string title = LoadTranslatedString(titleStringId);
  if (title.empty()) return false;
  m_strTitle = std::move(title);
  return true;
}

bool CBrowseForFolder::SelectFolder() {
  CFolderDialog::SCallbacks callbacks;
  callbacks.onInit = [this] { OnInit(); };
  callbacks.onSelChanged = [this](const std::string& path) { OnSelChanged(path); };
  std::string chosen;
  // A cancel leaves here before the result fields are touched, so GetFolderPath still gives the
  // folder of the last successful run.
  if (!m_hwnd.Run(m_owner, m_strTitle, std::string(), callbacks, chosen)) return false;
  m_strPath.clear();
  m_szDisplayName = chosen;
  m_strPath = chosen;
  return !m_strPath.empty();
}

void CBrowseForFolder::SetSelection(const std::string& path) { m_hwnd.SetSelection(path); }
void CBrowseForFolder::SetStatusText(const std::string& text) { m_hwnd.SetStatusText(text); }

void CBrowseForFolderWrapper::OnInit() {
  SetSelection(m_strInitialFolder);
  SetStatusText(m_strInitialFolder);
}

void CBrowseForFolderWrapper::OnSelChanged(const std::string& path) { SetStatusText(path); }

}  // namespace Zorv::Ui
