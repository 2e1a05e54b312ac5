// CSearchResultsDlg: the child dialog (template 768) that lists the users a
// directory search found, five columns sorted by a header click, or shows
// an HTML message in their place. From a selected row the user views the
// profile, adds the user as a contact or calls; those go to the host.
//
//   CSearchResultsDlg results(host);
//   results.Create(CSearchResultsDlg::kTemplate, dialog.GetId());
//   results.SetControlId(1353);
//   results.ShowResults(true);
//   results.AddResult(std::make_unique<CContactRecord>(found));
//
// Enter, Escape and the close command are swallowed: the child never ends
// itself. GUI thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/contacts/ContactRecord.h"
#include "ui/platform/DialogWindow.h"
#include "ui/skin/base/DialogResizer.h"
#include "ui/views/search/SearchResultsModel.h"

class QLabel;

namespace Zorv::Views {

// What the results' actions need of the main window.
class ISearchResultsHost {
 public:
  // The logged-on user's stored contact of that name and kind.
  virtual bool FindContact(const std::string& userName, uint32_t kind, CContactRecord& contact) = 0;
  virtual std::string OwnUserName() = 0;
  virtual CContactRecord OwnProfile() = 0;
  // The main window's profile window with the contact, `owner` its owner.
  virtual void ShowProfile(const CContactRecord& contact, bool showAddButton, Ui::WindowId owner) = 0;
  virtual bool IsProfileVisible() = 0;
  // Asks for the request's message and sends the add-contact request.
  virtual void AddFoundContact(const CContactRecord& contact) = 0;
  // Calls the user over the internet.
  virtual void CallContact(const CContactRecord& contact) = 0;

 protected:
  ~ISearchResultsHost() = default;
};

class CSearchResultsDlg final : public Ui::CDialogWindow {
 public:
  static constexpr int kTemplate = 768;
  static constexpr int kControlId = 1353;
  static constexpr int kFrame = 32927;
  static constexpr int kViewProfile = 32926;
  static constexpr int kAddSelected = 32925;
  static constexpr int kMessage = 1305;
  static constexpr int kList = 1098;
  static constexpr int kCount = 1271;
  // The context menu: popup 4 of menu 138.
  static constexpr int kMenu = 138;
  static constexpr int kMenuPosition = 4;
  static constexpr int kMenuViewProfile = 32924;
  static constexpr int kMenuAdd = 32814;
  static constexpr int kMenuCall = 32815;

  explicit CSearchResultsDlg(ISearchResultsHost& host) : CDialogWindow(kTemplate, Ui::kNoWindow), host_(host) {}

  // True: the list with its count and buttons (disabled until a row is
  // selected); false: none of the list area.
  void ShowResults(bool show);
  // The HTML text in place of the list.
  void ShowMessage(const std::string& html);
  void AddResult(std::unique_ptr<CContactRecord> contact);
  // Drops every row and its record; the count keeps its text.
  void ClearResults();
  int GetResultCount() const { return rows_.Count(); }
  void SortByColumn(int column);

  const CSearchResultsModel& Rows() const { return rows_; }
  // The list's selected row, -1 for none.
  int SelectedRow() const;
  std::string MessageText() const;

  // A rich-text label laid over the dialog's static, which is hidden and
  // keeps the text; nullptr without that static.
  static QLabel* RichLabel(Ui::CDialogWindow& dialog, int controlId);

  void ShowSelectedProfile();
  void OnAddContact();
  void OnCallContact();

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override {}
  bool OnClose() override { return true; }
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  bool OnNotify(const Ui::SNotify& notify) override;
  bool OnContextMenu(Ui::SPoint screenPoint) override;
  void OnSize(int cx, int cy) override;

 private:
  void FillList();
  void MarkHeader();
  void OnItemChanged();
  // The profile window with the row's user: the stored contact, oneself,
  // or the found record with its Add button.
  void ShowProfileOf(const CContactRecord& found);

  ISearchResultsHost& host_;
  CSearchResultsModel rows_;
  Ui::CDialogResizer resizer_;
  QLabel* message_ = nullptr;
};

}  // namespace Zorv::Views
