// The main window's panes that have no view class of their own yet: each a
// skinned child pane (its controls bound to the ids the skin names, so the
// skin places and colours them) that shows what the controller tells it
// through the pane interfaces of app/MainViews.h:
//
//   SMS          854 "Sms"          the labels, fields and buttons of the pane
//
//   CSmsPane sms;
//   sms.Create(sms.GetTemplateId(), main.GetId());
//   main.AddSkinView(sms.SkinName(), &sms);
//
// GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/MainViews.h"
#include "ui/platform/Resources.h"
#include "ui/skin/SkinDialog.h"

namespace Zorv::App {

// A control of a pane's template, bound to a skin id.
struct SPaneControl {
  int type;
  const char* skinId;
  int controlId;
  const char* className;
  const char* text;
  uint32_t style;
};

// A list view that the skin places and colours.
class CPaneList;

class CStandInPane : public Ui::CSkinDialog {
 public:
  CStandInPane(int templateId, std::string skinName, std::vector<SPaneControl> controls, int listType = 0,
               const char* listId = nullptr, std::vector<std::pair<std::string, int>> columns = {});
  ~CStandInPane() override;
  const std::string& SkinName() const { return skinName_; }
  // The pane's own list (nullptr for panes without one).
  Ui::WindowId ListId() const;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int controlId, int code, Ui::WindowId from) override;
  void OnOK() override {}
  void OnCancel() override {}
  virtual void OnButton(int /*controlId*/) {}

 private:
  std::string skinName_;
  std::vector<SPaneControl> controls_;
  int listType_;
  const char* listId_;
  std::vector<std::pair<std::string, int>> columns_;
  Ui::SDialogTemplate template_;
  std::unique_ptr<CPaneList> list_;
};

// What the panes read of the main window.
struct SPaneServices {
  std::function<std::string()> ownName;
};

class CSmsPane final : public CStandInPane, public ISmsView {
 public:
  CSmsPane();
  void SetSingleMessageLimit(bool on) override { limited_ = on; }
  void ReloadCallerIds() override {}
  bool IsLimited() const { return limited_; }

 private:
  bool limited_ = false;
};

}  // namespace Zorv::App
