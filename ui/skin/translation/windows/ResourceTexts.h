// The texts of the program's own resources, for the translation editor: the
// captions and control texts of its dialogs, the item texts of its menus and
// the strings of its string tables (ui/platform/Resources.h, app/res/*.zres).
//
//   CResources resources;
//   if (resources.Load()) editor.Fill(resources.Texts());
//
// Order: menus, then dialogs, then strings, each by id. A dialog gives its
// caption (also an empty one), then the text of each control that has one;
// a menu gives each item's text in order, a pop-up's caption before its
// items, a separator an empty text; a string table each string. GUI thread.
#pragma once

#include <string>
#include <vector>

namespace Zorv::Ui {

class CResourceSet;

class CResources {
 public:
  CResources() = default;
  virtual ~CResources() = default;

  // The program's resources: false when they hold nothing.
  bool Load();
  // A set's resources: false when it holds nothing.
  bool Load(const CResourceSet& resources);
  bool IsLoaded() const { return loaded_; }
  // Every text in the order of collection; the editor reads and extends it.
  std::vector<std::string>& Texts() { return texts_; }

 private:
  std::vector<std::string> texts_;
  bool loaded_ = false;
};

}  // namespace Zorv::Ui
