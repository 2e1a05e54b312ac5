/*
 * Runs the language editor's window over a model that holds the rows, the file and the changed
 * state. Resource texts fill the model once, the model fills the list, and selecting a row copies
 * its two texts into the boxes below. What is typed there reaches the model when a key stores it
 * or when the user agrees on leaving the row. List rows and model rows share their index, so each
 * reordering or reload of the model has to be followed by showing the rows again. While the editor
 * changes controls itself it raises a quiet flag, so that the resulting notices are not taken for
 * user input.
 */
#include "ui/skin/translation/windows/TranslateDlg.h"

#include <cstdlib>

#include "framework/trace/Trace.h"
#include "ui/platform/Application.h"
#include "ui/platform/FileDialog.h"
#include "ui/platform/ListControls.h"
#include "ui/platform/Resources.h"
#include "ui/platform/StringTable.h"
#include "ui/skin/base/AppServices.h"
#include "ui/skin/translation/LanguageList.h"
#include "ui/skin/translation/Translator.h"
#include "ui/skin/translation/windows/ResourceTexts.h"

namespace Zorv::Ui {
namespace {

constexpr uint32_t kCaptionIntervalMs = 500;
constexpr int kColumnWidth = 300;
constexpr uint32_t kStringOriginalText = 278;
constexpr uint32_t kStringTranslatedText = 279;
constexpr uint32_t kStringNewLanguage = 410;
constexpr const char* kPositionName = "TranslateDlg";
constexpr const char* kLanguageFilter = "Language files (*.lang)|*.lang|All Files (*.*)|*.*||";
constexpr const char* kCsvFilter = "Comma Seperated File (*.csv)|*.csv||";

struct SAnchor {
  int controlId;
  uint32_t horizontal;
  uint32_t vertical;
};

// 3 stays, 5 moves with the far edge, 6 grows.
constexpr SAnchor kAnchors[] = {
    {1265, 3, 3}, {1240, 3, 3}, {1261, 3, 3}, {1417, 3, 3}, {1264, 3, 3}, {1416, 3, 3},
    {1418, 3, 3}, {1098, 6, 6}, {1260, 6, 5}, {1020, 6, 5}, {1263, 3, 5},
};

}  // namespace

// Keys pressed in the list or the translation box reach the editor first.
class CTranslateDlg::CKeyHook final : public CWindow {
 public:
  // The control id is kept because one handler serves both controls and treats Enter and storing
  // differently in each.
  CKeyHook(CTranslateDlg& dialog, int controlId) : dialog_(dialog), controlId_(controlId) {}

 protected:
  bool OnKeyDown(const SKeyEvent& key) override { return dialog_.HandleKey(key, controlId_); }

 private:
  CTranslateDlg& dialog_;
  int controlId_;
};

CTranslateDlg::CTranslateDlg(ITranslateDlgOwner& owner, CTranslator& language, const CResourceSet* resources)
    : CDialogWindow(kDialogId, owner.GetOwnerWindow()), owner_(owner), language_(language), resources_(resources) {}

CTranslateDlg::CTranslateDlg(ITranslateDlgOwner& owner) : CTranslateDlg(owner, CTranslator::Global()) {}

CTranslateDlg::~CTranslateDlg() {
  // The hooks refer back to this dialog and are attached to its controls, so they let go before
  // the members are destroyed. Both are null if the window was never made.
  if (listKeys_ != nullptr) listKeys_->Detach();
  if (translationKeys_ != nullptr) translationKeys_->Detach();
}

void CTranslateDlg::Toggle() {
  if (IsShown()) {
    OnClose();
    return;
  }
  if (!HasWindow() && !Create(kDialogId, owner_.GetOwnerWindow())) {
    ZORV_TRACE("CTranslateDlg::Toggle - the editor could not be made");
    return;
  }
  Show(true);
  // Rows are collected only while the model has none. Reopening a hidden editor therefore keeps
  // its translations instead of filling it anew.
  if (model_.GetRowCount() == 0) FillRows();
}

bool CTranslateDlg::IsShown() const { return HasWindow() && IsVisible(); }

void CTranslateDlg::Retranslate() {
  if (!HasWindow()) return;
  // Refilling the box puts it back on its first entry, but quietly, so the rows and the open file
  // are not touched.
  FillLanguages();
  TranslateWindow(GetId(), true);
}

bool CTranslateDlg::AskSaveChanges() {
  if (!model_.IsChanged()) return false;
  switch (owner_.MessageBox(GetId(), "You have made changes, should the changes be saved", "", kMbYesNoCancel)) {
    case kIdCancel:
      return true;
    case kIdYes:
      Save();
      return false;
    default:
      return false;
  }
}

bool CTranslateDlg::OnInitDialog() {
  SetDialogIcons(GetId());
  EnableItem(kSourceText, false);
  EnableItem(kTranslation, false);
  resizer_.Init(GetId());
  for (const SAnchor& anchor : kAnchors) resizer_.SetAnchor(anchor.controlId, anchor.horizontal, anchor.vertical);
  CListCtrl list(GetItem(kList));
  // The handlers use a list index directly as a model index, which a list that sorted itself would
  // break.
  list.SetAutoSort(false);  // the model orders the rows
  list.InsertColumn(0, LoadResourceString(kStringOriginalText), kColumnWidth);
  list.InsertColumn(1, LoadResourceString(kStringTranslatedText), kColumnWidth);
  listKeys_ = std::make_unique<CKeyHook>(*this, kList);
  listKeys_->SubclassItem(kList, GetId());
  translationKeys_ = std::make_unique<CKeyHook>(*this, kTranslation);
  translationKeys_->SubclassItem(kTranslation, GetId());
  FillLanguages();
  // Writes the model's name and revision into the new controls, since the model lives as long as
  // this object and not just as long as the window.
  ShowFields();
  TranslateWindow(GetId(), true);
  RestoreWindowPosition(GetId(), kPositionName, true);  // else the desktop centres it on its owner
  SetTimer(kCaptionTimer, kCaptionIntervalMs);
  return true;
}

// Serves both directions: UpdateData(false) writes the two members to the controls,
// UpdateData(true) reads them back. Callers set the members before the first and copy them to the
// model after the second.
void CTranslateDlg::DoDataExchange(CDataExchange& dx) {
  dx.Text(kLanguageName, languageName_);
  dx.Number(kRevision, revision_);
}

void CTranslateDlg::ShowFields() {
  languageName_ = model_.GetLanguageName();
  revision_ = model_.GetRevision();
  // Without the flag, filling the edit fields would come back through OnCommand as edits and be
  // written to the model as if the user had typed them.
  quiet_ = true;
  UpdateData(false);
  quiet_ = false;
}

bool CTranslateDlg::OnClose() {
  // Cancel also returns true: the request has been dealt with, and the window simply stays open.
  if (AskSaveChanges()) return true;
  SaveWindowPosition(GetId(), kPositionName, true);
  EndDialog(kIdOk);  // hides it: the rows and the file stay
  return true;
}

void CTranslateDlg::OnSize(int, int) { resizer_.Layout(); }

bool CTranslateDlg::OnPaint(CPainter& dc) {
  resizer_.OnPaint(dc);
  return false;
}

bool CTranslateDlg::OnMouse(const SMouseEvent& mouse) {
  if (mouse.kind == EMouseEvent::kMove) resizer_.OnSetCursor();
  if (mouse.kind == EMouseEvent::kDown && mouse.button == EMouseButton::kLeft) {
    resizer_.OnLButtonDown(mouse.point.x, mouse.point.y);
  }
  return false;
}

bool CTranslateDlg::OnCommand(int controlId, int code, WindowId from) {
  // A menu command arrives without a sending window and with code 0; everything else goes on to
  // the control notices below.
  if (from == kNoWindow && code == 0) {
    switch (controlId) {
      case kCommandOpen:
        Open();
        return true;
      case kCommandSave:
        Save();
        return true;
      case kCommandSaveAs:
        SaveAs();
        return true;
      case kCommandExport:
        Export();
        return true;
      case kCommandImport:
        Import();
        return true;
      case kCommandActivate:
        Activate();
        return true;
      default:
        break;
    }
  }
  if (controlId == kLanguages && code == kNotifySelChange) {
    // A quiet notice is still reported as handled, so it does not travel on to the base class.
    if (!quiet_) OnLanguageSelected();
    return true;
  }
  if (controlId == kLanguageName && code == kNotifyEditChange) {
    if (!quiet_) model_.SetLanguageName(GetItemText(kLanguageName));
    return true;
  }
  if (controlId == kRevision && code == kNotifyEditChange) {
    // Changing only the revision leaves the editor unchanged.
    if (!quiet_) model_.SetRevision(std::atoi(GetItemText(kRevision).c_str()));
    return true;
  }
  return CDialogWindow::OnCommand(controlId, code, from);
}

bool CTranslateDlg::OnNotify(const SNotify& notify) {
  if (notify.controlId != kList) return false;
  switch (notify.code) {
    case kNotifyItemChanged:
      if (!quiet_) OnItemChanged();
      return true;
    case kNotifyItemDoubleClick:
      if (translationKeys_ != nullptr) translationKeys_->SetFocus();
      return true;
    case kNotifyHeaderClick:
      OnHeaderClick(notify.column);
      return true;
    default:
      return false;
  }
}

void CTranslateDlg::OnTimer(uint32_t timerId) {
  if (timerId == kCaptionTimer) UpdateCaption();
}

// Polled by the timer, so code that changes the path or the changed state need not announce it;
// the caption follows within about half a second. With path "a.lang" and unsaved changes, " -
// a.lang*" is appended to the translated caption.
void CTranslateDlg::UpdateCaption() {
  // The dialog's own caption in the active language, then the file and the
  // changed mark.
  const SDialogTemplate* dialog = (resources_ != nullptr ? *resources_ : CResourceSet::Program()).FindDialog(kDialogId);
  std::string caption = dialog != nullptr ? dialog->caption : std::string();
  TranslateString(caption);
  if (!model_.GetFilePath().empty()) caption += " - " + model_.GetFilePath();
  if (model_.IsChanged()) caption += "*";
  // Sets the text only when it differs, as this runs twice a second.
  if (caption != GetText()) SetText(caption);
}

// ---- rows

void CTranslateDlg::FillRows() {
  CResources resources;
  if (resources_ != nullptr) {
    resources.Load(*resources_);
  } else {
    resources.Load();
  }
  model_.Fill(resources.Texts());
  ShowRows();
}

// Rebuilds the list from the model in the model's current order and leaves no row selected. Text
// typed but not stored is lost here, so a caller that wants to keep it must read it first.
void CTranslateDlg::ShowRows() {
  CListCtrl list(GetItem(kList));
  quiet_ = true;
  list.DeleteAllItems();
  for (size_t i = 0; i < model_.GetRowCount(); ++i) {
    const int row = list.InsertItem(static_cast<int>(i), model_.RowAt(i).source);
    list.SetItemText(row, 1, model_.RowAt(i).translation);
    // The fill position goes with the row as its item data, because the index changes with each
    // sort.
    list.SetItemData(row, model_.FillPositionAt(i));
  }
  SetItemText(kSourceText, std::string());
  SetItemText(kTranslation, std::string());
  quiet_ = false;
  EnableItem(kSourceText, false);
  EnableItem(kTranslation, false);
  // Forgets the old row. Otherwise the next selection would compare the emptied box with that
  // row's translation and ask about a change nobody made.
  shownRow_ = -1;
}

void CTranslateDlg::ClearTranslations() {
  model_.ClearTranslations();
  ShowRows();
}

// Finishes the row being left, then shows the new one. If row 3 was shown and row 5 is now
// selected, the box still holds the text for row 3: it is compared with row 3 and on Yes stored
// there, and only then are the boxes filled from row 5. No selection, or several selected rows,
// counts as -1 and empties and disables both boxes.
void CTranslateDlg::OnItemChanged() {
  CListCtrl list(GetItem(kList));
  const int selected = list.GetSelectedCount() == 1 ? list.GetNextSelected() : -1;
  // The upper bound guards against an index remembered from a longer set of rows.
  if (shownRow_ >= 0 && shownRow_ != selected && static_cast<size_t>(shownRow_) < model_.GetRowCount()) {
    const std::string field = GetItemText(kTranslation);
    if (model_.RowAt(shownRow_).translation != field &&
        owner_.MessageBox(GetId(), "You have made changes.\r\nShould these changes be applied?",
                          "Changes in the translation", kMbYesNo | kMbIconQuestion) == kIdYes) {
      model_.SetTranslationAt(shownRow_, field);
      list.SetItemText(shownRow_, 1, field);
    }
  }
  quiet_ = true;
  if (selected >= 0) {
    SetItemText(kSourceText, model_.RowAt(selected).source);
    SetItemText(kTranslation, model_.RowAt(selected).translation);
  } else {
    SetItemText(kSourceText, std::string());
    SetItemText(kTranslation, std::string());
  }
  quiet_ = false;
  EnableItem(kSourceText, selected >= 0);
  EnableItem(kTranslation, selected >= 0);
  shownRow_ = selected;
}

void CTranslateDlg::OnHeaderClick(int column) {
  // The row being edited stays selected, and what was typed for it stays.
  const bool editing = shownRow_ >= 0;
  // Position and typed text are taken before the sort, since sorting changes the indexes and
  // ShowRows empties the box. A row with fill position 17 that moves from index 4 to 0 is found
  // again by the 17.
  const uint32_t fillPosition = editing ? model_.FillPositionAt(shownRow_) : 0;
  const std::string typed = GetItemText(kTranslation);
  model_.SortByColumn(column);
  ShowRows();
  if (!editing) return;
  for (size_t i = 0; i < model_.GetRowCount(); ++i) {
    if (model_.FillPositionAt(i) != fillPosition) continue;
    CListCtrl list(GetItem(kList));
    list.SetSelected(static_cast<int>(i), true);
    list.EnsureVisible(static_cast<int>(i));
    // Comes after the selection, whose change notice puts the stored translation into the box and
    // would overwrite the typed text.
    SetItemText(kTranslation, typed);
    break;
  }
}

// Writes the box to both the model and the visible cell. The box then equals the stored
// translation, so leaving the row raises no question.
void CTranslateDlg::StoreTranslation() {
  CListCtrl list(GetItem(kList));
  const int selected = list.GetNextSelected();
  if (selected < 0) return;
  const std::string text = GetItemText(kTranslation);
  model_.SetTranslationAt(selected, text);
  list.SetItemText(selected, 1, text);
}

// Moves by one row and reports whether it could. With nothing selected, a step down starts at row
// 0 and a step up fails. From the last of 10 rows, a step down gives target 10, which is refused
// with the selection unchanged.
bool CTranslateDlg::MoveSelection(int delta) {
  CListCtrl list(GetItem(kList));
  const int current = list.GetNextSelected();
  int target = 0;
  if (current < 0) {
    if (delta < 0) return false;
  } else {
    target = current + delta;
  }
  if (target < 0 || target >= list.GetItemCount()) return false;
  // The old row is released first, because OnItemChanged shows a row only when exactly one is
  // selected.
  if (current >= 0) list.SetSelected(current, false);
  list.SetSelected(target, true);
  list.EnsureVisible(target);
  if (translationKeys_ != nullptr) translationKeys_->SetFocus();
  return true;
}

bool CTranslateDlg::HandleKey(const SKeyEvent& key, int controlId) {
  const bool control = key.modifiers & kModControl;
  const bool inTranslation = controlId == kTranslation;
  const bool selected = CListCtrl(GetItem(kList)).GetNextSelected() >= 0;
  if (key.key == kVkReturn && !control && inTranslation) {
    StoreTranslation();
    // The result is ignored: on the last row Enter stores the text and stays there.
    MoveSelection(1);
    return true;  // Enter closes nothing
  }
  if (control && (key.key == kVkDown || key.key == kVkUp)) {
    // From the list nothing is stored here, so unsaved text in the box leads to the question in
    // OnItemChanged instead.
    if (inTranslation && selected) StoreTranslation();
    return MoveSelection(key.key == kVkDown ? 1 : -1);
  }
  if (control && key.key == 'Z') {
    // Copies the English text into the box as a starting point; the model changes only when the
    // row is stored or left with Yes.
    SetItemText(kTranslation, GetItemText(kSourceText));
    if (translationKeys_ != nullptr) translationKeys_->SetFocus();
    return true;
  }
  return false;
}

// ---- languages and files

void CTranslateDlg::FillLanguages() {
  CComboBox box(GetItem(kLanguages));
  quiet_ = true;
  box.ResetContent();
  // The entry for a new language comes first, which shifts the languages by one;
  // OnLanguageSelected subtracts it again.
  box.AddString(LoadTranslatedString(kStringNewLanguage));
  const CLanguageList& languages = owner_.GetLanguageList();
  for (uint32_t i = 0; i < languages.GetCount(); ++i) {
    LanguageEntry entry;
    if (languages.GetEntry(i, entry)) box.AddString(entry.displayName);
  }
  box.SetCurSel(0);
  quiet_ = false;
}

void CTranslateDlg::OnLanguageSelected() {
  if (AskSaveChanges()) return;
  ClearTranslations();
  const int selected = CComboBox(GetItem(kLanguages)).GetCurSel();
  // Also covers a box with no selection, which counts as a new language.
  if (selected <= 0) {
    model_.NewLanguage();
    ShowFields();
    return;
  }
  std::string path;
  // Box entry 3 asks the language list for index 2.
  if (!owner_.GetLanguageList().GetFilePath(static_cast<uint32_t>(selected - 1), path)) return;
  model_.SetFilePath(path);
  LoadIntoEditor(path);
}

// Expects the callers to have cleared the translations and set the path already. A file that fails
// to load therefore leaves empty cells, while a partly read one is shown and followed by a
// warning.
void CTranslateDlg::LoadIntoEditor(const std::string& path) {
  std::string problem;
  if (!model_.LoadFile(path, problem)) return;  // no message: the cells stay empty
  ShowRows();
  ShowFields();
  // Comes after the rows and fields are filled, so that loading a file does not count as an edit.
  model_.SetChanged(false);
  if (!problem.empty()) {
    // Saving now would drop the rest of the file: say so first.
    owner_.MessageBox(GetId(),
                      "This language file could not be read completely (" + problem +
                          ").\r\nSaving it will keep only what was read.",
                      "", kMbOk | kMbIconWarning);
  }
}

void CTranslateDlg::Open() {
  if (AskSaveChanges()) return;
  std::string path;
  if (!GetOpenFilePath(GetId(), kLanguageFilter, "", path)) return;
  // Cleared only once a file has been chosen, so cancelling the file dialog leaves the rows as
  // they were.
  ClearTranslations();
  model_.SetFilePath(path);
  // Selecting the first entry as a user action would start a new language; here it only shows that
  // the file was not picked from the box.
  quiet_ = true;
  CComboBox(GetItem(kLanguages)).SetCurSel(0);
  quiet_ = false;
  LoadIntoEditor(path);
}

bool CTranslateDlg::Save() {
  // SaveAs sets a path and calls back here, so the two methods lead into each other until a path
  // exists.
  if (model_.GetFilePath().empty()) return SaveAs();
  if (!UpdateData(true)) return false;
  model_.SetLanguageName(languageName_);
  model_.SetRevision(revision_);
  if (model_.Save()) return true;
  owner_.MessageBox(GetId(), "The language file could not be saved.", "", kMbOk | kMbIconError);
  return false;
}

bool CTranslateDlg::SaveAs() {
  std::string path;
  if (!GetSaveFilePath(GetId(), "", "", true, path)) return false;
  model_.SetFilePath(CTranslateModel::WithLanguageExtension(path));
  return Save();
}

void CTranslateDlg::Export() {
  std::string path;
  if (!GetSaveFilePath(GetId(), kCsvFilter, "csv", true, path)) return;
  if (!model_.ExportCsv(path, GetListSeparator())) {
    owner_.MessageBox(GetId(), "The file could not be opened.", "", kMbOk);
  }
}

void CTranslateDlg::Import() {
  if (AskSaveChanges()) return;
  std::string path;
  if (!GetOpenFilePath(GetId(), kCsvFilter, "csv", path)) return;
  ClearTranslations();
  const std::string separator = GetListSeparator();
  std::string problem;
  // The import takes a single character: a list separator of ";" gives ';', and an empty one falls
  // back to a comma.
  const bool whole = model_.ImportCsv(path, separator.empty() ? ',' : separator.front(), problem);
  // Shown even after a problem, so the user sees which rows were filled before reading the
  // message.
  ShowRows();
  if (!whole) owner_.MessageBox(GetId(), problem, "", kMbOk | kMbIconWarning);
  quiet_ = true;
  CComboBox(GetItem(kLanguages)).SetCurSel(0);
  quiet_ = false;
}

// Tries the translation without saving it. The fields go into the model first, the engine then
// loads from the model, and only after that are the windows translated again, since they take
// their texts from the engine. Text still waiting in the translation box is not included.
void CTranslateDlg::Activate() {
  if (!UpdateData(true)) return;
  model_.SetLanguageName(languageName_);
  model_.SetRevision(revision_);
  language_.LoadFromEditor(model_);
  owner_.RetranslateAll();
  owner_.SetSelectedLanguageFile(model_.GetFilePath().empty() ? GetText() : model_.GetFilePath());
}

}  // namespace Zorv::Ui
