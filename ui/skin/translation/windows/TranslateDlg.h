// The language editor (dialog 747 with menu 749): every English text of the
// program beside its translation, edited row by row; language files opened
// and saved; the pairs exchanged with a spreadsheet as comma-separated
// files; and the translation tried on the running program.
//
// The main window owns one editor and opens and closes it from its menu
// command "Edit Language File..." (32828), whose item it checks while
// IsShown():
//
//   CTranslateDlg editor_{*this};                 // the main window is its owner
//   case 32828: editor_.Toggle(); break;
//   void RetranslateAll() { ...; editor_.Retranslate(); }
//
// Closing only hides it: rows, translations and the file stay until the
// program ends. Enter and Escape never close it. The logic lives in
// CTranslateModel (no toolkit); this window shows it and forwards the
// user's actions. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "ui/platform/DialogWindow.h"
#include "ui/skin/base/DialogResizer.h"
#include "ui/skin/translation/TranslateModel.h"

namespace Zorv::Ui {

class CLanguageList;
class CResourceSet;
class CTranslator;

// What the editor needs of the main window.
class ITranslateDlgOwner {
 public:
  virtual WindowId GetOwnerWindow() = 0;
  virtual const CLanguageList& GetLanguageList() = 0;
  // Translates every open window again (with recording).
  virtual void RetranslateAll() = 0;
  // The profile's "SelectedLanguageFile".
  virtual void SetSelectedLanguageFile(const std::string& value) = 0;
  // The application's message box over a window (an empty caption: the
  // product's name): the button pressed.
  virtual int MessageBox(WindowId over, const std::string& text, const std::string& caption, uint32_t type) = 0;

 protected:
  ~ITranslateDlgOwner() = default;
};

class CTranslateDlg final : public CDialogWindow {
 public:
  static constexpr int kDialogId = 747;
  static constexpr int kCommandOpen = 32835;
  static constexpr int kCommandSave = 32833;
  static constexpr int kCommandSaveAs = 32834;
  static constexpr int kCommandExport = 33188;
  static constexpr int kCommandImport = 33189;
  static constexpr int kCommandActivate = 32836;
  static constexpr int kLanguages = 1240;
  static constexpr int kLanguageName = 1261;
  static constexpr int kRevision = 1416;
  static constexpr int kList = 1098;
  static constexpr int kSourceText = 1260;
  static constexpr int kTranslation = 1020;
  static constexpr uint32_t kCaptionTimer = 1;

  // `language`: the engine that "Activate Current Translation" fills (the
  // program's global one); `resources`: where the English texts come from
  // (the program's own).
  CTranslateDlg(ITranslateDlgOwner& owner, CTranslator& language, const CResourceSet* resources = nullptr);
  explicit CTranslateDlg(ITranslateDlgOwner& owner);
  ~CTranslateDlg() override;

  // Shows the editor (made on first use, its rows filled once), or closes a
  // visible one as its close box does (asking about unsaved changes).
  void Toggle();
  bool IsShown() const;
  // The languages box anew and the editor in the active language.
  void Retranslate();
  // True when the user cancelled: asks whether to save unsaved changes,
  // and saves on Yes.
  bool AskSaveChanges();

  const CTranslateModel& Model() const { return model_; }

 protected:
  bool OnInitDialog() override;
  void DoDataExchange(CDataExchange& dx) override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnClose() override;
  void OnSize(int cx, int cy) override;
  bool OnPaint(CPainter& dc) override;
  bool OnMouse(const SMouseEvent& mouse) override;
  bool OnCommand(int controlId, int code, WindowId from) override;
  bool OnNotify(const SNotify& notify) override;
  void OnTimer(uint32_t timerId) override;

 private:
  class CKeyHook;

  // The editor's key handling for a key pressed in the list or the
  // translation box: true when it took the key.
  bool HandleKey(const SKeyEvent& key, int controlId);
  void FillRows();
  void ShowRows();
  void FillLanguages();
  void ShowFields();
  void OnItemChanged();
  void OnLanguageSelected();
  void OnHeaderClick(int column);
  void LoadIntoEditor(const std::string& path);
  void StoreTranslation();
  bool MoveSelection(int delta);
  void ClearTranslations();
  void Open();
  bool Save();
  bool SaveAs();
  void Export();
  void Import();
  void Activate();
  void UpdateCaption();

  ITranslateDlgOwner& owner_;
  CTranslator& language_;
  const CResourceSet* resources_;
  CTranslateModel model_;
  CDialogResizer resizer_;
  std::unique_ptr<CKeyHook> listKeys_;
  std::unique_ptr<CKeyHook> translationKeys_;
  std::string languageName_;  // the fields of the controls
  int revision_ = 0;
  int shownRow_ = -1;  // the row whose texts the two boxes show
  bool quiet_ = false;  // the editor itself changes controls: no notices
};

}  // namespace Zorv::Ui
